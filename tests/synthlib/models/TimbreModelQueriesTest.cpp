// The timbre model's flat queries on models filled in memory: metadata elements by kind and buffer
// size, decoder-group names, the info record and the frame count.
#include "synthlib/models/TimbreModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace timbreModelQueriesTest
{

namespace
{
// Checks the flat query functions against models filled by hand, without going through a document.
// QueryModel sets the few fields these queries need, and the tests call a length query, then the
// matching read, and compare answers and buffers byte by byte. Buffers start out with a filler
// value, so a write beyond the expected bytes shows up as a failure. The tests own the models,
// buffers and timing lists and keep them alive for the length of the calls.
struct ModelDeleter
{
    void operator() (TimbreModel* m) const { TimbreModelDestroy (m); }
};
using ModelPtr = std::unique_ptr<TimbreModel, ModelDeleter>;

/** A model holding only what the queries read: the metadata from JSON text, the voice map, the
    rate, the hop and the main network's output width. */
struct QueryModel
{
    ModelPtr model { new TimbreModel };
    // The main network holds a plain pointer to this array. The unique_ptr member and the declared
    // destructor keep a QueryModel from being copied or moved, so the address stays valid as long
    // as the object does.
    int32_t outputWidths[1] { 0 };

    explicit QueryModel (const char* metadataJson = "{}", float rate = 32000.0f, int32_t hop = 160, int32_t width = 80)
    {
        // The text has to be a JSON object, because its members are taken out through get<object>
        // and handed over one by one under their own names.
        picojson::value v;
        const std::string error = picojson::parse (v, metadataJson);
        EXPECT_TRUE (error.empty()) << error;
        for (const auto& [name, value] : v.get<picojson::object>())
            model->metadata.emplace (name, value);
        model->settings.sampleRate = rate;
        model->settings.hopSize = hop;
        // Computed in float, as the frame count works with the rounded value: 160 / 32000 gives
        // about 0.005 s for the default arguments.
        model->sequence.framePeriod = static_cast<float> (hop) / rate;
        outputWidths[0] = width;
        // The first output width is the feature width from which the info record derives its
        // stride.
        model->sequence.mainNetwork.groupOutputWidths = outputWidths;
    }
    // The body runs before the members are destroyed, so TimbreModelDestroy sees a null pointer
    // here and not the address of an array inside this object.
    ~QueryModel() { model->sequence.mainNetwork.groupOutputWidths = nullptr; }
    const TimbreModel* get() const { return model.get(); }
};

PhonemeTiming timing (const char* symbol, double start, double end)
{
    // Zeroing the struct first terminates a symbol shorter than the field; strncpy adds no
    // terminator to one that fills it. The note and the flags stay 0.
    PhonemeTiming t {};
    t.start = start;
    t.end = end;
    std::strncpy (t.symbol, symbol, sizeof t.symbol);
    return t;
}
}   // namespace

TEST (TimbreModelQueries, MetadataElementsByKindAndBufferSize)
{
    // Numbers and texts inside an array can be read. The other members cover a text and a number
    // placed directly under a key, and elements of types that have no readable form.
    const QueryModel m (R"({"mean": [440.5], "icon": ["abc"], "text": "abc", "flags": [true, null, [1], {}],
                            "number": 7})");
    struct Case
    {
        const char* key;
        int32_t index;
        int32_t size;     // bytes offered; the buffer is 16 bytes filled with 0x55
        int32_t length;   // answer of the length query
        int32_t result;   // answer of the read
        // The bytes expected at the front of the buffer. Whatever follows them has to keep the
        // filler, so an empty list means that nothing was written.
        std::vector<uint8_t> written;
        // A number read sets the size to 8, even when 16 bytes were offered; a text read and a
        // refusal leave the offered size as it was.
        int32_t sizeAfter;
    };
    const double v = 440.5;
    // The expected bytes are copied out of a double in memory, so the comparison holds for the
    // machine's own byte order.
    std::vector<uint8_t> number (8);
    std::memcpy (number.data(), &v, 8);
    const Case cases[] = {
        { "mean", 0, 16, 8, 0, number, 8 },
        { "mean", 0, 8, 8, 0, number, 8 },
        { "mean", 0, 4, 8, -1, {}, 4 },
        { "mean", 1, 16, -1, -1, {}, 16 },    // past the end
        { "mean", -1, 16, -1, -1, {}, 16 },   // negative index
        { "icon", 0, 4, 3, 0, { 'a', 'b', 'c', 0 }, 4 },
        { "icon", 0, 6, 3, 0, { 'a', 'b', 'c', 0, 0, 0 }, 6 },   // padded with zeros like strncpy
        { "icon", 0, 3, 3, 0, { 'a', 'b', 'c' }, 3 },            // no terminator
        { "icon", 0, 2, 3, -1, {}, 2 },
        { "text", 0, 16, -1, -1, {}, 16 },   // a text directly under the key
        { "number", 0, 16, -1, -1, {}, 16 },
        { "flags", 0, 16, -1, -1, {}, 16 },   // boolean
        { "flags", 1, 16, -1, -1, {}, 16 },   // null
        { "flags", 2, 16, -1, -1, {}, 16 },   // array
        { "flags", 3, 16, -1, -1, {}, 16 },   // object
        { "absent", 0, 16, -1, -1, {}, 16 },
        { "Mean", 0, 16, -1, -1, {}, 16 },   // keys compare exactly
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.key) + "[" + std::to_string (c.index) + "] size " + std::to_string (c.size));
        const MetadataQuery query { c.key, c.index };
        EXPECT_EQ (TimbreModelGetMetadataLength (m.get(), &query), c.length);
        // A fresh buffer for each row, so bytes from an earlier read cannot pass for the result of
        // this one.
        std::vector<uint8_t> bytes (16, 0x55);
        MetadataBuffer buffer { bytes.data(), c.size };
        EXPECT_EQ (TimbreModelGetMetadata (m.get(), &query, &buffer), c.result);
        EXPECT_EQ (buffer.size, c.sizeAfter);
        for (size_t i = 0; i < bytes.size(); ++i)
            EXPECT_EQ (bytes[i], i < c.written.size() ? c.written[i] : 0x55) << "byte " << i;
    }
}

