#pragma once

#include "ui/graph/GraphCanvas.h"

namespace kt::ui
{
// Appends a new module of the kind with a fresh id: voice kinds to "modules", effects to the
// "fx" of send bus `send` when that bus exists, else to the top-level "fx". Returns the id.
juce::String addModuleToPatch (juce::var& document, const ModuleDesc& desc, bool hasPos, int send, juce::Point<float> pos);

// Adds a modulation from the source to the module's parameter, the amount kept to three
// decimals, unless that pair is already there (its amount then stays as it is).
void setModulation (juce::var& document, const juce::String& source, const juce::String& module,
                    const juce::String& param, float amount);

// The canvas's changes of the patch document; each returns the selection key it leaves.
namespace changes
{
PatchChange addModuleAt (const ModuleDesc& desc, bool hasPos, int send, juce::Point<float> pos);
PatchChange addExpressionAt (bool hasPos, juce::Point<float> pos);
PatchChange moveEffectBy (const juce::String& id, int delta);
PatchChange moveEffectTo (const juce::String& id, int places);
PatchChange removeModuleById (const juce::String& id);
PatchChange removeExpressionNode();
PatchChange addSendBus();
// A dropped effect: added to chain `send` (-1 the main one) and moved to position `index` there.
PatchChange insertDroppedEffect (const ModuleDesc& desc, int send, int index);
// A built-in sound for a sample module that plays a file of its own: the sound chosen and the
// file let go in one change.
PatchChange chooseBuiltinSound (const juce::String& id, const ParamDesc& soundParam, int sound);
PatchChange dropVoiceModule (const ModuleDesc& desc, juce::Point<float> at, const juce::String& target);
PatchChange linkExpressionSource (const juce::String& source, const juce::String& module, const juce::String& param, float amount);
PatchChange toggleMacroLink (int link, const juce::String& macro, const juce::String& module, const juce::String& param, float amount);
PatchChange storeChipKnob (const juce::String& key, int send, double value);
// Removals by position; an index outside its list removes nothing. A send bus goes with its
// effects and every cable and modulation that names them.
PatchChange removeConnectionAt (int index);
PatchChange removeModulationAt (int index);
PatchChange removeSendBus (int send);
// The cable changes of a dragged cable end. `lifted` is the connection taken off an input at the
// press (-1 for a new cable): it goes away as the new end is plugged.
PatchChange unplugCable (int connection);
PatchChange plugIntoInput (const juce::String& from, const juce::String& to, const juce::String& input, int lifted);
PatchChange plugOntoKnob (const juce::String& source, const juce::String& module, const juce::String& param, float amount, int lifted);
} // namespace changes
} // namespace kt::ui
