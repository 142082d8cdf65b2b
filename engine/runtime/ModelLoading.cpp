/*
 * Turns a voice request into a filled ModelData in two stages. First loadModelData settles which
 * files and singer numbers apply, from an object, a JSON file or the files beside a timbre model;
 * then loadModels opens the timing, pitch and timbre models in that order and builds the real-time
 * objects on them. Later steps read what earlier ones stored in ModelData, so their order matters.
 * An unreadable file or a bad configuration value throws, while a refused model sets
 * incompleteReason and ends the loading with what is there so far. A stop request ends it too, but
 * leaves no reason.
 */
#include "engine/runtime/ModelLoading.h"

#include "engine/runtime/SharedModels.h"
#include "sequence/importers/JsonValues.h"
#include "settings/OutsidePicture.h"
#include "synthlib/core/Base64.h"
#include "synthlib/core/ModelFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fnmatch.h>
#include <fstream>
#include <limits>
#include <optional>
#include <stdexcept>

namespace fs = std::filesystem;

namespace Kesto
{
namespace
{
// Both configuration forms are looked up by these keys, and several of them also name the value in
// range errors. This first one has a second role: its presence decides whether an object or a JSON
// file counts as a voice configuration at all.
constexpr const char* kTimbreModel = "TIMBRE_MODEL";
constexpr const char* kPitchModel = "PITCH_MODEL";
constexpr const char* kTimingModel = "TIMING_MOODEL";
constexpr const char* kDurationDictionary = "DEFAULT_DURATION_DIC";
constexpr const char* kTimingSinger = "TIMING_SINGER";
constexpr const char* kDefaultSinger = "DEFAULT_SINGER_ID";
constexpr const char* kDefaultPitchSinger = "DEFAULT_PITCH_SINGER_ID";
constexpr const char* kHeuristicSingers = "HEURISTIC_MODULATION_SINGER_LIST";
constexpr const char* kPitchSingerMap = "DEFAULT_PITCH_SINGER_MAP";
constexpr const char* kUsePitchEncoder = "USE_PITCH_MODEL_ENCODER";

/** Configuration files never nest deeper than this; deeper text would only exhaust the parser's stack. */
constexpr int kMaxConfigNesting = 64;

// Converting a double outside the int range is undefined behaviour in C++, so the range is tested
// before the cast. The fraction is dropped first: 3.9 gives 3, and -2147483648.5 still passes as
// -2147483648, while 3e9, an infinity or a NaN throws.
int toIntChecked (double value, const char* what)
{
    const double t = std::trunc (value);
    if (! std::isfinite (t) || t < (double) std::numeric_limits<int>::min()
        || t > (double) std::numeric_limits<int>::max())
        throw std::out_of_range (std::string ("model configuration: ") + what + " is outside the integer range");
    return (int) t;
}

/** The map key's number: the key without its first character, as a decimal integer. */
int mapKeyNumber (const std::string& key)
{
    if (key.empty())
        throw std::invalid_argument ("model configuration: an empty pitch singer map key");
    // The first character is dropped whatever it is: "x-12" leaves "-12" and gives -12, while "5"
    // leaves nothing and throws.
    const std::string rest = key.substr (1);
    size_t i = 0;
    bool negative = false;
    if (i < rest.size() && (rest[i] == '-' || rest[i] == '+'))
        negative = rest[i++] == '-';
    // Ten digits at most keep the sum below 10^10, far inside int64_t, so the loop cannot
    // overflow; toIntChecked then applies the int range. Leading zeros count as digits, so eleven
    // characters of "0...012" throw although the number is small.
    if (i == rest.size() || rest.size() - i > 10)
        throw std::invalid_argument ("model configuration: the pitch singer map key '" + key + "' is not a number");
    int64_t value = 0;
    for (; i < rest.size(); ++i)
    {
        if (rest[i] < '0' || rest[i] > '9')
            throw std::invalid_argument ("model configuration: the pitch singer map key '" + key + "' is not a number");
        value = value * 10 + (rest[i] - '0');
    }
    return toIntChecked (negative ? -(double) value : (double) value, "a pitch singer map key");
}

// ---- the object form: the framework's conversions, with the integer range checked -----------------

int varToInt (const juce::var& v, const char* what)
{
    // An int or bool needs no check, and the wider kinds go through toIntChecked. A string is read
    // by its leading digits, so "12" gives 12 and text without a number gives 0. Anything else, a
    // missing property among them, also ends as 0.
    if (v.isInt() || v.isBool())
        return (int) v;
    if (v.isInt64())
        return toIntChecked ((double) (juce::int64) v, what);
    if (v.isDouble())
        return toIntChecked ((double) v, what);
    if (v.isString())
        return toIntChecked ((double) v.toString().getLargeIntValue(), what);
    return 0;
}

// An undefined value is caught here because JUCE would write it out as the word "undefined", which
// would then pass for a file path.
std::string varToText (const juce::var& v)
{
    return v.isVoid() || v.isUndefined() ? std::string() : v.toString().toStdString();
}

// ---- the JSON form: types checked ---------------------------------------------------------------

int jsonToInt (const picojson::value& v, const char* what)
{
    return toIntChecked (v.get<double>(), what);   // picojson throws for a value that is not a number
}

// Answers null for an absent key, which lets callers tell a missing value from one of the wrong
// type. The pointer leads into the given object and is good only as long as that object lives
// unchanged.
const picojson::value* member (const picojson::object& object, const char* key)
{
    const auto it = object.find (key);
    return it == object.end() ? nullptr : &it->second;
}
}   // namespace

ModelFileSet modelFileSetFromObject (const juce::var& object)
{
    ModelFileSet set;
    if (! object.isObject() || ! object.hasProperty (kTimbreModel))
        return set;

    auto property = [&object] (const char* key) { return object.getProperty (juce::Identifier (key), juce::var()); };
    set.timbreModelPath = varToText (property (kTimbreModel));
    set.pitchModelPath = varToText (property (kPitchModel));
    set.timingModelPath = varToText (property (kTimingModel));
    set.durationDictionary = varToText (property (kDurationDictionary));
    set.timingSinger = varToInt (property (kTimingSinger), kTimingSinger);
    set.defaultSinger = varToInt (property (kDefaultSinger), kDefaultSinger);
    set.defaultPitchSinger = varToInt (property (kDefaultPitchSinger), kDefaultPitchSinger);

    // A single value counts as a list of one, so 5 and [5] give the same result. An absent key
    // leaves the list empty, but a key that is present and null adds singer 0, which is why
    // hasProperty is asked separately.
    const auto list = property (kHeuristicSingers);
    if (const auto* array = list.getArray())
        for (const auto& element : *array)
            set.heuristicModulationSingers.push_back (varToInt (element, kHeuristicSingers));
    else if (object.hasProperty (kHeuristicSingers))
        set.heuristicModulationSingers.push_back (varToInt (list, kHeuristicSingers));

    if (const auto* array = property (kPitchSingerMap).getArray())
        for (const auto& element : *array)
            if (auto* entry = element.getDynamicObject(); entry != nullptr && entry->getProperties().size() > 0)
            {
                // Only the first property of each entry is used, and JUCE keeps properties in the
                // order they were added. When two entries carry the same number, the later one
                // replaces the earlier: [{"s1": 4}, {"s1": 7}] leaves 1 mapped to 7.
                const auto& first = *entry->getProperties().begin();
                set.defaultPitchSingerMap[mapKeyNumber (first.name.toString().toStdString())] =
                    varToInt (first.value, kPitchSingerMap);
            }

    set.usePitchModelEncoder = (bool) property (kUsePitchEncoder);
    return set;
}

ModelFileSet modelFileSetFromJson (const picojson::object& object)
{
    ModelFileSet set;
    auto text = [&object] (const char* key) -> std::string
    {
        const auto* v = member (object, key);
        return v == nullptr ? std::string() : v->get<std::string>();
    };
    // A missing key gives 0, not -1. The difference matters in loadModels, which replaces only -1
    // by a default, so a configuration without a default singer selects number 0 and not the first
    // named group. A key that is present but null throws here, whereas the object form reads it as
    // 0.
    auto integer = [&object] (const char* key)
    {
        const auto* v = member (object, key);
        return v == nullptr ? 0 : jsonToInt (*v, key);
    };
    set.timbreModelPath = text (kTimbreModel);
    set.pitchModelPath = text (kPitchModel);
    set.timingModelPath = text (kTimingModel);
    set.durationDictionary = text (kDurationDictionary);
    set.timingSinger = integer (kTimingSinger);
    set.defaultSinger = integer (kDefaultSinger);
    set.defaultPitchSinger = integer (kDefaultPitchSinger);

    if (const auto* list = member (object, kHeuristicSingers))
    {
        // Null elements become 0 to match what varToInt makes of them in the object form; other
        // values that are not numbers throw.
        auto element = [] (const picojson::value& v)
        { return v.is<picojson::null>() ? 0 : jsonToInt (v, kHeuristicSingers); };
        if (list->is<picojson::array>())
            for (const auto& v : list->get<picojson::array>())
                set.heuristicModulationSingers.push_back (element (v));
        else
            set.heuristicModulationSingers.push_back (element (*list));
    }

    // The map must be an array of objects, and any other type throws from picojson's get. Empty
    // objects are skipped because there is no first member to take.
    if (const auto* map = member (object, kPitchSingerMap))
        for (const auto& v : map->get<picojson::array>())
        {
            const auto& entry = v.get<picojson::object>();
            if (entry.empty())
                continue;
            const auto& first = *entry.begin();   // the first member in key order
            set.defaultPitchSingerMap[mapKeyNumber (first.first)] = jsonToInt (first.second, kPitchSingerMap);
        }

    if (const auto* flag = member (object, kUsePitchEncoder))
        set.usePitchModelEncoder = flag->get<bool>();
    return set;
}

// The size comes from seeking to the end, so the path has to name something seekable; a failed
// tellg answers -1 and is reported as unreadable.
std::vector<uint8_t> readFileBytes (const std::string& path)
{
    std::ifstream in (fs::path (path), std::ios::binary);
    if (! in)
        throw std::runtime_error ("cannot open '" + path + "'");
    in.seekg (0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0)
        throw std::runtime_error ("cannot read '" + path + "'");
    // The largest size let through is 2147483646 bytes, so callers can cast the size to int32_t
    // for the library without losing anything.
    if (size >= (std::streamoff) std::numeric_limits<int32_t>::max())
        throw std::runtime_error ("'" + path + "' is 2 GiB or larger");
    in.seekg (0, std::ios::beg);
    std::vector<uint8_t> bytes ((size_t) size);
    // A read that comes up short sets the stream's fail state, so a file that shrinks in between
    // throws rather than leaving a tail of zeros. An empty file skips the read.
    if (size > 0 && ! in.read (reinterpret_cast<char*> (bytes.data()), size))
        throw std::runtime_error ("cannot read '" + path + "'");
    return bytes;
}

picojson::object readModelJson (const std::string& path)
{
    return parseModelJson (readFileBytes (path));
}

picojson::object parseModelJson (std::vector<uint8_t> bytes)
{
    // A container is unscrambled from byte 16 on; any other file is its own text.
    if (bytes.size() > 15 && Dorn::ModelFileHasMagic (bytes.data(), (int64_t) bytes.size()))
        bytes = Dorn::ModelFileDecode (bytes.data(), (int64_t) bytes.size());

    // The view is taken only after the decoding step, because assigning to the byte vector would
    // leave an earlier view pointing at the old storage.
    const std::string_view text (reinterpret_cast<const char*> (bytes.data()), bytes.size());
    // The scan has to come before picojson::parse, which calls itself for each nested level. A
    // depth of 64 still passes and 65 throws.
    if (QO::jsonvalues::scanShape (text).deepestNesting > kMaxConfigNesting)
        throw std::runtime_error ("the model configuration nests too deeply");

    picojson::value root;
    std::string error;
    picojson::parse (root, text.begin(), text.end(), &error);
    if (! error.empty())
        throw std::runtime_error (error);
    if (! root.is<picojson::object>())
        throw std::runtime_error ("the model configuration is not a JSON object");
    return root.get<picojson::object>();
}

std::string findModelFile (const std::string& path, const std::string& pattern)
{
    std::error_code ec;
    const fs::path given (path);
    // A path that names a file, or nothing that exists, stands for its parent folder. A bare file
    // name has an empty parent, so "." is listed instead, while the answer is still joined to the
    // empty folder and comes back as a plain name.
    const fs::path folder = fs::is_directory (given, ec) ? given : given.parent_path();

    std::vector<std::string> names;
    // The error_code forms keep the file system from throwing: a folder that cannot be opened
    // gives no names, and an error midway ends the listing with the names found until then.
    for (fs::directory_iterator it (folder.empty() ? fs::path (".") : folder, ec), end; ! ec && it != end;
         it.increment (ec))
    {
        std::error_code typeError;
        const std::string name = it->path().filename().string();
        // With flags 0 the match respects case, and "*" also matches a leading dot. The separate
        // typeError keeps one unreadable entry from ending the whole listing.
        if (it->is_regular_file (typeError) && fnmatch (pattern.c_str(), name.c_str(), 0) == 0)
            names.push_back (name);
    }
    if (names.empty())
        return {};
    // Directory order is unspecified, so sorting makes the choice the same on every run: of
    // "b.vpit" and "a.vpit" the second is taken.
    std::sort (names.begin(), names.end());
    return (folder / names.front()).string();
}

namespace
{
using RozovAR::Resource::ModelData;

bool isExistingFile (const fs::path& p)
{
    std::error_code ec;
    return fs::exists (p, ec) && ! fs::is_directory (p, ec);
}

/** The timbre-file form: the companion files beside the timbre model. */
ModelFileSet fileSetBesideTimbreModel (const std::string& timbrePath)
{
    ModelFileSet set;
    set.timbreModelPath = timbrePath;

    // The pitch model is looked for in three steps: the timbre file's own name with the other
    // extension, then "default.vpit", then the first "*.vpit" in the folder. If none exists the
    // path stays empty, and loadModels throws when it comes to read it.
    fs::path sameName (timbrePath);
    sameName.replace_extension (".vpit");
    const fs::path defaultPitch = fs::path (timbrePath).parent_path() / "default.vpit";
    bool usesSameName = false;
    if (isExistingFile (sameName))
    {
        set.pitchModelPath = sameName.string();
        usesSameName = true;
    }
    else if (isExistingFile (defaultPitch))
        set.pitchModelPath = defaultPitch.string();
    else
        set.pitchModelPath = findModelFile (timbrePath, "*.vpit");

    set.timingModelPath = findModelFile (timbrePath, "*.vtmg");
    set.timingSinger = 24;
    // The -1 values are placeholders that loadModels fills in once the models are open: the first
    // named group for the singer and 0 for the pitch singer. A pitch model that shares the timbre
    // file's name gets that -1, any other gets 6.
    set.defaultSinger = -1;
    set.defaultPitchSinger = usesSameName ? -1 : 6;
    set.usePitchModelEncoder = true;
    return set;
}

// The caller must rule out a negative length and the largest int32_t, because one is added here
// for the terminator. The buffer starts zeroed and strnlen is bounded by its size, so a name that
// fills the buffer without a terminator is still read within bounds.
std::string nameOf (int32_t length, const std::function<int32_t (char*, int32_t)>& read)
{
    std::vector<char> buffer ((size_t) length + 1, '\0');
    if (read (buffer.data(), length + 1) != 0)
        return {};
    return std::string (buffer.data(), strnlen (buffer.data(), buffer.size()));
}

}   // namespace

juce::Image decodeGroupIcon (const std::string& text)
{
    std::vector<uint8_t> bytes;
    try
    {
        // Text that is not base64 is an ordinary case for an icon, so the exception ends here as a
        // null image and the voice goes on loading.
        bytes = Dorn::Base64Decode (text);
    }
    catch (const std::exception&)
    {
        return {};
    }
    if (bytes.size() <= 4)
        return {};
    // The bytes come from outside: decoded by the decoder that reports every error, never by the framework's
    // loaders (which crash on corrupt data with the system's image libraries).
    return OutsidePicture::decode (bytes.data(), bytes.size(), maximumGroupIconSide);
}

namespace
{
/** One entry per decoder group, or none when any query fails. */
void readGroupMetadata (ModelData& data)
{
    const auto& f = *data.functions;
    // Results are collected in a local vector and moved into the model data only after the last
    // group, so an early return leaves groupInfos as it was and never half filled.
    std::vector<RozovAR::Resource::GroupInfo> infos ((size_t) std::max (0, data.groupCount));
    for (int32_t i = 0; i < data.groupCount; ++i)
    {
        double mean = 0.0, deviation = 0.0;
        MetadataQuery meanQuery { "decoder_group_pitch_mean", i }, deviationQuery { "decoder_group_pitch_std", i },
            iconQuery { "decoder_group_icon", i };
        MetadataBuffer meanBuffer { &mean, (int32_t) sizeof mean },
            deviationBuffer { &deviation, (int32_t) sizeof deviation };
        if (f.timbreModelGetMetadata (data.timbreModel, &meanQuery, &meanBuffer) != 0
            || f.timbreModelGetMetadata (data.timbreModel, &deviationQuery, &deviationBuffer) != 0)
            return;
        // An icon's text has no fixed size, so its length is asked first. One byte is added for
        // the terminator, which is why the largest int32_t is turned away along with negative
        // lengths.
        const int32_t length = f.timbreModelGetMetadataLength (data.timbreModel, &iconQuery);
        if (length < 0 || length == std::numeric_limits<int32_t>::max())
            return;
        std::vector<char> text ((size_t) length + 1, '\0');
        MetadataBuffer iconBuffer { text.data(), length + 1 };
        if (f.timbreModelGetMetadata (data.timbreModel, &iconQuery, &iconBuffer) != 0)
            return;
        infos[(size_t) i].pitchMean = (float) mean;
        infos[(size_t) i].pitchStd = (float) deviation;
        infos[(size_t) i].icon = decodeGroupIcon (std::string (text.data(), strnlen (text.data(), text.size())));
    }
    data.groupInfos = std::move (infos);
}

// leadingColumns is the smallest row width the caller can work with: 2 for a pitch row and 7 for a
// timbre row. A stride of 7 passes for timbre, 6 does not. The lower bounds also protect later
// code, which sizes vectors by the stride and divides by the hop.
bool hopAndStrideFit (int32_t hop, int32_t stride, int32_t leadingColumns)
{
    return hop >= 1 && hop <= VoiceLimits::maxHop && stride >= leadingColumns && stride >= 1
        && stride <= VoiceLimits::maxStride;
}

/** The loads of step 3, in order; stops at the first model that is missing or outside the limits. */
void loadModels (ModelData& data, const std::function<bool()>& shouldStop)
{
    const auto& f = *data.functions;
    // A copy, taken before the singer defaults below are written into data.fileSet; only the paths
    // are read from it.
    const ModelFileSet files = data.fileSet;
    // An empty shouldStop means the load is never interrupted. It is asked between the slow steps
    // only, so a file read or create call already under way runs to its end.
    auto stop = [&shouldStop] { return shouldStop && shouldStop(); };
    auto bytesOf = [] (const std::string& path) { return readFileBytes (path); };
    auto refuse = [&data] (std::string why) { data.incompleteReason = std::move (why); };

    if (stop())
        return;
    // The three models are read-only once loaded: the same file content anywhere in the process gives the
    // same model, and only the real-time generator and synthesizer below are this voice's own.
    {
        // The inner block frees the file's bytes before the next model is read. The raw pointer
        // beside the shared one is borrowed from it and stays valid while the model data holds the
        // shared one.
        const auto bytes = bytesOf (files.timingModelPath);
        data.sharedTimingModel = SharedModels::timing (bytes.data(), (int32_t) bytes.size(), f);
        data.timingModel = data.sharedTimingModel.get();
    }
    if (data.timingModel == nullptr)
        return refuse ("the timing model file '" + files.timingModelPath + "' is damaged or is not a timing model");
    if (stop())
        return;
    {
        const auto bytes = bytesOf (files.pitchModelPath);
        data.sharedPitchModel = SharedModels::pitch (bytes.data(), (int32_t) bytes.size(), f);
        data.pitchModel = data.sharedPitchModel.get();
    }
    if (data.pitchModel == nullptr)
        return refuse ("the pitch model file '" + files.pitchModelPath + "' is damaged or is not a pitch model");

    PitchModelInfo pitchInfo {};
    if (f.pitchModelGetInfo (data.pitchModel, &pitchInfo) != 0)
        return refuse ("the pitch model gave no information");
    // Stored before the limits are checked, so a refused voice still shows its singers and rates.
    data.pitchInfo = pitchInfo;
    data.singerNames.clear();
    // The stored number is the model's own index, so a skipped singer leaves a gap and the others
    // keep their numbers. When a name occurs twice, the later index wins.
    for (int32_t i = 0; i < pitchInfo.singerCount; ++i)
    {
        const int32_t length = f.pitchModelGetSingerNameLength (data.pitchModel, i);
        if (length < 0 || length == std::numeric_limits<int32_t>::max())
            continue;
        const auto name = nameOf (length,
                                  [&] (char* buffer, int32_t size)
                                  { return f.pitchModelGetSingerName (data.pitchModel, i, buffer, size); });
        data.singerNames[name] = i;
    }
    data.singerCount = pitchInfo.singerCount;
    // This has to come before the real-time pitch is made, since the zero row below is sized by
    // the stride and a negative one would turn into a huge size.
    if (pitchInfo.sampleRate != VoiceLimits::modelRate || pitchInfo.singerCount < 1
        || ! hopAndStrideFit (pitchInfo.hopSize, pitchInfo.curveStride, 2))
        return refuse ("the pitch model's rate " + std::to_string (pitchInfo.sampleRate) + ", singers "
                       + std::to_string (pitchInfo.singerCount) + ", hop " + std::to_string (pitchInfo.hopSize)
                       + " or stride " + std::to_string (pitchInfo.curveStride) + " are outside what the voice path runs");

    {
        const std::vector<float> zeroRow ((size_t) pitchInfo.curveStride, 0.0f);
        // The frame only points at zeroRow, so the row must live until the create call has
        // returned.
        const RealtimePitchFrame initial { zeroRow.data(), 0.0f, 0.0f, 0 };
        data.realtimePitch = f.realtimePitchCreate (data.pitchModel, &initial);
    }
    if (data.realtimePitch == nullptr)
        return refuse ("the library refused the real-time pitch of the pitch model");
    if (stop())
        return;

    {
        const auto bytes = bytesOf (files.timbreModelPath);
        data.sharedTimbreModel = SharedModels::timbre (bytes.data(), (int32_t) bytes.size(), f);
        data.timbreModel = data.sharedTimbreModel.get();
    }
    if (data.timbreModel == nullptr)
        return refuse ("the timbre model file '" + files.timbreModelPath + "' is damaged or is not a timbre model");

    TimbreModelInfo timbreInfo {};
    if (f.timbreModelGetInfo (data.timbreModel, &timbreInfo) != 0)
        return refuse ("the timbre model gave no information");
    data.timbreInfo = timbreInfo;
    data.groupNames.clear();
    int firstNamedGroup = -1;
    for (int32_t i = 0; i < timbreInfo.decoderGroupCount; ++i)
    {
        const int32_t length = f.timbreModelGetGroupNameLength (data.timbreModel, i);
        if (length < 0 || length == std::numeric_limits<int32_t>::max())
            continue;
        const auto name = nameOf (length,
                                  [&] (char* buffer, int32_t size)
                                  { return f.timbreModelGetGroupName (data.timbreModel, i, buffer, size); });
        data.groupNames[name] = i;
        if (firstNamedGroup < 0)
            firstNamedGroup = i;
    }
    data.groupCount = timbreInfo.decoderGroupCount;

    // This can be settled only now that the group names are known. If no group gave a usable name
    // length, firstNamedGroup is still -1 and so is the singer.
    if (data.fileSet.defaultSinger == -1)
        data.fileSet.defaultSinger = firstNamedGroup;
    if (data.fileSet.defaultPitchSinger == -1)
        data.fileSet.defaultPitchSinger = 0;
    if (data.fileSet.timingSinger == -1)
        data.fileSet.timingSinger = 0;

    // Both models must have the same hop because one frame drives the two of them: primingSizeOf,
    // for example, counts the rows of both by the timbre model's hop.
    if (timbreInfo.sampleRate != VoiceLimits::modelRate || timbreInfo.hopSize != pitchInfo.hopSize
        || timbreInfo.decoderGroupCount < 1 || ! hopAndStrideFit (timbreInfo.hopSize, timbreInfo.featureStride, 7))
        return refuse ("the timbre model's rate " + std::to_string (timbreInfo.sampleRate) + ", hop "
                       + std::to_string (timbreInfo.hopSize) + ", groups "
                       + std::to_string (timbreInfo.decoderGroupCount) + " or stride "
                       + std::to_string (timbreInfo.featureStride)
                       + " are outside what the voice path runs or unlike the pitch model's");
    if (stop())
        return;

    {
        data.vocoderModel = nullptr;
        const std::vector<float> zeroRow ((size_t) timbreInfo.featureStride, 0.0f);
        const RealtimeSynthFrame initial { zeroRow.data(), 0.0f, 0.0f, 0, 0.0f, 0.0f };
        data.realtimeSynth = f.realtimeSynthCreate (data.timbreModel, &data.vocoderModel, &initial);
    }
    if (data.realtimeSynth == nullptr)
        return refuse ("the library refused the real-time synthesizer of the timbre model");
    data.synthLatency = f.realtimeSynthGetLatency (data.realtimeSynth);
    if (data.synthLatency < 0)
    {
        // A latency the display records cannot place: the voice is not rendered.
        f.realtimeSynthDestroy (data.realtimeSynth);
        // Cleared after the destroy so that the model data does not release the same handle a
        // second time.
        data.realtimeSynth = nullptr;
        return refuse ("the synthesizer reported no latency");
    }
    // Negative reports count as no work. Both figures, the latency and timbreInfo must be stored
    // before primingSizeOf is called below, because it reads them from the model data.
    data.pitchStepWork = std::max<int64_t> (0, f.realtimePitchGetStepWork (data.realtimePitch));
    data.synthStepWork = std::max<int64_t> (0, f.realtimeSynthGetStepWork (data.realtimeSynth));
    const int64_t frameWork = data.pitchStepWork + data.synthStepWork;
    const int64_t framePays = VoiceLimits::primeWorkPerSample * timbreInfo.hopSize;
    // With a hop of 256 a frame pays 187500 * 256 = 48000000 units, so a voice costing that much
    // per frame is refused. With a hop of 1 it pays 187500: a frame costing 200000 is over that,
    // yet with two rows to prime the total is 400000, under the 4000000 done at once, and the
    // voice is kept.
    if (primingSizeOf (data).work > VoiceLimits::primeAtOnceWork && frameWork >= framePays)
    {
        // After a start the models catch up by the samples played; a frame that costs what its samples pay
        // (or more) would leave the voice silent for good.
        f.realtimeSynthDestroy (data.realtimeSynth);
        data.realtimeSynth = nullptr;
        return refuse ("the models cost " + std::to_string (frameWork) + " units of work a frame of "
                       + std::to_string (timbreInfo.hopSize) + " samples, and playback can spend at most "
                       + std::to_string (framePays)
                       + " a frame on catching them up after a start: the voice would never sound");
    }

    readGroupMetadata (data);
}
}   // namespace

// Needs the real-time pitch handle, the latency and both step costs in place. With latency 1000,
// hop 256 and look-back 12, the synthesizer needs 1000 / 256 + 2 = 5 rows, which leaves 7 for the
// pitch alone. At costs of 100 and 300 the work is 7 * 100 + 5 * 400 = 2700.
PrimingSize primingSizeOf (const ModelData& data) noexcept
{
    const int64_t hop = std::max (1, data.timbreInfo.hopSize);
    const int64_t pitchFrames = std::clamp<int64_t> (data.functions->realtimePitchGetLookBack (data.realtimePitch), 0,
                                                     VoiceLimits::maxPrimeFrames);
    const int64_t synthFrames = std::clamp<int64_t> (data.synthLatency / hop + 2, 0, VoiceLimits::maxPrimeFrames);
    PrimingSize size;
    size.bothRows = synthFrames;
    size.pitchOnlyRows = std::max<int64_t> (0, pitchFrames - synthFrames);
    size.work = size.pitchOnlyRows * data.pitchStepWork + size.bothRows * (data.pitchStepWork + data.synthStepWork);
    return size;
}

std::unique_ptr<ModelData> loadModelData (const RozovARConfig& config, const SynthFunctions& functions,
                                          const std::function<bool()>& shouldStop)
{
    auto data = std::make_unique<ModelData> (functions);
    data->config = config;
    data->modelFilePathText = config.modelFilePath.toStdString();
    data->modelNameText = config.modelName.toStdString();

    // An object takes precedence over the file path. With neither, the model data goes back empty
    // and without a reason, since nothing was asked for.
    if (config.modelConfig.isObject())
    {
        data->fileSet = modelFileSetFromObject (config.modelConfig);
    }
    else if (config.modelFilePath.isEmpty())
    {
        return data;
    }
    else
    {
        // A file that reads as a configuration is one: its wrong values throw. Anything else that
        // fails to read is taken as the timbre model itself.
        std::optional<picojson::object> configuration;
        // Only reading and parsing are inside the try. The conversion by modelFileSetFromJson
        // stays outside, otherwise a wrong value in a real configuration would be swallowed and
        // the JSON file opened as a timbre model.
        try
        {
            auto object = readModelJson (data->modelFilePathText);
            if (object.count (kTimbreModel) != 0)
                configuration = std::move (object);
        }
        catch (const std::exception&)
        {
        }
        data->fileSet =
            configuration ? modelFileSetFromJson (*configuration) : fileSetBesideTimbreModel (data->modelFilePathText);
    }

    loadModels (*data, shouldStop);   // a throw destroys the handles made so far with the model data
    return data;
}
}   // namespace Kesto
