#pragma once

#include "patch/Patch.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace kt
{
// The address of one module or effect: chain 0 voice modules ("modules"),
// 1 master effects ("fx"), 2 the effects of send bus `send`; `module` indexes the list.
struct ParamTarget
{
    int chain = 0;
    int send = 0;
    int module = 0;
};

// Lookups
const PatchModule* findModule (const PatchState& state, const ParamTarget& target);
PatchModule* findModule (PatchState& state, const ParamTarget& target);
juce::var chainVar (const juce::var& document, const ParamTarget& target);
juce::Array<juce::var>* getOrCreateArray (juce::var& document, const juce::String& key);
juce::var posVar (juce::Point<float> point);
std::vector<juce::Array<juce::var>*> moduleLists (juce::var& document);
bool idExists (juce::var& document, const juce::String& id);
juce::String uniqueId (juce::var& document, const juce::String& stem);

// Edits of the document, in place.
void setModulePos (PatchState& state, const juce::String& id, juce::Point<float> point);
void setModuleFile (juce::var& document, const juce::String& id, const juce::String& path);
juce::String addMacro (juce::var& document, float value);
juce::String addSend (juce::var& document);
juce::String renameSend (juce::var& document, int index, const juce::String& typedName);
void addConnection (juce::var& document, const juce::String& from, const juce::String& to, const juce::String& input);
// Appends {"from", "to": moduleId.param, "amount" (rounded to three decimals)} to
// "modulations" unless a route with the same "from" and "to" is there already (its amount then
// stays as it is).
void setModulation (juce::var& document, const juce::String& source, const juce::String& moduleId,
                    const juce::String& param, double amount);
void removeMacro (juce::var& document, int index);
void removeModule (juce::var& document, const juce::String& id);
void removeModulation (juce::var& document, int index);
void moveModule (juce::var& document, const juce::String& id, int delta);
void removeExpression (juce::var& document);
void setVoiceValue (juce::var& document, const juce::String& key, const juce::var& value);
void setSendValue (juce::var& document, int index, const juce::String& key, const juce::var& value);
void setTopLevelValue (juce::var& document, const juce::String& key, const juce::var& value);

// Replaces the document's "expression" object by one holding only "pos" (when hasPos).
void setExpressionPos (juce::var& document, bool hasPos, juce::Point<float> pos);
} // namespace kt
