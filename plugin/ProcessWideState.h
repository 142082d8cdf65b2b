#pragma once
// The instrument's once-per-process set-up, counted by live processors: the first live processor reads the
// developer settings and installs the default look-and-feel; the last one's teardown removes the look-and-feel,
// empties the typeface registry and forgets the developer settings, so a later first processor starts afresh.
// Constructions and teardowns run on the message thread; the count has its own lock all the same.
namespace QO
{
class LookAndFeel_QO;
}

namespace ProcessWideState
{
/** Takes one live-processor reference; answers whether it is the first. */
bool acquireProcessor();

/** Whether exactly one processor (the caller) is live. */
bool isLastProcessor();

/** Gives back the caller's reference. */
void releaseProcessor();

int liveProcessorCount();

/** The first processor's set-up: "developer.json" read (its folder created when missing), a new default
    look-and-feel with the registry's UI face installed (one already held is replaced). */
void setUpForFirstProcessor();

/** The last processor's teardown: no default look-and-feel, the held one deleted, the typeface registry
    emptied, the developer settings forgotten. */
void tearDownForLastProcessor();

/** The look-and-feel the first processor installed, or null. */
QO::LookAndFeel_QO* getDefaultLookAndFeel();
}   // namespace ProcessWideState
