/*
 * Stands in for the real host in tests by keeping the playing patch in memory as a JSON document.
 * A change that comes in as a command, sequence, edit, direction move or level check ends in
 * `install`, which either reports a refusal and alters nothing, or saves the old patch as an undo
 * step, swaps in the new one and fills `record`. Undo and redo then trade JSON texts between two
 * stacks, and `recordCommand` folds the steps of one request into a single one. Tests steer it
 * through `dispatch`, `bank` and `levelLowers`, and read back the logs and the resulting patch. A
 * helper beside it loads the language files the commands need.
 */
#pragma once

#include "assistant/changes/ChangeResult.h"
#include "assistant/commands/DocumentQueries.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/PartWords.h"
#include "assistant/pipeline/CascadeHost.h"
#include "patch/Patch.h"
#include "patch/ValuePaths.h"

#include <map>
#include <vector>

namespace kt::test
{
// The real vocabulary of the program, read from the source tree.
inline commands::ScopedLanguageData realVocabulary()
{
    // Found relative to the test data folder, which the build must define as a string literal.
    const juce::File dir (juce::String (MARLIN_TEST_DATA_DIR) + "/../../resources/commands");
    return commands::ScopedLanguageData (dir.getChildFile ("language.json").loadFileAsString(),
                                         dir.getChildFile ("marlin.json").loadFileAsString(),
                                         dir.getChildFile ("real_words.txt").loadFileAsString());
}

// A host that keeps the patch and its history as documents in memory. Every change goes through
// `dispatch` (by default: a quality raises "filter1"."cutoff", an "add" appends a module of the
// part's type, anything else is refused); every call is logged by name.
class FakeHost : public CascadeHost
{
public:
    FakeHost() { load (defaultPatch(), "sound_a"); }

