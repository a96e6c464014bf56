/*
 * Turns a request such as "lfo on cutoff" into the module parameters that a modulator's routes
 * should end on, or into a refusal sentence when there are none. chooseModulatorTarget is the
 * entry: it takes the first named item if the change places one, otherwise the part's own "target"
 * text, and hands over to the helper for timbre, a bare setting, or the default. The helpers share
 * one convention: an empty list comes with the refusal filled in, and a non-empty list can be
 * routed to. findModulatorsOn runs the same choice backwards, from the targets to the modulators
 * already moving them, with existingModulatorTargets widening the search for level modulators.
 */
#include "assistant/changes/ModulatorTargets.h"

#include "assistant/changes/Cables.h"
#include "assistant/changes/ModuleQueries.h"
#include "assistant/changes/RouteEdits.h"
#include "assistant/changes/SettingTargets.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/PartWords.h"
#include "patch/DisplayNames.h"
#include "patch/UnicodeText.h"

namespace kt::changes
{
namespace
{
juce::String lower (const juce::String& text) { return toLowerCaseText (text); }

// Timbre can arrive as a setting or as a word in the item's text. The text is split at spaces and
// compared whole and case-sensitively, so "timbre" counts but "timbres" does not.
bool mentionsTimbre (const ChangeItem& item)
{
    if (item.setting == "wave" || item.setting == "shape" || item.setting == "timbre")
        return true;
    return juce::StringArray::fromTokens (item.text, " ", {}).contains ("timbre");
}

// Timbre is not a parameter of its own, so it is translated per module into whichever parameter
// shapes that wave. Modules of types other than osc and wavetable contribute nothing.
std::vector<ParamRef> timbreTargets (const juce::var& document, const ChangeItem& item, juce::String& refusal)
{
    std::vector<ModuleRef> candidates;
    if (item.module.isNotEmpty() || item.ordinal != 0)
        candidates = resolveTargets (document, item);
    // Reached when no module or number was given, and also when the given one resolved to nothing:
    // the search then widens to the connected oscillators and wavetables.
    if (candidates.empty())
    {
        candidates = findConnectedModules (document, "osc");
        for (auto& ref : findConnectedModules (document, "wavetable"))
            candidates.push_back (ref);
    }
    std::vector<ParamRef> out;
    for (const auto& ref : candidates)
    {
        const auto type = objectType (ref.module);
        if (type == "wavetable")
            out.push_back (withParam (ref, "position"));
        else if (type == "osc")
        {
            // The order is a priority and an oscillator yields at most one target: a square with 4
            // unison copies gives "pw", not "detune". The 1.5 threshold separates one copy from
            // two in a value held as a number.
            if (paramValueText (ref, "wave") == "square")
                out.push_back (withParam (ref, "pw"));
            else if (hasFm (document, ref.module))
                out.push_back (withParam (ref, "fm_depth"));
            else if (paramValue (ref, "unison") > 1.5)
                out.push_back (withParam (ref, "detune"));
        }
    }
    if (out.empty())
        refusal = "Nothing here changes the timbre of the wave: it can move on a square (its pulse width), a wavetable, FM or "
                  "unison copies. Try \"make osc 1 a square\" first, or \"lfo on cutoff\".";
    return out;
}

// Resolves a setting named without a usable module. It goes from the most specific reading to the
// most general: pitch, ringing decay, settings with an envelope or pulse width home, then a scan
// by module type. Pitch never falls through to the scan; it refuses at once.
std::vector<ParamRef> settingAlone (const juce::var& document, const juce::String& setting, juce::String& refusal)
{
    if (setting == "pitch")
    {
        auto list = findPitchFollowingOscillators (document);
        if (list.empty())
            refusal = "Nothing in this patch follows the note: there is no pitch to move.";
        return list;
    }
    // The first resonator that tracks the note and whose decay can be moved wins. With none,
    // "decay" carries on below, where it may still be found elsewhere.
    if (setting == "decay")
        for (const auto& ref : trackingResonators (document))
            if (isVoiceModulationTarget (ref, "decay"))
                return { withParam (ref, "decay") };

    // One home starting with "env" is enough to send the setting through resolveSetting. A setting
    // without a list of homes leaves the flag false and goes to the scan.
    const auto homes = languageData()["settings"]["homes"][juce::Identifier (setting)];
    bool envelopeHome = false;
    if (const auto* list = homes.getArray())
        for (const auto& home : *list)
            envelopeHome = envelopeHome || home.toString().startsWith ("env");
    // The pulse width moves only on an oscillator that plays a square, as when it is set.
    if (envelopeHome || setting == "pw")
    {
        Change request;
        request.setting = setting;
        // resolveSetting's own refusal is dropped here because the scan below may still succeed,
        // and it writes the final refusal if it does not.
        juce::String scratch;
        std::vector<ParamRef> out;
        // What can be set is wider than what can be moved, so results that are not module
        // parameters, or that a voice modulator cannot reach, are filtered out.
        for (const auto& target : resolveSetting (document, request, setting, scratch))
            if (target.kind == SettingKind::moduleParam && isVoiceModulationTarget (target.moduleRef(), target.name))
                out.push_back (withParam (target.moduleRef(), target.name));
        if (! out.empty())
            return out;
    }

    // The order of this list decides between modules sharing a setting, and the search stops at
    // the first match: with two suitable filters, one target is returned. Reordering it changes
    // what a bare setting name moves.
    for (const char* kind : { "filter", "output", "vca", "osc", "wavetable", "sample", "drive", "ring", "comb", "string",
                              "pipe", "resonator", "noise" })
        for (const auto& ref : modulesOfType (document, kind))
            if (isVoiceModulationTarget (ref, setting))
                return { withParam (ref, setting) };

    refusal = "Nothing in this patch has " + withArticle (findSettingWord (setting)) + " that can move.";
    return {};
}

// Picks the refusal for a module that was found but cannot be moved as asked. The empty p means
// that no setting was named and no usual candidate fitted; the checks run from the most particular
// reason to the plainest.
juce::String namedModuleRefusal (const ModuleRef& m, const ChangeItem& item, const juce::String& p)
{
    const auto id = objectId (m.module);
    if (objectType (m.module) == "arp")
        return "The arpeggiator's settings are set in the Playing bar, where nothing can move them: set them there.";
    // Modules with a non-zero side are effects, which a macro can move but a voice modulator
    // cannot, so the reply tries to offer a macro request that would work.
    if (m.side != 0)
    {
        const auto* e = findModuleDesc (objectType (m.module), m.side);
        const ParamDesc* q = nullptr;
        if (e != nullptr && p.isNotEmpty())
        {
            // A negative index means the effect has no such parameter; q then stays null and a
            // different parameter is suggested below.
            const int index = e->paramIndex (p);
            q = index >= 0 ? &e->params[(size_t) index] : nullptr;
        }
        if (e != nullptr && q != nullptr && (q->kind == Number || q->kind == Frequency) && ! kt::isModulatableParam (*e, *q, ModulationReach::knobsOnly))
            return "The " + lower (paramLabel (p)) + " of " + displayName (id) + " is set on its screen, not with a knob: nothing can move it.";
        juce::String suggestion;
        // The asked parameter is kept if a macro can move it, or if there is no description to
        // check it against. Otherwise the first parameter within a macro's reach stands in, so the
        // example offered is one that can be carried out.
        if (e == nullptr || (q != nullptr && kt::isModulatableParam (*e, *q, ModulationReach::knobsOnly)))
            suggestion = p;
        else
            for (const auto& param : e->params)
                if (kt::isModulatableParam (*e, param, ModulationReach::knobsOnly))
                {
                    suggestion = param.id;
                    break;
                }
        if (suggestion.isNotEmpty())
            return "Only a macro can move an effect. Try \"make a macro for the " + lower (displayName (id)) + " "
                   + lower (paramLabel (suggestion)) + "\".";
        return "Only a macro can move an effect.";
    }
    if (item.setting.isNotEmpty())
        return displayName (id) + " has no " + lower (paramLabel (item.setting)) + " that can move.";
    return displayName (id) + " has nothing that can move.";
}

// Uses the part's own target. The kind "osc*" spreads over several oscillators, while another kind
// takes just the first module of that type. The setting is not tested for being movable here, so
// the part's "target" has to name one that is.
std::vector<ParamRef> defaultTargets (const juce::var& document, const juce::var& part, const juce::String& kind,
                                      const juce::String& setting, juce::String& refusal)
{
    const auto name = part.getProperty ("name", {}).toString();
    if (kind == "osc*")
    {
        std::vector<ParamRef> out;
        if (setting == "pitch")
            out = findPitchFollowingOscillators (document);
        else
            for (const auto& ref : findConnectedModules (document, "osc"))
                out.push_back (withParam (ref, setting));
        // A hit with no pitch to move ("humanize" a clap) can still vary in tone through its
        // filter: the reply says how to ask for that.
        const bool filtered = ! modulesOfType (document, "filter").empty();
        if (out.empty())
            refusal = partLabel (name) + (setting != "pitch" ? " moves the oscillators, and this patch has none."
                                          : filtered ? " moves the pitch, and nothing in this patch follows the note: say \"add "
                                                           + labelInSentence (name) + " on the cutoff\" for it to move the tone instead."
                                                     : " moves the pitch, and nothing in this patch follows the note.");
        return out;
    }
    const auto modules = modulesOfType (document, kind);
    if (! modules.empty())
        return { withParam (modules.front(), setting) };
    if (name == "lfo" || name == "envelope")
        refusal = "This patch has no " + moduleWords (kind) + ". Say what the " + labelInSentence (name)
                  + " should move, for example \"add " + withArticle (labelInSentence (name)) + " on the pitch\".";
    else
        refusal = partLabel (name) + " moves the " + setting + " of " + withArticle (moduleWords (kind))
                  + ", and this patch has none" + (kind == "filter" ? ": try \"add a filter\" first." : ".");
    return {};
}
} // namespace

// Lets the caller tell "no filter to move" from other failures, so that it can offer FM carriers
// instead of refusing.
bool namesMissingFilter (const juce::var& document, const ChangeItem& item)
{
    if (item.setting == "cutoff" || item.module == "filter")
        return modulesOfType (document, "filter").empty();
    return false;
}

std::vector<ParamRef> chooseModulatorTarget (const juce::var& document, const juce::var& part, const Change& change,
                                             juce::String& refusal)
{
    // Split at the first dot: "output.level" gives kind "output" and setting "level".
    const auto target = part.getProperty ("target", {}).toString();
    const auto kind = target.upToFirstOccurrenceOf (".", false, false);
    const auto defaultSetting = target.fromFirstOccurrenceOf (".", false, false);

    // The item counts only with placement 5, and just the first one is read. Otherwise the part's
    // default target is used.
    if (change.placement == 5 && ! change.items.empty())
    {
        const auto& item = change.items.front();
        if (mentionsTimbre (item))
            return timbreTargets (document, item, refusal);
        if (namesMissingFilter (document, item))
        {
            // With no carriers either, control goes on to the ordinary lookup, which produces the
            // refusal.
            auto carriers = findFmCarriers (document);
            if (! carriers.empty())
                return carriers;
        }
        const auto named = resolveTargets (document, item);
        // A setting without a module goes to settingAlone even if resolveTargets found something,
        // because its choice is limited to what can be moved. An item with neither module nor
        // setting that resolves to nothing drops through to the default targets.
        if (named.empty() || (item.module.isEmpty() && item.setting.isNotEmpty()))
        {
            if (item.module.isNotEmpty())
            {
                // Called for the refusal it writes; the modules it returns are not needed.
                findNamedModules (document, item, refusal);
                return {};
            }
            if (item.setting.isNotEmpty())
                return settingAlone (document, item.setting, refusal);
        }
        else
        {
            const auto& m = named.front();
            auto p = item.setting;
            // With a module but no setting, the part's own setting is tried first, then the usual
            // ones in this order, until the module accepts one. p stays empty if none fits.
            if (p.isEmpty())
                for (const auto& candidate : { defaultSetting, juce::String ("cutoff"), juce::String ("pitch"), juce::String ("level"),
                                               juce::String ("mix"), juce::String ("drive"), juce::String ("gain"), juce::String ("pan") })
                    if (candidate.isNotEmpty() && isVoiceModulationTarget (m, candidate))
                    {
                        p = candidate;
                        break;
                    }
            if (p.isNotEmpty() && isVoiceModulationTarget (m, p))
            {
                std::vector<ParamRef> out;
                // Pitch is moved on the named modules together, so that layered oscillators stay
                // in tune with one another. Other settings stay on the first named module: for two
                // named oscillators, "pitch" gives two targets and "pan" one.
                for (const auto& ref : named)
                    if (isVoiceModulationTarget (ref, p) && (objectId (ref.module) == objectId (m.module) || p == "pitch"))
                        out.push_back (withParam (ref, p));
                return out;
            }
            refusal = namedModuleRefusal (m, item, p);
            return {};
        }
    }
    return defaultTargets (document, part, kind, defaultSetting, refusal);
}

// The chosen targets come in by value and are kept at the front; the extra levels are added solely
// for a part aimed at "output.level" with no place named, since a named place should be searched
// as it stands.
std::vector<ParamRef> existingModulatorTargets (const juce::var& document, const juce::var& part, const Change& change,
                                                std::vector<ParamRef> chosen)
{
    // Finding no tremolo on the output level would add a second one, or deny the first. A
    // tremolo may pulse one layer's level rather than the whole sound's.
    if (part.getProperty ("target", {}).toString() == "output.level" && (change.placement != 5 || change.items.empty()))
    {
        for (const auto& ref : modulesOfType (document, "vca"))
            chosen.push_back (withParam (ref, "gain"));
        for (const char* kind : { "osc", "noise", "wavetable", "sample" })
            for (const auto& ref : findSources (document, kind))
                chosen.push_back (withParam (ref, "level"));
    }
    return chosen;
}

std::vector<ModuleRef> findModulatorsOn (const juce::var& document, const juce::var& part)
{
    // The refusal is discarded: having no target simply means that no modulator is found.
    juce::String scratch;
    const auto targets = existingModulatorTargets (document, part, Change {}, chooseModulatorTarget (document, part, Change {}, scratch));
    std::vector<ModuleRef> out;
    const auto* routes = documentArray (document, "modulations");
    // The indexes are positions in the document's "modulations" array, so that array must not
    // change while this loop runs.
    for (const auto index : modulationsFrom (document, part.getProperty ("type", {}).toString(), targets))
    {
        const auto from = (*routes)[index].getProperty ("from", {}).toString();
        bool known = false;
        // A modulator with several matching routes is listed once, at its first route: an LFO
        // moving two oscillators' pitch gives one entry.
        for (const auto& ref : out)
            known = known || objectId (ref.module) == from;
        if (! known)
            out.push_back (findModule (document, from));
    }
    return out;
}
} // namespace kt::changes
