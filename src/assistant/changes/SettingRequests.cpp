#include "assistant/changes/SettingRequests.h"

#include "assistant/changes/Cables.h"
#include "assistant/changes/ModuleEdits.h"
#include "assistant/changes/ModuleQueries.h"
#include "assistant/changes/SettingValues.h"
#include "assistant/changes/WordValues.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/PartWords.h"
#include "patch/DisplayNames.h"
#include "patch/UnicodeText.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

namespace kt::changes
{
namespace
{
juce::var settingsEntry (const char* section, const juce::String& name)
{
    return languageData().getProperty ("settings", {}).getProperty (section, {}).getProperty (name, {});
}

juce::String idOf (const juce::var& module) { return module.getProperty ("id", {}).toString(); }
juce::String typeOf (const juce::var& module) { return module.getProperty ("type", {}).toString(); }
juce::String lower (const juce::String& text) { return toLowerCaseText (text); }

ChangeItem firstItem (const Change& change)
{
    return change.items.empty() ? ChangeItem {} : change.items.front();
}

// A plain oscillator into the output: where a pitch request is measured when only resonators
// set the note.
juce::var referencePatch()
{
    return juce::JSON::parse (R"({"modules": [{"id": "osc1", "type": "osc", "params": {}},
                                              {"id": "out", "type": "output", "params": {}}],
                                  "connections": [{"from": "osc1", "to": "out"}]})");
}

double pitchScale (const juce::String& setting)
{
    if (setting == "octave")
        return 12.0;
    if (setting == "fine")
        return 0.01;
    return 1.0;
}

juce::String intervalTitle (double d)
{
    const double size = std::abs (d);
    juce::String text;
    if (std::abs (size - std::round (size)) > 1e-6)
        text = juce::String ((int) std::round (size * 100.0)) + " cents";
    else
    {
        const int n = (int) std::round (size);
        if (n % 12 == 0)
            text = n == 12 ? juce::String ("One octave") : juce::String (n / 12) + " octaves";
        else
            text = n == 1 ? juce::String ("One semitone") : juce::String (n) + " semitones";
    }
    return text + (d > 0.0 ? " up" : " down");
}

// Moves each band by the interval: its cutoff by the same ratio a note moves.
juce::StringArray retuneBands (double semitones, ChangeResult& working, const std::vector<ModuleRef>& modules)
{
    juce::StringArray moved;
    for (const auto& listed : modules)
    {
        const auto id = idOf (listed.module);
        const auto ref = findModule (working.patch, id);
        const auto* desc = ref.isValid() ? findParamDesc (typeOf (ref.module), "cutoff", ref.side) : nullptr;
        if (desc == nullptr)
            continue;
        const double cutoff = paramValue (ref, "cutoff");
        const double next = juce::jlimit ((double) desc->min, (double) desc->max, cutoff * std::pow (2.0, semitones / 12.0));
        if (! std::isfinite (next) || std::abs (next - cutoff) < 0.5)
            continue;
        setModuleParam (ref.module, "cutoff", std::round (next), {});
        working.addPath (id + ".cutoff");
        moved.add (displayName (id));
    }
    return moved;
}

// The interval in semitones a pitch request moves a note by, measured on a plain oscillator
// tuned to the note (so neither a part's own tuning nor the end of its range counts). Empty with
// the refusal when the request moves no tuning.
std::optional<double> intervalAsked (const Change& change, const juce::String& name, juce::String& refusal)
{
    ChangeResult reference;
    reference.patch = referencePatch();
    juce::String scratch;
    const auto targets = resolveSetting (reference.patch, change, name, scratch);
    if (targets.empty() || targets.front().desc == nullptr)
        return std::nullopt;
    const auto& target = targets.front();
    const double before = (double) settingValue (reference.patch, target);
    if (! applySettingValue (reference, target, change, refusal))
        return std::nullopt;
    return ((double) settingValue (reference.patch, target) - before) * pitchScale (target.name);
}

// Only resonators set the note (or, with none, the band-pass of a noise sound): the request is
// measured on a plain oscillator and they move by the same interval.
ChangeResult retuneOnly (ChangeResult working, const Change& change, const juce::String& name,
                         const juce::String& refusal, const std::vector<ModuleRef>& resonators, bool bands)
{
    juce::String valueRefusal;
    const auto asked = intervalAsked (change, name, valueRefusal);
    if (! asked.has_value())
        return refuse (valueRefusal.isNotEmpty() ? valueRefusal : refusal);
    const double d = *asked;
    const auto moved = bands ? retuneBands (d, working, resonators) : retuneResonators (d, working, resonators);
    if (moved.isEmpty())
        return refuse (std::abs (d) < 1e-9 ? juce::String ("That leaves the pitch where it is.")
                       : bands             ? displayName (idOf (resonators.front().module)) + " is already as far as it goes that way."
                                           : displayName (idOf (resonators.front().module)) + " is already tuned as far as it goes that way (two octaves).");
    working.title = intervalTitle (d);
    working.explanation = bands ? "Nothing here plays a note: it sounds as high as the band it comes through, so "
                                  + joinNames (moved, " and ") + " moved by the interval."
                                : "The pitch of what sets the note in this patch: " + moved.joinIntoString (", ") + ".";
    return working;
}

// The octave and semitone offsets of an oscillator, as they stood before a request moved them.
struct Tuning
{
    double octave = 0.0, semi = 0.0;
};

std::vector<Tuning> tuningsOf (const std::vector<SettingTarget>& targets)
{
    std::vector<Tuning> out;
    for (const auto& t : targets)
        out.push_back ({ paramValue (t.moduleRef(), "octave"), paramValue (t.moduleRef(), "semi") });
    return out;
}

