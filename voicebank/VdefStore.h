#pragma once
// The result of one voice-bank scan: every accepted voice bank, sorted by name, and an index from vdef
// GUID to entry. The loading processor owns the current store and replaces it whole after each scan;
// readers hold its lock while they use it.
#include "voicebank/VoiceBankEntry.h"

#include <map>

namespace VoiceBank
{
struct VdefStore
{
    VdefStore() = default;
    VdefStore (const VdefStore&) = delete;   // the index points into `entries`
    VdefStore& operator= (const VdefStore&) = delete;

    juce::Array<VoiceBankEntry> entries;   ///< never resized once handed over
    std::map<juce::String, VoiceBankEntry*> indexByVdefGuid;
};

/** The scan's order of names: natural order (runs of digits by value), ignoring case. */
int compareEntryNames (const juce::String& a, const juce::String& b);

/** Sorts the entries by name (not stably: equal names end in no defined order) and indexes them by vdef
    GUID; of entries sharing a GUID the index keeps the one that sorts last. */
void sortAndIndex (VdefStore& store);
}   // namespace VoiceBank
