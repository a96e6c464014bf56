#pragma once

#include "assistant/changes/ChangeResult.h"
#include "assistant/pipeline/SequenceEdits.h"

#include <juce_core/juce_core.h>

#include <optional>

// The kinds of clause the request pipeline recognises itself before the change parser sees
// them: the HOLD button, playing slower or faster, a new melody and a change of scale. Their
// words are also protected from typo correction and from being read as a question.

namespace kt
{
// "hold on", "turn on hold" and the like: the question of where the HOLD button is.
bool isHoldRequest (const juce::String& clause);

struct TempoAsk
{
    bool recognised = false; // the clause is about tempo
    int direction = 0;       // -1 slower, +1 faster, 0 a tempo value without a direction
    juce::String text;       // the text the direction was read from
};
TempoAsk tempoAsk (const juce::String& clause);

// The melody request the clause makes, or nothing.
std::optional<changes::SequenceSpec> melodyRequest (const juce::String& clause);

struct ScaleAsk
{
    int scale = -1; // 1-11, -1 when no scale name was said
    int root = -1;  // pitch class, -1 when none
};
// The scale change the clause asks for, or nothing.
std::optional<ScaleAsk> scaleRequest (const juce::String& clause);

// Any of the kinds above.
bool isPipelineClause (const juce::String& clause);

// The four readings above of one clause, made once for a pipeline that asks for them more than
// once.
struct ClauseKinds
{
    bool hold = false;
    TempoAsk tempo;
    std::optional<changes::SequenceSpec> melody;
    std::optional<ScaleAsk> scale;

    bool any() const { return hold || tempo.recognised || melody.has_value() || scale.has_value(); }
};
ClauseKinds readClauseKinds (const juce::String& clause);

// The scale number of the first scale name in the words (two-word names first), -1 when none;
// `position` receives the index of its first word (-1 when none).
int findScaleName (const juce::StringArray& words, int& position);

// Half or double speed of every player that follows the tempo (arpeggiator, sequencers, synced
// LFOs), or only of the named player ("arp", "shapes"). `direction`: -1 slower, +1 faster.
changes::ChangeResult changeTempo (const juce::var& document, int direction, const juce::String& player);
} // namespace kt
