#include "assistant/changes/MacroRoutes.h"

#include "assistant/changes/Cables.h"
#include "assistant/changes/ModuleEdits.h"
#include "assistant/changes/ModuleQueries.h"
#include "assistant/changes/RouteEdits.h"
#include "assistant/changes/SettingTargets.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/ParserSupport.h"
#include "assistant/commands/PartWords.h"
#include "patch/BankDirections.h"
#include "patch/DisplayNames.h"
#include "patch/ModuleDesc.h"
#include "patch/PatchEdits.h"
#include "patch/UnicodeText.h"

#include <algorithm>
#include <cmath>

namespace kt::changes
{
namespace
{
using detail::memberNamed;

constexpr int maxMacros = 8;

juce::var routesSection (const char* member)
{
    return languageData()["routes"][member];
}

juce::String routeText (const char* member, const juce::String& source)
{
    const auto text = memberNamed (routesSection (member), source);
    return text.isString() ? text.toString() : juce::String();
}

bool correctsLevel (const juce::String& source)
{
    static const juce::StringArray controllers { "velocity", "expression", "breath", "modwheel", "aftertouch" };
    return controllers.contains (source);
}

bool isOutputLevel (const ParamRef& target)
{
    return objectType (target.module) == "output" && target.param == "level";
}

// The words that named a route's setting say the filter itself ("cutoff", "filter"), not a tone.
bool saysTheFilter (const juce::String& words)
{
    const auto said = toLowerCaseText (words);
    return said.contains ("cutoff") || said.contains ("filter");
}

// The places the route can go, and the sentence resolveSetting gave when it found none.
std::vector<ParamRef> routeTargets (const juce::var& document, const Change& request, const juce::String& setting,
                                    juce::String& refusal)
{
    std::vector<ParamRef> targets;
    if (! request.items.empty() || setting != "pitch")
    {
        for (const auto& target : resolveSetting (document, request, setting, refusal))
            if (target.kind == SettingKind::moduleParam)
                targets.push_back (withParam (target.moduleRef(), target.name));
    }
    else
        targets = findPitchFollowingOscillators (document);
    if (targets.empty() && request.items.empty() && setting == "level")
        for (const auto& output : modulesOfType (document, "output"))
            targets.push_back (withParam (output, "level"));
    const bool noModuleNamed = std::all_of (request.items.begin(), request.items.end(), [] (const ChangeItem& item)
                                            { return item.module.isEmpty() && item.part.isEmpty(); });
    // "Velocity makes it brighter": a high-pass opened takes the lows away, thinner the harder the
    // note, not brighter. Named by its cutoff or as a filter, it is still what the player means;
    // and on a sound whose only tone control it is (an airy high-passed pad), it is that tone.
    std::vector<ParamRef> highPasses;
    if (setting == "cutoff" && noModuleNamed && ! saysTheFilter (request.words + " " + request.request))
    {
        const auto isHighPass = [] (const ParamRef& t) { return paramValueText (t, "mode").startsWith ("hp"); };
        std::copy_if (targets.begin(), targets.end(), std::back_inserter (highPasses), isHighPass);
        targets.erase (std::remove_if (targets.begin(), targets.end(), isHighPass), targets.end());
    }
    // A physical model without a filter or FM is made brighter by how it is played: a string by
    // the bow's pressure, a pipe by the breath; a struck body, with neither, by its own brightness.
    // "Velocity controls brightness" names the brightness and no module: the same fallbacks as
    // a route said with no target at all.
    if (targets.empty() && noModuleNamed && setting == "cutoff")
    {
        for (const auto& string : findConnectedModules (document, "string"))
            targets.push_back (withParam (string, "pressure"));
        for (const auto& pipe : findConnectedModules (document, "pipe"))
            targets.push_back (withParam (pipe, "breath"));
        if (targets.empty())
            for (const auto& resonator : findConnectedModules (document, "resonator"))
                targets.push_back (withParam (resonator, "bright"));
        if (! targets.empty())
            refusal = {};
    }
    // Neither: the voice settings the sound's own "brighter" raises (a vibraphone's upper partials),
    // for a route the player asked for in words; a recipe's own route ("more expressive") keeps to
    // what is the sound's brightness by its kind, so an organ's drawbars stay as drawn.
    if (targets.empty() && noModuleNamed && setting == "cutoff" && request.request.isNotEmpty())
    {
        juce::StringArray messages;
        for (const auto& direction : readBankDirections (document, messages).directions)
            if (direction.name == "brighter")
                for (const auto& step : direction.changes)
                {
                    const auto ref = findModule (document, step.target.upToFirstOccurrenceOf (".", false, false));
                    const auto param = step.target.fromFirstOccurrenceOf (".", false, false);
                    if (ref.isValid() && ref.side == 0 && isNumber (step.value) && (double) step.value > paramValue (ref, param))
                        targets.push_back (withParam (ref, param));
                }
        if (! targets.empty())
            refusal = {};
    }
    if (targets.empty())
        targets = std::move (highPasses);
    return targets;
}

// The id of the wheel macro, made when the patch has none; empty when all eight are taken.
juce::String wheelMacro (ChangeResult& result, const juce::String& source)
{
    juce::String id;
    if (const auto* macros = documentArray (result.patch, "macros"))
        for (const auto& macro : *macros)
            if (macro.getProperty ("wheel", {}).isBool() && (bool) macro.getProperty ("wheel", {}))
                id = objectId (macro);
    if (id.isNotEmpty())
        return id;
    const auto* macros = documentArray (result.patch, "macros");
    if (macros != nullptr && macros->size() >= maxMacros)
        return {};
    id = addMacro (result.patch, 0.0f);
    if (const auto* all = documentArray (result.patch, "macros"))
        for (const auto& macro : *all)
            if (objectId (macro) == id)
                if (auto* object = macro.getDynamicObject())
                {
                    object->setProperty ("name", "Mod wheel");
                    object->setProperty ("wheel", true);
                    object->setProperty ("why", routeText ("why", source));
                }
    return id;
}

// The amount of a new route from the source into the parameter.
double routeAmount (const ParamDesc& desc, const ParamRef& target, const juce::String& source)
{
    const auto type = objectType (target.module);
    auto amount = kindParamValue (languageData()["settings"]["amounts"], type, target.param);
    if (isOutputLevel (target))
        if (const auto bySource = memberNamed (routesSection ("level_by_source"), source); isNumber (bySource))
            amount = bySource;
    if (isNumber (amount))
        return paramSpan (desc, SpanMode::limited, (double) amount);
    if (desc.logOffset > 0.0f)
        return desc.scale == 1 ? 2.0 : ((double) desc.max - (double) desc.min) / 4.0;
    const auto general = kindParamValue (routesSection ("amounts"), type, target.param);
    if (isNumber (general))
        return paramSpan (desc, SpanMode::limited, std::abs ((double) general));
    return desc.span() / 2.0;
}

// A controller that can make the output louder by d lowers its resting level by d.
void correctLevel (ChangeResult& result, const ParamRef& target, const juce::String& source, double difference)
{
    if (! correctsLevel (source) || ! isOutputLevel (target))
        return;
    const auto* desc = findParamDesc ("output", "level", target.side);
    const double was = paramValue (target, "level");
    double level = was - difference;
    if (desc != nullptr)
        level = juce::jlimit ((double) desc->min, (double) desc->max, level);
    const auto why = routesSection (source == "velocity" ? "level_why" : "level_why_control");
    setModuleParam (target.module, "level", level, why.isString() ? why.toString() : juce::String());
    result.addPath (objectId (target.module) + ".level");
    // The reason sits on the setting; the card says at once what the player hears: at rest the
    // sound is quieter than it was.
    const auto quieter = juce::String (std::round ((was - level) * 10.0) / 10.0) + " dB quieter than before";
    if (was - level >= 0.05)
        result.notes.addIfNotAlreadyThere (source == "velocity"
                                               ? "Soft notes play up to " + quieter + "; the hardest peak where the sound did"
                                               : "With the " + toLowerCaseText (routeText ("labels", source)) + " down the sound is "
                                                     + quieter + "; all the way up it peaks where it did");
}

struct RouteOutcome
{
    juce::String blocked; // "the arpeggiator" or "an effect" when a target could not take the route
    int failures = 0;     // routes that already moved as far as they can
};
} // namespace

ChangeResult assignMacro (const juce::var& document, const Change& change)
{
    const auto source = change.words;
    const auto label = routeText ("labels", source);
    const auto lower = toLowerCaseText (label);
    // A source the vocabulary does not name would leave a route from nothing in the patch.
    if (label.isEmpty())
        return refuse (cannotApplySentence);
    // "velocity opens the filter": a module named without a setting means the knob a player
    // reaches for on it (a filter's cutoff, a wavetable's position); other modules need the setting.
    auto first = change.items.empty() ? ChangeItem() : change.items.front();
    if (first.setting.isEmpty() && first.module.isNotEmpty())
        if (const auto knob = memberNamed (routesSection ("module_settings"), first.module); knob.isString())
            first.setting = knob.toString();
    if (first.setting.isEmpty())
        return refuse ("The " + lower + " can move a setting: say which, for example \"" + lower + " to cutoff\".");

    auto request = change;
    request.setting = first.setting;
    if (! request.items.empty())
        request.items.front().setting = first.setting;
    // A module named by its own id ("the pick") keeps the reference; other words name no module.
    if (first.module.isEmpty() && first.part.isEmpty() && first.value.isEmpty() && resolveTargets (document, first).empty())
        request.items.clear();
    juce::String refusal;
    auto targets = routeTargets (document, request, request.setting, refusal);
    // "velocity to fm depth": the part word inside the setting's own name ("fm" of "fm depth")
    // names no part of its own when the patch has none; the setting is on the module it belongs to.
    if (targets.empty() && first.module.isEmpty() && first.part.isNotEmpty())
    {
        auto bySetting = request;
        bySetting.items.clear();
        juce::String unused;
        if (auto found = routeTargets (document, bySetting, request.setting, unused); ! found.empty())
        {
            targets = std::move (found);
            refusal = unused;
        }
    }

    ChangeResult result;
    result.patch = document;
    auto from = source;
    const bool wheel = source == "modwheel";
    if (wheel)
    {
        from = wheelMacro (result, source);
        if (from.isEmpty())
            return refuse ("There is no room for another macro (" + juce::String (maxMacros) + " at most): remove one, then ask again.");
    }

    const bool lessening = change.kind == ChangeKind::less;
    RouteOutcome outcome;
    for (const auto& target : targets)
    {
        const auto type = objectType (target.module);
        const auto* desc = findParamDesc (type, target.param, target.side);
        if (desc == nullptr || desc->kind == Choice || desc->kind == Toggle)
            continue;
        const auto* kind = findModuleDesc (type, target.side);
        if (kind != nullptr && type != "arp" && ! isModulatableParam (*kind, *desc, ModulationReach::knobsOnly))
            return refuse ("The " + toLowerCaseText (paramLabel (target.param)) + " of " + displayName (objectId (target.module))
                           + " is set on its screen, not with a knob: nothing can move it.");
        if (! wheel && (target.side != 0 || type == "arp"))
        {
            outcome.blocked = type == "arp" ? "the arpeggiator" : "an effect";
            continue;
        }

        double amount = routeAmount (*desc, target, source);
        const auto key = paramKey (target);
        bool found = false;
        if (const auto* routes = documentArray (result.patch, "modulations"))
            for (const auto& route : *routes)
            {
                if (! route.isObject() || route.getProperty ("from", {}).toString() != from
                    || route.getProperty ("to", {}).toString() != key || ! isNumber (route.getProperty ("amount", {})))
                    continue;
                found = true;
                const double old = route.getProperty ("amount", {});
                double next = old / 1.5;
                if (! lessening)
                {
                    const double limit = std::min (desc->span(), 2.0 * std::abs (amount));
                    if (! (std::abs (old) < limit - 1.0e-9))
                    {
                        ++outcome.failures;
                        continue;
                    }
                    next = std::copysign (std::min (1.5 * std::abs (old), limit), old);
                }
                setAmount (route, next);
                result.addPath (modulationKey (from, key));
                correctLevel (result, target, source, next - old);
            }
        if (! found && ! lessening)
        {
            const double applied = change.strength > 0.0 ? change.strength * amount : amount;
            auto* route = new juce::DynamicObject();
            route->setProperty ("from", from);
            route->setProperty ("to", key);
            route->setProperty ("amount", applied);
            route->setProperty ("why", routeText ("why", source));
            if (auto* routes = editableArray (result.patch, "modulations"))
                routes->add (juce::var (route));
            correctLevel (result, target, source, applied);
            result.addPath (modulationKey (from, key));
        }
    }

    const auto what = toLowerCaseText (paramLabel (request.setting));
    if (! result.changedPaths.isEmpty())
    {
        // The title names what the route moves: "Velocity to FM depth" where the brightness
        // asked for is an FM sound's depth, not a cutoff the patch lacks.
        juce::StringArray moved;
        for (const auto& target : targets)
            moved.addIfNotAlreadyThere (target.param);
        const auto named = moved.size() == 1 ? paramLabel (moved[0]) : juce::String();
        const bool acronym = named.length() >= 2 && foldToLower (named[1]) != named[1];
        result.title = label + " to " + (named.isEmpty() ? what : acronym ? named : toLowerCaseText (named));
        result.explanation = routeText ("why", source);
        // A module in time with the tempo takes its speed from the note value: its rate is heard
        // only once the sync is off.
        for (const auto& target : targets)
            if (target.param == "rate" && paramValueText (target, "sync") == "true")
            {
                const auto id = objectId (target.module);
                result.notes.add (displayName (id) + " runs in time with the tempo, so its rate moves nothing yet: say \""
                                  + toLowerCaseText (displayName (id)) + " sync off\" to hear it.");
            }
        return result;
    }
    if (outcome.failures >= 1)
        return refuse ("The " + lower + " already moves it as far as it goes.");
    const auto arpeggiatorSentence = "The arpeggiator's settings are set in the Playing bar, where nothing can move them: set them there.";
    const auto named = (first.module.isNotEmpty() ? first.module + " " : juce::String()) + what;
    const auto macroSentence = "Only a macro can move " + outcome.blocked + ". Try \"mod wheel to the " + named
                               + "\", or \"make a macro for the " + named + "\".";
    if (lessening && ! targets.empty())
    {
        if (outcome.blocked.isEmpty())
            return refuse ("The " + lower + " does not move it yet.");
        return refuse (outcome.blocked == "the arpeggiator" ? juce::String (arpeggiatorSentence) : macroSentence);
    }
    if (outcome.blocked == "the arpeggiator")
        return refuse (arpeggiatorSentence);
    if (outcome.blocked.isEmpty())
        return refuse (refusal.isNotEmpty() ? refusal : paramLabel (request.setting) + " cannot be moved by the " + lower + ".");
    return refuse (macroSentence);
}

bool chorusOnSend (ChangeResult& result, const juce::String& chorusId)
{
    const auto* sends = documentArray (result.patch, "sends");
    if (sends == nullptr)
        return false;
    juce::var send;
    for (const auto& candidate : *sends)
    {
        const auto* fx = candidate.getProperty ("fx", {}).getArray();
        if (fx != nullptr && fx->size() == 1 && objectId (fx->getFirst()) == chorusId)
        {
            send = candidate;
            break;
        }
    }
    auto* object = send.getDynamicObject();
    if (object == nullptr)
        return false;

    const auto oldId = objectId (send);
    auto newId = juce::String ("dimension");
    for (const auto& other : *sends)
        if (objectId (other) == "dimension")
            newId = oldId;
    object->setProperty ("id", newId);
    object->setProperty ("level_db", -14.0);
    object->setProperty ("why", "Width on a parallel bus, the lows stay in the centre.");

    const auto eqId = freeModuleId (result.patch, "eq");
    const auto eq = makeModuleVar (eqId, "eq");
    setModuleParam (eq, "lowcut", 250, "Below 250 Hz nothing goes to the chorus.");
    if (auto* fx = send.getProperty ("fx", {}).getArray())
        fx->insert (0, eq);

    for (auto& path : result.changedPaths)
        path = path.replace ("send." + oldId + ".", "send." + newId + ".");
    result.addPath (eqId);
    return true;
}
} // namespace kt::changes
