/*
 * Runs loadModelData on small voices written to a temporary folder and checks the model data that
 * comes back. The model files are short texts whose key=value words, such as fail=1 or rate=44100,
 * steer SynthDouble, which stands in for the synthesis library. A test writes the files first,
 * then passes either a configuration object or a path to a JSON file or a timbre model, and reads
 * the handles, names and defaults from the result. The double counts its live handles for the
 * whole process, so a check for zero is valid only once the loaded data has been released. The
 * last test calls the file helpers directly.
 */
#include "engine/runtime/ModelLoading.h"
#include "synthlib/core/Base64.h"
#include "tests/engine/support/SynthDouble.h"
#include "tests/support/ScopedAppDataFolders.h"
#include "tools/voicegen/ModelWriter.h"

#include <gtest/gtest.h>

namespace modelLoadingTest
{

using namespace enginetest;
using Kesto::loadModelData;

namespace
{
// Owns a temporary folder for the length of a scope. Its files exist only while it lives, so it
// has to be declared before anything that loads from it.
struct Folder
{
    Folder()
        : root (qotest::uniqueTempFolder ("qo-model-loading"))
    {
        root.createDirectory();
    }
    // Recursive, because the folder holds model files and, in one test, a subfolder as well.
    ~Folder() { root.deleteRecursively(); }

    std::string write (const char* name, const std::string& text) const
    {
        const auto file = root.getChildFile (name);
        // The two false arguments ask for UTF-8 without a byte order mark, and "\n" fixes the line
        // ending, so the bytes on disk are the same on every platform.
        file.replaceWithText (text, false, false, "\n");
        return file.getFullPathName().toStdString();
    }
    // Only builds the path and does not create the file, so it also serves for files that are
    // meant to be missing.
    std::string path (const char* name) const { return root.getChildFile (name).getFullPathName().toStdString(); }

    juce::File root;
};

// Builds the object form of a configuration, naming the three files that Voice writes. Tests
// overwrite or remove single properties of the result to vary one setting at a time.
juce::var configObject (const Folder& f)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("TIMBRE_MODEL", juce::String (f.path ("voice.vtbr")));
    o->setProperty ("PITCH_MODEL", juce::String (f.path ("voice.vpit")));
    // The JSON text further down spells this key in the same way; the object and file forms have
    // to agree on it.
    o->setProperty ("TIMING_MOODEL", juce::String (f.path ("voice.vtmg")));
    o->setProperty ("TIMING_SINGER", 2);
    o->setProperty ("DEFAULT_SINGER_ID", 1);
    o->setProperty ("DEFAULT_PITCH_SINGER_ID", 1);
    o->setProperty ("USE_PITCH_MODEL_ENCODER", true);
    // The var takes a counted reference to the object, which is what frees it later. Copies of the
    // var share the same object, so a change through one is seen through the others.
    return juce::var (o);
}

// Selects the object form by setting modelConfig. The model name and voice bank identifier are
// there to be found again in the loaded data.
RozovARConfig objectConfig (const juce::var& object)
{
    RozovARConfig c;
    c.modelConfig = object;
    c.modelName = "style";
    c.voiceBankIdentifier = "bank";
    c.singerStyleIndex = 3;
    return c;
}

// Selects the path form: modelConfig stays unset, so the loader has only modelFilePath to go by.
RozovARConfig pathConfig (const std::string& path)
{
    RozovARConfig c;
    c.modelFilePath = juce::String (path);
    return c;
}

// Writes a complete set of model files by being constructed, and keeps no state itself. The extra
// texts are added to the standard ones to alter one model. A second Voice in the same folder
// replaces the files of the first.
struct Voice
{
    explicit Voice (const Folder& f, const std::string& pitchExtra = {}, const std::string& timbreExtra = {},
                    const std::string& timingExtra = {})
    {
        f.write ("voice.vtmg", timingText (timingExtra));
        f.write ("voice.vpit", pitchText (4, 2, pitchExtra));
        f.write ("voice.vtbr", timbreText (6, 2, timbreExtra));
    }
};

// Makes a valid 4 by 4 PNG as base64 text without line breaks to handle, so it can stand as a
// single icon= word in a timbre text.
std::string pngIconBase64()
{
    juce::Image image (juce::Image::RGB, 4, 4, true);
    image.setPixelAt (1, 1, juce::Colours::red);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return Dorn::Base64Encode (out.getData(), out.getDataSize());
}

// Adds up the double's counters over all kinds of handle. A result above zero after the data has
// gone means that something was not released.
int liveHandles()
{
    int n = 0;
    for (auto& l : SynthDouble::live)
        n += l.load();
    return n;
}
}   // namespace

