#pragma once

#include "patch/ModuleKind.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace kt
{
enum ParamKind : int
{
    Number = 0,
    Frequency = 1,
    Choice = 2,
    Toggle = 3
};

// One parameter of a module kind.
struct ParamDesc
{
    juce::String id;
    juce::String unit;
    juce::String help;
    int kind = Number;
    float min = 0.0f;
    float max = 1.0f;
    float defaultValue = 0.0f;
    juce::StringArray choices;
    int scale = 0;          // 0 linear, 1 logarithmic (amounts are octaves)
    float logOffset = 0.0f; // added before octaves are taken
    bool whole = false;

    // Width of the range; octaves on a logarithmic parameter.
    double span() const;
    // The value moved by an amount (octaves on a logarithmic parameter), kept in range.
    double shifted (double value, double amount) const;
};

ParamDesc makeNumberParam (const juce::String& id, const juce::String& unit, const juce::String& help,
                           float min, float max, float defaultValue);
ParamDesc makeChoiceParam (const juce::String& id, juce::StringArray choices, int defaultIndex, const juce::String& help);
ParamDesc makeChoiceParamFirst (const juce::String& id, juce::StringArray choices, const juce::String& help);
ParamDesc makeToggleParamOn (const juce::String& id, const juce::String& help);
ParamDesc makeToggleParamOff (const juce::String& id, const juce::String& help);

// One module kind of the catalogue.
struct ModuleDesc
{
    ModuleKind kindId = ModuleKind::count;
    juce::String type;
    juce::String role;
    juce::String help;
    int side = 0; // 0 voice graph, 1 effect chain
    juce::StringArray inputs;
    bool hasOutput = true;
    std::vector<ParamDesc> params;

    // Position of the first parameter whose id matches exactly, or -1.
    int paramIndex (const juce::String& id) const;
};

// Every parameter slot array is this long; the largest kind has 41 parameters.
constexpr int maxModuleParams = 48;

bool isKnobParam (const juce::String& type, const ParamDesc& param);

// How far the rule of what a modulation may move reaches.
enum class ModulationReach
{
    // Every number (plain or frequency) of a kind other than the arpeggiator: what a request's
    // words may name as a modulator's target, before the edit is checked.
    anyNumber,
    // Only those of them shown as a knob (isKnobParam): not the step values of "seq" and "shapes",
    // a sample's start and end, nor the band bounds of "multiband", which are set on the module's
    // screen. What an edit may leave routed.
    knobsOnly
};

// A modulation route or a macro may move this parameter of this kind (either side).
bool isModulatableParam (const ModuleDesc& kind, const ParamDesc& param, ModulationReach reach);

// The whole catalogue, 33 kinds in their fixed order, built once.
const std::vector<ModuleDesc>& moduleDescs();
const ModuleDesc* findModuleDesc (const juce::String& type, int side);
const ModuleDesc* findVoiceModuleDesc (const juce::String& type);

// Builders behind moduleDescs(): the full ordered list, and the eight-band EQ kind of
// either side (0 voice processor, 1 effect).
std::vector<ModuleDesc> buildModuleDescs();
ModuleDesc buildEq8Desc (int side);

juce::String formatValue (const ParamDesc& param, float value);
juce::String formatParamValue (const ParamDesc& param, float value);
// A modulation amount on a parameter: semitones, cents and octaves as themselves ("+0.5 st"),
// anything else as a share of the range, in octaves on a logarithmic one ("-2.5 %", "+30 %").
juce::String formatModAmount (const ParamDesc& param, float amount);

// Helpers shared with the editor side.
const juce::StringArray& scaleNames();
bool isNumber (const juce::var& value);
} // namespace kt
