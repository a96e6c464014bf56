#include "assistant/pipeline/SequenceEdits.h"

namespace kt::commands
{
const char* const noMelodyWriterSentence = "Writing melodies is not available in this version.";

namespace
{
SequenceServices& installed()
{
    static SequenceServices services { generateSequence, quantizeToScale };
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

ChangeResult writeSequence (const juce::var& document, const SequenceSpec& spec)
{
    const auto& s = sequenceServices();
    return s.generateSequence ? s.generateSequence (document, spec) : refuse (noMelodyWriterSentence);
}

ChangeResult writeScale (const juce::var& document, int scale, int seed)
{
    const auto& s = sequenceServices();
    return s.quantizeToScale ? s.quantizeToScale (document, scale, seed) : refuse (noMelodyWriterSentence);
}
} // namespace kt::commands
