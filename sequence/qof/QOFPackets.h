#pragma once
// Word-level encoding and decoding of the Universal MIDI Packets that a QOF clip file holds:
// clockstamps, tempo and metre, text series, notes and the clip markers. No sequence model here.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace QO::qof
{
inline constexpr char kSignature[9] = "SMF2CLIP";
inline constexpr uint32_t kMaxDeltaTicks = 0xFFFFF;            // what one Delta Clockstamp holds
inline constexpr uint64_t kTempoDividend = 6'000'000'000ull;   // 10 ns units in a minute

inline constexpr uint32_t kNoop = 0x00000000;
inline constexpr uint32_t kStartOfClip = 0xF0200000;
inline constexpr uint32_t kEndOfClip = 0xF0210000;

inline constexpr uint8_t kStatusClipName = 0x03;
inline constexpr uint8_t kStatusNoteText = 0x50;
inline constexpr uint8_t kStatusSequenceText = 0x51;

/** Words per packet for each message type (bits 31..28 of the first word). */
int wordsForMessageType (uint32_t firstWord) noexcept;

uint32_t ticksPerQuarterWord (uint32_t ticksPerQuarter) noexcept;
uint32_t deltaWord (uint32_t ticks) noexcept;   // ticks must be <= kMaxDeltaTicks

/** Appends Delta Clockstamps worth `ticks` in total. A gap longer than one clockstamp holds is
    split into full clockstamps, each followed by a NOOP so no two clockstamps stand together. */
void appendDelta (std::vector<uint32_t>& words, uint64_t ticks);

/** Set Tempo value (10 ns units per quarter note) for a whole number of beats per minute;
    nothing for a tempo below 1 bpm. Values too slow for 32 bits are held at the largest. */
std::optional<uint32_t> tempoValueForBpm (int64_t wholeBpm) noexcept;
/** Whole beats per minute of a Set Tempo value; nothing for 0. */
std::optional<uint32_t> bpmForTempoValue (uint32_t value) noexcept;

void appendSetTempo (std::vector<uint32_t>& words, uint32_t tempoValue);
void appendTimeSignature (std::vector<uint32_t>& words, int numerator, int denominator);
void appendNoteOn (std::vector<uint32_t>& words, int noteNumber, uint16_t key);
void appendNoteOff (std::vector<uint32_t>& words, int noteNumber);
void appendStreamMessage (std::vector<uint32_t>& words, uint32_t firstWord);

/** Cuts `bytes` into metadata-text messages of the given status (bank 1, address 1), 12 payload
    bytes each. The clip-name rule gives floor(n/12)+1 messages, the others ceil(n/12) (at least
    one). With `deltaBefore`, each message is preceded by a zero Delta Clockstamp. */
void appendText (std::vector<uint32_t>& words, uint8_t status, int channel, const std::string& bytes, bool clipNameRule,
                 bool deltaBefore);

/** Big-endian bytes of a clip file: the signature followed by the words. */
std::vector<uint8_t> serialise (const std::vector<uint32_t>& words);

/** One timed event of a clip, in file order. */
struct ClipEvent
{
    enum class Kind
    {
        tempo,
        timeSignature,
        noteOn,
        noteOff
    };
    Kind kind;
    uint32_t tick;
    int noteNumber = 0;
    uint16_t key = 0;
    uint32_t bpm = 0;
    int numerator = 0;
    uint32_t denominatorExponent = 0;
};

/** What a clip file holds, decoded packet by packet. */
struct ParsedClip
{
    int ticksPerQuarter = 480;
    std::vector<ClipEvent> events;
    std::map<uint16_t, std::string> noteTexts;
    std::string clipName;
    std::optional<std::string> sequenceText;   // every payload byte of the last series and its NUL
    bool sawStartOfClip = false;
    bool sawEndOfClip = false;
};

/** Decodes a clip file. Throws QO::SequenceError when the signature is missing or the data
    ends inside a packet. Set Tempo values of 0 are skipped. */
ParsedClip parseClip (const uint8_t* data, size_t size);
}   // namespace QO::qof
