// The reclaimer's block marks: an object retired while no block runs is freed at once; one retired during a
// block is kept until a collection that comes after that block has ended. (The engine's audio-thread stress
// test checks the same with a real audio thread under the sanitizers.)
#include "engine/runtime/AudioReclaimer.h"

#include <gtest/gtest.h>

namespace audioReclaimerTest
{

namespace
{
struct Counted
{
    explicit Counted (int& c) noexcept
        : count (c)
    {
    }
    ~Counted() { ++count; }
    int& count;
};

/** The audio thread's marks from where it stands: block starts and ends alternate, a start first. */
void mark (Kesto::AudioReclaimer& reclaimer, int& marksSoFar, int marks)
{
    for (int i = 0; i < marks; ++i, ++marksSoFar)
        if (marksSoFar % 2 == 0)
            reclaimer.blockStarted();
        else
            reclaimer.blockEnded();
}
}   // namespace

TEST (AudioReclaimer, FreesARetiredObjectOnceNoBlockThatMayHoldItRuns)
{
    struct Case
    {
        const char* name;
        int marksBeforeRetire;
        bool freedAtRetire;
        int marksBeforeCollect;
        bool freedByCollect;
    };
    const Case cases[] = {
        { "no block has run", 0, true, 0, true },
        { "between two blocks", 2, true, 1, true },
        { "during a block, collected before it ends", 1, false, 0, false },
        { "during a block, collected after it ended", 1, false, 1, true },
        { "during a block, collected once the next one runs", 1, false, 2, true },
        { "during the tenth block, collected before it ends", 19, false, 0, false },
        { "during the tenth block, collected after it ended", 19, false, 1, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Kesto::AudioReclaimer reclaimer;
        int marks = 0, freed = 0;
        mark (reclaimer, marks, c.marksBeforeRetire);
        reclaimer.retire (std::make_unique<Counted> (freed));
        EXPECT_EQ (freed, c.freedAtRetire ? 1 : 0);
        mark (reclaimer, marks, c.marksBeforeCollect);
        reclaimer.collect();
        EXPECT_EQ (freed, c.freedByCollect ? 1 : 0);
        EXPECT_EQ (reclaimer.numWaitingForTesting(), c.freedByCollect ? 0u : 1u);
        reclaimer.releaseAll();
        EXPECT_EQ (freed, 1);
    }
}

TEST (AudioReclaimer, ASlotsReplacedObjectsWaitForTheBlockThatReadThem)
{
    Kesto::AudioReclaimer reclaimer;
    int freed = 0;
    Kesto::AudioSharedSlot<Counted> slot (std::make_unique<Counted> (freed));
    reclaimer.blockStarted();
    const auto* held = slot.get();
    slot.replace (std::make_unique<Counted> (freed), reclaimer);
    slot.replace (std::make_unique<Counted> (freed), reclaimer);
    reclaimer.collect();
    EXPECT_EQ (freed, 0);   // the running block may still read the first
    EXPECT_EQ (&held->count, &freed);
    reclaimer.blockEnded();
    reclaimer.collect();
    EXPECT_EQ (freed, 2);
    EXPECT_NE (slot.get(), held);
}

}   // namespace audioReclaimerTest
