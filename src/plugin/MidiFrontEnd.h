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
// thread; the two requests (stop all, hold) may come from any thread. The keyboard state is shared
// with the on-screen keyboard and belongs to the message thread: its lock is held while keys are
// pressed, so the audio thread never touches it. Keys pressed on it reach the audio thread through
// one lock-free queue, and the notes that come in as MIDI reach it through another, which the
// message thread plays into it (showIncomingNotes).
class MidiFrontEnd : private juce::MidiKeyboardState::Listener
{
public:
    // Events one block can carry; beyond them the block's notes are released (see readBlock).
    static constexpr int eventCapacity = 4096;
    // Channel messages of one block read into events, room made up front.
    static constexpr int keyboardInputCapacity = 8192;
    // Keys pressed on the screen between two blocks; more are dropped (a block takes them all).
    static constexpr int screenKeyCapacity = 256;
    // Incoming note messages between two message-thread ticks; past that the shown keys are
    // cleared rather than left lit by a lost note-off.
    static constexpr int incomingNoteCapacity = 4096;
    // Keys pressed this long before the newest one no block has taken are stale and not played,
    // as the framework's keyboard state does.
    static constexpr juce::uint32 staleScreenKeyMs = 500;

    // Makes all the room the audio thread needs. Message thread.
    MidiFrontEnd();
    ~MidiFrontEnd() override;

    // Any thread.
    void requestStopAll() noexcept { stopAllRequested.store (true); }
    bool isStopAllPending() const noexcept { return stopAllRequested.load(); }
    void setHoldNotes (bool hold) noexcept { holdNotes.store (hold); }
    bool holdsNotes() const noexcept { return holdNotes.load(); }
    juce::MidiKeyboardState& keyboard() noexcept { return keyboardState; }

    // Message thread, no block running: forgets every key and the pedal, the keys pressed on the
    // screen that no block took, and the incoming notes shown.
    void prepare();

    // Message thread: plays the notes that came in as MIDI since the last call into the keyboard
    // state, so that the on-screen keyboard and its listeners see them; they are not sent back.
    void showIncomingNotes();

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
    // One channel message and when it was pressed (milliseconds, the framework's counter).
    struct TimedMessage
    {
        ShortMidiMessage message;
        juce::uint32 timeMs = 0;
    };

    // juce::MidiKeyboardState::Listener: called with the keyboard state's lock held, so one
    // presser at a time writes the queue to the audio thread.
    void handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
    void queueScreenKey (const juce::MidiMessage& message) noexcept;
    void takeScreenKeys() noexcept;
    void queueIncomingNote (const uint8_t* data, int size) noexcept;
    bool queueForMessageThread (const ShortMidiMessage& message) noexcept;
    void queueLetGo() noexcept;
    void letGoOfShownIncomingKeys();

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

    // The keys pressed on the screen, to the audio thread.
    juce::AbstractFifo screenKeyQueue { screenKeyCapacity + 1 };
    std::array<TimedMessage, (size_t) screenKeyCapacity + 1> screenKeys {};
    // The note messages that came in as MIDI, to the message thread.
    juce::AbstractFifo incomingQueue { incomingNoteCapacity + 1 };
    std::array<ShortMidiMessage, (size_t) incomingNoteCapacity + 1> incomingNotes {};
    // Preparing forgets every key: the keys shown from incoming notes go dark too.
    std::atomic<bool> forgetShownKeys { false };

    // Message thread.
    juce::MidiBuffer shownInput;
    // Per note, the channels on which an incoming note is shown.
    std::array<juce::uint16, 128> shownIncoming {};

    // Audio thread.
    // The block's channel messages (no SysEx), then the on-screen keyboard's at its first sample.
    juce::MidiBuffer keyboardInput;
    std::vector<EngineEvent> blockEvents;
    std::vector<EngineEvent> subBlockEvents;
    std::array<bool, 128> keyDown {};
    // How many of keyDown are set, kept with every change of them: every block asks.
    int keysDown = 0;
    std::array<bool, 128> latched {};
    std::array<bool, 128> sustained {};
    bool sustainPedal = false;
    bool holdActive = false;
    bool releaseUnheldPending = false;
    bool overflow = false;
    // The last message queued to the message thread tells it to let go of the keys it shows
    // (the queue ran full, so note-offs may be lost, or the keys were forgotten). Each note
    // queued leaves room for one, so there is always room for it.
    bool letGoQueuedLast = false;

    JUCE_DECLARE_NON_COPYABLE (MidiFrontEnd)
};
} // namespace kt
