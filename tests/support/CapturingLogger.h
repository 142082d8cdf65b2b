#pragma once
// Keeps every line written to the framework's log while it is the current logger. A thread that had to be ended by
// force logs "killing thread", so tests of orderly shutdown check the lines for it.
#include <juce_core/juce_core.h>

#include <mutex>

namespace qotest
{
class CapturingLogger : public juce::Logger
{
public:
    CapturingLogger() { juce::Logger::setCurrentLogger (this); }
    ~CapturingLogger() override { juce::Logger::setCurrentLogger (nullptr); }

    void logMessage (const juce::String& message) override
    {
        const std::lock_guard<std::mutex> hold (mutex);
        lines.add (message);
    }

    /** The lines so far, in the order they were written. */
    juce::StringArray copy() const
    {
        const std::lock_guard<std::mutex> hold (mutex);
        return lines;
    }

    /** True when a line so far contains the text, ignoring case. */
    bool mentions (const juce::String& text) const
    {
        const std::lock_guard<std::mutex> hold (mutex);
        for (const auto& line : lines)
            if (line.containsIgnoreCase (text))
                return true;
        return false;
    }

    juce::String text() const { return copy().joinIntoString ("\n"); }

private:
    mutable std::mutex mutex;
    juce::StringArray lines;
};
}   // namespace qotest
