/*
 * Converts note numbers to names and back, and to pitch in cents. Both name functions use the same
 * offset of 24, which puts 60 at octave (60 - 24) / 12 = 3. The rest number is singled out before
 * any arithmetic, since it would otherwise pass for an ordinary pitch.
 */
#include "sequence/NoteNames.h"

#include "sequence/QOSequenceData.h"
#include "sequence/SequenceError.h"

#include <limits>

namespace QO
{

namespace
{
constexpr const char* kNoteNames[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
}

std::string noteNameForNumber (int32_t noteNumber)
{
    // Without this test 129 would be named "A8".
    if (noteNumber == kRestNoteNumber)
        return "xx";
    if (noteNumber < 0)
        throw SequenceError ("Note number " + std::to_string (noteNumber) + " has no name");
    return std::string (kNoteNames[noteNumber % 12]) + std::to_string ((noteNumber - 24) / 12);
}

int32_t noteNumberFromName (const std::string& name)
{
    if (name.size() == 2 && (name[0] == 'x' || name[0] == 'X') && (name[1] == 'x' || name[1] == 'X'))
        return kRestNoteNumber;
    if (name.empty())
        return kRestNoteNumber;

    // Kept in 64 bits so that the final range check sees the true sum before it is narrowed.
    int64_t semitone = 0;
    switch (name[0])
    {
        case 'C': semitone = 0; break;
        case 'D': semitone = 2; break;
        case 'E': semitone = 4; break;
        case 'F': semitone = 5; break;
        case 'G': semitone = 7; break;
        case 'A': semitone = 9; break;
        case 'B': semitone = 11; break;
        default: return kRestNoteNumber;
    }

    int64_t octave = 0;
    bool anyDigit = false;
    // Starting at the letter itself does no harm, as the accepted letters are upper case and a
    // flat is a lower-case "b". Other bytes are skipped.
    for (char c : name)
    {
        if (c == '#')
            ++semitone;
        else if (c == 'b')
            --semitone;
        else if (c >= '0' && c <= '9')
        {
            anyDigit = true;
            octave = octave * 10 + (c - '0');
            // Checked after each digit, so a long run of digits cannot overflow the 64-bit octave.
            if (octave > std::numeric_limits<int32_t>::max())
                throw SequenceError ("Note name \"" + name + "\" is out of range");
        }
    }
    if (! anyDigit)
        throw SequenceError ("Note name \"" + name + "\" has no octave");

    const int64_t number = semitone + 12 * octave + 24;
    if (number > std::numeric_limits<int32_t>::max() || number < std::numeric_limits<int32_t>::min())
        throw SequenceError ("Note name \"" + name + "\" is out of range");
    return static_cast<int32_t> (number);
}

float pitchCentsForNote (int32_t noteNumber)
{
    // Computed like a pitch, 129 would give 6000 cents.
    if (noteNumber == kRestNoteNumber)
        return -10000.0f;
    return static_cast<float> ((static_cast<double> (noteNumber) - 69.0) * 100.0);
}

}   // namespace QO
