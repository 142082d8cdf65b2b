// The lyric rules' one call into the grapheme-to-phoneme component, which reads the instrument's
// process-wide pronouncing dictionary.
#include "sequence/NoteConstruction.h"

#include "extension/g2p/IG2P.h"

#include <pystring/pystring.h>

namespace QO
{

std::string lyricToPhonemes (const char* lyric)
{
    if (lyric == nullptr)
        return {};
    return pystring::join (" ", IG2P::ExecuteIG2P (std::string (lyric)));
}

}   // namespace QO
