#pragma once

#include "assistant/changes/GatePatterns.h"
#include "assistant/changes/Sequences.h"
#include "core/DisplaySnapshot.h"
#include "patch/Patch.h"
#include "patch/PatchEdits.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <map>

namespace kt::ui
{
// A deep copy of a patch document, made the way the processor reads one: written as patch text
// and parsed back, so that an edit of the copy never reaches the live document.
inline juce::var copyOfDocument (const juce::var& document)
{
    return juce::JSON::parse (toJsonText (document));
}

// The instrument as the editor's panels, controls and graph see it: the few processor
// operations they use, so that each can be built and tested without a processor (a fake in the
// tests, the processor's adapter in the editor). Message thread unless an operation says
// otherwise.
class EditorHost
{
public:
    // Where the playing patch came from; each field is empty when it is not the source.
    struct Source
    {
        juce::String file, resource, bank;
        bool operator== (const Source&) const = default;
    };

    virtual ~EditorHost() = default;

    // The playing patch, the patch as loaded, and where it came from.
    virtual const PatchState& currentPatch() const = 0;
    virtual const PatchState& loadedPatch() const = 0;
    virtual Source patchSource() const = 0;
    virtual bool isEdited() const = 0;
    // Patches installed so far (grows with every installed change) and live edits so far.
    virtual int installCount() const = 0;
    virtual int liveEditCount() const = 0;
    // What the last load or save had to say.
    virtual juce::StringArray problems() const = 0;
    // Why the last load failed (the patch before it keeps playing); empty once a patch is
    // installed. And what the reading of the installed patch warned about.
    virtual juce::StringArray loadErrors() const = 0;
    virtual juce::StringArray patchWarnings() const = 0;

    // Edits. applyPatchVar installs a document as one undoable step (false with the reason in
    // message, nothing changed); the live setter changes one value without an undo step.
    virtual bool applyPatchVar (const juce::var& document, juce::String& message) = 0;
    virtual void pushUndo() = 0;
    virtual bool undo() = 0;
    virtual bool redo() = 0;
    virtual int undoDepth() const = 0;
    virtual int redoDepth() const = 0;
    virtual void setParameterValue (const ParamTarget& target, int index, float value) = 0;
    virtual float parameterValue (const ParamTarget& target, int index) const = 0;
    // Live edits of a modulation's amount and of a module's on/off switch (the switch takes its
    // own undo step).
    virtual void setModulationAmount (int modulation, float amount) = 0;
    virtual void setModuleBypass (const ParamTarget& target, bool bypassed) = 0;
    // Levels handed to the running engine at once, in dB, without a patch change or the
    // engine's lock (the patch gets the level when the gesture ends).
    virtual void setLiveMasterGain (float db) noexcept = 0;
    virtual void setLiveSendLevel (int send, float db) noexcept = 0;
    // Node positions by module id ("@expression" for the Expression node): no undo step.
    virtual void storeNodePositions (const std::map<juce::String, juce::Point<float>>& positions) = 0;
    virtual void dropStoredNodePositions() = 0;

    // Macro host parameters 0..7: the value the host sees (0..1) and setting it with host
    // notification.
    virtual float macroParameter (int index) const = 0;
    virtual void setMacroParameter (int index, float normalised) = 0;

    // View flags kept with the project.
    virtual bool hideModulationCables() const = 0;
    virtual void setHideModulationCables (bool hide) = 0;
    // The graph node that records steps from the keyboard, -1 when none.
    virtual void setStepEntryNode (int node) = 0;

    // What a Generate panel writes, without a change card: a melody into a step sequencer, or a
    // change function run on a copy of the document, each installed as one undoable step whose
    // title says what it was ("Sequence: ...", "Shapes: ..."). False with the reason in message,
    // nothing changed.
    using DocumentEdit = std::function<kt::changes::ChangeResult (const juce::var& document)>;
    virtual bool runSequence (const kt::changes::SequenceSpec& spec, juce::String& message) = 0;
    virtual bool runEdit (const DocumentEdit& edit, juce::String& message) = 0;
    // The title of the last recorded change, empty when none.
    virtual juce::String lastChangeTitle() const = 0;

    // Shared with the audio thread (any thread): the running graph's display values, the
    // keyboard the notes are played into, the render rate, the stop request and the output.
    virtual DisplaySnapshot& displaySnapshot() noexcept = 0;
    virtual juce::MidiKeyboardState& keyboardState() noexcept = 0;
    virtual double renderSampleRate() const noexcept = 0;
    virtual void requestStopAll() noexcept = 0;
    virtual int soundingVoices() const noexcept = 0;
};
} // namespace kt::ui
