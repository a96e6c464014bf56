#pragma once

#include "patch/Patch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <vector>

namespace kt::ui
{
// The normalisable range of a catalogue parameter: what a knob or a handle uses to turn a
// value into a 0..1 position and back. Logarithmic numbers map min..max by octaves of
// (value + offset).
juce::NormalisableRange<double> paramRange (const ParamDesc& param);

// The frequency at position t (0..1, held there) across a 20 Hz..20 kHz display: whole hertz
// below 100 Hz, 5 Hz steps below 1 kHz and 50 Hz steps above, so that a dragged value reads
// as a round number.
float displayFrequency (float t);

// Whether a parameter's knob turns through a range (a number or a frequency) rather than
// picking a choice or switching on and off: it drags, resets, links to macros and takes cables.
inline bool isNumberParam (const ParamDesc& param) { return param.kind == Number || param.kind == Frequency; }

// The amount a new modulation route into the parameter starts with: 2 octaves on a
// logarithmic parameter, 1 on "gain", else a quarter of the range.
float defaultModAmount (const ParamDesc& param);

// Whether a modulation source swings both ways around the knob's value (a macro never
// does; built-in sources by their range; envelopes, ramps and shape sequencers never;
// an LFO unless set unipolar; anything else does).
bool isBipolarSource (const Patch& patch, const juce::String& source);
bool isBipolarModulation (const Patch& patch, const PatchModulation& modulation);

// The two cable shapes: an audio cable leaves and enters horizontally; a modulation cable
// leaves its source horizontally and drops onto its knob from above.
juce::Path audioCableCurve (juce::Point<float> from, juce::Point<float> to);
juce::Path modulationCableCurve (juce::Point<float> from, juce::Point<float> to);

// Smallest distance from the point to the flattened path; the largest float for an empty path.
float pathDistance (const juce::Path& path, juce::Point<float> point);

// A step sequencer shows its steps as note rows when it has a scale or quantises to semitones.
bool showsNoteRows (const PatchModule& module);
// The note rows of a sequencer, top row first: the semitones from +12 down to -12 whose pitch
// class belongs to its scale (all 25 without one).
std::vector<int> noteRows (const PatchModule& module);

// Colour of parametric EQ band 0..7 (clamped).
uint32_t eqBandColour (int band);

// Input filter of the send-name editor: capitals, and never more than 24 characters in all.
class Capitals : public juce::TextEditor::InputFilter
{
public:
    static constexpr int maxLength = 24;
    juce::String filterNewText (juce::TextEditor& editor, const juce::String& newInput) override;
    // The same rule on plain numbers, for callers without an editor.
    static juce::String filter (const juce::String& newInput, int charactersPresent, int charactersSelected);
};
} // namespace kt::ui
