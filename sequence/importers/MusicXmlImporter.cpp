#include "sequence/importers/MusicXmlImporter.h"

#include "sequence/NoteConstruction.h"
#include "sequence/importers/ImportSupport.h"
#include "sequence/importers/SequenceBuilder.h"

#include <juce_core/juce_core.h>
#include <pystring/pystring.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>

namespace QO
{
namespace
{
using namespace importsupport;

constexpr std::string_view kMusicXmlFormat = "MusicXML";
constexpr int32_t kMusicXmlTicksPerQuarter = 960;
constexpr int64_t kMaxMxlEntryBytes = 64 * 1024 * 1024;

std::string valueOf (const Node* node)
{
    return std::string (node->value(), node->value_size());
}
std::string valueOf (const Attribute* a)
{
    return std::string (a->value(), a->value_size());
}

const Node* require (const Node* parent, std::string_view name, const std::string& where)
{
    const Node* node = child (parent, name);
    if (node == nullptr)
        fail (kMusicXmlFormat, where + " has no <" + std::string (name) + "> element");
    return node;
}

int32_t requiredInt (const Node* parent, std::string_view name, const std::string& where)
{
    return toInt (valueOf (require (parent, name, where)), kMusicXmlFormat, elementOf (name, where));
}

int stepValue (const std::string& step)
{
    static constexpr std::pair<char, int> table[] = { { 'C', 0 }, { 'D', 2 }, { 'E', 4 }, { 'F', 5 },
                                                      { 'G', 7 }, { 'A', 9 }, { 'B', 11 } };
    if (step.size() == 1)
        for (auto [letter, value] : table)
            if (step[0] == letter)
                return value;
    return 0;
}

std::string partNameFor (const Node* score, const Node* part)
{
    const Attribute* id = attribute (part, "id");
    if (id == nullptr)
        return {};
    const std::string wanted = valueOf (id);
    for (const Node* sp = child (child (score, "part-list"), "score-part"); sp != nullptr;
         sp = nextSibling (sp, "score-part"))
    {
        const Attribute* spId = attribute (sp, "id");
        if (spId != nullptr && valueOf (spId) == wanted)
        {
            const Node* name = child (sp, "part-name");
            return name ? valueOf (name) : std::string();
        }
    }
    return {};
}

// The staff a note stands on: its <staff>, 1 when it has none.
int32_t staffOf (const Node* note, const std::string& where)
{
    const Node* staff = child (note, "staff");
    return staff ? toInt (valueOf (staff), kMusicXmlFormat, "<staff> of " + where) : 1;
}

// The part's time as both passes over a part keep it: a sum of durations in the file's current divisions, exact
// while they are whole numbers. Every note but a chord member moves the time on by its duration, <backup> moves it
// back (never before the measure's start) and <forward> on, and each measure starts where the one before reached
// furthest.
struct PartClock
{
    int32_t divisions = 1;
    double position = 0;       // the part's time cursor
    double measureStart = 0;   // where the current measure began
    double furthest = 0;       // the furthest the cursor reached
    double chordStart = 0;     // where the chord of the last note without <chord/> began

    void startMeasure() { position = measureStart = furthest; }
    void advance (double duration)
    {
        position += duration;
        furthest = std::max (furthest, position);
    }
    void backUp (double duration) { position = std::max (measureStart, position - duration); }
    // The times so far, in the new unit.
    void setDivisions (int32_t newDivisions)
    {
        for (double* time : { &position, &measureStart, &furthest, &chordStart })
            *time = *time * newDivisions / divisions;
        divisions = newDivisions;
    }
};

// A number as the survey of a part reads it: nothing when the text holds none, for the reader refuses a bad value
// where it meets it, with its place in the score.
std::optional<double> leadingNumber (const Node* node)
{
    if (node == nullptr)
        return std::nullopt;
    const std::string text = valueOf (node);
    char* end = nullptr;
    const double v = std::strtod (text.c_str(), &end);
    if (end == text.c_str() || ! std::isfinite (v))
        return std::nullopt;
    return v;
}

// Which voice each staff's track follows: the line a musician reads on that staff (the rule is stated in the
// reader's header). The part is surveyed once, in the reader's time; the staves then take their lines.
class StaffLines
{
public:
    explicit StaffLines (const Node* part)
    {
        survey (part);
        formLines();
    }

