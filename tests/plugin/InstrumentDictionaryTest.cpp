// The instrument's pronouncing dictionary: English lyrics sing once it is loaded.
#include "extension/g2p/IG2P.h"
#include "plugin/InstrumentDictionary.h"
#include "sequence/NoteConstruction.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace instrumentDictionaryTest
{

TEST (InstrumentDictionary, EnglishLyricsFindTheirPhonemesOnceLoaded)
{
    // Callers on several threads at once: one parse, every caller returns after it.
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i)
        callers.emplace_back ([] { InstrumentDictionary::loadOnce(); });
    for (auto& t : callers)
        t.join();
    const auto size = sCMUDic.size();
    EXPECT_GT (size, 100000u);

    const std::pair<const char*, const char*> lyrics[] = { { "a", "ah" },
                                                           { "hello", "hh ah l ow" },
                                                           { "la la", "l aa l aa" } };
    for (const auto& [lyric, phonemes] : lyrics)
        EXPECT_EQ (QO::lyricToPhonemes (lyric), phonemes) << lyric;

    // A second call parses nothing again.
    sCMUDic.erase ("hello");
    InstrumentDictionary::loadOnce();
    EXPECT_EQ (sCMUDic.size(), size - 1);
}

}   // namespace instrumentDictionaryTest
