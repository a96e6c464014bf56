#pragma once

#include "assistant/changes/ChangeResult.h"
#include "assistant/commands/Change.h"

#include <juce_core/juce_core.h>

// Small vocabularies, documents and requests shared by the change-operation suites.

namespace kt::changes::fixtures
{
inline juce::var parse (const char* json)
{
    return juce::JSON::parse (juce::String (json));
}

inline juce::String text (const juce::var& document)
{
    return juce::JSON::toString (document, true);
}

// The cables of a document as "from>to", in order, space-separated.
inline juce::String cables (const juce::var& document)
{
    juce::StringArray out;
    if (const auto* list = document.getProperty ("connections", {}).getArray())
        for (const auto& c : *list)
            out.add (c["from"].toString() + ">" + c["to"].toString());
    return out.joinIntoString (" ");
}

// The modulation routes of a document as "from>to=amount", in order, space-separated.
inline juce::String routes (const juce::var& document)
{
    juce::StringArray out;
    if (const auto* list = document.getProperty ("modulations", {}).getArray())
        for (const auto& r : *list)
            out.add (r["from"].toString() + ">" + r["to"].toString() + "=" + juce::String ((double) r["amount"]));
    return out.joinIntoString (" ");
}

// The ids of a list of modules (a "modules" or "fx" array), in order, space-separated.
inline juce::String ids (const juce::var& list)
{
    juce::StringArray out;
    if (const auto* a = list.getArray())
        for (const auto& m : *a)
            out.add (m["id"].toString());
    return out.joinIntoString (" ");
}

// The request a part name with a kind of edit makes; placement and items are the caller's.
inline Change partRequest (ChangeKind kind, const juce::String& part)
{
    Change c;
    c.kind = kind;
    c.target = part;
    return c;
}

// A module named by kind, with an optional setting and ordinal ("the second lfo's rate").
inline ChangeItem item (const juce::String& module, const juce::String& setting = {}, int ordinal = 0)
{
    ChangeItem i;
    i.module = module;
    i.setting = setting;
    i.ordinal = ordinal;
    return i;
}

// A request built field by field: kind, then setting, then the rest through the lambda.
template <typename Edit>
Change request (ChangeKind kind, const juce::String& setting, Edit edit)
{
    Change c;
    c.kind = kind;
    c.setting = setting;
    edit (c);
    return c;
}

inline Change request (ChangeKind kind, const juce::String& setting = {})
{
    return request (kind, setting, [] (Change&) {});
}

inline Change setNumber (const juce::String& setting, double number, const juce::String& unit = {}, int direction = 0)
{
    return request (ChangeKind::set, setting, [&] (Change& c)
    {
        c.valueKind = ValueKind::number;
        c.number = number;
        c.unit = unit;
        c.direction = direction;
    });
}

inline ChangeItem moduleItem (const juce::String& module, int ordinal = 0)
{
    ChangeItem item;
    item.module = module;
    item.ordinal = ordinal;
    return item;
}

inline ChangeItem wordsItem (const juce::String& words)
{
    ChangeItem item;
    item.text = words;
    return item;
}

inline ChangeResult working (const juce::var& document)
{
    ChangeResult r;
    r.patch = copyDocument (document);
    return r;
}

// The settings tables the setting operations read, small but of the real shapes.
inline const char* settingsVocabulary()
{
    return R"({
    "small_words": ["the", "a", "on", "of"],
    "modules": {"osc": ["oscillator", "osc"], "filter": ["filter"], "env": ["envelope", "env"], "lfo": ["lfo"],
                "string": ["string"], "ramp": ["ramp"], "eq": ["eq"]},
    "parts": [{"name": "lfo", "label": "LFO", "kind": "modulator", "type": "lfo"},
              {"name": "filter", "label": "Filter", "kind": "insert", "type": "filter"},
              {"name": "ramp", "label": "Ramp", "kind": "modulator", "type": "ramp"}],
    "values": {
        "legato": [{"type": "voice", "param": "mode", "value": "legato"}],
        "poly": [{"type": "voice", "param": "mode", "value": "poly"}],
        "mono": [{"type": "voice", "param": "mode", "value": "mono", "kept_by": "legato"}],
        "retrigger": [{"type": "voice", "param": "mode", "value": "mono", "only_from": "legato"}],
        "24 db": [{"type": "filter", "param": "mode", "value": "lp24", "slope": "24"}],
        "band pass": [{"type": "filter", "param": "mode", "value": "bp12"}],
        "saw": [{"type": "osc", "param": "wave", "value": "saw"}, {"type": "lfo", "param": "shape", "value": "ramp_down"}],
        "random": [{"type": "arp", "param": "mode", "value": "random"}]
    },
    "settings": {
        "said": {"glide_ms": "glide"},
        "set_alias": {"transpose": "semi", "glide": "glide_ms"},
        "explain": {"cutoff": "The cutoff sets where the highs fall away.", "mode.legato": "Tied notes slide."},
        "env_amounts": {"cutoff": 3.0},
        "homes": {"cutoff": ["filter"], "resonance": ["filter"], "attack": ["env:vca", "env"], "release": ["env:vca", "env"],
                  "level": ["osc"], "rate": ["lfo"]},
        "on": {"glide_ms": 80, "keytrack": 0.5},
        "off": {"glide_ms": 0, "keytrack": 0, "resonance": 0},
        "steps": {"cutoff": {"factor": 1.5, "floor": 60}, "resonance": {"by": 0.1},
                  "attack": {"factor": 2.0, "floor": 5, "least": {"below": 0.5, "cannot": "The attack is already as fast as it goes."}}},
        "together": {"detune": [{"name": "unison", "at_least": 3, "why": "Detune needs copies."}]},
        "default_of": {"filter": "cutoff", "osc": "semi"},
        "speed_of": {"lfo": "rate", "ramp": "time", "delay": "time"},
        "length_of": {"env": ["decay", "release"], "ramp": ["time"]}
    }
})";
}
} // namespace kt::changes::fixtures
