/*
 * Runs one voicegen command: the first argument picks a handler, which reads the remaining
 * arguments, builds its result in memory, and prints it or writes it to a file. The model commands
 * share one path: options fill a shape, the shape and a seed give the weights, the encoded file
 * goes to the single output path, and a line reports its size. Nothing is kept between calls, and
 * all text goes to the two streams passed in. Handlers report bad input by throwing, and the
 * dispatcher at the end turns exceptions into an exit status.
 */
#include "tools/voicegen/VoicegenCommand.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "synthlib/core/DigestKey.h"
#include "tools/voicegen/ModelWriter.h"
#include "tools/voicegen/NeutralVoice.h"
#include "tools/voicegen/NetworkBuilder.h"
#include "tools/voicegen/TimbreModelBuilder.h"
#include "tools/voicegen/PitchModelBuilder.h"
#include "tools/voicegen/TimingModelBuilder.h"
#include "tools/voicegen/VocoderModelBuilder.h"

namespace voicegen
{
namespace
{
// Printed to the error stream when no command matches. The parsers do not read this text, so a new
// option has to be added both here and in its handler.
constexpr const char* kUsage =
    "usage: voicegen key NAME...\n"
    "       voicegen keys\n"
    "       voicegen tensor F32|F16|S32 VALUE...\n"
    "       voicegen container [--magic M] [--seed N] [--plain] IN.json OUT\n"
    "       voicegen timing [--seed N] [--zero] [--hidden W] [--singers C] OUT.vtmg\n"
    "       voicegen timbre [--kind 0|1] [--seed N] [--zero|--constant] [--small] OUT.vtbr\n"
    "       voicegen pitch [--seed N] [--zero|--neutral] [--singers C] [--small] OUT.vpit\n"
    "       voicegen voice --neutral|--vowels DIR\n"
    "       voicegen vocoder [--seed N] [--zero] [--f16|--array] [--minimal] OUT\n"
    "       voicegen aux [--seed N] [--zero] [--single] OUT\n"
    "       voicegen network [--seed N] [--zero] [--kind K] [--inputs W,..] [--outputs W,..] [--dilations D,..]\n"
    "                        [--taps T] [--kernel K] [--residual R] [--skip S] [--post H] [--post-layers M]\n"
    "                        [--conditioning U] [--embedding E,ROWS] [--conditioning-skip] [--f16]\n"
    "                        [--recurrent IN,HIDDEN,OUT] OUT.json\n";

// Expects the type at index 1 and the values from index 2 on; the dispatcher checks that a type is
// present. A type with no values encodes an empty list.
int tensor (const std::vector<std::string>& args, std::ostream& out)
{
    const std::string& type = args.at (1);
    // Integers take their own path because a float holds whole numbers exactly only up to 2^24:
    // 16777217 would come back as 16777216.
    if (type == "S32")
    {
        std::vector<int32_t> values;
        for (size_t i = 2; i < args.size(); ++i)
            values.push_back (static_cast<int32_t> (std::stol (args[i])));
        out << EncodeTensorS32 (values) << "\n";
        return 0;
    }
    std::vector<float> values;
    for (size_t i = 2; i < args.size(); ++i)
        values.push_back (std::stof (args[i]));
    // The type is checked after the values are parsed, so a value that is not a number is reported
    // before an unknown type.
    if (type == "F32")
        out << EncodeTensorF32 (values) << "\n";
    else if (type == "F16")
        out << EncodeTensorF16 (values) << "\n";
    else
        throw std::invalid_argument ("unknown tensor type " + type);
    return 0;
}

int container (const std::vector<std::string>& args, std::ostream& out)
{
    std::string magic = "VPIT";
    // Seeds are parsed with base 0, so the prefix picks the base: 16, 0x10 and 020 all give the
    // same seed.
    uint32_t seed = 1;
    bool plain = false;
    std::vector<std::string> paths;
    for (size_t i = 1; i < args.size(); ++i)
    {
        // The increment steps over the option's value so that it is not taken for a path. When the
        // option is the last argument, at() throws and the command ends with status 1.
        if (args[i] == "--magic")
            magic = args.at (++i);
        else if (args[i] == "--seed")
            seed = static_cast<uint32_t> (std::stoul (args.at (++i), nullptr, 0));
        else if (args[i] == "--plain")
            plain = true;
        else
            paths.push_back (args[i]);
    }
    // A mistyped option lands among the paths, so this count catches it before any file is opened:
    // "--sed 5 in.json out" gives four paths.
    if (paths.size() != 2)
        throw std::invalid_argument ("container needs IN.json and OUT");

    // Binary mode keeps the bytes as they are, with no newline translation on Windows.
    std::ifstream in (paths[0], std::ios::binary);
    if (! in)
        throw std::runtime_error ("cannot read " + paths[0]);
    std::stringstream text;
    text << in.rdbuf();
    picojson::value document;
    // The parse only validates: picojson returns an empty string on success, and the parsed value
    // is used for nothing but the object test below.
    const std::string error = picojson::parse (document, text.str());
    if (! error.empty())
        throw std::runtime_error (paths[0] + ": " + error);
    if (! document.is<picojson::object>())
        throw std::runtime_error (paths[0] + ": a model document is a JSON object");

    // The text is encoded as read rather than written out again from the parsed value, so key
    // order, spacing and the spelling of numbers survive.
    const std::string json = text.str();
    // The plain form takes neither magic nor seed, so both options have no effect together with
    // --plain.
    const auto blob = plain ? EncodePlainModel (json) : EncodeModelContainer (json, magic, seed);
    WriteFile (paths[1], blob);
    out << "wrote " << blob.size() << " bytes to " << paths[1] << "\n";
    return 0;
}
// A timing model with seeded (or zero) weights, scrambled with the same seed.
int timing (const std::vector<std::string>& args, std::ostream& out)
{
    TimingModelShape shape;
    uint32_t seed = 1;
    bool zero = false;
    std::vector<std::string> paths;
    for (size_t i = 1; i < args.size(); ++i)
    {
        if (args[i] == "--seed")
            seed = static_cast<uint32_t> (std::stoul (args.at (++i), nullptr, 0));
        else if (args[i] == "--zero")
            zero = true;
        else if (args[i] == "--hidden")
            shape.hiddenWidth = std::stoi (args.at (++i));
        else if (args[i] == "--singers")
            shape.conditionWidth = std::stoi (args.at (++i));
        else
            paths.push_back (args[i]);
    }
    if (paths.size() != 1)
        throw std::invalid_argument ("timing needs OUT.vtmg");
    // With --zero the seed no longer affects the weights, but it is still passed on for the
    // container, so two seeds can give different files.
    const auto weights = zero ? TimingZeroWeights (shape) : TimingSeededWeights (shape, seed, 0.1f);
    const auto blob = TimingModelFile (shape, weights, seed);
    WriteFile (paths[0], blob);
    out << "wrote " << blob.size() << " bytes to " << paths[0] << "\n";
    return 0;
}

// A timbre model of either kind with seeded, zero or constant weights, scrambled with the seed. Constant
// weights of kind 0 make the neutral voice: a steady tone at each note's pitch. --small makes every network
// and band count as narrow as a model still plays with (a few kilobytes: quick seeds for fuzzing).
int timbre (const std::vector<std::string>& args, std::ostream& out)
{
    TimbreModelShape shape;
    uint32_t seed = 1;
    // One variable holds the choice, so the last of --zero and --constant wins.
    TimbreWeights weights = TimbreWeights::seeded;
    bool small = false;
    std::vector<std::string> paths;
    for (size_t i = 1; i < args.size(); ++i)
    {
        if (args[i] == "--kind")
        {
            shape.vocoderKind = std::stoi (args.at (++i));
            if (shape.vocoderKind != 0 && shape.vocoderKind != 1)
                throw std::invalid_argument ("the vocoder kind is 0 or 1");
        }
        else if (args[i] == "--seed")
            seed = static_cast<uint32_t> (std::stoul (args.at (++i), nullptr, 0));
        else if (args[i] == "--zero")
            weights = TimbreWeights::zero;
        else if (args[i] == "--constant")
            weights = TimbreWeights::constant;
        else if (args[i] == "--small")
            small = true;
        else
            paths.push_back (args[i]);
    }
    if (paths.size() != 1)
        throw std::invalid_argument ("timbre needs OUT.vtbr");
    // Narrowing comes before the neutral outputs are computed, because those are derived from the
    // shape and would otherwise describe the wide one.
    if (small)
        MakeSmall (shape);
    // Tested after the loop so that --kind and --constant may come in either order. Kind 1 keeps
    // the shape's default constant outputs.
    if (weights == TimbreWeights::constant && shape.vocoderKind == 0)
        shape.constantFrameOutputs = NeutralFrameOutputs (shape);   // the neutral voice
    const auto blob = TimbreModelFile (shape, weights, seed);
    WriteFile (paths[0], blob);
    out << "wrote " << blob.size() << " bytes to " << paths[0] << "\n";
    return 0;
}

// A vocoder model (the realistic shape, or the smallest one the loader takes with --minimal) with
// seeded or zero weights, scrambled with the seed.
int vocoder (const std::vector<std::string>& args, std::ostream& out)
{
    VocoderModelShape shape;
    uint32_t seed = 1;
    bool zero = false;
    std::vector<std::string> paths;
    for (size_t i = 1; i < args.size(); ++i)
    {
        if (args[i] == "--seed")
            seed = static_cast<uint32_t> (std::stoul (args.at (++i), nullptr, 0));
        else if (args[i] == "--zero")
            zero = true;
        else if (args[i] == "--f16")
            shape.form = TensorForm::f16;
        else if (args[i] == "--array")
            shape.form = TensorForm::array;
        else if (args[i] == "--minimal")
        {
            // The channels stay at 256 and the upsampling factors at 5, 4, 4, 2 (160 in all); only
            // features, kernels and second convolutions shrink. The input layer drops from 256 x
            // 25 x 3 = 19200 weights to 256 x 2 x 1 = 512.
            shape.featureCount = 2;
            shape.kernelSize = 1;
            shape.secondConvolutions = false;
            shape.writeSecondKernelSize = false;
            shape.upsampleKernelSizes = { 1, 1, 1, 1 };
        }
        else
            paths.push_back (args[i]);
    }
    if (paths.size() != 1)
        throw std::invalid_argument ("vocoder needs OUT");
    // Built only once all options are read, since the tensor sizes must match the shape that is
    // written with them. At gain 1 a layer with fan-in 16 draws its weights within 0.25 of zero.
    const auto tensors = zero ? VocoderZeroTensors (shape) : VocoderSeededTensors (shape, seed, 1.0f);
    const auto blob = VocoderModelFile (shape, tensors, seed);
    WriteFile (paths[0], blob);
    out << "wrote " << blob.size() << " bytes to " << paths[0] << "\n";
    return 0;
}

// An auxiliary network model with seeded or zero weights, its analysis settings as a list or as
// one object.
int aux (const std::vector<std::string>& args, std::ostream& out)
{
    AuxNetworkModelShape shape;
    uint32_t seed = 1;
    bool seeded = true;
    std::vector<std::string> paths;
    for (size_t i = 1; i < args.size(); ++i)
    {
        if (args[i] == "--seed")
            seed = static_cast<uint32_t> (std::stoul (args.at (++i), nullptr, 0));
        else if (args[i] == "--zero")
            seeded = false;
        else if (args[i] == "--single")
            shape.analysisList = false;
        else
            paths.push_back (args[i]);
    }
    if (paths.size() != 1)
        throw std::invalid_argument ("aux needs OUT");
    // The weights are made inside this call from the flag and the seed, so there is no separate
    // tensor step as for the vocoder.
    const auto blob = AuxNetworkModelFile (shape, seeded, seed);
    WriteFile (paths[0], blob);
    out << "wrote " << blob.size() << " bytes to " << paths[0] << "\n";
    return 0;
}
}   // namespace

// Status 0 means success, 1 a failure reported by exception, and 2 a command line that matched no
// command.
int RunVoicegen (const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    try
    {
        if (args.empty())
        {
            err << kUsage;
            return 2;
        }
        const std::string& command = args[0];
        // Without a name this test fails, as do all the later ones, so a bare "key" ends at the
        // usage text with status 2.
        if (command == "key" && args.size() > 1)
        {
            for (size_t i = 1; i < args.size(); ++i)
                out << Dorn::DigestKey (args[i]) << "\n";
            return 0;
        }
        if (command == "keys")
        {
            for (const auto& key : modelkeys::kAllFixedKeys)
                out << key.name << " " << key.digest << "\n";
            return 0;
        }
        // The size test guards the type argument. The file-writing handlers in this file count
        // their own paths instead, so a bare "timing" gives an error message and status 1, not the
        // usage text.
        if (command == "tensor" && args.size() > 1)
            return tensor (args, out);
        if (command == "container")
            return container (args, out);
        if (command == "timing")
            return timing (args, out);
        if (command == "timbre")
            return timbre (args, out);
        if (command == "pitch")
            return RunPitchCommand (args, out);
        if (command == "voice")
            return RunVoiceCommand (args, out);
        if (command == "vocoder")
            return vocoder (args, out);
        if (command == "aux")
            return aux (args, out);
        if (command == "network")
            return RunNetworkCommand (args, out);
        err << kUsage;
        return 2;
    }
    catch (const std::exception& e)
    {
        // Also reached by the standard library's own exceptions, such as std::stoi on text without
        // digits.
        err << "voicegen: " << e.what() << "\n";
        return 1;
    }
}
}   // namespace voicegen
