// The voice-bank scan over 100 generated banks, each with metadata signed by a 1024-bit key, warm cache:
// time per bank, and the share of it that the signature check alone takes (the check measured in the same
// run over the same 100 signed blocks).
#include "settings/AppDataFolders.h"
#include "tools/voicegen/bank/BankWriter.h"
#include "voicebank/LoadingProcessor.h"
#include "voicebank/VoiceRegistry.h"
#include "voicebank/VplFormat.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <condition_variable>

namespace
{
// Generates one temporary installation on first use and times three paths over it: a whole scan,
// the signature check alone, and a reload of the registry. The benchmarks reach it through
// installation() before their loops, so generating it is never timed. ScanWaiter turns the
// asynchronous scan into a blocking call. The root folder and the verification key are static
// overrides that must be set before a scan or check and last until the fixture goes.
constexpr int kBanks = 100;

struct Installation
{
    Installation()
    {
        root.createDirectory();
        AppDataFolders::setCommonRootOverride (root);
        const auto keys = voicegen::makeSigningKeys (1024, 0xbe7c);
        // The banks below are signed with the private half of this pair, so the check needs its
        // public half; with another key their blocks would not verify.
        VoiceBank::VplFormat::setVerificationKeyOverride (keys.publicKey.toString());
        const voicegen::BankInstallation installation (root);
        std::vector<voicegen::VoiceSpec> voices;
        for (int i = 0; i < kBanks; ++i)
        {
            voicegen::VoiceSpec v;
            v.seed = uint32_t (i + 1);
            v.id = voicegen::voiceIdForSeed (v.seed);
            v.name = "Voice " + std::to_string (i + 1);
            v.placeholderModels = true;   // the scan only tests that model files exist
            installation.writeVoice (v, keys.privateKey);
            voices.push_back (v);
            juce::MemoryBlock file;
            installation.componentFolder (v.id).getChildFile ("component.vpl").loadFileAsData (file);
            // Leaves out the first 12 bytes, so a file of 500 bytes gives a block of 488, the form
            // unpackSignedBlock is given later. The block is a copy and outlives the file buffer.
            blocks.emplace_back (static_cast<const char*> (file.getData()) + 12, file.getSize() - 12);
        }
        installation.writeSharedModels (1, true);
        // Written after the loop because it takes the complete list of voices.
        installation.writeRegistry (voices);
    }

    // Clears both overrides before the folder is deleted, so that neither outlasts the data it
    // belongs to.
    ~Installation()
    {
        AppDataFolders::setCommonRootOverride ({});
        VoiceBank::VplFormat::setVerificationKeyOverride ({});
        root.deleteRecursively();
    }

    const juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("qo-bench-voicebank-" + juce::Uuid().toDashedString());
    std::vector<juce::MemoryBlock> blocks;   // the signed block of every bank's metadata file
};

Installation& installation()
{
    static Installation instance;
    return instance;
}

struct ScanWaiter : VoiceBank::LoadingProcessor::ActionDelegater
{
    void loadSingerStyle (const VoiceBank::VoiceBankEntry&, const VoiceBank::SingerStyleEntry&) override {}
    void unloadSingerStyle() override {}
    void vdefStoreUpdated() override {}
    void scanProgress (double) override {}
    void scanFinished() override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        done = true;
        finished.notify_all();
    }

    // The flag is cleared before the start, so a scan that finishes before the wait begins is not
    // missed: the predicate finds it set and returns at once. The waiter must already be added to
    // the processor, and the finish must not depend on the calling thread, which is blocked here.
    void scan (VoiceBank::LoadingProcessor& processor)
    {
        done = false;
        processor.startScan (nullptr);
        std::unique_lock<std::mutex> lock (mutex);
        finished.wait (lock, [this] { return done; });
    }

    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
};

// Averages over rounds times blocks: 3 rounds over 100 blocks taking 60 ms give 60 / 300 = 0.2 ms.
double signatureCheckMsPerBank (int rounds)
{
    auto& blocks = installation().blocks;
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r)
        for (const auto& block : blocks)
        {
            juce::String error, text;
            VoiceBank::VplFormat::unpackSignedBlock (error, block, text);
            benchmark::DoNotOptimize (text);
        }
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / (rounds * double (blocks.size()));
}

void ScanOfHundredSignedBanks (benchmark::State& state)
{
    installation();
    VoiceBank::LoadingProcessor processor;
    ScanWaiter waiter;
    processor.addDelegater (&waiter);
    waiter.scan (processor);   // warm the file cache
    bool complete = false;
    {
        // The inner scope lets go of the store before the next scan starts.
        const auto store = processor.lockStore();
        complete = store->entries.size() == kBanks && store->entries.getReference (0).imagePath.isNotEmpty();
    }
    if (! complete)
    {
        state.SkipWithError ("the scan did not list every bank with its metadata");
        return;
    }

    double totalMs = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        waiter.scan (processor);
        totalMs += std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    }
    // Ten iterations totalling 2000 ms give 2000 / (10 * 100) = 2 ms per bank; a check of 0.5 ms
    // would then be a share of 0.25.
    const double perBank = totalMs / (double (state.iterations()) * kBanks);
    const double signature = signatureCheckMsPerBank (3);
    state.counters["ms_per_bank"] = perBank;
    state.counters["signature_ms_per_bank"] = signature;
    state.counters["signature_share"] = signature / perBank;
    processor.removeDelegater (&waiter);
}
// Real time is used because the calling thread sleeps while it waits, so its own CPU time would
// leave out work done on another thread.
BENCHMARK (ScanOfHundredSignedBanks)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);

void SignatureCheckAlone (benchmark::State& state)
{
    auto& blocks = installation().blocks;
    size_t i = 0;
    for (auto _ : state)
    {
        juce::String error, text;
        // One iteration checks one block, and the index wraps: with 100 blocks, i = 99 takes the
        // last and i = 100 the first again.
        VoiceBank::VplFormat::unpackSignedBlock (error, blocks[i++ % blocks.size()], text);
        benchmark::DoNotOptimize (text);
    }
}
BENCHMARK (SignatureCheckAlone)->Unit (benchmark::kMicrosecond);

void RegistryReloadOfHundred (benchmark::State& state)
{
    installation();
    for (auto _ : state)
    {
        kivra::component::VoiceList list;
        benchmark::DoNotOptimize (list.reload());
    }
}
BENCHMARK (RegistryReloadOfHundred)->Unit (benchmark::kMicrosecond);
}   // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
