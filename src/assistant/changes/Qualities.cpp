#include "assistant/changes/Qualities.h"

#include "assistant/changes/Cables.h"
#include "assistant/changes/ChangeWords.h"
#include "assistant/changes/ModuleQueries.h"
#include "assistant/changes/QualityMeasures.h"
#include "assistant/changes/QualitySteps.h"
#include "assistant/commands/LanguageData.h"
#include "patch/BankDirections.h"
#include "patch/ModuleDesc.h"
#include "patch/PatchEdits.h"
#include "patch/UnicodeText.h"
#include "patch/ValuePaths.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>

namespace kt::changes
{
namespace
{
juce::String bankFamily (const juce::var& document)
{
    return document.getProperty ("bank", {}).getProperty ("family", {}).toString();
}

juce::String typeOf (const juce::var& module) { return module.getProperty ("type", {}).toString(); }

// How many parts a document holds: its modules, its effects and its sends' effects.
int partsIn (const juce::var& document)
{
    const auto count = [] (const juce::var& list) { return list.isArray() ? list.size() : 0; };
    int parts = count (document.getProperty ("modules", {})) + count (document.getProperty ("fx", {}));
    if (const auto* sends = document.getProperty ("sends", {}).getArray())
        for (const auto& send : *sends)
            parts += count (send.getProperty ("fx", {}));
    return parts;
}

// A quality's steps go further than a plain request of the same words would.
constexpr double qualityStepStrength = 1.6;

// The strategy name of a result made by the sound's own direction.
constexpr const char* ownDirectionStrategy = "own direction";

// The qualities being applied on this thread, one inside another. A quality reached as another's
// strategy ("slower attack" asking for "softer") answers that other request, which the sound's
// direction of the inner name does not: only the quality the request names may use its direction.
thread_local int qualitiesRunning = 0;

struct RunningQuality
{
    RunningQuality() { ++qualitiesRunning; }
    ~RunningQuality() { --qualitiesRunning; }
    RunningQuality (const RunningQuality&) = delete;
    RunningQuality& operator= (const RunningQuality&) = delete;
    static bool outermost() { return qualitiesRunning == 1; }
};

// Parses and applies a plain request through the given services; a refusal when either is
// missing or the text is no request. The request's own intensity words carry over, so that
// "really really fat" still goes further than "fatter" when its strategy is a plain request.
ChangeResult applyCommand (const juce::var& document, const juce::String& text, const ChangeServices& services,
                           double strength = 1.0)
{
    if (! services.parse || ! services.apply)
        return refuse ({});
    auto parsed = services.parse (text);
    if (! parsed.has_value())
        return refuse ({});
    parsed->strength *= strength;
    auto result = services.apply (document, *parsed, services);
    if (! result.refused() && ! result.patch.isObject())
        return refuse ({});
    return result;
}

// "2" for 2000 Hz, "2.5" for 2500 Hz, "12" for 12000 Hz.
juce::String kiloHertzText (double hz)
{
    const double khz = hz / 1000.0;
    char buffer[64];
    if (khz < 10.0)
        std::snprintf (buffer, sizeof (buffer), "%.1f", khz);
    else
        std::snprintf (buffer, sizeof (buffer), "%.6g", khz);
    const juce::String text (buffer);
    const int cut = text.indexOf (".0");
    return cut < 0 ? text : text.substring (0, cut);
}

// Every voice filter passes only highs above the threshold and no source reaches the output
// without going through a filter. Gives the lowest cutoff. A band-pass counts unless
// `bandPassToo` is false: a quality that can move the band up has work left to do there.
bool passesOnlyHighs (const juce::var& document, double above, double& lowestCutoff, bool bandPassToo)
{
    int filters = 0;
    lowestCutoff = 0.0;
    for (const auto& filter : findModulesByRole (document, "filter", {}))
    {
        if (filter.side == 1)
            continue;
        const auto mode = paramValueText (filter, "mode");
        const double cutoff = paramValue (filter, "cutoff");
        if (! (mode.startsWith ("hp") || (bandPassToo && mode.startsWith ("bp"))) || ! (cutoff > above))
            return false;
        lowestCutoff = filters++ == 0 ? cutoff : std::min (lowestCutoff, cutoff);
    }
    if (filters == 0)
        return false;

    const auto* cables = documentArray (document, "connections");
    for (const char* kind : { "osc", "noise", "wavetable", "sample", "string", "pipe" })
        for (const auto& source : modulesOfType (document, kind))
        {
            const auto start = source.module.getProperty ("id", {}).toString();
            std::set<juce::String> seen { start };
            juce::StringArray queue { start };
            for (int i = 0; i < queue.size() && cables != nullptr; ++i)
            {
                if (i > 0 && typeOf (findModule (document, queue[i]).module) == "filter")
                    continue; // a filter ends this branch
                for (const auto& cable : *cables)
                {
                    if (cable.getProperty ("from", {}).toString() != queue[i])
                        continue;
                    const auto to = cable.getProperty ("to", {}).toString().upToFirstOccurrenceOf (".", false, false);
                    if (to == "out")
                        return false;
                    if (seen.insert (to).second)
                        queue.add (to);
                }
            }
        }
    return true;
}

juce::var strategiesOf (const juce::var& quality)
{
    const auto listed = quality.getProperty ("strategies", {});
    if (listed.isArray())
        return listed;
    juce::Array<juce::var> built;
    auto* steps = new juce::DynamicObject();
    steps->setProperty ("name", "steps");
    steps->setProperty ("steps", quality.getProperty ("steps", {}));
    built.add (juce::var (steps));
    const auto otherwise = quality.getProperty ("otherwise", {});
    if (otherwise.isString())
    {
        auto* fallback = new juce::DynamicObject();
        fallback->setProperty ("name", "otherwise");
        fallback->setProperty ("command", otherwise);
        built.add (juce::var (fallback));
    }
    return built;
}

// The patch holds a module of one of the listed kinds (source kinds: "pipe", "string"; or effect
// types, in the chain or on a send: "reverb").
bool hasKindOf (const juce::var& document, const juce::var& kinds)
{
    if (const auto* list = kinds.getArray())
        for (const auto& kind : *list)
            if (! modulesOfType (document, kind.toString()).empty())
                return true;
    return false;
}

// What the sound is decides which strategies may speak for it: a strategy "for" some bank
// families only or "not_for" some (a sweep added to a drum hit is over before it is heard),
// or for sounds made by some kinds of source ("for_sources"), or not for them
// ("not_for_sources": a sine sub-oscillator under a physical model's voice becomes the sound).
bool suitsTheSound (const juce::var& document, const juce::var& strategy)
{
    const auto families = strategy.getProperty ("for", {});
    if (families.isArray() && ! inList (families, bankFamily (document)))
        return false;
    if (inList (strategy.getProperty ("not_for", {}), bankFamily (document)))
        return false;
    const auto onlySources = strategy.getProperty ("for_sources", {});
    if (onlySources.isArray() && ! hasKindOf (document, onlySources))
        return false;
    return ! hasKindOf (document, strategy.getProperty ("not_for_sources", {}));
}

// The lowest source the sound plays is a sine oscillator (an 808's body, a sub bass): a sine an
// octave under it would sit below what speakers give back.
bool playsASineAtTheBottom (const juce::var& document)
{
    auto sources = findConnectedModules (document, "osc");
    for (auto& ref : findConnectedModules (document, "wavetable"))
        sources.push_back (std::move (ref));
    if (sources.empty())
        return false;
    const auto lowest = std::min_element (sources.begin(), sources.end(), [] (const ModuleRef& a, const ModuleRef& b)
                                          { return paramValue (a, "octave") < paramValue (b, "octave"); });
    const double octave = paramValue (*lowest, "octave");
    for (const auto& ref : sources)
        if (paramValue (ref, "octave") <= octave && (typeOf (ref.module) != "osc" || moduleParam (ref.module, "wave").toString() != "sine"))
            return false;
    return true;
}

bool strategyFits (const juce::var& document, const juce::var& strategy)
{
    if (! suitsTheSound (document, strategy))
        return false;
    // "has_not": {"type", "modes"}: a strategy for sounds without such a part (a drum's low shelf
    // where no band-pass or high-pass already decides how much low end gets through).
    if (const auto hasNot = strategy.getProperty ("has_not", {}); hasNot.isObject())
        for (const auto& ref : findModulesByRole (document, hasNot.getProperty ("type", {}).toString(), {}))
            if (! hasNot.getProperty ("modes", {}).isArray() || inList (hasNot.getProperty ("modes", {}), paramValueText (ref, "mode")))
                return false;
    const auto has = strategy.getProperty ("has", {});
    if (! has.isObject())
        return true;
    const auto modules = findModulesByRole (document, has.getProperty ("type", {}).toString(), has.getProperty ("role", {}).toString());
    const auto shapes = has.getProperty ("shapes", {});
    if (! shapes.isArray())
        return ! modules.empty();
    for (const auto& ref : modules)
        if (usesStepShape (ref.module, shapes))
            return true;
    return false;
}

void levelStep (const juce::var& document, const juce::var& quality, const juce::var& strategy, ChangeResult& result,
                const ChangeServices& services)
{
    const auto keep = strategy.hasProperty ("keep_level") ? strategy.getProperty ("keep_level", false)
                                                          : quality.getProperty ("keep_level", false);
    if (! static_cast<bool> (keep))
        return;
    const auto louder = quality.getProperty ("louder_db", {});
    keepLevel (document, result, isNumber (louder) ? (double) louder : 0.0, services);
}

// The strategy's "also" request on the changed patch, unless the family or a module that is
// already there rules it out.
void runAlso (const juce::var& incoming, const juce::var& strategy, ChangeResult& working, const ChangeServices& services)
{
    const auto also = strategy.getProperty ("also", {});
    if (! also.isString())
        return;
    const auto notFor = strategy.getProperty ("also_not_for", {});
    if (notFor.isArray() && inList (notFor, bankFamily (incoming)))
        return;
    if (hasKindOf (incoming, strategy.getProperty ("also_not_for_sources", {})))
        return;
    const auto missing = strategy.getProperty ("missing", {});
    if (! findModulesByRole (working.patch, missing.getProperty ("type", {}).toString(), missing.getProperty ("role", {}).toString()).empty())
        return;
    const auto applied = applyCommand (working.patch, also.toString(), services);
    if (applied.refused())
        return;
    working.patch = applied.patch;
    working.addPaths (applied.changedPaths);
    working.notes.add (applied.title);
}

// The settings of a direction still ahead of the patch as it stands, each with the value the
// designer gave it from the sound as loaded. A number already taken to that value or past it
// since (by earlier requests or by hand) is left where it is: moving it "to" the value would take
// it back the other way, darker for a brighter. A setting that is no number is left once it
// changed since the sound was loaded.
BankDirection stepsAhead (const juce::var& loaded, const juce::var& now, const BankDirection& direction)
{
    BankDirection ahead;
    ahead.name = direction.name;
    ahead.why = direction.why;
    for (const auto& step : expandMacroChanges (loaded, direction).changes)
    {
        const auto from = readPatchValue (loaded, step.target);
        const auto current = readPatchValue (now, step.target);
        if (isNumber (step.value) && isNumber (from) && isNumber (current))
        {
            const double sense = (double) step.value - (double) from;
            if (! (((double) step.value - (double) current) * sense > 0.0))
                continue;
        }
        else if (current != from)
        {
            continue;
        }
        ahead.changes.push_back (step);
    }
    return ahead;
}

// The sound's own move of the quality's name (the "darker" its designer wrote for this very
// sound), applied to the patch as it stands the way a plain request of that direction applies it,
// scaled by the request's strength as the strategies' plain requests are; nothing when the sound
// has no such direction or it moves nothing from here. Its card says what moved, as a strategy's.
// A quality that is half of a direction names it: "less movement" goes halfway to the sound's
// "static" ({"halfway": "static"}).
std::optional<ChangeResult> ownDirection (const juce::var& document, const juce::var& quality, double strength,
                                          const ChangeServices& services)
{
    const auto halfway = quality.getProperty ("halfway", {}).toString();
    const auto name = halfway.isNotEmpty() ? halfway : quality.getProperty ("name", {}).toString();
    if (halfway.isNotEmpty())
        strength *= 0.5;
    juce::StringArray messages;
    const auto bank = readBankDirections (document, messages);
    const auto found = std::find_if (bank.directions.begin(), bank.directions.end(),
                                     [&name] (const BankDirection& d) { return d.name == name; });
    if (name.isEmpty() || found == bank.directions.end())
        return std::nullopt;
    const auto ahead = stepsAhead (isDocumentObject (services.asLoaded) ? services.asLoaded : document, document, *found);
    if (ahead.changes.empty())
        return std::nullopt;

    // A plain request of the direction goes at most two and a half of its steps.
    const auto fraction = (float) juce::jlimit (0.0, 2.5, strength);
    juce::StringArray errors;
    ChangeResult moved;
    moved.patch = applyDirection (document, ahead, errors, fraction);
    if (! errors.isEmpty() || ! isDocumentObject (moved.patch))
        return std::nullopt;
    for (const auto& step : ahead.changes)
        if (readPatchValue (document, step.target) != readPatchValue (moved.patch, step.target))
            moved.addPath (step.target);
    if (moved.changedPaths.isEmpty())
        return std::nullopt;
    moved.title = quality.getProperty ("label", {}).toString();
    moved.explanation = describeAddedAndMoved (document, document, moved.patch, moved.changedPaths);
    moved.strategy = ownDirectionStrategy;
    levelStep (document, quality, {}, moved, services);
    return moved;
}

// Whether a strategy's result is heard as the quality: the first result is measured, and when
// it leaves the quality's measure unmoved or moves it the wrong way, the next strategy that
// fits is tried and measured in turn. Bounded, so that a request stays quick: the next strategy
// is always tried after the first, but at most three results are measured and no third one is
// started once the checks' foreseen rendering has taken its share (a figure of the patches and
// the renders, not of a clock, so that a loaded or slower computer gives the same answer as an
// idle one; the share is about 200 ms of an idle desktop's time, more than any sound of the bank
// needs for two checks); when none passes, the first result
// stands (it is what the recipe puts first). The sound's own direction of the quality's name is
// the next candidate after the first result that misses, so that it is always reached within
// those bounds; with no strategy result before it, it is taken only when it is heard right
// (otherwise the request is refused as before, and the plain direction is still there).
class StrategyJudge
{
public:
    StrategyJudge (const juce::var& document, const juce::var& quality, const ChangeServices& s)
        : before (document), name (quality.getProperty ("name", {}).toString()), services (s)
    {
    }

