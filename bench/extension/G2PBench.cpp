// Start-up parse of the embedded pronouncing dictionary and the conversion of 10,000 lyrics.
// Reference in the same run: splitting the same text into lines and fields without building
// the map (the floor any parser pays).
#include "BinaryData.h"
#include "extension/g2p/IG2P.h"

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

namespace
{
const unsigned char* dictData()
{
    return reinterpret_cast<const unsigned char*> (BinaryData::cmudict0_7butf8spll);
}

void BM_ParseEmbeddedDictionary (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto dic = IG2P::LoadCMUDicFromBinray (dictData(), BinaryData::cmudict0_7butf8spllSize);
        benchmark::DoNotOptimize (dic);
        state.PauseTiming();   // freeing the map is not part of start-up
        dic = {};
        state.ResumeTiming();
    }
    state.SetBytesProcessed (state.iterations() * BinaryData::cmudict0_7butf8spllSize);
}
BENCHMARK (BM_ParseEmbeddedDictionary)->Unit (benchmark::kMillisecond)->MinTime (2.0);

void BM_ReferenceSplitOnly (benchmark::State& state)
{
    const std::string_view text (BinaryData::cmudict0_7butf8spll, BinaryData::cmudict0_7butf8spllSize);
    for (auto _ : state)
    {
        std::size_t fields = 0;
        for (std::size_t begin = 0; begin < text.size();)
        {
            auto end = text.find ('\n', begin);
            if (end == std::string_view::npos)
                end = text.size();
            const auto line = text.substr (begin, end - begin);
            fields += 1 + (line.find ('\t') != std::string_view::npos);
            begin = end + 1;
        }
        benchmark::DoNotOptimize (fields);
    }
    state.SetBytesProcessed (state.iterations() * BinaryData::cmudict0_7butf8spllSize);
}
BENCHMARK (BM_ReferenceSplitOnly)->Unit (benchmark::kMillisecond);

std::vector<std::string> makeLyrics()
{
    const char* samples[] = { "さ",         "くら",       "きゃ",      "ちゅー",      "ン",     "ッ",
                              "hello",      "world",      "beautiful", "to-ge-ther",  "love 0", "I love you",
                              "ゔぁ",       "ふぁみりー", "music",     "yes-ter-day", "sil",    "br",
                              "nosuchword", "かきくけこ", "Singing",   "everybody" };
    std::vector<std::string> lyrics;
    for (int i = 0; i < 10000; ++i)
        lyrics.emplace_back (samples[(i * 7) % std::size (samples)]);
    return lyrics;
}

void BM_Convert10000Lyrics (benchmark::State& state)
{
    static const auto dic = IG2P::LoadCMUDicFromBinray (dictData(), BinaryData::cmudict0_7butf8spllSize);
    const auto lyrics = makeLyrics();
    for (auto _ : state)
    {
        std::size_t pieces = 0;
        for (const auto& lyric : lyrics)
            pieces += IG2P::ExecuteIG2P (lyric, dic).size();
        benchmark::DoNotOptimize (pieces);
    }
    state.SetItemsProcessed (state.iterations() * static_cast<int64_t> (lyrics.size()));
}
BENCHMARK (BM_Convert10000Lyrics)->Unit (benchmark::kMillisecond);
}   // namespace

BENCHMARK_MAIN();