    // The voice whose notes on `staff` make its track.
    int32_t voiceOf (int32_t staff) const
    {
        // The staves from the upper one (staff numbers start at 1) each take, of the lines that live there and that
        // no upper staff took, the one of the lowest voice number (a staff's first voice), on a tie the first to
        // appear.
        std::set<int32_t> staves { staff };
        for (const auto& line : lines)
            for (const auto& [onStaff, count] : line.chords)
                if (onStaff >= 1 && onStaff < staff)
                    staves.insert (onStaff);
        std::vector<bool> taken (lines.size(), false);
        for (const int32_t s : staves)
        {
            const auto main = mainLineOf (s);
            std::optional<size_t> chosen;
            for (size_t i = 0; i < lines.size(); ++i)
                if (! taken[i] && (lines[i].home == s || main == i)
                    && (! chosen || lines[i].voice < lines[*chosen].voice))
                    chosen = i;
            if (! chosen)
                continue;
            if (s == staff)
                return lines[*chosen].voice;
            taken[*chosen] = true;
        }
        // No line lives here that an upper staff left: the line with most chords here, on a tie the first.
        const Line* most = nullptr;
        for (const auto& line : lines)
            if (chordsOn (line, staff) > (most ? chordsOn (*most, staff) : 0))
                most = &line;
        if (most != nullptr)
            return most->voice;
        return ownNote.count (staff) ? ownNote.at (staff) : anyNote.count (staff) ? anyNote.at (staff) : 1;
    }

private:
    // One voice as the survey sees it.
    struct Voice
    {
        int32_t firstStaff = 0;                // where its first chord stands
        std::map<int32_t, int64_t> chords;     // staff -> its chords with a note there
        std::map<int32_t, size_t> firstSeen;   // staff -> when its first note there came, in the part's order
        std::map<int32_t, std::vector<std::pair<double, double>>> alone;   // staff -> times of chords there alone
        // The chord being read: its number, the staves it touches and its time.
        int64_t chord = -1;
        std::vector<int32_t> staves;
        double start = 0, end = 0;
    };
    std::map<int32_t, Voice> voices;
    std::map<int32_t, int32_t> ownNote, anyNote;   // staff -> the first voice with a note of its own / any note there

    // A line: a voice, or the part of a voice on one staff when its notes on two staves sound at once.
    struct Line
    {
        int32_t voice = 0;
        size_t order = 0;         // when it appears, in the part's order
        int32_t firstStaff = 0;   // where its first chord stands
        std::map<int32_t, int64_t> chords;
        int32_t home = 0;   // the staff holding most of its chords
    };
    std::vector<Line> lines;   // in the order they appear

    static int64_t chordsOn (const Line& line, int32_t staff)
    {
        const auto it = line.chords.find (staff);
        return it != line.chords.end() ? it->second : 0;
    }

    // The staff holding most of a line's chords; on a tie the staff of its first chord when that is one of them,
    // else the lowest.
    static int32_t homeOf (const Line& line)
    {
        int32_t home = line.firstStaff;
        for (const auto& [onStaff, count] : line.chords)
            if (count > chordsOn (line, home))
                home = onStaff;
        return home;
    }

    // The line with more chords on the staff than any other, if one has.
    std::optional<size_t> mainLineOf (int32_t staff) const
    {
        std::optional<size_t> main;
        int64_t most = 0;
        bool tied = false;
        for (size_t i = 0; i < lines.size(); ++i)
        {
            const int64_t count = chordsOn (lines[i], staff);
            if (count > most)
            {
                main = i;
                most = count;
                tied = false;
            }
            else if (count == most && count > 0)
                tied = true;
        }
        return tied ? std::nullopt : main;
    }

