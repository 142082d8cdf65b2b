// The timbre model's flat queries: destroy, info, metadata elements, decoder-group names and the
// frame count of a phrase. They only read the model and never throw.
#include "synthlib/models/TimbreModel.h"

#include <cstring>
#include <limits>

#include "synthlib/core/EntryFeatures.h"

namespace
{
/** The metadata element a query names: null when the key is absent, its value is not an array or
    the index lies outside it. */
const picojson::value* metadataElement (const TimbreModel& model, const MetadataQuery& query)
{
    if (query.key == nullptr)
        return nullptr;
    const auto it = model.metadata.find (query.key);
    if (it == model.metadata.end() || ! it->second.is<picojson::array>())
        return nullptr;
    const auto& array = it->second.get<picojson::array>();
    if (query.index < 0 || static_cast<size_t> (query.index) >= array.size())
        return nullptr;
    return &array[static_cast<size_t> (query.index)];
}

/** strncpy into a buffer of `size` bytes: the text up to its first zero byte, then zero bytes. */
void copyPadded (char* out, const std::string& text, int32_t size)
{
    const size_t n = std::min (std::strlen (text.c_str()), static_cast<size_t> (size));
    std::memcpy (out, text.data(), n);
    std::memset (out + n, 0, static_cast<size_t> (size) - n);
}

/** The first name in byte order that carries `group`, or null. */
const std::string* groupName (const TimbreModel& model, int32_t group)
{
    for (const auto& [name, index] : model.voiceMap)
        if (index == group)
            return &name;
    return nullptr;
}
}   // namespace

extern "C" void TimbreModelDestroy (TimbreModel* model)
{
    delete model;
}

extern "C" int32_t TimbreModelGetInfo (const TimbreModel* model, TimbreModelInfo* info)
{
    if (model == nullptr || info == nullptr)
        return -1;
    // The rate lies in (0, 2^31) and W + 7 fits 32 bits: both are checked at creation.
    info->sampleRate = static_cast<int32_t> (model->settings.sampleRate);
    info->hopSize = model->settings.hopSize;
    info->decoderGroupCount = model->voiceCount;
    info->featureStride = model->featureWidth() + Dorn::kTimbreContextColumns;
    info->contextColumns = Dorn::kTimbreContextColumns;
    info->vocoderKind = model->vocoderKind;
    return 0;
}

extern "C" int32_t TimbreModelGetMetadataLength (const TimbreModel* model, const MetadataQuery* query)
{
    if (model == nullptr || query == nullptr)
        return -1;
    const picojson::value* element = metadataElement (*model, *query);
    if (element == nullptr)
        return -1;
    if (element->is<double>())
        return 8;
    if (element->is<std::string>())
    {
        const size_t length = element->get<std::string>().size();
        return length <= size_t (std::numeric_limits<int32_t>::max()) ? static_cast<int32_t> (length) : -1;
    }
    return -1;
}

extern "C" int32_t TimbreModelGetMetadata (const TimbreModel* model, const MetadataQuery* query, MetadataBuffer* buffer)
{
    if (model == nullptr || query == nullptr || buffer == nullptr || buffer->data == nullptr || buffer->size < 0)
        return -1;
    const picojson::value* element = metadataElement (*model, *query);
    if (element == nullptr)
        return -1;
    if (element->is<double>())
    {
        if (buffer->size < 8)
            return -1;
        const double value = element->get<double>();
        std::memcpy (buffer->data, &value, sizeof value);
        buffer->size = 8;
        return 0;
    }
    if (element->is<std::string>())
    {
        const std::string& text = element->get<std::string>();
        if (text.size() > static_cast<size_t> (buffer->size))
            return -1;
        copyPadded (static_cast<char*> (buffer->data), text, buffer->size);
        return 0;
    }
    return -1;
}

extern "C" int32_t TimbreModelGetGroupNameLength (const TimbreModel* model, int32_t group)
{
    if (model == nullptr)
        return -1;
    const std::string* name = groupName (*model, group);
    if (name == nullptr)
        return -1;
    const size_t length = std::strlen (name->c_str());
    return length <= size_t (std::numeric_limits<int32_t>::max()) ? static_cast<int32_t> (length) : -1;
}

extern "C" int32_t TimbreModelGetGroupName (const TimbreModel* model, int32_t group, char* buffer, int32_t size)
{
    if (model == nullptr || buffer == nullptr || size < 0)
        return -1;
    const std::string* name = groupName (*model, group);
    if (name == nullptr)
        return -1;
    copyPadded (buffer, *name, size);
    return 0;
}

extern "C" int32_t TimbreModelGetFrameCount (const TimbreModel* model, const PhonemeTimingList* timings)
{
    if (model == nullptr || timings == nullptr)
        return -1;
    if (timings->count <= 0)
        return 0;
    if (timings->entries == nullptr)
        return -1;
    // A list of continuation entries only gives the run nothing to write, and so no frames.
    bool anyKept = false;
    for (int32_t i = 0; i < timings->count && ! anyKept; ++i)
        anyKept = std::strncmp (timings->entries[i].symbol, "-", sizeof timings->entries[i].symbol) != 0;
    if (! anyKept)
        return 0;
    try
    {
        return Dorn::FrameCountTrunc (timings->entries[timings->count - 1].end, model->sequence.framePeriod);
    }
    catch (...)
    {
        return -1;   // a frame count beyond 32 bits, or a negative or non-finite end
    }
}
