/*
 * Applies the assistant's edits to the current patch and keeps a record of the last one. Each edit
 * stores the macro values, copies the document as it was, builds a new document and installs it;
 * only then is the record written and the change published. Commands, sequences and level
 * corrections share applyChangeResult for the second half, while moveDirection does its own, since
 * it also keeps a position per direction. A refused or failed edit returns false without a new
 * record.
 */
#include "assistant/NearestDirection.h"
#include "assistant/commands/DocumentQueries.h"
#include "patch/ValuePaths.h"
#include "plugin/MarlinProcessor.h"

#include <cmath>

namespace kt
{
namespace
{
juce::String moduleIdOf (const juce::String& path)
{
    // "filter.cutoff" gives "filter"; a path without a dot comes back whole.
    return path.upToFirstOccurrenceOf (".", false, false);
}
} // namespace

//==============================================================================
void MarlinProcessor::recordLastCommand (CommandRecord record)
{
    // Read from the old record before it is replaced below. Serials rise by one with each record,
    // which is how applyChange tells whether its change was recorded.
    record.serial = lastRecord.serial + 1;
    record.macroValues = captureMacroValues();
    record.quiet = record.fromPanel ? 1 : 0; // a Generate panel's change shows no change card
    lastRecord = std::move (record);
}

//==============================================================================
bool MarlinProcessor::applyChangeResult (const juce::var& before, changes::ChangeResult result, juce::String& message,
                                         const juce::String& quality, bool fromPanel)
{
    if (result.refused())
    {
        message = result.message;
        return false;
    }
    if (! result.patch.isObject())
    {
        // A result that is not refused but carries no patch is treated as a refusal without a
        // reason of its own.
        message = changes::refuse ({}).message;
        return false;
    }
    // Nothing has been recorded or published yet, so a failed install leaves the last record as it
    // was.
    if (! installEdit (result.patch, message))
        return false;
    relinkMacros();

    CommandRecord record;
    record.name = "command";
    record.text = result.explanation;
    record.changedPaths = result.changedPaths;
    record.before = before;
    // Taken from the session after the install and relinking, not from the result, so it holds
    // what is now in place. It is a deep copy because a juce::var shares its object: later edits
    // would otherwise show up in the record.
    record.after = cloneVar (session.current().document);
    record.title = result.title;
    record.notes = result.notes;
    record.isCommand = true;
    record.quality = quality;
    record.fromPanel = fromPanel;
    // Stored before the change is published, so anything that reads the last record in response
    // finds this one.
    recordLastCommand (std::move (record));
    publishChange();
    return true;
}

bool MarlinProcessor::runSequence (const changes::SequenceSpec& spec, juce::String& message, bool fromPanel)
{
    const EditorCall call (*this);
    // The spec is captured by value, so the edit does not depend on the caller's object.
    return runEdit ([spec] (const juce::var& document) { return writeSequence (document, spec); }, message,
                    fromPanel);
}

bool MarlinProcessor::runEdit (const PatchEdit& edit, juce::String& message, bool fromPanel)
{
    const EditorCall call (*this);
    // An empty edit is turned away before any state is touched.
    if (! edit)
    {
        message = changes::refuse ({}).message;
        return false;
    }
    // Comes before the copy, so the "before" document is taken with this step already done.
    storeMacroValues();
    const auto before = cloneVar (session.current().document);
    levelPolicy.noteChangeBefore (before);
    // The edit gets a copy of its own and may change it in place; `before` has to stay intact for
    // the record.
    return applyChangeResult (before, edit (cloneVar (before)), message, {}, fromPanel);
}

bool MarlinProcessor::applyChange (const commands::Change& change, juce::String& message)
{
    const EditorCall call (*this);
    // A change read from a request that runs again as it stands keeps that text in its record.
    const auto serialBefore = lastRecord.serial;
    // Runs on return, after applyChangeResult. If the serial went from 7 to 8, the new record gets
    // the request; after a refusal it is still 7 and the earlier record keeps its own.
    const juce::ScopeGuard keepRequest { [&]
                                         {
                                             if (change.repeat && lastRecord.serial != serialBefore)
                                                 lastRecord.request = change.request;
                                         } };
    storeMacroValues();
    const auto before = cloneVar (session.current().document);
    // The target is recorded as a quality only for changes marked as one; otherwise the text is
    // empty.
    const auto quality = change.quality ? change.target : juce::String();
    levelPolicy.noteChangeBefore (before);

    // The operations the change runs re-enter the dispatcher they were reached through ("add a
    // filter" before opening its cutoff), so the processor's dispatcher is the only one in play.
    auto reentry = changes::dispatcherServices();
    reentry.apply = changeDispatch;
    reentry.asLoaded = session.asLoaded().document;
    auto result = changeDispatch ? changeDispatch (before, change, reentry) : changes::refuse ({});
    // Has to come before the install, while the result can still be settled against the document
    // it started from.
    levelPolicy.settleChange (before, result, offlineLevelMeter());
    return applyChangeResult (before, std::move (result), message, quality, false);
}

bool MarlinProcessor::checkRequestLevel()
{
    storeMacroValues();
    const auto now = cloneVar (session.current().document);
    auto level = levelPolicy.closeRequest (now, offlineLevelMeter());
    // No correction wanted is the usual way out: nothing is installed and no record is made.
    if (! level)
        return false;
    juce::String message;
    // The message stays local, so the caller learns only whether a correction was installed.
    return applyChangeResult (now, std::move (*level), message, {}, false);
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
            // Points into the local copy of the list, which must therefore live to the end of the
            // method.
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
    // From position 1, two steps back ask for -1 and end at 0; positions never go below zero.
    const int newPosition = juce::jmax (asked, 0);

    storeMacroValues();
    const auto now = cloneVar (session.current().document);
    const auto loaded = cloneVar (session.asLoaded().document);
    levelPolicy.noteChangeBefore (now);
    const auto& service = searchService();
    const auto phrase = service != nullptr ? service->index.phraseFor (name) : name;
    // Positions 1, 2, 3 and 4 give strengths 1.0, 1.5, 2.0 and 2.5. Beyond that the strength stays
    // at 2.5 while the position goes on counting.
    const float strength = asked < 1 ? 0.0f : (float) juce::jmin (0.5 * (newPosition - 1) + 1.0, 2.5);

    // The direction's settings take the values they have at this position counted from the patch
    // as loaded; everything else keeps its current value.
    juce::StringArray errors;
    // Worked out from the loaded patch each time rather than from the current one, so steps do not
    // pile up on each other.
    const auto target = applyDirection (loaded, *direction, errors, strength);
    juce::StringArray paths;
    // Macro changes are expanded into the settings they stand for; a setting reached more than
    // once is listed once.
    for (const auto& change : expandMacroChanges (loaded, *direction).changes)
        paths.addIfNotAlreadyThere (change.target);
    BankDirection atPosition;
    atPosition.name = direction->name;
    atPosition.why = direction->why;
    for (const auto& path : paths)
    {
        const auto value = readPatchValue (target, path);
        // A path with no value in the target is left out, so it is not written to the current
        // patch.
        if (! value.isVoid())
            atPosition.changes.push_back ({ path, value });
    }
    // The values are already those of this position, hence strength 1.0: the direction's own
    // strength must not be applied twice.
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
        // The explanation the loaded patch gives is the starting point, so a setting back at its
        // loaded value gets its old text again.
        const auto loadedEntry = commands::findModule (loaded, id).module.getProperty ("params", {}).getProperty (param, {});
        if (loadedEntry.isObject())
            text = loadedEntry.getProperty ("why", {}).toString();
        if (asked > 0 && was != becomes)
        {
            // Only numbers can be raised or lowered; a bool or a string that differs is described
            // as "Set". The comparison is with the loaded value: 0.4 there and 0.6 now reads
            // "Raised".
            const bool numbers = (was.isDouble() || was.isInt() || was.isInt64())
                                 && (becomes.isDouble() || becomes.isInt() || becomes.isInt64());
            text = juce::String (numbers ? ((double) becomes > (double) was ? "Raised" : "Lowered") : "Set") + " by "
                   + phrase + ": " + direction->why;
        }
        auto* params = commands::findModule (moved, id).module.getProperty ("params", {}).getDynamicObject();
        if (params == nullptr || ! params->hasProperty (param) || params->getProperty (param).isMethod())
            continue;
        // A parameter is either a bare value or an object with "value" and "why"; it is unwrapped
        // here so that it is not nested inside a second object.
        auto plain = params->getProperty (param);
        if (plain.isObject())
            plain = plain.getProperty ("value", {});
        if (text.isNotEmpty())
        {
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("value", plain);
            entry->setProperty ("why", text);
            // The var takes a counted reference to the new object, so nothing has to delete it.
            params->setProperty (param, juce::var (entry));
        }
        else
        {
            // Without a text the bare value is written, which also removes an explanation left by
            // an earlier step.
            params->setProperty (param, plain);
        }
    }

    if (! installEdit (moved, message))
        return false;
    applyMacroValues (paths);
    // Set only after the install has succeeded, so a failed move leaves the position where it was.
    session.history().setDirectionPosition (name, newPosition);
    // Moving one way starts the other way afresh; a direction without an opposite keeps its place.
    const auto opposite = oppositeDirection (name);
    // Without the name test, a direction that is its own opposite would lose the position just
    // stored.
    if (steps > 0 && opposite != name)
        session.history().setDirectionPosition (opposite, 0);

    CommandRecord record;
    record.name = name;
    record.text = direction->why;
    record.position = newPosition;
    record.steps = steps;
    // Holds all paths of the direction, including those whose value did not change in this step.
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
    // Folds the steps made since startStep into one: begun at step 5 and now at step 8, the newest
    // three are joined. The edits themselves are already installed, so only the history and the
    // record change here.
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
