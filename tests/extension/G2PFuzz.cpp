// Fuzz target: arbitrary bytes as a lyric and as dictionary text. Neither may crash or throw.
#include "extension/g2p/IG2P.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Uses each input twice, first as a lyric against a small fixed dictionary and then as dictionary
// text, so raw bytes reach both the converter and the loader.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const IG2P::CMUDic dictionary = []
    {
        const std::string text =
            "hello\thh ah0 . l ow1\the . llo\nlove\tl ah1 v\tlo . ve\nrhythm\tr ih1 . dh ah0 m\trhy . thm\n";
        return IG2P::LoadCMUDicFromBinray (reinterpret_cast<const unsigned char*> (text.data()),
                                           static_cast<int> (text.size()));
    }();
    const std::string lyric (reinterpret_cast<const char*> (data), size);
    (void) IG2P::ExecuteIG2P (lyric, dictionary);

    const auto parsed = IG2P::LoadCMUDicFromBinray (data, static_cast<int> (size));
    // Input that parses to no entries ends here. Otherwise a word "ab" becomes "ab-ab", which
    // sends the parsed phonemes through the hyphen handling.
    if (const auto it = parsed.begin(); it != parsed.end())
        (void) IG2P::ExecuteIG2P (it->first + "-" + it->first, parsed);
    return 0;
}
