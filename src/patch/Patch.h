#pragma once

#include "patch/ModuleDesc.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <vector>

namespace kt
{
struct VoiceSettings
{
    int mode = 0; // 0 poly, 1 mono, 2 legato
    int polyphony = 8;
    float glideMs = 0.0f;
    float bendRange = 2.0f;
    float spread = 0.0f;
    float drift = 0.0f;
    juce::String why;
};

// One module or effect instance of a patch.
struct PatchModule
{
    juce::String id;
    juce::String type;
    juce::String why;
    const ModuleDesc* desc = nullptr; // owned by the catalogue
    std::array<float, maxModuleParams> values {};
    std::array<juce::String, maxModuleParams> paramWhy;
    float pos[2] { 0.0f, 0.0f };
    bool hasPos = false;
    bool bypass = false;
    juce::String file;
};

struct PatchConnection
{
    juce::String from;
    juce::String to;   // target module id, without the input name
    juce::String port; // target input name
    juce::String why;
};

struct PatchModulation
{
    juce::String from;
    juce::String module;
    juce::String param;
    juce::String why;
    float amount = 0.0f;
};

struct PatchMacro
{
    juce::String id;
    juce::String name;
    juce::String why;
    float value = 0.5f;
    bool wheel = false;
};

struct PatchSend
{
    juce::String id;
    juce::String why;
    float levelDb = 0.0f;
    float duck = 0.0f;
    float duckReleaseMs = 150.0f;
    std::vector<PatchModule> fx;
};

struct PreviewSettings
{
    int style = 0;
    int root = 48;
    double bpm = 120.0;
    int bars = 2;
};

// The typed, validated patch that the engine compiles.
struct Patch
{
    juce::String name;
    juce::String summary;
    juce::String idea;
    VoiceSettings voice;
    std::vector<PatchModule> modules;
    std::vector<PatchModule> fx;
    std::vector<PatchConnection> connections;
    std::vector<PatchModulation> modulations;
    std::vector<PatchMacro> macros;
    std::vector<PatchSend> sends;
    float masterGainDb = 0.0f;
    float monoBelowHz = 0.0f;
    juce::StringArray tips;
    PreviewSettings preview;
    bool hasExpression = false;
    std::optional<std::array<float, 2>> expressionPos;

    const PatchModule* findFx (const juce::String& id) const;
    int macroIndex (const juce::String& id) const;
    bool usesBuiltinSources() const;
    // True when some modulation moves that parameter of that module.
    bool isModulated (const PatchModule& module, const juce::String& param) const;
};

// A patch with the errors (any refuses it) and warnings of its reading.
struct PatchParse : Patch
{
    juce::StringArray errors;
    juce::StringArray warnings;

    void addError (const juce::String& text) { errors.add (text); }
    void addWarning (const juce::String& text) { warnings.add (text); }
};

// What the processor keeps of a loaded patch.
struct PatchState
{
    juce::var document;
    Patch patch;
    bool loaded = false;
};

// The preview styles in index order.
const juce::StringArray& previewStyleNames();

// "velocity", "key", "random", "gate", "modwheel", "aftertouch", "expression", "breath", "bend".
const juce::StringArray& builtinSourceNames();

// The one writer of patch text: indented, CR LF; on one line when the indented form would be
// longer than the reader takes.
juce::String toJsonText (const juce::var& document);
// An independent copy of a document exactly as writing its patch text and reading that back
// with the framework's JSON reader gives it (numbers rounded as the text has them, whole
// numbers as 32 or 64-bit integers as the reader makes them), without making the text.
juce::var patchTextCopy (const juce::var& document);

juce::var findById (const juce::var& array, const juce::String& id);
juce::var findModuleVar (const juce::var& document, const juce::String& id);

bool readPatchState (PatchState& state, const juce::String& text, juce::StringArray& errors, juce::StringArray& warnings);
PatchParse parsePatch (const juce::String& text);
bool nestingTooDeep (const juce::String& text);
} // namespace kt
