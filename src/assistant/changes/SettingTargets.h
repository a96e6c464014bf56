#pragma once

#include "assistant/changes/ChangesNamespace.h"
#include "assistant/commands/Change.h"
#include "assistant/commands/DocumentQueries.h"
#include "patch/ModuleDesc.h"

#include <juce_core/juce_core.h>

#include <vector>

// From a setting key of a request ("cutoff", "glide_ms", "send_level") to the concrete places
// in one patch document where it lives, and the sentence that says why when nobody can tell.
// Also the descriptor table of the voice and master settings and the words replies use.

namespace kt::changes
{
enum class SettingKind : int
{
    moduleParam = 0, // a module parameter
    voice = 1,       // a key of the document's "voice" object
    topLevel = 2,    // a key of the document itself ("master_gain_db", "mono_below_hz")
    sendLevel = 3    // "level_db" of one send
};

// One place where a setting lives. For a module parameter `module` shares the object with the
// document it was resolved in, so writing through it edits that document.
struct SettingTarget
{
    SettingTarget() = default;
    // A module parameter; the descriptor comes from the catalogue of the module's kind.
    SettingTarget (const ModuleRef& ref, const juce::String& param);

    SettingKind kind = SettingKind::moduleParam;
    juce::var module;             // module parameters only
    int side = 0;                 // module parameters: 0 voice module, 1 effect
    int send = -1;                // module parameters: the send holding the effect, -1 otherwise
    int sendIndex = -1;           // send levels: the index in "sends"
    juce::String name;            // parameter, voice key, top-level key or "send_level"
    const ParamDesc* desc = nullptr; // range and kind; null when none is known (not owned)

    ModuleRef moduleRef() const { return { module, side, send }; }
};

// The descriptor row of a voice or master setting ("glide_ms", "polyphony", "spread",
// "bend_range", "master_gain_db", "mono_below_hz", "send_level", "voice_mode"); null otherwise.
const ParamDesc* voiceSettingDesc (const juce::String& name);
// A voice setting target; the key "mode" takes the row "voice_mode".
SettingTarget voiceSettingTarget (const juce::String& key);

// The word sentences use for a setting: the vocabulary's "said" word, else its lower-case label.
juce::String findSettingWord (const juce::String& name);
// The explanation of a setting at a value: "explain"["<name>.<value>"], else
// "explain"["<module kind>:<name>"], else "explain"[name],
// else the first sentence of the descriptor's help; empty without a descriptor.
juce::String explainSetting (const SettingTarget& target, const juce::var& value);

// True when a change of "pitch" moves the played note by an interval ("pitch it up 2 semitones",
// "pitch down an octave", "pitch it down") rather than setting the offset modulation sweeps.
bool pitchMovesTheNote (const Change& change);

// The places the request's setting lives in the document; empty with the reason in `refusal`.
std::vector<SettingTarget> resolveSetting (const juce::var& document, const Change& change,
                                           const juce::String& setting, juce::String& refusal);
} // namespace kt::changes
