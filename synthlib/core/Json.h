#pragma once
// The JSON library as every part of synthlib includes it (one configuration for the whole
// library, so every translation unit sees the same picojson types). Model documents are read
// through ModelDocument.h.
#include <picojson.h>
#include <string>

namespace Dorn
{
/** ASCII capitals to small letters, byte by byte (choice strings and symbol tests). */
inline std::string LowerAscii (std::string s)
{
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char> (c - 'A' + 'a');
    return s;
}
}   // namespace Dorn
