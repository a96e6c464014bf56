#pragma once

#include "assistant/changes/ChangeResult.h"
#include "assistant/changes/QualityMeasures.h"

#include <juce_core/juce_core.h>

// A quality asked for in words on a sound and judged by the full renders of its measure (see
// assistant/changes/QualityMeasures.h). Shared by the quality measurement program in bench/ and
// the regression tests of the shipped recipes.

namespace kt::test
{
using changes::judgeFor;
using changes::measureQualities;
using changes::metricTolerance;
using changes::QualityJudge;
using changes::QualityMeasures;
using changes::QualityMetric;
using changes::qualityMetricName;

// How one request ended on one sound.
enum class QualityOutcome
{
    misparsed, // the request did not read as that quality
    refused,   // refused with a sentence
    silent,    // no refusal and no change
    right,     // changed, and the measure moved the asked way
    unmoved,   // changed, but the measure stayed within its tolerance
    wrong      // changed, and the measure moved the other way
};

const char* qualityOutcomeName (QualityOutcome outcome);

struct QualityCase
{
    QualityOutcome outcome = QualityOutcome::misparsed;
    double before = 0.0, after = 0.0; // the judging measure
    juce::String message;             // the refusal sentence, or the strategy that applied
    juce::StringArray changedPaths;   // what the change moved
    juce::var patch;                  // the patch after the change
};

// Judges a change already made to `document` for the quality (a refusal, a change that moved
// nothing, or the judging measure before and after). `before` as for measureQualityRequest.
// Message thread.
QualityCase judgeQualityChange (const juce::var& document, const changes::ChangeResult& applied,
                                const juce::String& qualityName, const QualityMeasures& before);

// Reads the request through the installed parser and dispatcher (vocabulary and dispatcher
// services must be in place), renders before (given, or measured here when `before` is not
// valid) and after, and judges the change. Message thread.
QualityCase measureQualityRequest (const juce::var& document, const juce::String& request,
                                   const juce::String& qualityName, const QualityMeasures& before);
} // namespace kt::test
