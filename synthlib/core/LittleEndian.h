#pragma once
// Little-endian words in byte buffers (model containers, typed tensors, binary sequence files):
// read and written byte by byte, so any address and any host order works.
#include <cstdint>
#include <vector>

namespace Dorn
{
inline uint16_t ReadLE16 (const uint8_t* p) noexcept
{
    return static_cast<uint16_t> (p[0] | (p[1] << 8));
}

inline uint32_t ReadLE32 (const uint8_t* p) noexcept
{
    return uint32_t (p[0]) | (uint32_t (p[1]) << 8) | (uint32_t (p[2]) << 16) | (uint32_t (p[3]) << 24);
}

inline void WriteLE16 (uint8_t* p, uint16_t v) noexcept
{
    p[0] = uint8_t (v);
    p[1] = uint8_t (v >> 8);
}

inline void WriteLE32 (uint8_t* p, uint32_t v) noexcept
{
    p[0] = uint8_t (v);
    p[1] = uint8_t (v >> 8);
    p[2] = uint8_t (v >> 16);
    p[3] = uint8_t (v >> 24);
}

inline void AppendLE16 (std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back (uint8_t (v));
    out.push_back (uint8_t (v >> 8));
}

inline void AppendLE32 (std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back (uint8_t (v >> (8 * i)));
}
}   // namespace Dorn
