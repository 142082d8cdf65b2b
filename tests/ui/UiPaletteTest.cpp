/*
 * Pins the palette's colours as exact ARGB numbers, so a changed shade fails under its own name.
 * The first test compares the entries themselves; the second compares translucent variants that
 * were derived from them during static initialisation.
 */
#include "ui/UiPalette.h"

#include "tests/ui/PaletteStaticReader.h"

#include <gtest/gtest.h>

#include <map>

namespace P = QO::UiPalette;

TEST (UiPalette, EveryEntryHasItsValue)
{
    struct Case
    {
        const char* name;
        // A reference to the palette entry itself, not a copy.
        const juce::Colour& colour;
        juce::uint32 argb;
    };
    // Each entry is opaque, with ff as its top byte; transparency appears only in the variants of
    // the next test.
    const Case cases[] = {
        { "background", P::background, 0xff1c1c1c },
        { "panel", P::panel, 0xff282828 },
        { "buttonDetail", P::buttonDetail, 0xff3c3c3c },
        { "black", P::black, 0xff000000 },
        { "faceShade", P::faceShade, 0xff9694a1 },
        { "disabled", P::disabled, 0xff808080 },
        { "thumb", P::thumb, 0xff6e6e6e },
        { "control", P::control, 0xff5a5a5a },
        { "buttonNeutral", P::buttonNeutral, 0xff646464 },
        { "labelDim", P::labelDim, 0xff717071 },
        { "lyricButtonShade", P::lyricButtonShade, 0xff595757 },
        { "listBackground", P::listBackground, 0xff464648 },
        { "faceLight", P::faceLight, 0xffd9d5e8 },
        { "faceEdge", P::faceEdge, 0xffe2def8 },
        { "faceTop", P::faceTop, 0xffd3d3d3 },
        { "cardLine", P::cardLine, 0xffc8c8c8 },
        { "labelText", P::labelText, 0xffb4b4b4 },
        { "editorLabelText", P::editorLabelText, 0xffececed },
        { "white", P::white, 0xffffffff },
        { "accent", P::accent, 0xff6366ab },
        { "link", P::link, 0xff9696f0 },
        { "highlight", P::highlight, 0xffc0b5e8 },
        { "selectorText", P::selectorText, 0xffe8e8f0 },
        { "overload", P::overload, 0xffd92956 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.colour.getARGB(), c.argb) << c.name;
}

TEST (UiPalette, VariantsMadeByStaticInitialisersSeeTheValues)
{
    // The top byte is the opacity: "meterTrack" is white at 0x33, which is 51 of 255 or 20
    // percent. C++ leaves the order of dynamic initialisers across source files open, so an entry
    // not yet set when a variant is derived would give a wrong colour here.
    const std::map<std::string, juce::uint32> expected {
        { "controllerShade", 0xb2282828 }, { "meterTrack", 0x33ffffff }, { "glassLeft", 0x66ffffff },
        { "glassRight", 0x4cffffff },      { "glassTop", 0x80ffffff },   { "selectorShadow", 0x33282828 },
        { "cardText", 0xffffffff },
    };
    for (const auto& [name, colour] : derivedColoursFromStaticInitialisers())
        EXPECT_EQ (colour.getARGB(), expected.at (name)) << name;
}
