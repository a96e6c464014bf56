/*
 * Lets tests drive editor parts with no audio engine behind them: queries are answered from public
 * fields that a test can set or read directly. Calls that would change the sound or the patch
 * leave a count, a list entry or a last value. A live parameter write, for instance, lands in
 * liveSets and does not alter the patch. Sequences and edits both end in installPanelChange, which
 * either refuses with a preset message or counts an install.
 */
#pragma once

#include "ui/host/EditorHost.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace kt::test
{
// An editor host without a processor: a patch read from text, and a record of every call that
// changes something, so that a panel, a control or the canvas can be checked for what it asks.
class FakeEditorHost final : public ui::EditorHost
{
public:
    struct LiveSet
    {
        ParamTarget target;
        int index = 0;
        float value = 0.0f;
    };

    // The small patch goes through load like any other, so installCount() is already 1 when a test
    // starts.
    FakeEditorHost() { load (R"({"name": "Fake", "modules": [{"id": "out", "type": "output"}], "connections": []})"); }

    // Returns void because ASSERT_TRUE can only leave a void function; the caller carries on after
    // a failure. The text is read into a separate object, so a bad patch leaves the state and the
    // install count as they were.
    void load (const juce::String& text)
    {
        juce::StringArray errors, warnings;
        PatchState next;
        ASSERT_TRUE (readPatchState (next, text, errors, warnings)) << errors.joinIntoString ("\n");
        state = std::move (next);
        ++installs;
    }

    // Current and loaded patch are the same object here, so the two never differ.
    const PatchState& currentPatch() const override { return state; }
    const PatchState& loadedPatch() const override { return state; }
    Source patchSource() const override { return source; }
    bool isEdited() const override { return edited; }
    int installCount() const override { return installs; }
    // Counts parameter writes only; gains, modulation amounts and bypasses do not add to it.
    // Clearing liveSets takes it back to 0.
    int liveEditCount() const override { return (int) liveSets.size(); }
    juce::StringArray problems() const override { return problemList; }
    juce::StringArray loadErrors() const override { return loadErrorList; }
    juce::StringArray patchWarnings() const override { return warningList; }
    void setModuleBypass (const ParamTarget& target, bool bypassed) override { bypassSets.push_back ({ target, bypassed }); }
    // The document is recorded before the refusal is decided, so refused attempts are in the list
    // too. Accepting one changes neither the state nor the install count.
    bool applyPatchVar (const juce::var& document, juce::String& message) override
    {
        applied.push_back (document);
        if (refuseWith.isNotEmpty())
        {
            message = refuseWith;
            return false;
        }
        return true;
    }
    void pushUndo() override { ++undoPushes; }
    // The comma operator counts the call first and then answers with undoWorks, so failed attempts
    // are counted as well.
    bool undo() override { return ++undos, undoWorks; }
    bool redo() override { return ++redos, undoWorks; }
    // The number of pushUndo calls, which undo does not lower: two pushes and one undo still give
    // 2.
    int undoDepth() const override { return undoPushes; }
    int redoDepth() const override { return 0; }
    void setParameterValue (const ParamTarget& target, int index, float value) override
    {
        liveSets.push_back ({ target, index, value });
    }
    float parameterValue (const ParamTarget&, int) const override { return loadedValue; }
    void setModulationAmount (int modulation, float amount) override { amounts.emplace_back (modulation, amount); }
    void setLiveMasterGain (float db) noexcept override { masterGain = db; }
    // The send's index is dropped, so the last write to any send is the one kept.
    void setLiveSendLevel (int, float db) noexcept override { sendLevel = db; }
    void storeNodePositions (const std::map<juce::String, juce::Point<float>>& positions) override { stored = positions; }
    void dropStoredNodePositions() override { ++drops; }
    // The index must be 0 to 7, as the array access has no range check.
    float macroParameter (int index) const override { return macros[(size_t) index]; }
    void setMacroParameter (int index, float normalised) override { macros[(size_t) index] = normalised; }
    bool hideModulationCables() const override { return hideCables; }
    void setHideModulationCables (bool hide) override { hideCables = hide; }
    void setStepEntryNode (int node) override { stepEntry = node; }
    bool runSequence (const kt::changes::SequenceSpec& spec, juce::String& message) override
    {
        sequenceRuns.push_back (spec);
        return installPanelChange ("Sequence: melodic", message);
    }
    // Counts the call even when the function is empty, which answers false and leaves the message
    // alone. Otherwise the edit works directly on the state's document.
    bool runEdit (const DocumentEdit& edit, juce::String& message) override
    {
        ++editRuns;
        if (! edit)
            return false;
        edit (state.document);
        return installPanelChange ("Edit", message);
    }
    juce::String lastChangeTitle() const override { return lastTitle; }
    // The shared last step of runSequence and runEdit. A refusal keeps the old title and install
    // count; success leaves the message untouched.
    bool installPanelChange (const juce::String& title, juce::String& message)
    {
        if (refuseWith.isNotEmpty())
        {
            message = refuseWith;
            return false;
        }
        lastTitle = title;
        ++installs;
        return true;
    }
    // Hands out the fake's own object, so a test can fill it before a component reads it.
    DisplaySnapshot& displaySnapshot() noexcept override { return display; }
    juce::MidiKeyboardState& keyboardState() noexcept override { return keys; }
    double renderSampleRate() const noexcept override { return 48000.0; }
    void requestStopAll() noexcept override { ++stopRequests; }
    int soundingVoices() const noexcept override { return 0; }

    PatchState state;
    Source source;
    bool edited = false, hideCables = false;
    float loadedValue = 0.0f; // every parameter's value in the patch as loaded
    // stepEntry starts at 5, so a call that sets 0 can be told from no call.
    int installs = 0, undoPushes = 0, drops = 0, stopRequests = 0, stepEntry = 5;
    juce::StringArray problemList, loadErrorList, warningList;
    std::vector<std::pair<ParamTarget, bool>> bypassSets;
    // While refuseWith holds text, applyPatchVar, runSequence and non-empty edits fail with it as
    // their message; empty means accept.
    juce::String refuseWith, lastTitle;
    std::vector<kt::changes::SequenceSpec> sequenceRuns;
    int editRuns = 0, undos = 0, redos = 0;
    bool undoWorks = false; // what undo and redo answer
    std::vector<juce::var> applied;
    std::vector<LiveSet> liveSets;
    std::map<juce::String, juce::Point<float>> stored;
    std::vector<std::pair<int, float>> amounts;
    float masterGain = 0.0f, sendLevel = 0.0f;
    std::array<float, 8> macros {};
    DisplaySnapshot display;
    juce::MidiKeyboardState keys;
};
} // namespace kt::test