    static juce::var defaultPatch()
    {
        return juce::JSON::parse (R"({"name": "Test", "master_gain_db": 0, "modules": [
            {"id": "osc1", "type": "osc", "params": {"wave": "saw"}},
            {"id": "filter1", "type": "filter", "params": {"cutoff": 1000}},
            {"id": "out", "type": "output"}], "connections": []})");
    }

    void load (const juce::var& document, const juce::String& sound = {})
    {
        // Assigning a `juce::var` shares the object it holds, so each member gets its own
        // `copyDocument` result; `loaded` has to stay as it was for `revertToLoaded` and
        // `isChangedSinceLoad`. History is emptied, but `pushes` keeps counting across loads.
        current = changes::copyDocument (document);
        loaded = changes::copyDocument (document);
        undoStack.clear();
        redoStack.clear();
        soundPlaying = sound;
        ++loads;
        edited = false;
    }

    // An edit made elsewhere (a knob turned with the mouse): one history step, no record.
    void mouseEdit (const juce::String& id, const juce::String& param, const juce::var& value)
    {
        // Pushed before the edit, so the undo step holds the old value. The id must name a module
        // with a params object, because the pointer is used unchecked. `record` stays as it was,
        // so `lastCommand` still gives the command before.
        push();
        auto after = changes::copyDocument (current);
        commands::findModule (after, id).module.getProperty ("params", {}).getDynamicObject()->setProperty (param, value);
        current = after;
    }

    double cutoff() const
    {
        return (double) commands::findModule (current, "filter1").module.getProperty ("params", {}).getProperty ("cutoff", {});
    }

    juce::var patch() override
    {
        calls.add ("patch");
        return changes::copyDocument (current);
    }

    std::vector<BankDirection> directions() override
    {
        calls.add ("directions");
        juce::StringArray ignored;
        return readBankDirections (current, ignored).directions;
    }

    // Leaves no entry in `calls`, and neither do `newPatch` and `isChangedSinceLoad`.
    juce::String soundName() override { return soundPlaying; }
    int loadCount() override
    {
        calls.add ("loadCount");
        return loads;
    }

    bool checkRequestLevel() override
    {
        calls.add ("levelCheck");
        // Off by default, so the check changes nothing. When a test turns it on, each call sets
        // the same fixed gain and adds one more history step.
        if (! levelLowers)
            return false;
        auto result = changes::ChangeResult {};
        result.patch = changes::copyDocument (current);
        result.patch.getDynamicObject()->setProperty ("master_gain_db", -2.0);
        result.title = "Level";
        result.addPath ("master_gain_db");
        juce::String ignored;
        return install (result, ignored);
    }

    bool commitChange (const commands::Change& change, juce::String& message) override
    {
        calls.add ("commitChange");
        // Logged before the outcome is known, so refused changes are in the list too.
        changes.push_back (change);
        auto result = dispatch ? dispatch (changes::copyDocument (current), change) : fakeDispatch (current, change);
        return install (result, message);
    }

    bool runSequence (const changes::SequenceSpec& spec, juce::String& message) override
    {
        calls.add ("runSequence");
        sequences.push_back (spec);
        changes::ChangeResult result;
        result.patch = changes::copyDocument (current);
        // The running count stands in for a melody: the first call writes 1, the second 2, so
        // successive results differ.
        result.patch.getDynamicObject()->setProperty ("melody", (int) sequences.size());
        result.title = "New melody";
        return install (result, message);
    }

    bool runEdit (const PatchEdit& edit, juce::String& message) override
    {
        calls.add ("runEdit");
        if (! edit)
        {
            message = "No edit.";
            return false;
        }
        return install (edit (changes::copyDocument (current)), message);
    }

    bool moveDirection (const juce::String& name, juce::String& message, int steps) override
    {
        calls.add ("moveDirection");
        // Looking the name up goes through `directions`, which adds its own entry to `calls` after
        // this one.
        for (const auto& d : directions())
            if (d.name == name)
            {
                juce::StringArray errors;
                changes::ChangeResult result;
                // The amount applied is 1.0 whatever `steps` says; the step count only goes into
                // `moves`.
                result.patch = applyDirection (current, d, errors, 1.0f);
                moves.add (name + " " + juce::String (steps));
                if (! install (result, message))
                    return false;
                // `install` has just marked the record as a command, so these lines must come
                // after it to turn it into a direction move.
                record.name = name;
                record.isCommand = false;
                return true;
            }
        message = "This patch has no \"" + name + "\" direction.";
        return false;
    }

    CommandRecord lastCommand() override
    {
        calls.add ("lastCommand");
        return record;
    }

    int64_t historyPosition() override
    {
        calls.add ("historyPosition");
        // Counts steps ever pushed. Neither undo nor folding lowers it, so a position taken before
        // a request can be compared with a later one.
        return pushes;
    }

    void recordCommand (int64_t start, const juce::var& before, const juce::String& title, const juce::String& text,
                        const juce::StringArray& notes, const juce::StringArray& paths) override
    {
        calls.add ("recordCommand");
        // The steps pushed since the start become one history step.
        const auto merged = (size_t) juce::jmax ((int64_t) 0, pushes - start - 1);
        // With start 4 and pushes 7, three steps were pushed and the newest two are dropped; the
        // one left holds the patch from before the first, so one undo takes back the whole
        // request. With nothing pushed, the count is held at 0, and it is capped at the stack's
        // size in case undos have shortened it.
        undoStack.resize (undoStack.size() - juce::jmin (merged, undoStack.size()));
        recorded = { start, toJsonText (before), title, text, notes, paths };
        record = {};
        record.name = "command";
        record.title = title;
        record.text = text;
        record.notes = notes;
        record.changedPaths = paths;
        record.isCommand = true;
        ++recordCalls;
    }

    bool undo() override
    {
        calls.add ("undo");
        if (undoStack.empty())
            return false;
        // Goes straight to the stack, since `push` would clear the redo steps and count a new one.
        redoStack.push_back (toJsonText (current));
        current = juce::JSON::parse (undoStack.back());
        undoStack.pop_back();
        return true;
    }

    bool redo() override
    {
        calls.add ("redo");
        if (redoStack.empty())
            return false;
        undoStack.push_back (toJsonText (current));
        current = juce::JSON::parse (redoStack.back());
        redoStack.pop_back();
        return true;
    }

    bool revertToLoaded (juce::String& message) override
    {
        calls.add ("revertToLoaded");
        // Compared as text because two vars holding separate objects are not equal by content.
        if (toJsonText (current) == toJsonText (loaded))
        {
            message = "It is already as it was loaded.";
            return false;
        }
        // Reverting is an undoable step, not a new load: `loads` stays the same.
        push();
        current = changes::copyDocument (loaded);
        return true;
    }

    bool loadSound (const juce::String& name) override
    {
        calls.add ("loadSound " + name);
        const auto found = bank.find (name);
        if (found == bank.end())
            return false;
        load (found->second, name);
        return true;
    }

    bool newPatch() override
    {
        load (juce::JSON::parse (R"({"name": "New patch", "modules": [{"id": "out", "type": "output"}], "connections": []})"));
        return true;
    }

    // An edit that was undone leaves `edited` set, but the texts match again, so the patch counts
    // as unchanged.
    bool isChangedSinceLoad() override { return edited && toJsonText (current) != toJsonText (loaded); }

    struct Recorded
    {
        int64_t start = -1;
        juce::String before, title, text;
        juce::StringArray notes, paths;
    };

    juce::var current, loaded;
    // Kept as text, so later edits to a shared object cannot alter a saved step.
    std::vector<juce::String> undoStack, redoStack;
    int64_t pushes = 0;
    int loads = 0;
    bool edited = false;
    bool levelLowers = false;
    juce::String soundPlaying;
    std::map<juce::String, juce::var> bank;
    CommandRecord record;
    Recorded recorded;
    int recordCalls = 0;
    juce::StringArray calls, moves;
    std::vector<commands::Change> changes;
    std::vector<changes::SequenceSpec> sequences;
    // When left empty, `commitChange` uses `fakeDispatch`.
    std::function<changes::ChangeResult (const juce::var&, const commands::Change&)> dispatch;