    void survey (const Node* part)
    {
        PartClock clock;
        int64_t chord = -1;   // the chord the current note belongs to: a note without <chord/> starts the next
        size_t seen = 0;      // counted notes so far
        for (const Node* measure = child (part, "measure"); measure != nullptr;
             measure = nextSibling (measure, "measure"))
        {
            clock.startMeasure();
            for (const Node* n = measure->first_node(); n != nullptr; n = n->next_sibling())
            {
                if (n->type() != rapidxml::node_element)
                    continue;
                const std::string_view name (n->name(), n->name_size());
                if (name == "attributes")
                {
                    const Node* d = child (n, "divisions");
                    const long long divisions = d ? std::strtoll (valueOf (d).c_str(), nullptr, 10) : 0;
                    if (divisions >= 1 && divisions <= std::numeric_limits<int32_t>::max())
                        clock.setDivisions (int32_t (divisions));
                }
                else if (name == "backup" || name == "forward")
                {
                    const double duration = std::max (0.0, leadingNumber (child (n, "duration")).value_or (0.0));
                    if (name == "backup")
                        clock.backUp (duration);
                    else
                        clock.advance (duration);
                }
                else if (name == "note")
                    surveyNote (n, clock, chord, seen);
            }
        }
        for (auto& [voice, v] : voices)
            closeChord (v);
    }

    void surveyNote (const Node* note, PartClock& clock, int64_t& chord, size_t& seen)
    {
        const Node* durationNode = child (note, "duration");
        const bool chordMember = child (note, "chord") != nullptr;
        if (! chordMember)
            ++chord;
        double from = clock.chordStart;
        const double duration = std::max (0.0, leadingNumber (durationNode).value_or (0.0));
        if (durationNode != nullptr || child (note, "grace") == nullptr)
        {
            if (! chordMember)
            {
                from = clock.chordStart = clock.position;
                clock.advance (duration);
            }
        }

        const Node* voiceNode = child (note, "voice");
        if (voiceNode == nullptr)
            return;
        const int32_t voice = toInt (valueOf (voiceNode), kMusicXmlFormat, "a <voice> of the part");
        const int32_t staff = staffOf (note, "a note of the part");
        anyNote.try_emplace (staff, voice);
        if (! chordMember)
            ownNote.try_emplace (staff, voice);
        if (child (note, "grace") != nullptr || child (note, "pitch") == nullptr)
            return;

        auto [it, isNew] = voices.try_emplace (voice);
        auto& v = it->second;
        if (isNew)
            v.firstStaff = staff;
        // The chord's time, in quarter notes (the divisions may change along the part).
        if (v.chord != chord)
        {
            closeChord (v);
            v.chord = chord;
            v.start = v.end = from / clock.divisions;
        }
        v.end = std::max (v.end, (from + duration) / clock.divisions);
        if (std::find (v.staves.begin(), v.staves.end(), staff) == v.staves.end())
        {
            v.staves.push_back (staff);
            ++v.chords[staff];
            v.firstSeen.try_emplace (staff, seen);
        }
        ++seen;
    }

    // A chord of the voice that stands on one staff alone keeps its time there.
    static void closeChord (Voice& v)
    {
        if (v.staves.size() == 1 && v.end > v.start)
            v.alone[v.staves.front()].emplace_back (v.start, v.end);
        v.staves.clear();
    }

    // Whether chords of the voice on two staves sound at the same time (not one chord across them).
    static bool soundsOnTwoStavesAtOnce (Voice& v)
    {
        // Each staff's times as a sorted list of separate spans.
        std::vector<std::vector<std::pair<double, double>>> spans;
        for (auto& [staff, times] : v.alone)
        {
            std::sort (times.begin(), times.end());
            auto& merged = spans.emplace_back();
            for (const auto& t : times)
                if (! merged.empty() && t.first <= merged.back().second)
                    merged.back().second = std::max (merged.back().second, t.second);
                else
                    merged.push_back (t);
        }
        for (size_t a = 0; a < spans.size(); ++a)
            for (size_t b = a + 1; b < spans.size(); ++b)
                for (size_t i = 0, j = 0; i < spans[a].size() && j < spans[b].size();)
                {
                    // Times rescaled at a change of divisions may miss by a rounding step: a shared moment must
                    // last longer than that.
                    const double shared = std::min (spans[a][i].second, spans[b][j].second)
                        - std::max (spans[a][i].first, spans[b][j].first);
                    if (shared > 1e-9)
                        return true;
                    if (spans[a][i].second < spans[b][j].second)
                        ++i;
                    else
                        ++j;
                }
        return false;
    }

