// The frame's vertices without GL: which elements a frame draws and where, the note boxes and their highlight,
// rests, labels and their zoom limit, the ribbon's and the line's sampling, the play head, the voice range bar
// and the frames that draw nothing but the clear.
#include "ui/musicalview/FrameBuilder.h"

#include "BinaryData.h"
#include "engine/records/PreComputeData.h"
#include "sequence/QOSequenceData.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>

namespace
{
namespace MV = QO::MusicalView;
using Frames = std::vector<RozovAR::View::RozovARFrameInfo>;

// The font is built once, on the first call, by the function-local static, and the tests of this
// file then share that one atlas by const reference. No test can change it for another.
const MV::GlyphAtlas& atlas()
{
    static const MV::GlyphAtlas a = []
    {
        MV::GlyphAtlas built;
        built.build (BinaryData::MPLUS1pMedium_ttf, (size_t) BinaryData::MPLUS1pMedium_ttfSize);
        return built;
    }();
    return a;
}

// Builds a note with only the fields given here set; the rest stay zero from the braces. The
// number of phonemes is not checked against the note's slots, so callers must keep it within them;
// the tests here pass at most eight.
DornNote note (double start, double end, float pitch, std::initializer_list<const char*> phonemes = {},
               bool continuation = false)
{
    DornNote n {};
    n.start = start;
    n.end = end;
    n.pitch = pitch;
    n.continuation = continuation ? 1 : 0;
    for (const char* p : phonemes)
        std::memcpy (n.phonemes[n.phonemeCount++], p, std::min<size_t> (8, std::strlen (p)));
    return n;
}

// Holds the editable inputs of a test and turns them into the snapshot a frame is built from. A
// test fills the vectors first, then calls snapshot(); the scene must outlive the pointer handed
// to view(), since that points at the `data` inside it.
struct Scene
{
    std::vector<DornNote> notes;
    Frames frames;
    std::vector<int> sequenceNumbers;   // one sequence note per number; none: no sequence
    bool withSequence = false;
    MusicalViewData data;

    // Copies the vectors into new shared lists, so later edits to `notes` or `frames` have no
    // effect until it is called again. It replaces only the lists it fills: other fields set on
    // `data` beforehand, such as the latency, are kept, and without `withSequence` the sequence
    // pointer is left alone.
    MusicalViewData& snapshot()
    {
        data.notes = std::make_shared<const std::vector<DornNote>> (notes);
        data.frameInfos = std::make_shared<const Frames> (frames);
        if (withSequence)
        {
            auto sequence = std::make_shared<QO::QOSequenceData>();
            for (int n : sequenceNumbers)
                sequence->notes.push_back ({ 0, 480, n, "", "", 0 });
            data.sequence = sequence;
        }
        return data;
    }
};

// The defaults give a 1000 by 480 pixel view of 4800 cents, so ten cents are one pixel and 0 cents
// lies at y 240. Tests that compare pixels pass a size that makes the scale a round number
// instead.
MV::FrameInput view (const MusicalViewData* data, double hStart, double hEnd, double vLow = -2400.0,
                     double vHigh = 2400.0, float width = 1000.0f, float height = 480.0f, float play = 0.0f)
{
    MV::FrameInput in;
    in.data = data;
    in.hStart = hStart;
    in.hEnd = hEnd;
    in.vLow = vLow;
    in.vHigh = vHigh;
    in.width = width;
    in.height = height;
    in.playPosition = play;
    // A fixed clock, so the age of a frame is a known difference: one rendered at 1'000'000 - 400
    // is 400 ms old in every run.
    in.nowMs = 1'000'000;
    return in;
}

// Lists one entry per batch in drawing order and keeps repeats, so a comparison checks order and
// number together. An element drawn in five batches appears five times.
std::vector<MV::Element> elements (const MV::FrameBuilder& b)
{
    std::vector<MV::Element> e;
    for (const auto& batch : b.batches)
        e.push_back (batch.element);
    return e;
}

/** Frames at every 5 ms with a rising pitch, all synthesised at `renderedAtMs`. */
Frames frames (size_t count, int64_t renderedAtMs = 1)
{
    Frames f (count);
    for (size_t i = 0; i < count; ++i)
    {
        f[i].renderedAtMs = renderedAtMs;
        f[i].frameValue = (float) i;
        // One cent per frame, so a frame's index can be read back from its height: frame 2046 lies
        // at 2046 cents.
        f[i].pitchCents = (float) i;
        // The ribbon's width comes from this level and the line's alpha from `harmonicLevel`, so a
        // test can change one without touching the other. At 0.1 the line is fully opaque.
        f[i].outputLevel = 0.1f;
        f[i].harmonicLevel = 0.1f;
    }
    return f;
}
}   // namespace

