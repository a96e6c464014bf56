#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kt::editorparts
{
// The bar above the keyboard: voice mode, arpeggiator, hold, the piano and computer-key
// switches and the octave. It has no controls yet; its hooks are wired.
class PlayingBar : public juce::Component
{
public:
    PlayingBar();

    std::function<void (bool)> onPiano, onKeys, onHold;
    std::function<void (int)> onOctave;
    std::function<void (const juce::String&, const juce::var&)> onVoice, onArp;

    // What the keyboard controls show: hold, computer keys, the piano, the computer keys' base note.
    bool hold = false, computerKeys = false, piano = true;
    int baseNote = 36;
};
} // namespace kt::editorparts