// "Transpose up 12 semitones" on an FM pair whose modulator already sits 21 semitones up: each
// oscillator moves by the whole interval, or the ratio between them (the timbre) changes. Where
// the offset said runs out of its range, whole octaves go to the other one (33 semitones is an
// octave and 21). False, naming the oscillator, when even both cannot reach it.
bool moveEachByTheInterval (ChangeResult& working, const std::vector<SettingTarget>& targets,
                            const std::vector<Tuning>& before, double semitones, juce::String& refusal)
{
    for (size_t i = 0; i < targets.size(); ++i)
    {
        const auto& t = targets[i];
        const auto ref = t.moduleRef();
        const auto* octaves = findParamDesc (typeOf (t.module), "octave", t.side);
        const auto* semis = findParamDesc (typeOf (t.module), "semi", t.side);
        if (t.kind != SettingKind::moduleParam || octaves == nullptr || semis == nullptr)
            continue;
        double octave = before[i].octave, semi = before[i].semi;
        if (t.name == "semi")
        {
            semi += semitones;
            const double over = semi > semis->max ? std::ceil ((semi - semis->max) / 12.0)
                              : semi < semis->min ? -std::ceil ((semis->min - semi) / 12.0)
                                                  : 0.0;
            semi -= 12.0 * over;
            octave += over;
        }
        else
        {
            octave += semitones / 12.0;
            const double kept = juce::jlimit ((double) octaves->min, (double) octaves->max, octave);
            semi += 12.0 * (octave - kept);
            octave = kept;
        }
        if (octave < octaves->min || octave > octaves->max || semi < semis->min || semi > semis->max)
        {
            refusal = displayName (idOf (t.module)) + " is already tuned as far as it goes: it cannot move "
                      + toLowerCaseText (intervalTitle (semitones)) + " with the rest of the sound.";
            return false;
        }
        for (const auto& [name, value] : { std::pair { "octave", octave }, std::pair { "semi", semi } })
            if (std::abs (paramValue (ref, name) - value) > 1e-9)
            {
                setModuleParam (t.module, name, value, {});
                working.addPath (idOf (t.module) + "." + name);
            }
    }
    return true;
}

juce::String changeTitle (const Change& change, const SettingTarget& first, const juce::String& label,
                          const juce::var& newValue, bool wasOff)
{
    const bool toggle = first.desc != nullptr && first.desc->kind == Toggle;
    switch (change.kind)
    {
        case ChangeKind::add:
            if (toggle)
                return label + " on";
            return (wasOff ? "Added " : "More ") + lower (label);
        case ChangeKind::remove:
            if (toggle)
                return label + " off";
            if (change.drop && settingsEntry ("off", first.name).isVoid())
                return "Less " + lower (label);
            return "No " + lower (label);
        case ChangeKind::set:
            return labelledValue (label, formatSettingValue (first, newValue));
        default:
            break;
    }
    const bool more = change.kind == ChangeKind::more;
    // "Pan left", not "Less pan": a stereo setting's step is named by the side it goes to.
    const auto sides = first.name.isEmpty() ? juce::var()
                                            : languageData().getProperty ("stereo_directions", {}).getProperty (juce::Identifier (first.name), {});
    if (const auto* words = sides.getProperty (more ? "1" : "-1", {}).getArray(); words != nullptr && ! words->isEmpty())
        return label + " " + words->getFirst().toString();
    juce::String prefix;
    if (change.aspect == "speed")
        prefix = more ? "Faster " : "Slower ";
    else if (change.aspect == "length")
        prefix = more ? "Longer " : "Shorter ";
    else
        prefix = more ? "More " : "Less ";
    if (change.aspect == "length" && (first.name == "size" || change.words.contains ("tail")))
        return prefix + "tail";
    if (label == paramLabel (first.name))
        return prefix + findSettingWord (first.name);
    return prefix + lower (label);
}

void addModuleNotes (ChangeResult& working, const Change& change, const std::vector<SettingTarget>& targets)
{
    const auto& document = working.patch;
    const auto& first = targets.front();
    if (first.kind != SettingKind::moduleParam)
        return;
    const auto item = firstItem (change);
    const auto onFirst = [&]
    {
        if (resolveTargets (document, item).size() <= 1 && modulesOfType (document, typeOf (first.module)).size() > 1)
            working.notes.add ("On " + displayName (idOf (first.module)));
    };
    // Only the modules whose setting moved: one already at its limit is not "on" the change.
    juce::StringArray names;
    for (const auto& t : targets)
        if (t.kind == SettingKind::moduleParam && working.changedPaths.contains (settingPath (document, t)))
            names.addIfNotAlreadyThere (displayName (idOf (t.module)));
    // However the part was said, a change that moved several modules names them all: naming the
    // first alone tells the player the others were left as they were.
    if (names.size() <= 1 && (targets.size() == 1 || item.module.isNotEmpty() || item.text.isNotEmpty()))
    {
        onFirst();
        return;
    }
    if (! names.isEmpty())
        working.notes.add ("On " + joinNames (names, " and "));
}

