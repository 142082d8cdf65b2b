#include "synthlib/models/TimbreModel.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>

TimbreModel::~TimbreModel()
{
    Dorn::FftPlanSetRelease (fftPlans);
    Dorn::RecurrentWeightsRelease (sequence.recurrent);
    Dorn::ArenaRelease (arena);
}

int32_t TimbreModel::featureWidth() const
{
    return sequence.mainNetwork.groupOutputWidths != nullptr ? sequence.mainNetwork.groupOutputWidths[0] : 0;
}

namespace Dorn
{
const std::vector<std::string>& TimbreVowelSymbols()
{
    static const std::vector<std::string> symbols {
        "7",      "@_n",    "@N",     "@U",     "a",      "a_n",    "a|CH",  "aa",     "ae",     "ah",
        "aI",     "AN",     "ao",     "AU",     "aw",     "ay",     "e",     "eh",     "ei",     "er",
        "ey",     "i",      "i_n",    "i@U+0",  "i@U+1",  "i|CH",   "ia+0",  "ia+1",   "iAN+0",  "iAN+1",
        "iAU+0",  "iAU+1",  "iE_n+0", "iE_n+1", "iE_r+0", "iE_r+1", "ih",    "iN",     "iUN+0",  "iUN+1",
        "iy",     "N",      "o",      "o|CH",   "ow",     "oy",     "u",     "u@_n+0", "u@_n+1", "u@N+0",
        "u@N+1",  "u|CH",   "ua_n+0", "ua_n+1", "ua+0",   "ua+1",   "uaI+0", "uaI+1",  "uAN+0",  "uAN+1",
        "uei+0",  "uei+1",  "uh",     "UN",     "uo+0",   "uo+1",   "uw",    "wo",     "y",      "y_n",
        "y{_n+0", "y{_n+1", "y|CH",   "yE_r+0", "yE_r+1", "@`",     "i`",    "i\\",
    };
    return symbols;
}

}   // namespace Dorn