TEST (FrameBuilder, ARangeWithoutWidthOrAViewWithoutAreaDrawsNothingButTheClear)
{
    Scene scene;
    scene.notes = { note (0.5, 1.0, 0.0f, { "a" }) };
    scene.frames = frames (400);
    const auto& data = scene.snapshot();
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        MV::FrameInput input;
    };
    // Each case breaks one condition on an otherwise drawable view. The end 1.0 + 1e-12 is larger
    // than 1.0 as a double, but floats near 1 are about 1e-7 apart, so both ends become the same
    // float and the range has no width.
    const Case cases[] = {
        { "empty time range", view (&data, 1.0, 1.0) },
        { "inverted time range", view (&data, 2.0, 1.0) },
        { "empty pitch range", view (&data, 0.0, 2.0, 100.0, 100.0) },
        { "inverted pitch range", view (&data, 0.0, 2.0, 100.0, -100.0) },
        { "NaN time", view (&data, nan, 2.0) },
        { "infinite pitch", view (&data, 0.0, 2.0, -inf, 100.0) },
        { "a range a float cannot hold", view (&data, -1e300, 1e300) },
        { "a width a float cannot tell apart", view (&data, 1.0, 1.0 + 1e-12) },
        { "zero width", view (&data, 0.0, 2.0, -2400, 2400, 0.0f) },
        { "zero height", view (&data, 0.0, 2.0, -2400, 2400, 100.0f, 0.0f) },
        { "NaN width", view (&data, 0.0, 2.0, -2400, 2400, nan) },
    };
    MV::FrameBuilder builder (atlas());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A drawable frame comes first so that the lists hold something. Without it, a build that
        // returned early and left the previous frame's vertices in place would pass unnoticed.
        builder.build (view (&data, 0.0, 2.0));
        ASSERT_FALSE (builder.batches.empty());
        builder.build (c.input);
        EXPECT_TRUE (builder.batches.empty());
        EXPECT_TRUE (builder.solid.empty() && builder.coloured.empty() && builder.textured.empty());
    }
}

TEST (FrameBuilder, WithoutNotesOrFramesOnlyTheRowsTheLinesTheRangeBarAndThePlayHeadAreDrawn)
{
    using E = MV::Element;
    Scene withNotes;
    withNotes.notes = { note (0.5, 1.0, 0.0f, { "a" }) };
    Scene withFrames;
    withFrames.frames = frames (400);
    MusicalViewData notesOnly = withNotes.snapshot(), framesOnly = withFrames.snapshot();
    // snapshot() always makes a frame list, even an empty one, so the pointer is cleared by hand
    // to cover a null list. The next line covers the opposite kind of absence, a list that exists
    // and has no notes.
    notesOnly.frameInfos = nullptr;
    framesOnly.notes = std::make_shared<const std::vector<DornNote>>();
    MusicalViewData stats;
    stats.hasVoicePitchStats = true;
    stats.voicePitchStd = 100.0f;

    struct Case
    {
        const char* name;
        const MusicalViewData* data;
        std::vector<E> expected;
    };
    const std::vector<E> bare { E::blackKeys, E::semitoneLines, E::playHead };
    // The range bar needs only the voice statistics, so it appears without notes or frames. It
    // sits between the rows and the lines and takes five batches, one for each coloured band.
    const Case cases[] = {
        { "no snapshot", nullptr, bare },
        { "an empty snapshot", &stats, { E::blackKeys, E::rangeBar, E::rangeBar, E::rangeBar, E::rangeBar, E::rangeBar, E::semitoneLines, E::playHead } },
        { "notes without frames", &notesOnly, bare },
        { "frames with an empty note list", &framesOnly, bare },
    };
    MV::FrameBuilder builder (atlas());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        builder.build (view (c.data, 0.0, 1.0));
        EXPECT_EQ (elements (builder), c.expected);
    }
    // 128 semitones, 53 of them black keys, as six vertices each; the lines one strip of 767 vertices.
    builder.build (view (nullptr, 0.0, 1.0));
    // Ten full octaves hold 50 black keys and the last eight semitones, 120 to 127, add three,
    // which makes 53.
    EXPECT_EQ (builder.find (E::blackKeys)->count, 53u * 6u);
    EXPECT_EQ (builder.find (E::semitoneLines)->count, 767u);
    EXPECT_EQ (builder.find (E::semitoneLines)->primitive, MV::Primitive::triangleStrip);

    // With both, every element of the frame in its order.
    Scene full;
    // The note lies inside the visible second, and one second over 1000 pixels is 1 ms per pixel,
    // close enough for its label. Moving the note out of view or widening the range would drop
    // elements from the expected list.
    full.notes = { note (0.1, 0.5, 0.0f, { "a" }) };
    full.frames = frames (400);
    builder.build (view (&full.snapshot(), 0.0, 1.0));
    EXPECT_EQ (elements (builder), (std::vector<E> { E::blackKeys, E::semitoneLines, E::noteBorders, E::noteFills,
                                                      E::ribbonUpper, E::ribbonLower, E::lineOutline, E::line,
                                                      E::labels, E::playHead }));
}

