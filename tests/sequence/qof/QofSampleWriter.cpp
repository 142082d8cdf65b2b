// Writes a small QOF file for the cross-check with an independent clip reader
// (check_clip_with_jzz.js): two tempos, two time signatures, four notes with a gap, a two-message
// clip name and a sequence text.
//
//   qof_sample_writer <output path>

#include "sequence/qof/QOFFile.h"

#include <cstdio>
#include <cstring>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: qof_sample_writer <output path>\n");
        return 2;
    }
    using namespace QO;
    QOSequenceData s;
    s.ticksPerQuarter = 480;
    s.tempoTicksPerQuarter = 480;
    s.tempoList = makeTempoList (120.0);
    insertTempo (s.tempoList, 480, 960, 90.0);
    insertTimeSignature (s.timeSignatures, 480, { 0, 3, 4 });
    insertTimeSignature (s.timeSignatures, 480, { 2, 4, 4 });   // tick 2880
    s.notes = { { 0, 480, 60, "か", "k-a", 0 },
                { 480, 480, 62, "-", "a", 0 },
                { 1440, 480, 64, "き", "k-i", 0 },
                { 2880, 960, 65, "く", "k-u", 0 } };
    s.name = "Sample clip name";   // 16 bytes and a NUL: two messages
    s.trackIndex = 2;
    const char* json = R"({"TimeBasedPitchSequence":[]})";
    s.memoryBlock.append (json, std::strlen (json));

    const auto row = [] (const char* a, const char* b, int32_t number, bool continuation)
    {
        SynthesisNoteRow r {};
        std::memcpy (r.note.phonemes[0], a, std::strlen (a));
        std::memcpy (r.note.phonemes[1], b, std::strlen (b));
        r.note.phonemeCount = b[0] != '\0' ? 2 : 1;
        r.note.continuation = continuation ? 1 : 0;
        r.noteNumber = number;
        return r;
    };
    const std::vector<SynthesisNoteRow> rows = { row ("k", "a", 60, false), row ("a", "", 62, true),
                                                 row ("k", "i", 64, false), row ("k", "u", 65, false) };

    juce::File file (juce::String::fromUTF8 (argv[1]));
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk())
    {
        std::fprintf (stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    const int code = writeQOF (out, rows, s);
    out.flush();
    return code == QOFNoError ? 0 : 1;
}
