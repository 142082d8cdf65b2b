#pragma once
// The editor's consent interface over a data-use agreement: consent is the agreement's "agreed" value, and its
// listeners hear of the agreement's consent changes. One per view that needs it; the agreement outlives it.
#include "analytics/DataUseAgreement.h"
#include "ui/DataUseConsent.h"

#include <vector>

class AgreementConsent : public QO::DataUseConsent, private DataUseAgreement::Listener
{
public:
    /** Over the process-wide agreement. */
    AgreementConsent();
    /** Over a given agreement (tests). */
    explicit AgreementConsent (DataUseAgreement& agreement);
    ~AgreementConsent() override;

    bool isConsentGiven() const override;
    void setConsentGiven (bool given) override;
    void addConsentListener (QO::DataUseConsent::Listener* listener) override;
    void removeConsentListener (QO::DataUseConsent::Listener* listener) override;

private:
    void dataUseAgreementConfirmed() override {}
    void analyticsConsentChanged (bool agreed) override;

    DataUseAgreement& agreement;
    std::vector<QO::DataUseConsent::Listener*> listeners;

    JUCE_DECLARE_NON_COPYABLE (AgreementConsent)
};
