// JUCE's own VST3 hosting opens the extension's bundle as a host scanning plug-ins would, and finds no audio class
// in it: the module holds one service class only.
#include "tests/plugin/host/VST3TestHost.h"

#include <gtest/gtest.h>

TEST (ExtensionBundleInAPluginHost, OpensAndOffersNoAudioClass)
{
    qotest::VST3TestHost host;
    const auto bundle = qotest::VST3TestHost::bundleOfModule (juce::File (QO_EXTENSION_MODULE));
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
    EXPECT_TRUE (bundle.getFileName() == "QOBetaExtension.vst3");
    EXPECT_TRUE (host.describe (bundle).isEmpty());

    juce::String error;
    EXPECT_EQ (host.load (bundle, 48000.0, 256, error), nullptr);
    EXPECT_TRUE (error.isNotEmpty());
}
