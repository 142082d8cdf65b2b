/*
 * Hands a caller a small counted object that leads back to the instrument's processor. query
 * creates it with one reference already owned by the caller, a successful queryInterface adds
 * another, and the release that brings the count to zero deletes it.
 */
#include "plugin/HostBridgeAnswer.h"

#include "extension/platform/IJUCESKIVST3Private.h"

#include <atomic>

namespace HostBridgeAnswer
{
namespace
{
using namespace Steinberg;

using FUnknownId = InterfaceId<0x00000000, 0x00000000, 0xC0000000, 0x00000046>;

class Answer final : public IJUCESKIVST3Private
{
public:
    explicit Answer (juce::AudioProcessor& p)
        : processor (p)
    {
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        if (sameInterfaceId (iid, IJUCESKIVST3Private::IID::toTUID()) || sameInterfaceId (iid, FUnknownId::toTUID()))
        {
            addRef();
            *obj = static_cast<IJUCESKIVST3Private*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return ++references; }

    uint32 PLUGIN_API release() override
    {
        // Kept in a local because the member can't be read after delete this; the atomic decrement
        // lets just one thread see zero.
        const auto remaining = --references;
        if (remaining == 0)
            delete this;
        return remaining;
    }

    juce::AudioProcessor* PLUGIN_API getAudioProcessor() override { return &processor; }

private:
    // Not owned: the processor must outlive the answers that point to it.
    juce::AudioProcessor& processor;
    std::atomic<uint32> references { 1 };
};
}   // namespace

int32_t query (juce::AudioProcessor& processor, const char* iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    if (iid == nullptr || ! sameInterfaceId (iid, IJUCESKIVST3Private::IID::toTUID()))
    {
        *obj = nullptr;
        return kNoInterface;
    }
    // Keeps a failed allocation from throwing across the interface: the caller gets an error code
    // and null.
    try
    {
        *obj = static_cast<IJUCESKIVST3Private*> (new Answer (processor));
        return kResultOk;
    }
    catch (...)
    {
        *obj = nullptr;
        return kOutOfMemory;
    }
}
}   // namespace HostBridgeAnswer
