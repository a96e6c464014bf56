#pragma once

// Shared by the catalogue table files only.

#include "patch/EffectParams.h"
#include "patch/ModuleDesc.h"
#include "patch/SourceParams.h"
#include "patch/VoiceParams.h"

#include <vector>

namespace kt::catalogue
{
inline juce::String text (const char* utf8)
{
    return juce::String::fromUTF8 (utf8);
}

inline juce::StringArray list (std::initializer_list<const char*> entries)
{
    juce::StringArray result;
    for (auto* entry : entries)
        result.add (text (entry));
    return result;
}

// Each row takes its id from the kind's parameter enum (paramId), so a row can only be named
// as the enum names it.
template <typename Id>
ParamDesc number (Id id, const char* unit, float min, float max, float defaultValue, const char* help)
{
    return makeNumberParam (text (paramId (id)), text (unit), text (help), min, max, defaultValue);
}

template <typename Id>
ParamDesc wholeNumber (Id id, const char* unit, float min, float max, float defaultValue, const char* help)
{
    auto p = number (id, unit, min, max, defaultValue, help);
    p.whole = true;
    return p;
}

template <typename Id>
ParamDesc frequency (Id id, float min, float max, float defaultValue, const char* help)
{
    auto p = number (id, "Hz", min, max, defaultValue, help);
    p.kind = Frequency;
    p.scale = 1;
    p.logOffset = 0.0f;
    return p;
}

// A time in ms on a logarithmic scale (octaves are taken of value + 10).
template <typename Id>
ParamDesc logTime (Id id, float min, float max, float defaultValue, const char* help)
{
    auto p = number (id, "ms", min, max, defaultValue, help);
    p.scale = 1;
    p.logOffset = 10.0f;
    return p;
}

template <typename Id>
ParamDesc choice (Id id, juce::StringArray choices, int defaultIndex, const char* help)
{
    return makeChoiceParam (text (paramId (id)), std::move (choices), defaultIndex, text (help));
}

template <typename Id>
ParamDesc toggleOn (Id id, const char* help)
{
    return makeToggleParamOn (text (paramId (id)), text (help));
}

template <typename Id>
ParamDesc toggleOff (Id id, const char* help)
{
    return makeToggleParamOff (text (paramId (id)), text (help));
}

// A new kind with its texts, side and cable inputs; parameters are appended by the caller.
inline ModuleDesc kind (ModuleKind id, const char* type, const char* role, int side, std::initializer_list<const char*> inputs,
                        const char* help)
{
    ModuleDesc desc;
    desc.kindId = id;
    desc.type = text (type);
    desc.role = text (role);
    desc.help = text (help);
    desc.side = side;
    desc.inputs = list (inputs);
    return desc;
}

const juce::StringArray& driveShapeNames();

// Parameter blocks that a voice kind and an effect kind share.
void addScopeParams (ModuleDesc& desc);
void addDriveParams (ModuleDesc& desc, float defaultDrive, const char* modeHelp);

void addSourceKinds (std::vector<ModuleDesc>& out);
void addVoiceKinds (std::vector<ModuleDesc>& out);
void addEffectKinds (std::vector<ModuleDesc>& out);
} // namespace kt::catalogue