// Points the item at the modulator that should move the setting, adding one when none does.
// False with the reply in `refusal`.
bool redirectToModulator (ChangeResult& working, ChangeItem& item, const Change& change, juce::StringArray& heldNotes,
                          ChangeResult& refusal, const ChangeServices& services)
{
    const auto setting = item.setting.isNotEmpty() ? item.setting : change.setting;
    const auto* routes = documentArray (working.patch, "modulations");
    const auto routeEndsIn = [] (const juce::var& route, const juce::String& s)
    { return route.getProperty ("to", {}).toString().fromLastOccurrenceOf (".", false, false) == s; };
    const auto redirect = [&item] (const juce::var& module)
    {
        item = ChangeItem {};
        item.text = displayName (idOf (module));
    };

    for (const auto& ref : modulesOfType (working.patch, item.module))
        if (routes != nullptr)
            for (const auto& route : *routes)
                if (route.getProperty ("from", {}).toString() == idOf (ref.module) && routeEndsIn (route, setting))
                {
                    redirect (ref.module);
                    return true;
                }

    ModuleRef other;
    if (routes != nullptr)
        for (const auto& ref : allModules (working.patch))
        {
            const auto type = typeOf (ref.module);
            if (type == item.module || type == "env" || settingsEntry ("speed_of", type).isVoid())
                continue;
            for (const auto& route : *routes)
                if (route.getProperty ("from", {}).toString() == idOf (ref.module)
                    && route.getProperty ("to", {}).toString().endsWith ("." + setting))
                    other = ref;
        }
    const auto settingWords = lower (paramLabel (setting));
    if (other.isValid())
    {
        heldNotes.add (displayName (idOf (other.module)) + " is what moves the " + settingWords + " here.");
        redirect (other.module);
        return true;
    }

    const auto cannotAdd = refuse ("Could not add " + withArticle (labelInSentence (item.module)) + ".");
    if (! services.apply)
    {
        refusal = cannotAdd;
        return false;
    }
    Change add;
    add.kind = ChangeKind::add;
    add.target = item.module;
    add.placement = 5;
    ChangeItem moved;
    moved.setting = setting;
    add.items.push_back (moved);
    const auto before = moduleIds (working.patch);
    auto added = services.apply (working.patch, add, services);
    if (added.refused())
    {
        refusal = added;
        return false;
    }
    working.patch = added.patch;
    working.addPaths (added.changedPaths);
    heldNotes.add (added.title + ": nothing moved the " + settingWords + " yet.");
    for (const auto& ref : modulesOfType (working.patch, item.module))
        if (! before.contains (idOf (ref.module)))
        {
            redirect (ref.module);
            return true;
        }
    refusal = cannotAdd;
    return false;
}

// Applies the change to each target that has a known setting. False on the first refusal, with
// its sentence in `text`; otherwise `text` holds the first target's note (what it said when the
// value stayed where it was).
bool applyToEach (ChangeResult& working, const std::vector<SettingTarget>& targets, const Change& change,
                  juce::String& text)
{
    for (const auto& target : targets)
    {
        if (target.desc == nullptr)
            continue;
        juce::String said;
        if (! applySettingValue (working, target, change, said))
        {
            text = said;
            return false;
        }
        if (text.isEmpty())
            text = said;
    }
    return true;
}

juce::StringArray speedOrLengthNames (const ModuleRef& module, bool speed)
{
    const auto type = typeOf (module.module);
    const bool synced = paramValueText (module, "sync") == "true";
    juce::StringArray names;
    if (speed)
    {
        auto name = settingsEntry ("speed_of", type).toString();
        if (type == "ramp" && synced && name == "time")
            name = "length";
        else if (synced && (name == "rate" || name == "time"))
            name = "division";
        names.add (name);
    }
    else if (const auto* lengths = settingsEntry ("length_of", type).getArray())
        for (const auto& entry : *lengths)
        {
            auto name = entry.toString();
            if (type == "ramp" && synced && name == "time")
                name = "length";
            // A synced delay keeps its time as a division of the beat.
            else if (synced && name == "time")
                name = "division";
            names.add (name);
        }
    names.removeEmptyStrings();
    return names;
}

// The first module with a speed of its own that modulates a setting of `module`; a reference to
// nothing when none does.
// A modulator that cycles or rises (an LFO, a ramp) comes before an envelope, whose speed is
// how soon its sweep is over (its decay). With `setting`, only routes into that setting count.
ModuleRef speedOfWhatMoves (const juce::var& document, const ModuleRef& module, const juce::String& setting = {})
{
    const auto prefix = idOf (module.module) + "." + setting;
    for (const bool envelopes : { false, true })
        if (const auto* routes = document.getProperty ("modulations", {}).getArray())
            for (const auto& route : *routes)
            {
                const auto to = route.getProperty ("to", {}).toString();
                if (setting.isNotEmpty() ? to != prefix : ! to.startsWith (prefix))
                    continue;
                const auto from = findModule (document, route.getProperty ("from", {}).toString());
                if (! from.module.isObject() || (typeOf (from.module) == "env") != envelopes)
                    continue;
                if (envelopes || ! speedOrLengthNames (from, true).isEmpty())
                    return from;
            }
    return {};
}

// "pitch envelope 24 semis": a pitch interval said of a modulator with no such setting is how
// far it moves the pitch: the amount of each of its routes into a setting in semitones.
std::optional<ChangeResult> pitchDepthOfModulator (ChangeResult working, const Change& change)
{
    const auto item = firstItem (change);
    const bool octaves = change.unit == "oct" || (change.unit.isEmpty() && change.setting == "octave");
    const bool semis = change.unit == "st" || (change.unit.isEmpty() && change.setting == "semi");
    if (change.valueKind != ValueKind::number || ! (octaves || semis) || change.direction != 0
        || (item.module.isEmpty() && item.text.isEmpty()))
        return std::nullopt;
    const auto modules = resolveTargets (working.patch, item);
    if (modules.empty() || findParamDesc (typeOf (modules.front().module), change.setting, modules.front().side) != nullptr)
        return std::nullopt;
    const auto id = idOf (modules.front().module);
    const double semitones = change.number * (octaves ? 12.0 : 1.0);
    juce::StringArray moved;
    if (const auto* routes = working.patch.getProperty ("modulations", {}).getArray())
        for (const auto& route : *routes)
        {
            const auto to = route.getProperty ("to", {}).toString();
            const auto target = findModule (working.patch, to.upToFirstOccurrenceOf (".", false, false));
            const auto* desc = target.isValid() ? findParamDesc (typeOf (target.module), to.fromFirstOccurrenceOf (".", false, false), target.side)
                                                : nullptr;
            if (route.getProperty ("from", {}).toString() != id || desc == nullptr || desc->unit != "st")
                continue;
            const double now = (double) route.getProperty ("amount", 0.0);
            const double next = std::copysign (std::abs (semitones), now == 0.0 ? semitones : now);
            if (std::abs (next - now) < 1.0e-9)
                continue;
            setAmount (route, next);
            working.addPath (modulationKey (id, to));
            moved.add (displayName (target.module.getProperty ("id", {}).toString()));
        }
    if (working.changedPaths.isEmpty())
        return std::nullopt;
    working.title = displayName (id) + " depth " + juce::String (std::abs (semitones)) + " st";
    working.explanation = displayName (id) + " moves the pitch of " + moved.joinIntoString (" and ") + " by "
                          + juce::String (std::abs (semitones))
                          + (typeOf (modules.front().module) == "lfo" ? " semitones each way." : " semitones on each note.");
    return working;
}

