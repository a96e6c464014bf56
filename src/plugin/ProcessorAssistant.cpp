#include "assistant/NearestDirection.h"
#include "assistant/commands/DocumentQueries.h"
#include "assistant/pipeline/StepsInProgress.h"
#include "engine/RenderLevel.h"
#include "patch/ValuePaths.h"
#include "plugin/MarlinProcessor.h"

#include <cmath>

namespace kt
{
namespace
{
const char* const filterNote = "The filter took most of the level away: the master level comes up to make it up.";
const char* const limiterNote = "The master level comes down: the output stays clear of the limiter.";
const char* const roomNote = "It goes as far as the output limiter leaves room.";
const char* const loudestSentence = "It is already as loud as it goes: any louder and the output limiter would squash it.";

double masterGainOf (const juce::var& document)
{
    const auto v = document.getProperty ("master_gain_db", {});
    return (v.isDouble() || v.isInt() || v.isInt64()) ? (double) v : 0.0;
}

juce::String moduleIdOf (const juce::String& path)
{
    return path.upToFirstOccurrenceOf (".", false, false);
}

bool hasModule (const juce::var& document, const juce::String& id)
{
    return id.isNotEmpty() && commands::findModule (document, id).isValid();
}

// The filter rule: a filter whose mode changed, or a new filter in a mode other than low-pass,
// may take much of the level away. New low-pass filters are listed for the loudness rule.
bool filterRuleFires (const juce::var& before, const commands::ChangeResult& result, juce::StringArray& newLowPass)
{
    bool fires = false;
    for (const auto& path : result.changedPaths)
    {
        if (! path.endsWith (".mode"))
            continue;
        const auto id = moduleIdOf (path);
        const auto ref = commands::findModule (result.patch, id);
        if (! ref.isValid() || ref.module.getProperty ("type", {}).toString() != "filter")
            continue;
        if (hasModule (before, id))
            fires = true;
        else if (commands::paramValueText (ref, "mode").startsWith ("lp"))
            newLowPass.addIfNotAlreadyThere (id);
        else
            fires = true;
    }
    return fires;
}

// Only changes near the output call for the loudness check: the master level, sends, the master
// effect chain and modules the change added (new low-pass filters excepted).
bool needsLoudnessCheck (const juce::var& before, const commands::ChangeResult& result, const juce::StringArray& newLowPass)
{
    for (const auto& path : result.changedPaths)
    {
        if (path == "master_gain_db" || path.startsWith ("send."))
            return true;
        const auto id = moduleIdOf (path);
        const auto ref = commands::findModule (result.patch, id);
        if (! ref.isValid())
            continue;
        if (ref.side == 1 && ref.send < 0)
            return true;
        if (! hasModule (before, id) && ! newLowPass.contains (id))
            return true;
    }
    return false;
}
} // namespace

//==============================================================================
void MarlinProcessor::adjustMasterLevel (const juce::var& before, commands::ChangeResult& result,
                                         const juce::String& note, double delta)
{
    auto* object = result.patch.getDynamicObject();
    if (object == nullptr)
        return;
    const double old = masterGainOf (result.patch);
    double level = old + delta;
    if (level < -24.0)
        level = -24.0;
    else if (level > 12.0)
        level = 12.0;
    else
        level = std::round (level * 10.0) / 10.0;
    if (std::abs (level - old) < 0.05)
        return;
    object->setProperty ("master_gain_db", level);
    result.addPath ("master_gain_db");
    if (std::abs (level - masterGainOf (before)) >= 0.05)
        result.notes.add (note);
}

void MarlinProcessor::keepLevelReference (const juce::var& before)
{
    if (stepsInProgress() > 0 && levelReferenceRun != stepsRun())
    {
        levelReference = before;
        levelReferenceRun = stepsRun();
    }
}

void MarlinProcessor::recordLastCommand (CommandRecord record)
{
    record.serial = lastRecord.serial + 1;
    record.macroValues = captureMacroValues();
    record.quiet = record.fromPanel ? 1 : 0; // a Generate panel's change shows no change card
    lastRecord = std::move (record);
}

//==============================================================================
bool MarlinProcessor::applyChangeResult (const juce::var& before, commands::ChangeResult result, juce::String& message,
                                         const juce::String& quality, bool fromPanel)
{
    if (result.refused())
    {
        message = result.message;
        return false;
    }
    if (! result.patch.isObject())
    {
        message = commands::refuse ({}).message;
        return false;
    }
    if (! applyPatchVar (result.patch, message))
        return false;
    relinkMacros();

    CommandRecord record;
    record.name = "command";
    record.text = result.explanation;
    record.changedPaths = result.changedPaths;
    record.before = before;
    record.after = cloneVar (session.current().document);
    record.title = result.title;
    record.notes = result.notes;
    record.isCommand = true;
    record.quality = quality;
    record.fromPanel = fromPanel;
    recordLastCommand (std::move (record));
    publishChange();
    return true;
}

bool MarlinProcessor::runSequence (const commands::SequenceSpec& spec, juce::String& message, bool fromPanel)
{
    const EditorCall call (*this);
    return runEdit ([spec] (const juce::var& document) { return commands::writeSequence (document, spec); }, message,
                    fromPanel);
}

bool MarlinProcessor::runEdit (const PatchEdit& edit, juce::String& message, bool fromPanel)
{
    const EditorCall call (*this);
    if (! edit)
    {
        message = commands::refuse ({}).message;
        return false;
    }
    storeMacroValues();
    const auto before = cloneVar (session.current().document);
    keepLevelReference (before);
    return applyChangeResult (before, edit (cloneVar (before)), message, {}, fromPanel);
}

bool MarlinProcessor::applyChange (const commands::Change& change, juce::String& message)
{
    const EditorCall call (*this);
    // A change read from a request that runs again as it stands keeps that text in its record.
    const auto serialBefore = lastRecord.serial;
    const juce::ScopeGuard keepRequest { [&]
                                         {
                                             if (change.repeat && lastRecord.serial != serialBefore)
                                                 lastRecord.request = change.request;
                                         } };
    storeMacroValues();
    const auto before = cloneVar (session.current().document);
    const auto quality = change.quality ? change.target : juce::String();
    if (change.masterLevel)
        return checkRequestLevel (message);
    keepLevelReference (before);

    const auto& dispatch = commands::changeServices().apply;
    auto result = dispatch ? dispatch (before, change) : commands::refuse ({});
    if (result.refused() || ! result.patch.isObject())
        return applyChangeResult (before, std::move (result), message, quality, false);

    juce::StringArray newLowPass;
    if (filterRuleFires (before, result, newLowPass))
    {
        const double headroom = measureLevelHeadroom (before, result.patch, 0.0);
        if (headroom > 0.3)
        {
            adjustMasterLevel (before, result, filterNote, juce::jmin (headroom, 6.0));
            return applyChangeResult (before, std::move (result), message, quality, false);
        }
    }

    if (needsLoudnessCheck (before, result, newLowPass) && ! result.levelChecked && stepsInProgress() <= 0)
    {
        const double drop = measureLevelDrop (before, result.patch);
        if (drop < -0.3)
        {
            const bool onlyMaster = result.changedPaths.size() == 1 && result.changedPaths[0] == "master_gain_db";
            adjustMasterLevel (before, result, onlyMaster ? roomNote : limiterNote, drop);
            if (onlyMaster && masterGainOf (result.patch) - masterGainOf (before) < 0.3)
                result = commands::refuse (loudestSentence);
        }
    }
    return applyChangeResult (before, std::move (result), message, quality, false);
}

bool MarlinProcessor::checkRequestLevel (juce::String& message)
{
    const auto now = cloneVar (session.current().document);
    // Measured against the patch from before the request's first step: only the request as a
    // whole can have pushed the output into the limiter.
    const bool sameRequest = levelReferenceRun == stepsRun() && levelReference.isObject();
    const auto reference = sameRequest ? levelReference : now;
    levelReference = juce::var();
    levelReferenceRun = -1;

    commands::ChangeResult result;
    result.patch = cloneVar (now);
    const double drop = measureLevelDrop (reference, now);
    if (drop < -0.3)
        adjustMasterLevel (reference, result, limiterNote, drop);
    if (! result.changedPaths.contains ("master_gain_db"))
    {
        message = commands::refuse ({}).message;
        return false;
    }
    result.title = "Level";
    result.explanation = limiterNote;
    return applyChangeResult (now, std::move (result), message, {}, false);
}

//==============================================================================
bool MarlinProcessor::moveDirection (const juce::String& name, juce::String& message, int steps)
{
    const EditorCall call (*this);
    const auto directions = readDirections().directions;
    const BankDirection* direction = nullptr;
    for (const auto& d : directions)
        if (d.name == name)
        {
            direction = &d;
            break;
        }
    if (direction == nullptr)
    {
        message = "This patch has no \"" + name + "\" direction.";
        return false;
    }

    const int position = session.history().directionPosition (name);
    const int asked = position + steps;
    const int newPosition = juce::jmax (asked, 0);

    storeMacroValues();
    const auto now = cloneVar (session.current().document);
    const auto loaded = cloneVar (session.asLoaded().document);
    keepLevelReference (now);
    const auto& service = searchService();
    const auto phrase = service != nullptr ? service->index.phraseFor (name) : name;
    const float strength = asked < 1 ? 0.0f : (float) juce::jmin (0.5 * (newPosition - 1) + 1.0, 2.5);

    // The direction's settings take the values they have at this position counted from the patch
    // as loaded; everything else keeps its current value.
    juce::StringArray errors;
    const auto target = applyDirection (loaded, *direction, errors, strength);
    juce::StringArray paths;
    for (const auto& change : expandMacroChanges (loaded, *direction).changes)
        paths.addIfNotAlreadyThere (change.target);
    BankDirection atPosition;
    atPosition.name = direction->name;
    atPosition.why = direction->why;
    for (const auto& path : paths)
    {
        const auto value = readPatchValue (target, path);
        if (! value.isVoid())
            atPosition.changes.push_back ({ path, value });
    }
    const auto moved = applyDirection (now, atPosition, errors, 1.0f);
    if (! errors.isEmpty())
    {
        message = errors.joinIntoString (" ");
        return false;
    }

    for (const auto& path : paths)
    {
        const auto was = readPatchValue (loaded, path);
        const auto becomes = readPatchValue (moved, path);
        if (! isModuleParamPath (path))
            continue;
        const auto id = moduleIdOf (path);
        const auto param = path.fromFirstOccurrenceOf (".", false, false);
        juce::String text;
        const auto loadedEntry = commands::findModule (loaded, id).module.getProperty ("params", {}).getProperty (param, {});
        if (loadedEntry.isObject())
            text = loadedEntry.getProperty ("why", {}).toString();
        if (asked > 0 && was != becomes)
        {
            const bool numbers = (was.isDouble() || was.isInt() || was.isInt64())
                                 && (becomes.isDouble() || becomes.isInt() || becomes.isInt64());
            text = juce::String (numbers ? ((double) becomes > (double) was ? "Raised" : "Lowered") : "Set") + " by "
                   + phrase + ": " + direction->why;
        }
        auto* params = commands::findModule (moved, id).module.getProperty ("params", {}).getDynamicObject();
        if (params == nullptr || ! params->hasProperty (param) || params->getProperty (param).isMethod())
            continue;
        auto plain = params->getProperty (param);
        if (plain.isObject())
            plain = plain.getProperty ("value", {});
        if (text.isNotEmpty())
        {
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("value", plain);
            entry->setProperty ("why", text);
            params->setProperty (param, juce::var (entry));
        }
        else
        {
            params->setProperty (param, plain);
        }
    }

    if (! applyPatchVar (moved, message))
        return false;
    applyMacroValues (paths);
    session.history().setDirectionPosition (name, newPosition);
    // Moving one way starts the other way afresh; a direction without an opposite keeps its place.
    const auto opposite = oppositeDirection (name);
    if (steps > 0 && opposite != name)
        session.history().setDirectionPosition (opposite, 0);

    CommandRecord record;
    record.name = name;
    record.text = direction->why;
    record.position = newPosition;
    record.steps = steps;
    record.changedPaths = paths;
    record.before = now;
    record.after = cloneVar (session.current().document);
    record.isCommand = false;
    recordLastCommand (std::move (record));
    publishChange();
    return true;
}

//==============================================================================
void MarlinProcessor::recordCommand (int64_t startStep, const juce::var& before, const juce::String& title,
                                     const juce::String& text, const juce::StringArray& notes,
                                     const juce::StringArray& changedPaths)
{
    session.history().foldNewest (session.history().position() - startStep);

    CommandRecord record;
    record.name = "command";
    record.text = text;
    record.changedPaths = changedPaths;
    record.before = before;
    record.after = cloneVar (session.current().document);
    record.title = title;
    record.notes = notes;
    record.isCommand = true;
    recordLastCommand (std::move (record));
    publishChange();
}
} // namespace kt
