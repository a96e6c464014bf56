#pragma once

#include "assistant/changes/ChangeResult.h"
#include "assistant/commands/Change.h"
#include "assistant/pipeline/CommandRecord.h"
#include "assistant/pipeline/SequenceEdits.h"
#include "patch/BankDirections.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <vector>

// Everything the request pipeline does to the playing patch goes through this interface: reads,
// edits, history steps and sound loads. The processor implements it; tests use a host that
// keeps documents in memory. Message thread only.
//
// Operations that take a message leave it untouched on success and write one sentence into it
// on failure (or leave it empty; callers then supply their own).
//
// For one step the pipeline calls, in order: optionally `patch` (the patch before), one of
// `commitChange`, `runSequence`, `runEdit`, `moveDirection`, then `loadCount`, `patch` and
// `lastCommand`. For a multi-step request: `historyPosition` and `patch` first, the steps, one
// `checkRequestLevel`, then exactly one `recordCommand`.

namespace kt
{
// An edit handed to the host: takes the patch document, returns the edited copy or a refusal.
using PatchEdit = std::function<changes::ChangeResult (const juce::var& document)>;

class CascadeHost
{
public:
    virtual ~CascadeHost() = default;

    // A deep copy of the playing patch document: the caller may edit it freely.
    virtual juce::var patch() = 0;
    // The playing patch's bank directions; empty when it has none.
    virtual std::vector<BankDirection> directions() = 0;
    // The bank name the playing patch came from; empty when it did not come from the bank.
    virtual juce::String soundName() = 0;
    // Loads from a new source so far (bank sound, new patch, file); edits leave it alone.
    virtual int loadCount() = 0;

    // One parsed change applied as one undoable step; true when the patch changed.
    virtual bool commitChange (const commands::Change& change, juce::String& message) = 0;
    // The closing level check of a multi-step request: the master level comes down, as one
    // undoable step, when the request as a whole pushed the output into the limiter. True when
    // it came down.
    virtual bool checkRequestLevel() = 0;
    // A generated melody written into the step sequencer as one undoable step.
    virtual bool runSequence (const changes::SequenceSpec& spec, juce::String& message) = 0;
    // The edit run once on a copy of the patch; its result installed as one undoable step.
    virtual bool runEdit (const PatchEdit& edit, juce::String& message) = 0;
    // A move along the playing patch's direction of that name, as one undoable step.
    virtual bool moveDirection (const juce::String& name, juce::String& message, int steps) = 0;

    // The record of the most recent change the host made.
    virtual CommandRecord lastCommand() = 0;
    // History snapshots pushed so far.
    virtual int64_t historyPosition() = 0;
    // Closes a multi-step request: the snapshots pushed since `startPosition` become one
    // undoable step and the record lists the request as one command.
    virtual void recordCommand (int64_t startPosition, const juce::var& before, const juce::String& title,
                                const juce::String& explanation, const juce::StringArray& notes,
                                const juce::StringArray& changedPaths) = 0;

    virtual bool undo() = 0;
    virtual bool redo() = 0;
    // Back to the patch as loaded, as a new undoable step.
    virtual bool revertToLoaded (juce::String& message) = 0;
    // Loads the bank sound of that resource name; false when the bank has none.
    virtual bool loadSound (const juce::String& name) = 0;
    // Loads the built-in empty patch.
    virtual bool newPatch() = 0;
    // Edited since loaded and different from the patch as loaded.
    virtual bool isChangedSinceLoad() = 0;
};
} // namespace kt
