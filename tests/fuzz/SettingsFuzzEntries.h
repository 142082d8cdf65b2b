#pragma once
// The shared library's readers of outside bytes under fuzzing: "developer.json" and the one decoder of
// pictures from outside.
#include <cstddef>
#include <cstdint>

namespace qofuzz
{
void developerSettings (const uint8_t* data, size_t size);
void picture (const uint8_t* data, size_t size);
}   // namespace qofuzz
