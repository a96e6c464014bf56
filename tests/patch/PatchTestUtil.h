/*
 * Builds patch documents and reads results back for the patch tests. Text from patchWith goes
 * through the patch reader, and moduleById and valueOf then look into the Patch that comes out.
 * The helpers use EXPECT, so a bad lookup or parse marks the test as failed but lets it run on.
 */
#pragma once

#include "patch/Patch.h"

#include <gtest/gtest.h>

namespace kt::test
{
using Lines = std::vector<std::string>;

// A small playable patch (osc1 -> out) with extra top-level members spliced in.
inline juce::String patchWith (const juce::String& extraMembers = {}, const juce::String& extraModules = {},
                               const juce::String& extraCables = {})
{
    // Extra modules, cables and members each bring their own leading comma, so callers pass them
    // without one.
    return R"({"format": 3, "modules": [{"id": "osc1", "type": "osc"}, {"id": "out", "type": "output"})"
         + (extraModules.isEmpty() ? juce::String() : ", " + extraModules)
         + R"(], "connections": [{"from": "osc1", "to": "out"})"
         + (extraCables.isEmpty() ? juce::String() : ", " + extraCables) + "]"
         + (extraMembers.isEmpty() ? juce::String() : ", " + extraMembers) + "}";
}

inline std::vector<std::string> lines (const juce::StringArray& texts)
{
    std::vector<std::string> out;
    for (auto& t : texts)
        out.push_back (t.toStdString());
    return out;
}

inline const PatchModule* moduleById (const Patch& patch, const juce::String& id)
{
    for (auto& m : patch.modules)
        if (m.id == id)
            return &m;
    return patch.findFx (id);
}

// Values sit at the same index as their parameter in the description; an unknown parameter fails
// the test and reads as 0.
inline float valueOf (const PatchModule& module, const juce::String& param)
{
    const auto index = module.desc->paramIndex (param);
    EXPECT_GE (index, 0) << param;
    return index >= 0 ? module.values[(size_t) index] : 0.0f;
}

inline juce::var parseJson (const juce::String& text)
{
    juce::var v;
    EXPECT_TRUE (juce::JSON::parse (text, v).wasOk()) << text;
    return v;
}
} // namespace kt::test