    void formLines()
    {
        for (auto& [voice, v] : voices)
        {
            if (soundsOnTwoStavesAtOnce (v))
            {
                for (const auto& [staff, count] : v.chords)
                    lines.push_back ({ voice, v.firstSeen.at (staff), staff, { { staff, count } } });
                continue;
            }
            size_t order = std::numeric_limits<size_t>::max();
            for (const auto& [staff, when] : v.firstSeen)
                order = std::min (order, when);
            lines.push_back ({ voice, order, v.firstStaff, v.chords });
        }
        std::sort (lines.begin(), lines.end(), [] (const Line& a, const Line& b) { return a.order < b.order; });
        for (auto& line : lines)
            line.home = homeOf (line);
    }
};

// One part read in musical time (PartClock: grace notes take none): the part's time is turned into
// ticks only where a note or a tempo is placed, so tuplets whose notes last no whole number of ticks
// do not pull later notes early. The notes of the chosen staff's voice on that staff are placed at
// the cursor (a note without <voice> belongs to that voice); a chord keeps its first written note on
// that staff.
class PartReader
{
public:
    PartReader (int32_t staffNumber, int32_t staffVoice)
        : staff (staffNumber)
        , voice (staffVoice)
    {
    }

    SequenceBuilder builder { kMusicXmlTicksPerQuarter, kMusicXmlFormat };

    void readMeasure (const Node* measure, uint32_t measureIndex)
    {
        clock.startMeasure();
        const std::string where = "measure " + std::to_string (uint64_t (measureIndex) + 1);
        for (const Node* n = measure->first_node(); n != nullptr; n = n->next_sibling())
        {
            if (n->type() != rapidxml::node_element)
                continue;
            const std::string_view name (n->name(), n->name_size());
            if (name == "attributes")
                readAttributes (n, measureIndex, where);
            else if (name == "sound")
                readTempo (n, where);
            else if (name == "direction")
            {
                if (const Node* sound = child (n, "sound"))
                    readTempo (sound, where);
            }
            else if (name == "note")
                readNote (n, where + ", note " + std::to_string (++noteCount));
            else if (name == "backup")
                clock.backUp (durationOf (n, "<backup> of " + where));
            else if (name == "forward")
                clock.advance (durationOf (n, "<forward> of " + where));
        }
    }

private:
    const int32_t staff;   // the chosen staff, from 1
    const int32_t voice;   // the voice whose line it is
    PartClock clock;
    std::vector<std::string> openCurves;
    bool extend = false;
    bool insideWord = false;   // the last syllable began or went on with a word that has not ended
    int noteCount = 0;
    bool chordTaken = true;   // whether a note of the chord begun last was placed on the chosen staff

    // The element's <duration>, refused when it is missing, no number or out of range.
    double durationOf (const Node* element, const std::string& what)
    {
        const Node* durationNode = child (element, "duration");
        if (durationNode == nullptr)
            fail (kMusicXmlFormat, what + " has no <duration> element");
        const double duration = toDouble (valueOf (durationNode), kMusicXmlFormat, "<duration> of " + what);
        const double ticks = duration / clock.divisions * kMusicXmlTicksPerQuarter;
        if (ticks < 0.0 || ticks >= double (std::numeric_limits<int32_t>::max()))
            fail (kMusicXmlFormat, "<duration> of " + what + " is out of range: " + valueOf (durationNode));
        return duration;
    }

    // A time in the current divisions as the nearest tick.
    uint64_t tickAt (double time, const std::string& where) const
    {
        const double ticks = std::round (time / clock.divisions * kMusicXmlTicksPerQuarter);
        if (! (ticks <= double (std::numeric_limits<int32_t>::max())))
            fail (kMusicXmlFormat, where + " lies beyond the supported range");
        return uint64_t (ticks);
    }

    void readAttributes (const Node* attributes, uint32_t measureIndex, const std::string& where)
    {
        if (const Node* d = child (attributes, "divisions"))
        {
            const int32_t newDivisions = toInt (valueOf (d), kMusicXmlFormat, "<divisions> of " + where);
            if (newDivisions <= 0)
                fail (kMusicXmlFormat, "<divisions> of " + where + " must be above 0: " + valueOf (d));
            clock.setDivisions (newDivisions);
        }
        // A time without a beat count (an unmeasured <senza-misura/>, say) leaves the metre as it was.
        if (const Node* time = child (attributes, "time"))
        {
            const Node* beats = child (time, "beats");
            const Node* beatType = child (time, "beat-type");
            if (beats != nullptr && beatType != nullptr)
            {
                const std::string timeWhere = "<time> of " + where;
                builder.insertTimeSignatureAtMeasure (
                    measureIndex, toInt (valueOf (beats), kMusicXmlFormat, elementOf ("beats", timeWhere)),
                    toInt (valueOf (beatType), kMusicXmlFormat, elementOf ("beat-type", timeWhere)));
            }
        }
    }