TEST (FrameBuilder, BlackKeyRowsAndSemitoneLinesSitOnTheirSemitones)
{
    // One pixel per cent, y = cents + 100: A4 (0 cents) spans -50..50 cents, its black neighbour A#4 50..150 at
    // y 150..250.
    MV::FrameBuilder builder (atlas());
    builder.build (view (nullptr, 0.0, 1.0, -100.0, 100.0, 300.0f, 200.0f));
    const auto* rows = builder.find (MV::Element::blackKeys);
    std::set<std::pair<float, float>> spans;
    // Each row is six vertices, of which the first lies on the upper edge and the second on the
    // lower, so the pairs read (lower, upper). G#4 reaches down to y -50: rows that cross the edge
    // of the view are not clipped.
    for (uint32_t i = rows->first; i < rows->first + rows->count; i += 6)
        spans.insert ({ builder.solid[i + 1].y, builder.solid[i].y });
    EXPECT_EQ (spans.count ({ 150.0f, 250.0f }), 1u);   // A#4
    EXPECT_EQ (spans.count ({ 50.0f, 150.0f }), 0u);   // A4 is white
    EXPECT_EQ (spans.count ({ -50.0f, 50.0f }), 1u);   // G#4
    EXPECT_EQ (builder.solid[rows->first + 2].x, 300.0f);

    const auto* lines = builder.find (MV::Element::semitoneLines);
    // Only the distinct heights matter here, as a strip repeats vertices. A line is one pixel
    // thick around its boundary: y 50 is -50 cents, the lower edge of A4, and gives 49.5 and 50.5,
    // while y 150 is its upper edge.
    std::set<float> ys;
    for (uint32_t i = lines->first; i < lines->first + lines->count; ++i)
        ys.insert (builder.solid[i].y);
    EXPECT_EQ (ys.count (50.5f), 1u);   // the line between A4 and A#4 at y 50
    EXPECT_EQ (ys.count (49.5f), 1u);
    EXPECT_EQ (ys.count (150.5f), 1u);
}

