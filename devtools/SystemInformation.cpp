#include "devtools/SystemInformation.h"

#include "devtools/SystemReport.h"

SystemInformation::SystemInformation()
    : SystemInformation (QO::makeSystemReport())
{
}

SystemInformation::SystemInformation (const juce::String& report)
    : reportText (report)
{
    reportBox = std::make_unique<juce::TextEditor> (juce::String(), (juce::juce_wchar) 0);
    reportBox->setReadOnly (true);
    reportBox->setMultiLine (true, true);
    reportBox->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    reportBox->setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 12.0f, juce::Font::plain));
    reportBox->setText (report, true);
    addAndMakeVisible (*reportBox);

    copyButton = std::make_unique<juce::TextButton> ("Copy to Clipboard");
    // The whole report whatever is selected; the box is read-only, so this is its text with the report's own
    // line ends (the box keeps LF only).
    copyButton->onClick = [this] { juce::SystemClipboard::copyTextToClipboard (reportText); };
    addAndMakeVisible (*copyButton);
}

SystemInformation::~SystemInformation() = default;

void SystemInformation::resized()
{
    const int w = juce::jmax (0, getWidth() - 16);
    const int h = juce::jmax (0, getHeight() - 16);
    const int t = juce::jmin (h, (int) (h * 0.95));
    reportBox->setBounds (8, 8, w, juce::jmax (0, t - 4));
    copyButton->setBounds (8, t + 12, w, juce::jmax (0, h - t - 4));
}
