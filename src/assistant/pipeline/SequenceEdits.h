#pragma once

#include "assistant/changes/ChangeResult.h"
#include "assistant/changes/Sequences.h"

#include <juce_core/juce_core.h>

#include <functional>

// The seam through which the processor and the request pipeline reach the melody writers (new
// sequences, notes moved into a scale). The writers of the change operations are in use unless a
// test replaces them; a writer installed empty refuses with a sentence.

namespace kt
{
struct SequenceServices
{
    // Writes a new melody into the document's step sequencer.
    std::function<changes::ChangeResult (const juce::var& document, const changes::SequenceSpec& spec)> generateSequence;
    // Moves the sequencer's notes into the scale (1-11; 0 or below: another scale at random).
    std::function<changes::ChangeResult (const juce::var& document, int scale, int seed)> quantizeToScale;
};

// The sentence of a melody or scale request while a writer is installed empty.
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
changes::ChangeResult writeSequence (const juce::var& document, const changes::SequenceSpec& spec);
changes::ChangeResult writeScale (const juce::var& document, int scale, int seed);
} // namespace kt
