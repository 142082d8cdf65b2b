// Fuzz target for the sequence-file readers: the first byte picks the reader (QOF, ust, ccs, msqx,
// plain or compressed MusicXML), the rest is the file. Any outcome but a clean result or a
// SequenceError is a fault.

#include "sequence/SequenceError.h"
#include "sequence/importers/CcsImporter.h"
#include "sequence/importers/MsqxImporter.h"
#include "sequence/importers/MusicXmlImporter.h"
#include "sequence/importers/UstImporter.h"
#include "sequence/qof/QOFFile.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int reader = data[0] % 6;
    ++data;
    --size;

    QO::QOSequenceData sequence;
    std::vector<QO::ImportedNote> notes;
    std::string name;
    try
    {
        if (reader == 0)
        {
            juce::MemoryInputStream in (data, size, false);
            QO::readQOF (in, 1, notes, sequence);
            return 0;
        }
        static const std::string path = "/tmp/qo-sequence-fuzz-" + std::to_string (::getpid());
        if (FILE* f = std::fopen (path.c_str(), "wb"))
        {
            std::fwrite (data, 1, size, f);
            std::fclose (f);
        }
        switch (reader)
        {
            case 1: QO::importUst (path.c_str(), notes, sequence); break;
            case 2: QO::importCcs (notes, path.c_str(), 1, name, sequence); break;
            case 3: notes = QO::importMsqx (path.c_str(), 1, name, sequence); break;
            case 4: notes = QO::importMusicXmlFile (path.c_str(), 1, name, sequence); break;
            default: notes = QO::importMxlFile (path.c_str(), 1, name, sequence); break;
        }
    }
    catch (const QO::SequenceError&)
    {
    }
    return 0;
}
