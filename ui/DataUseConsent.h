#pragma once
// The user's consent to data use as the editor's views see it: whether it is given, a way to give or withdraw
// it, and listeners told when it changes. Owned here so that views need nothing of the analytics library,
// which implements it over its data-use agreement (analytics/ui/AgreementConsent.h).
namespace QO
{
class DataUseConsent
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** The consent changed; the argument is its new value. Message thread. */
        virtual void consentChanged (bool given) = 0;
    };

    virtual ~DataUseConsent() = default;

    /** Message thread. */
    virtual bool isConsentGiven() const = 0;
    /** Message thread; listeners hear of a change afterwards, possibly asynchronously. */
    virtual void setConsentGiven (bool given) = 0;
    /** Adds a listener unless it is in the list already. */
    virtual void addConsentListener (Listener* listener) = 0;
    /** Removes every occurrence of a listener. */
    virtual void removeConsentListener (Listener* listener) = 0;
};
}   // namespace QO