TEST (ModelLoading, ObjectFormLoadsTheFiveModelsWithNamesAndMetadata)
{
    Folder f;
    Voice voice (f, "names=low,high", "names=alpha,beta icon=" + pngIconBase64());
    {
        // The inner scope ends the life of the data before the count of zero is checked below.
        // Inside it five handles are live: timing, pitch, real-time pitch, timbre and real-time
        // synthesizer.
        const auto data = loadModelData (objectConfig (configObject (f)), SynthDouble::table());
        ASSERT_TRUE (data->isComplete());
        EXPECT_EQ (data->fileSet.timingSinger, 2);
        EXPECT_EQ (data->fileSet.defaultSinger, 1);
        EXPECT_TRUE (data->fileSet.usePitchModelEncoder);
        // Names are mapped to their position in the list, so "low,high" gives low 0 and high 1.
        EXPECT_EQ (data->singerNames, (std::map<std::string, int> { { "low", 0 }, { "high", 1 } }));
        EXPECT_EQ (data->groupNames, (std::map<std::string, int> { { "alpha", 0 }, { "beta", 1 } }));
        EXPECT_EQ (data->singerCount, 2);
        EXPECT_EQ (data->groupCount, 2);
        EXPECT_EQ (data->pitchInfo.curveStride, 13);
        EXPECT_EQ (data->timbreInfo.featureStride, 13);
        EXPECT_EQ (data->synthLatency, 320);
        EXPECT_EQ (data->vocoderModel, nullptr);
        EXPECT_EQ (data->config.voiceBankIdentifier, "bank");
        EXPECT_EQ (data->modelNameText, "style");
        ASSERT_EQ (data->groupInfos.size(), 2u);
        // Group 1 has a mean of -200 where group 0 has -300, as a later test checks, so metadata
        // read for the wrong group would show.
        EXPECT_FLOAT_EQ (data->groupInfos[1].pitchMean, -200.0f);
        EXPECT_FLOAT_EQ (data->groupInfos[1].pitchStd, 151.0f);
        ASSERT_TRUE (data->groupInfos[0].icon.isValid());
        EXPECT_EQ (data->groupInfos[0].icon.getWidth(), 4);
        EXPECT_EQ (liveHandles(), 5);
    }
    EXPECT_EQ (liveHandles(), 0);
}

TEST (ModelLoading, ObjectFormListsMapsAndDefaults)
{
    Folder f;
    // A "-" stands for an entry without a name. It keeps its position but is left out of the name
    // map, so "b" is still number 1.
    Voice voice (f, "names=-,b", "names=-,g1,g2 groups=3");
    auto object = configObject (f);
    // A single number in place of a list is accepted and read as a list of one.
    object.getDynamicObject()->setProperty ("HEURISTIC_MODULATION_SINGER_LIST", 7);
    juce::Array<juce::var> map;
    for (auto [key, value] : { std::pair { "s3", 5 }, { "s3", 9 }, { "x12", 4 } })
    {
        // Each pair gets an object of its own, since one object cannot hold "s3" twice. The later
        // entry wins, so 3 maps to 9 and not 5. "x12" shows that the letter before the number need
        // not be an s.
        auto* e = new juce::DynamicObject();
        e->setProperty (key, value);
        map.add (juce::var (e));
    }
    object.getDynamicObject()->setProperty ("DEFAULT_PITCH_SINGER_MAP", map);
    // A value of -1 asks the loader to choose. The three results below come from the loaded models
    // and not from the configuration.
    object.getDynamicObject()->setProperty ("DEFAULT_SINGER_ID", -1);
    object.getDynamicObject()->setProperty ("DEFAULT_PITCH_SINGER_ID", -1);
    object.getDynamicObject()->setProperty ("TIMING_SINGER", -1);

    const auto data = loadModelData (objectConfig (object), SynthDouble::table());
    ASSERT_TRUE (data->isComplete());
    EXPECT_EQ (data->fileSet.heuristicModulationSingers, std::vector<int> { 7 });
    EXPECT_EQ (data->fileSet.defaultPitchSingerMap, (std::map<int, int> { { 3, 9 }, { 12, 4 } }));
    EXPECT_EQ (data->fileSet.defaultSinger, 1);   // the first named group
    // Pitch singer 0 has no name here and is chosen all the same, unlike group 0 above, which is
    // passed over.
    EXPECT_EQ (data->fileSet.defaultPitchSinger, 0);
    EXPECT_EQ (data->fileSet.timingSinger, 0);
    EXPECT_EQ (data->singerNames, (std::map<std::string, int> { { "b", 1 } }));

    // Without the property the list is empty, not a list holding a 0. Reading the object needs no
    // model files, so the parsing function is called directly.
    object.getDynamicObject()->removeProperty ("HEURISTIC_MODULATION_SINGER_LIST");
    EXPECT_TRUE (Kesto::modelFileSetFromObject (object).heuristicModulationSingers.empty());
}

