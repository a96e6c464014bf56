#pragma once

#include "assistant/pipeline/CascadeHost.h"
#include "plugin/MarlinProcessor.h"

namespace kt
{
// The request pipeline's host on the processor: every operation forwards to MarlinProcessor and
// reads its answer there at the time of the call, so loads and edits made elsewhere (mouse, host,
// bank menu) are always seen. Holds no state of its own. Message thread only.
class ProcessorCascadeHost : public CascadeHost
{
public:
    explicit ProcessorCascadeHost (MarlinProcessor& p) : processor (p) {}

    juce::var patch() override;
    std::vector<BankDirection> directions() override;
    juce::String soundName() override;
    int loadCount() override;
    bool commitChange (const commands::Change& change, juce::String& message) override;
    bool checkRequestLevel() override;
    bool runSequence (const changes::SequenceSpec& spec, juce::String& message) override;
    bool runEdit (const PatchEdit& edit, juce::String& message) override;
    bool moveDirection (const juce::String& name, juce::String& message, int steps) override;
    CommandRecord lastCommand() override;
    int64_t historyPosition() override;
    void recordCommand (int64_t startPosition, const juce::var& before, const juce::String& title,
                        const juce::String& explanation, const juce::StringArray& notes,
                        const juce::StringArray& changedPaths) override;
    bool undo() override;
    bool redo() override;
    bool revertToLoaded (juce::String& message) override;
    bool loadSound (const juce::String& name) override;
    bool newPatch() override;
    bool isChangedSinceLoad() override;

private:
    MarlinProcessor& processor;
};
} // namespace kt
