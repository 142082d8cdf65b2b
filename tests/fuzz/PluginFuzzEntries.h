#pragma once
// The plug-in's readers of outside bytes under fuzzing: the plug-in state (the host's state bytes, and the
// same bytes as "editor.dat") and the pitch edits a saved song carries.
#include <cstddef>
#include <cstdint>

namespace qofuzz
{
void pluginState (const uint8_t* data, size_t size);
/** A saved song's pitch edits: the guarded parse, the finite filter, the read and the apply on 1,000 frames. */
void pitchSequence (const uint8_t* data, size_t size);
}   // namespace qofuzz
