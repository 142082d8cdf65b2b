#pragma once
// The instrument's answer to IJUCESKIVST3Private, asked of its VST3 edit controller by walkers of the host
// project (the host extension and the instrument's own host bridge): a counted object whose processor is this
// instrument's.
#include <cstdint>

namespace juce
{
class AudioProcessor;
}

namespace HostBridgeAnswer
{
/** For the private interface's id: a new object with one reference for the caller in *obj, and 0. For any other
    id: null in *obj and -1. */
int32_t query (juce::AudioProcessor& processor, const char* iid, void** obj);
}   // namespace HostBridgeAnswer
