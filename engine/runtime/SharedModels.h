#pragma once
// What a loaded voice only reads, held once per process for each file content: the timing, pitch and
// timbre models (weights, tables, configuration). Every voice load that reads the same bytes through the
// same function table gets the same model; each load still makes its own real-time pitch generator and
// synthesizer (states, rings, scratch) from it. A model lives while some holder keeps it and is destroyed,
// through the table that made it, where its last holder lets go: the model data's owners, on the message
// thread or a build worker, never on the audio thread. A file whose bytes changed is a new entry.
#include "engine/records/SynthFunctions.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Kesto
{
namespace SharedModels
{
/** The shared model made from these bytes by the table's create function, made now when no holder keeps
    one; null when the create answers null (nothing is kept then). Any thread but the audio thread; two
    loads of the same bytes at once make one model, the second waiting for the first. */
std::shared_ptr<TimingModel> timing (const uint8_t* bytes, int32_t length, const SynthFunctions& functions);
std::shared_ptr<PitchModel> pitch (const uint8_t* bytes, int32_t length, const SynthFunctions& functions);
std::shared_ptr<TimbreModel> timbre (const uint8_t* bytes, int32_t length, const SynthFunctions& functions);

/** Sharing is on unless switched off; off, every call makes a model of its own (the benchmarks compare
    both). Loads under way keep what they asked with. */
void setEnabled (bool enabled) noexcept;
bool isEnabled() noexcept;

/** Models held by some holder right now. */
size_t liveCount();
}   // namespace SharedModels
}   // namespace Kesto
