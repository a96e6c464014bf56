/*
 * Turns key presses into notes on a shared MIDI keyboard state, on channel 1. A press claims a
 * slot in held and starts the note; releaseUpKeys polls the real key state and ends the note once
 * the key has stayed up long enough. Changing the octave or layout, or disabling, first passes
 * through allNotesOff, so no note outlives the mapping that started it.
 */
#include "ui/editor/ComputerKeyboard.h"

#include <chrono>

namespace kt::ui
{
namespace
{
// Lower case of the Latin-1 letters a key can type (ASCII and the accented capitals), never the
// locale's mapping.
juce::juce_wchar lowerLatin1 (juce::juce_wchar c)
{
    // É (0xC9) becomes é (0xE9). 0xD7 is the multiplication sign in the middle of the capitals and
    // has no lower case.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return c + 0x20;
    return c;
}
} // namespace

ComputerKeyboard::ComputerKeyboard (juce::MidiKeyboardState& state) : keyState (state) {}

// Notes are let go through the keyState reference, so that state must outlive this object.
ComputerKeyboard::~ComputerKeyboard()
{
    allNotesOff();
    stopTimer();
}

double ComputerKeyboard::now() const
{
    if (clock)
        return clock();
    const auto t = std::chrono::steady_clock::now().time_since_epoch();
    return (double) std::chrono::duration_cast<std::chrono::nanoseconds> (t).count() / 1.0e6;
}

bool ComputerKeyboard::keyDown (int keyCode) const
{
    return isKeyDown ? isKeyDown (keyCode) : juce::KeyPress::isKeyCurrentlyDown (keyCode);
}

bool ComputerKeyboard::anyHeld() const noexcept
{
    for (const auto& slot : held)
        if (slot.note >= 0)
            return true;
    return false;
}

bool ComputerKeyboard::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (! on || mods.isCtrlDown() || mods.isAltDown())
        return false;
    const auto& letters = keys::layoutKeys (current);
    const auto typed = lowerLatin1 (key.getTextCharacter() != 0 ? key.getTextCharacter() : (juce::juce_wchar) key.getKeyCode());
    if (typed == (juce::juce_wchar) (unsigned char) letters.octaveDown || key.getKeyCode() == juce::KeyPress::leftKey)
    {
        shiftOctave (-1);
        return true;
    }
    if (typed == (juce::juce_wchar) (unsigned char) letters.octaveUp || key.getKeyCode() == juce::KeyPress::rightKey)
    {
        shiftOctave (1);
        return true;
    }
    int position = -1;
    for (int i = 0; i < 17 && position < 0; ++i)
    {
        const auto note = (juce::juce_wchar) (unsigned char) letters.notes[i];
        const auto alternate = (juce::juce_wchar) (unsigned char) letters.alternates[i];
        if (typed == note || (alternate != ' ' && typed == alternate))
            position = i;
    }
    if (position < 0)
        return false;
    const int note = base + position;
    // With base 120, positions 0 to 7 reach note 127; higher ones are swallowed without a sound.
    if (note > 127)
        return true;
    // Matched by key code, not by character, so a repeat with Shift changed still finds its slot.
    for (auto& slot : held)
        if (slot.note >= 0 && slot.keyCode == key.getKeyCode())
        {
            slot.upSince = 0.0; // auto-repeat of a held key
            return true;
        }
    for (auto& slot : held)
        if (slot.note < 0)
        {
            slot = { key.getKeyCode(), note, 0.0 };
            keyState.noteOn (1, note, velocity);
            return true;
        }
    return true; // every slot is taken
}

void ComputerKeyboard::releaseUpKeys()
{
    const double t = now();
    bool waits = false;
    for (auto& slot : held)
    {
        if (slot.note < 0)
            continue;
        // Seen up at 100 ms, a key is only stamped; passes at 105 and 110 keep waiting, and 115
        // sends the note-off. A pass that finds it down again clears the stamp, so the wait starts
        // over.
        if (keyDown (slot.keyCode))
            slot.upSince = 0.0;
        else if (slot.upSince <= 0.0)
        {
            slot.upSince = t;
            waits = true;
        }
        else if (t - slot.upSince >= releaseMs)
        {
            keyState.noteOff (1, slot.note, 0.0f);
            slot = {};
        }
        else
            waits = true;
    }
    if (waits)
        startTimer (waitTimerMs);
    else
        stopTimer();
}

void ComputerKeyboard::allNotesOff()
{
    stopTimer();
    for (auto& slot : held)
    {
        if (slot.note >= 0)
            keyState.noteOff (1, slot.note, 0.0f);
        slot = {};
    }
}

void ComputerKeyboard::setLayout (keys::Layout newLayout)
{
    allNotesOff();
    current = newLayout;
}

void ComputerKeyboard::setEnabled (bool enable)
{
    if (! enable)
        allNotesOff();
    on = enable;
}

void ComputerKeyboard::shiftOctave (int steps)
{
    allNotesOff();
    // Both limits are multiples of 12, so clamping keeps the base on an octave boundary: 120 plus
    // a step stays 120.
    base = juce::jlimit (0, 120, base + 12 * steps);
}

void ComputerKeyboard::timerCallback()
{
    releaseUpKeys();
}
} // namespace kt::ui
