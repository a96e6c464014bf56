/*
 * Passes the editor's requests on to the processor and brings its answers back. The adapter keeps
 * no copy of any patch, count or setting, so each read asks the processor afresh. Most bodies are
 * a single forwarded call; the rest adapt the data on the way, by rebuilding the source record,
 * filtering the notices, turning step lists into depths or guarding the macro index. Edits that
 * can fail return the processor's own verdict, with the reason left in the caller's message
 * string.
 */
#include "ui/host/ProcessorEditorHost.h"

#include "plugin/MarlinProcessor.h"

namespace kt::ui
{
// Returned by reference, so the caller sees the processor's own state; one that wants to compare
// before and after an edit has to take its own copy first.
const PatchState& ProcessorEditorHost::currentPatch() const { return processor.currentPatch(); }
const PatchState& ProcessorEditorHost::loadedPatch() const { return processor.loadedPatch(); }

EditorHost::Source ProcessorEditorHost::patchSource() const
{
    // The three fields are copied by position, so their order here must follow the declaration of
    // Source: file, resource, bank. The result is a value and stays as it was when another patch
    // is loaded.
    const auto& origin = processor.patchOrigin();
    return { origin.file, origin.resource, origin.bank };
}

bool ProcessorEditorHost::isEdited() const { return processor.isEdited(); }
// The install count the editor sees is the processor's engine generation under another name.
int ProcessorEditorHost::installCount() const { return processor.engineGeneration(); }
int ProcessorEditorHost::liveEditCount() const { return processor.liveEditCount(); }
juce::StringArray ProcessorEditorHost::problems() const { return processor.patchNotices(); }
juce::StringArray ProcessorEditorHost::loadErrors() const
{
    // The notices are one list, which problems() hands on in every case. Here they pass only while
    // the last load counts as failed, so the remarks of a successful load or of a save are not
    // shown as load errors.
    return processor.loadFailed() ? processor.patchNotices() : juce::StringArray();
}
juce::StringArray ProcessorEditorHost::patchWarnings() const { return processor.patchWarnings(); }
void ProcessorEditorHost::setModuleBypass (const ParamTarget& target, bool bypassed)
{
    processor.setModuleBypass (target, bypassed);
}

bool ProcessorEditorHost::applyPatchVar (const juce::var& document, juce::String& message)
{
    return processor.applyPatchVar (document, message);
}

void ProcessorEditorHost::pushUndo() { processor.pushUndo(); }
bool ProcessorEditorHost::undo() { return processor.undo(); }
bool ProcessorEditorHost::redo() { return processor.redo(); }
// The depth is the length of the processor's list of undo steps, 0 when there is nothing to undo.
int ProcessorEditorHost::undoDepth() const { return (int) processor.history().undoSteps().size(); }
int ProcessorEditorHost::redoDepth() const { return (int) processor.history().redoSteps().size(); }

// Records no undo step, so a gesture that should be undoable has to take one itself through
// pushUndo().
void ProcessorEditorHost::setParameterValue (const ParamTarget& target, int index, float value)
{
    processor.setParameterValue (target, index, value);
}

float ProcessorEditorHost::parameterValue (const ParamTarget& target, int index) const
{
    return processor.parameterValue (target, index);
}

void ProcessorEditorHost::setModulationAmount (int modulation, float amount)
{
    processor.setModulationAmount (modulation, amount);
}


void ProcessorEditorHost::setLiveMasterGain (float db) noexcept { processor.setLiveMasterGain (db); }
void ProcessorEditorHost::setLiveSendLevel (int send, float db) noexcept { processor.setLiveSendLevel (send, db); }

void ProcessorEditorHost::storeNodePositions (const std::map<juce::String, juce::Point<float>>& positions)
{
    processor.storeNodePositions (positions);
}

void ProcessorEditorHost::dropStoredNodePositions() { processor.dropStoredNodePositions(); }

float ProcessorEditorHost::macroParameter (int index) const
{
    // The range is tested before the processor is asked, so an index of -1 or 8 never reaches it.
    // Such an index gives a null pointer, which then reads as 0.
    auto* parameter = index >= 0 && index < 8 ? processor.macroParameter (index) : nullptr;
    return parameter != nullptr ? parameter->getValue() : 0.0f;
}

void ProcessorEditorHost::setMacroParameter (int index, float normalised)
{
    // The same guard as in macroParameter(): an index outside 0..7, or a parameter that is null,
    // makes the call do nothing. The value is passed on unclamped, so the caller keeps it within
    // 0..1.
    if (auto* parameter = index >= 0 && index < 8 ? processor.macroParameter (index) : nullptr)
        parameter->setValueNotifyingHost (normalised);
}

bool ProcessorEditorHost::hideModulationCables() const { return processor.viewSettings().hideModulationCables(); }
void ProcessorEditorHost::setHideModulationCables (bool hide) { processor.viewSettings().setHideModulationCables (hide); }
void ProcessorEditorHost::setStepEntryNode (int node) { processor.setStepEntryNode (node); }
bool ProcessorEditorHost::runSequence (const kt::changes::SequenceSpec& spec, juce::String& message)
{
    return processor.runSequence (spec, message, true);
}
bool ProcessorEditorHost::runEdit (const DocumentEdit& edit, juce::String& message)
{
    return processor.runEdit (edit, message, true);
}
juce::String ProcessorEditorHost::lastChangeTitle() const { return processor.lastCommand().title; }
// From here on come the operations that EditorHost allows from any thread. Nothing is locked or
// allocated on this side, and the two references lead to live objects whose contents can change
// between two reads.
DisplaySnapshot& ProcessorEditorHost::displaySnapshot() noexcept { return processor.displaySnapshot(); }
juce::MidiKeyboardState& ProcessorEditorHost::keyboardState() noexcept { return processor.keyboardState(); }
double ProcessorEditorHost::renderSampleRate() const noexcept { return processor.renderSampleRate(); }
void ProcessorEditorHost::requestStopAll() noexcept { processor.requestStopAll(); }
int ProcessorEditorHost::soundingVoices() const noexcept { return processor.meters().activeVoices(); }
} // namespace kt::ui