    void readTempo (const Node* sound, const std::string& where)
    {
        const Attribute* tempo = attribute (sound, "tempo");
        if (tempo == nullptr)
            return;
        const double bpm = toDouble (valueOf (tempo), kMusicXmlFormat, "tempo of " + where);
        if (! (bpm > 0.0))
            fail (kMusicXmlFormat, "tempo of " + where + " must be above 0: " + valueOf (tempo));
        builder.insertTempo (uint32_t (tickAt (clock.position, "the tempo of " + where)), bpm);
    }

    void readNote (const Node* note, const std::string& where)
    {
        const Node* voiceNode = child (note, "voice");
        const int32_t noteVoice = voiceNode ? toInt (valueOf (voiceNode), kMusicXmlFormat, "<voice> of " + where) : voice;
        const bool chosen = staffOf (note, where) == staff && noteVoice == voice;

        if (child (note, "duration") == nullptr && child (note, "grace") != nullptr)
            return;   // a grace note takes no time of its own
        if (child (note, "chord") != nullptr)
        {
            // A later note of a chord starts with the first and takes no time. It is placed only
            // when the chord has no note on the chosen staff before it (a chord across two staves);
            // otherwise only its ties and slurs count, so that a curve it ends or starts is not
            // left open.
            if (chosen && ! chordTaken)
            {
                chordTaken = true;
                place (note, clock.chordStart, durationOf (note, where), where);
            }
            else if (chosen)
                readCurves (child (note, "notations"), where);
            return;
        }
        clock.chordStart = clock.position;
        chordTaken = chosen;
        if (! chosen)
        {
            if (child (note, "duration") != nullptr)
                clock.advance (durationOf (note, where));
            return;
        }
        const double duration = durationOf (note, where);
        clock.advance (duration);
        place (note, clock.chordStart, duration, where);
    }

    // A note of the chosen staff and voice over the given time. Its onset is the nearest tick to
    // where it starts and its length reaches the nearest tick to where it ends, so notes that
    // follow one another meet.
    void place (const Node* note, double from, double duration, const std::string& where)
    {
        const uint32_t start = builder.endTick (tickAt (from, where), 0);
        const uint32_t end = builder.endTick (tickAt (from + duration, where), 0);
        const uint32_t length = end - start;

        const bool rest = child (note, "rest") != nullptr;
        const Node* pitch = child (note, "pitch");
        if (! rest && pitch == nullptr)
            return;   // unpitched: nothing to sing, its time passes
        if (start > builder.cursor)
            builder.appendRest (builder.cursor, start, length);
        if (rest)
        {
            builder.appendRest (start, end, length);
            return;
        }

        const std::string pitchWhere = "<pitch> of " + where;
        const int64_t octave = requiredInt (pitch, "octave", pitchWhere);
        const Node* alterNode = child (pitch, "alter");
        const int64_t alter = alterNode ? toInt (valueOf (alterNode), kMusicXmlFormat, "<alter> of " + where) : 0;
        int64_t noteNumber = (octave + 1) * 12 + stepValue (valueOf (require (pitch, "step", pitchWhere))) + alter;
        if (noteNumber > 127)
            fail (kMusicXmlFormat, where + " lies above note 127");

        // A note without a syllable of its own continues the one before while that is held, while
        // a tie or slur runs, and between the syllables of one word (a melisma).
        std::string phonemes, lyric, syllabic;
        if (extend || insideWord || ! openCurves.empty())
            phonemes = "-";
        const Node* lyricNode = child (note, "lyric");
        bool hasText = false;
        if (lyricNode != nullptr)
        {
            if (const Node* text = child (lyricNode, "text"))
            {
                lyric = valueOf (text);
                phonemes = lyricToPhonemes (lyric.c_str());
                extend = false;   // a new syllable ends the one held before
                hasText = true;
                if (const Node* s = child (lyricNode, "syllabic"))
                    syllabic = valueOf (s);
                insideWord = syllabic == "begin" || syllabic == "middle";
            }
            if (const Node* ext = child (lyricNode, "extend"))
            {
                // A bare <extend/> holds the syllable, as a typed start does.
                const Attribute* type = attribute (ext, "type");
                const std::string typeText = type ? valueOf (type) : std::string ("start");
                if (typeText == "start")
                    extend = true;
                else if (typeText == "stop")
                    extend = false;
            }
        }
        else if (staff != 1)
            phonemes = std::string (1, 'a');   // a lower staff sings "a" without a lyric

        readCurves (child (note, "notations"), where);

        if (noteNumber < 0)
        {
            noteNumber = kRestNoteNumber;
            phonemes.clear();
        }
        if (hasText && (syllabic == "begin" || syllabic == "single" || syllabic.empty()))
            finishWord();
        builder.appendNote (start, length, int32_t (noteNumber), lyric, phonemes);
        const size_t index = builder.importedNotes().size() - 1;
        if (hasText && (syllabic == "begin" || syllabic == "middle" || syllabic == "end"))
            word.push_back ({ lyric, { index } });
        else if (! hasText && phonemes == "-" && ! word.empty())
            word.back().notes.push_back (index);   // a note that holds a syllable of the word
        if (hasText && syllabic == "end")
            finishWord();
    }

