#pragma once
// An environment variable of this process set for a test's time, and put back as it was (or unset) afterwards.
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace qotest
{
class ScopedVariable
{
public:
    ScopedVariable (const char* variableName, const juce::String& value)
        : name (variableName)
    {
        if (const char* was = std::getenv (name))
            previous = was;
        setenv (name, value.toRawUTF8(), 1);
    }
    ~ScopedVariable()
    {
        if (previous.has_value())
            setenv (name, previous->c_str(), 1);
        else
            unsetenv (name);
    }
    ScopedVariable (const ScopedVariable&) = delete;
    ScopedVariable& operator= (const ScopedVariable&) = delete;

private:
    const char* const name;
    std::optional<std::string> previous;
};
}   // namespace qotest
