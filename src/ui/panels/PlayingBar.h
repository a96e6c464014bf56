#pragma once

#include "ui/controls/StepKnob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace kt::editorparts
{
// The strip of playing controls along the bottom of the editor: how the patch plays (voice mode
// and five knobs), the arpeggiator (on, order, four knobs) and the computer keyboard (hold, keys,
// piano, octave). Patch values leave as a key and a value, posted to the message loop so that a
// commit made inside a framework callback runs after it, and dropped when the bar is gone by
// then; the keyboard controls call their own hooks. No control takes the keyboard focus, so the
// computer keys keep playing.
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

    // The values the patch plays with; hasArp says whether it has an arpeggiator module.
    struct Shown
    {
        bool loaded = false;
        int mode = 0; // 0 poly, 1 mono, 2 legato
        double polyphony = 8, glideMs = 0, bendRange = 2, spread = 0, drift = 0;
        bool hasArp = false;
        int arpMode = 0;
        double division = 0, octaves = 1, gate = 0.5, swing = 0;
    };
    // Shows the patch's values without committing anything back.
    void showPatch (const Shown& values);
    // Another patch arrived: a knob gesture in progress ends without a commit, so that it never
    // lands on the new patch.
    void abandonGestures() { ++generation; }
    // Brings the keyboard controls up to date from the fields above.
    void showKeys();
    // The help tooltips of the computer-key controls (the layout in use decides them).
    void setKeyboardHelp (const juce::String& keysHelp, const juce::String& octaveHelp);
    // The Glide knob's range: the catalogue's range for a glide time, from the owner.
    void setGlideRange (juce::NormalisableRange<double> range);

    // A knob's value as written under its caption.
    static juce::String valueText (const juce::String& key, double value);
    // A knob's value as committed: the nearest integer, or the double to 3 decimals.
    juce::var knobValue (int knob) const;
    // Posts a change; it reaches onArp ("arp." stripped) or onVoice when the bar still exists.
    void commit (const juce::String& key, const juce::var& value);

    struct Knob
    {
        ui::StepKnob slider;
        juce::String label, key;
        bool integer = false, reversed = false;
        juce::Rectangle<int> textArea;
    };
    static constexpr int knobCount = 9;
    Knob& knob (int index) { return *knobs[(size_t) index]; }
    juce::String octaveText = "C1";

    void resized() override;
    void paint (juce::Graphics& g) override;

    juce::ComboBox voiceMode;
    std::array<Knob, 5> voiceKnobs;
    juce::ToggleButton arpOn { "Arp" };
    juce::ComboBox arpMode;
    std::array<Knob, 4> arpKnobs;
    juce::ToggleButton holdButton { "Hold" }, keysButton { "Keyboard" }, pianoButton { "Piano" };
    juce::TextButton octaveDown, octaveUp;

private:
    void add (Knob& k, const juce::String& label, const juce::String& key, const juce::String& help,
              juce::NormalisableRange<double> range, bool integer);
    void showArp (bool on, int mode, double division, double octaves, double gate, double swing);
    void setKnob (Knob& k, double value);

    juce::Rectangle<int> voiceDivider, keysDivider, keysCaption, octaveArea;
    std::vector<Knob*> knobs;
    std::array<int, knobCount> begunIn {};
    int generation = 0;
    bool polyMode = true;
    JUCE_DECLARE_WEAK_REFERENCEABLE (PlayingBar)
};
} // namespace kt::editorparts
