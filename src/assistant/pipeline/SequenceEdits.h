#pragma once

#include "assistant/changes/ChangeResult.h"

#include <juce_core/juce_core.h>

#include <functional>

// What a melody request asks of the step sequencer, and the seam through which the processor
// and the request pipeline reach the melody writers (new sequences, notes moved into a scale).
// The writers live with the change operations; until they are installed, a melody or scale
// request is refused with a sentence.

namespace kt::commands
{
struct SequenceSpec
{
    juce::String sequencer;  // id of the "seq" module to write into; empty: the one the writer picks
    int root = -1;           // pitch class 0-11 named in the request, -1 when none
    int scale = -1;          // 1-11 in the scale list; below 0 keeps the sequencer's scale
    int style = -1;          // 0 rolling bass, 1 acid, 2 arp, 3 melodic, 4 random in scale; below 0: melodic
    int range = 12;          // span in semitones: 7 or 12
    bool widerAsked = false; // two or three octaves were asked for
    float rootShare = -1.0f; // share of the steps on the root; below 0: the style's own
    int seed = 0;            // 0 draws a seed
};

struct SequenceServices
{
    // Writes a new melody into the document's step sequencer.
    std::function<ChangeResult (const juce::var& document, const SequenceSpec& spec)> generateSequence;
    // Moves the sequencer's notes into the scale (1-11; 0 or below: another scale at random).
    std::function<ChangeResult (const juce::var& document, int scale, int seed)> quantizeToScale;
};

// The sentence of a melody or scale request while no writer is installed.
extern const char* const noMelodyWriterSentence;

const SequenceServices& sequenceServices();
// Installs the writers for the whole process (message thread, at start-up).
void installSequenceServices (SequenceServices services);

// Replaces the writers for its own lifetime (tests, one thread); empty members keep the ones in use.
class ScopedSequenceServices
{
public:
    explicit ScopedSequenceServices (SequenceServices services);
    ~ScopedSequenceServices();
    ScopedSequenceServices (const ScopedSequenceServices&) = delete;
    ScopedSequenceServices& operator= (const ScopedSequenceServices&) = delete;

private:
    SequenceServices previous;
};

// The writers in use, each refusing with noMelodyWriterSentence while none is installed.
ChangeResult writeSequence (const juce::var& document, const SequenceSpec& spec);
ChangeResult writeScale (const juce::var& document, int scale, int seed);
} // namespace kt::commands
