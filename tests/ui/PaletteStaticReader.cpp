// A file whose static objects read the palette while the program's statics are initialised, as the
// files that keep translucent variants of palette colours do.
#include "tests/ui/PaletteStaticReader.h"

#include "ui/UiPalette.h"

namespace
{
const juce::Colour controllerShade = QO::UiPalette::panel.withAlpha (0.7f);
const juce::Colour meterTrack = QO::UiPalette::white.withAlpha (0.2f);
const juce::Colour glassLeft = QO::UiPalette::white.withAlpha (0.4f);
const juce::Colour glassRight = QO::UiPalette::white.withAlpha (0.3f);
const juce::Colour glassTop = QO::UiPalette::white.withAlpha (0.5f);
const juce::Colour selectorShadow = QO::UiPalette::panel.withAlpha (0.2f);
const juce::Colour cardText = QO::UiPalette::white;

}   // namespace

std::vector<std::pair<const char*, juce::Colour>> derivedColoursFromStaticInitialisers()
{
    return {
        { "controllerShade", controllerShade },
        { "meterTrack", meterTrack },
        { "glassLeft", glassLeft },
        { "glassRight", glassRight },
        { "glassTop", glassTop },
        { "selectorShadow", selectorShadow },
        { "cardText", cardText },
    };
}
