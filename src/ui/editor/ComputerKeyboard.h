#pragma once

#include "ui/editor/KeyboardLayouts.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace kt::ui
{
// The letter keys of the computer keyboard as notes, played into the instrument's keyboard state
// like the on-screen piano. The desktop's auto-repeat sends release and press pairs while a key
// is held, so a note is let go only once its key has been seen up for releaseMs; the timer runs
// only while a released key waits that out. Message thread.
class ComputerKeyboard : private juce::Timer
{
public:
    struct HeldKey
    {
        int keyCode = 0;      // the key that started the note; 0 when free
        int note = -1;        // the note playing; -1 when free
        double upSince = 0.0; // ms of the monotonic clock when first seen up; 0 while down
    };

    static constexpr int slotCount = 32;
    static constexpr double releaseMs = 15.0;
    static constexpr int waitTimerMs = 5;
    static constexpr float velocity = 100.0f / 127.0f;

    explicit ComputerKeyboard (juce::MidiKeyboardState& state);
    ~ComputerKeyboard() override;

    // Milliseconds of a monotonic clock and whether a key is down now; empty means the system's.
    std::function<double()> clock;
    std::function<bool (int)> isKeyDown;

    // A key press that may be a note or an octave key; true when it was one (handled). Shortcuts
    // have been looked at before: this sees only keys the content's dispatch left over.
    bool keyPressed (const juce::KeyPress& key);
    // The debounced release pass: the editor's tick, key-state changes and focus loss run it.
    void releaseUpKeys();
    // Stops the timer and lets every held note go.
    void allNotesOff();

    void setLayout (keys::Layout newLayout);
    keys::Layout layout() const noexcept { return current; }
    void setEnabled (bool on);
    bool enabled() const noexcept { return on; }
    // Moves the first key by 12 per step, within 0..120, after letting every note go.
    void shiftOctave (int steps);
    int baseNote() const noexcept { return base; }
    const std::array<HeldKey, slotCount>& heldKeys() const noexcept { return held; }
    bool anyHeld() const noexcept;
    bool waiting() const { return isTimerRunning(); }

private:
    void timerCallback() override;
    double now() const;
    bool keyDown (int keyCode) const;

    juce::MidiKeyboardState& keyState;
    int base = 36;
    keys::Layout current = keys::Layout::qwerty;
    bool on = true;
    std::array<HeldKey, slotCount> held {};

    JUCE_DECLARE_NON_COPYABLE (ComputerKeyboard)
};
} // namespace kt::ui
