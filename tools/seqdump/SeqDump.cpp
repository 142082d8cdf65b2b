// seqdump: prints what a sequence file imports to (tempo list, time signatures, the imported notes
// and the sequence's notes) for one track, so an import can be checked by eye.
//
//   seqdump <file> [track]      track is 1-based, 1 when left out

#include "BinaryData.h"
#include "extension/g2p/IG2P.h"
#include "sequence/NoteCleanup.h"
#include "sequence/importers/SequenceFileImport.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace
{
void print (const std::vector<QO::ImportedNote>& notes, const QO::QOSequenceData& s)
{
    std::printf ("name \"%s\"  track index %d  ticks per quarter %d\n", s.name.c_str(), s.trackIndex,
                 s.ticksPerQuarter);
    std::printf ("tempo (%d ticks per quarter):\n", s.tempoTicksPerQuarter);
    for (const auto& t : s.tempoList)
        std::printf ("  tick %10u  %10.4f s  %8.3f bpm\n", uint32_t (t.tick), t.seconds, t.bpm);
    std::printf ("time signatures (%d ticks per quarter):\n", s.timeSignatureTicksPerQuarter);
    for (const auto& t : s.timeSignatures)
        std::printf ("  tick %10u  measure %5u  %d/%d\n", t.tick, t.measureIndex, t.numerator, t.denominator);
    if (s.memoryBlock.getSize() > 0)
        std::printf ("sequence text: %zu bytes\n", s.memoryBlock.getSize());

    std::printf ("%zu imported notes:\n", notes.size());
    std::printf ("  %4s %10s %10s %4s %-4s %8s %6s %5s %-10s %s\n", "#", "start s", "end s", "num", "name", "beats",
                 "bpm", "meter", "place", "phonemes");
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto& n = notes[i];
        std::printf ("  %4zu %10.4f %10.4f %4d %-4s %8.3f %6.1f %2d/%-2d %-10.4f %s%s\n", i, n.start, n.end,
                     n.noteNumber, n.noteName.c_str(), n.lengthInBeats, n.tempo, n.numerator, n.denominator,
                     n.placeInMeasure, n.phonemes.c_str(), n.continuation ? "  (continues)" : "");
    }
    std::printf ("%zu sequence notes:\n", s.notes.size());
    for (size_t i = 0; i < s.notes.size(); ++i)
    {
        const auto& n = s.notes[i];
        std::printf ("  %4zu tick %8d  length %6d  note %3d  lyric \"%s\"  phonemes \"%s\"\n", i, n.startTick,
                     n.lengthTicks, n.noteNumber, n.lyric.c_str(), n.phonemes.c_str());
    }
}
}   // namespace

int main (int argc, char** argv)
{
    if (argc < 2 || argc > 3)
    {
        std::fprintf (stderr,
                      "usage: seqdump <file> [track]\n"
                      "  prints the notes the file imports to (track is 1-based, 1 by default)\n");
        return 2;
    }
    const std::string path = argv[1];
    const int track = argc == 3 ? std::atoi (argv[2]) : 1;
    // The embedded pronouncing dictionary, as the instrument loads it: Latin lyrics get their phonemes.
    sCMUDic = IG2P::LoadCMUDicFromBinray (reinterpret_cast<const unsigned char*> (BinaryData::cmudict0_7butf8spll),
                                          BinaryData::cmudict0_7butf8spllSize);
    try
    {
        QO::QOSequenceData sequence;
        std::string name;
        // The reader the import entry picks by extension (mpr, msqx, ccs, svp, ust, ppsf, musicxml,
        // mxl, mid, midi, qof; any other path is read as a project archive).
        const auto notes = QO::readSequenceFile (path, track, name, sequence);
        if (notes.empty())
        {
            std::printf ("no notes: track %d holds nothing (or does not exist)\n", track);
            return 0;
        }
        print (notes, sequence);
        // What the models get after the clean-up.
        std::printf ("%zu notes after clean-up\n", QO::clipNoteEnds (QO::absorbShortRests (notes)).size());
        return 0;
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "seqdump: %s\n", e.what());
        return 1;
    }
}
