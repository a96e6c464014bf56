#pragma once

#include "assistant/changes/ChangeResult.h"

#include <juce_core/juce_core.h>

#include <optional>

// The assistant's rules for the output level of its changes, in one place. A change that takes
// much of the level away through a filter has the master level brought up to make up for it; a
// change near the output that would push it into the limiter has the master level brought down
// (a multi-step request is checked once, as a whole, when its steps are done). The rules measure
// through a LevelMeter; whoever installs the patch applies them to each change first.
// Message thread.

namespace kt
{
// The offline renders the level rules measure with.
class LevelMeter
{
public:
    virtual ~LevelMeter() = default;
    // Correction in dB to add to `after`'s master gain so that it keeps `before`'s level, with
    // `allowanceDb` of room (0 when nothing can be said).
    virtual double levelHeadroom (const juce::var& before, const juce::var& after, double allowanceDb) = 0;
    // Correction in dB (0 or negative) that brings a hotter `after` down to `before`'s peak.
    virtual double levelDrop (const juce::var& before, const juce::var& after) = 0;
};

// The meter of the engine's offline render.
LevelMeter& offlineLevelMeter();

class LevelPolicy
{
public:
    // Before each change: the first change of a multi-step request keeps its patch as what the
    // request as a whole is measured against.
    void noteChangeBefore (const juce::var& before);
    // The rules for one change made from `before`: the master level of `result` may move (with
    // a note saying why), or a request for more level than the limiter leaves room for becomes
    // a refusal. A refused result is left alone.
    void settleChange (const juce::var& before, changes::ChangeResult& result, LevelMeter& meter) const;
    // The closing check of a multi-step request on the patch as it is now: the change that
    // brings the master level down ("Level"), or nothing when the level may stay.
    std::optional<changes::ChangeResult> closeRequest (const juce::var& now, LevelMeter& meter);

    // Moves the result's master level by delta dB (within -24..12, in tenths) and adds the note
    // when it ends up apart from the level before.
    static void adjustMasterLevel (const juce::var& before, changes::ChangeResult& result, const juce::String& note,
                                   double delta);

private:
    // The patch from before the first step of the multi-step request (stepsRun) running now.
    juce::var reference;
    int referenceRun = -1;
};
} // namespace kt
