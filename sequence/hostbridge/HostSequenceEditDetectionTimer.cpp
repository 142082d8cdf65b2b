/*
 * Compares the host track's current notes with a stored snapshot on each timer tick and reports
 * the difference to the listener as one event code. timerCallback wraps detect, which asks the
 * listener for the processor and bridge client, takes the project from the client's resource and
 * reads the notes through the host-sequence bridge. The snapshot and the seen flag are the only
 * state kept between rounds, and clearSnapshot resets both.
 */
#include "sequence/hostbridge/HostSequenceEditDetectionTimer.h"

#include "sequence/hostbridge/HostSequenceBridge.h"
#include "sequence/hostbridge/SteinbergResource.h"

namespace QO
{
namespace
{
// The four-iterator std::equal also answers false for lists of different lengths, so an added or
// removed note counts as a change.
bool sameNotes (const std::vector<HostSequenceNote>& a, const std::vector<HostSequenceNote>& b)
{
    // Times compare as doubles, so a NaN never equals; the phoneme text plays no part.
    return std::equal (a.begin(), a.end(), b.begin(), b.end(),
                       [] (const HostSequenceNote& x, const HostSequenceNote& y) {
                           return x.start == y.start && x.end == y.end && x.noteNumber == y.noteNumber
                               && x.lyrics == y.lyrics;
                       });
}
}   // namespace

HostSequenceEditDetectionTimer::HostSequenceEditDetectionTimer (Listener* l)
    : listener (l)
{
}

HostSequenceEditDetectionTimer::~HostSequenceEditDetectionTimer()
{
    stopTimer();
}

void HostSequenceEditDetectionTimer::clearSnapshot()
{
    snapshot.clear();
    seen = false;
}

void HostSequenceEditDetectionTimer::timerCallback()
{
    try
    {
        detect();
    }
    catch (...)
    {
        // A failed round reports nothing; the next tick tries again.
    }
}

void HostSequenceEditDetectionTimer::detect()
{
    auto* target = listener.get();
    if (target == nullptr)
        return;
    auto* processor = target->getAudioProcessor();
    auto* client = target->getJuceSkiBridgeClient();
    if (processor == nullptr || client == nullptr || client->getSteinbergResource() == nullptr)
        return;
    const bool blocked = target->shouldBlockHostSequenceEditDetection();
    // This holds a reference, so the project stays alive for the whole round even if the resource
    // switches to another one meanwhile.
    const auto project = client->getSteinbergResource()->currentProject();

    // A blocked round leaves the snapshot alone, so an edit made meanwhile is reported by the
    // first unblocked round that still finds the part.
    if (blocked)
    {
        if (project && findHostSequencePart (processor, project) == nullptr)
            target->hostSequenceEditDetected (partGoneWhileBlocked);
        return;
    }
    if (! project)
    {
        target->hostSequenceEditDetected (nothingChanged);
        return;
    }
    if (findHostSequencePart (processor, project) == nullptr)
    {
        // seen covers a part whose notes were all deleted: that round reports notesChanged and
        // leaves an empty snapshot, yet removing the part afterwards still reports partGone.
        const bool wasSeen = seen || ! snapshot.empty();
        snapshot.clear();
        seen = false;
        target->hostSequenceEditDetected (wasSeen ? partGone : nothingChanged);
        return;
    }

    std::vector<HostSequenceNote> notes;
    collectHostSequenceNotes (notes, processor, project);
    int answer = nothingChanged;
    // Copying the notes makes the comparison below succeed, so the first notes are reported as
    // notesAppeared and not as notesChanged.
    if (snapshot.empty() && ! notes.empty())
    {
        snapshot = notes;
        seen = true;
        answer = notesAppeared;
    }
    if (sameNotes (notes, snapshot))
    {
        target->hostSequenceEditDetected (answer);
        return;
    }
    snapshot = std::move (notes);
    seen = true;
    target->hostSequenceEditDetected (notesChanged);
}
}   // namespace QO
