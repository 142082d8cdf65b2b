#pragma once
// The instrument's single entry point for choosing a voice: owns the loading processor (scan and vdef
// store), remembers the chosen voice bank and singer style for the plug-in state, checks a chosen voice
// against the installed-voice registry, and tells its clients about scans and loads.
//
// Locks, always taken in this order: serviceMutex (a restore against a scan's end), the loading processor's
// store lock, the clients' lock. The state tree's lock comes last: nothing is taken while it is held. A client
// callback runs with the clients' lock held (onVdefStoreUpdated also with the store lock): it must not take the
// store lock, nor wait for the message thread; it may add or remove clients. The processor, the client of every
// service, takes these after its own processorMutex and MIDI command queue lock and before the engine's lock,
// which its singerStyleLoaded takes to request a build (plugin/RozovArAudioProcessor.h): nothing calls into the
// service while it holds the engine's lock.
#include "settings/MessageThreadPoster.h"
#include "voicebank/LoadingProcessor.h"
#include "voicebank/SingerStyleService.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace VoiceBank
{
class LoadingEditor;
class LoadingWindow;

/** What a client hears when a singer style was loaded (status 0) or unloaded (status 1: every text
    empty, every number 0). Built for one notification; a client copies what it keeps. */
struct LoadedSingerStyleInfo
{
    juce::String voiceBankName;
    juce::String voiceId;
    juce::String vdefGuid;
    juce::String singerStyleName;
    juce::String singerStyleGuid;
    int singerStyleIndex = 0;
    juce::String timbreModelPath;
    int defaultSingerId = 0;
    juce::String pitchModelPath;
    int defaultPitchSingerId = 0;
    juce::String timingModelPath;
    int timingSinger = 0;
    juce::String imagePath;
    juce::String vmotPath;
    int status = 1;
};

class LoadingService : private LoadingProcessor::ActionDelegater, public SingerStyleService
{
public:
    class LoadingClient
    {
    public:
        virtual ~LoadingClient() = default;
        /** On the thread that runs the load: the requester's, the scan thread for a deferred restore,
            the windowed load's thread. */
        virtual void singerStyleLoaded (const LoadedSingerStyleInfo& info) = 0;
        /** With the store lock held, on the scan thread or the thread of a failed load. */
        virtual void onVdefStoreUpdated() = 0;
        /** On the thread that started the scan, before anything else of that scan is reported. */
        virtual void voiceBankScanStarted() = 0;
        /** On the scan thread. */
        virtual void voiceBankScanProgress (double progress) = 0;
        /** On the scan thread, with serviceMutex held. */
        virtual void voiceBankScanFinished() = 0;
    };

    LoadingService();

    /** Stops the scan and a windowed load (waiting for them) before anything of the service goes. */
    ~LoadingService() override;

    /** Starts a scan; tells every client voiceBankScanStarted when it did start. */
    void startScanVoiceBank();

    /** Loads a singer style on this thread and returns when the load and its notifications are done. */
    void requestSingerStyle (const juce::String& vdefGuid, const juce::String& singerStyleGuid) override;

    /** The GUID of the singer style recorded for an index of the voice bank in the current store. */
    juce::String findSingerStyleGuid (const juce::String& vdefGuid, int singerStyleIndex) override;

    void addClient (LoadingClient* client);
    void removeClient (LoadingClient* client);
    /** The clients registered now. */
    int getNumClients() const { return clients.size(); }

    /** Restores the choice saved by getStateInformation: requested at once when a scan has finished and
        none runs, else when the running or first scan finishes (a later restore replaces an earlier
        one). Anything that is not one XML element is ignored. The restored choice is kept until it loads
        or another choice is made or restored: meanwhile the state saves it, and every scan that ends asks
        for it again, so a voice installed later loads once a scan finds it. */
    void setStateInformation (const void* data, int sizeInBytes);

    /** The "LoadingStateCache" tree as XML text; while a restored choice waits, the tree names that choice. */
    void getStateInformation (juce::MemoryBlock& destination);

    /** Whether a voice is on its way here: a restored choice that names a voice still waits to load (for a scan,
        or for its voice to be installed), or a load is being checked and reported. False once the clients have
        been told of the load. An empty choice names no voice. Any thread. */
    bool hasWaitingChoice();

    /** Called (on the message thread) after a scan this service started completes, after the loading
        editor's list viewer (when the tool was opened) was refreshed. Posted work does nothing once the
        service is gone. */
    void setListViewerRefresh (std::function<void()> refresh);

    LoadingProcessor& getLoadingProcessor() noexcept { return *loadingProcessor; }

    /** Opens the developer's loading tool: a new window, centred and shown, replaces the one before (if any)
        and shows the one loading editor, which is made on the first call and keeps what it showed. The
        standalone's developer menu calls this. Message thread. */
    void showLoadingWindow();

    /** The loading editor and its window, once the tool was opened. */
    LoadingEditor* getLoadingEditor() const noexcept { return loadingEditor.get(); }
    LoadingWindow* getLoadingWindow() const noexcept { return loadingWindow.get(); }

private:
    void loadSingerStyle (const VoiceBankEntry& entry, const SingerStyleEntry& style) override;
    void unloadSingerStyle() override;
    void vdefStoreUpdated() override;
    void scanFinished() override;
    void scanProgress (double progress) override;

    template <typename Callback>
    void callClients (Callback&& callback)
    {
        clients.call (std::forward<Callback> (callback));
    }

    void refreshListViewer();

    /** A restored choice that has not loaded yet and that no other choice has replaced. */
    struct KeptChoice
    {
        juce::String vdefGuid, singerStyleGuid;
    };
    /** The kept choice is done with once it is reported loaded. */
    void forgetKeptChoiceOnceLoaded (const juce::String& vdefGuid, const juce::String& singerStyleGuid);

    std::unique_ptr<LoadingProcessor> loadingProcessor;
    LoadingProcessor* const processor;   // stays valid while the owner above tears the processor down
    std::unique_ptr<LoadingEditor> loadingEditor;   // made on the message thread when the tool is first opened
    std::unique_ptr<LoadingWindow> loadingWindow;
    std::mutex serviceMutex;   // a restore's decision against the scan's end, and that end's request
    juce::ListenerList<LoadingClient, juce::Array<LoadingClient*, juce::CriticalSection>> clients;
    juce::ValueTree stateTree;
    std::optional<KeptChoice> keptChoice;   // with the tree, under stateMutex
    std::atomic<int> loadsUnderWay { 0 };   // loadSingerStyle calls running, on any thread
    std::mutex stateMutex;
    std::mutex refreshMutex;
    std::function<void()> listViewerRefresh;
    QO::MessageThreadPoster poster;   // revoked first in the destructor
};
}   // namespace VoiceBank
