#pragma once
// The model-file container: a magic, a seed word and a payload scrambled by an xorshift128
// keystream. ModelDocument.h reads the JSON document it holds.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Dorn
{
/** Size of the container header: magic (4), unread bytes (8), seed word (4). */
inline constexpr int64_t kModelFileHeaderSize = 16;

/** The six container magics. A blob starting with none of them is plain JSON text. */
inline constexpr char kModelFileMagics[6][5] = { "VHNV", "VPNV", "VPIT", "VTBR", "VTMB", "VTMG" };

/** Whether the first four bytes of a blob of `length` bytes are one of the container magics. */
bool ModelFileHasMagic (const void* blob, int64_t length);

/** The keystream state: x is the container's seed word, y, z and w the fixed words. */
struct ModelKeystream
{
    uint32_t x, y, z, w;

    explicit ModelKeystream (uint32_t seed);
    /** One xorshift128 step; answers the new w. */
    uint32_t next();
};

/** The JSON text of a model blob: the unscrambled payload of a container, a copy of a blob that
    has no magic, or empty text for a blob shorter than the header. A negative length throws
    std::length_error. */
std::vector<uint8_t> ModelFileDecode (const void* blob, int64_t length);
}   // namespace Dorn
