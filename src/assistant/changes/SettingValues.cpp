#include "assistant/changes/SettingValues.h"

#include "assistant/changes/Cables.h"
#include "assistant/changes/ModuleEdits.h"
#include "assistant/commands/LanguageData.h"
#include "patch/DisplayNames.h"
#include "patch/Patch.h"
#include "patch/PatchEdits.h"
#include "patch/TempoDivisions.h"
#include "patch/UnicodeText.h"

#include <algorithm>
#include <cmath>

namespace kt::changes
{
namespace
{
juce::var settingsEntry (const char* section, const juce::String& name)
{
    return languageData().getProperty ("settings", {}).getProperty (section, {}).getProperty (name, {});
}

bool isChoice (const SettingTarget& t) { return t.desc != nullptr && t.desc->kind == Choice; }
bool isToggle (const SettingTarget& t) { return t.desc != nullptr && t.desc->kind == Toggle; }
bool isNoteLength (const SettingTarget& t) { return isChoice (t) && (t.name == "division" || t.name == "length"); }

double toNumber (const juce::var& v)
{
    if (v.isBool())
        return (bool) v ? 1.0 : 0.0;
    return (double) v;
}

// Clamped to the descriptor's range and rounded when it takes whole numbers; NaN stays NaN so
// that callers can pass it over.
double fitToRange (const ParamDesc& desc, double v)
{
    if (std::isnan (v))
        return v;
    v = v < desc.min ? (double) desc.min : std::min ((double) desc.max, v);
    return desc.whole ? std::round (v) : v;
}

bool numbersDiffer (double a, double b)
{
    const double tolerance = std::abs (a) > 1.0 ? std::abs (a) * 1e-6 : 1e-6;
    return std::abs (b - a) > tolerance;
}

double roundHalfEven (double v)
{
    return std::nearbyint (v); // the default rounding mode sends halves to the even neighbour
}

const juce::StringArray& noteLengths()
{
    static const juce::StringArray lengths { "1/32", "1/16", "1/8", "1/4", "1/2", "1 bar", "2 bars", "4 bars", "8 bars", "16 bars" };
    return lengths;
}

double beatsOf (const juce::String& name)
{
    for (const auto& d : tempoDivisions())
        if (d.name == name)
            return d.beats;
    return 0.0;
}

juce::String unitName (const juce::String& unit)
{
    static const std::pair<const char*, const char*> names[] = {
        { "hz", "Hz" }, { "khz", "kHz" }, { "db", "dB" }, { "ct", "cents" }, { "st", "semitones" }, { "oct", "octaves" }, { "s", "seconds" },
    };
    for (const auto& [said, shown] : names)
        if (unit == said)
            return shown;
    return unit;
}

juce::String choiceNotNumber (const SettingStep& step)
{
    const auto& t = step.target;
    auto text = step.label + " is a choice, not a number";
    if (isChoice (t))
        text << ": " << t.desc->choices.joinIntoString (", ");
    return text + ".";
}

juce::String moduleType (const SettingTarget& t)
{
    return t.module.getProperty ("type", {}).toString();
}

juce::String moduleId (const SettingTarget& t)
{
    return t.module.getProperty ("id", {}).toString();
}

void setSync (ChangeResult& result, const SettingTarget& t, bool on)
{
    setModuleParam (t.module, "sync", on, {});
    result.addPath (moduleId (t) + ".sync");
}

bool isArpSwing (const SettingTarget& t)
{
    return t.kind == SettingKind::moduleParam && t.name == "swing" && moduleType (t) == "arp";
}

// A said number for a number or frequency setting; false with a refusal.
// A speed said for a movement is the number stored, which the macro knobs then move as they
// always did, unless they would take it past the end of its range: "tremolo speed 5 Hz" under a
// knob that adds six octaves to the rate would play at the rate's ceiling, a buzz, not at any
// speed the player asked for. Then the stored value is the one that the knobs, where they stand,
// take to `heard`, by the rule the engine moves settings with (octaves on a logarithmic setting,
// its own units otherwise); the note says so. Only a module's speed ("speed_of").
void heardThroughMacros (ChangeResult& result, SettingStep& step, double heard)
{
    const auto& t = step.target;
    const auto& desc = *t.desc;
    if (settingsEntry ("speed_of", moduleType (t)).toString() != t.name)
        return;
    const double shift = macroOffset (result.patch, moduleId (t) + "." + t.name);
    if (shift == 0.0)
        return;
    const bool octaves = desc.scale == 1;
    const double around = desc.kind == Frequency ? 0.0 : (double) desc.logOffset;
    if (octaves && desc.kind != Frequency && around <= 0.0)
        return; // the engine moves such a setting by no octaves
    const double asSaid = octaves ? (heard + around) * std::exp2 (shift) - around : heard + shift;
    if (asSaid >= desc.min && asSaid <= desc.max)
        return;
    const double stored = fitToRange (desc, octaves ? (heard + around) / std::exp2 (shift) - around : heard - shift);
    if (! std::isfinite (stored))
        return;
    // Held at the end of its range, the knobs may still take it elsewhere: the note says where.
    const double played = fitToRange (desc, octaves ? (stored + around) * std::exp2 (shift) - around : stored + shift);
    step.next = stored;
    result.heardSetValue = played;
    result.notes.add ("A knob moves it too: stored at " + formatSettingValue (t, stored) + ", it plays at "
                      + formatSettingValue (t, played) + " with the knob where it is");
}

bool numberValue (ChangeResult& result, SettingStep& step, juce::String& refusal)
{
    const auto& change = step.change;
    const auto& t = step.target;
    const auto& desc = *t.desc;
    double v = change.number;
    const auto u = change.unit;
    const auto du = toLowerCaseText (desc.unit);
    const double current = toNumber (step.current);

    if (change.direction != 0 && u == "oct" && desc.kind == Frequency)
    {
        step.next = fitToRange (desc, current * std::pow (2.0, change.direction * v));
        return true;
    }

    // "cutoff up 10 percent", "cutoff +20 percent" on a setting with a unit of its own: a share of
    // where it stands.
    if ((change.direction != 0 || change.signedNumber) && u == "%" && ! isArpSwing (t)
        && (desc.kind == Frequency || desc.unit.isNotEmpty()))
    {
        const double share = change.direction != 0 ? change.direction * v : v;
        step.next = fitToRange (desc, current * (1.0 + share / 100.0));
        return true;
    }

    // "Halve the reverb", "double the feedback": a number of times where the setting stands,
    // whatever its unit (a mix has none, so a share of it in percent would read as points).
    // A level in dB is a gain: half of it is 6 dB down.
    if (u == "x")
    {
        if (du == "db" && v <= 0.0)
            return false;
        step.next = fitToRange (desc, du == "db" ? current + 20.0 * std::log10 (v) : current * v);
        return true;
    }

    // "+3 dB" is a boost from where the level stands, as a mixer's gain reads; a negative
    // figure stays a level to set ("output -6 dB").
    if (change.direction == 0 && change.signedNumber && v > 0.0 && du == "db" && (u == "db" || u.isEmpty()))
    {
        step.next = fitToRange (desc, current + v);
        return true;
    }

    // "sub level down 6 dB": a linear level said in dB is a gain, as a mixer's fader reads: 6 dB
    // down is half of where it stands, "-6 dB" on its own half of full.
    const bool linearLevel = du.isEmpty() && desc.min >= 0.0f && desc.max <= 2.0f
                             && (t.name == "level" || t.name == "gain" || t.name == "sustain" || t.name.startsWith ("level"));
    if (u == "db" && linearLevel)
    {
        const double gain = change.direction != 0 ? current * std::pow (10.0, change.direction * v / 20.0)
                            : change.signedNumber && v > 0.0 ? current * std::pow (10.0, v / 20.0)
                                                              : std::pow (10.0, -std::abs (v) / 20.0);
        step.next = fitToRange (desc, gain);
        return true;
    }

    bool converted = false;
    if (isArpSwing (t))
    {
        if (change.direction == 0 && change.signedNumber && (u == "%" || u.isEmpty()))
        {
            step.next = fitToRange (desc, current + v / 50.0);
            return true;
        }
        if (change.direction != 0 && (u == "%" || (u.isEmpty() && v > 1.0)))
        {
            v /= 50.0;
            converted = true;
        }
        else if (change.direction == 0)
        {
            if (v == 0.0 && u == "%")
                converted = true;
            else if (u == "%" || (u.isEmpty() && v > 1.0))
            {
                if (v < 50.0)
                {
                    refusal = "The swing is the first step's share of each pair: 50 % is straight, 67 % a triplet feel, 75 % the most.";
                    return false;
                }
                v = (v - 50.0) / 50.0;
                converted = true;
            }
        }
    }

    if (! converted)
    {
        if (u.isEmpty())
        {
            if (desc.max <= 2.0f && desc.min >= -1.0f && std::abs (v) > 2.0 && std::abs (v) <= 100.0)
                v /= 100.0;
        }
        else if (u == "%" && desc.max <= 2.0f && desc.unit.isEmpty())
            v /= 100.0;
        else if (u == "hz" && desc.kind == Frequency) {}
        else if (u == "khz" && desc.kind == Frequency)
            v *= 1000.0;
        else if (u == "s" && du == "ms")
            v *= 1000.0;
        else if (u == "st" && du == "ct")
            v *= 100.0;
        else if (u == "ct" && du == "st")
            v /= 100.0;
        else if (u == "oct" && du == "st")
            v *= 12.0;
        else if (u != du)
        {
            refusal = step.label + " is not in " + unitName (u);
            if (desc.kind == Frequency)
                refusal << ": it is in Hz";
            else if (desc.unit.isNotEmpty())
                refusal << ": it is in " << desc.unit;
            refusal << ".";
            return false;
        }
    }

    step.next = fitToRange (desc, change.direction != 0 ? current + change.direction * v : v);
    if (change.direction == 0 && t.kind == SettingKind::moduleParam)
        heardThroughMacros (result, step, v);
    if (t.kind == SettingKind::moduleParam && t.name == "time"
        && paramValueText (t.moduleRef(), "sync") == "true")
        setSync (result, t, false);
    return true;
}

// The value the request asks for; false with a refusal.
bool chooseValue (ChangeResult& result, SettingStep& step, juce::String& refusal)
{
    const auto& change = step.change;
    const auto& t = step.target;
    const auto& desc = *t.desc;
    const auto off = settingsEntry ("off", t.name);
    const auto on = settingsEntry ("on", t.name);
    const auto fail = [&refusal] (const juce::String& text) { refusal = text; return false; };
    const auto ask = [&] { return fail ("Say a value: \"" + toLowerCaseText (step.label) + " ...\"."); };

    switch (change.kind)
    {
        case ChangeKind::remove:
            if (isToggle (t))
                step.next = false;
            else if (isNumber (off))
                step.next = fitToRange (desc, (double) off);
            else if (change.drop)
                return stepSetting (step, -1) || fail (step.refusal);
            else
                return fail (step.label + " cannot be taken out: say a value, for example \"" + toLowerCaseText (step.label)
                             + " " + formatSettingValue (t, desc.min) + "\".");
            return true;
        case ChangeKind::add:
            if (isToggle (t))
                step.next = true;
            else if (isNumber (on) && ! numbersDiffer (isNumber (off) ? (double) off : 0.0, toNumber (step.current))
                     && ! isChoice (t))
                step.next = fitToRange (desc, (double) on);
            else
                return stepSetting (step, +1) || fail (step.refusal);
            return true;
        case ChangeKind::more:
            return stepSetting (step, +1) || fail (step.refusal);
        case ChangeKind::less:
            return stepSetting (step, -1) || fail (step.refusal);
        case ChangeKind::set:
            break;
        default:
            return true;
    }

    switch (change.valueKind)
    {
        case ValueKind::division:
            if (! isChoice (t) || ! desc.choices.contains ("1/4"))
                return fail (step.label + " is not a note length.");
            // A note length the list lacks (a dotted 1/32, a 1/64) is refused, not rounded.
            if (! desc.choices.contains (change.division))
                return fail (step.label + " has no " + change.division + ": its note lengths run from "
                             + desc.choices[0] + " to " + desc.choices[desc.choices.size() - 1] + ".");
            step.next = change.division;
            if (t.kind == SettingKind::moduleParam && findParamDesc (moduleType (t), "sync", t.side) != nullptr
                && paramValueText (t.moduleRef(), "sync") == "false")
                setSync (result, t, true);
            return true;
        case ValueKind::toggle:
            // "glide off": a setting with a value that means off is switched off by going there.
            // "Glide on" from off goes to the amount that setting takes when it is switched on,
            // as "add glide" does; one already on still needs a value, since no other amount is meant.
            if (! isToggle (t) && ! change.onOrMax && isNumber (off) && ! isChoice (t))
            {
                step.next = fitToRange (desc, (double) off);
                return true;
            }
            if (! isToggle (t) && change.onOrMax && isNumber (on) && ! isChoice (t)
                && ! numbersDiffer (isNumber (off) ? (double) off : 0.0, toNumber (step.current)))
            {
                step.next = fitToRange (desc, (double) on);
                return true;
            }
            if (! isToggle (t))
                return fail (step.label + " is not a switch: say a value.");
            step.next = change.onOrMax;
            return true;
        case ValueKind::none:
            if (! isToggle (t))
                return ask();
            step.next = true;
            return true;
        case ValueKind::extreme:
            if (isChoice (t) || isToggle (t))
                return fail (choiceNotNumber (step));
            step.next = change.onOrMax ? (double) desc.max : (double) desc.min;
            return true;
        case ValueKind::number:
            if (isChoice (t) || isToggle (t))
                return fail (choiceNotNumber (step));
            return numberValue (result, step, refusal);
        default:
            return ask();
    }
}

} // namespace

juce::var settingValue (const juce::var& document, const SettingTarget& target)
{
    juce::var stored;
    switch (target.kind)
    {
        case SettingKind::moduleParam: stored = moduleParam (target.module, target.name); break;
        case SettingKind::voice: stored = document.getProperty ("voice", {}).getProperty (target.name, {}); break;
        case SettingKind::topLevel: stored = document.getProperty (target.name, {}); break;
        case SettingKind::sendLevel: stored = documentElement (document, "sends", target.sendIndex).getProperty ("level_db", {}); break;
    }
    const auto* desc = target.desc;
    if (! stored.isVoid())
    {
        if (desc != nullptr && desc->kind == Toggle && ! stored.isBool())
            return stored.isString() ? juce::var (stored.toString() == "true") : juce::var (toNumber (stored) >= 0.5);
        return stored;
    }
    if (desc == nullptr)
        return {};
    if (desc->kind == Choice)
        return desc->choices[juce::jlimit (0, juce::jmax (0, desc->choices.size() - 1), (int) desc->defaultValue)];
    if (desc->kind == Toggle)
        return desc->defaultValue >= 0.5f;
    return (double) desc->defaultValue;
}

void raiseTogether (ChangeResult& result, const SettingTarget& t, double strength)
{
    if (const auto* together = settingsEntry ("together", t.name).getArray())
        for (const auto& rule : *together)
        {
            const auto name = rule.getProperty ("name", {}).toString();
            const bool aBit = strength < 1.0 && isNumber (rule.getProperty ("a_bit_at_least", {}));
            const auto why = rule.getProperty (aBit ? "a_bit_why" : "why", {}).toString();
            if (name.isEmpty())
                continue;
            // "over": the other setting must stay above a multiple ("factor") of a third one. A low
            // shelf under the EQ's own low cut lifts what the cut left out, where a sound made
            // above it (a music box) has nothing: the shelf goes up over the cut, to the lows it has.
            if (const auto over = rule.getProperty ("over", {}).toString(); over.isNotEmpty())
            {
                const auto factor = rule.getProperty ("factor", {});
                double least = (isNumber (factor) ? (double) factor : 1.0) * paramValue (t.moduleRef(), over);
                if (const auto* d = findParamDesc (moduleType (t), name, t.side))
                    least = juce::jmin (least, (double) d->max);
                if (paramValue (t.moduleRef(), name) < least)
                {
                    setModuleParam (t.module, name, least, why);
                    result.addPath (moduleId (t) + "." + name);
                }
                continue;
            }
            const auto atLeast = rule.getProperty (aBit ? "a_bit_at_least" : "at_least", {});
            if (! isNumber (atLeast))
                continue;
            // "below": the rule waits until the other setting is under it. Detune needs copies to
            // spread, but two copies already spread: it raises a single voice, not a pair.
            const auto below = rule.getProperty ("below", {});
            if (paramValue (t.moduleRef(), name) < (isNumber (below) ? (double) below : (double) atLeast))
            {
                setModuleParam (t.module, name, atLeast, why);
                result.addPath (moduleId (t) + "." + name);
            }
        }
}

void writeSettingValue (juce::var& document, const SettingTarget& target, const juce::var& value)
{
    switch (target.kind)
    {
        case SettingKind::moduleParam:
            if (target.desc != nullptr && target.desc->kind == Choice)
                if (auto* params = target.module.getProperty ("params", {}).getDynamicObject())
                    params->removeProperty (target.name);
            setModuleParam (target.module, target.name, value, {});
            break;
        case SettingKind::voice:
            setVoiceValue (document, target.name, value);
            break;
        case SettingKind::topLevel:
            if (target.name == "mono_below_hz")
            {
                const double v = toNumber (value);
                double snapped = 0.0;
                for (const double step : { 80.0, 120.0, 160.0, 200.0 })
                    if (std::abs (v - step) < std::abs (v - snapped)) // exactly halfway keeps the lower
                        snapped = step;
                if (auto* object = document.getDynamicObject())
                    object->setProperty (target.name, snapped);
            }
            else
                setTopLevelValue (document, target.name, value);
            break;
        case SettingKind::sendLevel:
            setSendValue (document, target.sendIndex, "level_db", value);
            break;
    }
}

void giveChordVoices (ChangeResult& result, const SettingTarget& target, const juce::var& value)
{
    // A mono sound keeps one voice: polyphonic with that one voice would still play one note.
    if (target.kind != SettingKind::voice || target.name != "mode" || value.toString() != "poly")
        return;
    const auto voices = result.patch.getProperty ("voice", {}).getProperty ("polyphony", {});
    if (! isNumber (voices) || toNumber (voices) >= 2.0)
        return;
    const int chordVoices = VoiceSettings {}.polyphony;
    setVoiceValue (result.patch, "polyphony", chordVoices);
    result.addPath ("voice.polyphony");
    result.notes.add ("With " + juce::String (chordVoices) + " voices: it had only one");
}

juce::String settingPath (const juce::var& document, const SettingTarget& target)
{
    switch (target.kind)
    {
        case SettingKind::moduleParam: return target.module.getProperty ("id", {}).toString() + "." + target.name;
        case SettingKind::voice: return "voice." + target.name;
        case SettingKind::topLevel: return target.name;
        case SettingKind::sendLevel: break;
    }
    return "send." + documentElement (document, "sends", target.sendIndex).getProperty ("id", {}).toString() + ".level_db";
}

juce::String settingLabel (const SettingTarget& target)
{
    if (target.kind == SettingKind::topLevel)
        return target.name == "mono_below_hz" ? "Mono below" : "Master level";
    if (target.kind == SettingKind::sendLevel)
        return "Send level";
    if (target.name == "glide_ms")
        return "Glide";
    if (target.name == "spread")
        return "Stereo spread";
    if (target.name == "semi")
        return "Transpose";
    return paramLabel (target.name);
}

juce::String formatSettingValue (const SettingTarget& target, const juce::var& value)
{
    if (target.desc == nullptr)
        return value.toString();
    if (target.desc->kind == Choice)
        return choiceLabel (value.toString()).replaceCharacter ('_', ' ');
    if (target.desc->kind == Toggle)
        return toNumber (value) >= 0.5 || value.toString() == "true" ? "on" : "off";
    const double v = toNumber (value);
    if (isArpSwing (target))
        return v < 0.005 ? juce::String ("off") : juce::String ((int) std::round (v * 50.0 + 50.0)) + " %";
    return formatValue (*target.desc, (float) v);
}

juce::String labelledValue (const juce::String& label, const juce::String& valueText)
{
    // "Steps 16 steps" says the setting twice: a unit that is the label's last word stands for it.
    const auto unit = valueText.fromLastOccurrenceOf (" ", false, false);
    const auto named = label.fromLastOccurrenceOf (" ", false, false);
    if (valueText.containsChar (' ') && toLowerCaseText (unit) == toLowerCaseText (named))
    {
        const auto rest = label.upToLastOccurrenceOf (" ", false, false);
        return label.containsChar (' ') ? rest + " " + valueText : valueText;
    }
    return label + " " + valueText;
}

bool stepSetting (SettingStep& step, int direction)
{
    const auto& change = step.change;
    const auto& t = step.target;
    const auto& desc = *t.desc;
    const bool noteLength = isNoteLength (t);
    if (change.aspect == "speed" && (desc.unit == "ms" || noteLength))
        direction = -direction;

    if (noteLength)
    {
        const int times = juce::jmax (1, (int) roundHalfEven (change.strength));
        auto value = step.current.toString();
        for (int i = 0; i < times; ++i)
        {
            const double beats = beatsOf (value);
            juce::String chosen;
            for (const auto& length : noteLengths())
            {
                const double b = beatsOf (length);
                if (direction < 0 && b < beats - 1e-6)
                    chosen = length; // the longest shorter one: the list runs shortest first
                if (direction > 0 && b > beats + 1e-6 && chosen.isEmpty())
                    chosen = length;
            }
            if (chosen.isNotEmpty())
                value = chosen;
        }
        step.next = value;
        return true;
    }
    if (desc.kind == Choice || desc.kind == Toggle)
    {
        const auto example = desc.kind == Toggle ? juce::String ("on") : desc.choices[0];
        step.refusal = step.label + " is a choice: say which, for example \"" + toLowerCaseText (step.label) + " " + example + "\".";
        return false;
    }

    const double current = toNumber (step.current);
    const auto steps = settingsEntry ("steps", t.name);
    // A vibrato's rate moves in a player's range (a violinist's is some 4.5 to 7.5 Hz): its step
    // is the table's own factor for a vibrato, smaller than an LFO's sweeping the tone.
    const bool vibrato = (change.target == "vibrato"
                          || std::any_of (change.items.begin(), change.items.end(), [] (const ChangeItem& i) { return i.part == "vibrato"; }))
                         && isNumber (steps.getProperty ("vibrato", {}));
    const auto least = steps.getProperty ("least", {});
    if (direction < 0 && least.isObject() && isNumber (least.getProperty ("below", {}))
        && (double) least.getProperty ("below", {}) >= current
        && (! least.hasProperty ("type") || least.getProperty ("type", {}).toString() == moduleType (t)))
    {
        step.note = least.getProperty ("cannot", {}).toString();
        step.next = step.current;
        return true;
    }

    const double s = change.strength;
    double factor = 0.0, floor = 0.0, by = 0.0;
    if (steps.isObject())
    {
        const auto f = steps.getProperty (vibrato ? "vibrato" : "factor", {});
        if (isNumber (f) && (double) f > 0.0)
        {
            factor = (double) f;
            floor = isNumber (steps.getProperty ("floor", {})) ? (double) steps.getProperty ("floor", {}) : 0.0;
        }
        else
            by = isNumber (steps.getProperty ("by", {})) ? (double) steps.getProperty ("by", {}) : 0.0;
    }
    else if (desc.kind == Frequency)
        factor = 2.0;
    else if (desc.unit == "ms")
        factor = 2.0, floor = 10.0;
    else if (desc.unit == "dB")
        by = 6.0;
    else if (desc.unit == "ct")
        factor = 2.0, floor = 5.0;
    else if (desc.whole || desc.unit == "st")
        by = 1.0;
    else
        by = (desc.max - desc.min) / 5.0;

    double next;
    if (factor > 0.0)
    {
        next = current * std::pow (factor, direction * s);
        // From below the floor a factor alone is no step a player hears (nothing times 1.5 is
        // nothing): it reaches at least the floor, and a value close under it still moves by
        // the whole factor rather than stopping at the floor.
        if (direction > 0 && current < floor)
            next = std::max (next, floor);
    }
    else
    {
        next = current + direction * by * s;
        // A fixed step down on a small amount would take nearly all of it ("less detune" from
        // 10 ct by 8): "less" is part of the way, so one step at most halves what is above the
        // bottom of the range, "much less" quarters it.
        if (direction < 0 && desc.min >= 0.0 && current > desc.min)
            next = std::max (next, desc.min + (current - desc.min) * std::pow (0.5, s));
    }
    next = fitToRange (desc, next);
    // A count ("less unison" from two copies) rounds the part of the way back to where it stood:
    // a step of a whole number moves by one at least, while the range has room.
    if (desc.whole && std::isfinite (next) && std::abs (next - current) < 0.5)
        next = fitToRange (desc, current + direction);
    step.next = std::isfinite (next) ? next : current;
    return true;
}

bool applySettingValue (ChangeResult& result, const SettingTarget& target, const Change& change,
                        juce::String& refusal)
{
    if (target.desc == nullptr)
        return true;
    SettingStep step { change, target, settingValue (result.patch, target), {}, settingLabel (target), {}, {} };
    step.next = step.current;
    if (! chooseValue (result, step, refusal))
        return false;

    const bool numeric = target.desc->kind == Number || target.desc->kind == Frequency;
    bool changed;
    if (numeric && (isNumber (step.next) || step.next.isBool()))
    {
        const double next = toNumber (step.next);
        changed = std::isfinite (next) && numbersDiffer (toNumber (step.current), next);
    }
    else
        changed = step.current.toString() != step.next.toString();

    if (changed)
    {
        writeSettingValue (result.patch, target, step.next);
        result.addPath (settingPath (result.patch, target));
        if (numeric && target.kind == SettingKind::moduleParam && toNumber (step.next) > toNumber (step.current))
            raiseTogether (result, target, change.strength);
        giveChordVoices (result, target, step.next);
        return true;
    }

    if (step.note.isNotEmpty())
        refusal = step.note;
    else if (change.kind == ChangeKind::remove)
        refusal = step.label + " is already off.";
    else if (change.kind == ChangeKind::set)
        refusal = step.label + " is already " + formatSettingValue (target, step.next) + ".";
    else
    {
        bool low = change.kind == ChangeKind::less;
        if (change.aspect == "speed" && target.desc->unit == "ms")
            low = ! low;
        refusal = step.label + (low ? " is already as low as it goes." : " is already as high as it goes.");
    }
    return true;
}
} // namespace kt::changes