TEST (FrameBuilder, NotesBrightenAsThePlayHeadPassesAndSkipWhatIsNotVisible)
{
    Scene scene;
    scene.notes = { note (1.0, 2.0, 0.0f) };
    scene.frames = frames (10);
    const auto& data = scene.snapshot();
    struct Case
    {
        float play;
        uint8_t grey;
    };
    MV::FrameBuilder builder (atlas());
    // The expected greys fit 100 + 60 * (1 - d / 0.5)^2, cut to an integer, where d is the play
    // head's distance from the note in seconds. At 0.6 s d is 0.4, which gives 102.4 and so 102;
    // at 0.75 s it gives 115. The start belongs to the note and is at full brightness, but at
    // exactly the end, 2.0 s, the grey is already back at 100.
    for (const auto& c : { Case { 1.0f, 160 }, Case { 1.5f, 160 }, Case { 0.75f, 115 }, Case { 2.25f, 115 },
                           Case { 2.0f, 100 }, Case { 0.4f, 100 }, Case { 2.6f, 100 }, Case { 0.6f, 102 } })
    {
        SCOPED_TRACE (c.play);
        builder.build (view (&data, 0.0, 4.0, -100.0, 100.0, 400.0f, 200.0f, c.play));
        const auto* fills = builder.find (MV::Element::noteFills);
        ASSERT_NE (fills, nullptr);
        ASSERT_EQ (fills->count, 6u);
        for (uint32_t i = 0; i < 6; ++i)
        {
            const auto& v = builder.coloured[fills->first + i];
            EXPECT_EQ (std::tie (v.r, v.g, v.b, v.a), std::tie (c.grey, c.grey, c.grey, (const uint8_t&) 255));
        }
    }
    // The box spans the note's time and 100 cents around its pitch; the border 2 pixels more on each side.
    const auto& fill = builder.coloured[builder.find (MV::Element::noteFills)->first];
    // Four seconds over 400 pixels put 1.0 s at x 100. 0 cents is at y 100 and the box reaches 50
    // cents below it, so the first vertex is the lower left corner; the vertex at offset 4 is the
    // opposite one.
    EXPECT_EQ (std::tie (fill.x, fill.y), std::make_tuple (100.0f, 50.0f));
    const auto& fillTop = builder.coloured[builder.find (MV::Element::noteFills)->first + 4];
    EXPECT_EQ (std::tie (fillTop.x, fillTop.y), std::make_tuple (200.0f, 150.0f));
    const auto& border = builder.solid[builder.find (MV::Element::noteBorders)->first];
    EXPECT_EQ (std::tie (border.x, border.y), std::make_tuple (98.0f, 48.0f));

    // Visibility of a note 1..2 s against the visible time.
    struct Window
    {
        double start, end;
        bool visible;
    };
    // Both ends count as visible when they only touch the window: 0..1 meets the note's start and
    // 2..3 its end. One millisecond of gap on either side hides it.
    for (const auto& w : { Window { 1.0, 3.0, true }, Window { 0.0, 1.0, true }, Window { 1.5, 3.0, true },
                           Window { 2.0, 3.0, true }, Window { 2.001, 3.0, false }, Window { 0.0, 0.999, false } })
    {
        SCOPED_TRACE (testing::Message() << w.start << ".." << w.end);
        builder.build (view (&data, w.start, w.end));
        EXPECT_EQ (builder.find (MV::Element::noteFills) != nullptr, w.visible);
    }
}

TEST (FrameBuilder, RestsAreDrawnAtTheirSequenceNotesPitchOnly)
{
    // The rest's own pitch is far below any view used here, so a box for it can only come from the
    // sequence note at the same index in the list.
    auto rest = note (1.0, 2.0, -10000.0f);
    rest.restFlag = 1;
    struct Case
    {
        const char* name;
        bool withSequence;
        std::vector<int> numbers;
        bool drawn;
        float centre;   // cents
    };
    // Sequence note 69 is 0 cents, so note 60 is (60 - 69) * 100 = -900 cents. Each list starts
    // with 69 for the sung note at index 0, which leaves index 1 to decide the rest's fate.
    const Case cases[] = {
        { "a sequence note 60", true, { 69, 60 }, true, -900.0f },
        { "a sequence rest", true, { 69, 129 }, false, 0 },
        { "no sequence note at its index", true, { 69 }, false, 0 },
        { "no sequence", false, {}, false, 0 },
    };
    MV::FrameBuilder builder (atlas());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Scene scene;
        scene.notes = { note (0.0, 1.0, 300.0f), rest };
        scene.frames = frames (10);
        scene.withSequence = c.withSequence;
        scene.sequenceNumbers = c.numbers;
        // 4800 pixels for 4800 cents make y = cents + 2400. The rest's box then starts at 2400 -
        // 900 - 50 = 1450.
        builder.build (view (&scene.snapshot(), 0.0, 4.0, -2400.0, 2400.0, 400.0f, 4800.0f));
        const auto* fills = builder.find (MV::Element::noteFills);
        ASSERT_NE (fills, nullptr);
        ASSERT_EQ (fills->count, c.drawn ? 12u : 6u);
        EXPECT_EQ (builder.coloured[fills->first].y, 2400.0f + 300.0f - 50.0f);   // the sung note keeps its pitch
        if (c.drawn)
        {
            EXPECT_EQ (builder.coloured[fills->first + 6].y, 2400.0f + c.centre - 50.0f);
        }
    }
}

