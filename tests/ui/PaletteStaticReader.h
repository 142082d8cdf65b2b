#pragma once
#include <juce_graphics/juce_graphics.h>

#include <utility>
#include <vector>

/** The translucent palette variants as computed by another file's static initialisers. */
std::vector<std::pair<const char*, juce::Colour>> derivedColoursFromStaticInitialisers();