TEST (ModelLoading, ConfigurationValuesThatCannotBeReadThrow)
{
    Folder f;
    Voice voice (f);
    struct Case
    {
        const char* name;
        const char* key;
        juce::var value;
    };
    juce::Array<juce::var> badMap;
    auto* entry = new juce::DynamicObject();
    // The digits are followed by another character. The keys "s3" and "x12" above are accepted, so
    // what comes after the letter has to be a number to its end.
    entry->setProperty ("s3x", 1);
    badMap.add (juce::var (entry));
    // Both numbers are whole but too large: 1.0e12 and 2 to the power 40, about 1.1e12, exceed the
    // largest 32-bit int, 2,147,483,647. They have to be refused, not cut down to some other
    // singer number.
    const Case cases[] = {
        { "integer beyond int", "TIMING_SINGER", juce::var (1.0e12) },
        { "64-bit integer beyond int", "DEFAULT_SINGER_ID", juce::var ((juce::int64) 1 << 40) },
        { "map key without a number", "DEFAULT_PITCH_SINGER_MAP", juce::var (badMap) },
    };
    for (const auto& c : cases)
    {
        auto object = configObject (f);
        object.getDynamicObject()->setProperty (c.key, c.value);
        EXPECT_ANY_THROW (loadModelData (objectConfig (object), SynthDouble::table())) << c.name;
    }
    EXPECT_EQ (liveHandles(), 0);

    // An object without "TIMBRE_MODEL": empty paths, and reading the first model file fails.
    const juce::var empty (new juce::DynamicObject());
    empty.getDynamicObject()->setProperty ("PITCH_MODEL", "x");
    // Parsing alone succeeds, and a missing timing singer reads as -1. The exception below comes
    // only when the files are read.
    EXPECT_EQ (Kesto::modelFileSetFromObject (empty).timingSinger, -1);
    EXPECT_ANY_THROW (loadModelData (objectConfig (empty), SynthDouble::table()));

    // No object and no path: empty model data, nothing thrown.
    const auto none = loadModelData (RozovARConfig(), SynthDouble::table());
    EXPECT_FALSE (none->isComplete());
    EXPECT_EQ (none->timingModel, nullptr);
}