TEST (TimbreModelQueries, ModelWithoutMetadataAnswersMinusOne)
{
    const QueryModel m;
    // A key that the writer's models do carry, with an otherwise valid query and buffer, so the
    // missing metadata alone decides the answer.
    const MetadataQuery query { "decoder_group_pitch_mean", 0 };
    double value = 0.0;
    MetadataBuffer buffer { &value, 8 };
    EXPECT_EQ (TimbreModelGetMetadataLength (m.get(), &query), -1);
    EXPECT_EQ (TimbreModelGetMetadata (m.get(), &query, &buffer), -1);
}

TEST (TimbreModelQueries, NullPointersAndNegativeSizesAnswerMinusOne)
{
    const QueryModel m (R"({"mean": [1.5], "icon": ["abc"]})");
    // Both elements exist, so each refusal below comes from the one argument that is null or
    // negative.
    const MetadataQuery mean { "mean", 0 }, icon { "icon", 0 }, noKey { nullptr, 0 };
    char bytes[16] {};
    // A size of -1 taken as unsigned would look like a huge buffer and let the text through; the
    // read has to compare it as a signed number.
    MetadataBuffer buffer { bytes, 16 }, negative { bytes, -1 }, noData { nullptr, 16 };
    EXPECT_EQ (TimbreModelGetMetadataLength (nullptr, &mean), -1);
    EXPECT_EQ (TimbreModelGetMetadataLength (m.get(), nullptr), -1);
    EXPECT_EQ (TimbreModelGetMetadataLength (m.get(), &noKey), -1);
    EXPECT_EQ (TimbreModelGetMetadata (nullptr, &mean, &buffer), -1);
    EXPECT_EQ (TimbreModelGetMetadata (m.get(), nullptr, &buffer), -1);
    EXPECT_EQ (TimbreModelGetMetadata (m.get(), &mean, nullptr), -1);
    EXPECT_EQ (TimbreModelGetMetadata (m.get(), &noKey, &buffer), -1);
    EXPECT_EQ (TimbreModelGetMetadata (m.get(), &mean, &noData), -1);
    EXPECT_EQ (TimbreModelGetMetadata (m.get(), &icon, &negative), -1);
    EXPECT_EQ (negative.size, -1);

    TimbreModelInfo info {};
    EXPECT_EQ (TimbreModelGetInfo (nullptr, &info), -1);
    EXPECT_EQ (TimbreModelGetInfo (m.get(), nullptr), -1);
    EXPECT_EQ (TimbreModelGetGroupNameLength (nullptr, 0), -1);
    EXPECT_EQ (TimbreModelGetGroupName (nullptr, 0, bytes, 16), -1);
    EXPECT_EQ (TimbreModelGetFrameCount (nullptr, nullptr), -1);
    EXPECT_EQ (TimbreModelGetFrameCount (m.get(), nullptr), -1);
    // Destroying null has to return quietly; the test passes by getting past this call.
    TimbreModelDestroy (nullptr);
}

