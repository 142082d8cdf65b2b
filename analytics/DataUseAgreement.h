#pragma once
// The one process-wide holder of the answer to the data-use question: "answered" and "agreed", a list of
// listeners told when either changes, and "analytics_settings.json" in the user application-data folder,
// which carries the answer from one run to the next.
#include <juce_data_structures/juce_data_structures.h>

#include <vector>

class DataUseAgreement : private juce::Value::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** The question has been answered ("answered" changed). */
        virtual void dataUseAgreementConfirmed() = 0;
        /** "agreed" changed; the argument is its new value. */
        virtual void analyticsConsentChanged (bool agreed) = 0;
    };

    /** The file name in the user application-data folder. */
    static constexpr const char* settingsFileName = "analytics_settings.json";

    /** The one instance, created and loaded on first use (thread-safe), destroyed at process exit. */
    static DataUseAgreement& getInstance();

    /** An agreement on a given settings file (tests); loads it at once. */
    explicit DataUseAgreement (const juce::File& settingsFile);

    /** Writes the answer when the question is answered. */
    ~DataUseAgreement() override;

    /** Appends a listener unless it is already in the list. */
    void addListener (Listener* listener);

    /** Removes every occurrence of a listener. */
    void removeListener (Listener* listener);

    /** The two values, read and set on the message thread. Listeners hear of a change afterwards, asynchronously,
        "agreed" first when both are set in a row. */
    juce::Value answered;
    juce::Value agreed;

    /** The stored answer in the text of a settings file: the value of "agreed" when the text is a JSON object
        whose "agreed" is present and not null, else a void var. */
    static juce::var readStoredAnswer (const juce::String& settingsText);

private:
    void loadSettingsFile();
    void saveSettingsFile() const;
    void valueChanged (juce::Value& value) override;

    const juce::File settingsFile;
    std::vector<Listener*> listeners;

    JUCE_DECLARE_NON_COPYABLE (DataUseAgreement)
};
