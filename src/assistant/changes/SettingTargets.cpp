#include "assistant/changes/SettingTargets.h"

#include "assistant/changes/Cables.h"
#include "assistant/changes/ModuleQueries.h"
#include "assistant/commands/LanguageData.h"
#include "patch/DisplayNames.h"
#include "patch/UnicodeText.h"

#include <algorithm>
#include <map>

namespace kt::changes
{
namespace
{
juce::var settingsSection (const char* key)
{
    return languageData().getProperty ("settings", {}).getProperty (key, {});
}

juce::String idOf (const ModuleRef& ref)
{
    return ref.module.getProperty ("id", {}).toString();
}

juce::String typeOf (const ModuleRef& ref)
{
    return ref.module.getProperty ("type", {}).toString();
}

bool kindHasParam (const ModuleRef& ref, const juce::String& param)
{
    return findParamDesc (typeOf (ref), param, ref.side) != nullptr;
}

juce::StringArray companionsOf (const juce::String& name)
{
    if (name == "shape")
        return { "wave" };
    if (name == "wave")
        return { "shape" };
    if (name == "division")
        return { "length" };
    // "Pulse width" said of an oscillator is its pulse width, not a stereo width.
    if (name == "width")
        return { "pw" };
    // Brightness said of a part with no filter of its own (a resonating skin, a noise) is its
    // own brightness or tone.
    if (name == "cutoff")
        return { "bright", "tone" };
    return {};
}

// Tries the setting name, the request's setting words and the companion names on one module;
// the first the module's kind has becomes a target.
bool tryModule (std::vector<SettingTarget>& out, const ModuleRef& ref, const juce::String& name, const Change& change)
{
    juce::StringArray names { name };
    if (change.words.isNotEmpty())
        names.add (change.words.replaceCharacter (' ', '_'));
    names.addArray (companionsOf (name));
    for (const auto& candidate : names)
        if (kindHasParam (ref, candidate))
        {
            out.emplace_back (ref, candidate);
            return true;
        }
    return false;
}

void tryEach (std::vector<SettingTarget>& out, const std::vector<ModuleRef>& modules, const juce::String& name,
              const Change& change, bool stopAtFirst)
{
    for (const auto& ref : modules)
        if (tryModule (out, ref, name, change) && stopAtFirst)
            return;
}

SettingTarget topLevelTarget (const juce::String& name)
{
    SettingTarget t;
    t.kind = SettingKind::topLevel;
    t.name = name;
    t.desc = voiceSettingDesc (name);
    return t;
}

bool namesModule (const juce::var& document, const ChangeItem& item)
{
    if (item.module.isNotEmpty() || item.part.isNotEmpty() || item.value.isNotEmpty())
        return true;
    return item.text.isNotEmpty() && ! resolveTargets (document, item).empty();
}

// An envelope route that moves its target by a useful amount.
bool movesEnough (const juce::var& document, const juce::var& route)
{
    const auto to = route.getProperty ("to", {}).toString();
    if (! to.containsChar ('.'))
        return false;
    const auto target = findModule (document, to.upToFirstOccurrenceOf (".", false, false));
    const auto param = to.fromFirstOccurrenceOf (".", false, false);
    if (! target.isValid() || param.isEmpty())
        return false;
    const double amount = std::abs ((double) route.getProperty ("amount", 0.0));
    const auto typical = settingsSection ("env_amounts").getProperty (param, {});
    if (isNumber (typical))
        return amount >= std::abs ((double) typical) * 0.25;
    const auto* desc = findParamDesc (typeOf (target), param, target.side);
    return desc != nullptr && amount >= desc->span() * 0.1;
}

std::vector<ModuleRef> shapingEnvelopes (const juce::var& document, const juce::String& name)
{
    std::vector<ModuleRef> out;
    const auto* routes = documentArray (document, "modulations");
    for (const auto& env : modulesOfType (document, "env"))
    {
        if (name == "decay" && paramValue (env, "sustain") >= 0.9)
            continue;
        bool candidate = findLevelRoute (document, idOf (env));
        if (! candidate && routes != nullptr)
            for (const auto& route : *routes)
                if (route.getProperty ("from", {}).toString() == idOf (env) && movesEnough (document, route))
                {
                    candidate = true;
                    break;
                }
        if (candidate)
            out.push_back (env);
    }
    return out;
}

// An envelope whose every route bends a pitch: a zap's or a drum's sweep. A time set for the
// note's shape alone would turn its short sweep into a long one.
// The envelope has routes, and each one's target ("module.param") passes the test.
template <typename Test>
bool everyRouteOf (const juce::var& document, const ModuleRef& env, Test&& passes)
{
    const auto* routes = documentArray (document, "modulations");
    if (routes == nullptr)
        return false;
    int count = 0;
    for (const auto& route : *routes)
    {
        if (route.getProperty ("from", {}).toString() != idOf (env))
            continue;
        if (! passes (route.getProperty ("to", {}).toString()))
            return false;
        ++count;
    }
    return count > 0;
}

bool movesOnlyPitch (const juce::var& document, const ModuleRef& env)
{
    return everyRouteOf (document, env, [] (const juce::String& to)
    {
        const auto param = to.fromLastOccurrenceOf (".", false, false);
        return param == "pitch" || param == "tune" || param == "semi" || param == "fine" || param == "octave";
    });
}

// Every route of the envelope opens a VCA that only noise sources feed.
bool gatesOnlyNoise (const juce::var& document, const ModuleRef& env)
{
    const auto* routes = documentArray (document, "modulations");
    const auto* cables = documentArray (document, "connections");
    if (routes == nullptr || cables == nullptr)
        return false;
    int gates = 0;
    for (const auto& route : *routes)
    {
        if (route.getProperty ("from", {}).toString() != idOf (env))
            continue;
        const auto to = route.getProperty ("to", {}).toString();
        const auto gate = findModule (document, to.upToFirstOccurrenceOf (".", false, false));
        if (! gate.isValid() || typeOf (gate) != "vca")
            return false;
        const auto into = connectionsInto (document, idOf (gate));
        if (into.empty())
            return false;
        for (const int c : into)
            if (const auto source = findModule (document, cables->getReference (c).getProperty ("from", {}).toString());
                ! source.isValid() || typeOf (source) != "noise")
                return false;
        ++gates;
    }
    return gates > 0;
}

// An envelope that shapes only a transient: a click or a pipe's chiff, over within a tenth of a
// second on a layer's own VCA, inside the envelope that shapes the whole note and outlasting it.
// A time said for the note would smear the transient into a hiss, or take it away.
bool shapesOnlyAClick (const juce::var& document, const ModuleRef& env)
{
    const double length = paramValue (env, "attack") + paramValue (env, "decay");
    if (paramValue (env, "sustain") > 0.05 || length > 100.0)
        return false;
    const auto outer = findModulesByRole (document, "env", "output");
    if (outer.empty() || std::any_of (outer.begin(), outer.end(), [&] (const ModuleRef& o) { return idOf (o) == idOf (env); }))
        return false;
    // A few milliseconds is a click whatever the note does. A longer burst is a transient only
    // where it is noise (a chiff: a pitched layer, a music box's tick, is part of the note) and
    // the note goes on well after it (a snare's rattle is half the hit).
    return length <= 15.0
           || (gatesOnlyNoise (document, env)
               && std::all_of (outer.begin(), outer.end(), [&] (const ModuleRef& o)
                               { return paramValue (o, "sustain") > 0.05 || paramValue (o, "attack") + paramValue (o, "decay") >= 4.0 * length; }));
}

// The modules that ring of themselves once struck (a bell's resonator, a comb, a string) which
// the envelope's VCA feeds: an envelope that only opens such a strike shapes how it is hit, not
// how long the note rings. Empty when any of its routes does something else.
std::vector<ModuleRef> ringersStruckBy (const juce::var& document, const ModuleRef& env)
{
    static const juce::StringArray ringers { "resonator", "comb", "string" };
    std::vector<ModuleRef> struck;
    const auto* routes = documentArray (document, "modulations");
    const auto* cables = documentArray (document, "connections");
    if (routes == nullptr || cables == nullptr)
        return {};
    for (const auto& route : *routes)
    {
        if (route.getProperty ("from", {}).toString() != idOf (env))
            continue;
        const auto to = route.getProperty ("to", {}).toString();
        const auto gate = findModule (document, to.upToFirstOccurrenceOf (".", false, false));
        if (! gate.isValid() || typeOf (gate) != "vca" || to.fromFirstOccurrenceOf (".", false, false) != "gain")
            return {};
        bool feedsRinger = false;
        for (const int c : connectionsFrom (document, idOf (gate)))
            if (const auto ringer = findModule (document, cables->getReference (c).getProperty ("to", {}).toString());
                ringer.isValid() && ringers.contains (typeOf (ringer)))
            {
                feedsRinger = true;
                struck.push_back (ringer);
            }
        if (! feedsRinger)
            return {};
    }
    return struck;
}

// An envelope that falls to nothing inside the note's own envelope and only opens a layer's gain or
// bends a pitch: a bell's ping, a drum's sweep, an exciter's burst. It is how the note starts, and
// a sustain given to it would hold that start under every held note.
bool shapesOnlyTheStart (const juce::var& document, const ModuleRef& env)
{
    if (paramValue (env, "sustain") > 0.05)
        return false;
    const auto outer = findModulesByRole (document, "env", "output");
    if (outer.empty() || std::any_of (outer.begin(), outer.end(), [&] (const ModuleRef& o) { return idOf (o) == idOf (env); }))
        return false;
    return movesOnlyPitch (document, env)
           || everyRouteOf (document, env, [&document] (const juce::String& to)
                            {
                                return typeOf (findModule (document, to.upToFirstOccurrenceOf (".", false, false))) == "vca"
                                       && to.fromFirstOccurrenceOf (".", false, false) == "gain";
                            });
}

// "Tail" is what the note leaves ringing: with no sustain that is the decay as well as the release.
bool asksForTheTail (const Change& change)
{
    return change.kind != ChangeKind::set && change.words.contains ("tail");
}

std::vector<ModuleRef> envelopesForATime (const juce::var& document, const juce::String& name, const Change& change)
{
    auto envelopes = shapingEnvelopes (document, name);
    // A strike's envelope is how the bell is hit, for a set time and a step alike: a longer one
    // bows what was struck.
    std::vector<ModuleRef> shaping;
    for (const auto& env : envelopes)
        if (ringersStruckBy (document, env).empty())
            shaping.push_back (env);
    if (! shaping.empty())
        envelopes = shaping;
    if (name == "sustain")
    {
        shaping.clear();
        for (const auto& env : envelopes)
            if (! shapesOnlyTheStart (document, env))
                shaping.push_back (env);
        if (! shaping.empty())
            envelopes = shaping;
        // More sustain (or one set) holds the note: an envelope on the FM depth or the cutoff
        // held higher would brighten every held note instead, so only the ones that open a level
        // hold it. Less sustain lets the note fall away, and its tone falls with it.
        shaping.clear();
        if (change.kind != ChangeKind::less && change.direction >= 0)
            for (const auto& env : envelopes)
                if (findLevelRoute (document, idOf (env)))
                    shaping.push_back (env);
        if (! shaping.empty())
            envelopes = shaping;
    }
    // A step keeps the envelopes' shape, clicks and all, but a pitch drop over well inside the
    // note is the drum's punch, not its length: "longer decay" rings the note on, the drop as
    // fast. A zap's dive that spans the note is the note, and stretches with it.
    if (change.kind != ChangeKind::set && ! asksForTheTail (change))
    {
        const auto outer = findModulesByRole (document, "env", "output");
        const auto span = [] (const ModuleRef& env) { return paramValue (env, "attack") + paramValue (env, "decay"); };
        shaping.clear();
        for (const auto& env : envelopes)
            if (! movesOnlyPitch (document, env)
                || std::none_of (outer.begin(), outer.end(), [&] (const ModuleRef& o) { return span (o) >= 4.0 * span (env); }))
                shaping.push_back (env);
        return shaping.empty() ? envelopes : shaping;
    }
    shaping.clear();
    for (const auto& env : envelopes)
        if (! movesOnlyPitch (document, env) && ! shapesOnlyAClick (document, env))
            shaping.push_back (env);
    return shaping.empty() ? envelopes : shaping;
}

// The ringing modules struck by the envelopes a time leaves alone: "decay 5 seconds" on a struck
// bell is the bell's own ring as well as its output envelope's.
std::vector<ModuleRef> ringersOfTheStrike (const juce::var& document, const juce::String& name, const Change& change)
{
    std::vector<ModuleRef> out;
    if (name != "decay")
        return out;
    for (const auto& env : shapingEnvelopes (document, name))
        for (const auto& ringer : ringersStruckBy (document, env))
            if (std::none_of (out.begin(), out.end(), [&] (const ModuleRef& r) { return idOf (r) == idOf (ringer); }))
                out.push_back (ringer);
    return out;
}

// A step sequence that glides its own steps: glide words mean that glide, not the voice's
// (which slides only between played keys, and a sequence from one held key has none).
std::vector<SettingTarget> sequencerGlide (const juce::var& document, const juce::String& setting)
{
    std::vector<SettingTarget> out;
    for (const auto& ref : modulesOfType (document, "seq"))
        if (setting == "glide" || paramValue (ref, "glide") > 0.0)
            out.emplace_back (ref, "glide");
    return out;
}

std::vector<SettingTarget> sendLevelTargets (const juce::var& document, const Change& change, juce::String& refusal)
{
    const auto* sends = documentArray (document, "sends");
    if (sends == nullptr || sends->isEmpty())
    {
        refusal = "This patch has no send. To make one: \"put the reverb on a send\".";
        return {};
    }
    int index = sends->size() == 1 ? 0 : -1;
    const ChangeItem item = change.items.empty() ? ChangeItem {} : change.items.front();
    if (namesModule (document, item))
        for (const auto& ref : resolveTargets (document, item))
            if (ref.send >= 0)
                index = ref.send;
    if (index < 0)
    {
        refusal = "Say which send, for example \"more send on the reverb\".";
        return {};
    }
    SettingTarget t;
    t.kind = SettingKind::sendLevel;
    t.sendIndex = index;
    t.name = "send_level";
    t.desc = voiceSettingDesc ("send_level");
    return { t };
}

// A time said of a part that has none ("percussion decay" where the percussion is an oscillator)
// is the time of the envelope that shapes that part: one routed into it, or into the gain it
// plays straight through.
std::vector<ModuleRef> envelopesShapingParts (const juce::var& document, const std::vector<ModuleRef>& parts)
{
    juce::StringArray shaped;
    for (const auto& part : parts)
    {
        shaped.addIfNotAlreadyThere (idOf (part));
        for (const int cable : connectionsFrom (document, idOf (part)))
        {
            const auto to = documentElement (document, "connections", cable).getProperty ("to", {}).toString();
            if (typeOf (findModule (document, to)) == "vca")
                shaped.addIfNotAlreadyThere (to);
        }
    }
    std::vector<ModuleRef> out;
    const auto* routes = documentArray (document, "modulations");
    if (routes == nullptr)
        return out;
    for (const auto& env : modulesOfType (document, "env"))
        for (const auto& route : *routes)
            if (route.getProperty ("from", {}).toString() == idOf (env)
                && shaped.contains (route.getProperty ("to", {}).toString().upToFirstOccurrenceOf (".", false, false)))
            {
                out.push_back (env);
                break;
            }
    return out;
}

void putToneFilterFirst (const juce::var& document, std::vector<ModuleRef>& filters);

std::vector<SettingTarget> namedModuleTargets (const juce::var& document, const Change& change, const ChangeItem& item,
                                               const juce::String& name, juce::String& refusal)
{
    auto modules = resolveTargets (document, item);
    if (modules.empty())
    {
        findNamedModules (document, item, refusal);
        return {};
    }
    std::vector<SettingTarget> out;
    const bool every = item.ordinal == 0 && (item.module == "osc" || item.text.endsWithChar ('s'));
    // "The filter" where there are several is the one that shapes the tone.
    if (item.module == "filter" && item.ordinal == 0 && ! every)
        putToneFilterFirst (document, modules);
    tryEach (out, modules, name, change, ! every);
    if (out.empty() && (name == "attack" || name == "decay" || name == "sustain" || name == "release"))
        tryEach (out, envelopesShapingParts (document, modules), name, change, false);
    // "Less resonance on the wah" where the wah is a phaser: the setting that plays that role on
    // the part named, since the player names what it does, not what the panel calls it.
    if (out.empty())
        for (const auto& ref : modules)
            if (const auto kin = settingsSection ("on_kind").getProperty (name, {}).getProperty (juce::Identifier (typeOf (ref)), {});
                kin.isString())
                tryEach (out, { ref }, kin.toString(), change, true);
    if (out.empty())
        refusal = displayName (idOf (modules.front())) + " has no " + toLowerCaseText (paramLabel (name)) + ".";
    return out;
}

// Of several filters, the one an envelope or LFO sweeps is the one that shapes the tone (a
// clavinet's swept band-pass behind a fixed high-pass that only thins the bass): a cutoff or
// resonance said with no filter named is that one's. Where none is swept, a high-pass is the
// clean-up in front of the filter that shapes the tone (a low cut under a drone's low-pass), so it
// comes after the others.
void putToneFilterFirst (const juce::var& document, std::vector<ModuleRef>& filters)
{
    if (filters.size() < 2)
        return;
    std::stable_partition (filters.begin(), filters.end(),
                           [] (const ModuleRef& filter) { return ! paramValueText (filter, "mode").startsWith ("hp"); });
    const auto* routes = documentArray (document, "modulations");
    if (routes == nullptr)
        return;
    const auto swept = [&] (const ModuleRef& filter)
    {
        for (const auto& route : *routes)
            if (route.getProperty ("to", {}).toString().startsWith (idOf (filter) + ".")
                && findModule (document, route.getProperty ("from", {}).toString()).module.isObject())
                return true;
        return false;
    };
    std::stable_partition (filters.begin(), filters.end(), swept);
}

std::vector<SettingTarget> homeTargets (const juce::var& document, const Change& change, const juce::String& name)
{
    std::vector<SettingTarget> out;
    const auto* homes = settingsSection ("homes").getProperty (name, {}).getArray();
    if (homes == nullptr)
        return out;
    // Unison and detune go to the oscillators that already play in unison: a plain layer beside
    // them (a square an octave up, a sine for shimmer) given copies would stop being that layer.
    if (name == "unison" || name == "detune")
    {
        for (const char* kind : { "osc", "wavetable" })
            for (const auto& ref : findSources (document, kind))
                if (paramValue (ref, "unison") > 1.0)
                    tryModule (out, ref, name, change);
        if (! out.empty())
            return out;
    }
    // Where the main oscillators are only subs (a sine under a wavetable), a later home that
    // carries the sound takes the setting: unison on the sub would thicken nothing. The subs
    // keep it when no later home has it.
    std::vector<ModuleRef> subsOnly;
    for (const auto& home : *homes)
    {
        const auto entry = home.toString();
        if (entry == "master")
            out.push_back (topLevelTarget ("master_gain_db"));
        else if (entry == "voice")
            out.push_back (voiceSettingTarget (name));
        else
        {
            const auto kind = entry.upToFirstOccurrenceOf (":", false, false);
            const auto role = entry.fromFirstOccurrenceOf (":", false, false);
            auto found = findModulesByRole (document, kind, role);
            const auto subs = kind == "osc" && role == "main" ? findSubOscillators (document) : std::vector<ModuleRef> {};
            const auto isSub = [&subs] (const ModuleRef& m)
            { return std::any_of (subs.begin(), subs.end(), [&m] (const ModuleRef& s) { return s.module == m.module; }); };
            if (! found.empty() && &home != &homes->getReference (homes->size() - 1) && std::all_of (found.begin(), found.end(), isSub))
            {
                subsOnly = std::move (found);
                continue;
            }
            if (kind == "filter" && role.isEmpty())
                putToneFilterFirst (document, found);
            tryEach (out, found, name, change, kind != "osc");
        }
        if (! out.empty())
            return out;
    }
    tryEach (out, subsOnly, name, change, false);
    return out;
}

std::vector<SettingTarget> lastResort (const juce::var& document, const Change& change, const juce::String& name,
                                       juce::String& refusal)
{
    std::vector<ModuleRef> having;
    for (const auto& ref : allModules (document))
        if (kindHasParam (ref, name))
            having.push_back (ref);
    std::vector<SettingTarget> out;
    if (having.size() == 1)
    {
        tryModule (out, having.front(), name, change);
        return out;
    }
    const auto word = findSettingWord (name);
    if (having.empty())
    {
        // Some settings belong to whatever plays the notes: say where to find them.
        const auto elsewhere = settingsSection ("elsewhere_tips").getProperty (name, {});
        refusal = "Nothing in this patch has " + withArticle (word) + "."
                  + (elsewhere.isString() ? " " + elsewhere.toString() : juce::String());
    }
    else
        refusal = "Several modules have " + withArticle (word) + ": say which, for example \""
                  + toLowerCaseText (displayName (idOf (having[0]))) + " " + word + "\" or \""
                  + toLowerCaseText (displayName (idOf (having[1]))) + " " + word + "\".";
    return out;
}
} // namespace

SettingTarget::SettingTarget (const ModuleRef& ref, const juce::String& param)
    : kind (SettingKind::moduleParam), module (ref.module), side (ref.side), send (ref.send), name (param),
      desc (findParamDesc (ref.module.getProperty ("type", {}).toString(), param, ref.side))
{
}

const ParamDesc* voiceSettingDesc (const juce::String& name)
{
    static const std::map<juce::String, ParamDesc> table = []
    {
        std::map<juce::String, ParamDesc> rows;
        auto row = [&rows] (const char* id, const char* unit, float min, float max, float def)
        {
            auto d = makeNumberParam (id, unit, {}, min, max, def);
            d.whole = d.unit == "voices";
            rows[id] = d;
        };
        row ("glide_ms", "ms", 0.0f, 2000.0f, 0.0f);
        row ("polyphony", "voices", 1.0f, 16.0f, 8.0f);
        row ("spread", "", 0.0f, 1.0f, 0.0f);
        row ("bend_range", "st", 0.0f, 24.0f, 2.0f);
        row ("master_gain_db", "dB", -24.0f, 12.0f, 0.0f);
        row ("mono_below_hz", "Hz", 0.0f, 300.0f, 0.0f);
        row ("drift", "ct", 0.0f, 25.0f, 0.0f);
        row ("send_level", "dB", -60.0f, 12.0f, 0.0f);
        ParamDesc mode;
        mode.id = "mode";
        mode.kind = Choice;
        mode.min = 0.0f;
        mode.max = 2.0f;
        mode.choices = { "poly", "mono", "legato" };
        rows["voice_mode"] = mode;
        return rows;
    }();
    const auto found = table.find (name);
    return found == table.end() ? nullptr : &found->second;
}

SettingTarget voiceSettingTarget (const juce::String& key)
{
    SettingTarget t;
    t.kind = SettingKind::voice;
    t.name = key;
    t.desc = voiceSettingDesc (key == "mode" ? juce::String ("voice_mode") : key);
    return t;
}

juce::String findSettingWord (const juce::String& name)
{
    const auto said = settingsSection ("said").getProperty (name, {});
    if (said.isString())
        return said.toString();
    return toLowerCaseText (paramLabel (name));
}

juce::String explainSetting (const SettingTarget& target, const juce::var& value)
{
    if (target.desc == nullptr)
        return {};
    const auto explain = settingsSection ("explain");
    const auto byValue = explain.getProperty (target.name + "." + value.toString(), {});
    if (byValue.isString())
        return byValue.toString();
    // A setting that means something else on another kind of module ("position" through a
    // wavetable, or where a string is plucked), or on another kind of filter mode (a high-pass's
    // cutoff takes the lows away, not the highs; "hp" stands for hp12 and hp24), has its own
    // sentence under "<kind>:<setting>".
    juce::StringArray kinds { target.module.getProperty ("type", {}).toString() };
    if (target.kind == SettingKind::moduleParam && target.module.isObject() && kindHasParam (target.moduleRef(), "mode"))
        kinds.add (paramValueText (target.moduleRef(), "mode").trimCharactersAtEnd ("0123456789"));
    for (const auto& kind : kinds)
        if (const auto byKind = explain.getProperty (kind + ":" + target.name, {}); kind.isNotEmpty() && byKind.isString())
            return byKind.toString();
    const auto byName = explain.getProperty (target.name, {});
    if (byName.isString())
        return byName.toString();
    const auto& help = target.desc->help;
    const int stop = help.indexOf (". ");
    return stop < 0 ? help : help.substring (0, stop + 1);
}

bool pitchMovesTheNote (const Change& change)
{
    return (change.kind == ChangeKind::set && (change.direction != 0 || change.unit == "st" || change.unit == "oct"))
           || ((change.kind == ChangeKind::more || change.kind == ChangeKind::less) && change.aspect.isEmpty());
}

std::vector<SettingTarget> resolveSetting (const juce::var& document, const Change& change,
                                           const juce::String& setting, juce::String& refusal)
{
    auto name = setting;
    if (const auto alias = settingsSection ("set_alias").getProperty (name, {}); alias.isString())
        name = alias.toString();
    // "Pitch it up 2 semitones" moves the note: the transpose, not the offset kept for
    // modulation to sweep (a player setting that one leaves the card talking of vibrato). A
    // sound tuned by that offset (a drum's fixed body) keeps being tuned by it.
    // So does "pitch it down", a step with no number.
    if (name == "pitch" && pitchMovesTheNote (change))
    {
        const auto modules = allModules (document);
        if (std::none_of (modules.begin(), modules.end(), [] (const ModuleRef& ref)
                          { return kindHasParam (ref, "pitch") && paramValue (ref, "pitch") != 0.0; }))
            name = "semi";
    }
    // A step up or down of one named layer where other layers keep their pitch ("lower the pitch
    // of the tick"): a semitone would put the layer out of tune with the rest (a fifth becomes a
    // tritone); an octave keeps the chord the layers make.
    if (name == "semi" && (change.kind == ChangeKind::more || change.kind == ChangeKind::less) && change.valueKind == ValueKind::none
        && ! change.items.empty() && namesModule (document, change.items.front()))
    {
        const auto named = resolveTargets (document, change.items.front());
        const auto modules = allModules (document);
        if (std::any_of (modules.begin(), modules.end(), [&named] (const ModuleRef& ref)
                         { return kindHasParam (ref, "octave") && std::none_of (named.begin(), named.end(), [&ref] (const ModuleRef& n)
                                                                                 { return idOf (n) == idOf (ref); }); }))
            name = "octave";
    }

    if (name == "send_level")
        return sendLevelTargets (document, change, refusal);
    if (name == "glide_ms" && (change.items.empty() || change.items.front().module.isEmpty()))
        if (auto steps = sequencerGlide (document, setting); ! steps.empty())
            return steps;
    for (const char* voiceKey : { "glide_ms", "polyphony", "spread", "bend_range" })
        if (name == voiceKey)
            return { voiceSettingTarget (name) };
    if (name == "master_gain_db" || name == "mono_below_hz")
        return { topLevelTarget (name) };

    const ChangeItem item = change.items.empty() ? ChangeItem {} : change.items.front();
    // "More delay mix" where the delay sits on a send: how wet the sound is, is how much of it the
    // send takes. The effect's own mix there only blends the send's dry copy back in (a send's
    // effect runs fully wet), so a step of it would add dry sound or be stuck at its top.
    // So is a number of times of it ("halve the reverb").
    const bool stepped = change.valueKind == ValueKind::none && (change.kind == ChangeKind::more || change.kind == ChangeKind::less);
    if (name == "mix" && (stepped || change.unit == "x") && namesModule (document, item))
    {
        const auto named = resolveTargets (document, item);
        if (! named.empty() && std::all_of (named.begin(), named.end(), [] (const ModuleRef& ref) { return ref.send >= 0; }))
            return sendLevelTargets (document, change, refusal);
    }
    if (namesModule (document, item))
        return namedModuleTargets (document, change, item, name, refusal);

    std::vector<SettingTarget> out;
    // The pulse width shapes only a square wave: a saw's or a sine's would move and change nothing.
    if (name == "pw")
    {
        for (const auto& ref : modulesOfType (document, "osc"))
            if (paramValueText (ref, "wave") == "square")
                out.emplace_back (ref, name);
        if (out.empty())
            refusal = "No oscillator in this patch plays a pulse: the pulse width shapes only a square wave. "
                      "Say \"make osc 1 a square\" first.";
        return out;
    }
    if (name == "cutoff" && change.kind != ChangeKind::set && ! hasModuleOfType (document, "filter"))
    {
        for (const auto& carrier : findFmCarriers (document))
            out.emplace_back (carrier, "fm_depth");
        if (! out.empty())
            return out;
    }
    if (name == "attack" || name == "decay" || name == "sustain" || name == "release")
    {
        const auto envelopes = envelopesForATime (document, name, change);
        tryEach (out, envelopes, name, change, false);
        // A plucked string or a struck bar rings for its own decay, whatever the envelope around
        // it leaves open: where the note dies with its decay (no sustain), the note's decay is the
        // ring's too. A drone's held comb keeps its own ring, and an instrument's body (which only
        // colours the note) its own.
        std::vector<ModuleRef> ringers;
        if (name == "decay" && ! out.empty()
            && std::any_of (envelopes.begin(), envelopes.end(), [] (const ModuleRef& env) { return paramValue (env, "sustain") <= 0.05; }))
            ringers = commands::trackingResonators (document);
        if (! out.empty())
            for (auto& ringer : ringersOfTheStrike (document, name, change))
                ringers.push_back (std::move (ringer));
        for (const auto& ringer : ringers)
            if (std::none_of (out.begin(), out.end(), [&] (const SettingTarget& t) { return t.module.getProperty ("id", {}).toString() == idOf (ringer); }))
                tryModule (out, ringer, name, change);
        if (name == "release" && asksForTheTail (change))
            for (const auto& env : envelopes)
                if (paramValue (env, "sustain") <= 0.05)
                    tryModule (out, env, "decay", change);
        if (! out.empty())
            return out;
    }
    if (name == "fine" && change.pitchComplaint)
    {
        for (const auto& ref : allModules (document))
            if (kindHasParam (ref, "fine") && paramValueText (ref, "track") != "false")
                tryModule (out, ref, name, change);
        if (! out.empty())
            return out;
    }
    if ((name == "octave" || name == "semi") && change.items.empty()
        && (change.kind != ChangeKind::set || change.direction != 0))
    {
        std::vector<ModuleRef> having, tracking;
        for (const auto& ref : allModules (document))
            if (kindHasParam (ref, name))
            {
                having.push_back (ref);
                if (paramValueText (ref, "track") != "false")
                    tracking.push_back (ref);
            }
        if (having.size() > 1)
        {
            tryEach (out, tracking.empty() ? having : tracking, name, change, false);
            if (! out.empty())
                return out;
        }
    }
    if (name == "size" && change.words.contains ("body"))
    {
        auto resonators = modulesOfType (document, "resonator");
        std::stable_partition (resonators.begin(), resonators.end(),
                               [] (const ModuleRef& r) { return paramValueText (r, "model").endsWith ("_body"); });
        tryEach (out, resonators, name, change, true);
        if (! out.empty())
            return out;
    }
    out = homeTargets (document, change, name);
    if (! out.empty())
        return out;
    return lastResort (document, change, name, refusal);
}
} // namespace kt::changes
