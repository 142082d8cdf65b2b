#pragma once
// What identifies this machine and account for the analytics user id: the machine's id (the text of the
// system's machine-id file, as the platform UUID elsewhere) and the login name. Either may be empty.
#include <juce_core/juce_core.h>

#include <optional>

namespace UserIdentity
{
struct Facts
{
    juce::String machineId;   // as stored, dashes included when it has any
    juce::String loginName;
};

/** The facts in force: the override when set, else the machine-id file and the login name read now. */
Facts read();

/** Fixes the facts for tests; std::nullopt reads the system again. */
void setForTesting (std::optional<Facts> facts);
}   // namespace UserIdentity
