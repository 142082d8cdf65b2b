#pragma once
// Helpers for tests that need JUCE's message loop: run it for a bounded time, or until a
// condition holds.
#include <functional>

namespace qotest
{
/** Runs the message loop for about the given time. */
void pumpMessages (int milliseconds);

/** Runs the message loop until the condition is true or the time-out passes; returns the condition's last value. */
bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMilliseconds);
}   // namespace qotest