TEST (ModelLoading, JsonFileFormPlainOrInTheContainer)
{
    Folder f;
    Voice voice (f);
    const std::string json = "{\"TIMBRE_MODEL\":\"" + f.path ("voice.vtbr") + "\",\"PITCH_MODEL\":\""
        + f.path ("voice.vpit") + "\",\"TIMING_MOODEL\":\"" + f.path ("voice.vtmg")
        + "\",\"TIMING_SINGER\":3.9,\"HEURISTIC_MODULATION_SINGER_LIST\":[1,null,4],"
          "\"DEFAULT_PITCH_SINGER_MAP\":[{\"z1\":2,\"a7\":8},{\"s7\":3}],"
          "\"USE_PITCH_MODEL_ENCODER\":true}";
    // The same JSON text is wrapped in a container, so one set of expectations serves both files
    // in the loop.
    const auto container = voicegen::EncodeModelContainer (json, "VTMB", 77);
    const auto plainPath = f.write ("plain.json", json);
    const auto containerPath = f.path ("scrambled.cfg");
    // Written as raw bytes, because write() treats its input as text and converts line endings,
    // which could alter a container.
    f.root.getChildFile ("scrambled.cfg").replaceWithData (container.data(), container.size());

    for (const auto& path : { plainPath, containerPath })
    {
        const auto data = loadModelData (pathConfig (path), SynthDouble::table());
        ASSERT_TRUE (data->isComplete()) << path;
        // The fraction is cut off, not rounded: 3.9 gives 3. In the list on the next line, null
        // becomes 0 and keeps its place.
        EXPECT_EQ (data->fileSet.timingSinger, 3);
        EXPECT_EQ (data->fileSet.heuristicModulationSingers, (std::vector<int> { 1, 0, 4 }));
        // The first member in key order: "a7" before "z1"; the later "s7" replaces it.
        EXPECT_EQ (data->fileSet.defaultPitchSingerMap, (std::map<int, int> { { 7, 3 } }));
        EXPECT_TRUE (data->fileSet.usePitchModelEncoder);
        EXPECT_EQ (data->fileSet.defaultSinger, 0);   // missing: 0
    }

    // A configuration with a value of the wrong type throws; it is not taken for a timbre model.
    for (const char* bad : { "\"TIMING_SINGER\":\"2\"", "\"USE_PITCH_MODEL_ENCODER\":1",
                             "\"DEFAULT_PITCH_SINGER_MAP\":[{\"sx\":1}]", "\"TIMING_SINGER\":3e10" })
    {
        // Each text replaces the last one in bad.json. The four values are a string for an
        // integer, a number for a boolean, a map key without digits, and 3e10, which is beyond the
        // range of an int.
        const auto path = f.write ("bad.json", "{\"TIMBRE_MODEL\":\"" + f.path ("voice.vtbr") + "\"," + bad + "}");
        EXPECT_ANY_THROW (loadModelData (pathConfig (path), SynthDouble::table())) << bad;
    }
}

// Given only a timbre model, the loader searches the same folder for the pitch and timing models.
// The order is the same stem first, then the stem "default", then the first name in byte order.
TEST (ModelLoading, TimbreFileFormFindsTheCompanionFiles)
{
    struct Case
    {
        const char* name;
        std::vector<const char*> files;
        const char* expectedPitch;
        int expectedPitchSinger;
    };
    // The pitch files of a case have identical contents, so the expected singer depends only on
    // how the file was found: 0 for the timbre model's own stem, 6 otherwise. In the last case "C"
    // comes before "a" because its byte value is 67 against 97, which a comparison that ignores
    // case would reverse.
    const Case cases[] = {
        { "same name first", { "voice.vpit", "default.vpit", "b.vpit" }, "voice.vpit", 0 },
        { "default next", { "default.vpit", "a.vpit" }, "default.vpit", 6 },
        { "first in byte order", { "b.vpit", "a.vpit", "C.vpit" }, "C.vpit", 6 },
    };
    for (const auto& c : cases)
    {
        // A new folder for each case, or the pitch files of the one before would still be found.
        Folder f;
        f.write ("voice.vtbr", timbreText());
        f.write ("z.vtmg", timingText());
        f.write ("y.vtmg", timingText());
        // By name this would come before y.vtmg, so matching folders would make the check of the
        // timing path fail.
        f.root.getChildFile ("x.vtmg").createDirectory();   // folders never match
        for (const auto* name : c.files)
            f.write (name, pitchText());
        const auto data = loadModelData (pathConfig (f.path ("voice.vtbr")), SynthDouble::table());
        ASSERT_TRUE (data->isComplete()) << c.name;
        EXPECT_EQ (data->fileSet.pitchModelPath, f.path (c.expectedPitch)) << c.name;
        EXPECT_EQ (data->fileSet.timingModelPath, f.path ("y.vtmg")) << c.name;
        EXPECT_EQ (data->fileSet.defaultPitchSinger, c.expectedPitchSinger) << c.name;
        // The timing model shares no stem with voice.vtbr and is not called default, so this is
        // the value for a file found by order alone.
        EXPECT_EQ (data->fileSet.timingSinger, 24) << c.name;
        EXPECT_EQ (data->fileSet.defaultSinger, 0) << c.name;
    }

    // Not JSON, a JSON object without "TIMBRE_MODEL", or text nested past any configuration: the path
    // is the timbre model itself (which the double then refuses, as it is not a timbre "file").
    Folder f;
    f.write ("t.vtmg", timingText());
    f.write ("p.vpit", pitchText());
    for (const std::string& text :
         { std::string ("{\"PITCH_MODEL\":\"x\"}"), std::string (300, '['), timbreText (6, 2, "names=-,-") })
    {
        const auto path = f.write ("voice.vtbr", text);
        const auto data = loadModelData (pathConfig (path), SynthDouble::table());
        EXPECT_EQ (data->fileSet.timbreModelPath, path);
        EXPECT_EQ (data->fileSet.pitchModelPath, f.path ("p.vpit"));
        // Only the last text gives a timbre model. A refusal by the library leaves a null handle
        // and incomplete data, whereas a file that cannot be read throws.
        if (data->timbreModel != nullptr)
        {
            EXPECT_EQ (data->fileSet.defaultSinger, -1);   // the last text: no group has a name
        }
    }
}

