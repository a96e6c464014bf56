#pragma once

#include "ChangeFixtures.h"

#include "assistant/changes/ChangeResult.h"
#include "assistant/changes/Dispatcher.h"
#include "assistant/commands/ChangeParser.h"
#include "assistant/commands/LanguageData.h"
#include "engine/OfflineRender.h"
#include "patch/Patch.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

// The shipped vocabulary with the real dispatcher plugged into the change operations, factory
// sounds, and a few small patches that show one thing each.

namespace kt::changes::dispatch
{
using fixtures::item;
using fixtures::parse;
using fixtures::partRequest;
using fixtures::text;
using fixtures::wordsItem;

inline juce::File commandsFolder()
{
    return juce::File (MARLIN_BANK_DIR).getParentDirectory().getChildFile ("commands");
}

// The vocabulary the product ships with.
struct Shipped
{
    ScopedLanguageData language { commandsFolder().getChildFile ("language.json").loadFileAsString(),
                                  commandsFolder().getChildFile ("marlin.json").loadFileAsString(),
                                  commandsFolder().getChildFile ("real_words.txt").loadFileAsString() };
};

inline juce::var factorySound (const char* file)
{
    return juce::JSON::parse (juce::File (MARLIN_BANK_DIR).getChildFile (file));
}

// The typed request on the document through the shipped parser and the dispatcher; a refusal
// saying so when the parser does not read it.
inline ChangeResult dispatchTyped (const juce::var& document, const char* request)
{
    const auto change = parseChange (request);
    return change ? dispatchChange (document, *change) : refuse (juce::String ("unread: ") + request);
}

// Saw through a filter into an amplifier opened by an envelope; a chorus and a delay on the
// master chain, a reverb alone on a send.
inline juce::var plainSynth()
{
    return parse (R"({"format": 3, "name": "Plain",
      "voice": {"mode": "poly", "polyphony": 8},
      "modules": [{"id": "osc1", "type": "osc", "params": {"wave": "saw", "level": 0.6}},
                  {"id": "filter1", "type": "filter", "params": {"mode": "lp24", "cutoff": 1200, "resonance": 0.2}},
                  {"id": "env1", "type": "env", "params": {"attack": 5, "decay": 300, "sustain": 0.7, "release": 250}},
                  {"id": "vca1", "type": "vca", "params": {"gain": 0}},
                  {"id": "out", "type": "output", "params": {"level": -6.0}}],
      "connections": [{"from": "osc1", "to": "filter1"}, {"from": "filter1", "to": "vca1"}, {"from": "vca1", "to": "out"}],
      "modulations": [{"from": "env1", "to": "vca1.gain", "amount": 1}],
      "macros": [],
      "fx": [{"id": "chorus1", "type": "chorus", "params": {"mix": 0.3}},
             {"id": "delay1", "type": "delay", "params": {"mix": 0.2}}],
      "sends": [{"id": "send1", "level_db": -12, "fx": [{"id": "reverb1", "type": "reverb", "params": {"mix": 1.0}}]}],
      "master_gain_db": 0})");
}

// The same without a filter.
inline juce::var withoutFilter()
{
    return parse (R"({"format": 3, "name": "Bare",
      "modules": [{"id": "osc1", "type": "osc", "params": {"wave": "saw", "level": 0.6}},
                  {"id": "env1", "type": "env", "params": {"attack": 5, "decay": 300, "sustain": 0.3, "release": 250}},
                  {"id": "vca1", "type": "vca", "params": {"gain": 0}},
                  {"id": "out", "type": "output", "params": {"level": -6.0}}],
      "connections": [{"from": "osc1", "to": "vca1"}, {"from": "vca1", "to": "out"}],
      "modulations": [{"from": "env1", "to": "vca1.gain", "amount": 1}],
      "macros": [], "fx": [], "sends": [], "master_gain_db": 0})");
}

// The module (or effect) with the id, anywhere in the document; void when none.
inline juce::var moduleById (const juce::var& document, const juce::String& id)
{
    for (const char* list : { "modules", "fx" })
        if (const auto* modules = document[list].getArray())
            for (const auto& m : *modules)
                if (m["id"].toString() == id)
                    return m;
    if (const auto* sends = document["sends"].getArray())
        for (const auto& s : *sends)
            if (const auto* fx = s["fx"].getArray())
                for (const auto& m : *fx)
                    if (m["id"].toString() == id)
                        return m;
    return {};
}

// A parameter's stored value (plain or the "value" of a reasoned value).
inline juce::var param (const juce::var& module, const juce::String& name)
{
    const auto v = module["params"].getProperty (juce::Identifier (name), {});
    return v.isObject() ? v["value"] : v;
}

inline int countOfType (const juce::var& document, const juce::String& type)
{
    int n = 0;
    for (const char* list : { "modules", "fx" })
        if (const auto* modules = document[list].getArray())
            for (const auto& m : *modules)
                n += m["type"].toString() == type ? 1 : 0;
    if (const auto* sends = document["sends"].getArray())
        for (const auto& s : *sends)
            if (const auto* fx = s["fx"].getArray())
                for (const auto& m : *fx)
                    n += m["type"].toString() == type ? 1 : 0;
    return n;
}
// A patch read back from its text and a two-second held note rendered through it: the read
// errors, whether every sample is finite, and the loudest sample.
struct HeldNote
{
    juce::String errors;
    bool finite = true;
    float peak = 0.0f;
};

inline HeldNote playHeldNote (const juce::var& document)
{
    HeldNote played;
    const auto parsed = parsePatch (text (document));
    played.errors = parsed.errors.joinIntoString ("; ");
    if (! parsed.errors.isEmpty())
        return played;
    const auto render = renderOffline (parsed, { { 0.0, 2.0, 60, 0.9f } }, 120.0, 24000.0);
    for (int ch = 0; ch < render.audio.getNumChannels(); ++ch)
        for (int i = 0; i < render.audio.getNumSamples(); ++i)
        {
            const float v = render.audio.getSample (ch, i);
            played.finite = played.finite && std::isfinite (v);
            played.peak = std::max (played.peak, std::abs (v));
        }
    return played;
}
} // namespace kt::changes::dispatch