// "pitch drop faster": a speed asked of a setting that is no speed or length of its own is the
// speed of what moves that setting. Without items when nothing with a speed moves it.
juce::String settingNameFor (const ChangeResult& working, const Change& change);

Change speedOfSettingsMover (const ChangeResult& working, const Change& change)
{
    const auto& document = working.patch;
    Change mover = change;
    mover.items.clear();
    if (change.aspect != "speed" || change.valueKind != ValueKind::none)
        return mover;
    juce::String refusal;
    const auto name = settingNameFor (working, change);
    if (name.isEmpty())
        return mover;
    for (const auto& target : resolveSetting (document, change, name, refusal))
    {
        if (target.kind != SettingKind::moduleParam || speedOrLengthNames (target.moduleRef(), true).contains (target.name)
            || speedOrLengthNames (target.moduleRef(), false).contains (target.name))
            continue;
        if (const auto from = speedOfWhatMoves (document, target.moduleRef(), target.name); from.module.isObject())
        {
            ChangeItem item;
            item.text = idOf (from.module).replaceCharacter ('_', ' ');
            mover.items.push_back (item);
            mover.setting = {};
            return mover;
        }
    }
    return mover;
}

ChangeResult changeSpeedOrLength (ChangeResult working, const Change& change, const ChangeServices& services)
{
    const bool speed = change.aspect == "speed";
    auto item = firstItem (change);
    juce::StringArray heldNotes;
    if (namesModulatorWithoutSetting (change))
    {
        ChangeResult refusal;
        if (! redirectToModulator (working, item, change, heldNotes, refusal, services))
            return refusal;
    }

    const auto modules = resolveTargets (working.patch, item);
    if (modules.empty())
    {
        if (item.isEmpty() && item.text.isEmpty())
            return refuse ("Say what should be faster or longer.");
        juce::String refusal;
        findNamedModules (working.patch, item, refusal);
        return refuse (refusal.isNotEmpty() ? refusal : juce::String ("Say what should be faster or longer."));
    }
    auto module = modules.front();
    auto names = speedOrLengthNames (module, speed);
    // An envelope's speed is how soon its sweep is over: its decay.
    if (speed && names.isEmpty() && typeOf (module.module) == "env")
        names.add ("decay");
    // "filter opens quicker", "faster filter wobble": a module with no speed of its own moves
    // as fast as what modulates it, so the speed is that modulator's. "Make the filter sweep
    // longer" is the length of the envelope that sweeps it. Of several modules said by their
    // kind, the first that something moves.
    if (names.isEmpty())
        for (const auto& named : modules)
            if (const auto mover = speedOfWhatMoves (working.patch, named);
                mover.module.isObject() && (speed || typeOf (mover.module) == "env"))
            {
                module = mover;
                names = speedOrLengthNames (module, speed);
                if (names.isEmpty())
                    names.add ("decay");
                item = {};
                item.text = idOf (module.module).replaceCharacter ('_', ' ');
                break;
            }
    const auto name = displayName (idOf (module.module));
    if (names.isEmpty())
        return refuse (name + (speed ? " has no speed." : " has no length."));

    std::vector<SettingTarget> targets;
    for (const auto& setting : names)
        targets.emplace_back (module, setting);
    juce::String unchanged;
    if (! applyToEach (working, targets, change, unchanged))
        return refuse (unchanged);
    if (working.changedPaths.isEmpty())
        return refuse (unchanged.isNotEmpty() ? unchanged
                                              : name + (speed ? " has no speed that can move." : " has no length that can move."));

    const bool more = change.kind == ChangeKind::more;
    juce::String what;
    const auto found = resolveTargets (working.patch, item);
    // An LFO the patch calls Drift is that LFO, not the kind of part the word also names
    // ("analog drift", which would claim the voice's own drift moved).
    const bool ownName = ! found.empty() && item.text.isNotEmpty()
                         && toLowerCaseText (displayName (idOf (found.front().module))) == toLowerCaseText (item.text);
    if (item.part.isNotEmpty() && ! ownName)
        what = labelInSentence (item.part);
    else if (! found.empty())
        what = displayName (idOf (found.front().module));
    else
        what = item.text;
    working.title = (speed ? (more ? "Faster " : "Slower ") : (more ? "Longer " : "Shorter ")) + what;
    working.explanation = explainSetting (SettingTarget (module, names[0]), {});
    working.notes.addArray (heldNotes);
    return working;
}

juce::String settingNameFor (const ChangeResult& working, const Change& change)
{
    auto name = change.setting;
    if (change.valueKind == ValueKind::division && (name.isEmpty() || name == "sync" || name == "time" || name == "rate"))
        name = "division";
    const auto item = firstItem (change);
    if (name.isEmpty() && item.module == "sample" && item.setting == "end")
        name = "end";
    if (name.isEmpty())
        if (const auto found = resolveTargets (working.patch, item); ! found.empty())
        {
            const auto byDefault = settingsEntry ("default_of", typeOf (found.front().module));
            if (byDefault.isString())
                name = byDefault.toString();
            // "compressor at 4:1": the unit said picks the one setting of the module in that unit
            // when its usual setting is in another (the threshold is in dB, the ratio in :1).
            if (const auto* desc = findModuleDesc (typeOf (found.front().module), found.front().side);
                desc != nullptr && change.unit.isNotEmpty())
            {
                const auto said = toLowerCaseText (change.unit);
                const int usual = desc->paramIndex (name);
                if (usual < 0 || toLowerCaseText (desc->params[(size_t) usual].unit) != said)
                {
                    juce::String only;
                    int count = 0;
                    for (const auto& param : desc->params)
                        if (toLowerCaseText (param.unit) == said)
                        {
                            only = param.id;
                            ++count;
                        }
                    if (count == 1)
                        name = only;
                }
            }
            // "turn the saws all the way down": a tuning has no end a player turns a part to, so
            // the end said of a source is its level.
            if (change.valueKind == ValueKind::extreme && (name == "semi" || name == "pitch")
                && findParamDesc (typeOf (found.front().module), "level", found.front().side) != nullptr)
                name = "level";
        }
    return name;
}
} // namespace

