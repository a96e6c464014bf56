/*
 * Tests how the processor changes the patch it plays, and what each way of doing so does to the
 * engine, the undo history, the macro knobs and the notices. Loading text starts from a new "as
 * loaded" copy, while applying a document is an edit: it leaves that copy alone and can be undone.
 * Undo, redo and revert then move between the recorded states. The tests compare the patch as
 * written text before and after a step, since equal text means an equal document as MARLIN writes
 * it. Helpers at the top of the fixture build small patches with a given release, effects or
 * macros.
 */
#include "ProcessorTestSupport.h"
#include "plugin/FactoryBank.h"

#include <bit>
#include <optional>

namespace kt
{
namespace
{
using test::midiOf;
using test::noteOn;
using test::simplePatch;

// The fixture's processor starts with Supersaw Lead loaded, with no undo steps and nothing edited.
// Tests that load nothing themselves rely on this: the revert test expects that name and its first
// macro at 0.25.
class ProcessorPatches : public test::ProcessorFixture
{
public:
    // Only the path is set. The processor tells a reload from a fresh load by this origin, so two
    // loads with the same path count as the same file even when their text differs.
    PatchOrigin fileOrigin (const juce::File& f) const
    {
        PatchOrigin o;
        o.file = f.getFullPathName();
        return o;
    }

    // Taking the text gives a snapshot that later edits can't reach, whereas holding the document
    // itself would share its objects with the playing patch.
    juce::String currentText() const { return toJsonText (processor->currentPatch().document); }

    // Makes an undoable edit, unlike loadPatchText. The error message is dropped, so tests that
    // look at the message call applyPatchVar themselves.
    bool apply (const juce::String& text)
    {
        juce::String message;
        return processor->applyPatchVar (juce::JSON::parse (text), message);
    }

