#pragma once

#include "assistant/changes/ChangesNamespace.h"
#include "assistant/changes/ChangeResult.h"

#include <vector>

// Melodies written into a step sequencer ("seq" module) of a patch, in one of five styles, and
// the notes of an existing sequence moved to another scale. The steps are stored in octaves
// from the note played (7 semitones is 0.583), to three decimals; the writer itself counts in
// semitones. Both are change functions: they edit a copy of the document and answer with a
// ChangeResult the processor installs as one undoable edit.

namespace kt::changes
{
// What the Generate panel or a spoken request ("a rolling bass in minor") asks for.
struct SequenceSpec
{
    juce::String sequencer; // id of the "seq" module; empty: the one that plays a pitch (made when none)
    int root = -1;          // pitch class of a root note that was named, -1 none (the played key is the root)
    int scale = -1;         // scale list index 1-11; below 0 keeps the sequencer's; 0 or unknown means minor
    int style = -1;         // 0 rolling bass, 1 acid, 2 arp, 3 melodic, 4 random in scale; below 0: melodic
    int range = 12;         // 7 or 12 semitones either side (above 7 counts as 12)
    bool widerAsked = false; // two or three octaves were asked for: the reply says how far it goes
    float rootShare = -1.0f; // share of the 16 steps on the root (0..1); below 0: the style's own
    int seed = 0;            // 0: a fresh seed
};

// "Rolling bass", "Acid", "Arp", "Melodic", "Random in scale", in the order of SequenceSpec::style.
const juce::StringArray& sequenceStyleNames();

ChangeResult generateSequence (const juce::var& document, const SequenceSpec& spec);

// Moves every step of the patch's melody sequencer to the nearest note of the scale (index 1-11;
// 0 or below: another scale at random from the seed). The search is its own: the nearest note
// by whole semitones, the lower one first, kept within the octave the step was in. An empty
// sequence gets a fresh melody in that scale instead.
ChangeResult quantizeToScale (const juce::var& document, int scale, int seed);

// The semitones from low to high (inclusive) whose pitch class is in the scale, ascending.
std::vector<int> scaleNotes (int scale, int low, int high);
// The degree-th note of the scale in semitones from the root (0 the root, 1 the second note,
// 4 the fifth of a seven-note scale, -1 the last note an octave down).
int scaleDegree (int scale, int degree);
// The index of the element nearest the value, the earlier one on a tie; 0 for an empty list.
int nearestValueIndex (const std::vector<int>& values, int value);
} // namespace kt::changes
