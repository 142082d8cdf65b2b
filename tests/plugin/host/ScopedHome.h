#pragma once
// A home of its own for tests of the built plug-in and standalone: they keep their files under the user's home
// (the configuration folder below HOME, XDG_CONFIG_HOME unset so that HOME decides), and the processes they start
// inherit it.
#include "tests/support/ScopedAppDataFolders.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace qotest
{
/** Sets HOME to a fresh empty folder and unsets XDG_CONFIG_HOME for this process and the processes it starts;
    both back as they were, and the folder gone, on destruction. */
class ScopedHome
{
public:
    ScopedHome()
        : folder (uniqueTempFolder ("qo-test-home"))
        , previousHome (variable ("HOME"))
        , previousConfigHome (variable ("XDG_CONFIG_HOME"))
    {
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_CONFIG_HOME");
    }

    ~ScopedHome()
    {
        restore ("HOME", previousHome);
        restore ("XDG_CONFIG_HOME", previousConfigHome);
        folder.deleteRecursively();
    }

    ScopedHome (const ScopedHome&) = delete;
    ScopedHome& operator= (const ScopedHome&) = delete;

    const juce::File folder;

private:
    static std::optional<std::string> variable (const char* name)
    {
        if (const char* value = std::getenv (name))
            return std::string (value);
        return std::nullopt;
    }

    static void restore (const char* name, const std::optional<std::string>& value)
    {
        if (value.has_value())
            setenv (name, value->c_str(), 1);
        else
            unsetenv (name);
    }

    const std::optional<std::string> previousHome, previousConfigHome;
};

/** A test suite whose tests all run under one home of their own, made before the first test and removed after
    the last. */
class TemporaryHomeSuite : public ::testing::Test
{
public:
    static void SetUpTestSuite() { home = std::make_unique<ScopedHome>(); }
    static void TearDownTestSuite() { home.reset(); }

    /** The suite's home folder (while the suite runs). */
    static juce::File homeFolder() { return home != nullptr ? home->folder : juce::File(); }

private:
    static inline std::unique_ptr<ScopedHome> home;
};
}   // namespace qotest