    // Builds a patch whose macros sit on the knobs in the order given: the first pair is knob 0,
    // the second knob 1. The values are those written in the patch, which a knob may later move
    // away from.
    static juce::String withMacros (const juce::String& name, std::initializer_list<std::pair<const char*, float>> macros)
    {
        juce::String list;
        // The id also serves as the name. The separator is written before each item but the first,
        // so an empty list still gives valid JSON.
        for (const auto& [id, value] : macros)
            list << (list.isEmpty() ? "" : ", ") << R"({"id": ")" << id << R"(", "name": ")" << id << R"(", "value": )"
                 << juce::String (value) << "}";
        // The extra text begins with a comma because it is appended to the members simplePatch has
        // already written.
        return simplePatch (name, 150.0f, R"(, "macros": [)" + list + "]");
    }
};

//==============================================================================
// Engine installation.

TEST_F (ProcessorPatches, TheTailFollowsReleasesAndEffectTails)
{
    // One patch and the tail expected for it: the release goes into the patch in milliseconds, the
    // tail comes back in seconds.
    struct Case
    {
        const char* what;
        float releaseMs;
        const char* extra;
        double tail;
    };
    // The tail is the release plus a fixed share for each effect that is running, held between 0.2
    // and 20 seconds. With a release of 2 s, a reverb adds 6 and a delay 4, giving 12; bypassing
    // the reverb leaves 2 + 4 = 6. A reverb on a send counts like one in the main chain, 2 + 6 =
    // 8. A release of 0.1 s is raised to 0.2, and one of 30 s is cut to 20.
    const Case cases[] = {
        { "short release, no effects", 100.0f, "", 0.2 },
        { "release only", 2000.0f, "", 2.0 },
        { "reverb and delay", 2000.0f, R"(, "fx": [{"id": "r", "type": "reverb"}, {"id": "d", "type": "delay"}])", 12.0 },
        { "bypassed reverb", 2000.0f, R"(, "fx": [{"id": "r", "type": "reverb", "bypass": true}, {"id": "d", "type": "delay"}])", 6.0 },
        { "reverb on a send", 2000.0f, R"(, "sends": [{"id": "s", "level_db": -6, "fx": [{"id": "r", "type": "reverb"}]}])", 8.0 },
        { "very long release", 30000.0f, "", 20.0 },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (processor->loadPatchText (simplePatch ("t", c.releaseMs, c.extra), {}, true))
            << c.what << ": " << processor->patchNotices().joinIntoString (" ");
        EXPECT_NEAR (processor->getTailLengthSeconds(), c.tail, 1e-6) << c.what;
    }
}

// The note is played once and never sent again, so whatever sounds after the load must come from
// the voice carried over to the new engine.
TEST_F (ProcessorPatches, AHeldNoteKeepsSoundingAcrossAPatchChange)
{
    prepare();
    run (midiOf ({ { noteOn (60, 127), 0 } }));
    for (int i = 0; i < 4; ++i)
        run();
    // Read after the note has been sounding for some blocks and just before the load, so that the
    // load alone accounts for the step of one.
    const int generation = processor->engineGeneration();
    ASSERT_TRUE (processor->loadPatchText (simplePatch ("Other", 500.0f), {}, true));
    EXPECT_EQ (processor->engineGeneration(), generation + 1);
    EXPECT_GT (run(), 0.01f);
    EXPECT_EQ (processor->meters().activeVoices(), 1);
    EXPECT_EQ (processor->midiFrontEnd().events().size(), 0u);
}

// A patch can be installed before the host has given its sample rate and block size; the engine is
// then prepared at 48000 Hz and 512 samples.
TEST_F (ProcessorPatches, InstallingBeforeTheHostPreparesUsesTheDefaults)
{
    ASSERT_TRUE (processor->loadPatchText (simplePatch ("x"), {}, true));
    EXPECT_EQ (processor->installedEngine()->preparedSampleRate(), 48000.0);
    EXPECT_EQ (processor->installedEngine()->preparedBlockSize(), 512);
    // The second load comes after prepare, so its engine must take the host's values instead of
    // the defaults.
    prepare (96000.0, 128);
    ASSERT_TRUE (processor->loadPatchText (simplePatch ("y"), {}, true));
    EXPECT_EQ (processor->installedEngine()->preparedSampleRate(), 96000.0);
    EXPECT_EQ (processor->installedEngine()->preparedBlockSize(), 128);
}

// installPatch swaps documents with its caller: the state passed in becomes the playing patch and
// the variable is left holding the one it replaced. Don't read that variable afterwards as if it
// still held the new patch.
TEST_F (ProcessorPatches, InstallExchangesTheDocumentsAndKeepsTheWarnings)
{
    PatchState state;
    juce::StringArray errors, readingWarnings;
    ASSERT_TRUE (readPatchState (state, simplePatch ("Swapped"), errors, readingWarnings));
    const auto before = currentText();
    // Opening a file that doesn't exist leaves a notice behind. Without one, the later check that
    // installing clears the notices would pass whatever installPatch did.
    ASSERT_FALSE (processor->openPatchFile ("/no/such/folder/old.json"));
    ASSERT_FALSE (processor->patchNotices().isEmpty());
    processor->installPatch (state, { "a warning" });
    EXPECT_EQ (processor->currentPatch().patch.name, "Swapped");
    EXPECT_EQ (toJsonText (state.document), before) << "the caller gets the previous document back";
    EXPECT_TRUE (processor->patchNotices().isEmpty());
    EXPECT_EQ (processor->patchWarnings(), juce::StringArray ("a warning"));
}

//==============================================================================
// Loading.

// Every value of a patch, floats by their bits, for comparing two readings.
juce::String everyValueOf (const Patch& p)
{
    // Floats are written as the hexadecimal of their bits, since a decimal text could round two
    // close values to the same digits. A float widens to double exactly, so different floats keep
    // different bits.
    juce::String out;
    auto add = [&out] (const juce::String& s) { out << s << "|"; };
    auto addFloat = [&out] (double v) { out << juce::String::toHexString (std::bit_cast<juce::int64> (v)) << "|"; };
    auto addModule = [&] (const PatchModule& m)
    {
        // Flags are added as words only when set, and the position is written below even for a
        // module without one, so a stray value there shows up as a difference too.
        add (m.id + " " + m.type + " " + m.why + " " + m.file + (m.bypass ? " bypass" : "") + (m.hasPos ? " pos" : ""));
        add (m.desc != nullptr ? m.desc->type : juce::String ("no desc"));
        // The reason texts are read with the index of the values, so paramWhy must be at least as
        // long as values.
        for (size_t i = 0; i < m.values.size(); ++i)
        {
            addFloat (m.values[i]);
            add (m.paramWhy[i]);
        }
        addFloat (m.pos[0]);
        addFloat (m.pos[1]);
    };
    add (p.name + " " + p.summary + " " + p.idea + " " + p.voice.why + " " + p.tips.joinIntoString ("/"));
    // An expression position that isn't there is written as -1 twice, which keeps the number of
    // entries the same in both readings.
    for (const double v : { (double) p.voice.mode, (double) p.voice.polyphony, (double) p.voice.glideMs, (double) p.voice.bendRange,
                            (double) p.voice.spread, (double) p.voice.drift, (double) p.masterGainDb, (double) p.monoBelowHz,
                            (double) p.preview.style, (double) p.preview.root, p.preview.bpm, (double) p.preview.bars,
                            p.hasExpression ? 1.0 : 0.0, p.expressionPos ? (double) (*p.expressionPos)[0] : -1.0,
                            p.expressionPos ? (double) (*p.expressionPos)[1] : -1.0 })
        addFloat (v);
    for (const auto& m : p.modules)
        addModule (m);
    for (const auto& m : p.fx)
        addModule (m);
    // Lists are written in their own order, so the same connections or modulations in another
    // order count as different.
    for (const auto& c : p.connections)
        add (c.from + ">" + c.to + "." + c.port + " " + c.why);
    for (const auto& m : p.modulations)
    {
        add (m.from + ">" + m.module + "." + m.param + " " + m.why);
        addFloat (m.amount);
    }
    for (const auto& m : p.macros)
    {
        add (m.id + " " + m.name + " " + m.why + (m.wheel ? " wheel" : ""));
        addFloat (m.value);
    }
    for (const auto& send : p.sends)
    {
        add (send.id + " " + send.why);
        for (const double v : { (double) send.levelDb, (double) send.duck, (double) send.duckReleaseMs })
            addFloat (v);
        for (const auto& m : send.fx)
            addModule (m);
    }
    return out;
}

// What "as loaded" holds is the loaded document as its written text reads back, whether the
// text was already as MARLIN writes it (every bank sound) or reads back otherwise: numbers with
// more decimals than are written, old formats that are upgraded on reading.
TEST_F (ProcessorPatches, TheLoadedCopyIsTheDocumentAsItsTextReadsBack)
{
    // These texts don't read back as they stand: -3.000049 has more decimals than are written,
    // format 1 is upgraded on reading, and 4.0 is a whole number written as a decimal. The sounds
    // of the bank are added after them.
    std::vector<std::pair<juce::String, juce::String>> cases {
        { "more decimals than written", simplePatch ("Fine", 150.123456789f, R"(, "master_gain_db": -3.000049)") },
        { "an old format with a reserved id",
          R"({"format": 1, "name": "Old", "modules": [
                {"id": "bend", "type": "lfo"}, {"id": "osc1", "type": "osc"}, {"id": "amp", "type": "vca"}, {"id": "out", "type": "output"}],
              "connections": [{"from": "osc1", "to": "amp"}, {"from": "amp", "to": "out"}],
              "modulations": [{"from": "bend", "to": "osc1.pitch", "amount": 0.3}, {"from": "bend", "to": "osc1.pitch", "amount": 0.2}]})" },
        { "whole numbers written as decimals", simplePatch ("Whole", 200.0f, R"(, "voice": {"polyphony": 4.0, "glide_ms": 10})") },
    };
    const auto bank = FactoryBank::sealed();
    for (size_t i = 0; i < bank->sounds().size(); ++i)
        cases.emplace_back (bank->sounds()[i].name, bank->text (bank->sounds()[i]));

