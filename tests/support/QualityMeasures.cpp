#include "support/QualityMeasures.h"

#include "assistant/changes/Dispatcher.h"
#include "assistant/commands/ChangeParser.h"

namespace kt::test
{
const char* qualityOutcomeName (QualityOutcome outcome)
{
    static const char* const names[] = { "misparsed", "refused", "silent", "right", "unmoved", "wrong" };
    return names[(int) outcome];
}

QualityCase measureQualityRequest (const juce::var& document, const juce::String& request,
                                   const juce::String& qualityName, const QualityMeasures& before)
{
    QualityCase result;
    const auto change = commands::parseChange (request);
    if (! change.has_value() || ! change->quality || change->target != qualityName)
    {
        result.message = change.has_value() ? "read as " + change->target : "not understood";
        return result;
    }
    return judgeQualityChange (document, changes::dispatchChange (document, *change), qualityName, before);
}

QualityCase judgeQualityChange (const juce::var& document, const changes::ChangeResult& applied,
                                const juce::String& qualityName, const QualityMeasures& before)
{
    QualityCase result;
    if (applied.refused())
    {
        result.outcome = QualityOutcome::refused;
        result.message = applied.message;
        return result;
    }
    if (! applied.changed() || applied.changedPaths.isEmpty())
    {
        result.outcome = QualityOutcome::silent;
        return result;
    }
    result.message = applied.strategy + ": " + applied.changedPaths.joinIntoString (", ");
    result.changedPaths = applied.changedPaths;
    result.patch = applied.patch;
    const auto judge = judgeFor (qualityName);
    // A resonance is looked for at the cutoffs of the changed patch (a request may add the filter).
    const bool atCutoffs = judge.metric == QualityMetric::peak, rated = judge.metric == QualityMetric::rate;
    // The rate and the touch take renders of their own, made only for the qualities they judge.
    changes::QualityRenders renders;
    renders.withRate = rated;
    renders.soft = judge.metric == QualityMetric::touch;
    const auto start = before.valid && ! atCutoffs && (before.hasRate || ! rated) && (before.hasTouch || ! renders.soft)
                           ? before
                           : measureQualities (document, atCutoffs ? applied.patch : juce::var(), renders);
    const auto end = measureQualities (applied.patch, {}, renders);
    result.before = start[judge.metric];
    // A speed is judged on both renders together: how much faster the one runs than the other.
    result.after = rated ? result.before + changes::speedChange (start, end) : end[judge.metric];
    switch (changes::verdictOf (judge, result.before, result.after))
    {
        case changes::QualityVerdict::right: result.outcome = QualityOutcome::right; break;
        case changes::QualityVerdict::wrong: result.outcome = QualityOutcome::wrong; break;
        default: result.outcome = QualityOutcome::unmoved; break;
    }
    return result;
}
} // namespace kt::test
