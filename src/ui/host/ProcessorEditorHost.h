/*
 * Binds the EditorHost interface to a running processor. One small object holds a reference to the
 * processor and answers every operation through it, so code written against the interface needs to
 * know nothing of the processor's type.
 */
#pragma once

#include "ui/host/EditorHost.h"

namespace kt
{
// A declaration is enough for the reference held below. Code that includes this header is
// therefore spared the processor's own header, which the source file includes because its bodies
// call into the class.
class MarlinProcessor;
}

namespace kt::ui
{
// The editor host over the real processor: each operation forwards to it.
class ProcessorEditorHost final : public EditorHost
{
public:
    // Parameter and member share a name: in the initialiser the outer one is the member, the inner
    // one the argument.
    explicit ProcessorEditorHost (MarlinProcessor& processor) : processor (processor) {}

    const PatchState& currentPatch() const override;
    const PatchState& loadedPatch() const override;
    // Source is the struct nested in EditorHost, found here by inheritance; the definition outside
    // the class has to spell out EditorHost::Source as its return type.
    Source patchSource() const override;
    bool isEdited() const override;
    int installCount() const override;
    int liveEditCount() const override;
    juce::StringArray problems() const override;
    juce::StringArray loadErrors() const override;
    juce::StringArray patchWarnings() const override;
    bool applyPatchVar (const juce::var& document, juce::String& message) override;
    void pushUndo() override;
    bool undo() override;
    bool redo() override;
    int undoDepth() const override;
    int redoDepth() const override;
    void setParameterValue (const ParamTarget& target, int index, float value) override;
    float parameterValue (const ParamTarget& target, int index) const override;
    void setModulationAmount (int modulation, float amount) override;
    void setModuleBypass (const ParamTarget& target, bool bypassed) override;
    void setLiveMasterGain (float db) noexcept override;
    void setLiveSendLevel (int send, float db) noexcept override;
    void storeNodePositions (const std::map<juce::String, juce::Point<float>>& positions) override;
    void dropStoredNodePositions() override;
    float macroParameter (int index) const override;
    void setMacroParameter (int index, float normalised) override;
    bool hideModulationCables() const override;
    void setHideModulationCables (bool hide) override;
    void setStepEntryNode (int node) override;
    bool runSequence (const kt::changes::SequenceSpec& spec, juce::String& message) override;
    bool runEdit (const DocumentEdit& edit, juce::String& message) override;
    juce::String lastChangeTitle() const override;
    DisplaySnapshot& displaySnapshot() noexcept override;
    juce::MidiKeyboardState& keyboardState() noexcept override;
    double renderSampleRate() const noexcept override;
    void requestStopAll() noexcept override;
    int soundingVoices() const noexcept override;

private:
    // Not owned: the processor must outlive this object. Being a reference, it cannot be null or
    // be pointed at another processor later.
    MarlinProcessor& processor;
};
} // namespace kt::ui
