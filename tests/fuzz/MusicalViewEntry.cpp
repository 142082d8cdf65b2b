// The musical view's frame builder under fuzzing: notes as raw records (any bytes: counts, NaN, huge times and
// pitches, symbols without NUL), frame records, sequence notes, ranges, sizes, the play position, the latency
// and the voice statistics all come from the input. No crash, no undefined behaviour, and every draw fits the
// list it reads and, in pieces, the buffer it is drawn from.
#include "tests/fuzz/FuzzEntries.h"

#include "BinaryData.h"
#include "engine/records/PreComputeData.h"
#include "sequence/QOSequenceData.h"
#include "ui/musicalview/PerformanceReport.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

namespace qofuzz
{
namespace
{
namespace MV = QO::MusicalView;

/** Reads values off the input; past its end the bytes start over (so a short input still fills many records),
    and an empty input reads zeros. */
struct Cursor
{
    const uint8_t* data;
    size_t size, at = 0;

    void fill (void* into, size_t n)
    {
        auto* out = static_cast<uint8_t*> (into);
        if (size == 0)
        {
            std::memset (out, 0, n);
            return;
        }
        while (n > 0)
        {
            at %= size;
            const size_t chunk = std::min (n, size - at);
            std::memcpy (out, data + at, chunk);
            out += chunk;
            at += chunk;
            n -= chunk;
        }
    }
    template <typename T>
    T take()
    {
        T v;
        fill (&v, sizeof (T));
        return v;
    }
};

void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "musical view frame: %s\n", what);
        std::abort();
    }
}

void checkBatches (const MV::FrameBuilder& frame)
{
    for (const auto& b : frame.batches)
    {
        const size_t listSize = b.program == MV::Program::solid      ? frame.solid.size()
                              : b.program == MV::Program::coloured ? frame.coloured.size()
                                                                   : frame.textured.size();
        check ((size_t) b.first + b.count <= listSize, "a batch beyond its list");
        const size_t capacity = MV::BufferCapacity::of (b.program);
        size_t covered = 0;
        MV::forEachPiece (b.primitive, b.count, capacity,
                          [&] (size_t first, size_t n)
                          {
                              check (n <= capacity, "a piece over its buffer");
                              check (first + n <= b.count, "a piece beyond its batch");
                              covered = first + n;
                          });
        check (b.count < 3 || covered >= b.count - (b.primitive == MV::Primitive::triangles ? b.count % 3 : 0),
               "a batch drawn short");
    }
}
}   // namespace

void musicalViewFrame (const uint8_t* data, size_t size)
{
    static const MV::GlyphAtlas atlas = []
    {
        MV::GlyphAtlas a;
        a.build (BinaryData::MPLUS1pMedium_ttf, (size_t) BinaryData::MPLUS1pMedium_ttfSize);
        return a;
    }();

    Cursor in { data, size };
    MV::FrameInput input;
    input.hStart = in.take<double>();
    input.hEnd = in.take<double>();
    input.vLow = in.take<double>();
    input.vHigh = in.take<double>();
    input.width = in.take<float>();
    input.height = in.take<float>();
    input.playPosition = in.take<float>();
    input.nowMs = in.take<int64_t>();
    const auto flags = in.take<uint8_t>();
    // Small inputs ask for a plain view now and then, so the drawing paths are reached as well as the guards.
    if (flags & 0x80)
    {
        input.hStart = (double) (in.take<uint16_t>() % 600) * 0.3;
        input.hEnd = input.hStart + 0.005 * (1 + in.take<uint16_t>() % 40000);
        input.vLow = -4800.0 + (in.take<uint8_t>() % 80) * 100.0;
        input.vHigh = input.vLow + 100.0 * (1 + in.take<uint8_t>() % 84);
        input.width = (float) (1 + in.take<uint16_t>() % 4000);
        input.height = (float) (1 + in.take<uint16_t>() % 4000);
    }

    MusicalViewData snapshot;
    snapshot.hasVoicePitchStats = (flags & 1) != 0;
    snapshot.voicePitchMean = in.take<float>();
    snapshot.voicePitchStd = in.take<float>();
    snapshot.latencySeconds = in.take<float>();
    snapshot.playPositionSeconds = input.playPosition;
    if (flags & 2)
    {
        std::vector<DornNote> notes (in.take<uint16_t>() % 12000);
        for (size_t i = 0; i < notes.size(); ++i)
            if (i == 0 || (flags & 0x40) == 0)
                in.fill (&notes[i], sizeof (DornNote));
            else
                notes[i] = notes[0];   // one record many times: more notes than a buffer holds
        snapshot.notes = std::make_shared<const std::vector<DornNote>> (std::move (notes));
    }
    if (flags & 4)
    {
        std::vector<RozovAR::View::RozovARFrameInfo> frames (in.take<uint32_t>() % 80000);
        for (auto& f : frames)
        {
            f.renderedAtMs = in.take<int64_t>();
            f.frameValue = in.take<float>();
            f.pitchCents = in.take<float>();
            f.outputLevel = in.take<float>();
            f.harmonicLevel = in.take<float>();
        }
        snapshot.frameInfos = std::make_shared<const std::vector<RozovAR::View::RozovARFrameInfo>> (std::move (frames));
    }
    if (flags & 8)
    {
        auto sequence = std::make_shared<QO::QOSequenceData>();
        sequence->notes.resize (in.take<uint16_t>() % 12000);
        for (auto& n : sequence->notes)
            n.noteNumber = in.take<int32_t>();
        snapshot.sequence = sequence;
    }
    input.data = (flags & 16) ? nullptr : &snapshot;

    static MV::FrameBuilder frame (atlas);   // its lists keep their capacity from run to run, as in the view
    frame.build (input);
    MV::PerformanceReport report;
    MV::FrameStatistics statistics;
    statistics.registerRows (report);
    report.addReportItem (std::string (reinterpret_cast<const char*> (data), std::min<size_t> (size, 40)), "key", input.width);
    report.layoutOverlay (frame);
    checkBatches (frame);
    check (report.copyText().size() <= 1023, "a copy text over 1,023 characters");
}
}   // namespace qofuzz
