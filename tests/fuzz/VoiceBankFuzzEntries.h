#pragma once
// The voice-bank readers under fuzzing: the installed-voice registry, vpl files (as they come, and a payload
// signed on the spot so the reading goes on past the signature check), component metadata
// documents, the loading service's saved state and lip-sync animations.
#include <cstddef>
#include <cstdint>

namespace qofuzz
{
void voiceRegistry (const uint8_t* data, size_t size);
void vplFile (const uint8_t* data, size_t size);
void signedVplPayload (const uint8_t* data, size_t size);
void componentMetadata (const uint8_t* data, size_t size);
void loadingState (const uint8_t* data, size_t size);
void vmotFile (const uint8_t* data, size_t size);
}   // namespace qofuzz
