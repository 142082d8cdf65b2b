/*
 * Packs clip messages into 32-bit words and turns a clip file's bytes back into events and texts.
 * The append functions write at the end of the caller's vector, so the order of calls is the order
 * in the file; serialise then adds the signature and fixes the byte order. parseClip walks the
 * bytes once, with a running tick that stamps the events and one buffer that joins the messages of
 * a text series.
 */
#include "sequence/qof/QOFPackets.h"

#include "sequence/SequenceError.h"

#include <cstring>

namespace QO::qof
{
namespace
{
constexpr uint32_t kFlexTextBase = 0xD0100100;   // flex data, address 1, status bank 1

uint32_t readWord (const uint8_t* p) noexcept
{
    return (uint32_t (p[0]) << 24) | (uint32_t (p[1]) << 16) | (uint32_t (p[2]) << 8) | uint32_t (p[3]);
}

// Bytes past the end of the string count as 0, which pads the last message of a text.
uint32_t packBytes (const std::string& bytes, size_t offset) noexcept
{
    uint32_t w = 0;
    for (size_t i = 0; i < 4; ++i)
    {
        const size_t at = offset + i;
        const uint8_t b = at < bytes.size() ? uint8_t (bytes[at]) : 0;
        w |= uint32_t (b) << (24 - 8 * i);
    }
    return w;
}
}   // namespace

int wordsForMessageType (uint32_t firstWord) noexcept
{
    static constexpr int table[16] = { 1, 1, 1, 2, 2, 4, 1, 1, 2, 2, 2, 3, 3, 4, 4, 4 };
    return table[firstWord >> 28];
}

uint32_t ticksPerQuarterWord (uint32_t ticksPerQuarter) noexcept
{
    return 0x00300000u | (ticksPerQuarter & 0xFFFFu);
}

uint32_t deltaWord (uint32_t ticks) noexcept
{
    return 0x00400000u | (ticks & kMaxDeltaTicks);
}

void appendDelta (std::vector<uint32_t>& words, uint64_t ticks)
{
    // A gap equal to the limit still fits one clockstamp, and 0 writes one too. 1048576 ticks
    // become a clockstamp of 1048575, a NOOP and a clockstamp of 1.
    while (ticks > kMaxDeltaTicks)
    {
        words.push_back (deltaWord (kMaxDeltaTicks));
        words.push_back (kNoop);
        ticks -= kMaxDeltaTicks;
    }
    words.push_back (deltaWord (uint32_t (ticks)));
}

std::optional<uint32_t> tempoValueForBpm (int64_t wholeBpm) noexcept
{
    if (wholeBpm < 1)
        return std::nullopt;
    // 120 bpm gives 50000000. 1 bpm would give 6000000000, too big for 32 bits, and is held at the
    // limit. A quotient of 0 becomes 1, because bpmForTempoValue has no tempo for 0.
    const uint64_t value = kTempoDividend / uint64_t (wholeBpm);
    if (value > 0xFFFFFFFFull)
        return 0xFFFFFFFFu;
    return value == 0 ? 1u : uint32_t (value);
}

std::optional<uint32_t> bpmForTempoValue (uint32_t value) noexcept
{
    if (value == 0)
        return std::nullopt;
    // The fraction is dropped: 50000000 gives 120, but 50000001 gives 119.
    const uint64_t bpm = kTempoDividend / value;
    return bpm > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t (bpm);
}

void appendSetTempo (std::vector<uint32_t>& words, uint32_t tempoValue)
{
    words.insert (words.end(), { 0xD0100000u, tempoValue, 0u, 0u });
}

void appendTimeSignature (std::vector<uint32_t>& words, int numerator, int denominator)
{
    // The denominator is stored as a power of two, found by counting halvings: 8 gives 3, so 6/8
    // packs as 0x06030800. The sign test keeps a negative value, huge once unsigned, at exponent
    // 0.
    uint32_t exponent = 0;
    for (uint32_t d = uint32_t (denominator); d > 1 && denominator > 0; d >>= 1)
        ++exponent;
    const uint32_t w1 = ((uint32_t (numerator) & 0xFFu) << 24) | ((exponent & 0xFFu) << 16) | 0x0800u;
    words.insert (words.end(), { 0xD0100001u, w1, 0u, 0u });
}

void appendNoteOn (std::vector<uint32_t>& words, int noteNumber, uint16_t key)
{
    words.push_back (0x40900001u | ((uint32_t (noteNumber) & 0x7Fu) << 8));
    // The low 16 bits carry the key that parseClip hands back in the note-on event.
    words.push_back (0x007F0000u | key);
}

void appendNoteOff (std::vector<uint32_t>& words, int noteNumber)
{
    words.push_back (0x40800001u | ((uint32_t (noteNumber) & 0x7Fu) << 8));
    words.push_back (0u);
}

void appendStreamMessage (std::vector<uint32_t>& words, uint32_t firstWord)
{
    words.insert (words.end(), { firstWord, 0u, 0u, 0u });
}

void appendText (std::vector<uint32_t>& words, uint8_t status, int channel, const std::string& bytes, bool clipNameRule,
                 bool deltaBefore)
{
    const size_t n = bytes.size();
    // A clip name of 12 bytes takes two messages, the second all zeros, so a name always ends in a
    // zero byte; other texts of 12 bytes take one.
    const size_t count = clipNameRule ? n / 12 + 1 : std::max<size_t> (1, (n + 11) / 12);
    for (size_t i = 0; i < count; ++i)
    {
        // Form 0 is a text whole in one message, 1 the first, 2 a middle one, 3 the last: 30 bytes
        // give forms 1, 2 and 3.
        uint32_t form = 0;
        if (count > 1)
            form = i == 0 ? 1u : (i + 1 == count ? 3u : 2u);
        if (deltaBefore)
            words.push_back (deltaWord (0));
        words.push_back (kFlexTextBase | status | ((uint32_t (channel) & 0xFu) << 16) | (form << 22));
        for (size_t w = 0; w < 3; ++w)
            words.push_back (packBytes (bytes, i * 12 + w * 4));
    }
}

std::vector<uint8_t> serialise (const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> out (8 + 4 * words.size());
    std::memcpy (out.data(), kSignature, 8);
    uint8_t* p = out.data() + 8;
    // Shifting out the highest byte first gives the same file whatever the host's byte order.
    for (uint32_t w : words)
    {
        *p++ = uint8_t (w >> 24);
        *p++ = uint8_t (w >> 16);
        *p++ = uint8_t (w >> 8);
        *p++ = uint8_t (w);
    }
    return out;
}

ParsedClip parseClip (const uint8_t* data, size_t size)
{
    if (size < 8 || std::memcmp (data, kSignature, 8) != 0)
        throw SequenceError ("QOF: the data does not start with the clip file signature \"SMF2CLIP\"");

    ParsedClip clip;
    std::string buffer;
    uint32_t tick = 0;
    size_t pos = 8;

    while (pos + 4 <= size)
    {
        const uint32_t w0 = readWord (data + pos);
        const uint32_t mt = w0 >> 28;
        const size_t words = (mt == 0x0 || mt == 0x4 || mt == 0xD || mt == 0xF) ? size_t (wordsForMessageType (w0)) : 1;
        if (pos + 4 * words > size)
            throw SequenceError ("QOF: the data ends inside a message (truncated file)");
        uint32_t w[4] = { w0, 0, 0, 0 };
        for (size_t i = 1; i < words; ++i)
            w[i] = readWord (data + pos + 4 * i);
        pos += 4 * words;

        switch (mt)
        {
            case 0x0:
            {
                // Clockstamps add up, so a gap split by appendDelta comes back at full length; a
                // NOOP has status 0 and changes nothing.
                const uint32_t status = (w0 >> 20) & 0xF;
                if (status == 3)
                {
                    clip.ticksPerQuarter = int (w0 & 0xFFFF);
                    if (clip.ticksPerQuarter == 0)
                        throw SequenceError ("QOF: the ticks-per-quarter-note declaration is 0");
                }
                else if (status == 4)
                    tick += w0 & kMaxDeltaTicks;
                break;
            }
            case 0x4:
            {
                const uint32_t status = (w0 >> 20) & 0xF;
                const int note = int ((w0 >> 8) & 0xFF);
                if (status == 9)
                    clip.events.push_back ({ ClipEvent::Kind::noteOn, tick, note, uint16_t (w[1] & 0xFFFF) });
                else if (status == 8)
                    clip.events.push_back ({ ClipEvent::Kind::noteOff, tick, note });
                break;
            }
            case 0xD:
            {
                const uint32_t bank = (w0 >> 8) & 0xFF;
                const uint32_t status = w0 & 0xFF;
                const uint32_t form = (w0 >> 22) & 0x3;
                if (bank == 0 && status == 0)
                {
                    if (const auto bpm = bpmForTempoValue (w[1]))
                    {
                        ClipEvent e { ClipEvent::Kind::tempo, tick };
                        e.bpm = *bpm;
                        clip.events.push_back (e);
                    }
                }
                else if (bank == 0 && status == 1)
                {
                    ClipEvent e { ClipEvent::Kind::timeSignature, tick };
                    e.numerator = int (w[1] >> 24);
                    e.denominatorExponent = (w[1] >> 16) & 0xFF;
                    clip.events.push_back (e);
                }
                else if (bank == 1
                         && (status == kStatusClipName || status == kStatusNoteText || status == kStatusSequenceText))
                {
                    // All three text kinds share this buffer, so the messages of one series must
                    // not be mixed with those of another.
                    if (form == 0 || form == 1)
                        buffer.clear();
                    for (int i = 1; i <= 3; ++i)
                        for (int b = 0; b < 4; ++b)
                            buffer.push_back (char (uint8_t (w[i] >> (24 - 8 * b))));
                    if (form == 0 || form == 3)
                    {
                        // c_str() stops at the first zero byte, so names and note texts lose their
                        // padding, while the sequence text keeps it along with this NUL.
                        buffer.push_back ('\0');
                        if (status == kStatusSequenceText)
                            clip.sequenceText = buffer;
                        else if (status == kStatusNoteText)
                        {
                            // The buffer holds at least 12 payload bytes here, so both key bytes
                            // exist. Bytes 0x01 and 0x02 give key 0x0102; a later text with the
                            // same key replaces the earlier one.
                            const uint16_t key = uint16_t ((uint8_t (buffer[0]) << 8) | uint8_t (buffer[1]));
                            clip.noteTexts[key] = std::string (buffer.c_str() + 2);
                        }
                        else
                            clip.clipName = std::string (buffer.c_str());
                    }
                }
                else if (bank == 1 && (form == 0 || form == 3))
                    buffer.push_back ('\0');
                break;
            }
            case 0xF:
                if (((w0 >> 16) & 0xFF) == 0x20)
                {
                    // Ticks count from Start of Clip, so clockstamps before it do not shift the
                    // notes.
                    tick = 0;
                    clip.sawStartOfClip = true;
                }
                else if (((w0 >> 16) & 0xFF) == 0x21)
                    clip.sawEndOfClip = true;
                break;
            default: break;
        }
    }
    // One to three leftover bytes end the loop with pos short of size. A missing Start of Clip is
    // not refused, only left visible in its flag.
    if (pos != size || ! clip.sawEndOfClip)
        throw SequenceError ("QOF: the data ends before the End of Clip message (truncated file)");
    return clip;
}
}   // namespace QO::qof
