/*
 * Reads one track of an XML sequence file into a SequenceBuilder, with a table of element names
 * hiding the difference between the two editions. The order of the steps matters: the track is
 * chosen first, then time signatures are read, because the length of the count-in depends on the
 * first of them. Tempo changes and parts come after that, since their positions are moved back by
 * the count-in. The caller's sequence is passed on only at the end, so a value refused on the way
 * leaves it untouched.
 */
#include "sequence/importers/MsqxImporter.h"

#include "sequence/importers/ImportSupport.h"
#include "sequence/importers/SequenceBuilder.h"

#include <algorithm>
#include <limits>

namespace QO
{
namespace
{
using namespace importsupport;

constexpr std::string_view kMsqxFormat = "msqx";
constexpr int kJapanesePhonemes = 0;

// Holds only the element names that differ between the editions or depend on them; shared ones
// such as "timeSig" and "note" are written where they are used. Both tables below are filled by
// position, so a new field needs its entry at the same place in each.
struct Names
{
    std::string_view trackNo, trackName, timeMeasure, numerator, denominator, tempoPos, tempoValue, part, partPos,
        notePos, noteDur, noteNum, lyric, phonemes;
};
constexpr Names kMsq3 { "msTrackNo",   "trackName", "posMes",  "nume",    "denomi",  "posTick", "bpm",
                        "musicalPart", "posTick",   "posTick", "durTick", "noteNum", "lyric",   "phnms" };
constexpr Names kMsq4 { "tNo", "name", "m", "nu", "de", "t", "v", "msPart", "t", "t", "dur", "n", "y", "p" };

// The text is taken with its explicit size, so it need not end in a NUL. The caller's description
// of the place goes into the message for a missing element and for a bad number alike.
int32_t requiredMsqxInt (const Node* parent, std::string_view name, const std::string& where)
{
    const Node* node = child (parent, name);
    if (node == nullptr)
        fail (kMsqxFormat, where + " has no <" + std::string (name) + "> element");
    return toInt (std::string_view (node->value(), node->value_size()), kMsqxFormat, elementOf (name, where));
}

// The fallback covers a missing element only. One that is present with unusable text is still
// refused.
int32_t optionalInt (const Node* parent, std::string_view name, int32_t fallback, const std::string& where)
{
    return child (parent, name) != nullptr ? requiredMsqxInt (parent, name, where) : fallback;
}

// Keeps positions inside the count-in from going negative: they all fall on tick 0.
int64_t atLeastZero (int64_t v)
{
    return v < 0 ? 0 : v;
}
}   // namespace

std::vector<ImportedNote> importMsqx (const char* path, int trackNumber, std::string& trackName,
                                      QOSequenceData& sequence)
{
    XmlDocument xml (readFile (path, kMsqxFormat), kMsqxFormat);

    Node* root = child (&xml.document(), "msq4");
    // Without an "msq4" root the long names are assumed, and the lookup of "msq3" below decides
    // whether they apply.
    const Names& names = root != nullptr ? kMsq4 : kMsq3;
    if (root == nullptr)
        root = child (&xml.document(), "msq3");
    if (root == nullptr || trackNumber < 1)
        return {};

    Node* track = nullptr;
    int trackIndex = 0;
    // Tracks are found by the number they carry, not by their place in the file: track number 1
    // asks for the element holding 0. The first match ends the loop, so later tracks are not
    // checked, while one before it without a valid number is refused.
    for (Node* t = child (root, "msTrack"); t != nullptr && track == nullptr; t = nextSibling (t, "msTrack"))
        if (requiredMsqxInt (t, names.trackNo, "track " + std::to_string (++trackIndex)) == trackNumber - 1)
            track = t;
    if (track == nullptr)
        return {};

    const std::string name = firstChildText (child (track, names.trackName));
    // Set before the notes are read, so it stays changed if one of them is refused later.
    trackName = name;

    Node* master = child (root, "masterTrack");
    const int32_t resolution = optionalInt (master, "resolution", 960, "<masterTrack>");
    SequenceBuilder builder (resolution, kMsqxFormat);
    int64_t countIn = 0;
    if (master != nullptr)
    {
        int index = 0;
        for (Node* ts = child (master, "timeSig"); ts != nullptr; ts = nextSibling (ts, "timeSig"))
        {
            const std::string where = "time signature " + std::to_string (++index);
            const int32_t measure = requiredMsqxInt (ts, names.timeMeasure, where);
            if (measure < 0)
                fail (kMsqxFormat, where + " lies at a negative measure");
            // The check above has to come first, as the cast would turn a negative measure into a
            // huge one.
            builder.insertTimeSignatureAtMeasure (uint32_t (measure), requiredMsqxInt (ts, names.numerator, where),
                                                  requiredMsqxInt (ts, names.denominator, where));
        }
        const int64_t preMeasure = optionalInt (master, "preMeasure", 0, "<masterTrack>");
        const auto& signatures = builder.timeSignatures();
        // Computed in double so that a large product cannot overflow before it is checked. A
        // count-in of 4 measures in 4/4 at a resolution of 480 gives 4 * 480 * 4 = 7680 ticks;
        // without any time signature 4 beats are assumed.
        const double ticks = double (preMeasure) * resolution * (signatures.empty() ? 4 : signatures.front().numerator);
        if (preMeasure < 0 || ticks > double (std::numeric_limits<int32_t>::max()))
            fail (kMsqxFormat, "a count-in of " + std::to_string (preMeasure) + " measures is not allowed");
        countIn = int64_t (ticks);

        index = 0;
        for (Node* tempo = child (master, "tempo"); tempo != nullptr; tempo = nextSibling (tempo, "tempo"))
        {
            const std::string where = "tempo change " + std::to_string (++index);
            const int32_t position = requiredMsqxInt (tempo, names.tempoPos, where);
            const int32_t value = requiredMsqxInt (tempo, names.tempoValue, where);
            if (value <= 0)
                fail (kMsqxFormat, where + " has a tempo of " + std::to_string (value) + " (hundredths of a bpm)");
            const double bpm = value / 100.0;
            // Position 0 sets the starting tempo. Others are shifted by the count-in: with 7680
            // ticks of it, a change at 8160 lands on 480 and one at 3840 on 0. The clamp must
            // precede the unsigned cast.
            if (position == 0)
                builder.resetTempo (bpm);
            else
                builder.insertTempo (builder.endTick (uint64_t (atLeastZero (position - countIn)), 0), bpm);
        }
    }

    int partIndex = 0;
    for (Node* part = child (track, names.part); part != nullptr; part = nextSibling (part, names.part))
    {
        const std::string partWhere = "part " + std::to_string (++partIndex);
        // A part without a position starts at 0, with no count-in taken off.
        const int64_t partStart = child (part, names.partPos) != nullptr
            ? atLeastZero (requiredMsqxInt (part, names.partPos, partWhere) - countIn)
            : 0;
        int noteIndex = 0;
        for (Node* note = child (part, "note"); note != nullptr; note = nextSibling (note, "note"))
        {
            const std::string where = "note " + std::to_string (++noteIndex) + " of " + partWhere;
            // Note positions count from the start of their part, so the count-in has already been
            // removed. A missing position means the start of the part, a missing length one
            // quarter note.
            const int64_t onset = partStart + optionalInt (note, names.notePos, 0, where);
            const int32_t length = optionalInt (note, names.noteDur, resolution, where);
            if (onset < 0)
                fail (kMsqxFormat, where + " starts before the start of the sequence");
            if (length < 0)
                fail (kMsqxFormat, where + " has a negative length");
            int32_t noteNumber = requiredMsqxInt (note, names.noteNum, where);
            if (noteNumber > 127)
                fail (kMsqxFormat, where + " has the note number " + std::to_string (noteNumber) + ", above 127");
            const std::string lyric = firstChildText (child (note, names.lyric));
            std::string phonemes = firstChildText (child (note, names.phonemes));
            // A negative note number stands for a rest here. Its phonemes are dropped, but the
            // lyric is still passed on.
            if (noteNumber < 0)
            {
                noteNumber = kRestNoteNumber;
                phonemes.clear();
            }
            // Onset and length go to the builder in 64 bits before the casts below narrow them to
            // 32.
            builder.endTick (uint64_t (onset), uint64_t (length));
            const uint32_t start = uint32_t (onset);
            if (builder.cursor < start)
                builder.appendRest (builder.cursor, start, uint32_t (length));
            builder.appendNoteFromSourcePhonemes (start, uint32_t (length), noteNumber, lyric, phonemes,
                                                  kJapanesePhonemes);
        }
    }

    // Four quarter notes in the file's own resolution: 1920 ticks at 480.
    builder.appendClosingRest (uint32_t (4 * resolution));
    return builder.finish (sequence, trackNumber - 1, name);
}
}   // namespace QO
