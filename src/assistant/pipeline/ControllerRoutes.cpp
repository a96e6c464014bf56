#include "assistant/changes/ChangeWords.h"
#include "assistant/changes/ModulatorTargets.h"
#include "assistant/commands/ChangeParser.h"
#include "assistant/commands/DocumentQueries.h"
#include "assistant/commands/PartWords.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/Words.h"
#include "assistant/pipeline/Cascade.h"
#include "assistant/pipeline/OwnNames.h"
#include "patch/DisplayNames.h"
#include "patch/ModuleDesc.h"
#include "patch/Patch.h"
#include "patch/UnicodeText.h"

#include <algorithm>

// A performance controller said with a knob's own name ("mod wheel controls the wobble",
// "velocity to mallet"): the knob the sound's designer made is what the player means, so the
// controller moves what that knob moves. And a controller said with a vibrato, which no route
// here can do: a route moves a setting, never the depth of another route.

namespace kt
{
namespace
{
struct Controller
{
    juce::String key;   // "modwheel", "velocity", ...
    juce::String label; // "Mod wheel"
};

// The controller the words name and the words left once its phrase is taken out.
std::optional<Controller> controllerIn (juce::StringArray& words)
{
    const auto routes = languageData().getProperty ("routes", {});
    auto* sources = routes.getProperty ("sources", {}).getDynamicObject();
    if (sources == nullptr)
        return std::nullopt;
    for (const auto& [key, phrases] : sources->getProperties())
        if (const auto* list = phrases.getArray())
            for (const auto& p : *list)
            {
                const auto phrase = commands::tokenize (p.toString());
                for (int s = 0; ! phrase.isEmpty() && s + phrase.size() <= words.size(); ++s)
                {
                    bool same = true;
                    for (int k = 0; k < phrase.size() && same; ++k)
                        same = words[s + k] == phrase[k];
                    if (! same)
                        continue;
                    words.removeRange (s, phrase.size());
                    const auto label = routes.getProperty ("labels", {}).getProperty (key, {}).toString();
                    return Controller { key.toString(), label.isNotEmpty() ? label : key.toString() };
                }
            }
    return std::nullopt;
}

// The index of the macro whose whole name is among the words; -1 when none is.
int namedMacro (const juce::var& patch, const juce::StringArray& words)
{
    const auto* macros = patch.getProperty ("macros", {}).getArray();
    if (macros == nullptr)
        return -1;
    for (int m = 0; m < macros->size(); ++m)
    {
        const auto name = commands::tokenize (macros->getReference (m).getProperty ("name", {}).toString());
        bool all = ! name.isEmpty();
        for (const auto& w : name)
            all = all && (words.contains (w) || words.contains (w + "s"));
        if (all)
            return m;
    }
    return -1;
}

juce::String macroName (const juce::var& patch, int index)
{
    const auto* macros = patch.getProperty ("macros", {}).getArray();
    return macros != nullptr && index >= 0 && index < macros->size() ? macros->getReference (index).getProperty ("name", {}).toString()
                                                                     : juce::String();
}

// Whether a module of the voice goes by the name (its id, as a card shows it).
bool namesVoiceModule (const juce::var& patch, const juce::String& name)
{
    const auto wanted = commands::tokenize (name);
    if (const auto* modules = patch.getProperty ("modules", {}).getArray())
        for (const auto& m : *modules)
            if (! wanted.isEmpty() && commands::tokenize (m.getProperty ("id", {}).toString().replaceCharacter ('_', ' ')) == wanted)
                return true;
    return false;
}

// The mod wheel takes over the knob: the patch's wheel macro is this one now.
changes::ChangeResult wheelOnKnob (const juce::var& document, int index)
{
    auto copy = changes::copyDocument (document);
    auto* macros = copy.getProperty ("macros", {}).getArray();
    if (macros == nullptr || index < 0 || index >= macros->size())
        return changes::refuse ("There is no such knob in this patch.");
    const auto& knob = macros->getReference (index);
    const auto name = knob.getProperty ("name", {}).toString();
    if ((bool) knob.getProperty ("wheel", false))
    {
        const auto moved = movedByKnob (copy, knob.getProperty ("id", {}).toString());
        return changes::refuse ("The " + name + " knob already follows the mod wheel"
                                + (moved.isEmpty() ? juce::String (".") : ": push the wheel up and it moves " + changes::listInWords (moved) + "."));
    }
    changes::ChangeResult result;
    for (int m = 0; m < macros->size(); ++m)
        if (auto* object = macros->getReference (m).getDynamicObject())
        {
            const bool was = (bool) object->getProperty ("wheel");
            if (m == index)
                object->setProperty ("wheel", true);
            else if (was)
                object->removeProperty ("wheel");
            if (m == index || was)
                result.addPath ("macro." + object->getProperty ("id").toString());
        }
    result.patch = copy;
    result.title = "Mod wheel to " + name;
    result.explanation = "The mod wheel turns the " + name + " knob now: push the wheel up for more of it.";
    return result;
}

// Another controller moves what the knob moves, each route as far as the knob's own: voice
// settings only, since only a macro can move an effect.
changes::ChangeResult controllerOnKnob (const juce::var& document, int index, const Controller& controller)
{
    auto copy = changes::copyDocument (document);
    const auto* macros = copy.getProperty ("macros", {}).getArray();
    auto* routes = copy.getProperty ("modulations", {}).getArray();
    if (macros == nullptr || routes == nullptr || index < 0 || index >= macros->size())
        return changes::refuse ("There is no such knob in this patch.");
    const auto& knob = macros->getReference (index);
    const auto id = knob.getProperty ("id", {}).toString();
    const auto name = knob.getProperty ("name", {}).toString();
    juce::Array<juce::var> added;
    juce::StringArray moved;
    bool effectOnly = false;
    for (const auto& r : *routes)
    {
        if (r.getProperty ("from", {}).toString() != id)
            continue;
        const auto to = r.getProperty ("to", {}).toString();
        if (findById (copy.getProperty ("modules", {}), to.upToFirstOccurrenceOf (".", false, false)).isVoid())
        {
            effectOnly = true;
            continue;
        }
        bool there = false;
        for (const auto& other : *routes)
            there = there || (other.getProperty ("from", {}).toString() == controller.key && other.getProperty ("to", {}).toString() == to);
        if (there)
            continue;
        auto* route = new juce::DynamicObject();
        route->setProperty ("from", controller.key);
        route->setProperty ("to", to);
        route->setProperty ("amount", r.getProperty ("amount", {}));
        route->setProperty ("why", "Moves what the " + name + " knob moves, as far as the knob does.");
        added.add (juce::var (route));
        moved.addIfNotAlreadyThere ("the " + toLowerCaseText (paramLabel (to.fromFirstOccurrenceOf (".", false, false))) + " of "
                                    + displayName (to.upToFirstOccurrenceOf (".", false, false)));
    }
    if (added.isEmpty())
        return changes::refuse (effectOnly ? "The " + name + " knob moves only effects, which only a macro can move: say \"mod wheel to "
                                                 + toLowerCaseText (name) + "\" to play it from the wheel."
                                           : "The " + toLowerCaseText (controller.label) + " already moves what the " + name + " knob moves.");
    changes::ChangeResult result;
    for (const auto& route : added)
    {
        routes->add (route);
        result.addPath ("mod." + controller.key + ">" + route.getProperty ("to", {}).toString());
    }
    result.patch = copy;
    result.title = controller.label + " to " + name;
    result.explanation = controller.label + " moves what the " + name + " knob moves: " + changes::listInWords (moved) + ".";
    return result;
}

// What the mod wheel turns in the patch, and how to have it turn another knob; empty when it
// turns none.
juce::String wheelNowSentence (const juce::var& patch)
{
    if (const auto* macros = patch.getProperty ("macros", {}).getArray())
        for (const auto& m : *macros)
            if ((bool) m.getProperty ("wheel", false))
            {
                const auto moved = movedByKnob (patch, m.getProperty ("id", {}).toString());
                return "The mod wheel turns the " + m.getProperty ("name", {}).toString() + " knob now"
                       + (moved.isEmpty() ? juce::String() : ", which moves " + changes::listInWords (moved))
                       + ": to have it turn another knob, say \"mod wheel to\" and that knob's name.";
            }
    return {};
}

bool hasPitchLfo (const juce::var& patch)
{
    if (const auto* routes = patch.getProperty ("modulations", {}).getArray())
        for (const auto& r : *routes)
        {
            const auto from = findModuleVar (patch, r.getProperty ("from", {}).toString());
            const auto param = r.getProperty ("to", {}).toString().fromFirstOccurrenceOf (".", false, false);
            if (from.getProperty ("type", {}).toString() == "lfo" && (param == "pitch" || param == "tune"))
                return true;
        }
    return false;
}

// The id of the module named in the words by its own name, with "depth" or "amount" said of it,
// that modulates something and has no setting of that name: its depth is its route's amount.
juce::String modulatorWithoutDepth (const juce::var& patch, const juce::StringArray& words)
{
    if (! words.contains ("depth") && ! words.contains ("amount"))
        return {};
    const auto* routes = patch.getProperty ("modulations", {}).getArray();
    if (routes == nullptr)
        return {};
    for (const auto& name : ownNamesOf (patch))
    {
        if (findOwnName (words, name.words) < 0 || name.kind.isNotEmpty())
            continue;
        const auto id = name.ref.module.getProperty ("id", {}).toString();
        const auto* desc = findModuleDesc (name.ref.module.getProperty ("type", {}).toString(), name.ref.side);
        if (desc == nullptr || desc->paramIndex ("depth") >= 0 || desc->paramIndex ("amount") >= 0)
            continue;
        if (std::any_of (routes->begin(), routes->end(), [&id] (const juce::var& r) { return r.getProperty ("from", {}).toString() == id; }))
            return id;
    }
    return {};
}
} // namespace

std::optional<ClauseResult> Cascade::controllerRoute (const juce::String& clause)
{
    auto words = commands::tokenize (clause);
    const auto controller = controllerIn (words);
    if (! controller)
        return std::nullopt;
    // "The wheel on breath instead of vibrato": a controller turns one knob, so moving it to
    // the one named leaves the other; what comes after "instead of" is what it turns now.
    if (const int instead = words.indexOf ("instead"); instead > 0 && words[instead + 1] == "of")
    {
        const auto kept = clause.upToFirstOccurrenceOf ("instead", false, true).trim();
        if (commands::tokenize (kept).size() < words.size())
            return controllerRoute (kept);
    }
    const auto patch = host->patch();
    // Only a route request that names no setting of its own: "mod wheel to cutoff" keeps its reading
    // on a sound whose knob is called Cutoff, "mod wheel to vibrato rate" is a rate.
    const auto parsed = commands::parseChange (clause);
    const bool route = parsed && parsed->target == "route";
    // "mod wheel to vibrato depth" names the vibrato's depth, which is the depth of a route.
    const bool vibratoDepth = words.contains ("vibrato") && parsed && ! parsed->items.empty()
                              && juce::StringArray { "depth", "amount" }.contains (parsed->items.front().setting);
    // "Mod wheel controls the pattern depth": a modulator with no depth of its own (a step
    // pattern, an envelope) goes as deep as its route does, and no route moves another's depth.
    if (const auto modulator = modulatorWithoutDepth (patch, words); modulator.isNotEmpty())
    {
        const auto lower = toLowerCaseText (controller->label);
        // An envelope scales itself by how hard a key is struck: that setting of its own is what
        // the player asked the velocity to do.
        const auto module = commands::findModule (patch, modulator);
        const bool ownVelocity = controller->key == "velocity" && module.isValid()
                                 && commands::findParamDesc (module.module.getProperty ("type", {}).toString(), "velocity", module.side) != nullptr;
        const auto said = toLowerCaseText (displayName (modulator));
        refuse (changes::joinSentences (
            "The " + lower + " cannot set how deep " + displayName (modulator) + " goes: a route moves a setting, not the depth "
            "of another route.",
            ownVelocity ? displayName (modulator) + " has a velocity setting of its own that does: say \"" + said + " velocity 50 %\"."
            : controller->key == "modwheel" ? wheelNowSentence (patch) : juce::String()));
        return ClauseResult::answered;
    }

    // "Make the wheel add breath" where no module has a breath but a knob is called Breath: the
    // setting said is nothing here, and the knob is what the words name.
    const auto hasSetting = [&patch] (const juce::String& setting)
    {
        for (const auto& ref : commands::allModules (patch))
            if (commands::findParamDesc (ref.module.getProperty ("type", {}).toString(), setting, ref.side) != nullptr)
                return true;
        return false;
    };
    if (route && ! parsed->items.empty() && parsed->items.front().setting.isNotEmpty() && ! vibratoDepth
        && (hasSetting (parsed->items.front().setting) || namedMacro (patch, words) < 0))
        return std::nullopt;

    // A tremolo's depth, like a vibrato's, is its route's amount: adding another on the output
    // would pulse the sound twice, and not under the controller either.
    for (const juce::String kind : { "vibrato", "tremolo" })
        if (words.contains (kind))
        {
            const auto lower = toLowerCaseText (controller->label);
            const bool playing = kind == "vibrato" ? hasPitchLfo (patch) : ! changes::findModulatorsOn (patch, commands::findPart (kind)).empty();
            refuse (changes::joinSentences (
                "The " + lower + " cannot set how deep a " + kind + " goes here: a route moves a setting, not the depth of "
                "another route. "
                    + (playing ? "This patch's " + kind + " is always on: say \"more " + kind + "\" or \"less " + kind + "\" for its depth."
                       : kind == "vibrato" ? juce::String ("Say \"add vibrato\" for one that fades in after each note starts.")
                                           : juce::String ("Say \"add tremolo\" for one that pulses all the time.")),
                controller->key == "modwheel" ? wheelNowSentence (patch) : juce::String()));
            return ClauseResult::answered;
        }

    // "put the strike macro on the mod wheel": a knob the patch has, called by its name and "macro",
    // is that knob, not a new one to make.
    const bool knobOfThePatch = parsed && parsed->target == "macro" && namedMacro (patch, words) >= 0;
    if (parsed && ! route && ! knobOfThePatch)
        return std::nullopt;
    const int knob = namedMacro (patch, words);
    if (knob < 0)
        return std::nullopt;
    // "Velocity to the fuzz" where a knob is named after the module it mostly turns: the module is
    // what was named, and a route into it moves it as far as a player's touch calls for, not as far
    // as the knob's whole throw (and the knob's other routes with it). The wheel still takes the knob.
    if (controller->key != "modwheel" && namesVoiceModule (patch, macroName (patch, knob)))
        return std::nullopt;
    pendingChange.reset();
    if (controller->key == "modwheel")
        return runEdit ([knob] (const juce::var& document) { return wheelOnKnob (document, knob); });
    const auto source = *controller;
    return runEdit ([knob, source] (const juce::var& document) { return controllerOnKnob (document, knob, source); });
}
} // namespace kt
