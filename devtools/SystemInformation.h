#pragma once
// The system information window: the system report, written once when the window is made, in a read-only
// text box, and a button that copies the whole report.
#include "devtools/DeveloperWindow.h"

#include <memory>

class SystemInformation : public juce::Component
{
public:
    /** Shows the report of this machine now. */
    SystemInformation();
    /** Shows the given report (tests and the gallery). */
    explicit SystemInformation (const juce::String& report);
    ~SystemInformation() override;

    void resized() override;

    juce::TextEditor& getReportBox() noexcept { return *reportBox; }
    juce::TextButton& getCopyButton() noexcept { return *copyButton; }

private:
    std::unique_ptr<juce::TextEditor> reportBox;
    std::unique_ptr<juce::TextButton> copyButton;
    juce::String reportText;   // as written, CR LF line ends kept

    JUCE_DECLARE_NON_COPYABLE (SystemInformation)
};

class SystemInformationWindow : public DeveloperWindow
{
public:
    SystemInformationWindow()
        : DeveloperWindow ("System Information", std::make_unique<SystemInformation>())
    {
    }

    SystemInformation& getInformation() const noexcept { return static_cast<SystemInformation&> (getContent()); }
};
