/*
 * Adapts a data-use agreement to the editor's consent interface. Nothing is cached: reads and
 * writes go straight to the agreement's value, and its change callback is passed on to the
 * listeners registered here. The agreement holds a pointer to this object from construction until
 * the destructor removes it.
 */
#include "analytics/ui/AgreementConsent.h"

#include <algorithm>

AgreementConsent::AgreementConsent()
    : AgreementConsent (DataUseAgreement::getInstance())
{
}

AgreementConsent::AgreementConsent (DataUseAgreement& agreementToUse)
    : agreement (agreementToUse)
{
    agreement.addListener (this);
}

AgreementConsent::~AgreementConsent()
{
    agreement.removeListener (this);
}

bool AgreementConsent::isConsentGiven() const
{
    return (bool) agreement.agreed.getValue();
}

void AgreementConsent::setConsentGiven (bool given)
{
    agreement.agreed = given;
}

void AgreementConsent::addConsentListener (QO::DataUseConsent::Listener* listener)
{
    // Null is ignored, and a second registration has no effect, so one removal is enough.
    if (listener != nullptr && std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

void AgreementConsent::removeConsentListener (QO::DataUseConsent::Listener* listener)
{
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

void AgreementConsent::analyticsConsentChanged (bool agreed)
{
    // A copy: a listener may leave while it is told.
    const auto toTell = listeners;
    // Looked up again before each call, because a listener removed by an earlier one may already
    // be deleted.
    for (auto* listener : toTell)
        if (std::find (listeners.begin(), listeners.end(), listener) != listeners.end())
            listener->consentChanged (agreed);
}