    // True when `result` is the one to give; false keeps the first result as the fallback (a
    // result that may not stand on its own, `mayStand` false, is only ever taken on its merit).
    bool accepts (const ChangeResult& result, bool mayStand = true)
    {
        if (exhausted())
            return false;
        if (! check)
        {
            check = services.checkQuality ? services.checkQuality (before, name) : nullptr;
            if (check)
                foreseen = foreseenCheckSeconds (before, name);
        }
        if (! check)
            return true;
        // Only the first two results decide whether a third is measured.
        if (judged < 2)
            foreseen += foreseenCheckSeconds (result.patch, name);
        ++judged;
        const auto verdict = check->judge (result.patch);
        lastVerdict = verdict;
        if (verdict == QualityVerdict::right || verdict == QualityVerdict::unjudged)
            return true;
        if (! fallback && mayStand)
            fallback = result;
        return false;
    }

    // No more strategies are tried: the first result stands.
    bool exhausted() const
    {
        return fallback.has_value() && outOfTurns();
    }

    // At most three results are measured, and no third once the checks have taken their share.
    bool outOfTurns() const
    {
        return judged >= maxJudged || (judged >= 2 && foreseen > renderShareSeconds);
    }

    const std::optional<ChangeResult>& firstResult() const { return fallback; }

