/*
 * Turns a model blob into JSON text. ModelFileDecode passes text without a magic through as a
 * copy; for a container it seeds a ModelKeystream from the header and XORs the payload with one
 * generated word per four bytes. Each word depends on the steps before it, so the payload must be
 * walked once, front to back, with a fresh keystream per file.
 */
#include "synthlib/core/ModelFile.h"

#include <cstring>
#include <stdexcept>

#include "synthlib/core/LittleEndian.h"
#include "synthlib/core/ModelKeys.h"

namespace Dorn
{
ModelKeystream::ModelKeystream (uint32_t seed)
    : x (seed)
    , y (modelkeys::kKeystreamY)
    , z (modelkeys::kKeystreamZ)
    , w (modelkeys::kKeystreamW)
{
}

// Works as a four-word queue: the oldest word leaves through t and the new one enters at w, so a
// seed affects the first output at once and y only the second.
uint32_t ModelKeystream::next()
{
    const uint32_t t = x ^ (x << 11);
    // The shift must run in this order, after t has taken the old x and before w is overwritten;
    // otherwise a word would be lost.
    x = y;
    y = z;
    z = w;
    w = w ^ (w >> 19) ^ t ^ (t >> 8);
    return w;
}

bool ModelFileHasMagic (const void* blob, int64_t length)
{
    if (blob == nullptr || length < 4)
        return false;
    // The comparison covers four bytes because each table entry also holds a terminating NUL that
    // the blob does not contain.
    for (const auto& magic : kModelFileMagics)
        if (std::memcmp (blob, magic, 4) == 0)
            return true;
    return false;
}

std::vector<uint8_t> ModelFileDecode (const void* blob, int64_t length)
{
    if (length < 0)
        throw std::length_error ("ModelFileDecode: negative length");
    // Any blob under 16 bytes gives empty text, even if it is plain JSON such as {}; past this
    // check the seed word at bytes 12 to 15 can be read.
    if (length < kModelFileHeaderSize || blob == nullptr)
        return {};

    const auto* bytes = static_cast<const uint8_t*> (blob);
    if (! ModelFileHasMagic (blob, length))
        return std::vector<uint8_t> (bytes, bytes + length);

    ModelKeystream keystream (ReadLE32 (bytes + 12));
    const int64_t payloadSize = length - kModelFileHeaderSize;
    std::vector<uint8_t> text (static_cast<size_t> (payloadSize), 0);
    const uint8_t* payload = bytes + kModelFileHeaderSize;

    // A 10-byte payload gives 2 whole words and a rest of 2 bytes; a file of exactly 16 bytes
    // gives neither and returns empty text.
    const int64_t words = payloadSize / 4;
    for (int64_t k = 0; k < words; ++k)
        WriteLE32 (text.data() + 4 * k, ReadLE32 (payload + 4 * k) ^ keystream.next());

    const int64_t rest = payloadSize - 4 * words;
    if (rest > 0)
    {
        // The tail uses up one more keystream word, lowest byte first, which matches the
        // little-endian order of the whole words: three bytes take shifts 0, 8 and 16.
        const uint32_t word = keystream.next();
        for (int64_t i = 0; i < rest; ++i)
            text[size_t (4 * words + i)] = uint8_t (payload[4 * words + i] ^ uint8_t (word >> (8 * i)));
    }
    return text;
}
}   // namespace Dorn