    for (const auto& [what, text] : cases)
    {
        // The last argument is false, as for a state restore, so the macro parameters are left
        // alone while many patches go through one processor.
        ASSERT_TRUE (processor->loadPatchText (text, {}, false)) << what;
        PatchState readBack;
        juce::StringArray errors, warnings;
        // The expected value is made by writing the playing document out and reading that text
        // again, the same trip a saved patch makes.
        ASSERT_TRUE (readPatchState (readBack, toJsonText (processor->currentPatch().document), errors, warnings)) << what;
        const auto& loaded = processor->loadedPatch();
        EXPECT_TRUE (loaded.loaded) << what;
        EXPECT_EQ (toJsonText (loaded.document), toJsonText (readBack.document)) << what;
        // The framework's writer is used as well because toJsonText rounds: two documents that
        // still differ past its last decimal would give the same text there.
        EXPECT_EQ (juce::JSON::toString (loaded.document, true), juce::JSON::toString (readBack.document, true)) << what;
        EXPECT_EQ (everyValueOf (loaded.patch), everyValueOf (readBack.patch)) << what;
        // A juce::var copy shares its object with the original, so comparing the pointers shows
        // whether the loaded copy is really separate. Equal text alone would not.
        EXPECT_NE (loaded.document.getDynamicObject(), processor->currentPatch().document.getDynamicObject())
            << what << ": a copy of its own, that edits of the playing patch leave as it is";
    }
}

