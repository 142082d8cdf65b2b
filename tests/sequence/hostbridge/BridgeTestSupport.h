#pragma once
// A minimal processor that is a bridge client, and a fixture with a fake host project holding the processor's
// own track inside a folder, next to a track of another instance of the instrument.
#include "tests/support/FakeHostProject.h"
#include "tests/support/NullProcessor.h"
#include "sequence/hostbridge/HostSequenceBridge.h"
#include "sequence/hostbridge/SteinbergResource.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace bridgetest
{
namespace fh = qotest::fakehost;

/** An audio processor that does nothing, with the bases given. */
template <typename... Bases>
using TestProcessor = qotest::NullProcessor<Bases...>;

using BridgeProcessor = TestProcessor<QO::JuceSkiBridgeClient>;
using PlainProcessor = TestProcessor<>;

class BridgeFixture : public ::testing::Test
{
protected:
    QO::JuceSkiBridge::SteinbergResource& resource() { return *processor.getSteinbergResource(); }

    /** Binds the fake host's context and answers the bound project. */
    Steinberg::IPtr<Steinberg::IProject> bind()
    {
        EXPECT_TRUE (resource().bindHostContext (&host.hostContext()));
        return resource().currentProject();
    }

    static Steinberg::ITrack2* asTrack (fh::FakeNode& node) { return static_cast<Steinberg::ITrack2*> (&node); }

    fh::FakeHostProject host;   // declared first: it checks the references when everything else has gone
    BridgeProcessor processor;
    BridgeProcessor otherInstance;
    fh::FakeEditController& ownController = host.addController ("own controller", true, &processor);
    fh::FakeEditController& otherController = host.addController ("other controller", true, &otherInstance);
    fh::FakeNode& folder = host.addFolder (host.root(), "folder");
    fh::FakeNode& otherTrack = host.addTrack (folder, "other instance", &otherController);
    fh::FakeNode& ownTrack = host.addTrack (folder, "own", &ownController);
};
}   // namespace bridgetest
