/*
 * Fills the process-wide pronouncing map from the embedded data, behind a once flag.
 */
#include "plugin/InstrumentDictionary.h"

#include "BinaryData.h"
#include "extension/g2p/IG2P.h"

#include <mutex>

namespace InstrumentDictionary
{
void loadOnce()
{
    static std::once_flag loaded;
    // If the parse throws, the flag stays unset and the next call tries again.
    std::call_once (loaded,
                    []
                    {
                        sCMUDic = IG2P::LoadCMUDicFromBinray (
                            reinterpret_cast<const unsigned char*> (BinaryData::cmudict0_7butf8spll),
                            BinaryData::cmudict0_7butf8spllSize);
                    });
}
}   // namespace InstrumentDictionary