// The edit at the start gives the processor something to lose: an undo step, the edited mark and a
// playing text that differs from the loaded one. A load that cleared any of these before finding
// the error would fail here.
TEST_F (ProcessorPatches, UnreadableTextChangesNothingButTheNotices)
{
    ASSERT_TRUE (apply (simplePatch ("Edited")));
    const auto text = currentText();
    const auto loadedText = toJsonText (processor->loadedPatch().document);
    const auto origin = processor->patchOrigin();
    const auto undoCount = processor->history().undoSteps().size();
    const int loads = processor->loadCount();

    EXPECT_FALSE (processor->loadPatchText (R"({"name": "bad", "modules": [{"id": "x", "type": "nonsense"}]})", {}, true));
    EXPECT_FALSE (processor->patchNotices().isEmpty());
    EXPECT_EQ (currentText(), text);
    EXPECT_EQ (toJsonText (processor->loadedPatch().document), loadedText);
    EXPECT_EQ (processor->patchOrigin().bank, origin.bank);
    EXPECT_TRUE (processor->isEdited());
    EXPECT_EQ (processor->history().undoSteps().size(), undoCount);
    EXPECT_EQ (processor->loadCount(), loads);

    // Empty text is refused like a bad patch, not read as an empty one.
    EXPECT_FALSE (processor->loadPatchText ("", {}, true));
    EXPECT_FALSE (processor->patchNotices().isEmpty());
}

// Loading again with the path of the open file counts as a step in the same history, not as a new
// load: the load count stays, and the text from before the reload becomes the last undo step.
TEST_F (ProcessorPatches, ReloadingTheSameFileKeepsTheHistory)
{
    const auto file = home.folder.getChildFile ("song.json");
    ASSERT_TRUE (file.replaceWithText (simplePatch ("Version 1")));
    ASSERT_TRUE (processor->loadPatchText (file.loadFileAsString(), fileOrigin (file), true));
    const int loads = processor->loadCount();
    ASSERT_TRUE (apply (simplePatch ("Version 1 edited")));
    // Undoing leaves the playing text at Version 1 with a redo step waiting, so the reload happens
    // in the middle of a history.
    ASSERT_TRUE (processor->undo());
    ASSERT_EQ (processor->history().redoSteps().size(), 1u);
    const auto beforeReload = currentText();

    ASSERT_TRUE (processor->loadPatchText (simplePatch ("Version 2"), fileOrigin (file), true));
    EXPECT_EQ (processor->loadCount(), loads);
    ASSERT_FALSE (processor->history().undoSteps().empty());
    EXPECT_EQ (processor->history().undoSteps().back().text, beforeReload);
    // The reload moves the "as loaded" copy along with the patch, so nothing counts as edited
    // although there are steps to undo.
    EXPECT_FALSE (processor->isEdited());
    EXPECT_EQ (processor->loadedPatch().patch.name, "Version 2");

    // A bank sound afterwards starts a new history and forgets the file.
    processor->history().setDirectionPosition ("darker", 2);
    // A sound from another origin is a real load: undo, redo and direction positions are emptied,
    // the file's path and time are cleared and the load count goes up by one.
    ASSERT_TRUE (processor->loadSoundByName ("warm_pad"));
    EXPECT_TRUE (processor->history().undoSteps().empty());
    EXPECT_TRUE (processor->history().redoSteps().empty());
    EXPECT_TRUE (processor->history().directionSteps().empty());
    EXPECT_EQ (processor->patchOrigin().bank, "warm_pad");
    EXPECT_TRUE (processor->patchOrigin().file.isEmpty());
    EXPECT_EQ (processor->openFileTime(), 0);
    EXPECT_EQ (processor->loadCount(), loads + 1);
}

