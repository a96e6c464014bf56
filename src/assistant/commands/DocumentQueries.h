#pragma once

#include "patch/ModuleDesc.h"

#include <juce_core/juce_core.h>

#include <vector>

// Read-only queries over the patch document (the JSON value tree) shared by the assistant's
// change operations, the dispatcher and the request pipeline. Nothing here edits the document
// or adds members to it. Message thread; pure functions of their arguments.

namespace kt::commands
{
// One module of a document with its place. `module` shares the object with the document, so a
// change made through it reaches the document it was taken from (and only that one).
struct ModuleRef
{
    juce::var module; // the module object; void for a reference to nothing
    int side = 0;     // 0 voice module, 1 effect (master chain or send): the catalogue side
    int send = -1;    // index of the send whose "fx" holds the effect, -1 otherwise

    bool isValid() const { return module.isObject(); }
};

// A module with one of its parameters (the module's fields first, then the parameter).
struct ParamRef : ModuleRef
{
    juce::String param;
};

// The module's place with one of its parameters.
inline ParamRef withParam (const ModuleRef& ref, const juce::String& param)
{
    return { ref, param };
}

// Every element of "modules" (side 0), then of "fx" (side 1), then of each send's "fx".
std::vector<ModuleRef> allModules (const juce::var& document);
// Those whose "type" is exactly the type, in the same order.
std::vector<ModuleRef> modulesOfType (const juce::var& document, const juce::String& type);
bool hasModuleOfType (const juce::var& document, const juce::String& type);
// The first module or effect with that "id"; a reference to nothing when none (macros and sends
// are not modules).
ModuleRef findModule (const juce::var& document, const juce::String& id);
// The ids of every module and effect, then of the macros, then of the sends (duplicates kept).
juce::StringArray moduleIds (const juce::var& document);
// base + n for the smallest n from 1 that no module, macro or send uses ("lfo" gives "lfo1").
juce::String freeModuleId (const juce::var& document, const juce::String& base);

// The catalogue's descriptor of a parameter of a kind on a side; null when either is missing.
const ParamDesc* findParamDesc (const juce::String& type, const juce::String& param, int side);
// The stored value of a parameter: the plain value, or the "value" of a {"value", "why"} object;
// void when unset.
juce::var moduleParam (const juce::var& module, const juce::String& param);
// The stored number; otherwise the catalogue default; 0 when the kind has no such parameter.
double paramValue (const ModuleRef& ref, const juce::String& param);
// The parameter as text: "true"/"false" for a switch (stored or default); the stored value's
// text; for an unset choice its default choice; empty for an unset number or unknown parameter.
juce::String paramValueText (const ModuleRef& ref, const juce::String& param);

// "mod.<source>><target>": the changed-path key of a modulation route.
juce::String modulationKey (const juce::String& source, const juce::String& target);

// What the macro knobs add to a setting ("<id>.<param>") where they stand now: the sum of each
// macro's value times the amount of its route into the setting; 0 without any.
double macroOffset (const juce::var& document, const juce::String& target);

// An amount sized for a parameter's range (span: octaves on a logarithmic parameter, else
// max - min; the sign is the amount's, + for 0):
// 0: logarithmic keeps the amount, otherwise a quarter of the span;
// 1: logarithmic gives a quarter of the span, otherwise keeps the amount;
// 2: span x amount;
// 3: keeps the amount unless its magnitude exceeds the span, then 0.3 x the span.
enum class SpanMode : int
{
    quarterUnlessLog = 0,
    quarterIfLog = 1,
    scaled = 2,
    limited = 3
};
double paramSpan (const ParamDesc& desc, SpanMode mode, double amount);

// "an EQ", "an LFO", "an octave", "a unison", "a user", "a filter" (case-sensitive: "a Osc").
juce::String withArticle (const juce::String& word);

// The module's catalogue kind (on its side) has the role "modulator" or "player".
bool isModulatorOrPlayer (const ModuleRef& ref);
// A modulator in the voice can be aimed at this parameter: a voice module whose kind has a
// parameter of that name that isModulatableParam reaches with ModulationReach::anyNumber (a
// number, not an arpeggiator setting). Numbers set on the module's screen are taken here, so that
// the edit's check gives its own refusal for them.
bool isVoiceModulationTarget (const ModuleRef& ref, const juce::String& param);
// The resonating modules that follow the played note: "comb", "string", "pipe", "resonator" in
// that order (document order within a kind) whose "track" is not "false" and whose "model" does
// not end in "_body".
std::vector<ModuleRef> trackingResonators (const juce::var& document);
} // namespace kt::commands

namespace kt
{
// "<module id>.<param>": the changed-path key of a parameter.
juce::String paramKey (const commands::ParamRef& ref);
} // namespace kt
