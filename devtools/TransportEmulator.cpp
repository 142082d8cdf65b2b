/*
 * Builds the popup menu whose items write the atomic settings that apply() reads on the audio
 * thread, reaching the emulator through a weak token.
 */
#include "devtools/TransportEmulator.h"

juce::PopupMenu TransportEmulator::createMenu()
{
    const auto act = [token = std::weak_ptr<TransportEmulator*> (selfToken)] (auto step)
    {
        return [token, step]
        {
            // The lock keeps the token alive, not the emulator, so the emulator must be destroyed
            // on this same thread.
            if (const auto self = token.lock())
                step (**self);
        };
    };

    // Read once, so each tick and the value its item stores agree.
    const bool active = enabled.load(), isPlaying = playing.load(), isRecording = recording.load();
    juce::PopupMenu menu;
    menu.addItem ("Active", true, active, act ([active] (TransportEmulator& e) { e.enabled.store (! active); }));
    menu.addSeparator();
    menu.addItem ("Playing", active, isPlaying,
                  act ([isPlaying] (TransportEmulator& e) { e.playing.store (! isPlaying); }));
    menu.addItem ("Recording", active, isRecording,
                  act ([isRecording] (TransportEmulator& e) { e.recording.store (! isRecording); }));
    menu.addSeparator();
    // Only raises a flag; the next enabled apply() moves the origin.
    menu.addItem ("Reset position to zero", active, false, act ([] (TransportEmulator& e) { e.requestResetToZero(); }));
    menu.addItem ("Reset play speed ratio", active, false, act ([] (TransportEmulator& e) { e.setSpeedRatio (1.0); }));
    // Scales all time since the origin: 10 s elapsed becomes 20 s.
    menu.addItem ("2x play speed ratio", active, false, act ([] (TransportEmulator& e) { e.setSpeedRatio (2.0); }));
    menu.addItem ("0.5x play speed ratio", active, false, act ([] (TransportEmulator& e) { e.setSpeedRatio (0.5); }));
    return menu;
}
