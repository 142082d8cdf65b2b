#pragma once
// The plug-in's readers of outside bytes under fuzzing: "developer.json", the plug-in state (the host's
// state bytes, and the same bytes as "editor.dat") and the shared decoder of pictures from outside.
#include <cstddef>
#include <cstdint>

namespace qofuzz
{
void developerSettings (const uint8_t* data, size_t size);
void pluginState (const uint8_t* data, size_t size);
void picture (const uint8_t* data, size_t size);
}   // namespace qofuzz