// The loader makes its handles in a fixed order and stops at the first model it cannot use. It
// does not throw then, but returns the handles made so far with isComplete() false.
TEST (ModelLoading, VoicesTheAudioPathCannotRunLoadIncomplete)
{
    struct Case
    {
        const char* name;
        std::string pitch, timbre, timing;
        bool complete;
        int lastMade;                   // the kind of the last handle present
        const char* reason = nullptr;   // in the reason the voice gives, when set
    };
    // Some rows sit on either side of a limit: a pitch width of 1015 passes and 1016 fails, a
    // timbre width of 1017 passes and 1018 fails. In the last row a frame of one sample pays
    // 187,500 units, less than its cost of 200,000, yet the voice is accepted, because without
    // look-back or latency there is little to prime.
    const Case cases[] = {
        { "accepted", "", "", "", true, realtimeSynthKind },
        { "timing refused", "", "", "fail=1", false, -1 },
        { "pitch refused", "fail=1", "", "", false, timingKind },
        { "pitch rate", "rate=44100", "", "", false, pitchKind },
        { "no singer", "singers=0", "", "", false, pitchKind },
        { "hop too large", "hop=300", "hop=300", "", false, pitchKind },
        { "curve too wide", "width=1016", "", "", false, pitchKind },
        { "timbre refused", "", "fail=1", "", false, realtimePitchKind },
        { "timbre rate", "", "rate=48000", "", false, timbreKind },
        { "hops differ", "", "hop=128", "", false, timbreKind },
        { "features too wide", "", "width=1018", "", false, timbreKind },
        { "no group", "", "groups=0", "", false, timbreKind },
        { "widest rows accepted", "width=1015", "width=1017", "", true, realtimeSynthKind },
        { "smallest hop accepted", "hop=1", "hop=1", "", true, realtimeSynthKind },
        // After a costly start the models catch up by what the samples played pay (187,500 units a sample): a
        // frame of 16 samples that costs more than its 3,000,000 never would.
        { "a frame dearer than its samples pay", "hop=16 work=3000000", "hop=16", "", false, timbreKind,
          "the voice would never sound" },
        { "a dear frame whose priming is small enough to do at once", "hop=1 work=200000 lookback=0", "hop=1 latency=0",
          "", true, realtimeSynthKind },
    };
    for (const auto& c : cases)
    {
        Folder f;
        f.write ("voice.vtmg", timingText (c.timing));
        // The word "pitch" or "timbre" alone is enough for a usable model, as the first row shows;
        // the row's text changes just the values it names.
        f.write ("voice.vpit", "pitch " + c.pitch);
        f.write ("voice.vtbr", "timbre " + c.timbre);
        const auto data = loadModelData (objectConfig (configObject (f)), SynthDouble::table());
        EXPECT_EQ (data->isComplete(), c.complete) << c.name;
        if (c.reason != nullptr)
        {
            EXPECT_NE (data->incompleteReason.find (c.reason), std::string::npos) << data->incompleteReason;
        }
        // The order has to follow the numbering of the kinds, since the index is compared with
        // lastMade below.
        const void* handles[] = { data->timingModel, data->pitchModel, data->realtimePitch, data->timbreModel,
                                  data->realtimeSynth };
        // Handles up to lastMade must be present and those after it null. With pitchKind, the
        // timing and pitch models exist and the other three do not; with -1 none exists.
        for (int k = 0; k < numKinds; ++k)
            EXPECT_EQ (handles[k] != nullptr, k <= c.lastMade) << c.name << " kind " << k;
    }
    // Incomplete data has to release its handles just as complete data does.
    EXPECT_EQ (liveHandles(), 0);
}

