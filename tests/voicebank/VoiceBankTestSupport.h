#pragma once
// Voice-bank test installations: a temporary common application-data root holding what voicegen writes
// there (registry, voice folders, component folders with signed metadata, shared models), with the
// vpl verification key set to a key pair made once per test process.
#include "tests/support/ScopedAppDataFolders.h"
#include "tools/voicegen/bank/BankWriter.h"
#include "voicebank/VoiceRegistry.h"
#include "voicebank/VplFormat.h"

#include <string>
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
}   // namespace qotest
