#pragma once

#include "patch/Patch.h"

#include <unordered_map>
#include <unordered_set>

namespace kt
{
// The reading context of one parsePatch call: every operation reads part of
// the document into the PatchParse and reports through addError / addWarning.
class PatchReader
{
public:
    explicit PatchReader (PatchParse& target) : parse (target) {}

    // A number clamped to [low, high]; a value that is no number is an error and gives low.
    double readNumber (const juce::var& value, const juce::String& location, double low, double high);
    // readNumber of object[key], or the default when the key is absent.
    double readNumberKey (const juce::var& object, const juce::Identifier& key, double defaultValue,
                          const juce::String& location, double low, double high);
    // A value that must be text: numbers and true/false stand for their own text; a list or an
    // object is an error (and gives an empty text).
    juce::String readText (const juce::var& value, const juce::String& location);
    void warnUnknownKeys (const juce::var& value, const juce::String& location, const juce::StringArray& expected);
    void readVoiceSettings (const juce::var& voice);
    void checkIds (std::unordered_set<juce::String>& idSet, const juce::String& id);

    void readModules (const juce::var& list, int side, std::vector<PatchModule>& target, const juce::String& prefix);
    void readSends (const juce::var& sends);
    void readConnections (const juce::var& connections);
    void readModulations (const juce::var& modulations);
    void readMacros (const juce::var& macros);
    void readPreview (const juce::var& preview);

    void lintPatch();

private:
    PatchParse& parse;

    // Modules, effects and macros by id (the first of equal ids), built once the lists are read.
    struct Lookup
    {
        std::unordered_map<juce::String, const PatchModule*> voice, fx;
        std::unordered_set<juce::String> macros;
    };
    Lookup lookup;
    bool lookupBuilt = false;
    const Lookup& ids();
    const PatchModule* voiceModule (const juce::String& id) { return find (ids().voice, id); }
    const PatchModule* fxModule (const juce::String& id) { return find (ids().fx, id); }
    static const PatchModule* find (const std::unordered_map<juce::String, const PatchModule*>& map, const juce::String& id)
    {
        const auto found = map.find (id);
        return found != map.end() ? found->second : nullptr;
    }
};

// Numbers in messages: the general form with six significant digits (2000, 0.5, 1e+06).
juce::String messageNumber (double value);
} // namespace kt
