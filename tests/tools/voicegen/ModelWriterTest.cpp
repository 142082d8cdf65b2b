/*
 * Checks the writing side of model files by reading its output back with the loading code. A
 * sample document is built once per call, serialised to JSON, wrapped as a container or plain
 * model, then decoded and compared with the text or values that went in. The command tests run
 * RunVoicegen in process with string streams for its output, so they can check the exit status,
 * the printed text and the files left in a temporary folder. Files made this way are finally
 * passed to the library's create functions, which have to accept them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "synthlib/core/Base64.h"
#include "synthlib/core/DigestKey.h"
#include "synthlib/core/KernelTable.h"
#include "synthlib/core/ModelDocument.h"
#include "synthlib/core/ModelFile.h"
#include "synthlib/synthlib.h"
#include "tools/voicegen/ModelWriter.h"
#include "tools/voicegen/VoicegenCommand.h"

using namespace Dorn;

using namespace voicegen;

namespace
{
picojson::value load (const std::vector<uint8_t>& blob)
{
    return ModelDocumentLoad (blob.data(), int64_t (blob.size()));
}

// Builds the same document on each call, which the command test relies on when it serialises a
// second copy to compare with the written file. The three tensors hold the same values in
// different forms, and the keys cover registry constants, names and a plain key.
KeyedObject sampleDocument()
{
    const std::vector<float> weights = { 0.5f, -1.25f, 3.0f, 1.0e-3f, 65504.0f };
    KeyedObject config;
    config.set (modelkeys::kNetHopSize, picojson::value (240.0))
        .set (modelkeys::kNetFeatureKind, OptionValue (modelkeys::kOptFeatureKindBands));
    KeyedObject root;
    root.set (modelkeys::kNetConfig, config.value())
        .setNamed ("layer0.weight", TensorValue (weights))
        .setNamed ("layer0.half", TensorValue (weights, TensorForm::f16))
        .setNamed ("layer0.list", TensorValue (weights, TensorForm::array))
        .setPlain ("plain name", picojson::value ("text"));
    return root;
}
}   // namespace

TEST (ModelWriter, ContainersRoundTripThroughTheDocumentLoad)
{
    const std::string json = sampleDocument().serialize();
    for (const auto& magic : kModelFileMagics)
        for (const uint32_t seed : { 0u, 1u, 0xFFFFFFFFu })
        {
            const auto blob = EncodeModelContainer (json, magic, seed);
            // The payload has the length of the text, with no padding after the 16-byte header.
            // The later begin() + 16 needs at least that many bytes, so the test stops here if the
            // size is wrong.
            ASSERT_EQ (blob.size(), 16 + json.size());
            EXPECT_EQ (std::memcmp (blob.data(), magic, 4), 0);
            EXPECT_EQ (std::string (blob.begin() + 16, blob.end()) == json, false) << "payload is scrambled";
            // This compares text, so parsing and serialising again must also keep the key order
            // and number format.
            EXPECT_EQ (load (blob).serialize(), json);
        }
    // Every payload length modulo 4 (the tail bytes).
    for (size_t pad = 0; pad < 4; ++pad)
    {
        // The fixed characters come to 8, so pad 0 to 3 gives lengths 8, 9, 10 and 11, with
        // remainders 0, 1, 2 and 3.
        const std::string text = "{\"k\":\"" + std::string (pad, 'x') + "\"}";
        // The encoded vector is a temporary that lives until the end of this statement, so decoded
        // has to hold its own bytes.
        const auto decoded =
            ModelFileDecode (EncodeModelContainer (text, "VTMB", 77).data(), int64_t (16 + text.size()));
        EXPECT_EQ (std::string (decoded.begin(), decoded.end()), text);
    }
    // Deterministic: the same text and seed give the same bytes; another seed gives others.
    EXPECT_EQ (EncodeModelContainer (json, "VPIT", 5), EncodeModelContainer (json, "VPIT", 5));
    EXPECT_NE (EncodeModelContainer (json, "VPIT", 5), EncodeModelContainer (json, "VPIT", 6));
    // The magic is matched with its case: VPIT is accepted above, vpit is refused.
    EXPECT_THROW (EncodeModelContainer (json, "vpit", 5), std::invalid_argument);

    // Plain files load as they are, short ones padded to the 16 bytes a model needs.
    EXPECT_EQ (load (EncodePlainModel (json)).serialize(), json);
    EXPECT_EQ (EncodePlainModel ("{}").size(), 16u);
    // The 14 bytes added after the two characters must not disturb the parse.
    EXPECT_TRUE (load (EncodePlainModel ("{}")).get<picojson::object>().empty());
}

TEST (ModelWriter, TensorsRoundTrip)
{
    const std::vector<float> values = { 0.0f, -0.0f, 1.5f, -2.75f, 1.0e-30f, 3.4e38f, 0.1f };
    // Vector equality has no tolerance, so values such as 0.1f and 1.0e-30f must come back
    // exactly.
    EXPECT_EQ (ReadTensorValues (picojson::value (EncodeTensorF32 (values))), values);
    EXPECT_EQ (ReadTensorValues (TensorValue (values, TensorForm::array)), values);

    // F16: the tag, then two little-endian bytes per value, rounded to half precision.
    const std::vector<float> halves = { 1.0f, -2.0f, 0.1f, 65520.0f, 5.9604645e-8f };
    const std::string f16 = EncodeTensorF16 (halves);
    EXPECT_EQ (f16.substr (0, 4), "*F16");
    // Decoding starts after the four characters of the tag, which are not Base64 data.
    const auto bytes = Base64Decode (std::string_view (f16).substr (4));
    ASSERT_EQ (bytes.size(), 10u);
    // For example, 1.0f is 0x3C00 in half precision, stored as the bytes 00 3C and put together
    // again here from the low byte up.
    for (size_t i = 0; i < halves.size(); ++i)
        EXPECT_EQ (uint16_t (bytes[2 * i] | (bytes[2 * i + 1] << 8)), FloatToHalfPortable (halves[i])) << i;
    EXPECT_EQ (uint16_t (bytes[6] | (bytes[7] << 8)), 0x7C00);   // 65520 overflows to infinity
    // 5.9604645e-8 is 2^-24, the smallest half above zero, so it must not be flushed to 0.
    EXPECT_EQ (uint16_t (bytes[8] | (bytes[9] << 8)), 0x0001);

    const std::vector<int32_t> ints = { 0, 1, -1, INT32_MAX, INT32_MIN };
    const std::string s32 = EncodeTensorS32 (ints);
    EXPECT_EQ (s32.substr (0, 4), "*S32");
    const auto intBytes = Base64Decode (std::string_view (s32).substr (4));
    ASSERT_EQ (intBytes.size(), 20u);
    for (size_t i = 0; i < ints.size(); ++i)
    {
        int32_t v;
        // This copies in the host's byte order, unlike the half check above, which fixes the order
        // itself.
        std::memcpy (&v, intBytes.data() + 4 * i, 4);
        EXPECT_EQ (v, ints[i]);
    }
}

TEST (ModelWriter, DocumentsUseTheKeyRegistry)
{
    const auto blob = EncodeModelContainer (sampleDocument().serialize(), "VTBR", 9);
    const picojson::value root = load (blob);
    const auto& config = root.get (modelkeys::kNetConfig.digest);
    ASSERT_TRUE (config.is<picojson::object>());
    // Written through the registry constant and read by the digest of its name, so the two must
    // agree.
    EXPECT_EQ (config.get (DigestKey ("config.hop_size")).get<double>(), 240.0);
    // An option's value is stored as a digest too, not as readable text.
    EXPECT_EQ (config.get (modelkeys::kNetFeatureKind.digest).get<std::string>(), DigestKey ("feature.bands"));
    EXPECT_EQ (ReadTensorValues (root.get (DigestKey ("layer0.weight"))).size(), 5u);
    EXPECT_EQ (ReadTensorValues (root.get (DigestKey ("layer0.list")))[1], -1.25f);
    EXPECT_EQ (root.get ("plain name").get<std::string>(), "text");
}

TEST (VoicegenCommand, WritesContainersAndPrintsKeysAndTensors)
{
    std::ostringstream out, err;
    EXPECT_EQ (RunVoicegen ({ "key", "config" }, out, err), 0);
    EXPECT_EQ (out.str(), DigestKey ("config") + "\n");

    // The stream keeps what was printed before, so it is emptied for the next exact comparison.
    out.str ("");
    // The argument -2 starts with a dash but must be read as a number, not as an option.
    EXPECT_EQ (RunVoicegen ({ "tensor", "F32", "1.5", "-2" }, out, err), 0);
    const std::vector<float> expected = { 1.5f, -2.0f };
    EXPECT_EQ (out.str(), EncodeTensorF32 (expected) + "\n");

    const auto dir = std::filesystem::temp_directory_path() / ("voicegen-test-" + std::to_string (::getpid()));
    std::filesystem::create_directories (dir);
    const std::string in = (dir / "doc.json").string(), model = (dir / "model.bin").string();
    {
        // The unnamed stream closes at the end of the statement, so the text is on disk before the
        // command reads it.
        std::ofstream (in) << sampleDocument().serialize();
    }
    EXPECT_EQ (RunVoicegen ({ "container", "--magic", "VHNV", "--seed", "0x1234", in, model }, out, err), 0)
        << err.str();
    std::ifstream file (model, std::ios::binary);
    // The extra parentheses round the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> blob ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    EXPECT_EQ (blob, EncodeModelContainer (sampleDocument().serialize(), "VHNV", 0x1234));

    {
        std::ofstream (in) << "[1, 2]";
    }
    // The input is valid JSON, but its root is an array and not an object, so the command fails
    // with 1. Status 2 below is for a call with no command at all.
    EXPECT_EQ (RunVoicegen ({ "container", in, model }, out, err), 1);
    EXPECT_EQ (RunVoicegen ({ "tensor", "F64", "1" }, out, err), 1);
    EXPECT_EQ (RunVoicegen ({}, out, err), 2);
    std::filesystem::remove_all (dir);
}

TEST (VoicegenCommand, WritesVocoderAndAuxiliaryModelsTheCreatesTake)
{
    const auto dir = std::filesystem::temp_directory_path() / ("voicegen-models-" + std::to_string (::getpid()));
    std::filesystem::create_directories (dir);
    auto readBack = [] (const std::string& path)
    {
        std::ifstream file (path, std::ios::binary);
        return std::vector<uint8_t> ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    };
    std::ostringstream out, err;
    // The second entry of each set labels a failure below, so a set needs at least two options.
    const std::vector<std::vector<std::string>> vocoders = { { "--minimal", "--f16", "--seed", "3" },
                                                             { "--minimal", "--array", "--zero" } };
    for (const auto& options : vocoders)
    {
        const std::string path = (dir / "vocoder.vhnv").string();
        std::vector<std::string> args { "vocoder" };
        args.insert (args.end(), options.begin(), options.end());
        args.push_back (path);
        // Both rounds write to the same path. Stopping on failure keeps a file from the round
        // before from being taken for this one's result.
        ASSERT_EQ (RunVoicegen (args, out, err), 0) << err.str();
        const auto blob = readBack (path);
        VocoderModelHandle handle = VocoderModelCreate (blob.data(), int32_t (blob.size()));
        EXPECT_NE (handle, nullptr) << options[1];
        VocoderModelDestroy (handle);
    }
    for (const char* option : { "--zero", "--single" })
    {
        const std::string path = (dir / "aux.vpnv").string();
        ASSERT_EQ (RunVoicegen ({ "aux", option, path }, out, err), 0) << err.str();
        const auto blob = readBack (path);
        AuxNetworkModel* model = AuxNetworkModelCreate (blob.data(), int32_t (blob.size()));
        EXPECT_NE (model, nullptr) << option;
        AuxNetworkModelDestroy (model);
    }
    EXPECT_EQ (RunVoicegen ({ "vocoder" }, out, err), 1);
    std::filesystem::remove_all (dir);
}
