#pragma once
// A stand-in for the desktop's link handler: a script the link opener starts instead, which writes how many
// arguments it got and the first one.
#include "ui/platform/LinkOpener.h"

#include "tests/support/ScopedAppDataFolders.h"

#include <chrono>
#include <thread>

namespace qotest
{
struct FakeLinkHandler
{
    FakeLinkHandler()
    {
        folder.createDirectory();
        script.replaceWithText ("#!/bin/sh\nprintf '%s\\n%s' \"$#\" \"$1\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.out\"\n",
                                false, false, "\n");
        script.setExecutePermission (true);
        QO::LinkOpener::setProgramForTesting (script);
    }
    ~FakeLinkHandler()
    {
        QO::LinkOpener::setProgramForTesting ({});
        folder.deleteRecursively();
    }

    juce::File output() const { return script.withFileExtension ("out"); }

    // What the handler received; waits for the detached process, with a deadline as a safety net only.
    juce::String received() const
    {
        const auto out = output();
        for (int i = 0; i < 1000 && ! out.existsAsFile(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        return out.loadFileAsString();
    }

    const juce::File folder = uniqueTempFolder ("qo-link");
    const juce::File script = folder.getChildFile ("handler");
};
}   // namespace qotest