// A load with the last argument true writes all eight knobs: the first ones from the patch's
// macros and the rest to 0.
TEST_F (ProcessorPatches, LoadingAppliesThePatchMacrosToTheParameters)
{
    // Every knob is moved to 0.9 first, so a knob the load failed to touch can't be mistaken for
    // one set to 0.
    for (int i = 0; i < 8; ++i)
        processor->macroParameter (i)->setValueNotifyingHost (0.9f);
    ASSERT_TRUE (processor->loadSoundByName ("warm_pad")); // three macros: 0.5, 0.75, 1
    const float expected[] = { 0.5f, 0.75f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    for (size_t i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ (processor->macroParameter (i)->getValue(), expected[i]) << i;

    // A state restore keeps the parameters as they are.
    processor->macroParameter (0)->setValueNotifyingHost (0.1f);
    // With false the patch changes but the knobs don't, so the 0.1 set above must survive.
    ASSERT_TRUE (processor->loadPatchText (simplePatch ("Restored"), {}, false));
    EXPECT_FLOAT_EQ (processor->macroParameter (0)->getValue(), 0.1f);
}

// "Supersaw Lead" is the title inside the patch, while a sound is found by its bank name, written
// like warm_pad. A name that isn't found also leaves no notice, unlike text that can't be read.
TEST_F (ProcessorPatches, UnknownSoundNamesLoadNothing)
{
    const int loads = processor->loadCount();
    EXPECT_FALSE (processor->loadSoundByName ("Supersaw Lead")) << "names are matched exactly";
    EXPECT_FALSE (processor->loadSoundByName (""));
    EXPECT_EQ (processor->loadCount(), loads);
    EXPECT_TRUE (processor->patchNotices().isEmpty());
}

// The new patch holds a single output module at -6, with no origin, so it belongs to no bank sound
// or file. The edit beforehand makes the empty history a result of newPatch.
TEST_F (ProcessorPatches, NewPatchIsTheEmptyPatchWithAFreshHistory)
{
    ASSERT_TRUE (apply (simplePatch ("Something")));
    ASSERT_TRUE (processor->newPatch());
    EXPECT_EQ (processor->currentPatch().patch.name, "New patch");
    ASSERT_EQ (processor->currentPatch().patch.modules.size(), 1u);
    EXPECT_EQ (processor->currentPatch().patch.modules[0].type, "output");
    EXPECT_FLOAT_EQ (processor->currentPatch().patch.modules[0].values[0], -6.0f);
    EXPECT_TRUE (processor->patchOrigin().bank.isEmpty() && processor->patchOrigin().file.isEmpty() && processor->patchOrigin().resource.isEmpty());
    EXPECT_TRUE (processor->history().undoSteps().empty());
    EXPECT_FALSE (processor->isEdited());
}

//==============================================================================
// Edits, undo and redo.

// The undo stack's own rules (same text, limits) are in UndoHistoryTest.cpp.

TEST_F (ProcessorPatches, UndoAndRedoWalkTheHistory)
{
    const auto original = currentText();
    ASSERT_TRUE (apply (simplePatch ("A")));
    const auto a = currentText();
    ASSERT_TRUE (apply (simplePatch ("B")));
    processor->history().setDirectionPosition ("brighter", 1);
    EXPECT_TRUE (processor->isEdited());

    ASSERT_TRUE (processor->undo());
    EXPECT_EQ (currentText(), a);
    EXPECT_TRUE (processor->isEdited()) << "one edit is still there";
    EXPECT_TRUE (processor->history().directionSteps().empty()) << "the positions of that moment come back";
    ASSERT_TRUE (processor->redo());
    EXPECT_EQ (processor->currentPatch().patch.name, "B");
    EXPECT_EQ (processor->history().directionPosition ("brighter"), 1);
    ASSERT_TRUE (processor->undo());
    ASSERT_TRUE (processor->undo());
    EXPECT_EQ (currentText(), original);
    EXPECT_FALSE (processor->isEdited()) << "undone back to the patch as loaded, nothing is edited";
    EXPECT_FALSE (processor->undo());
    ASSERT_TRUE (processor->redo());
    EXPECT_TRUE (processor->isEdited());
    ASSERT_TRUE (processor->undo());
    // Two undos left two redo steps, the redo took one and the last undo gave it back, so A and B
    // are both waiting again.
    EXPECT_EQ (processor->history().redoSteps().size(), 2u);

    ASSERT_TRUE (apply (simplePatch ("C")));
    EXPECT_TRUE (processor->history().redoSteps().empty()) << "a new edit after an undo drops the redo steps";
    EXPECT_FALSE (processor->redo());
}

// A document with errors is refused whole: it is neither played nor recorded as an undo step, and
// the caller gets the reason in the message.
TEST_F (ProcessorPatches, ARefusedDocumentReportsItsErrorsAndChangesNothing)
{
    const auto before = currentText();
    juce::String message;
    EXPECT_FALSE (processor->applyPatchVar (juce::JSON::parse (R"({"name": "x", "modules": [{"id": "a", "type": "nonsense"}, {"id": "b", "type": "nonsense2"}]})"),
                                            message));
    EXPECT_TRUE (message.contains ("nonsense")) << message;
    EXPECT_EQ (currentText(), before);
    EXPECT_TRUE (processor->history().undoSteps().empty());
    EXPECT_FALSE (processor->isEdited());
}

// Undo treats knobs as the player's own. If the macros have the same ids in the same order, the
// knobs stay; otherwise each value is found by macro id, even when the macro has moved to another
// knob.
TEST_F (ProcessorPatches, UndoKeepsKnobsForTheSameMacrosAndMatchesThemByIdOtherwise)
{
    ASSERT_TRUE (processor->loadPatchText (withMacros ("One", { { "a", 0.1f }, { "b", 0.2f } }), {}, true));
    ASSERT_TRUE (apply (withMacros ("Two", { { "a", 0.1f }, { "b", 0.2f } })));
    processor->macroParameter (0)->setValueNotifyingHost (0.6f);
    processor->macroParameter (1)->setValueNotifyingHost (0.7f);
    ASSERT_TRUE (processor->undo());
    EXPECT_FLOAT_EQ (processor->macroParameter (0)->getValue(), 0.6f) << "same ids in the same order: knobs stay";
    EXPECT_FLOAT_EQ (processor->macroParameter (1)->getValue(), 0.7f);

    // Now knob 0 is "b" and knob 1 is "c". Undoing brings back "a" at 0.6, where its knob stood
    // when this edit was made and not the 0.1 of the text, and the 0.9 set on knob 0 moves with
    // "b" to knob 1.
    ASSERT_TRUE (apply (withMacros ("Three", { { "b", 0.3f }, { "c", 0.4f } })));
    processor->relinkMacros();
    processor->macroParameter (0)->setValueNotifyingHost (0.9f); // knob of "b"
    ASSERT_TRUE (processor->undo()); // back to a, b
    EXPECT_FLOAT_EQ (processor->macroParameter (0)->getValue(), 0.6f) << "\"a\" was not in the list: its stored value";
    EXPECT_FLOAT_EQ (processor->macroParameter (1)->getValue(), 0.9f) << "\"b\" keeps its knob by id";
}

// The document gets three decimals for a moved knob, 0.12345 becoming 0.123, while the patch in
// memory keeps the full value.
TEST_F (ProcessorPatches, StoringMacroValuesRoundsAMovedValueInTheDocumentOnly)
{
    struct Case
    {
        const char* what;
        std::optional<float> knob; // left where the patch put it when empty
        double written;
    };
    const Case cases[] = {
        { "a moved knob is written to three places", 0.12345f, 0.123 },
        { "a knob that never moved keeps the text's finer value", std::nullopt, 0.2133 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (processor->loadPatchText (withMacros ("M", { { "a", 0.2133f } }), {}, true));
        if (c.knob)
            processor->macroParameter (0)->setValueNotifyingHost (*c.knob);
        processor->storeMacroValues();
        EXPECT_FLOAT_EQ (processor->currentPatch().patch.macros[0].value, c.knob.value_or (0.2133f));
        // The comparison is exact on purpose. 0.2133f widened to a double is not 0.2133, so
        // rewriting an unmoved knob from its float would be noticed.
        EXPECT_EQ ((double) processor->currentPatch().document["macros"][0]["value"], c.written);
    }
}

// Two questions are kept apart: isEdited asks whether there are edits to undo, and
// isChangedSinceLoad whether the patch differs from the loaded one in more than where its modules
// are drawn.
TEST_F (ProcessorPatches, MovingModulesIsNoChangeButRevertWorksOnce)
{
    // The document is cloned because setting "pos" on a shared object would change the playing
    // patch directly, before applyPatchVar sees it.
    auto document = cloneVar (processor->currentPatch().document);
    document["modules"][0].getDynamicObject()->setProperty ("pos", juce::Array<juce::var> { 120, 40 });
    juce::String message;
    ASSERT_TRUE (processor->applyPatchVar (document, message)) << message;
    EXPECT_TRUE (processor->isEdited());
    EXPECT_FALSE (processor->isChangedSinceLoad());

    ASSERT_TRUE (apply (simplePatch ("Changed")));
    EXPECT_TRUE (processor->isChangedSinceLoad());

    processor->macroParameter (0)->setValueNotifyingHost (0.8f);
    processor->history().setDirectionPosition ("darker", 3);
    // Reverting restores the loaded patch, its macro values and empty direction positions as one
    // new step, so undo leads back to "Changed". A second revert finds nothing to do, returns
    // false and says so.
    ASSERT_TRUE (processor->revertToLoaded (message)) << message;
    EXPECT_EQ (processor->currentPatch().patch.name, "Supersaw Lead");
    EXPECT_TRUE (processor->isEdited()) << "the return is itself an undoable edit";
    EXPECT_TRUE (processor->history().directionSteps().empty());
    EXPECT_FLOAT_EQ (processor->macroParameter (0)->getValue(), 0.25f) << "the macros follow the patch";
    EXPECT_FALSE (processor->revertToLoaded (message));
    EXPECT_EQ (message, "It is already as it was loaded.");
    ASSERT_TRUE (processor->undo());
    EXPECT_EQ (processor->currentPatch().patch.name, "Changed");
}

// An edit leaves the knobs where they were, so after M2 they still stand at 0.2 and 0.4 although
// the patch says 0.6 and 0.8.
TEST_F (ProcessorPatches, ApplyMacroValuesMovesOnlyTheNamedMacros)
{
    ASSERT_TRUE (processor->loadPatchText (withMacros ("M", { { "a", 0.2f }, { "b", 0.4f } }), {}, true));
    ASSERT_TRUE (apply (withMacros ("M2", { { "a", 0.6f }, { "b", 0.8f } })));
    // Only "macro.b" matches. Names need the "macro." prefix and the exact case, so "macro.A" and
    // the bare "a" are passed over and knob 0 stays at 0.2.
    processor->applyMacroValues ({ "macro.b", "macro.A", "a" });
    EXPECT_FLOAT_EQ (processor->macroParameter (0)->getValue(), 0.2f);
    EXPECT_FLOAT_EQ (processor->macroParameter (1)->getValue(), 0.8f);
}
} // namespace
} // namespace kt
