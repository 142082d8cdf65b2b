#pragma once
// Voice-bank test installations: a temporary common application-data root holding what voicegen writes
// there (registry, voice folders, component folders with signed metadata, shared models), with the
// vpl verification key set to a key pair made once per test process; and, for the picker's tests, voice
// banks with pictures of one colour each and a loading service that scans them.
#include "tests/support/MessagePump.h"
#include "tests/support/ScopedAppDataFolders.h"
#include "tools/voicegen/bank/BankWriter.h"
#include "tools/voicegen/bank/VmotWriter.h"
#include "voicebank/LoadingService.h"
#include "voicebank/VoiceRegistry.h"
#include "voicebank/VplFormat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

namespace qotest
{
/** A small key pair from fixed seeds, made on first use. */
inline const voicegen::SigningKeys& testSigningKeys()
{
    static const auto keys = voicegen::makeSigningKeys (512, 0x51a7u);
    return keys;
}

/** A voice with placeholder models, metadata in component folder A, and version 6.5. */
inline voicegen::VoiceSpec testVoice (const std::string& id, const std::string& name, uint32_t seed = 1)
{
    voicegen::VoiceSpec v;
    v.id = id;
    v.name = name;
    v.seed = seed;
    v.placeholderModels = true;
    return v;
}

class ScopedVoiceInstallation
{
public:
    ScopedVoiceInstallation()
        : installation (common.root)
    {
        VoiceBank::VplFormat::setVerificationKeyOverride (testSigningKeys().publicKey.toString());
    }

    ~ScopedVoiceInstallation() { VoiceBank::VplFormat::setVerificationKeyOverride ({}); }

    /** Writes every voice's files, the shared models and a registry listing exactly these voices. */
    void install (const std::vector<voicegen::VoiceSpec>& voices) const
    {
        for (const auto& v : voices)
            installation.writeVoice (v, testSigningKeys().privateKey);
        installation.writeSharedModels (1, true);
        installation.writeRegistry (voices);
    }

    ScopedCommonFolder common;
    const voicegen::BankInstallation installation;
};

/** A loading-service client that counts the scans that came to their end and ignores the rest. */
struct ScanCounter : VoiceBank::LoadingService::LoadingClient
{
    void singerStyleLoaded (const VoiceBank::LoadedSingerStyleInfo&) override {}
    void onVdefStoreUpdated() override {}
    void voiceBankScanStarted() override {}
    void voiceBankScanProgress (double) override {}
    void voiceBankScanFinished() override { ++finished; }
    std::atomic<int> finished { 0 };
};

/** A voice bank as the picker shows it: its thumbnail (156 x 296) and character picture (28 x 50) in one colour,
    and with frames, an animation in that colour named in its metadata. */
struct ColouredBank
{
    std::string id, name;
    juce::Colour colour;
    int animationFrames = 0;   // 0: no animation
};

/** An animation whose every frame has the colour, as its loading picture has (many frames load slowly). */
inline std::vector<uint8_t> colouredAnimation (juce::Colour colour, int frames)
{
    const auto picture = voicegen::solidPng (colour, 8, 8);
    voicegen::VmotFrameList list;
    list.numFrames = frames;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> entries;
    for (int i = 0; i < frames; ++i)
    {
        list.frameImages.push_back (juce::String ("f" + juce::String (i) + ".png").toStdString());
        list.frameSequence.push_back (i);
        entries.emplace_back (list.frameImages.back(), picture);
    }
    const auto json = voicegen::frameListJson (list);
    entries.insert (entries.begin(), { "sequence.json", { json.begin(), json.end() } });
    voicegen::VmotFileSpec spec;
    spec.loadingPicture = picture;
    spec.archive = voicegen::zipArchive (entries, false);
    return voicegen::encodeVmot (spec);
}

/** Coloured voice banks installed for the picker, and a loading service that scans them (message thread). */
class ScannedColouredBanks
{
public:
    ScannedColouredBanks() { service.addClient (&scans); }
    ~ScannedColouredBanks() { service.removeClient (&scans); }

    /** Installs exactly these banks, with their pictures and animations. */
    void install (const std::vector<ColouredBank>& banks)
    {
        std::vector<voicegen::VoiceSpec> voices;
        for (const auto& b : banks)
        {
            auto v = testVoice (b.id, b.name, (uint32_t) voices.size() + 1);
            if (b.animationFrames > 0)
                v.metadataJson = voicegen::componentMetadataJson (
                    b.id, { { "en-US", b.name + " (EN)", "" }, { "ja-JP", b.name + " (JA)", "" } }, "image.png",
                    "thumbnail.png", "anim.vmot", false);
            voices.push_back (v);
        }
        installed.install (voices);
        for (const auto& b : banks)
        {
            const auto folder = installed.installation.componentFolder (b.id);
            voicegen::writeBytes (folder.getChildFile ("thumbnail.png"), voicegen::solidPng (b.colour, 156, 296));
            voicegen::writeBytes (folder.getChildFile ("image.png"), voicegen::solidPng (b.colour, 28, 50));
            if (b.animationFrames > 0)
                voicegen::writeBytes (folder.getChildFile ("anim.vmot"), colouredAnimation (b.colour, b.animationFrames));
        }
    }

    /** A scan of the installation, to its end. */
    void scan()
    {
        const auto before = scans.finished.load();
        service.startScanVoiceBank();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return scans.finished.load() > before; }, kPatientWaitMs));
    }

    ScopedVoiceInstallation installed;
    VoiceBank::LoadingService service;
    ScanCounter scans;
};
}   // namespace qotest