TEST (FrameBuilder, LabelsTheirTextsAndTheZoomTheyNeed)
{
    struct Text
    {
        DornNote note;
        const char* expected;
    };
    auto full = note (0, 1, 0);
    full.phonemeCount = 2;
    std::memcpy (full.phonemes[0], "abcdefgh", 8);   // a slot filled without a NUL
    std::memcpy (full.phonemes[1], "ij", 2);
    // The count claims nine phonemes while eight are filled, and the next note has a negative
    // count. The label must stop after the eighth and be empty for the negative one, so a bad
    // count never steers the loop outside the slots.
    auto many = note (0, 1, 0, { "a", "b", "c", "d", "e", "f", "g", "h" });
    many.phonemeCount = 9;
    auto negative = note (0, 1, 0, { "a" });
    negative.phonemeCount = -3;
    for (const auto& t : { Text { note (0, 1, 0, { "a", "i" }, true), "- (a-i)" }, Text { note (0, 1, 0, { "a", "i" }), "a-i" },
                           Text { note (0, 1, 0), "" }, Text { note (0, 1, 0, {}, true), "- ()" },
                           Text { full, "abcdefgh-ij" }, Text { many, "a-b-c-d-e-f-g-h" }, Text { negative, "" } })
    {
        // Large enough for the longest label: eight phonemes of eight bytes, seven hyphens, the
        // four characters of "- (" and ")" and the NUL come to 76 bytes.
        char text[96];
        MV::FrameBuilder::labelOf (t.note, text);
        EXPECT_STREQ (text, t.expected);
    }

    // Texts show below 6 ms per pixel: 5.9 s over 1000 pixels shows them, 6.0 s does not.
    Scene scene;
    scene.notes = { note (0.5, 1.0, 100.0f, { "a", "i" }, true) };
    scene.frames = frames (10);
    const auto& data = scene.snapshot();
    MV::FrameBuilder builder (atlas());
    builder.build (view (&data, 0.0, 6.0));
    EXPECT_FALSE (builder.labelsShown);
    EXPECT_EQ (builder.find (MV::Element::labels), nullptr);
    builder.build (view (&data, 0.0, 5.9, -2400.0, 2400.0, 1000.0f, 480.0f));
    ASSERT_TRUE (builder.labelsShown);
    const auto* labels = builder.find (MV::Element::labels);
    ASSERT_NE (labels, nullptr);
    EXPECT_EQ (labels->program, MV::Program::glyph);
    // Six vertices per character, the space included, although it has no ink.
    EXPECT_EQ (labels->count, 6u * 7u);   // "- (a-i)"

    // Laid out at size 30 from the note's start, its baseline 200 cents below the note's centre.
    std::vector<MV::TexturedVertex> alone;
    atlas().appendTextQuads ("- (a-i)", 30.0f, alone);
    // The label's origin is cut to whole pixels: 0.5 s of 5.9 s over 1000 pixels is 84.7, so dx is
    // 84. The same text laid out at the origin must then match vertex by vertex once moved by this
    // offset.
    const float dx = std::trunc (0.5f / 5.9f * 1000.0f), dy = std::trunc ((100.0f - 200.0f + 2400.0f) / 4800.0f * 480.0f);
    for (size_t i = 0; i < alone.size(); ++i)
    {
        EXPECT_FLOAT_EQ (builder.textured[labels->first + i].x, alone[i].x + dx);
        EXPECT_FLOAT_EQ (builder.textured[labels->first + i].y, alone[i].y + dy);
    }
}