private:
    void push()
    {
        undoStack.push_back (toJsonText (current));
        // A new step makes the undone ones unreachable.
        redoStack.clear();
        ++pushes;
        edited = true;
    }

    bool install (const changes::ChangeResult& result, juce::String& message)
    {
        if (result.refused())
        {
            message = result.message;
            return false;
        }
        // Catches a result that was not refused but carries no document, such as a default one
        // from a test's `dispatch`.
        if (! result.patch.isObject())
        {
            message = "Not a change MARLIN can make.";
            return false;
        }
        push();
        current = changes::copyDocument (result.patch);
        record = {};
        record.name = "command";
        record.title = result.title;
        record.text = result.explanation;
        record.notes = result.notes;
        record.changedPaths = result.changedPaths;
        record.isCommand = true;
        return true;
    }

    static changes::ChangeResult fakeDispatch (const juce::var& document, const commands::Change& change)
    {
        changes::ChangeResult result;
        result.patch = changes::copyDocument (document);
        if (change.quality)
        {
            auto filter = commands::findModule (result.patch, "filter1");
            if (! filter.isValid())
                return changes::refuse ("Nothing here can do that.");
            auto* params = filter.module.getProperty ("params", {}).getDynamicObject();
            const double now = params->getProperty ("cutoff");
            const double factor = 1.0 + change.strength;
            // With cutoff 1000 and strength 0.5 the factor is 1.5: "darker" gives about 667, any
            // other quality 1500. `params` points into `result.patch`, so this writes to the copy.
            params->setProperty ("cutoff", change.target == "darker" ? now / factor : now * factor);
            result.title = change.target;
            result.addPath ("filter1.cutoff");
            return result;
        }
        if (change.kind == commands::ChangeKind::add && change.target.isNotEmpty()
            && ! change.target.startsWith ("missing:"))
        {
            // A target that is no known part's name is taken as the module type itself.
            auto type = commands::findPart (change.target).getProperty ("type", {}).toString();
            if (type.isEmpty())
                type = change.target;
            const auto id = commands::freeModuleId (result.patch, type);
            auto* module = new juce::DynamicObject();
            module->setProperty ("id", id);
            module->setProperty ("type", type);
            // The var takes ownership of the module through its reference count.
            result.patch.getProperty ("modules", {}).getArray()->add (juce::var (module));
            result.title = "Add " + type;
            result.explanation = "Added " + id + ".";
            result.addPath (id + ".level");
            return result;
        }
        return changes::refuse ("Not a change MARLIN can make.");
    }
};
} // namespace kt::test
