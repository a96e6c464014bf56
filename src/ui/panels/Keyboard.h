#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

namespace kt::editorparts
{
// The on-screen piano over the instrument's keyboard state: 0..127, lowest visible key 24 (C1),
// middle C as C4, black keys 0.6 of the key length, no computer-key mappings of its own (the
// content's computer keyboard plays those) and no keyboard focus.
class Keyboard : public juce::MidiKeyboardComponent
{
public:
    static constexpr int lowestKey = 24;

    explicit Keyboard (juce::MidiKeyboardState& state);

    // Sets the bounds and the key width and keeps the lowest visible key where it was: the
    // framework moves the first key when the size changes before the key width, so both go
    // through here.
    void place (juce::Rectangle<int> bounds, float keyWidth);

protected:
    // Rounded keys on the window colour: white keys light (accent while down), black keys dark.
    void drawWhiteNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour noteFillColour) override;

private:
    int shownLowest = lowestKey;
};
} // namespace kt::editorparts