// A voice without metadata still loads complete, with no group entries at all. An icon that cannot
// be decoded costs only the icon: both groups keep their entries and pitch values.
TEST (ModelLoading, GroupMetadataIsAllOrNothing)
{
    Folder f;
    {
        Voice voice (f, "", "meta=0");
        const auto data = loadModelData (objectConfig (configObject (f)), SynthDouble::table());
        EXPECT_TRUE (data->isComplete());
        EXPECT_TRUE (data->groupInfos.empty());
    }
    // A PNG cut short, and one whose checksum fails (the framework's own loader crashes on that).
    auto damaged = Dorn::Base64Decode (pngIconBase64());
    auto checksum = damaged;
    // A PNG ends with a 12-byte closing chunk, preceded by the 4-byte checksum of the chunk before
    // it. Byte 20 from the end therefore comes ahead of that checksum, which no longer matches.
    // Nothing is expected of the decoded image, only that the call returns.
    checksum[checksum.size() - 20] ^= 0x55;
    (void) Kesto::decodeGroupIcon (Dorn::Base64Encode (checksum.data(), checksum.size()));
    damaged.resize (damaged.size() / 2 + 1);
    const auto damagedText = Dorn::Base64Encode (damaged.data(), damaged.size());
    for (const std::string& icon :
         { std::string ("bm90IGFuIGltYWdl"), std::string ("????"), std::string ("QUJD"), damagedText })
    {   // not an image, not base64, 3 bytes, a damaged PNG
        // Rewrites the three files in the same folder, so each round loads a voice with the next
        // icon.
        Voice voice (f, "", "icon=" + icon);
        const auto data = loadModelData (objectConfig (configObject (f)), SynthDouble::table());
        ASSERT_EQ (data->groupInfos.size(), 2u) << icon;
        EXPECT_FALSE (data->groupInfos[0].icon.isValid()) << icon;
        EXPECT_FLOAT_EQ (data->groupInfos[0].pitchMean, -300.0f);
    }
}

TEST (ModelLoading, GroupIconsArePngJpegOrGifUpToTheirSideLimit)
{
    // Encodes a black image of the given size in memory. The GIF is given as bytes instead,
    // because JUCE reads that format but does not write it.
    const auto base64Of = [] (juce::ImageFileFormat&& format, int width, int height)
    {
        juce::Image image (juce::Image::RGB, width, height, true);
        juce::MemoryOutputStream out;
        format.writeImageToStream (image, out);
        return Dorn::Base64Encode (out.getData(), out.getDataSize());
    };
    // One red pixel: a two-colour palette and one LZW-coded index.
    const uint8_t gif[] = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0, 0, 0,  0,
                            0,   ',', 0,   0,   0,   0,   1, 0, 1, 0, 0,    2, 2, 0x44, 1, 0, ';' };
    const int limit = Kesto::maximumGroupIconSide;
    ASSERT_EQ (limit, 4096);
    // The limit applies to each side by itself: 4096 by 1 is accepted, while 4097 by 1 and 1 by
    // 4097 are refused although they hold few pixels. The JPEG has unequal sides, so a width taken
    // from the height would show.
    const struct
    {
        const char* what;
        std::string text;
        int width;   // 0: refused
    } cases[] = {
        { "PNG", pngIconBase64(), 4 },
        { "PNG as wide as the limit", base64Of (juce::PNGImageFormat(), limit, 1), limit },
        { "PNG wider than the limit", base64Of (juce::PNGImageFormat(), limit + 1, 1), 0 },
        { "PNG taller than the limit", base64Of (juce::PNGImageFormat(), 1, limit + 1), 0 },
        { "JPEG", base64Of (juce::JPEGImageFormat(), 16, 8), 16 },
        { "GIF", Dorn::Base64Encode (gif, sizeof gif), 1 },
    };
    for (const auto& c : cases)
    {
        const auto icon = Kesto::decodeGroupIcon (c.text);
        EXPECT_EQ (icon.isValid() ? icon.getWidth() : 0, c.width) << c.what;
    }
}

