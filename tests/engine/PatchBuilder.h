/*
 * Assembles a Patch in memory for tests, with no text to parse. Chained calls each write straight
 * into the public patch member and return the builder, so a test reads like a signal path and then
 * takes the patch. Modules, effects and send effects share one helper that looks up the descriptor
 * and fills in the parameter values. Cables and modulations refer to modules by id string and are
 * stored as given, without a check that the id exists.
 */
#pragma once

#include "patch/ModuleDesc.h"
#include "patch/Patch.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace kt::test
{
// Builds a typed patch directly, with the catalogue's defaults for every parameter.
class PatchBuilder
{
public:
    PatchBuilder() { patch.name = "test"; }

    // Starts from the descriptor's defaults and then overwrites the named values, so { "release",
    // 20 } on an "env" changes that parameter alone. The callers here pass side 0 for voice
    // modules and 1 for effects.
    static PatchModule entry (const juce::String& type, const juce::String& id, int side,
                              std::initializer_list<std::pair<const char*, float>> values = {})
    {
        PatchModule m;
        m.id = id;
        m.type = type;
        m.desc = findModuleDesc (type, side);
        EXPECT_NE (m.desc, nullptr) << type;
        // EXPECT_NE records the failure but does not return, so an unknown type still gets this
        // far. It yields an entry with a null desc, which the callers append all the same.
        if (m.desc != nullptr)
        {
            for (size_t k = 0; k < m.desc->params.size() && k < (size_t) maxModuleParams; ++k)
                m.values[k] = m.desc->params[k].defaultValue;
            for (const auto& [name, v] : values)
            {
                const int k = m.desc->paramIndex (name);
                EXPECT_GE (k, 0) << type << "." << name;
                // A misspelt name fails the test but writes nothing; a negative index cast to
                // size_t would land far outside the array.
                if (k >= 0)
                    m.values[(size_t) k] = v;
            }
        }
        return m;
    }

    PatchBuilder& module (const juce::String& type, const juce::String& id,
                          std::initializer_list<std::pair<const char*, float>> values = {})
    {
        patch.modules.push_back (entry (type, id, 0, values));
        return *this;
    }
    // Reaches only modules already added, and not effects. An id that matches nothing is ignored
    // silently, and duplicates are all bypassed.
    PatchBuilder& bypass (const juce::String& id)
    {
        for (auto& m : patch.modules)
            if (m.id == id)
                m.bypass = true;
        return *this;
    }
    PatchBuilder& fx (const juce::String& type, const juce::String& id,
                      std::initializer_list<std::pair<const char*, float>> values = {})
    {
        patch.fx.push_back (entry (type, id, 1, values));
        return *this;
    }
    PatchBuilder& send (const juce::String& id, float levelDb = 0.0f, float duck = 0.0f, float duckReleaseMs = 150.0f)
    {
        PatchSend s;
        s.id = id;
        s.levelDb = levelDb;
        s.duck = duck;
        s.duckReleaseMs = duckReleaseMs;
        patch.sends.push_back (s);
        return *this;
    }
    // Appends to the send added last, so send() must come first: back() on an empty list is
    // undefined.
    PatchBuilder& sendFx (const juce::String& type, const juce::String& id,
                          std::initializer_list<std::pair<const char*, float>> values = {})
    {
        patch.sends.back().fx.push_back (entry (type, id, 1, values));
        return *this;
    }
    PatchBuilder& cable (const juce::String& from, const juce::String& to, const juce::String& port = "in")
    {
        patch.connections.push_back ({ from, to, port, {} });
        return *this;
    }
    PatchBuilder& mod (const juce::String& from, const juce::String& module, const juce::String& param, float amount)
    {
        PatchModulation m;
        m.from = from;
        m.module = module;
        m.param = param;
        m.amount = amount;
        patch.modulations.push_back (m);
        return *this;
    }
    PatchBuilder& macro (const juce::String& id, float value, bool wheel = false)
    {
        PatchMacro m;
        m.id = id;
        m.name = id;
        m.value = value;
        m.wheel = wheel;
        patch.macros.push_back (m);
        return *this;
    }
    // Sets all three fields on each call: voice (0, 8, 50.0f) followed by voice (0, 4) leaves the
    // glide at 0.
    PatchBuilder& voice (int mode, int polyphony, float glideMs = 0.0f)
    {
        patch.voice.mode = mode;
        patch.voice.polyphony = polyphony;
        patch.voice.glideMs = glideMs;
        return *this;
    }
    PatchBuilder& drift (float cents)
    {
        patch.voice.drift = cents;
        return *this;
    }
    PatchBuilder& spread (float s)
    {
        patch.voice.spread = s;
        return *this;
    }
    // Leaving out monoBelowHz writes 0 over an earlier value.
    PatchBuilder& master (float gainDb, float monoBelowHz = 0.0f)
    {
        patch.masterGainDb = gainDb;
        patch.monoBelowHz = monoBelowHz;
        return *this;
    }

    // osc -> vca -> output, the vca opened by an envelope.
    static PatchBuilder simpleSynth (int mode = 0, int polyphony = 8)
    {
        PatchBuilder b;
        b.voice (mode, polyphony)
            .module ("osc", "osc1", { { "wave", 3.0f } })
            .module ("env", "env1", { { "release", 20.0f } })
            .module ("vca", "vca1")
            .module ("output", "out")
            .cable ("osc1", "vca1")
            .cable ("vca1", "out")
            .mod ("env1", "vca1", "gain", 1.0f);
        return b;
    }

    Patch patch;
};
} // namespace kt::test