TEST (FrameBuilder, TheRibbonSamplesEveryFrameBelow4096FramesAndPairsThemFrom4096On)
{
    Scene scene;
    scene.notes = { note (0.0, 30.0, 0.0f) };
    scene.frames = frames (10000, 1'000'000 - 400);
    // Even frames are silent, so the first sample tells the two modes apart: frame 0 alone has
    // level 0, while the pair of frames 0 and 1 takes the larger level, 0.1.
    for (size_t i = 0; i < scene.frames.size(); i += 2)
        scene.frames[i].outputLevel = 0.0f;   // only odd frames have a level
    scene.frames[2].renderedAtMs = 0;         // never synthesised
    const auto& data = scene.snapshot();
    MV::FrameBuilder builder (atlas());
    struct Case
    {
        int frames;
        uint32_t vertices;
        float firstLevel;
    };
    for (const auto& c : { Case { 4095, 2 * 4094, 0.0f }, Case { 4096, 2 * 2048, 0.1f } })
    {
        SCOPED_TRACE (c.frames);
        // The extra half frame keeps the range's end away from a frame's own time, so rounding
        // cannot change how many frames count as visible. The height makes one cent one pixel, so
        // a level of 0.1 is an edge 180 pixels from the centre.
        builder.build (view (&data, 0.0, (c.frames + 0.5) * 0.005, -4800.0, 4800.0, 1000.0f, 9600.0f));
        const auto* upper = builder.find (MV::Element::ribbonUpper);
        const auto* lower = builder.find (MV::Element::ribbonLower);
        ASSERT_NE (upper, nullptr);
        ASSERT_NE (lower, nullptr);
        EXPECT_EQ (upper->count, c.vertices);
        EXPECT_EQ (lower->count, c.vertices);
        EXPECT_EQ (upper->program, MV::Program::textured);
        // Frame 0's edge: its own level, or the larger of frames 0 and 1.
        const auto& edge = builder.textured[upper->first];
        const auto& centre = builder.textured[upper->first + 1];
        EXPECT_FLOAT_EQ (edge.y - centre.y, 1800.0f * c.firstLevel);
        EXPECT_EQ (std::tie (edge.u, centre.u), std::make_tuple (0.0f, 0.5f));
        EXPECT_EQ (builder.textured[lower->first].u, 1.0f);
        EXPECT_FLOAT_EQ (builder.textured[lower->first].y - builder.textured[lower->first + 1].y, -1800.0f * c.firstLevel);
        // 400 ms old: fade 1 - (1 - 0.5)^2; never synthesised: fade 1.
        EXPECT_FLOAT_EQ (edge.v, 0.75f);
        // Vertices alternate between edge and centre, so offset 4 is the edge of the third sample.
        // That is frame 2 only while every frame is sampled; with pairs it would be frames 4 and
        // 5.
        if (c.frames == 4095)
        {
            EXPECT_FLOAT_EQ (builder.textured[upper->first + 4].v, 1.0f);
        }
    }

    // The ribbon stops one frame before the end of the records.
    Scene shortScene;
    shortScene.notes = { note (0.0, 30.0, 0.0f) };
    shortScene.frames = frames (10);
    builder.build (view (&shortScene.snapshot(), 0.0, 5.0));
    EXPECT_EQ (builder.find (MV::Element::ribbonUpper)->count, 2u * 9u);
}