TEST (TimbreModelQueries, GroupNamesTakeTheFirstNameInByteOrder)
{
    QueryModel m;
    // Two names share index 0, with the later one in byte order written first, so the answer
    // "alpha" cannot come from the order of this list. Index 1 is left unused.
    m.model->voiceMap = { { "beta", 0 }, { "alpha", 0 }, { "Zed", 2 }, { "longname", 3 } };
    struct Case
    {
        int32_t group;
        int32_t size;
        // The full length of the name whatever size is offered: "longname" answers 8 even where
        // the read copies 4 characters.
        int32_t length;
        int32_t result;
        std::vector<char> written;   // the buffer is 10 bytes filled with '#'
    };
    // Unlike a metadata text, a group name that does not fit is cut and still answers 0. A shorter
    // name is padded with zeros: "alpha" in 10 bytes gets five of them.
    const Case cases[] = {
        { 0, 10, 5, 0, { 'a', 'l', 'p', 'h', 'a', 0, 0, 0, 0, 0 } },
        { 2, 4, 3, 0, { 'Z', 'e', 'd', 0 } },
        { 3, 4, 8, 0, { 'l', 'o', 'n', 'g' } },   // cut to the size, no terminator
        { 3, 0, 8, 0, {} },
        { 1, 10, -1, -1, {} },   // an index no name carries
        { -1, 10, -1, -1, {} },
        { 0, -1, 5, -1, {} },   // a negative size
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("group " + std::to_string (c.group) + " size " + std::to_string (c.size));
        EXPECT_EQ (TimbreModelGetGroupNameLength (m.get(), c.group), c.length);
        std::vector<char> bytes (10, '#');
        EXPECT_EQ (TimbreModelGetGroupName (m.get(), c.group, bytes.data(), c.size), c.result);
        for (size_t i = 0; i < bytes.size(); ++i)
            EXPECT_EQ (bytes[i], i < c.written.size() ? c.written[i] : '#') << "byte " << i;
    }
    EXPECT_EQ (TimbreModelGetGroupName (m.get(), 0, nullptr, 10), -1);
}

TEST (TimbreModelQueries, InfoReportsStrideAndContextColumns)
{
    QueryModel m ("{}", 44100.9f, 256, 80);
    // Set apart from the voice map, which stays empty here, so the reported group count has to
    // come from this field.
    m.model->voiceCount = 3;
    m.model->vocoderKind = 1;
    TimbreModelInfo info {};
    ASSERT_EQ (TimbreModelGetInfo (m.get(), &info), 0);
    // The rate is truncated and not rounded: 44100.9 gives 44100. The stride below is 80 features
    // plus 7 context columns, 87.
    EXPECT_EQ (info.sampleRate, 44100);
    EXPECT_EQ (info.hopSize, 256);
    EXPECT_EQ (info.decoderGroupCount, 3);
    EXPECT_EQ (info.featureStride, 87);
    EXPECT_EQ (info.contextColumns, 7);
    EXPECT_EQ (info.vocoderKind, 1);
}

TEST (TimbreModelQueries, FrameCountTruncatesTheLastEndByTheFramePeriod)
{
    // 240 / 48000 as a float lies just below 0.005, so 1.0 s holds 200 whole frames, not 199.
    const QueryModel m ("{}", 48000.0f, 240);
    struct Case
    {
        std::vector<PhonemeTiming> timings;
        int32_t count;   // the list's count (may differ from the entries)
        int32_t frames;
    };
    // The second entry's end counts even when it is a continuation: 2.0 s gives 400 frames. An end
    // of 0.0049 s is 0.98 of a frame and gives 0. 1e12 s would be about 2e14 frames, which no
    // 32-bit count can hold, and a NaN has no frame number.
    const Case cases[] = {
        { { timing ("sil", 0.0, 0.5), timing ("a", 0.5, 1.0) }, 2, 200 },
        { { timing ("a", 0.0, 0.0049) }, 1, 0 },
        { { timing ("a", 0.0, 1.0) }, 0, 0 },    // empty list
        { { timing ("a", 0.0, 1.0) }, -3, 0 },   // negative count: empty
        { { timing ("-", 0.0, 1.0) }, 1, 0 },    // nothing but continuations: the run writes nothing
        { { timing ("a", 0.0, 1.0), timing ("-", 1.0, 2.0) }, 2, 400 },
        { { timing ("a", 0.0, -1.0) }, 1, -1 },   // a negative end
        { { timing ("a", 0.0, 1e12) }, 1, -1 },   // beyond 32 bits
        { { timing ("a", 0.0, std::nan ("")) }, 1, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.timings.size());
        // The list points into the row's vector without copying it; the cast is needed because its
        // entry pointer is not const.
        const PhonemeTimingList list { const_cast<PhonemeTiming*> (c.timings.data()), c.count };
        EXPECT_EQ (TimbreModelGetFrameCount (m.get(), &list), c.frames);
    }
    const PhonemeTimingList noEntries { nullptr, 2 };
    EXPECT_EQ (TimbreModelGetFrameCount (m.get(), &noEntries), -1);
}

}   // namespace timbreModelQueriesTest
