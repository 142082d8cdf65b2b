/*
 * Turns the bytes of a model container into a JSON tree and reads typed settings, choices and
 * tensors from it. ModelDocumentLoad decodes and parses; ModelObject then looks up members, and
 * the number, choice and tensor helpers convert what it finds. The require functions throw when a
 * member is missing, while the read functions leave the field alone and report whether the member
 * was there. Tensors built from JSON arrays point into the tree, so it must stay alive and
 * unchanged while they are used.
 */
#include "synthlib/core/ModelDocument.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "synthlib/core/Base64.h"
#include "synthlib/core/DigestKey.h"
#include "synthlib/core/LittleEndian.h"
#include "synthlib/core/ModelFile.h"

namespace Dorn
{
picojson::value ModelDocumentLoad (const void* blob, int64_t length)
{
    const std::vector<uint8_t> text = ModelFileDecode (blob, length);
    picojson::value root;
    std::string error;
    const char* begin = reinterpret_cast<const char*> (text.data());
    picojson::parse (root, begin, begin + text.size(), &error);
    // The parser reports failure through this string, so it must be checked before root is used.
    if (! error.empty())
        throw std::runtime_error (error);
    if (! root.is<picojson::object>())
        throw std::runtime_error ("model document is not a JSON object");
    return root;
}

// ---- numbers and choices ------------------------------------------------------------------

int32_t ModelNumberToInt (const picojson::value& v)
{
    // The fraction is dropped before the range check, so 2147483647.9 is accepted as 2147483647,
    // and -1.9 becomes -1. Casting an out-of-range double would be undefined.
    const double t = std::trunc (v.get<double>());
    if (! std::isfinite (t) || t < -2147483648.0 || t > 2147483647.0)
        throw std::out_of_range ("model setting out of the integer range");
    return static_cast<int32_t> (t);
}

float ModelNumberToFloat (const picojson::value& v)
{
    const double d = v.get<double>();
    // A double such as 1e39 is rejected here, since it has no float value to convert to.
    if (std::fabs (d) > static_cast<double> (std::numeric_limits<float>::max()))
        throw std::out_of_range ("model setting out of the single-precision range");
    return static_cast<float> (d);
}

// The digest is made from the member name, because plainName has already been moved from. Members
// initialise in declaration order, so name must stay declared before digest.
NamedMember::NamedMember (std::string plainName)
    : name (std::move (plainName))
    , digest (DigestKey (name))
{
}

int32_t ModelChoiceValue (const picojson::value& v, std::initializer_list<ModelChoice> options, ChoiceCase matching,
                          int32_t otherwise)
{
    const std::string& stored = v.get<std::string>();
    // Only the stored text is lowered, so with ignoreCase an option can match only if its digest
    // has no upper-case letters.
    const std::string text = matching == ChoiceCase::ignoreCase ? LowerAscii (stored) : stored;
    // Options are compared by digest, not by plain name, and the first match wins. Text that
    // matches none yields otherwise instead of an error.
    for (const auto& choice : options)
        if (text == choice.option.digest)
            return choice.value;
    return otherwise;
}

// ---- tensors -------------------------------------------------------------------------------

ModelTensor ModelTensor::fromPayload (Form form, std::string_view text)
{
    ModelTensor t;
    t.tensorForm = form;
    // Drops the four-character type tag and decodes the rest. substr throws when the text is
    // shorter than that, so callers check the tag or the length first.
    t.bytes = Base64Decode (text.substr (4));
    return t;
}

ModelTensor ModelTensor::fromArray (const picojson::array& elements)
{
    ModelTensor t;
    t.tensorForm = Form::array;
    // Keeps the address and copies nothing, so the JSON array must outlive the tensor.
    t.elements = &elements;
    return t;
}

ModelTensor ModelTensor::typedFloats (const picojson::value& v)
{
    // A string with another tag, or a value that is neither string nor array, ends as an empty
    // tensor of form none; the caller decides whether that is an error.
    if (v.is<std::string>())
    {
        const std::string_view s = v.get<std::string>();
        if (s.starts_with ("*F32"))
            return fromPayload (Form::f32, s);
        if (s.starts_with ("*F16"))
            return fromPayload (Form::f16, s);
    }
    else if (v.is<picojson::array>())
    {
        for (const auto& e : v.get<picojson::array>())
            (void) e.get<double>();   // every element must be a number
        return fromArray (v.get<picojson::array>());
    }
    return {};
}

ModelTensor ModelTensor::typedInts (const picojson::value& v)
{
    if (v.is<std::string>() && v.get<std::string>().starts_with ("*S32"))
        return fromPayload (Form::s32, v.get<std::string>());
    // Elements are not checked here as they are in typedFloats; a bad one throws only when intAt
    // reads it.
    if (v.is<picojson::array>())
        return fromArray (v.get<picojson::array>());
    return {};
}

ModelTensor ModelTensor::untagged (const picojson::value& v)
{
    if (v.is<std::string>())
    {
        if (v.get<std::string>().size() < 4)
            throw std::length_error ("tensor string is shorter than its type tag");
        // The tag is skipped without being looked at, and the payload is taken as 32-bit floats
        // whatever it says.
        return fromPayload (Form::f32, v.get<std::string>());
    }
    if (v.is<picojson::array>())
        return fromArray (v.get<picojson::array>());
    return {};
}

bool ModelTensor::holdsFloats() const noexcept
{
    return tensorForm == Form::f32 || tensorForm == Form::f16 || tensorForm == Form::array;
}

int64_t ModelTensor::size() const noexcept
{
    switch (tensorForm)
    {
        case Form::f32:
        // Counts whole elements, so leftover bytes are ignored: 10 bytes hold two 32-bit values or
        // five halves.
        case Form::s32: return static_cast<int64_t> (bytes.size() / 4);
        case Form::f16: return static_cast<int64_t> (bytes.size() / 2);
        case Form::array: return static_cast<int64_t> (elements->size());
        case Form::none: break;
    }
    return 0;
}

uint16_t ModelTensor::half (int64_t i) const noexcept
{
    // There is no check on form or index: i must lie in 0 to size() - 1 of an f16 tensor.
    return ReadLE16 (bytes.data() + 2 * i);
}

float ModelTensor::floatAt (int64_t i, KernelHalfToFloat halfToFloat) const
{
    switch (tensorForm)
    {
        case Form::f32:
        {
            // Assembling the bits from bytes works at any alignment and in any host byte order;
            // memcpy then reinterprets them without breaking aliasing rules.
            const uint32_t bits = ReadLE32 (bytes.data() + 4 * i);
            float f;
            std::memcpy (&f, &bits, sizeof (f));
            return f;
        }
        // Without a kernel, the portable conversion is used, which also handles infinity and NaN.
        case Form::f16: return halfToFloat != nullptr ? halfToFloat (half (i)) : HalfToFloatPortable (half (i));
        case Form::array: return ModelNumberToFloat ((*elements)[size_t (i)]);
        case Form::s32:
        case Form::none: break;
    }
    return 0.0f;
}

int32_t ModelTensor::intAt (int64_t i) const
{
    if (tensorForm == Form::array)
        return ModelNumberToInt ((*elements)[size_t (i)]);
    // Any form but array is read as 32-bit words, so the caller must hold an s32 tensor and keep i
    // below size().
    return static_cast<int32_t> (ReadLE32 (bytes.data() + 4 * i));
}

std::vector<float> ModelTensor::floats (KernelHalfToFloat halfToFloat) const
{
    std::vector<float> values;
    // Integer and empty tensors give an empty vector, not an error, so a caller that needs data
    // must check the size.
    if (! holdsFloats())
        return values;
    const int64_t n = size();
    values.reserve (static_cast<size_t> (n));
    for (int64_t i = 0; i < n; ++i)
        values.push_back (floatAt (i, halfToFloat));
    return values;
}

std::vector<float> ReadTensorValues (const picojson::value& value)
{
    return ModelTensor::untagged (value).floats();
}

// ---- objects -------------------------------------------------------------------------------

const picojson::value* ModelObject::find (MemberKey key) const
{
    // Lookup uses key.key, while key.name appears only in error messages.
    const auto it = object->find (std::string (key.key));
    return it == object->end() ? nullptr : &it->second;
}

const picojson::value& ModelObject::require (MemberKey key) const
{
    if (const auto* v = find (key))
        return *v;
    // fail always throws, which is why no return follows.
    fail ("missing " + std::string (key.name));
}

void ModelObject::fail (std::string_view what) const
{
    throw std::runtime_error (std::string (label) + ": " + std::string (what));
}

int32_t ModelObject::requireInt (MemberKey key) const
{
    return ModelNumberToInt (require (key));
}

float ModelObject::requireFloat (MemberKey key) const
{
    return ModelNumberToFloat (require (key));
}

bool ModelObject::requireBool (MemberKey key) const
{
    return require (key).get<bool>();
}

ModelObject ModelObject::requireObject (MemberKey key) const
{
    // The child takes over the parent's label, so errors inside it are reported under the same
    // prefix.
    return ModelObject (require (key).get<picojson::object>(), label);
}

const picojson::array& ModelObject::requireArray (MemberKey key) const
{
    return require (key).get<picojson::array>();
}

int32_t ModelObject::requireChoice (MemberKey key, std::initializer_list<ModelChoice> options, ChoiceCase matching,
                                    int32_t otherwise) const
{
    // A missing member throws, but a present one with unknown text gives otherwise.
    return ModelChoiceValue (require (key), options, matching, otherwise);
}

ModelTensor ModelObject::requireTensor (MemberKey key, int64_t minimumSize) const
{
    ModelTensor t = ModelTensor::typedFloats (require (key));
    if (! t.holdsFloats())
        fail (std::string (key.name) + " is not a float tensor");
    // The minimum counts elements, not bytes, so it means the same for arrays, floats and halves.
    if (t.size() < minimumSize)
        fail (std::string (key.name) + " is too short");
    return t;
}

std::vector<float> ModelObject::requireFloats (MemberKey key, int64_t minimumSize) const
{
    // Goes through the untagged reader, unlike requireTensor, so strings are always read as 32-bit
    // floats. A value of another JSON type becomes an empty vector and fails only when minimumSize
    // is above zero.
    auto values = ReadTensorValues (require (key));
    if (static_cast<int64_t> (values.size()) < minimumSize)
        fail (std::string (key.name) + " is too short");
    return values;
}

namespace
{
/** Runs read on the member when it is there; answers whether it was. */
template <typename Read>
bool readOptional (const ModelObject& obj, MemberKey key, Read read)
{
    // The answer tells only that the member exists. If read throws on a bad value, the exception
    // passes through to the caller.
    const auto* v = obj.find (key);
    if (v != nullptr)
        read (*v);
    return v != nullptr;
}
}   // namespace

bool ModelObject::readInt (MemberKey key, int32_t& field) const
{
    return readOptional (*this, key, [&] (const picojson::value& v) { field = ModelNumberToInt (v); });
}

bool ModelObject::readFloat (MemberKey key, float& field) const
{
    return readOptional (*this, key, [&] (const picojson::value& v) { field = ModelNumberToFloat (v); });
}

bool ModelObject::readBool (MemberKey key, bool& field) const
{
    return readOptional (*this, key, [&] (const picojson::value& v) { field = v.get<bool>(); });
}

bool ModelObject::readBool (MemberKey key, uint8_t& field) const
{
    return readOptional (*this, key, [&] (const picojson::value& v) { field = v.get<bool>() ? 1 : 0; });
}

bool ModelObject::readFloatList (MemberKey key, std::vector<float>& field) const
{
    return readOptional (*this, key,
                         [&] (const picojson::value& v)
                         {
                             const auto& array = v.get<picojson::array>();
                             // Values are gathered in a local vector and moved in at the end, so
                             // an element that fails to convert leaves field untouched.
                             std::vector<float> values (array.size());
                             for (size_t i = 0; i < array.size(); ++i)
                                 values[i] = ModelNumberToFloat (array[i]);
                             field = std::move (values);
                         });
}

bool ModelObject::readChoice (MemberKey key, int32_t& field, std::initializer_list<ModelChoice> options,
                              ChoiceCase matching) const
{
    return readOptional (*this, key,
                         [&] (const picojson::value& v) { field = ModelChoiceValue (v, options, matching, field); });
}
}   // namespace Dorn