TEST (FrameBuilder, TheLineIsAStrokeOfSynthesisedFramesUpTo2048FramesAndAnEnvelopeBeyond)
{
    Scene scene;
    scene.notes = { note (0.0, 30.0, 0.0f) };
    scene.frames = frames (5000);
    for (size_t i = 1; i < scene.frames.size(); i += 2)
    {
        scene.frames[i].renderedAtMs = 0;     // odd frames never synthesised
        scene.frames[i].pitchCents = 1000.0f;  // and far above the rest
    }
    const auto& data = scene.snapshot();
    MV::FrameBuilder builder (atlas());

    builder.build (view (&data, 0.0, 2048.5 * 0.005, -4800.0, 4800.0, 1000.0f, 9600.0f));
    const auto* outline = builder.find (MV::Element::lineOutline);
    const auto* line = builder.find (MV::Element::line);
    ASSERT_NE (outline, nullptr);
    ASSERT_NE (line, nullptr);
    // Of the 2048 visible frames only the 1024 synthesised ones become points of the stroke. A
    // frame that was not skipped would raise this count.
    EXPECT_EQ (outline->count, 11u * 1024u - 18u);   // the even frames 0..2046
    EXPECT_EQ (line->count, 11u * 1024u - 18u);
    float highest = -1e9f;
    for (uint32_t i = line->first; i < line->first + line->count; ++i)
        highest = std::max (highest, builder.coloured[i].y);
    EXPECT_LT (highest, 4800.0f + 2047.0f + 2.0f);   // no unsynthesised frame's 1000 cents... on the line
    EXPECT_EQ (builder.coloured[outline->first].r, 73);
    EXPECT_EQ (builder.coloured[line->first].r, 255);

    builder.build (view (&data, 0.0, 2049.5 * 0.005, -4800.0, 4800.0, 1000.0f, 9600.0f));
    // Looked up again because build() has remade the batches, and the pointer from the frame
    // before must not be used after it.
    line = builder.find (MV::Element::line);
    ASSERT_NE (line, nullptr);
    EXPECT_EQ (line->count, 2u * 1024u);   // step 2 over 2049 frames
    // Each pair spans the largest and smallest pitch of two frames, the unsynthesised one included.
    EXPECT_FLOAT_EQ (builder.coloured[line->first].y, 4800.0f + 1000.0f + 1.3f);
    EXPECT_FLOAT_EQ (builder.coloured[line->first + 1].y, 4800.0f + 0.0f - 1.3f);
    EXPECT_FLOAT_EQ (builder.coloured[builder.find (MV::Element::lineOutline)->first].y, 4800.0f + 1000.0f + 2.0f);
}

TEST (FrameBuilder, TheLinesAlphaFollowsTheLevelAndItsFramesAreShiftedByTheLatency)
{
    struct Case
    {
        float rms;
        uint8_t alpha;
    };
    // The alphas fit the level divided by 0.02, limited to 0..1 and scaled to 255: 0.01 gives
    // 127.5, cut to 127. Negative levels and NaN must end at 0, as converting NaN or an
    // out-of-range value straight to a byte is undefined.
    for (const auto& c : { Case { 0.1f, 255 }, Case { 0.021f, 255 }, Case { 0.01f, 127 }, Case { 0.0f, 0 },
                           Case { -1.0f, 0 }, Case { std::numeric_limits<float>::quiet_NaN(), 0 } })
    {
        SCOPED_TRACE (c.rms);
        Scene scene;
        scene.notes = { note (0.0, 30.0, 0.0f) };
        scene.frames = frames (100);
        for (auto& f : scene.frames)
            f.harmonicLevel = c.rms;
        scene.data.latencySeconds = 0.1f;
        MV::FrameBuilder builder (atlas());
        // 0.2 s over 1000 pixels is 5000 pixels per second, so 0.1 s of latency is 500 pixels. The
        // tolerance below leaves room for the stroke's 1.3 pixels on the left.
        builder.build (view (&scene.snapshot(), 0.0, 0.2, -2400, 2400, 1000.0f));
        const auto* line = builder.find (MV::Element::line);
        ASSERT_NE (line, nullptr);
        EXPECT_EQ (builder.coloured[line->first].a, c.alpha);
        // The first point is frame 0 at 0 s + 0.1 s of latency, so the line starts at x 500 (less its width).
        float leftmost = 1e9f;
        for (uint32_t i = line->first; i < line->first + line->count; ++i)
            leftmost = std::min (leftmost, builder.coloured[i].x);
        EXPECT_NEAR (leftmost, 500.0f, 1.31f);
    }
}

TEST (FrameBuilder, ThePlayHeadStaysJustOffScreenWhenFarOutside)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float play, x;
    };
    MV::FrameBuilder builder (atlas());
    // The position is held within 10 pixels of either side, -10 to 1010 here, so a huge value
    // still gives usable vertices. -0.01 s lands on -10 by itself, and NaN goes to the left limit.
    for (const auto& c : { Case { 0.5f, 500.0f }, Case { -1000.0f, -10.0f }, Case { 1e30f, 1010.0f },
                           Case { nan, -10.0f }, Case { -0.01f, -10.0f } })
    {
        SCOPED_TRACE (c.play);
        builder.build (view (nullptr, 0.0, 1.0, -2400, 2400, 1000.0f, 480.0f, c.play));
        const auto* head = builder.find (MV::Element::playHead);
        ASSERT_NE (head, nullptr);
        ASSERT_EQ (head->count, 4u);
        EXPECT_FLOAT_EQ (builder.solid[head->first].x, c.x - 1.0f);
        EXPECT_FLOAT_EQ (builder.solid[head->first + 1].x, c.x + 1.0f);
        EXPECT_EQ (builder.solid[head->first].y, 480.0f);
        EXPECT_EQ (builder.solid[head->first + 2].y, 0.0f);
    }
}

