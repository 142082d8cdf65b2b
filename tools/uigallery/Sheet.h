#pragma once
// A gallery sheet: a background, a title, captions, and cells painted by functions or holding child widgets;
// written as a PNG snapshot.
#include "ui/UiPalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace uigallery
{
/** A sheet: a background, a caption per row, and cells painted by functions or holding child widgets. */
class Sheet : public juce::Component
{
public:
    Sheet (const juce::String& titleText, int width, int height)
        : title (titleText)
    {
        setSize (width, height);
    }

    void addCaption (int y, const juce::String& text) { captions.push_back ({ y, text }); }

    void addPainter (juce::Rectangle<int> area, std::function<void (juce::Graphics&, juce::Rectangle<int>)> painter)
    {
        painters.push_back ({ area, std::move (painter) });
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (QO::UiPalette::background);
        g.setColour (QO::UiPalette::editorLabelText);
        g.setFont (juce::Font (18.0f));
        g.drawText (title, 12, 6, getWidth() - 24, 24, juce::Justification::centredLeft);
        g.setFont (juce::Font (13.0f));
        g.setColour (QO::UiPalette::labelText);
        for (const auto& [y, text] : captions)
            g.drawText (text, 12, y, getWidth() - 24, 16, juce::Justification::centredLeft);
        for (auto& [area, painter] : painters)
        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (area);
            g.setOrigin (area.getPosition());
            painter (g, area.withZeroOrigin());
        }
    }

private:
    juce::String title;
    std::vector<std::pair<int, juce::String>> captions;
    std::vector<std::pair<juce::Rectangle<int>, std::function<void (juce::Graphics&, juce::Rectangle<int>)>>> painters;
};

inline bool writeSheet (juce::Component& sheet, const juce::File& file)
{
    const auto image = sheet.createComponentSnapshot (sheet.getLocalBounds(), true, 1.0f);
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    const bool ok = out.openedOk() && png.writeImageToStream (image, out);
    std::printf ("%s %s\n", ok ? "wrote" : "FAILED", file.getFullPathName().toRawUTF8());
    return ok;
}

}   // namespace uigallery