    // The last result measured left the quality unmoved: right in kind, too small to hear.
    bool lastUnmoved() const { return lastVerdict == QualityVerdict::unmoved; }

private:
    static constexpr int maxJudged = 3;
    static constexpr double renderShareSeconds = 0.15; // seconds of one core, as foreseenCheckSeconds counts them

    juce::var before;
    juce::String name;
    const ChangeServices& services;
    std::unique_ptr<QualityCheck> check;
    std::optional<ChangeResult> fallback;
    int judged = 0;
    QualityVerdict lastVerdict = QualityVerdict::unjudged;
    double foreseen = 0.0; // seconds of one core the checks so far render
};

ChangeResult runStrategies (const juce::var& document, const juce::var& quality, const Change& scaled,
                           const ChangeServices& services)
{
    const auto label = quality.getProperty ("label", {}).toString();
    const auto strategies = strategiesOf (quality);
    StrategyJudge judge (document, quality, services);
    bool atLimit = false;
    bool overSine = false; // a strategy was left out for the sine at the bottom of the sound
    bool directionTried = false;
    // The sound's own direction, once: true when it is the result to give (in `given`).
    std::optional<ChangeResult> given;
    const auto tryDirection = [&]
    {
        if (directionTried || judge.outOfTurns() || ! RunningQuality::outermost())
            return false;
        directionTried = true;
        auto moved = ownDirection (document, quality, scaled.strength / qualityStepStrength, services);
        if (! moved || ! judge.accepts (*moved, false))
            return false;
        given = std::move (moved);
        return true;
    };
    // A strategy's steps on a copy of the document, up to its "then" commands; none when they
    // moved nothing.
    struct Stepped
    {
        ChangeResult result;
        juce::var asAdded; // what the steps then move on a module just added is told from it as added
    };
    const auto stepsOf = [&] (const juce::var& strategy, const Change& asked) -> std::optional<Stepped>
    {
        Stepped stepped;
        stepped.result.patch = copyDocument (document);
        QualityContext context { document, stepped.result, services };
        runQualityCommands (context, strategy.getProperty ("first", {}));
        stepped.asAdded = context.changed ? copyDocument (stepped.result.patch) : document;
        const bool stepsMoved = applyQualitySteps (stepped.result, strategy.getProperty ("steps", {}), asked);
        context.changed = context.changed || stepsMoved;
        runQualityCommands (context, strategy.getProperty ("then", {}));
        if (! stepsMoved && ! context.changed)
            return std::nullopt;
        return stepped;
    };
    const auto finish = [&] (const juce::var& strategy, Stepped& stepped)
    {
        auto& working = stepped.result;
        runAlso (document, strategy, working, services);
        working.title = label;
        // What moved on this patch, not the recipe's text: a step whose part the patch lacks,
        // or that was already at its limit, moved nothing and must not be claimed. A module the
        // strategy added is named with what it was then set to do ("Added EQ" alone is a heading).
        working.explanation = describeAddedAndMoved (document, stepped.asAdded, working.patch, working.changedPaths);
        working.strategy = strategy.getProperty ("name", {}).toString();
        levelStep (document, quality, strategy, working, services);
    };
    // "Brighter" where the filter the patch has was opened and heard too little (not the wrong
    // way): opened further before a part is added for it (an EQ over a bell whose filter still
    // closes off its top).
    juce::var shortStrategy; // the first strategy that moved only what the patch has, heard too little
    bool furtherTried = false;
    const auto tryFurther = [&]
    {
        if (shortStrategy.isVoid() || furtherTried || judge.outOfTurns() || ! RunningQuality::outermost())
            return false;
        furtherTried = true;
        auto further = scaled;
        further.strength *= 2.0;
        auto working = stepsOf (shortStrategy, further);
        if (! working || partsIn (working->result.patch) > partsIn (document))
            return false;
        finish (shortStrategy, *working);
        if (! judge.accepts (working->result))
            return false;
        given = std::move (working->result);
        return true;
    };
    for (const auto& strategy : *strategies.getArray())
    {
        if (judge.firstResult() && tryDirection())
            return *given;
        if (judge.exhausted())
            break;
        // "not_over_sine": a part added under the sound that a sine already carries at the bottom.
        if (static_cast<bool> (strategy.getProperty ("not_over_sine", false)) && playsASineAtTheBottom (document))
        {
            overSine = true;
            continue;
        }
        if (! strategyFits (document, strategy))
            continue;
        // A strategy "said" with some words is how those words put the quality: "tighter" is a
        // note drawn in, where "punchier" may strike the filter harder too.
        if (const auto said = strategy.getProperty ("said", {}); said.isArray() && ! inList (said, scaled.words))
            continue;
        const auto why = strategy.getProperty ("why", {});
        const auto name = strategy.getProperty ("name", {}).toString();
        const auto command = strategy.getProperty ("command", {});
        if (command.isString())
        {
            auto applied = applyCommand (document, command.toString(), services, scaled.strength / qualityStepStrength);
            if (applied.refused())
                continue;
            // A part added where the sound's designer gave it a direction of this quality: the
            // direction moves what the sound is made of, the added part only colours it.
            if (partsIn (applied.patch) > partsIn (document) && (tryFurther() || tryDirection()))
                return *given;
            // The note tells that a part had to be added; a request that only moved what the patch
            // already had ("more sub" raising an organ's 16' stop) added nothing, and saying so
            // would be untrue.
            // Where a strategy before moved what the patch has and was measured short of the
            // quality, the patch could do some of it: the note says it did not go far enough.
            if (! static_cast<bool> (strategy.getProperty ("plain", false)) && partsIn (applied.patch) > partsIn (document))
                applied.notes.insert (0, (judge.firstResult() ? "What this patch has did not go far enough: "
                                                              : "Nothing in this patch could do it as it is: ")
                                             + toLowerCaseText (applied.title));
            applied.title = label;
            if (why.isString())
                applied.explanation = why.toString();
            applied.strategy = name;
            levelStep (document, quality, strategy, applied, services);
            if (judge.accepts (applied))
                return applied;
            continue;
        }

        auto working = stepsOf (strategy, scaled);
        if (! working)
        {
            atLimit = atLimit || qualityStepsHaveTargets (document, strategy.getProperty ("steps", {}));
            continue;
        }
        if (partsIn (working->result.patch) > partsIn (document) && (tryFurther() || tryDirection()))
            return *given;
        finish (strategy, *working);
        // "as_said": the strategy is the very thing its words ask for ("less click" is a few ms
        // more attack), so it is given without the render's verdict, which hears the quality of
        // the whole sound and would add the other strategies' side edits nobody asked for.
        if (static_cast<bool> (strategy.getProperty ("as_said", false)) || judge.accepts (working->result))
            return working->result;
        if (partsIn (working->result.patch) == partsIn (document) && shortStrategy.isVoid() && judge.lastUnmoved())
            shortStrategy = strategy;
    }
    if (tryDirection())
        return *given;
    if (judge.firstResult())
        return *judge.firstResult();
    // The parts are there but already as far as the steps take them: saying they are missing
    // would send the user looking for a filter the patch has.
    if (atLimit)
    {
        const auto already = quality.getProperty ("at_limit", {});
        return refuse (already.isString() ? already.toString()
                                          : "It already goes as far as this patch allows: nothing here can make it any "
                                                + toLowerCaseText (label) + ".");
    }
    if (const auto sine = quality.getProperty ("cannot_over_sine", {}); overSine && sine.isString())
        return refuse (sine.toString());
    const auto cannot = quality.getProperty ("cannot", {});
    return refuse (cannot.isString() ? cannot.toString()
                                     : "Nothing in this patch can make it " + toLowerCaseText (label) + ".");
}
} // namespace

ChangeResult applyQuality (const juce::var& document, const juce::var& quality, const Change& change,
                          const ChangeServices& services)
{
    const ChangeDepthGuard guard;
    if (guard.tooDeep())
        return refuse (cannotApplySentence);
    const RunningQuality running;

    Change scaled (change);
    scaled.strength *= qualityStepStrength;

    const auto notFor = quality.getProperty ("not_for", {});
    if (notFor.isArray() && inList (notFor, bankFamily (document)))
    {
        const auto instead = quality.getProperty ("instead_for", {});
        if (instead.isObject() && inList (instead.getProperty ("said", {}), change.words))
        {
            const auto other = findQuality (instead.getProperty ("quality", {}).toString());
            if (other.isObject())
            {
                auto result = applyQuality (document, other, change, services);
                return ChangeDepthGuard::overflowed() ? refuse (cannotApplySentence) : result;
            }
        }
        return refuse (quality.getProperty ("cannot_for", {}).toString());
    }

    const auto highOnly = quality.getProperty ("high_only", {});
    double lowest = 0.0;
    if (highOnly.isObject()
        && passesOnlyHighs (document, (double) highOnly.getProperty ("above", 0.0), lowest,
                            (bool) highOnly.getProperty ("band_pass", true)))
        return refuse (highOnly.getProperty ("say", {}).toString().replace ("{cut}", kiloHertzText (lowest)));

    auto result = runStrategies (document, quality, scaled, services);
    if (ChangeDepthGuard::overflowed())
        return refuse (cannotApplySentence);
    // "Funkier" is no quality of its own here: the card says which one it was read as.
    if (! result.refused() && inList (quality.getProperty ("other_words", {}), change.words))
        result.notes.insert (0, "Read \"" + change.words + "\" as " + toLowerCaseText (quality.getProperty ("label", {}).toString()));
    return result;
}

void runQualityCommands (QualityContext& context, const juce::var& commands)
{
    const auto* list = commands.getArray();
    if (list == nullptr)
        return;
    for (const auto& entry : *list)
    {
        const auto notFor = entry.getProperty ("not_for", {});
        if (notFor.isArray() && inList (notFor, bankFamily (context.incoming)))
            continue;
        // A companion of the other changes ("mono below 120 Hz" with a narrower spread): on a sound
        // nothing else moved and without one of these parts (a reverb or delay spreading its lows),
        // it would be the card's only claim and could not be heard.
        const auto onlyWith = entry.getProperty ("only_with", {});
        if (onlyWith.isArray() && ! context.changed && ! hasKindOf (context.incoming, onlyWith))
            continue;
        const auto missing = entry.getProperty ("missing", {});
        if (missing.isObject()
            && ! findModulesByRole (context.working.patch, missing.getProperty ("type", {}).toString(),
                                    missing.getProperty ("role", {}).toString())
                     .empty())
            continue;
        const auto applied = applyCommand (context.working.patch, entry.getProperty ("command", {}).toString(), context.services);
        if (applied.refused())
            continue;
        context.working.patch = applied.patch;
        context.working.addPaths (applied.changedPaths);
        context.working.notes.add (applied.title);
        context.changed = true;
    }
}

void keepLevel (const juce::var& before, ChangeResult& result, double louderDb, const ChangeServices& services)
{
    result.levelChecked = true;
    if (! result.patch.isObject())
        return;
    if (! services.measureLevel)
        return;
    const double correction = services.measureLevel (before, result.patch, louderDb);
    if (! std::isfinite (correction) || std::abs (correction) < 0.3)
        return;
    const auto stored = result.patch.getProperty ("master_gain_db", {});
    const double current = isNumber (stored) ? (double) stored : 0.0;
    const double next = juce::jlimit (-24.0, 12.0, current + correction);
    if (std::abs (next - current) < 0.05)
        return;
    setTopLevelValue (result.patch, "master_gain_db", std::round (next * 10.0) / 10.0);
    result.addPath ("master_gain_db");
    // The card says why a master level nobody asked about moved.
    result.notes.addIfNotAlreadyThere (heardLevelHeldNote (next > current));
}
} // namespace kt::changes
