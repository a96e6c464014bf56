#include "assistant/NearestDirection.h"
#include "assistant/changes/Qualities.h"
#include "assistant/commands/ChangeParser.h"
#include "assistant/commands/ClauseSplitter.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/pipeline/Cascade.h"
#include "assistant/pipeline/ClauseKinds.h"
#include "assistant/pipeline/StepsInProgress.h"
#include "patch/UnicodeText.h"

#include <set>

namespace kt
{
namespace
{
// A few direction names are spoken of as a quality of another name.
juce::String qualityForDirection (const juce::String& name)
{
    if (name == "more_aggressive")
        return "harsher";
    if (name == "static")
        return "less_movement";
    if (name == "deeper")
        return "fatter";
    if (name == "lighter")
        return "thinner";
    return name;
}

// Marks a change read straight from a request's text: that text, run again, makes it again.
void runsAgain (commands::Change& change, const juce::String& text)
{
    change.request = text.trim();
    change.repeat = true;
}

// Replaces "{last}" by the module an earlier step added; without one the reference and the
// word joining it go.
juce::String withLast (const juce::String& step, const juce::String& lastAdded)
{
    if (lastAdded.isNotEmpty())
        return step.replace ("{last}", lastAdded);
    if (step.endsWith (" after {last}"))
        return step.dropLastCharacters (13);
    if (step.endsWith (" on {last}") || step.endsWith (" of {last}"))
        return step.dropLastCharacters (10);
    return step.replace ("{last}", {});
}
} // namespace

int Cascade::applyChange (const commands::Change& change)
{
    pendingChange = change;
    // Follow-ups build on the kept change; what they make is not the request's text run again.
    pendingChange->request = {};
    pendingChange->repeat = false;
    juce::String message;
    const bool ok = host->applyChange (change, message);
    return settle (ok, message) ? 1 : 2;
}

bool Cascade::moveDirection (const juce::String& name, double amount)
{
    bool found = false;
    for (const auto& d : host->directions())
        found = found || d.name == name;
    juce::String message;
    const bool ok = found && host->moveDirection (name, message, amount > 1.5 ? 2 : 1);
    return settle (ok, message.isNotEmpty() ? message : juce::String ("Could not apply this change."));
}

bool Cascade::settle (bool ok, const juce::String& refusal)
{
    answered = true;
    reply = ok ? juce::String() : refusal;
    outcome = ok ? 0 : 2;
    return ok;
}

int Cascade::runEdit (const PatchEdit& edit)
{
    juce::String message;
    const bool ok = host->runEdit (edit, message);
    return settle (ok, message) ? 1 : 2;
}

juce::StringArray Cascade::directionNames()
{
    juce::StringArray names;
    for (const auto& d : host->directions())
        names.add (d.name);
    return names;
}

//==============================================================================
int Cascade::changeBy (const juce::String& clause)
{
    if (isHoldRequest (clause))
    {
        answered = true;
        reply = replies::hold;
        outcome = 1;
        return 2;
    }

    const auto tempo = tempoAsk (clause);
    if (tempo.recognised && tempo.direction != 0)
    {
        const int direction = tempo.direction;
        const auto player = commands::playerWord (tempo.text);
        return runEdit ([direction, player] (const juce::var& document) { return changeTempo (document, direction, player); });
    }

    if (const auto spec = melodyRequest (clause))
    {
        juce::String message;
        const bool ok = host->runSequence (*spec, message);
        return settle (ok, message) ? 1 : 2;
    }

    if (const auto scale = scaleRequest (clause))
    {
        const int number = scale->scale;
        return runEdit ([number] (const juce::var& document) { return commands::writeScale (document, number, 0); });
    }

    if (tempo.recognised)
    {
        answered = true;
        reply = replies::tempoNotice;
        outcome = 1;
        return 2;
    }

    const auto steps = commands::splitSteps (clause);
    if (steps.size() >= 2)
    {
        juce::StringArray list;
        for (const auto& s : steps)
            list.add (s);
        return applySteps (list);
    }

    std::optional<commands::Change> parsed;
    const int result = parsedClause (clause, parsed);
    if (result >= 0)
        return result;

    const int byMeaning = directionByMeaning (clause, parsed);
    if (byMeaning >= 0)
        return byMeaning;

    if (parsed)
        return applyChange (*parsed);
    if (index != nullptr && index->ready.load())
    {
        auto* searchIndex = index;
        const commands::TargetResolver suggestion = [searchIndex] (const juce::String& text) -> juce::String
        {
            float score = 0.0f, margin = 0.0f;
            const auto part = nearestEntry (*searchIndex, text, score, margin);
            return (part.isNotEmpty() && score >= 0.72f && margin >= 0.02f) ? part : juce::String();
        };
        if (const auto change = commands::parseChange (clause, suggestion))
            return applyChange (*change);
    }
    return 0;
}

// The parsed change of a clause; -1 when the clause is left to the direction search.
int Cascade::parsedClause (const juce::String& clause, std::optional<commands::Change>& parsed)
{
    parsed = commands::parseChange (clause);
    if (parsed)
        runsAgain (*parsed, clause);
    if (parsed && parsed->quality)
    {
        const int result = applyChange (*parsed);
        const auto names = directionNames();
        juce::String direction;
        if (names.contains (parsed->target))
            direction = parsed->target;
        else if (const auto spoken = toLowerCaseText (clause.trim()).replace (" ", "_"); names.contains (spoken))
            direction = spoken;
        if (result == 2 && direction.isNotEmpty())
        {
            const double amount = parsed->strength;
            const bool moved = moveDirection (direction, amount);
            pendingChange.reset();
            return moved ? 1 : 2;
        }
        return result;
    }
    if (parsed)
    {
        const bool moreOrLess = parsed->kind == commands::ChangeKind::more || parsed->kind == commands::ChangeKind::less;
        if (! moreOrLess || parsed->setting.isNotEmpty() || parsed->target.isNotEmpty() || ! parsed->items.empty())
            return applyChange (*parsed);
        return -1;
    }

    // "reverb" alone asks to add it; a switch setting alone ("glide") asks to turn it on.
    if (auto added = commands::parseChange ("add " + clause); added && ! added->quality && added->kind == commands::ChangeKind::add)
    {
        runsAgain (*added, "add " + clause);
        if (added->target.isNotEmpty() && ! added->target.startsWith ("missing:") && added->target != "route")
            return applyChange (*added);
        const auto on = languageData().getProperty ("settings", {}).getProperty ("on", {});
        if (added->target.isEmpty() && added->setting.isNotEmpty() && added->valueKind == commands::ValueKind::none
            && on.hasProperty (added->setting))
            return applyChange (*added);
    }
    return -1;
}

// A move along a direction the clause means; -1 when none is found.
int Cascade::directionByMeaning (const juce::String& clause, const std::optional<commands::Change>& parsed)
{
    if (index == nullptr)
        return -1;
    const auto names = directionNames();
    const double amount = parsed ? parsed->strength : 1.0;

    if (index->ready.load())
    {
        juce::StringArray all;
        for (const auto& p : index->directionPhrases)
            all.addIfNotAlreadyThere (p.name);
        float score = 0.0f, margin = 0.0f;
        const auto name = nearestDirection (*index, clause, all, score, &margin);
        if (name.isEmpty() || score < (parsed ? 0.85f : 0.8f) || margin < 0.08f)
            return -1;
        const auto qualityName = qualityForDirection (name);
        if (commands::findQuality (qualityName).isObject())
        {
            commands::Change change;
            change.kind = commands::ChangeKind::more;
            change.quality = true;
            change.target = qualityName;
            change.strength = amount;
            const int result = applyChange (change);
            if (result == 2 && names.contains (name))
                return moveDirection (name, amount) ? 1 : 2;
            return result;
        }
        if (names.contains (name))
            return moveDirection (name, amount) ? 1 : 2;
        return -1;
    }

    if (names.isEmpty())
        return -1;
    float score = 0.0f;
    const auto name = nearestDirection (*index, clause, names, score);
    if (name.isNotEmpty() && score >= 0.5f)
        return moveDirection (name, amount) ? 1 : 2;
    return -1;
}

//==============================================================================
Cascade::ReplyFields Cascade::saveReply() const
{
    return { answered, reply, outcome, handled, reverted, historyCommand, bankLine };
}

void Cascade::restoreReply (const ReplyFields& saved)
{
    answered = saved.answered;
    reply = saved.reply;
    outcome = saved.outcome;
    handled = saved.handled;
    reverted = saved.reverted;
    historyCommand = saved.historyCommand;
    bankLine = saved.bankLine;
}

int Cascade::applySteps (const juce::StringArray& steps)
{
    if (steps.size() > maxSteps)
    {
        answered = true;
        reply = "Up to " + juce::String (maxSteps) + " changes at a time: ask for the others next.";
        outcome = 2;
        return 2;
    }

    stepCount = 0;
    const auto start = host->historyPosition();
    const auto requestBefore = host->patch();
    ScopedStepsInProgress inProgress;

    juce::StringArray titles, explanations, notes, paths, failures;
    juce::String lastAdded;
    std::optional<ReplyFields> firstFailure;

    for (int n = 1; n <= steps.size(); ++n)
    {
        const auto stepBefore = host->patch();
        const auto text = withLast (steps[n - 1], lastAdded);
        const int result = changeBy (text);
        const auto added = addedModuleId (stepBefore, host->patch(), text);
        if (added.isNotEmpty())
            lastAdded = added;

        if (n == 1 && result == 0)
            return 0;

        if (result == 1)
        {
            const auto record = host->lastCommand();
            titles.add (record.isCommand ? record.title
                                         : (index != nullptr ? index->phraseFor (record.name) : record.name));
            explanations.add (record.text);
            notes.addArray (record.notes);
            for (const auto& p : record.changedPaths)
                paths.addIfNotAlreadyThere (p);
            continue;
        }

        if (! firstFailure)
            firstFailure = saveReply();
        failures.add (result == 0 ? "Step " + juce::String (n) + " was not understood." : reply);
        bool laterUsesLast = false;
        for (int k = n; k < steps.size(); ++k)
            laterUsesLast = laterUsesLast || steps[k].contains ("{last}");
        if (laterUsesLast)
            break;
    }

    if (titles.isEmpty())
    {
        if (firstFailure)
            restoreReply (*firstFailure);
        return 2;
    }

    inProgress.release();
    commands::Change levelCheck;
    levelCheck.masterLevel = true;
    juce::String ignored;
    if (host->applyChange (levelCheck, ignored))
    {
        notes.addIfNotAlreadyThere ("The master level came down: the output stays clear of the limiter");
        paths.addIfNotAlreadyThere ("master_gain_db");
    }

    stepCount = titles.size();
    host->recordCommand (start, requestBefore, titles.joinIntoString (" + "), explanations.joinIntoString (" "), notes,
                         paths);

    failures.removeDuplicates (false);
    answered = true;
    if (failures.isEmpty())
    {
        reply = {};
        outcome = 0;
    }
    else
    {
        reply = titles.joinIntoString (", ") + " done. " + failures.joinIntoString (" ");
        outcome = 2;
    }
    return 1;
}
} // namespace kt
