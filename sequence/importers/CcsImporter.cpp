/*
 * Walks an XML score from its root down to one chosen unit and turns that unit's tempo, beat and
 * score elements into a sequence. One builder collects everything: tempo changes and time
 * signatures go in first, then the notes in file order with rests over the gaps between them. The
 * caller's sequence is handed over only in the last call, so an element or value refused on the
 * way leaves it as it was. Small helpers copy attribute text and name the offending element in the
 * messages.
 */
#include "sequence/importers/CcsImporter.h"

#include "sequence/NoteConstruction.h"
#include "sequence/importers/ImportSupport.h"
#include "sequence/importers/SequenceBuilder.h"

#include <cmath>

namespace QO
{
namespace
{
using namespace importsupport;

constexpr std::string_view kCcsFormat = "ccs";
constexpr int32_t kCcsTicksPerQuarter = 960;

// For elements the format cannot do without. `where` names the parent in the message, as in "ccs:
// unit 2 <Song> has no <Tempo> element".
Node* requireChild (const Node* parent, std::string_view name, const std::string& where)
{
    Node* node = child (parent, name);
    if (node == nullptr)
        fail (kCcsFormat, where + " has no <" + std::string (name) + "> element");
    return node;
}

// Copied by pointer and size, so the result depends neither on a terminator nor on the document
// staying alive.
std::string attributeName (const Attribute* a)
{
    return std::string (a->name(), a->name_size());
}
std::string attributeValue (const Attribute* a)
{
    return std::string (a->value(), a->value_size());
}

// The sign is checked before the cast, which would turn -1 into tick 4294967295. The largest tick
// that can be read is 2147483647.
uint32_t toTick (const Attribute* a, const std::string& what)
{
    const int32_t v = toInt (attributeValue (a), kCcsFormat, what);
    if (v < 0)
        fail (kCcsFormat, what + " is negative: " + attributeValue (a));
    return uint32_t (v);
}

// The unit's Group attribute is looked up among the Ids of the scene's groups, and the first match
// decides. The name is empty when the unit names no group, no group has that Id, or the matching
// one has no Name.
std::string trackNameOf (Node* scene, Node* unit)
{
    const Attribute* group = attribute (unit, "Group");
    if (group == nullptr)
        return {};
    const std::string id = attributeValue (group);
    for (Node* g = child (child (scene, "Groups"), "Group"); g != nullptr; g = nextSibling (g, "Group"))
    {
        const Attribute* gid = attribute (g, "Id");
        if (gid != nullptr && attributeValue (gid) == id)
        {
            const Attribute* name = attribute (g, "Name");
            return name ? attributeValue (name) : std::string();
        }
    }
    return {};
}

// Every element from the first one named `first` on, whatever its name.
template <typename Fn>
void forEachFrom (Node* parent, std::string_view first, Fn&& fn)
{
    // Counts from 1 for the messages; nodes that are not elements are passed over without using up
    // a number.
    int index = 1;
    for (Node* n = child (parent, first); n != nullptr; n = n->next_sibling())
        if (n->type() == rapidxml::node_element)
            fn (n, index++);
}
}   // namespace

std::vector<ImportedNote> importCcs (const char* path, int trackNumber, std::string& trackName,
                                     QOSequenceData& sequence)
{
    // Every Node pointer below points into this document, so it must outlive them all. It is
    // parsed before the track number is looked at, so a damaged file throws even for track 0.
    XmlDocument xml (readFile (path, kCcsFormat), kCcsFormat);

    trackName.clear();
    if (trackNumber < 1)
        return {};

    // These four levels are required whatever track is asked for: a file without <Units> throws,
    // while one with too few units gives an empty list.
    Node* scenario = requireChild (&xml.document(), "Scenario", "the document");
    Node* sequenceNode = requireChild (scenario, "Sequence", "<Scenario>");
    Node* scene = requireChild (sequenceNode, "Scene", "<Sequence>");
    Node* units = requireChild (scene, "Units", "<Scene>");

    Node* unit = child (units, "Unit");
    // Track 3 takes two steps from the first unit; the walk ends at null when the units run out.
    for (int n = 1; unit != nullptr && n < trackNumber; ++n)
        unit = nextSibling (unit, "Unit");
    if (unit == nullptr)
        return {};

    const std::string where = "unit " + std::to_string (trackNumber);
    const std::string name = trackNameOf (scene, unit);
    // Set before the song is read, so a throw further down leaves the new name in place although
    // the sequence is unchanged.
    trackName = name;

    Node* song = requireChild (unit, "Song", where);
    Node* tempoNode = requireChild (song, "Tempo", where + " <Song>");
    Node* beatNode = requireChild (song, "Beat", where + " <Song>");
    Node* score = requireChild (song, "Score", where + " <Song>");

    SequenceBuilder builder (kCcsTicksPerQuarter, kCcsFormat);

    forEachFrom (tempoNode, "Sound",
                 [&] (Node* sound, int index)
                 {
                     const std::string what = "tempo change " + std::to_string (index) + " of " + where;
                     uint32_t clock = 0;
                     double bpm = 0.0;
                     for (const Attribute* a = sound->first_attribute(); a != nullptr; a = a->next_attribute())
                     {
                         const std::string attr = attributeName (a);
                         if (attr == "Clock")
                             clock = toTick (a, "Clock of " + what);
                         else if (attr == "Tempo")
                         {
                             // Tempos are kept at single precision: 120.1 becomes about
                             // 120.0999985. A value such as 1e39 is finite as a double but not as
                             // a float, hence the second finiteness check.
                             const float narrowed = float (toDouble (attributeValue (a), kCcsFormat, "Tempo of " + what));
                             if (! std::isfinite (narrowed))
                                 fail (kCcsFormat, "Tempo of " + what + " is out of range: " + attributeValue (a));
                             bpm = double (narrowed);
                         }
                     }
                     // Catches a missing Tempo attribute, which leaves 0, as well as a positive
                     // value so small that narrowing made it 0.
                     if (! (bpm > 0.0))
                         fail (kCcsFormat, what + " has no tempo above 0");
                     builder.insertTempo (clock, bpm);
                 });

    forEachFrom (beatNode, "Time",
                 [&] (Node* time, int index)
                 {
                     const std::string what = "time signature " + std::to_string (index) + " of " + where;
                     uint32_t clock = 0;
                     // An element with none of the three attributes counts as 4/4 at tick 0.
                     int32_t beats = 4, beatType = 4;
                     for (const Attribute* a = time->first_attribute(); a != nullptr; a = a->next_attribute())
                     {
                         const std::string attr = attributeName (a);
                         if (attr == "Clock")
                             clock = toTick (a, "Clock of " + what);
                         else if (attr == "Beats")
                             beats = toInt (attributeValue (a), kCcsFormat, "Beats of " + what);
                         else if (attr == "BeatType")
                             beatType = toInt (attributeValue (a), kCcsFormat, "BeatType of " + what);
                     }
                     builder.insertTimeSignatureAtTick (clock, beats, beatType);
                 });

    int index = 0;
    for (Node* note = child (score, "Note"); note != nullptr; note = nextSibling (note, "Note"))
    {
        const std::string what = "note " + std::to_string (++index) + " of " + where;
        uint32_t onset = 0;
        // A note without a Duration lasts one quarter, 960 ticks.
        int32_t step = 0, octave = 0, duration = kCcsTicksPerQuarter;
        std::string lyric, phonemes;
        for (const Attribute* a = note->first_attribute(); a != nullptr; a = a->next_attribute())
        {
            const std::string attr = attributeName (a);
            if (attr == "Clock")
                onset = toTick (a, "Clock of " + what);
            else if (attr == "PitchStep")
                step = toInt (attributeValue (a), kCcsFormat, "PitchStep of " + what);
            else if (attr == "PitchOctave")
                octave = toInt (attributeValue (a), kCcsFormat, "PitchOctave of " + what);
            else if (attr == "Duration")
                duration = toInt (attributeValue (a), kCcsFormat, "Duration of " + what);
            else if (attr == "Lyric")
            {
                // Phonemes come from the lyric alone; a note without a Lyric attribute keeps both
                // texts empty.
                lyric = attributeValue (a);
                phonemes = lyricToPhonemes (lyric.c_str());
            }
        }
        if (duration < 0)
            fail (kCcsFormat, "Duration of " + what + " is negative: " + std::to_string (duration));
        // Octave 4, step 0 is middle C, note 60, as peer readers number it.
        int64_t noteNumber = (int64_t (octave) + 1) * 12 + step;
        // The sum is made in 64 bits so that an extreme octave cannot overflow it. Octave 9 step 7
        // gives 10 * 12 + 7 = 127 and passes; step 8 is refused.
        if (noteNumber > 127)
            fail (kCcsFormat,
                  what + " lies above note 127 (octave " + std::to_string (octave) + ", step " + std::to_string (step)
                      + ")");
        // Too low is not an error, unlike too high: octave -2 step 0 gives -12 and becomes a rest.
        // It loses its phonemes but keeps its lyric.
        if (noteNumber < 0)
        {
            noteNumber = kRestNoteNumber;
            phonemes.clear();
        }
        const uint32_t length = uint32_t (duration);
        builder.endTick (onset, length);
        // With the cursor at 960 and an onset of 1920, a rest is appended first for the gap. A
        // note starting at or before the cursor gets none.
        if (builder.cursor < onset)
            builder.appendRest (builder.cursor, onset, length);
        builder.appendNote (onset, length, int32_t (noteNumber), lyric, phonemes);
    }

    // Four quarters, 3840 ticks: one bar of 4/4, whatever time signature the song ends in.
    builder.appendClosingRest (4 * kCcsTicksPerQuarter);
    // The builder takes the track counted from 0, so unit 1 is passed as 0.
    return builder.finish (sequence, trackNumber - 1, name);
}
}   // namespace QO