bool namesModulatorWithoutSetting (const Change& change)
{
    const auto item = firstItem (change);
    if (item.module.isEmpty() || findPart (item.module).getProperty ("kind", {}).toString() != "modulator")
        return false;
    const auto setting = item.setting.isNotEmpty() ? item.setting : change.setting;
    if (setting.isEmpty())
        return false;
    const auto* desc = findVoiceModuleDesc (item.module);
    return desc == nullptr || desc->paramIndex (setting) < 0;
}

namespace
{
// The voice's band-pass filters, which set how high a sound sounds where nothing in it plays a
// note of its own (a clap of noise): a pitch change moves them. Empty for any other patch.
std::vector<ModuleRef> pitchedBands (const juce::var& document)
{
    std::vector<ModuleRef> bands;
    for (const char* kind : { "osc", "wavetable", "sample", "string", "pipe", "comb", "resonator" })
        if (! modulesOfType (document, kind).empty())
            return bands;
    for (const auto& ref : modulesOfType (document, "filter"))
        if (ref.side == 0 && paramValueText (ref, "mode").startsWith ("bp"))
            bands.push_back (ref);
    return bands;
}
} // namespace

juce::StringArray retuneResonators (double semitones, ChangeResult& working, const std::vector<ModuleRef>& modules)
{
    juce::StringArray moved;
    for (const auto& listed : modules)
    {
        const auto id = idOf (listed.module);
        const auto ref = findModule (working.patch, id);
        if (! ref.isValid())
            continue;
        const double tune = paramValue (ref, "tune");
        const double next = juce::jlimit (-24.0, 24.0, tune + semitones);
        if (! std::isfinite (next) || std::abs (next - tune) < 1e-9)
            continue;
        setModuleParam (ref.module, "tune", next, {});
        working.addPath (id + ".tune");
        moved.add (displayName (id));
    }
    return moved;
}

namespace
{
// A pulse is widest as a square (0.5) and thins toward either end, a width above 0.5 sounding as its
// mirror below: more (wider) steps toward the square and stops there, less (narrower) steps away
// from it.
ChangeResult stepPulseWidths (ChangeResult working, const std::vector<SettingTarget>& targets, const Change& change)
{
    const bool wider = change.kind == ChangeKind::more;
    const double step = 0.1 * std::clamp (change.strength, 0.25, 2.0);
    for (const auto& t : targets)
    {
        const double w = (double) settingValue (working.patch, t);
        const double side = w > 0.5 ? 1.0 : -1.0; // which side of the square the width sits on
        const double v = wider ? (std::abs (w - 0.5) <= step ? 0.5 : w - side * step)
                               : std::clamp (w + side * step, (double) t.desc->min, (double) t.desc->max);
        if (std::abs (v - w) < 1.0e-9)
            continue;
        setModuleParam (t.module, t.name, v, {});
        working.addPath (idOf (t.module) + "." + t.name);
    }
    if (working.changedPaths.isEmpty())
        return refuse (wider ? "The pulse is already a square, as wide as a pulse gets: \"narrower pulse\" thins it."
                             : "The pulse is already as narrow as it goes.");
    const auto& first = targets.front();
    working.title = wider ? "Wider pulse" : "Narrower pulse";
    working.explanation = explainSetting (first, settingValue (working.patch, first));
    return working;
}

// PWM is the pulse width moving: more or less of it deepens or shallows each route from a module
// (an LFO, an envelope) that moves a pulse's width, by half again or back by as much; the width itself stays.
ChangeResult scalePulseWidthRoutes (ChangeResult working, const std::vector<SettingTarget>& targets, const Change& change)
{
    const double factor = change.kind == ChangeKind::more ? 1.5 : 1.0 / 1.5;
    if (const auto* routes = documentArray (working.patch, "modulations"))
        for (const auto& route : *routes)
        {
            const auto to = route.getProperty ("to", {}).toString();
            const bool intoPulse = std::any_of (targets.begin(), targets.end(), [&] (const SettingTarget& t) { return to == idOf (t.module) + ".pw"; });
            const auto amount = route.getProperty ("amount", {});
            // A macro's or a controller's route is the span of a knob, not the width moving.
            const bool fromModule = findModule (working.patch, route.getProperty ("from", {}).toString()).isValid();
            if (! intoPulse || ! fromModule || ! isNumber (amount))
                continue;
            const double a = (double) amount;
            const double v = std::clamp (a * factor, -1.0, 1.0);
            if (std::abs (v - a) < 1.0e-9)
                continue;
            setAmount (route, v);
            working.addPath (modulationKey (route.getProperty ("from", {}).toString(), to));
        }
    if (working.changedPaths.isEmpty())
        return refuse (change.kind == ChangeKind::more
                           ? juce::String ("Nothing moves the pulse width in this patch: say \"lfo on the pulse width\" to make it move.")
                           : juce::String ("Nothing moves the pulse width in this patch: there is no pulse width modulation to lower."));
    working.title = change.kind == ChangeKind::more ? "More pulse width modulation" : "Less pulse width modulation";
    working.explanation = change.kind == ChangeKind::more ? "The pulse width moves further each way." : "The pulse width moves less far each way.";
    return working;
}
bool isFillerWord (const juce::String& word)
{
    if (const auto* fillers = languageData().getProperty ("fillers", {}).getArray())
        return fillers->contains (juce::var (word));
    return false;
}

// "more fold on the wavetable", "less bitcrush": a kind word with more or less, where a module
// already plays that kind, asks for more or less of it, so the kind's amount moves. Without
// items when nothing plays the kind (then the word sets the kind).
Change amountOfPlayingMode (const juce::var& document, const Change& change)
{
    Change amount = change;
    amount.items.clear();
    const int direction = change.kind == ChangeKind::more ? 1 : change.kind == ChangeKind::less ? -1 : change.direction;
    if (direction == 0)
        return amount;
    const auto* list = languageSection (change.value).getArray();
    if (list == nullptr)
        return amount;
    const auto item = firstItem (change);
    const bool named = item.module.isNotEmpty() || item.text.isNotEmpty();
    const auto namedModules = named ? resolveTargets (document, item) : std::vector<ModuleRef> {};
    for (const auto& entry : *list)
    {
        const auto type = entry.getProperty ("type", {}).toString();
        const auto setting = entry.getProperty ("amount", {}).toString();
        if (setting.isEmpty())
            continue;
        for (const auto& ref : named ? namedModules : modulesOfType (document, type))
            if (typeOf (ref.module) == type
                && paramValueText (ref, entry.getProperty ("param", {}).toString()) == entry.getProperty ("value", {}).toString())
            {
                ChangeItem module;
                module.text = idOf (ref.module).replaceCharacter ('_', ' ');
                amount.items.push_back (module);
                amount.kind = direction > 0 ? ChangeKind::more : ChangeKind::less;
                amount.direction = 0;
                amount.valueKind = ValueKind::none;
                amount.value = {};
                amount.setting = setting;
                amount.words = setting;
                return amount;
            }
    }
    return amount;
}
// "Bitcrush it" on a sound with no drive: a mode of an effect the patch lacks asks for that
// effect in that mode, as "add a bitcrusher" does, at the amount said ("a bit" is a gentle one).
// Nothing for a mode of a voice module, whose sound another module would not be.
std::optional<Change> effectOfMode (const juce::var& document, const Change& change)
{
    const auto* entries = languageSection (change.value).getArray();
    if (entries == nullptr || entries->isEmpty())
        return std::nullopt;
    const auto& entry = entries->getFirst();
    const auto type = entry.getProperty ("type", {}).toString();
    if (hasModuleOfType (document, type))
        return std::nullopt;
    const auto mode = entry.getProperty ("value", {}).toString();
    for (const auto& name : { type, juce::String() })
    {
        const auto part = findPart (name.isEmpty() ? type : name);
        if (! part.isObject() || part.getProperty ("kind", {}).toString() != "insert"
            || part.getProperty ("type", {}).toString() != type)
            continue;
        if (const auto* variants = part.getProperty ("variants", {}).getDynamicObject(); variants != nullptr && variants->hasProperty (mode))
        {
            Change add;
            add.kind = ChangeKind::add;
            add.target = part.getProperty ("name", {}).toString();
            add.variant = mode;
            add.strength = change.strength;
            return add;
        }
        break;
    }
    return std::nullopt;
}
} // namespace

