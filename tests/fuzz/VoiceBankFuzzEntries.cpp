#include "tests/fuzz/VoiceBankFuzzEntries.h"

#include "settings/DisplayLanguage.h"
#include "tools/voicegen/bank/BankWriter.h"
#include "voicebank/LoadingService.h"
#include "voicebank/VmotResource.h"
#include "voicebank/VoiceBankEntry.h"
#include "voicebank/VoiceRegistry.h"
#include "voicebank/VplFormat.h"
#include "voicebank/platform/PropertyList.h"

#include <juce_core/juce_core.h>

#include <unistd.h>

namespace qofuzz
{
namespace
{
// The public half of the key pair voicegen makes from 512 bits and seed 0x51a7, which signed the vpl seed.
constexpr const char* kSeedVerificationKey =
    "11,78b572f7881dd2e28e6300689a1413dace5f27446e5a3d84796f4f7186d8a39d736b3085c0e01d4898e7322db45f2258f0953bc2b1"
    "f1566db82e057d0bad1cfb";

juce::File inputFile (const char* name, const uint8_t* data, size_t size)
{
    static const auto folder = []
    {
        const auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("qo-fuzz-voicebank-" + juce::String (int (::getpid())));
        dir.createDirectory();
        return dir;
    }();
    const auto file = folder.getChildFile (name);
    file.deleteFile();
    if (size > 0)
        file.replaceWithData (data, size);
    else
        file.create();
    return file;
}
}   // namespace

void voiceRegistry (const uint8_t* data, size_t size)
{
    (void) VoiceBank::parsePropertyList (data, size);
    kivra::component::setVoiceRegistryFileOverride (inputFile ("registry.plist", data, size));
    kivra::component::VoiceList list;
    if (list.reload())
        for (size_t i = 0; i < size_t (list.getNumVoices()); ++i)
            (void) VoiceBank::buildVoiceBankEntry (*list.getVoiceRecord (i));
    kivra::component::setVoiceRegistryFileOverride ({});
}

void vplFile (const uint8_t* data, size_t size)
{
    VoiceBank::VplFormat::setVerificationKeyOverride (kSeedVerificationKey);
    juce::String error, text;
    VoiceBank::VplFormat::readComponentMetadata (error, inputFile ("component.vpl", data, size), text);
    if (error.isEmpty())
        (void) VoiceBank::interpretComponentMetadata (text, "voice");
    // The bytes as a signed block on their own, past any file header check.
    VoiceBank::VplFormat::unpackSignedBlock (error, juce::MemoryBlock (data, size), text);
    VoiceBank::VplFormat::setVerificationKeyOverride ({});
}

void signedVplPayload (const uint8_t* data, size_t size)
{
    // What comes after the signature check: the bytes are the payload's text, scrambled, signed with a test
    // key and put into a vpl file before the reader sees them.
    static const auto keys = voicegen::makeSigningKeys (512, 0x7e57);
    static const auto publicKey = keys.publicKey.toString();
    VoiceBank::VplFormat::setVerificationKeyOverride (publicKey);
    const auto bytes = voicegen::encodeVpl (
        voicegen::makeSignedVpl (std::string (reinterpret_cast<const char*> (data), size), keys.privateKey));
    juce::String error, text;
    VoiceBank::VplFormat::readComponentMetadata (error, inputFile ("signed.vpl", bytes.data(), bytes.size()), text);
    if (error.isEmpty())
        (void) VoiceBank::interpretComponentMetadata (text, "voice");
    VoiceBank::VplFormat::setVerificationKeyOverride ({});
}

void componentMetadata (const uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);
    if (! juce::CharPointer_UTF8::isValidString (text, int (size)))
        return;
    const auto json = juce::String::fromUTF8 (text, int (size));
    for (const char* language : { "en-US", "ja-JP" })
    {
        DisplayLanguage::setOverrideForTesting (language);
        (void) VoiceBank::interpretComponentMetadata (json, "voice");
    }
    DisplayLanguage::setOverrideForTesting ({});
}

void loadingState (const uint8_t* data, size_t size)
{
    VoiceBank::LoadingService service;
    service.setStateInformation (data, int (size));
    juce::MemoryBlock saved;
    service.getStateInformation (saved);
}
void vmotFile (const uint8_t* data, size_t size)
{
    // The header as the player reads it on the message thread, then the whole file as its loader does.
    juce::MemoryInputStream head (data, size, false);
    (void) VoiceBank::VmotReader::readHeader (head);
    juce::MemoryInputStream body (data, size, false);
    (void) VoiceBank::VmotReader::readFileForm (body, "/fuzz.vmot", [] { return false; });
}
}   // namespace qofuzz
