/*
 * Stands in for the lyric and pitch editors when a test runs the processor without the real ones.
 * Setters store what they are given or count the call, queries answer from public fields that a
 * test can fill beforehand, and the rest do nothing or return an empty value. The copy methods
 * lock the model's mutex, so a test that changes the copied fields while another thread may read
 * them has to hold that mutex too.
 */
#pragma once
// Editor models for the processor's tests, behind the interfaces the processor holds them by: they record what
// the processor asks and answer what a test sets.
#include "plugin/editor/EditorModelInterfaces.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace qotest
{
struct LyricModelDouble : QO::ILyricEditorModel
{
    void setSequenceData (const QO::QOSequenceData& s, bool) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        sequence = s;
    }
    void setSynthesisNotes (const std::vector<DornNote>&, const std::string&) override {}
    void requestApplySequenceLyrics() override {}
    bool songArrived (const std::string&, bool) override { return false; }
    bool songRestored (const std::string&, const std::string&) override { return false; }
    std::string getEditedSong() const override { return {}; }
    juce::Component* getDialogComponent() override { return &dialog; }
    juce::String getDialogTitle() override { return {}; }
    QO::QOSequenceData copySequenceData() const override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return sequence;
    }
    std::vector<QO::SynthesisNoteRow> copyNoteRows() const override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return rows;
    }
    double getPlayPosition() const override { return playTime; }
    // Counts a call even when the position is the one already held, so listenerCalls is the number
    // of deliveries, not of changes.
    void setPlayPosition (double seconds) override
    {
        playTime = seconds;
        ++listenerCalls;
    }

    /** Asks every client to show, then to hide, the dialog, as the model does (the asking state follows). */
    void showDialogToClients() { requestShowDialog(); }
    void hideDialogFromClients() { requestHideDialog(); }
    void setBusy (bool busy) { setInteractiveState (busy); }

    // Mutable because the const copy methods have to lock it.
    mutable std::mutex mutex;
    QO::QOSequenceData sequence;
    std::vector<QO::SynthesisNoteRow> rows;
    // Owned by the double: the pointer from getDialogComponent is valid no longer than the double
    // itself.
    juce::Component dialog { "lyric dialog" };
    double playTime = 0.0;
    int listenerCalls = 0;
};

struct PitchModelDouble : QO::IPitchEditorModel
{
    // A flag, not a depth: two begins followed by one end leave the model idle.
    void beginBusyProcessing() override { busy = true; }
    void endBusyProcessing() override { busy = false; }
    void loadTimeBasedPitchSequence (const juce::var&) override {}
    void startSongEdits (const std::string&, const std::string&, const juce::var&, bool) override {}
    std::vector<std::pair<std::string, juce::var>> copyKeptSongs() const override { return {}; }
    void replaceKeptSongs (const std::vector<std::pair<std::string, juce::var>>&) override {}
    void invokeCommand (int) override {}
    // Returns a reference to the field, so a later setLastSeen changes what a caller still holding
    // it sees.
    const SequenceSourceInfo& getLastSeenSource() const override { return source; }
    const RozovARConfig& getLastSeenConfig() const override { return config; }
    void setLastSeen (const SequenceSourceInfo& s, const RozovARConfig& c) override
    {
        source = s;
        config = c;
    }
    size_t getNumPreComputedFrames() const override { return 0; }
    void clearUserEdits() override {}
    bool isBusy() const override { return busy; }
    std::vector<QO::TimeBasedPitchFrame> copyTimeBasedPitchFrames() const override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return frames;
    }
    void stopJobs() override { ++stopCalls; }

    mutable std::mutex mutex;
    std::vector<QO::TimeBasedPitchFrame> frames;
    // Atomic so that isBusy can answer without taking the mutex.
    std::atomic<bool> busy { false };
    int stopCalls = 0;
    SequenceSourceInfo source;
    RozovARConfig config;
};
}   // namespace qotest
