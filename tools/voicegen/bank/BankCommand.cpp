/*
 * Parses the arguments of three commands and turns them into a printed signing key pair, a
 * voice-bank installation or a lip-sync animation. RunBankCommand picks the handler by the first
 * argument; each handler reads its switches from index 1, checks them before it writes a file, and
 * throws on bad input. RunBankCommand turns those exceptions into a message and a status, so the
 * handlers themselves only answer 0. The private key bank-key prints is in the form bank takes
 * after --private-key.
 */
#include "tools/voicegen/bank/BankCommand.h"

#include "tools/voicegen/bank/BankWriter.h"
#include "tools/voicegen/bank/VmotWriter.h"
#include "tools/voicegen/NeutralVoice.h"
#include "tools/voicegen/VowelVoice.h"

#include <stdexcept>

namespace voicegen
{
namespace
{
constexpr const char* kBankUsage =
    "usage: voicegen bank-key [--bits B] [--seed N]\n"
    "       voicegen bank --private-key D,N|@FILE [--voices N] [--seed S] [--neutral|--vowels] ROOT\n"
    "       voicegen vmot [--frames N] [--size PX] [--picture FILE]... [--folder] OUT\n";

int bankKey (const std::vector<std::string>& args, std::ostream& out)
{
    int bits = 1024;
    // Parsed with base 0 below, so 16, 0x10 and 020 all name the same seed.
    uint32_t seed = 1;
    for (size_t i = 1; i < args.size(); ++i)
    {
        // at (++i) makes a switch without its value throw std::out_of_range, which RunBankCommand
        // reports like every other bad argument.
        if (args[i] == "--bits")
            bits = std::stoi (args.at (++i));
        else if (args[i] == "--seed")
            seed = uint32_t (std::stoul (args.at (++i), nullptr, 0));
        else
            throw std::invalid_argument ("unknown argument " + args[i]);
    }
    // The number signed later is a 128-bit MD5 digest, which stays below a modulus of this length.
    if (bits < 256)
        throw std::invalid_argument ("a signing key needs at least 256 bits");
    const auto keys = makeSigningKeys (bits, seed);
    out << "public " << keys.publicKey.toString() << "\nprivate " << keys.privateKey.toString() << "\n";
    return 0;
}

int bank (const std::vector<std::string>& args, std::ostream& out)
{
    std::string keyText, root;
    int voices = 3;
    uint32_t seed = 1;
    bool neutral = false, vowels = false;
    for (size_t i = 1; i < args.size(); ++i)
    {
        if (args[i] == "--neutral")
            neutral = true;
        else if (args[i] == "--vowels")
            vowels = true;
        else if (args[i] == "--private-key")
            keyText = args.at (++i);
        else if (args[i] == "--voices")
            voices = std::stoi (args.at (++i));
        else if (args[i] == "--seed")
            seed = uint32_t (std::stoul (args.at (++i), nullptr, 0));
        else if (root.empty())
            root = args[i];
        else
            throw std::invalid_argument ("unknown argument " + args[i]);
    }
    // Zero voices pass: the loop below then writes no bank, but the shared models and an empty
    // registry are still written.
    if (root.empty() || keyText.empty() || voices < 0)
        throw std::invalid_argument ("bank needs --private-key and ROOT");
    if (neutral && vowels)
        throw std::invalid_argument ("bank takes --neutral or --vowels, not both");
    // A leading @ names a file holding the key; trim() drops a line end at the end of that file.
    juce::String key (keyText);
    if (key.startsWithChar ('@'))
        key = juce::File::getCurrentWorkingDirectory().getChildFile (key.substring (1)).loadFileAsString().trim();
    const juce::RSAKey privateKey (key);
    // An @FILE that cannot be read gives an empty text, which has no comma and so ends here too.
    if (! key.containsChar (',') || ! privateKey.isValid())
        throw std::invalid_argument ("the private key is two hexadecimal numbers separated by a comma");

    // getChildFile answers an absolute path unchanged, so ROOT may be relative to the working
    // directory or absolute.
    const BankInstallation installation (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (root)));
    std::vector<VoiceSpec> specs;
    // Without either switch the voices carry the bank writer's own models.
    const auto models = neutral ? NeutralVoiceModelFiles() : vowels ? VowelVoiceModelFiles() : VoiceModelFiles {};
    for (int i = 0; i < voices; ++i)
    {
        VoiceSpec v;
        v.timbreModel = models.timbre;
        v.pitchModel = models.pitch;
        v.timingModel = models.timing;
        // The id follows from the seed, so --seed 5 with three voices uses seeds 5, 6 and 7, and a
        // second run with the same seed writes to the same folders.
        v.seed = seed + uint32_t (i);
        v.id = voiceIdForSeed (v.seed);
        v.name = "Voice " + std::to_string (i + 1);
        // Cycles through 0 to 3, so the fifth voice (i = 4) gets 0 again.
        v.singerIds = uint32_t (i % 4);
        v.timingSinger = uint32_t (i % 4);
        installation.writeVoice (v, privateKey);
        specs.push_back (v);
    }
    installation.writeSharedModels (seed);
    // Comes after the loop because writeVoice throws on failure: a run that breaks off there does
    // not register voices it has not written.
    installation.writeRegistry (specs);
    out << "wrote " << voices << " voice banks below " << installation.commonRoot.getFullPathName() << "\n";
    return 0;
}
int vmot (const std::vector<std::string>& args, std::ostream& out)
{
    int frames = 12, size = 64;
    bool folder = false;
    std::string target;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> pictures;   // extension and bytes of each frame given
    for (size_t i = 1; i < args.size(); ++i)
    {
        if (args[i] == "--frames")
            frames = std::stoi (args.at (++i));
        else if (args[i] == "--picture")
        {
            // i already stands on the file name after this line, which is what the error message
            // prints.
            const auto picture = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (args.at (++i)));
            juce::MemoryBlock bytes;
            if (! picture.loadFileAsData (bytes))
                throw std::runtime_error ("cannot read " + args[i]);
            const auto* data = static_cast<const uint8_t*> (bytes.getData());
            pictures.emplace_back (picture.getFileExtension().toLowerCase().toStdString(),
                                   std::vector<uint8_t> (data, data + bytes.getSize()));
        }
        else if (args[i] == "--size")
            size = std::stoi (args.at (++i));
        else if (args[i] == "--folder")
            folder = true;
        else if (target.empty())
            target = args[i];
        else
            throw std::invalid_argument ("unknown argument " + args[i]);
    }
    if (target.empty() || frames < 0 || size < 1)
        throw std::invalid_argument ("vmot needs OUT, a frame count of 0 or more and a size of 1 or more");
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (target));
    const juce::Colour loadingColour (0xff808080);
    // Pictures decide the count: three --picture switches give 3 frames whatever --frames says.
    // The size still applies to the loading picture.
    if (! pictures.empty())
        frames = int (pictures.size());
    const auto entries = pictures.empty() ? solidColourFrames (frames, size, size) : pictureFrames (pictures);
    if (folder)
    {
        file.createDirectory();
        for (const auto& [name, bytes] : entries)
            file.getChildFile (juce::String (name)).replaceWithData (bytes.data(), bytes.size());
        const auto picture = solidPng (loadingColour, size, size);
        file.getChildFile ("loading.png").replaceWithData (picture.data(), picture.size());
    }
    else
    {
        // The single file carries the same entries as a zip archive, with the loading picture in a
        // field of its own instead of as loading.png.
        VmotFileSpec spec;
        spec.loadingPicture = solidPng (loadingColour, size, size);
        spec.archive = zipArchive (entries);
        const auto bytes = encodeVmot (spec);
        if (! file.replaceWithData (bytes.data(), bytes.size()))
            throw std::runtime_error ("cannot write " + target);
    }
    out << "wrote " << frames << " frames of " << size << " x " << size << " to " << file.getFullPathName() << "\n";
    return 0;
}
}   // namespace

// Keep this list in step with the dispatch in RunBankCommand: a name added only here would run
// bankKey.
bool IsBankCommand (const std::string& command)
{
    return command == "bank" || command == "bank-key" || command == "vmot";
}

// Status 2 with the usage text means a missing or unknown command, 1 means a handler threw, and 0
// means success.
int RunBankCommand (const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    try
    {
        if (args.empty() || ! IsBankCommand (args[0]))
        {
            err << kBankUsage;
            return 2;
        }
        if (args[0] == "vmot")
            return vmot (args, out);
        return args[0] == "bank" ? bank (args, out) : bankKey (args, out);
    }
    catch (const std::exception& e)
    {
        err << "voicegen: " << e.what() << "\n";
        return 1;
    }
}
}   // namespace voicegen
