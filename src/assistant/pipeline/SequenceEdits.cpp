/*
 * Holds one process-wide pair of melody writers and passes each melody or scale request to the one
 * in use, refusing with a fixed sentence when that writer is empty.
 */
#include "assistant/pipeline/SequenceEdits.h"

namespace kt
{
const char* const noMelodyWriterSentence = "Writing melodies is not available in this version.";

namespace
{
SequenceServices& installed()
{
    // Built on the first call, so code that asks for the writers during static initialisation
    // still finds both in place.
    static SequenceServices services { changes::generateSequence, changes::quantizeToScale };
    return services;
}
} // namespace

const SequenceServices& sequenceServices()
{
    return installed();
}

void installSequenceServices (SequenceServices services)
{
    installed() = std::move (services);
}

// Both writers are copied before either is replaced, so the destructor puts back the full pair;
// nested scopes must therefore end in reverse order.
ScopedSequenceServices::ScopedSequenceServices (SequenceServices services)
    : previous (installed())
{
    auto& s = installed();
    if (services.generateSequence)
        s.generateSequence = std::move (services.generateSequence);
    if (services.quantizeToScale)
        s.quantizeToScale = std::move (services.quantizeToScale);
}

ScopedSequenceServices::~ScopedSequenceServices()
{
    installed() = std::move (previous);
}

changes::ChangeResult writeSequence (const juce::var& document, const changes::SequenceSpec& spec)
{
    const auto& s = sequenceServices();
    return s.generateSequence ? s.generateSequence (document, spec) : changes::refuse (noMelodyWriterSentence);
}

changes::ChangeResult writeScale (const juce::var& document, int scale, int seed)
{
    const auto& s = sequenceServices();
    return s.quantizeToScale ? s.quantizeToScale (document, scale, seed) : changes::refuse (noMelodyWriterSentence);
}
} // namespace kt
