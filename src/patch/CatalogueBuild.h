#pragma once

// Shared by the catalogue table files only.

#include "patch/ModuleDesc.h"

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

inline ParamDesc number (const char* id, const char* unit, float min, float max, float defaultValue, const char* help)
{
    return makeNumberParam (text (id), text (unit), text (help), min, max, defaultValue);
}

inline ParamDesc wholeNumber (const char* id, const char* unit, float min, float max, float defaultValue,
                              const char* help)
{
    auto p = number (id, unit, min, max, defaultValue, help);
    p.whole = true;
    return p;
}

inline ParamDesc frequency (const char* id, float min, float max, float defaultValue, const char* help)
{
    auto p = number (id, "Hz", min, max, defaultValue, help);
    p.kind = Frequency;
    p.scale = 1;
    p.logOffset = 0.0f;
    return p;
}

// A time in ms on a logarithmic scale (octaves are taken of value + 10).
inline ParamDesc logTime (const char* id, float min, float max, float defaultValue, const char* help)
{
    auto p = number (id, "ms", min, max, defaultValue, help);
    p.scale = 1;
    p.logOffset = 10.0f;
    return p;
}

inline ParamDesc choice (const char* id, juce::StringArray choices, int defaultIndex, const char* help)
{
    return makeChoiceParam (text (id), std::move (choices), defaultIndex, text (help));
}

inline ParamDesc toggleOn (const char* id, const char* help)
{
    return makeToggleParamOn (text (id), text (help));
}

inline ParamDesc toggleOff (const char* id, const char* help)
{
    return makeToggleParamOff (text (id), text (help));
}

// A new kind with its texts, side and cable inputs; parameters are appended by the caller.
inline ModuleDesc kind (const char* type, const char* role, int side, std::initializer_list<const char*> inputs,
                        const char* help)
{
    ModuleDesc desc;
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