TEST (ModelLoading, FailuresMidwayReleaseWhatWasMade)
{
    Folder f;
    Voice voice (f);
    auto object = configObject (f);
    // The timing and pitch models are made before the timbre file is read, so the exception leaves
    // with handles already made, and these have to be released on the way out.
    object.getDynamicObject()->setProperty ("TIMBRE_MODEL", juce::String (f.path ("missing.vtbr")));
    EXPECT_ANY_THROW (loadModelData (objectConfig (object), SynthDouble::table()));
    EXPECT_EQ (liveHandles(), 0);

    // A stop request is looked at before every load.
    int asked = 0;
    // The callback answers false twice and true the third time, which lets the timing and pitch
    // models load but not the timbre model. Stopping is not an error: the data comes back
    // incomplete, still owning what was made.
    const auto stopped =
        loadModelData (objectConfig (configObject (f)), SynthDouble::table(), [&asked] { return ++asked > 2; });
    EXPECT_FALSE (stopped->isComplete());
    EXPECT_NE (stopped->pitchModel, nullptr);
    EXPECT_EQ (stopped->timbreModel, nullptr);
}

TEST (ModelLoading, FileHelpers)
{
    Folder f;
    // A missing file and an empty path throw, while an existing file of no length is a valid,
    // empty result.
    EXPECT_THROW (Kesto::readFileBytes (f.path ("missing")), std::runtime_error);
    EXPECT_THROW (Kesto::readFileBytes (""), std::runtime_error);
    EXPECT_TRUE (Kesto::readFileBytes (f.write ("empty", "")).empty());
    EXPECT_EQ (Kesto::readFileBytes (f.write ("abc", "abc")).size(), 3u);

    // The top level has to be an object, so a well-formed array is refused like broken text. An
    // empty object is accepted below, as this function does not check which keys are present.
    EXPECT_THROW (Kesto::readModelJson (f.write ("array.json", "[1]")), std::runtime_error);
    EXPECT_THROW (Kesto::readModelJson (f.write ("broken.json", "{\"a\":")), std::runtime_error);
    // A container of exactly the header gives empty text, which is not JSON.
    const auto header = voicegen::EncodeModelContainer ("", "VPIT", 1);
    f.root.getChildFile ("header").replaceWithData (header.data(), header.size());
    EXPECT_THROW (Kesto::readModelJson (f.path ("header")), std::runtime_error);
    EXPECT_EQ (Kesto::readModelJson (f.write ("small.json", "{}")).size(), 0u);

    f.write ("b.vpit", "");
    f.write ("a.vpit", "");
    // The path need not exist; it only says where to look. Neither file is called any or default,
    // so the first in byte order is taken, although it was written second.
    EXPECT_EQ (Kesto::findModelFile (f.path ("any.vtbr"), "*.vpit"), f.path ("a.vpit"));
    // When the path is itself a folder, the search is in that folder and not in its parent.
    EXPECT_EQ (Kesto::findModelFile (f.root.getFullPathName().toStdString(), "*.vpit"), f.path ("a.vpit"));
    // No match gives an empty string and does not throw, so a caller has to check for it.
    EXPECT_EQ (Kesto::findModelFile (f.path ("any.vtbr"), "*.vtmg"), "");
}

}   // namespace modelLoadingTest
