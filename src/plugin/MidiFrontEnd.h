#pragma once

#include "engine/Engine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

namespace kt
{
// A channel message of one to three bytes.
struct ShortMidiMessage
{
    std::array<uint8_t, 3> bytes {};
    int size = 0;
};

// Turns the MIDI of one block into engine events: the keys down, the sustain pedal, the notes
// the hold switch latches and the stop-all request. The key and event state belongs to the audio
// thread; the two requests (stop all, hold) may come from any thread; the keyboard state is
// thread-safe and shared with the on-screen keyboard.
class MidiFrontEnd
{
public:
    // Events one block can carry; beyond them the block's notes are released (see readBlock).
    static constexpr int eventCapacity = 4096;
    // Channel messages of one block handed to the keyboard state, room made up front.
    static constexpr int keyboardInputCapacity = 8192;

    // Makes all the room the audio thread needs.
    MidiFrontEnd();

    // Any thread.
    void requestStopAll() noexcept { stopAllRequested.store (true); }
    bool isStopAllPending() const noexcept { return stopAllRequested.load(); }
    void setHoldNotes (bool hold) noexcept { holdNotes.store (hold); }
    bool holdsNotes() const noexcept { return holdNotes.load(); }
    juce::MidiKeyboardState& keyboard() noexcept { return keyboardState; }

    // Message thread, no block running: forgets every key and the pedal.
    void prepare();

    // Audio thread: reads the block's channel messages, the stop and hold requests into the
    // block's events; `atStart` are messages that come before the block's own, at its first
    // sample. Returns whether a stop-all request was taken.
    bool readBlock (const juce::MidiBuffer& midi, int numSamples, std::span<const ShortMidiMessage> atStart = {}) noexcept;
    // Audio thread: the engine could not take the block; the releases it would have played, and
    // the stop request it took, wait for the next block.
    void deferToNextBlock (bool stopTaken) noexcept;
    // Audio thread: the events of samples [start, start + length), their offsets made relative to start.
    const std::vector<EngineEvent>& eventsWithin (int start, int length) noexcept;
    // Audio thread: the keys down, plus one while the hold switch is on.
    int notesDown() const noexcept;

    // Audio thread, or with no block running (inspection).
    const std::vector<EngineEvent>& events() const noexcept { return blockEvents; }
    const std::vector<EngineEvent>& lastSubBlockEvents() const noexcept { return subBlockEvents; }
    bool isKeyDown (int note) const noexcept { return keyDown[(size_t) note]; }
    bool isLatched (int note) const noexcept { return latched[(size_t) note]; }
    bool isSustained (int note) const noexcept { return sustained[(size_t) note]; }
    bool isPedalDown() const noexcept { return sustainPedal; }
    bool isReleasePending() const noexcept { return releaseUnheldPending; }

private:
    bool isHeld (int note) const noexcept;
    void forgetKeys() noexcept;
    void addEvent (int offset, int type, int number, float value) noexcept;
    void releaseUnheldNotes (int offset) noexcept;
    void followHoldSwitch() noexcept;
    void translateMidi (const uint8_t* data, int size, int offset) noexcept;
    void translateController (int number, int value, int offset) noexcept;

    // Any thread.
    std::atomic<bool> stopAllRequested { false };
    std::atomic<bool> holdNotes { false };
    juce::MidiKeyboardState keyboardState;

    // Audio thread.
    // The block's channel messages (no SysEx), with the on-screen keyboard's notes added by the
    // keyboard state.
    juce::MidiBuffer keyboardInput;
    std::vector<EngineEvent> blockEvents;
    std::vector<EngineEvent> subBlockEvents;
    std::array<bool, 128> keyDown {};
    std::array<bool, 128> latched {};
    std::array<bool, 128> sustained {};
    bool sustainPedal = false;
    bool holdActive = false;
    bool releaseUnheldPending = false;
    bool overflow = false;

    JUCE_DECLARE_NON_COPYABLE (MidiFrontEnd)
};
} // namespace kt
