#pragma once
// The one set of named colours every view, widget and look-and-feel of the editor draws with. Each entry
// is initialised before any static initialiser of a file that includes this header reads it.
#include <juce_graphics/juce_graphics.h>

namespace QO::UiPalette
{
inline const juce::Colour background { 0xff1c1c1c };
inline const juce::Colour panel { 0xff282828 };
inline const juce::Colour buttonDetail { 0xff3c3c3c };
inline const juce::Colour black { 0xff000000 };
inline const juce::Colour faceShade { 0xff9694a1 };
inline const juce::Colour disabled { 0xff808080 };
inline const juce::Colour thumb { 0xff6e6e6e };
inline const juce::Colour control { 0xff5a5a5a };
inline const juce::Colour buttonNeutral { 0xff646464 };
inline const juce::Colour labelDim { 0xff717071 };
inline const juce::Colour lyricButtonShade { 0xff595757 };
inline const juce::Colour listBackground { 0xff464648 };
inline const juce::Colour faceLight { 0xffd9d5e8 };
inline const juce::Colour faceEdge { 0xffe2def8 };
inline const juce::Colour faceTop { 0xffd3d3d3 };
inline const juce::Colour cardLine { 0xffc8c8c8 };
inline const juce::Colour labelText { 0xffb4b4b4 };
inline const juce::Colour editorLabelText { 0xffececed };
inline const juce::Colour white { 0xffffffff };
inline const juce::Colour accent { 0xff6366ab };
inline const juce::Colour link { 0xff9696f0 };
inline const juce::Colour highlight { 0xffc0b5e8 };
inline const juce::Colour selectorText { 0xffe8e8f0 };
inline const juce::Colour overload { 0xffd92956 };
}   // namespace QO::UiPalette