    /** The syllables of a word split over notes, each with its note and the notes that hold it. */
    struct Syllable
    {
        std::string text;
        std::vector<size_t> notes;
    };
    std::vector<Syllable> word;

public:
    /** A word split over notes whose syllables do not all read on their own is read whole: each of its notes
        gets its syllable of the word. */
    void finishWord()
    {
        std::vector<std::string> texts;
        for (const auto& s : word)
            texts.push_back (s.text);
        const auto pieces = wordSyllablePhonemes (texts);
        if (! pieces.empty())
        {
            auto& imported = builder.importedNotes();
            auto& notes = builder.sequenceNotes();
            for (size_t k = 0; k < word.size(); ++k)
            {
                std::vector<std::string> symbols;
                pystring::split (pieces[k], symbols);
                const std::string joined = pystring::join ("-", symbols), held = normalisePhonemeString (joined);
                for (size_t i = 0; i < word[k].notes.size(); ++i)
                {
                    const size_t index = word[k].notes[i];
                    imported[index].phonemes = i == 0 ? joined : held;
                    imported[index].phonemeValues.assign (imported[index].phonemes.size(), -1);
                    notes[index].phonemes = imported[index].phonemes;
                }
            }
            // A note after the word that holds its last syllable holds the syllable as now read.
            if (word.back().notes.back() + 1 == imported.size())
                builder.previousPhonemes = normalisePhonemeString (imported.back().phonemes);
        }
        word.clear();
    }

private:
    void readCurves (const Node* notations, const std::string& where)
    {
        if (notations == nullptr)
            return;
        for (const Node* n = notations->first_node(); n != nullptr; n = n->next_sibling())
        {
            if (n->type() != rapidxml::node_element)
                continue;
            const std::string name (n->name(), n->name_size());
            if (name != "tied" && name != "slur")
                continue;
            const Attribute* type = attribute (n, "type");
            if (type == nullptr)
                continue;
            const Attribute* number = attribute (n, "number");
            const int32_t num = number ? toInt (valueOf (number), kMusicXmlFormat, "number of <" + name + "> of " + where) : 0;
            const std::string key = name + std::to_string (num);
            if (valueOf (type) == "start")
                openCurves.push_back (key);
            else if (valueOf (type) == "stop")
            {
                const auto it = std::find (openCurves.begin(), openCurves.end(), key);
                if (it != openCurves.end())
                    openCurves.erase (it);
            }
        }
    }
};
}   // namespace

std::vector<ImportedNote> importMusicXml (const rapidxml::xml_node<>* firstNode, int trackNumber,
                                          std::string& trackName, QOSequenceData& sequence)
{
    if (trackNumber < 1)
        return {};
    const Node* score = firstNode;
    while (score != nullptr && std::string_view (score->name(), score->name_size()) != "score-partwise")
        score = score->next_sibling();
    if (score == nullptr || child (score, "part") == nullptr)
        return {};

    const Node* chosen = nullptr;
    int staffIndex = 0;
    int64_t count = -1;
    for (const Node* part = child (score, "part"); part != nullptr && chosen == nullptr;
         part = nextSibling (part, "part"))
    {
        const Node* firstMeasure = child (part, "measure");
        if (firstMeasure == nullptr)
            continue;
        const Node* stavesNode = child (child (firstMeasure, "attributes"), "staves");
        const int32_t staves = stavesNode ? toInt (valueOf (stavesNode), kMusicXmlFormat, "<staves> of a part") : 1;
        if (staves < 1)
            continue;
        for (int32_t k = 0; k < staves && chosen == nullptr; ++k)
            if (count + 1 + k == trackNumber - 1)
            {
                chosen = part;
                staffIndex = k;
            }
        count += staves;
    }
    if (chosen == nullptr)
        return {};

    const std::string name = partNameFor (score, chosen);
    trackName = name;

    PartReader reader (staffIndex + 1, StaffLines (chosen).voiceOf (staffIndex + 1));
    uint32_t measureIndex = 0;
    for (const Node* measure = child (chosen, "measure"); measure != nullptr;
         measure = nextSibling (measure, "measure"))
        reader.readMeasure (measure, measureIndex++);
    reader.finishWord();

    return reader.builder.finish (sequence, trackNumber - 1, name);
}

std::vector<ImportedNote> importMusicXmlFile (const char* path, int trackNumber, std::string& trackName,
                                              QOSequenceData& sequence)
{
    XmlDocument xml (readFile (path, kMusicXmlFormat), kMusicXmlFormat);
    return importMusicXml (xml.firstNode(), trackNumber, trackName, sequence);
}

std::string readArchiveEntryText (juce::ZipFile& archive, const std::string& name)
{
    for (int i = 0; i < archive.getNumEntries(); ++i)
    {
        const auto* entry = archive.getEntry (i);
        if (entry == nullptr || entry->filename.toStdString() != name)
            continue;
        if (entry->uncompressedSize > kMaxMxlEntryBytes)
            fail (kMusicXmlFormat, "the archive entry '" + name + "' is too large to be a score");
        std::unique_ptr<juce::InputStream> in (archive.createStreamForEntry (i));
        if (in == nullptr)
            fail (kMusicXmlFormat, "cannot read the archive entry '" + name + "'");
        juce::MemoryBlock block;
        const auto read = in->readIntoMemoryBlock (block, kMaxMxlEntryBytes + 1);
        if (read > kMaxMxlEntryBytes)
            fail (kMusicXmlFormat, "the archive entry '" + name + "' is too large to be a score");
        return std::string (static_cast<const char*> (block.getData()), block.getSize());
    }
    fail (kMusicXmlFormat, "the archive has no entry '" + name + "'");
}

std::vector<ImportedNote> importMxlFile (const char* path, int trackNumber, std::string& trackName,
                                         QOSequenceData& sequence)
{
    const juce::File file (juce::String::fromUTF8 (path));
    if (! file.existsAsFile())
        fail (kMusicXmlFormat, std::string ("cannot open the file '") + path + "'");
    juce::ZipFile archive (file);
    if (archive.getNumEntries() == 0)
        fail (kMusicXmlFormat, std::string ("'") + path + "' is not a readable compressed MusicXML archive");

    const std::string containerText = readArchiveEntryText (archive, "META-INF/container.xml");
    XmlDocument container (std::vector<char> (containerText.begin(), containerText.end()), kMusicXmlFormat);
    const Node* rootfile = child (child (child (&container.document(), "container"), "rootfiles"), "rootfile");
    const Attribute* fullPath = attribute (rootfile, "full-path");
    if (fullPath == nullptr)
        fail (kMusicXmlFormat, "META-INF/container.xml names no score (container/rootfiles/rootfile/full-path)");

    const std::string scoreText = readArchiveEntryText (archive, valueOf (fullPath));
    XmlDocument score (std::vector<char> (scoreText.begin(), scoreText.end()), kMusicXmlFormat);
    return importMusicXml (score.firstNode(), trackNumber, trackName, sequence);
}
}   // namespace QO
