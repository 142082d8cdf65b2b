#pragma once
// Helpers for tests that need JUCE's message loop: run it for a bounded time, or until a
// condition holds.
#include <functional>

namespace qotest
{
/** How long a test waits for something that must happen: long enough for a sanitizer build on a loaded
    machine, and no cost where it happens at once, since the wait ends as soon as the condition holds. */
inline constexpr int kPatientWaitMs = 60000;

/** Runs the message loop for about the given time. */
void pumpMessages (int milliseconds);

/** Runs the message loop until the condition is true or the time-out passes; returns the condition's last value. */
bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMilliseconds);
}   // namespace qotest
