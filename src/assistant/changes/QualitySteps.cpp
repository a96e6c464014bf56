#include "assistant/changes/QualitySteps.h"

#include "assistant/changes/Cables.h"
#include "assistant/changes/ModuleEdits.h"
#include "assistant/changes/ModuleQueries.h"
#include "assistant/changes/SettingValues.h"
#include "assistant/commands/Words.h"
#include "patch/DisplayNames.h"

#include <cmath>
#include <set>

namespace kt::changes
{
namespace
{
const juce::StringArray& stepShapes()
{
    static const juce::StringArray names { "off", "ramp down", "decay", "ramp up", "swell", "triangle", "gate", "s-curve", "flat", "tie" };
    return names;
}

juce::String idOf (const juce::var& module) { return module.getProperty ("id", {}).toString(); }
juce::String typeOf (const juce::var& module) { return module.getProperty ("type", {}).toString(); }

// A member that is present and a finite number.
bool numberMember (const juce::var& step, const char* key, double& out)
{
    const auto v = step.getProperty (key, {});
    if (! isNumber (v) || ! std::isfinite ((double) v))
        return false;
    out = (double) v;
    return true;
}

bool swapShapes (ChangeResult& result, const juce::var& step)
{
    const auto swap = step.getProperty ("swap", {});
    bool moved = false;
    for (const auto& ref : findModulesByRole (result.patch, "shapes", step.getProperty ("role", {}).toString()))
        for (int j = 1; j <= 16; ++j)
        {
            const auto name = stepShapeName (ref.module, j);
            const auto replacement = swap.getProperty (name, {});
            if (name.isEmpty() || ! replacement.isString() || replacement.toString() == name)
                continue;
            const auto param = "shape" + juce::String (j);
            setModuleParam (ref.module, param, replacement, {});
            result.addPath (idOf (ref.module) + "." + param);
            moved = true;
        }
    return moved;
}

// Where the macros hold a setting at their stored values, over its own value: each macro's value
// times its route's amount (a wavetable position of 0.1 under a macro at 0.5 that moves it 0.3
// sits at 0.25).
double macroOffset (const juce::var& document, const juce::String& to)
{
    double offset = 0.0;
    const auto* routes = documentArray (document, "modulations");
    const auto* macros = documentArray (document, "macros");
    if (routes == nullptr || macros == nullptr)
        return 0.0;
    for (const auto& route : *routes)
        if (route.getProperty ("to", {}).toString() == to && isNumber (route.getProperty ("amount", {})))
            for (const auto& macro : *macros)
                if (macro.getProperty ("id", {}).toString() == route.getProperty ("from", {}).toString()
                    && isNumber (macro.getProperty ("value", {})))
                    offset += (double) macro.getProperty ("value", {}) * (double) route.getProperty ("amount", {});
    return offset;
}

// A deeper or shallower route on a linear setting keeps its sweep inside the setting's range and,
// as far as that allows, centred where the sound sits. A unipolar LFO swings the setting from its
// value up by the amount, so its centre is half the amount above the value: scaling the amount
// alone moves the whole sweep (a vowel or wavetable deepened from 0.2-0.8 to 0.2-1.0 spends a
// part of each cycle pinned at the end, where nothing moves, and sounds like another vowel). The
// value moves by half the change the other way, held where the sweep fits (a tremolo whose top is
// full level deepens downwards), and a sweep is cut to the whole range. A bipolar sweep keeps its
// centre and is cut to the room either side. The sweep is reckoned where the macros hold the
// setting. Other sources scale as they are. Gives the setting's new stored value; `next` is cut in
// place.
double keptCentreBase (const juce::var& document, const juce::var& route, const ModuleRef& target, const ParamDesc& desc,
                       const juce::String& param, double amount, double& next)
{
    const double stored = paramValue (target, param);
    const auto source = findModule (document, route.getProperty ("from", {}).toString());
    // Only an LFO's swing is known here; an envelope or ramp rises from the value by the amount.
    if (typeOf (source.module) != "lfo" || desc.scale != 0 || (desc.kind != Number && desc.kind != Frequency)
        || ! isNumber (moduleParam (target.module, param)))
        return stored;
    const double held = macroOffset (document, route.getProperty ("to", {}).toString());
    const double base = stored + held;
    const bool unipolar = paramValueText (source, "unipolar") == "true";
    const double lo = desc.min, hi = desc.max;
    const double room = unipolar ? hi - lo : std::max (0.0, std::min (base - lo, hi - base));
    // A sweep that already passes an end (a designer's choice, such as a dip from full level) is
    // left to scale as it did: only a sweep that fits is kept from starting to clip.
    const double most = std::abs (amount) <= room ? room : desc.span();
    if (std::abs (next) > most)
        next = std::copysign (std::floor (most * 1000.0) / 1000.0, next);
    if (! unipolar)
        return stored;
    // Where the sweep fits, with the stored value itself inside the range; where nothing does,
    // the route stays as it was.
    const double low = std::max (lo - std::min (0.0, next), lo + held), high = std::min (hi - std::max (0.0, next), hi + held);
    if (low > high)
    {
        next = amount;
        return stored;
    }
    return juce::jlimit (low, high, base + 0.5 * (amount - next)) - held;
}

bool scaleModulations (ChangeResult& result, const juce::var& step, double strength)
{
    double factor = 0.0;
    if (! numberMember (step, "factor", factor) || factor <= 0.0)
        return false; // no usable factor: the amounts stay (a missing one would zero them all)
    const auto from = step.getProperty ("from", {});
    const auto toParam = step.getProperty ("to_param", {}).toString();
    const auto* routes = documentArray (result.patch, "modulations");
    if (routes == nullptr)
        return false;
    bool moved = false;
    for (const auto& route : *routes)
    {
        const auto to = route.getProperty ("to", {}).toString();
        if (from.isArray())
        {
            const auto source = findModule (result.patch, route.getProperty ("from", {}).toString());
            if (! source.isValid() || ! inList (from, typeOf (source.module)))
                continue;
            if (toParam.isNotEmpty() && ! to.endsWith ("." + toParam))
                continue;
        }
        else if (toParam.isEmpty() || ! to.endsWith ("." + toParam))
            continue;
        const auto amountVar = route.getProperty ("amount", {});
        if (! isNumber (amountVar))
            continue;
        const double amount = (double) amountVar;
        double next = amount * std::pow (factor, strength);
        // A route never grows past the whole range of what it moves.
        const auto target = findModule (result.patch, to.upToFirstOccurrenceOf (".", false, false));
        const auto param = to.fromFirstOccurrenceOf (".", false, false);
        const auto* desc = findParamDesc (typeOf (target.module), param, target.side);
        if (desc != nullptr)
            next = juce::jlimit (-desc->span(), desc->span(), next);
        if (! std::isfinite (next) || std::abs (next - amount) <= 0.000001)
            continue;
        next = std::round (next * 1000.0) / 1000.0;
        const double base = desc != nullptr ? keptCentreBase (result.patch, route, target, *desc, param, amount, next) : 0.0;
        if (std::abs (next - amount) <= 0.000001)
            continue;
        setAmount (route, next);
        result.addPath (modulationKey (route.getProperty ("from", {}).toString(), to));
        if (desc != nullptr && std::abs (base - paramValue (target, param)) > 0.000001)
        {
            setModuleParam (target.module, param, std::round (base * 1000.0) / 1000.0, {});
            result.addPath (idOf (target.module) + "." + param);
        }
        moved = true;
    }
    return moved;
}

// The module comes before a module of the kind: in its effect chain, or (a voice module)
// when the effects hold one or its cables lead to one.
bool comesBefore (const juce::var& document, const ModuleRef& ref, const juce::String& kind)
{
    const auto id = idOf (ref.module);
    if (ref.side == 1)
    {
        const auto chain = ref.send < 0 ? document.getProperty ("fx", {})
                                        : documentElement (document, "sends", ref.send).getProperty ("fx", {});
        bool after = false;
        if (const auto* effects = chain.getArray())
            for (const auto& effect : *effects)
            {
                if (after && typeOf (effect) == kind)
                    return true;
                after = after || idOf (effect) == id;
            }
        return false;
    }
    for (const auto& effect : allModules (document))
        if (effect.side == 1 && typeOf (effect.module) == kind)
            return true;
    std::set<juce::String> seen { id };
    juce::StringArray queue { id };
    const auto* cables = documentArray (document, "connections");
    for (int i = 0; i < queue.size() && cables != nullptr; ++i)
        for (const int c : connectionsFrom (document, queue[i]))
        {
            const auto next = (*cables)[c].getProperty ("to", {}).toString();
            if (! seen.insert (next).second)
                continue;
            if (typeOf (findModule (document, next).module) == kind)
                return true;
            queue.add (next);
        }
    return false;
}

// The module's id says one of the words ("ping" of "ping", "bell" of "bell_2"), and its sound is
// heard as it is: one of its cables goes into another module's audio, not into a setting such as
// an FM input (a modulator called "tine" shapes the tone of another, it is no part of its own).
bool heardPartNamed (const juce::var& document, const ModuleRef& ref, const juce::var& words)
{
    bool named = false;
    for (const auto& w : commands::tokenize (idOf (ref.module).replaceCharacter ('_', ' ')))
        named = named || inList (words, w);
    if (! named || ref.side == 1)
        return false;
    const auto* cables = documentArray (document, "connections");
    for (const int c : connectionsFrom (document, idOf (ref.module)))
        if (! (*cables)[c].getProperty ("to", {}).toString().containsChar ('.'))
            return true;
    return false;
}

bool takesModule (const juce::var& document, const juce::var& step, const ModuleRef& ref, const juce::String& param)
{
    const auto named = step.getProperty ("with_names", {});
    if (named.isArray() && ! heardPartNamed (document, ref, named))
        return false;
    const auto modes = step.getProperty ("modes", {});
    if (modes.isArray() && ! inList (modes, paramValueText (ref, "mode")))
        return false;
    // "choice": {"param", "in"}: a setting that acts only in some choices of another ("tone"
    // shapes crackle and band noise; on white or pink it does nothing to hear).
    if (const auto choice = step.getProperty ("choice", {}); choice.isObject()
        && ! inList (choice.getProperty ("in", {}), paramValueText (ref, choice.getProperty ("param", {}).toString())))
        return false;
    // "when": {"param", "above", "below"}, or a list of them that must all hold (a short note is
    // both a low sustain and a short decay).
    const auto holds = [&ref] (const juce::var& when)
    {
        // A switch ("sync") reads as its stored state, 1 or 0: its number would be the default.
        const auto name = when.getProperty ("param", {}).toString();
        const auto text = paramValueText (ref, name);
        const double v = text == "true" ? 1.0 : text == "false" ? 0.0 : paramValue (ref, name);
        double bound = 0.0;
        if (numberMember (when, "above", bound) && ! (v > bound))
            return false;
        return ! (numberMember (when, "below", bound) && ! (v < bound));
    };
    const auto when = step.getProperty ("when", {});
    if (const auto* all = when.getArray())
    {
        for (const auto& each : *all)
            if (! holds (each))
                return false;
    }
    else if (when.isObject() && ! holds (when))
    {
        return false;
    }
    const auto before = step.getProperty ("before", {});
    if (before.isString() && ! comesBefore (document, ref, before.toString()))
        return false;
    const auto withShapes = step.getProperty ("with_shapes", {});
    if (withShapes.isArray() && ! usesStepShape (ref.module, withShapes))
        return false;
    const auto domain = step.getProperty ("domain", {});
    if (domain.isString() && (ref.side == 1) != (domain.toString() == "fx"))
        return false;
    if (ref.send != -1 && ! static_cast<bool> (step.getProperty ("sends", false)))
        return false;
    return findParamDesc (typeOf (ref.module), param, ref.side) != nullptr;
}

std::vector<SettingTarget> stepTargets (const juce::var& document, const juce::var& step, const juce::String& type)
{
    std::vector<SettingTarget> targets;
    const auto param = step.getProperty ("param", {}).toString();
    if (type == "voice")
        targets.push_back (voiceSettingTarget (param));
    else if (type == "master")
    {
        SettingTarget t;
        t.kind = SettingKind::topLevel;
        t.name = "master_gain_db";
        t.desc = voiceSettingDesc (t.name);
        targets.push_back (t);
    }
    else if (type == "send")
    {
        const auto holds = step.getProperty ("holds", {});
        if (const auto* sends = documentArray (document, "sends"))
            for (int i = 0; i < sends->size(); ++i)
            {
                if (holds.isArray())
                {
                    bool holdsOne = false;
                    if (const auto* effects = (*sends)[i].getProperty ("fx", {}).getArray())
                        for (const auto& effect : *effects)
                            holdsOne = holdsOne || inList (holds, typeOf (effect));
                    if (! holdsOne)
                        continue;
                }
                SettingTarget t;
                t.kind = SettingKind::sendLevel;
                t.sendIndex = i;
                t.name = "send_level";
                t.desc = voiceSettingDesc (t.name);
                targets.push_back (t);
            }
    }
    else
        for (const auto& ref : findModulesByRole (document, type, step.getProperty ("role", {}).toString()))
            if (takesModule (document, step, ref, param))
                targets.emplace_back (ref, param);
    return targets;
}

// A step of "notes": n moves a note length (a synced LFO's or effect's division) n lengths
// longer (positive) or shorter: the speed of a movement locked to the tempo. Once per request,
// whatever its strength: one length is already half or twice the speed.
bool stepNoteLength (ChangeResult& result, const SettingTarget& target, const juce::var& step)
{
    double notes = 0.0;
    if (! numberMember (step, "notes", notes) || std::abs (notes) < 0.5)
        return false;
    Change once;
    once.strength = std::abs (notes);
    SettingStep moving { once, target, settingValue (result.patch, target), {}, {}, {}, {} };
    if (! stepSetting (moving, notes > 0.0 ? 1 : -1) || moving.next.toString() == moving.current.toString())
        return false;
    writeSettingValue (result.patch, target, moving.next);
    result.addPath (settingPath (result.patch, target));
    return true;
}

bool takesNoteSteps (const SettingTarget& target, const juce::var& step)
{
    return target.desc != nullptr && target.desc->kind == Choice && step.hasProperty ("notes");
}

// Which side of the band a cutoff closes: +1 the top (a low-pass, an EQ's high cut), -1 the
// bottom (a high-pass, an EQ's low cut), 0 neither (a band-pass's centre, any other setting).
int bandEdge (const juce::var& module, const juce::String& param)
{
    const auto type = typeOf (module);
    if (type == "eq")
        return param == "highcut" ? 1 : (param == "lowcut" ? -1 : 0);
    if (type != "filter" || param != "cutoff")
        return 0;
    const auto mode = paramValueText ({ module, 0, -1 }, "mode");
    return mode.startsWith ("lp") ? 1 : (mode.startsWith ("hp") ? -1 : 0);
}

// Whether one voice module's sound reaches the other through the patch's cables.
bool reaches (const juce::var& document, const juce::String& from, const juce::String& to)
{
    const auto* cables = document.getProperty ("connections", {}).getArray();
    if (cables == nullptr)
        return false;
    juce::StringArray seen { from }, next { from };
    while (! next.isEmpty())
    {
        const auto at = next[0];
        next.remove (0);
        for (const auto& c : *cables)
            if (c.getProperty ("from", {}).toString().upToFirstOccurrenceOf (".", false, false) == at)
            {
                const auto into = c.getProperty ("to", {}).toString().upToFirstOccurrenceOf (".", false, false);
                if (into == to)
                    return true;
                if (! seen.contains (into))
                {
                    seen.add (into);
                    next.add (into);
                }
            }
    }
    return false;
}

// A step that closes one side of the band the sound plays through stops an octave short of the
// other side's edge: a high cut taken under a hi-hat's high-pass leaves silence (and a master
// level turned far up to make up for it), not a darker hat. An edge already closer than that is
// not moved further in. Only the edges the patch stores count (an EQ's unset cut is off).
double withinTheBand (const juce::var& document, const SettingTarget& target, double cur, double next)
{
    if (target.kind != SettingKind::moduleParam || next == cur)
        return next;
    const int edge = bandEdge (target.module, target.name);
    const bool closing = (edge > 0 && next < cur) || (edge < 0 && next > cur);
    if (! closing)
        return next;
    // The other edge counts where the sound passes both: two voice filters in one line of
    // cables, or any voice filter and the effect chain after the voice (a send is left out).
    const bool targetInVoice = target.side == 0;
    if (target.send >= 0)
        return next;
    for (const char* list : { "modules", "fx" })
        if (const auto* modules = document.getProperty (list, {}).getArray())
            for (const auto& module : *modules)
                for (const char* param : { "cutoff", "highcut", "lowcut" })
                {
                    if (bandEdge (module, param) != -edge || (idOf (module) == idOf (target.module) && target.name == param))
                        continue;
                    if (targetInVoice && juce::String (list) == "modules" && idOf (module) != idOf (target.module)
                        && ! reaches (document, idOf (module), idOf (target.module)) && ! reaches (document, idOf (target.module), idOf (module)))
                        continue;
                    const auto stored = module.getProperty ("params", {}).getProperty (param, {});
                    const auto value = stored.isObject() ? stored.getProperty ("value", {}) : stored;
                    if (! (value.isDouble() || value.isInt() || value.isInt64()))
                        continue;
                    const double other = (double) value;
                    next = edge > 0 ? std::max (next, std::min (cur, other * 2.0)) : std::min (next, std::max (cur, other * 0.5));
                }
    return next;
}

// The value rule of one target; true when it wrote.
bool moveTarget (ChangeResult& result, const SettingTarget& target, const juce::var& step, double s)
{
    if (takesNoteSteps (target, step))
        return stepNoteLength (result, target, step);
    if (target.desc == nullptr || (target.desc->kind != Number && target.desc->kind != Frequency))
        return false;
    const auto currentVar = settingValue (result.patch, target);
    const double cur = currentVar.isBool() ? ((bool) currentVar ? 1.0 : 0.0) : (double) currentVar;
    double next = cur, factor = 0.0, by = 0.0, floor = 0.0, atLeast = 0.0, limit = 0.0;
    bool up = true;
    if (step.hasProperty ("factor"))
    {
        if (! numberMember (step, "factor", factor) || factor <= 0.0)
            return false; // an unusable factor would zero the value or make it infinite
        next = cur * std::pow (factor, s);
        up = factor > 1.0;
        if (factor > 1.0 && numberMember (step, "floor", floor) && floor > cur)
            next = floor;
    }
    if (numberMember (step, "by", by))
    {
        next = cur + by * s;
        up = by > 0.0;
    }
    if (numberMember (step, "at_least", atLeast))
        next = std::max (next, atLeast);
    const double unlimited = next;
    if (numberMember (step, "limit", limit))
        next = up ? std::max (std::min (next, limit), cur) : std::min (std::max (next, limit), cur);
    if (! std::isfinite (next))
        return false;
    next = withinTheBand (result.patch, target, cur, next);
    // A step the limit cut short says so ("the master is now at its top"): the card would
    // otherwise promise a change of the size asked for, and a "more" after it that moves a
    // hair would read as heard. A step with no words of its own for it says where it stopped.
    const bool cutShort = std::abs (unlimited - next) > 1e-9 && std::abs (next - cur) > 1e-9;
    if (const auto note = step.getProperty ("limit_note", {}); note.isString() && std::abs (unlimited - next) > 1e-9)
        result.notes.addIfNotAlreadyThere (note.toString());
    else if (cutShort && ! static_cast<bool> (step.getProperty ("extra", false)))
    {
        // Named with its part: a step moves the same setting of several ("the spread of Saws").
        auto said = "The " + settingLabel (target).toLowerCase();
        if (target.kind == SettingKind::moduleParam && target.module.isObject())
            said << " of " << displayName (target.module.getProperty ("id", {}).toString());
        result.notes.addIfNotAlreadyThere (said + " is now as " + (up ? "high" : "low") + " as this sound takes it");
    }
    const auto& desc = *target.desc;
    next = juce::jlimit ((double) desc.min, (double) desc.max, next);
    if (desc.whole)
        next = std::round (next);
    const double tolerance = std::abs (cur) > 1.0 ? std::abs (cur) * 0.000001 : 0.000001;
    if (std::abs (next - cur) <= tolerance)
        return false;
    writeSettingValue (result.patch, target, next);
    result.addPath (settingPath (result.patch, target));
    if (next > cur && target.kind == SettingKind::moduleParam)
        raiseTogether (result, target);
    return true;
}
} // namespace

bool inList (const juce::var& list, const juce::String& text)
{
    if (const auto* entries = list.getArray())
        for (const auto& e : *entries)
            if (e.toString() == text)
                return true;
    return false;
}

bool applyQualitySteps (ChangeResult& result, const juce::var& steps, const Change& change)
{
    const auto* list = steps.getArray();
    if (list == nullptr)
        return false;
    const double s = change.strength;
    bool changed = false;
    for (const auto& step : *list)
    {
        const auto type = step.getProperty ("type", {}).toString();
        bool wrote = false;
        if (type == "shapes" && step.getProperty ("swap", {}).isObject())
            wrote = swapShapes (result, step);
        else if (type == "modulation")
            wrote = scaleModulations (result, step, s);
        else
            for (const auto& target : stepTargets (result.patch, step, type))
                wrote = moveTarget (result, target, step, s) || wrote;
        if (wrote && ! static_cast<bool> (step.getProperty ("extra", false)))
            changed = true;
    }
    return changed;
}

bool qualityStepsHaveTargets (const juce::var& document, const juce::var& steps)
{
    if (const auto* list = steps.getArray())
        for (const auto& step : *list)
        {
            const auto type = step.getProperty ("type", {}).toString();
            if (type == "shapes" || type == "modulation" || static_cast<bool> (step.getProperty ("extra", false)))
                continue;
            for (const auto& target : stepTargets (document, step, type))
                if (target.desc != nullptr && (target.desc->kind == Number || target.desc->kind == Frequency || takesNoteSteps (target, step)))
                    return true;
        }
    return false;
}

juce::String stepShapeName (const juce::var& module, int step)
{
    const auto text = paramValueText ({ module, 0, -1 }, "shape" + juce::String (step));
    if (text.isNotEmpty() && text.containsOnly ("0123456789."))
    {
        const int index = juce::jlimit (0, stepShapes().size() - 1, (int) std::nearbyint (text.getDoubleValue()));
        return stepShapes()[index];
    }
    return text;
}

bool usesStepShape (const juce::var& module, const juce::var& shapes)
{
    if (typeOf (module) != "shapes")
        return false;
    const int active = juce::jlimit (1, 16, (int) std::nearbyint (paramValue ({ module, 0, -1 }, "steps")));
    for (int j = 1; j <= active; ++j)
        if (inList (shapes, stepShapeName (module, j)))
            return true;
    return false;
}
} // namespace kt::changes