namespace
{
// What a word value means on a sound of the bank's drums ("make it mono": each hit already sounds
// on its own, so one note at a time is no change a player hears; the stereo width is what is
// meant), as its entry in the values table gives it ("drums_as"); empty for other sounds and words.
juce::String drumsMeaning (const juce::var& document, const juce::String& word)
{
    if (document.getProperty ("bank", {}).getProperty ("family", {}).toString() != "drums")
        return {};
    if (const auto* entries = languageSection (word).getArray())
        for (const auto& entry : *entries)
            if (const auto as = entry.getProperty ("drums_as", {}); as.isString())
                return as.toString();
    return {};
}
} // namespace

ChangeResult changeSetting (ChangeResult working, const Change& change, const ChangeServices& services)
{
    if (change.aspect.isNotEmpty() && (change.setting.isEmpty() || namesModulatorWithoutSetting (change)))
        return changeSpeedOrLength (std::move (working), change, services);
    if (auto routed = pitchDepthOfModulator (working, change); routed.has_value())
        return *routed;
    if (auto mover = speedOfSettingsMover (working, change); ! mover.items.empty())
        return changeSpeedOrLength (std::move (working), mover, services);
    if (change.valueKind == ValueKind::named)
    {
        if (auto amount = amountOfPlayingMode (working.patch, change); ! amount.items.empty())
            return changeSetting (std::move (working), amount, services);
        if (const auto meant = drumsMeaning (working.patch, change.value); meant.isNotEmpty() && change.items.empty() && services.parse && services.apply)
            if (const auto read = services.parse (meant))
                return services.apply (working.patch, *read, services);
        auto moded = changeModeSetting (working, change);
        // "make it sound more like a bell" on a patch with no part that can be one: the word also
        // names a quality ("more bell"), whose moves this patch may well have (a ring modulator);
        // that comes before adding an effect that has such a mode (a resonator's bell).
        if (moded.refused() && moded.message == nothingCanBeSentence (change.value) && services.parse && services.apply)
            if (const auto quality = services.parse ("more " + change.value); quality && quality->quality)
                if (auto moved = services.apply (working.patch, *quality, services); ! moved.refused())
                    return moved;
        if (moded.refused() && change.items.empty() && change.direction >= 0 && change.kind != ChangeKind::less && change.kind != ChangeKind::remove
            && services.apply)
            if (auto added = effectOfMode (working.patch, change))
                return services.apply (working.patch, *added, services);
        return moded;
    }

    const auto name = settingNameFor (working, change);
    if (name.isEmpty())
        return refuse ("Say which setting, for example \"cutoff 800 Hz\".");

    juce::String refusal;
    const auto targets = resolveSetting (working.patch, change, name, refusal);

    // An LFO synced to the tempo takes its speed from its note length, not its rate: "lfo rate up"
    // moves the note length as "faster lfo" does, where the rate would move and nothing be heard.
    if (name == "rate" && change.valueKind == ValueKind::none && (change.kind == ChangeKind::more || change.kind == ChangeKind::less)
        && ! targets.empty()
        && std::all_of (targets.begin(), targets.end(), [] (const SettingTarget& t)
                        { return t.kind == SettingKind::moduleParam && paramValueText (t.moduleRef(), "sync") == "true"; }))
    {
        Change speed = change;
        speed.setting = {};
        speed.words = {};
        speed.aspect = "speed";
        speed.items.clear();
        ChangeItem named;
        named.text = idOf (targets.front().moduleRef().module).replaceCharacter ('_', ' ');
        speed.items.push_back (named);
        return changeSpeedOrLength (std::move (working), speed, services);
    }

    const auto item = firstItem (change);
    // "more of the bell tone": a setting word that is also a filler ("tone", said of a part's
    // sound) means the part itself when the named part has no such setting.
    if (const auto named = (item.text.isNotEmpty() || item.module.isNotEmpty()) ? resolveTargets (working.patch, item) : std::vector<ModuleRef> {};
        targets.empty() && ! named.empty() && change.setting != "level" && isFillerWord (change.setting)
        && findParamDesc (typeOf (named.front().module), "level", named.front().side) != nullptr)
    {
        Change part = change;
        part.setting = "level";
        part.words = {};
        return changeSetting (std::move (working), part, services);
    }
    auto pitchSetting = name;
    if (targets.empty())
    {
        if (const auto alias = settingsEntry ("set_alias", name); alias.isString())
            pitchSetting = alias.toString();
        // "Pitch down an octave" on a string model: nothing has a note offset, yet the interval
        // is the transpose, so what sets the note moves by it as it does for "octave down".
        else if (name == "pitch" && pitchMovesTheNote (change))
            pitchSetting = "semi";
    }
    else
        pitchSetting = targets.front().name;
    std::vector<ModuleRef> resonators;
    const auto firstType = targets.empty() ? juce::String() : typeOf (targets.front().module);
    if ((pitchSetting == "octave" || pitchSetting == "semi" || pitchSetting == "fine") && item.module.isEmpty()
        && item.text.isEmpty() && item.ordinal == 0 && firstType != "comb" && firstType != "string" && firstType != "pipe")
        resonators = trackingResonators (working.patch);

    if (targets.empty() && resonators.empty() && (pitchSetting == "octave" || pitchSetting == "semi") && item.module.isEmpty()
        && item.text.isEmpty() && item.ordinal == 0)
        if (const auto bands = pitchedBands (working.patch); ! bands.empty())
            return retuneOnly (std::move (working), change, name, refusal, bands, true);
    if (targets.empty())
        return resonators.empty() ? refuse (refusal) : retuneOnly (std::move (working), change, name, refusal, resonators, false);

    if (name == "pw" && (change.kind == ChangeKind::more || change.kind == ChangeKind::less) && change.valueKind == ValueKind::none)
        return change.words == "pwm" ? scalePulseWidthRoutes (std::move (working), targets, change)
                                     : stepPulseWidths (std::move (working), targets, change);

    const auto& first = targets.front();
    const auto old = settingValue (working.patch, first);
    const auto off = settingsEntry ("off", first.name);
    const bool numeric = first.desc != nullptr && (first.desc->kind == Number || first.desc->kind == Frequency);
    const bool wasOff = numeric && isNumber (off) && std::abs ((double) old - (double) off) <= 1e-6;

    juce::String unchanged;
    working.heardSetValue = juce::var();
    const bool transposing = (first.name == "octave" || first.name == "semi") && numeric && item.module.isEmpty()
                             && item.text.isEmpty() && item.ordinal == 0
                             && (change.direction != 0 || change.kind == ChangeKind::more || change.kind == ChangeKind::less);
    const auto tunings = tuningsOf (targets);
    if (! applyToEach (working, targets, change, unchanged))
        return refuse (unchanged);
    std::optional<double> interval;
    if (transposing)
    {
        juce::String scratch;
        interval = intervalAsked (change, name, scratch);
        if (interval.has_value() && std::abs (*interval) > 1e-9 && ! moveEachByTheInterval (working, targets, tunings, *interval, unchanged))
            return refuse (unchanged);
    }
    if (working.changedPaths.isEmpty())
        return refuse (unchanged);

    const auto label = settingLabel (first);
    const auto newValue = settingValue (working.patch, first);
    // How far the note moved: the interval asked where every oscillator moved by it, though the
    // first one's own offset may have moved by less and an octave.
    const double semitonesMoved = interval.has_value() ? *interval
                                                       : ((double) newValue - (double) old) * pitchScale (first.name);
    // "Octave up" on a whistle: a noise band that follows the key sits where the tone is, so it
    // moves by the same interval (as far as it follows), or it ends up under the tone.
    if ((first.name == "octave" || first.name == "semi") && numeric && item.module.isEmpty() && item.text.isEmpty()
        && item.ordinal == 0 && typeOf (first.module) == "osc")
    {
        const double semitones = semitonesMoved;
        for (const auto& noise : modulesOfType (working.patch, "noise"))
        {
            const double follows = paramValue (noise, "keytrack");
            if (paramValueText (noise, "color") != "band" || follows <= 0.0)
                continue;
            const double tone = paramValue (noise, "tone");
            double next = tone * std::pow (2.0, semitones * follows / 12.0);
            if (const auto* desc = findParamDesc ("noise", "tone", noise.side))
                next = juce::jlimit ((double) desc->min, (double) desc->max, next);
            if (std::abs (next - tone) < 1.0e-6)
                continue;
            setModuleParam (noise.module, "tone", std::round (next), {});
            working.addPath (idOf (noise.module) + ".tone");
        }
        // A drum of noise and tones (a hat's hiss over its metal): the noise is heard as high as
        // the filter it comes through, so its band-pass or high-pass moves by the interval too, or
        // the hiss that carries the hit stays where it was and the drum sounds barely retuned.
        if (working.patch.getProperty ("bank", {}).getProperty ("family", {}).toString() == "drums"
            && ! modulesOfType (working.patch, "noise").empty())
        {
            std::vector<ModuleRef> bands;
            for (const auto& ref : modulesOfType (working.patch, "filter"))
                if (const auto mode = paramValueText (ref, "mode"); ref.side == 0 && (mode.startsWith ("bp") || mode.startsWith ("hp")))
                    bands.push_back (ref);
            if (const auto moved = retuneBands (semitones, working, bands); ! moved.isEmpty())
                working.notes.add ("With " + joinNames (moved, " and ") + ", the filter the noise comes through");
        }
    }
    // "Sequence at 1/8": a gate or filter pattern that stepped with the notes keeps stepping with them,
    // or each note is chopped at the old rate and the pattern's rests no longer fall on the notes.
    if (first.name == "division" && (typeOf (first.module) == "seq" || typeOf (first.module) == "arp"))
    {
        juce::StringArray followed;
        for (const auto& pattern : modulesOfType (working.patch, "shapes"))
        {
            if (paramValueText (pattern, "division") != old.toString() || newValue.toString() == old.toString())
                continue;
            setModuleParam (pattern.module, "division", newValue, {});
            working.addPath (idOf (pattern.module) + ".division");
            followed.add (displayName (idOf (pattern.module)));
        }
        if (! followed.isEmpty())
            working.notes.add (joinNames (followed, " and ") + " steps with the notes: " + old.toString() + " -> "
                               + newValue.toString());
    }
    if (! resonators.empty() && numeric)
    {
        const double d = semitonesMoved;
        const auto moved = retuneResonators (d, working, resonators);
        if (! moved.isEmpty())
            working.notes.add ("With " + moved.joinIntoString (", ") + ", which " + (moved.size() == 1 ? "sets" : "set")
                               + " the note too");
    }

    if (first.name == "octave" || first.name == "semi")
    {
        const double delta = semitonesMoved / pitchScale (first.name);
        const int n = (int) std::round (std::abs (delta));
        const juce::String unit = first.name == "octave" ? "octave" : "semitone";
        working.title = (n == 1 ? "One " + unit : juce::String (n) + " " + unit + "s") + (delta > 0.0 ? " up" : " down");
        working.explanation = explainSetting (first, newValue);
        return working;
    }

    const bool heardApart = targets.size() == 1 && ! working.heardSetValue.isVoid();
    working.title = changeTitle (change, first, label, heardApart ? working.heardSetValue : newValue, wasOff);
    // "pitch up 2 semitones" on two oscillators: each moved by the step, and none is the sound's
    // value, so the card names the step.
    if (change.kind == ChangeKind::set && change.direction != 0 && numeric && targets.size() > 1)
    {
        const double step = (double) newValue - (double) old;
        working.title = labelledValue (label, (step > 0.0 ? "+" : "") + formatSettingValue (first, step));
    }
    if (name == "cutoff" && first.name == "fm_depth")
        working.notes.add ("No filter in this patch: its brightness comes from the FM depth.");
    else
        addModuleNotes (working, change, targets);
    // "No slide" under a Slide knob that adds glide: the stored value is off, but the knob still
    // plays some of it. Turning the knob too would move the player's own control; the note says
    // how much is left and what takes it out.
    if (change.kind == ChangeKind::remove && numeric && first.kind == SettingKind::moduleParam
        && first.desc->kind == Number && first.desc->scale != 1)
        if (const auto path = settingPath (working.patch, first); commands::macroOffset (working.patch, path) > 1.0e-6)
        {
            juce::StringArray knobs;
            if (const auto* routes = documentArray (working.patch, "modulations"))
                if (const auto* macros = documentArray (working.patch, "macros"))
                    for (const auto& route : *routes)
                        for (const auto& macro : *macros)
                            if (route.getProperty ("to", {}).toString() == path
                                && route.getProperty ("from", {}) == macro.getProperty ("id", {}))
                                knobs.addIfNotAlreadyThere (macro.getProperty ("name", macro.getProperty ("id", {})).toString());
            const double played = std::min ((double) newValue + commands::macroOffset (working.patch, path),
                                            (double) first.desc->max);
            working.notes.add ("The " + joinNames (knobs, " and ") + (knobs.size() == 1 ? " knob" : " knobs")
                               + " still " + (knobs.size() == 1 ? "adds" : "add") + " some: it plays at "
                               + formatSettingValue (first, played) + " with the knob where it is; turn it down for none");
            // The card's title says what now plays: "No glide" would be untrue while the knob adds some.
            working.title = labelledValue (label, formatSettingValue (first, played)) + " from the "
                            + joinNames (knobs, " and ") + (knobs.size() == 1 ? " knob" : " knobs");
        }
    // "16 steps" on an 8-step pattern: the steps the loop now reaches have no note written, so
    // they play the scale's root; the card says so rather than leave the player to hear it.
    if (first.name == "steps" && first.kind == SettingKind::moduleParam && typeOf (first.module) == "seq" && numeric
        && (double) newValue > (double) old)
    {
        const int from = (int) std::round ((double) old) + 1, to = (int) std::round ((double) newValue);
        bool unwritten = true;
        for (int k = from; k <= to && unwritten; ++k)
        {
            const auto v = first.module.getProperty ("params", {}).getProperty (juce::Identifier ("step" + juce::String (k)), {});
            unwritten = v.isVoid() || (isNumber (v) && (double) v == 0.0);
        }
        if (unwritten && from <= to)
            working.notes.add ("Steps " + juce::String (from) + " to " + juce::String (to)
                               + " have no note of their own yet: they play the root");
    }
    working.explanation = explainSetting (first, newValue);
    if (first.name == "release"
        && std::any_of (targets.begin(), targets.end(), [] (const SettingTarget& t) { return t.name == "decay"; }))
        working.explanation = "With no sustain the note's tail is its decay and its release: both move.";
    return working;
}
} // namespace kt::changes
