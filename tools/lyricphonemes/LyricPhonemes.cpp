// Prints the phoneme pieces of each lyric given as an argument (or of each line of standard
// input when there are none), converted with the embedded pronouncing dictionary:
//
//   $ qo_lyric_phonemes "Hello World" きゃりー
//   Hello World	[hh ah] [l ow] [w er l d]
//   きゃりー	[ky a] [r i] [-]

#include "BinaryData.h"
#include "extension/g2p/IG2P.h"

#include <iostream>
#include <string>

namespace
{
void print (const std::string& lyric, const IG2P::CMUDic& dictionary)
{
    std::cout << lyric << '\t';
    const auto pieces = IG2P::ExecuteIG2P (lyric, dictionary);
    for (std::size_t i = 0; i < pieces.size(); ++i)
        std::cout << (i > 0 ? " [" : "[") << pieces[i] << ']';
    std::cout << (pieces.empty() ? "(no pieces)\n" : "\n");
}
}   // namespace

int main (int argc, char** argv)
{
    const auto dictionary = IG2P::LoadCMUDicFromBinray (
        reinterpret_cast<const unsigned char*> (BinaryData::cmudict0_7butf8spll), BinaryData::cmudict0_7butf8spllSize);

    if (argc > 1)
    {
        for (int i = 1; i < argc; ++i)
            print (argv[i], dictionary);
        return 0;
    }
    for (std::string line; std::getline (std::cin, line);)
        print (line, dictionary);
    return 0;
}