TEST (FrameBuilder, TheVoiceRangeBarRunsAlongTheLeftEdge)
{
    MusicalViewData data;
    data.hasVoicePitchStats = true;
    data.voicePitchMean = 0.0f;
    data.voicePitchStd = 100.0f;
    MV::FrameBuilder builder (atlas());
    builder.build (view (&data, 0.0, 1.0, -1000.0, 1000.0, 100.0f, 2000.0f));
    // 3 sigma -350..250 cents, 1.5 sigma -250..150, in pixels 1000 above the bottom for 0 cents.
    struct Band
    {
        float from, to;
        uint8_t r, g, b;
    };
    // Bands come in drawing order: the outer two, the inner two, then the middle. Sorted by height
    // they meet at 650, 750, 1150 and 1250 without overlap, so no translucent band covers another.
    // The limits all lie on semitone edges, which is why 1.5 sigma, 150 cents, does not appear as
    // exactly -150..150.
    const Band bands[] = { { 650, 0, 255, 69, 0 }, { 2000, 1250, 255, 69, 0 }, { 750, 650, 255, 215, 0 },
                           { 1250, 1150, 255, 215, 0 }, { 1150, 750, 144, 238, 144 } };
    size_t i = 0;
    for (const auto& batch : builder.batches)
    {
        if (batch.element != MV::Element::rangeBar)
            continue;
        // Stops before the table is read past its end if there are too many batches; the check
        // after the loop catches too few.
        ASSERT_LT (i, std::size (bands));
        const auto& band = bands[i++];
        SCOPED_TRACE (i);
        EXPECT_EQ (batch.count, 4u);
        EXPECT_EQ (std::abs (builder.solid[batch.first].x), 6.0f);
        EXPECT_EQ (builder.solid[batch.first].y, band.from);
        EXPECT_EQ (builder.solid[batch.first + 2].y, band.to);
        EXPECT_EQ (juce::roundToInt (batch.colour[0] * 255), band.r);
        EXPECT_EQ (juce::roundToInt (batch.colour[1] * 255), band.g);
        EXPECT_EQ (juce::roundToInt (batch.colour[2] * 255), band.b);
        EXPECT_FLOAT_EQ (batch.colour[3], 0.4f);
    }
    EXPECT_EQ (i, std::size (bands));
}

TEST (FrameBuilder, AFrameAllocatesNothingOnceItsListsAreReserved)
{
    Scene scene;
    // 600 notes 0.3 s apart and 36000 frames of 5 ms both cover 180 s, so the wide range draws
    // everything.
    for (int i = 0; i < 600; ++i)
        scene.notes.push_back (note (i * 0.3, i * 0.3 + 0.25, (float) (i % 24) * 100.0f, { "k", "a" }, i % 3 == 0));
    scene.frames = frames (36000);
    const auto& data = scene.snapshot();
    MV::FrameBuilder builder (atlas());
    // The wide range takes the paired ribbon and the envelope without labels. The narrow one has
    // 1000 frames at about 5.2 ms per pixel, so it takes the stroke and the labels.
    for (const auto& range : { std::pair { 0.0, 180.0 }, std::pair { 10.0, 15.0 } })
    {
        // This first build may allocate while the lists grow. The counter is made only afterwards,
        // so it sees just the second build, which differs in the play position alone.
        builder.build (view (&data, range.first, range.second, -2400, 2400, 960.0f, 500.0f, 12.0f));
        const qotest::ScopedAllocationCount count;
        builder.build (view (&data, range.first, range.second, -2400, 2400, 960.0f, 500.0f, 12.1f));
        EXPECT_EQ (count.allocations(), 0u);
    }
}
