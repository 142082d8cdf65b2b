#pragma once
// The voice-bank readers under fuzzing: the installed-voice registry, vpl files, component metadata
// documents and the loading service's saved state.
#include <cstddef>
#include <cstdint>

namespace qofuzz
{
void voiceRegistry (const uint8_t* data, size_t size);
void vplFile (const uint8_t* data, size_t size);
void componentMetadata (const uint8_t* data, size_t size);
void loadingState (const uint8_t* data, size_t size);
}   // namespace qofuzz
