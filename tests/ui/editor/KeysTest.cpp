/*
 * Drives note playing from the computer keyboard on three levels: the ComputerKeyboard class
 * alone, the editor's content, and a real key on an X display. Keys replaces the clock and the
 * key-down query of a ComputerKeyboard, so its tests decide when a key goes up and how much time
 * passes. A NoteLog listens to the MidiKeyboardState that receives the notes, and most checks
 * count or index its events. ContentKeys attaches the same log to the processor and sends keys
 * through the content, where selections, step entry, undo and text fields compete for them.
 * Separate tests cover layout detection, help texts, X11 symbols and the stored layout.
 */
#include "ContentFixture.h"

#include "ui/editor/ComputerKeyboard.h"
#include "ui/editor/HostKeys.h"
#include "ui/editor/KeyboardLayouts.h"

#include <chrono>
#include <map>
#include <set>

namespace kt::test
{
namespace
{
using ui::ComputerKeyboard;
using ui::keys::Layout;

// Every note-on and note-off the keyboard state passes on, with the time it happened.
struct NoteLog : juce::MidiKeyboardState::Listener
{
    struct Event
    {
        bool on;
        int note;
        // Milliseconds from steadyMs(), comparable just with other values from that function.
        double ms;
    };
    std::vector<Event> events;
    // Counts in microseconds and divides by 1000.0, so fractions of a millisecond survive. It is
    // static so that the display test can take a time on the same clock as the events and subtract
    // the two.
    static double steadyMs()
    {
        return (double) std::chrono::duration_cast<std::chrono::microseconds> (
                   std::chrono::steady_clock::now().time_since_epoch())
                   .count()
               / 1000.0;
    }
    // The order of events is the order of arrival, so a test with one note finds its note-on at
    // index 0 and its note-off at index 1.
    void handleNoteOn (juce::MidiKeyboardState*, int, int note, float) override { events.push_back ({ true, note, steadyMs() }); }
    void handleNoteOff (juce::MidiKeyboardState*, int, int note, float) override { events.push_back ({ false, note, steadyMs() }); }
    // Pass true to count note-ons and false to count note-offs.
    int count (bool on) const
    {
        int n = 0;
        for (const auto& e : events)
            n += e.on == on ? 1 : 0;
        return n;
    }
};

// A key as the desktop reports it: the key code upper case for letters, the text character as typed.
juce::KeyPress typed (juce::juce_wchar c, juce::ModifierKeys mods = {})
{
    // 'a' becomes code 65 with the text 'a', while ';' or a digit keeps its own value as the code.
    // A test that marks a key as down must therefore use getKeyCode() and not the typed character.
    const int code = c >= 'a' && c <= 'z' ? (int) (c - 'a' + 'A') : (int) c;
    return juce::KeyPress (code, mods, c);
}

// A ComputerKeyboard cut off from the real clock and the real keys. state is declared before keys
// because keys is built from it, and members are destroyed in reverse order, so state also
// outlives keys.
struct Keys
{
    juce::MidiKeyboardState state;
    NoteLog log;
    ComputerKeyboard keys { state };
    // Fake time in milliseconds; it moves just when a test changes it.
    double now = 1000.0;
    // Key codes that count as physically held. A press does not add its code here, so a test that
    // calls releaseUpKeys() has to insert the code itself or the key looks up at once.
    std::set<int> down;
    Keys()
    {
        state.addListener (&log);
        // Both hooks capture this and read the members at each call, so a test steers them by
        // changing now and down directly.
        keys.clock = [this] { return now; };
        keys.isKeyDown = [this] (int code) { return down.count (code) > 0; };
    }
    // The state keeps a plain pointer to the log, so it is taken off before the members are
    // destroyed.
    ~Keys() { state.removeListener (&log); }
};
} // namespace

TEST (ComputerKeys, EveryLetterOfEveryLayoutPlaysItsPosition)
{
    const struct
    {
        Layout layout;
        const char* letters;                        // positions 0..16, UTF-8
        // Further characters that play a position which letters already covers: on azerty both "q"
        // and "a" play position 0.
        std::vector<std::pair<const char*, int>> alternates;
        // The letter that moves the octave down; it differs per layout, while "x" moves it up in
        // all three.
        char down;
    } layouts[] = {
        { Layout::qwerty, "awsedftgyhujkolp;", {}, 'z' },
        { Layout::azerty, "qzsedftgyhujkolpm", { { "a", 0 } }, 'w' },
        { Layout::qwertz, "awsedftgzhujkolp\xc3\xb6", { { ";", 16 } }, 'y' },
    };
    for (const auto& l : layouts)
    {
        // The qwertz text is 18 bytes but 17 characters, because ö takes two bytes in UTF-8.
        // Decoding it first keeps the index equal to the position, and the length check keeps the
        // loop to 17 in range.
        const auto letters = juce::String::fromUTF8 (l.letters);
        ASSERT_EQ (letters.length(), 17);
        std::vector<std::pair<juce::juce_wchar, int>> cases;
        for (int i = 0; i < 17; ++i)
            cases.emplace_back (letters[i], i);
        for (const auto& [alternate, position] : l.alternates)
            cases.emplace_back (juce::String::fromUTF8 (alternate)[0], position);
        for (const auto& [c, position] : cases)
        {
            // A new Keys for each character starts again at base note 36 with nothing held, so one
            // event is the exact result of one press.
            Keys k;
            k.keys.setLayout (l.layout);
            EXPECT_TRUE (k.keys.keyPressed (typed (c))) << (int) l.layout << " " << (int) c;
            ASSERT_EQ (k.log.events.size(), 1u) << (int) l.layout << " " << (int) c;
            // Positions are semitones above the base note: on qwerty "w" is position 1 and gives
            // 37, ";" is position 16 and gives 52.
            EXPECT_EQ (k.log.events[0].note, 36 + position) << (int) l.layout << " " << (int) c;
            EXPECT_TRUE (k.state.isNoteOn (1, 36 + position));
        }
        // The octave keys; the "x" and the cursor keys in every layout. A capital ö (Shift) still plays.
        Keys k;
        k.keys.setLayout (l.layout);
        // The base note goes 36, 24 with the layout's letter, 36 with "x", 48 with the right
        // cursor key and back to 36 with the left one.
        EXPECT_TRUE (k.keys.keyPressed (typed (l.down)));
        EXPECT_EQ (k.keys.baseNote(), 24);
        EXPECT_TRUE (k.keys.keyPressed (typed ('x')));
        EXPECT_TRUE (k.keys.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
        EXPECT_EQ (k.keys.baseNote(), 48);
        EXPECT_TRUE (k.keys.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
        EXPECT_EQ (k.keys.baseNote(), 36);
        // A character without a position or an octave role is reported as not handled, so that
        // something else may use it.
        EXPECT_FALSE (k.keys.keyPressed (typed ('1'))) << (int) l.layout;
        EXPECT_TRUE (k.log.events.empty());
    }
    Keys k;
    k.keys.setLayout (Layout::qwertz);
    // Built by hand because typed() changes the case of a to z alone. 0xd6 is the capital of the ö
    // in the qwertz row, position 16, hence note 36 + 16 = 52.
    EXPECT_TRUE (k.keys.keyPressed (juce::KeyPress (0xd6, juce::ModifierKeys::shiftModifier, 0xd6)));
    EXPECT_TRUE (k.state.isNoteOn (1, 52));
}

TEST (ComputerKeys, ModifiersTheTopOfTheRangeAndThe33rdKey)
{
    Keys k;
    // Ctrl and Alt make the key unhandled, which leaves it free for shortcuts; Shift, further
    // down, does not stop a note.
    EXPECT_FALSE (k.keys.keyPressed (typed ('a', juce::ModifierKeys::ctrlModifier)));
    EXPECT_FALSE (k.keys.keyPressed (typed ('a', juce::ModifierKeys::altModifier)));
    EXPECT_TRUE (k.log.events.empty());
    EXPECT_TRUE (k.keys.keyPressed (typed ('A', juce::ModifierKeys::shiftModifier)));
    EXPECT_EQ (k.log.count (true), 1);

    // Seven steps of 12 take the base note from 36 to 120; the other three must leave it there.
    // The one held note is let go once, not once per step.
    for (int i = 0; i < 10; ++i)
        k.keys.shiftOctave (1);
    EXPECT_EQ (k.keys.baseNote(), 120); // and every earlier note was let go
    EXPECT_EQ (k.log.count (false), 1);
    // From base 120, position 16 would be 136 and position 11 would be 131, both above the highest
    // MIDI note, 127. The press still counts as handled, so the key does not wander on to another
    // receiver.
    EXPECT_TRUE (k.keys.keyPressed (typed (';'))); // 136: handled, nothing plays
    EXPECT_TRUE (k.keys.keyPressed (typed ('j'))); // 131
    EXPECT_EQ (k.log.count (true), 1);
    // Ten steps bring 120 down to 0, and the last two check that it stays there.
    for (int i = 0; i < 12; ++i)
        k.keys.shiftOctave (-1);
    EXPECT_EQ (k.keys.baseNote(), 0);

    // 32 slots: fake key codes, each a held "a"; the 33rd plays nothing but is handled.
    Keys full;
    // The text character picks the note and the key code tells the keys apart, so codes 1000 to
    // 1032 are 33 different keys that ask for the same note 36.
    for (int i = 0; i < 33; ++i)
        EXPECT_TRUE (full.keys.keyPressed (juce::KeyPress (1000 + i, {}, 'a')));
    EXPECT_EQ (full.log.count (true), 32);
    int held = 0;
    // Looks at the slots themselves, since the keyboard state can't show how many keys hold the
    // same note.
    for (const auto& slot : full.keys.heldKeys())
        held += slot.note == 36 ? 1 : 0;
    EXPECT_EQ (held, 32);
    // Switching off has to empty the slots and end the note in one go. After that a press is not
    // handled at all, unlike a press that finds no free slot.
    full.keys.setEnabled (false);
    EXPECT_FALSE (full.keys.anyHeld());
    EXPECT_FALSE (full.state.isNoteOn (1, 36));
    EXPECT_FALSE (full.keys.keyPressed (typed ('a')));
}

TEST (ComputerKeys, ANoteIsLetGoOnlyAfterItsKeyHasBeenUp15ms)
{
    Keys k;
    const auto a = typed ('a');
    // The key is marked as down before the press; otherwise the first releaseUpKeys() would
    // already start the wait.
    k.down.insert (a.getKeyCode());
    ASSERT_TRUE (k.keys.keyPressed (a));
    k.keys.releaseUpKeys();
    EXPECT_FALSE (k.keys.waiting());

    // Auto-repeat: up for 10 ms, then a press again: no second note, the wait starts over.
    k.down.clear();
    // This call is what notices that the key is up, at 1000 ms. The wait is counted from here, and
    // no note-off is sent yet.
    k.keys.releaseUpKeys();
    EXPECT_TRUE (k.keys.waiting());
    // 10 ms is under the limit of 15, so the note still sounds when the press arrives and that
    // press has to join it.
    k.now += 10.0;
    k.keys.releaseUpKeys();
    EXPECT_TRUE (k.keys.keyPressed (a));
    k.down.insert (a.getKeyCode());
    k.keys.releaseUpKeys();
    EXPECT_EQ (k.log.count (true), 1);
    EXPECT_EQ (k.log.count (false), 0);

    const struct
    {
        double after;
        bool released;
    } steps[] = { { 0.0, false }, { 14.9, false }, { 15.0, true } };
    // The second wait starts at 1010 ms. If the first one had survived the repeated press, the
    // step at 14.9 would already be 24.9 ms after it and the note would end too early.
    k.down.clear();
    const double up = k.now;
    // The steps build on each other: 0.0 starts the wait, 14.9 is just short of the limit, and
    // 15.0 shows that the limit itself is enough.
    for (const auto& s : steps)
    {
        k.now = up + s.after;
        k.keys.releaseUpKeys();
        EXPECT_EQ (k.log.count (false), s.released ? 1 : 0) << s.after;
        EXPECT_EQ (k.keys.waiting(), ! s.released) << s.after;
    }
    EXPECT_FALSE (k.keys.anyHeld());
    // One more call after the release must not send a second note-off.
    k.keys.releaseUpKeys();
    EXPECT_EQ (k.log.count (false), 1);
}

TEST (KeyboardLayouts, NamesAndLocalesClassify)
{
    // Takes locales, layout codes and display names through one function. The country can outweigh
    // the language: "fr_FR" is azerty, "fr_CH" qwertz and "fr_CA" qwerty. "be" alone counts as
    // Belgian, but "be_BY" does not. "Canadian French" contains "French" and still must give
    // qwerty, so the order in which names are matched matters.
    const std::pair<const char*, Layout> cases[] = {
        { "fr", Layout::azerty },          { "fr_FR.UTF-8", Layout::azerty },  { "fr_CH.UTF-8", Layout::qwertz },
        { "de", Layout::qwertz },          { "de_AT.UTF-8", Layout::qwertz },  { "fr_CA.UTF-8", Layout::qwerty },
        { "be_BY.UTF-8", Layout::qwerty }, { "be", Layout::azerty },           { "us", Layout::qwerty },
        { "", Layout::qwerty },            { "C", Layout::qwerty },            { "ch", Layout::qwertz },
        { "French (AZERTY)", Layout::azerty }, { "German", Layout::qwertz },  { "Canadian French", Layout::qwerty },
        { "QWERTZ", Layout::qwertz },      { "hu_HU", Layout::qwertz },        { "Belgian", Layout::azerty },
        { "serbian-latin", Layout::qwertz }, { "en_GB.UTF-8", Layout::qwerty },
    };
    for (const auto& [name, layout] : cases)
        EXPECT_EQ (ui::keys::keyboardLayoutFromName (name), layout) << name;
}

TEST (KeyboardLayouts, DetectionReadsTheKeyboardFileThenLcAllThenLang)
{
    TempHome home;
    const auto file = home.folder.getChildFile ("keyboard");
    // Each row sets sources that disagree, to show which one wins. In the first, the file beats
    // both locales, its first XKBLAYOUT line beats the later one, and "de" beats the "us" after
    // it. In the third, a file without a layout line leaves the choice to LC_ALL, which comes
    // before LANG.
    const struct
    {
        const char* fileText; // null: no file
        const char* lcAll;
        const char* lang;
        Layout expected;
    } cases[] = {
        { "XKBMODEL=\"pc105\"\nXKBLAYOUT=\"de,us\"\nXKBLAYOUT=\"fr\"\n", "en_US.UTF-8", "en_US.UTF-8", Layout::qwertz },
        { "XKBLAYOUT=fr\n", "", "", Layout::azerty },
        { "XKBMODEL=\"pc105\"\n", "fr_CH.UTF-8", "en_US.UTF-8", Layout::qwertz },
        { "XKBLAYOUT=\n", "de_DE.UTF-8", "", Layout::qwerty }, // 10 characters: the empty layout decides
        { nullptr, "", "fr_FR.UTF-8", Layout::azerty },
        { nullptr, "fr_CA.UTF-8", "fr_FR.UTF-8", Layout::qwerty },
        { nullptr, "", "", Layout::qwerty },
    };
    for (const auto& c : cases)
    {
        // Removes the file of the previous row, so that a row with null really runs without one.
        file.deleteFile();
        if (c.fileText != nullptr)
            file.replaceWithText (c.fileText);
        ui::keys::LayoutSources sources;
        sources.keyboardFile = file;
        // Any name other than LC_ALL is answered with the LANG value. The row is captured by
        // reference, which holds because sources lives no longer than one pass of the loop.
        sources.environment = [&c] (const char* name) { return juce::String (juce::String (name) == "LC_ALL" ? c.lcAll : c.lang); };
        EXPECT_EQ (ui::keys::detectKeyboardLayout (sources), c.expected) << (c.fileText ? c.fileText : "(no file)") << c.lcAll;
    }
}

TEST (KeyboardLayouts, HelpTextsAndOctaveLabels)
{
    // Compares the whole text, so a change of wording has to be made here too. The three escaped
    // bytes are the UTF-8 form of the ellipsis, which is why the text goes through fromUTF8.
    EXPECT_EQ (ui::keys::helpTexts (Layout::qwerty).keys,
               juce::String::fromUTF8 ("Keyboard: the computer keys play notes (A S D F\xe2\x80\xa6 white keys, W E T Y\xe2\x80\xa6 "
                                       "black keys, Z / X octave; QWERTY, change it in Settings). Turn it off to play only "
                                       "from a MIDI keyboard."));
    const std::pair<Layout, const char*> labels[] = { { Layout::qwerty, "Z / X" }, { Layout::azerty, "W / X" }, { Layout::qwertz, "Y / X" } };
    for (const auto& [layout, label] : labels)
    {
        // keyLabel takes the layout as a number, so the enum is cast. The same label must turn up
        // in the octave help, or the two texts would name different keys.
        EXPECT_EQ (ui::keys::keyLabel ((int) layout), label);
        EXPECT_EQ (ui::keys::helpTexts (layout).octave, "Octave of the computer keys (" + juce::String (label) + ")");
    }
    // The letters in the help follow the layout: the white keys start with Q on azerty, and the
    // last black key named is Z on qwertz.
    EXPECT_TRUE (ui::keys::helpTexts (Layout::azerty).keys.startsWith ("Keyboard: the computer keys play notes (Q S D F"));
    EXPECT_TRUE (ui::keys::helpTexts (Layout::qwertz).keys.contains ("W E T Z"));
}

// A key handed on to the host goes out as the X11 key symbol the server gave the framework.
TEST (HostKeys, KeysMapBackToTheirX11Symbols)
{
    using juce::KeyPress;
    const juce::ModifierKeys none, shift (juce::ModifierKeys::shiftModifier), ctrl (juce::ModifierKeys::ctrlModifier);
    const struct
    {
        KeyPress key;
        // X11 key symbols are unsigned long; 0 stands for a key that has none.
        unsigned long symbol;
    } cases[] = {
        { KeyPress (KeyPress::spaceKey, none, ' '), 0x20 },           // space, the host's transport
        { KeyPress ('A', shift, 'A'), 0x41 },                           // a capital: its own symbol, Shift in the state
        { KeyPress ('a', ctrl, 1), 0x61 },                              // with Ctrl the character is a control code
        { KeyPress (KeyPress::returnKey, none, '\r'), 0xff0d },
        { KeyPress (KeyPress::escapeKey), 0xff1b },
        { KeyPress (KeyPress::tabKey, none, '\t'), 0xff09 },
        { KeyPress (KeyPress::leftKey), 0xff51 },
        { KeyPress (KeyPress::deleteKey), 0xffff },
        { KeyPress (KeyPress::F11Key), 0xffc8 },
        { KeyPress (0xe9, none, 0xe9), 0xe9 },                          // Latin-1: the code point
        { KeyPress (0x20ac, none, 0x20ac), 0x010020ac },                // beyond Latin-1: the Unicode range
        { KeyPress (0x7f, none, 0x7f), 0 },                             // no symbol: not passed on
    };
    // Escape and the cursor keys are built without a text character, so their symbol has to come
    // from the key code. For characters above Latin-1 the symbol is 0x01000000 plus the code
    // point: 0x20ac gives 0x010020ac.
    for (const auto& c : cases)
        EXPECT_EQ (ui::HostKeys::keySymbol (c.key), c.symbol) << c.key.getKeyCode();
}

struct ContentKeys : ContentFixture
{
    NoteLog log;
    // The base class goes first because processor and probe() are used right after it. The
    // computer keys are switched on explicitly, so the tests don't depend on how the editor
    // starts.
    void SetUp() override
    {
        ContentFixture::SetUp();
        processor->keyboardState().addListener (&log);
        probe().computerKeys.setEnabled (true);
    }
    // The reverse order of SetUp: the log must leave the keyboard state while the fixture still
    // holds the processor.
    void TearDown() override
    {
        processor->keyboardState().removeListener (&log);
        ContentFixture::TearDown();
    }
    int moduleCount() const { return (int) processor->currentPatch().patch.modules.size(); }
};

TEST_F (ContentKeys, DeleteRemovesTheSelectedMacroFirstAndNeverTheOutput)
{
    loadText (patchWithMacros (2));
    ui::Selection macro;
    // In these tests kind 2 goes with the macro index and kind 1 with target, a module within a
    // chain.
    macro.kind = 2;
    macro.macro = 0;
    content->select (macro);
    EXPECT_TRUE (content->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_EQ ((int) processor->currentPatch().patch.macros.size(), 1);
    EXPECT_EQ (moduleCount(), 2);

    ui::Selection output;
    output.kind = 1;
    output.target.chain = 0;
    output.target.module = 1; // "out"
    content->select (output);
    // Backspace acts like Delete. On the output module the key is handled, but the patch keeps
    // both modules.
    EXPECT_TRUE (content->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
    EXPECT_EQ (moduleCount(), 2);
    content->select ({});
    EXPECT_TRUE (content->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey))); // nothing selected: still handled
    ui::Selection osc = output;
    osc.target.module = 0;
    content->select (osc);
    EXPECT_TRUE (content->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_EQ (moduleCount(), 1);
}

TEST_F (ContentKeys, StepEntryTakesBackspaceSpaceAndEscapeBeforeDeleteAndLinking)
{
    loadText (patchWithMacros (1));
    ui::Selection osc;
    osc.kind = 1;
    osc.target.module = 0;
    content->select (osc);
    // Puts the canvas into linking and step entry at once, with a module selected as well, so that
    // each key has several possible takers and the order among them shows.
    probe().canvas.linkingMacro = 0;
    probe().canvas.stepEntryNode = 0;
    probe().canvas.stepCursor = 1;
    // The first Backspace moves the cursor from 1 to 0. The second finds it at the start and must
    // still be swallowed, or it would delete the selected module.
    EXPECT_TRUE (content->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
    EXPECT_TRUE (content->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
    EXPECT_EQ (probe().canvas.stepCursor, 0);
    EXPECT_EQ (moduleCount(), 2); // nothing deleted
    EXPECT_TRUE (content->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (probe().canvas.stepEntryNode, -1);
    EXPECT_EQ (probe().canvas.linkingMacro, 0); // linking untouched by the first Esc
    EXPECT_TRUE (content->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (probe().canvas.linkingMacro, -1);
    // Not recording, not linking: Space and Esc are not the editor's, so a host gets them.
    EXPECT_FALSE (content->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FALSE (content->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (content->keyPressed (juce::KeyPress (juce::KeyPress::F11Key))); // no full-screen hook in a plug-in
}

TEST_F (ContentKeys, UndoRedoShortcutsNotesAndABlockingCard)
{
    loadText (patchWithMacros (0));
    // One edit gives an undo depth of 1 and nothing to redo, the state from which the table below
    // starts.
    content->editPatch (masterLevel (-3.0));
    ASSERT_EQ (instrument->undoDepth(), 1);
    // The rows run in order and each starts from the depths the previous one left: undo 1 and redo
    // 0 become 0 and 1, then 1 and 0, and so on. The text character is 0, so a shortcut has to be
    // recognised by key code and modifiers.
    const struct
    {
        juce::KeyPress key;
        int undo, redo;
    } shortcuts[] = {
        { juce::KeyPress ('Z', juce::ModifierKeys::ctrlModifier, 0), 0, 1 },
        { juce::KeyPress ('Z', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0), 1, 0 },
        { juce::KeyPress ('Z', juce::ModifierKeys::ctrlModifier, 0), 0, 1 },
        { juce::KeyPress ('Y', juce::ModifierKeys::ctrlModifier, 0), 1, 0 },
    };
    for (const auto& s : shortcuts)
    {
        EXPECT_TRUE (content->keyPressed (s.key)) << s.key.getTextDescription();
        EXPECT_EQ (instrument->undoDepth(), s.undo) << s.key.getTextDescription();
        EXPECT_EQ (instrument->redoDepth(), s.redo) << s.key.getTextDescription();
    }
    EXPECT_FALSE (content->keyPressed (typed ('a', juce::ModifierKeys::ctrlModifier)));
    EXPECT_TRUE (log.events.empty());

    EXPECT_TRUE (content->keyPressed (typed ('a')));
    EXPECT_EQ (log.count (true), 1);
    // "x" moves the octave up while "a" is held, so the held note ends right away, without a key
    // release.
    EXPECT_TRUE (content->keyPressed (typed ('x')));
    EXPECT_EQ (probe().playingBar.octaveText, "C3"); // the bar follows the octave at once
    EXPECT_EQ (log.count (false), 1);

    juce::Component card;
    // A visible child with this property blocks the keys. They are reported as handled yet do
    // nothing: no second note-on, and the undo depth stays at 1.
    card.getProperties().set (MarlinEditor::Content::blocksKeysProperty, true);
    content->addAndMakeVisible (card);
    EXPECT_TRUE (content->keyPressed (typed ('a')));
    EXPECT_TRUE (content->keyPressed (juce::KeyPress ('Z', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ (log.count (true), 1);
    EXPECT_EQ (instrument->undoDepth(), 1);
    EXPECT_FALSE (content->keyStateChanged (false));
    content->removeChildComponent (&card);

    // With the card gone, the result depends on the switch alone. The press is now unhandled
    // instead of swallowed, and the octave button is dimmed.
    content->setComputerKeys (false);
    EXPECT_FALSE (content->keyPressed (typed ('a')));
    EXPECT_LT (probe().playingBar.octaveUp.getAlpha(), 0.5f);
}

TEST_F (ContentKeys, ATextFieldWithTheFocusGetsEveryKey)
{
    loadText (patchWithMacros (1));
    content->setBounds (0, 0, 900, 600);
    // A component can take the keyboard focus just when it is showing in a window, so this test
    // needs the content on the desktop.
    content->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    content->setVisible (true);
    juce::TextEditor field;
    content->addAndMakeVisible (field);
    field.setBounds (10, 10, 200, 24);
    field.grabKeyboardFocus();
    pump();
    // Stops here without the focus, since the checks below would then say nothing about a text
    // field. The argument false leaves out focus held by a child.
    ASSERT_TRUE (field.hasKeyboardFocus (false));
    // A macro is selected so that Delete would have something to remove if the content took the
    // key.
    ui::Selection macro;
    macro.kind = 2;
    macro.macro = 0;
    content->select (macro);
    for (const auto& key : { typed ('a'), juce::KeyPress (juce::KeyPress::deleteKey), juce::KeyPress ('Z', juce::ModifierKeys::ctrlModifier, 0) })
        EXPECT_FALSE (content->keyPressed (key)) << key.getTextDescription();
    EXPECT_TRUE (log.events.empty());
    EXPECT_EQ ((int) processor->currentPatch().patch.macros.size(), 1);
    EXPECT_FALSE (content->keyStateChanged (true));
    content->removeChildComponent (&field);
    content->removeFromDesktop();
}

// A real key held and let go on the virtual display, with the release and press pairs of
// auto-repeat in between: one note, ending 15 ms or more after the key went up.
TEST_F (ContentKeys, AHeldKeyOnTheDisplayPlaysOneNoteAndEndsAfterItsKeyIsUp)
{
    const auto xdotool = juce::File ("/usr/bin/xdotool");
    if (! xdotool.existsAsFile() || std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs xdotool and an X display";
    loadText (patchWithMacros (0));
    content->setBounds (0, 0, 900, 600);
    content->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    content->setVisible (true);
    content->toFront (true);
    // Runs the message loop in slices of 5 ms until the time is over. Key events and timers are
    // served on this thread, so a plain sleep would hold them up.
    const auto pumpFor = [] (int ms) {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    };
    // Starts the tool with the arguments split at spaces and waits up to 5 seconds for it. No
    // messages are dispatched meanwhile, so each call is followed by pumpFor. The lambda returns
    // nothing because ASSERT_TRUE needs a void function.
    const auto run = [&xdotool] (const juce::String& args) {
        juce::ChildProcess p;
        juce::StringArray command { xdotool.getFullPathName() };
        command.addTokens (args, " ", "");
        ASSERT_TRUE (p.start (command, 0));
        p.waitForProcessToFinish (5000);
    };
    pumpFor (300);
    run ("mousemove 450 300");
    content->grabKeyboardFocus();
    pumpFor (200);
    ASSERT_TRUE (content->hasKeyboardFocus (true));

    run ("keydown a");
    pumpFor (300);
    // What auto-repeat sends while a key is held: a release and a press back to back.
    for (int i = 0; i < 4; ++i)
    {
        // Both actions go into one call of the tool, because starting a second process between
        // them could stretch the gap beyond the release wait and split the note in two.
        run ("keyup --delay 0 a keydown --delay 0 a");
        pumpFor (100);
    }
    // Taken before the tool is started, so it is earlier than the real release. The measured time
    // can be longer than the wait, but not shorter unless the note ended too soon.
    const double beforeUp = NoteLog::steadyMs();
    run ("keyup a");
    pumpFor (300);
    content->removeFromDesktop();

    // These stop the test on a wrong count, because the events are read by index below.
    ASSERT_EQ (log.count (true), 1);
    ASSERT_EQ (log.count (false), 1);
    EXPECT_EQ (log.events[0].note, 36);
    EXPECT_GE (log.events[1].ms - beforeUp, ComputerKeyboard::releaseMs);
}
} // namespace kt::test

namespace kt::test
{
// The stored layout is the one the computer keys play and the playing bar explains.
TEST_F (EditorFixture, TheStoredKeyLayoutIsPlayedAndExplained)
{
    const struct
    {
        const char* stored;
        ui::keys::Layout layout;
    } cases[] = { { "AZERTY", ui::keys::Layout::azerty }, { "QWERTZ", ui::keys::Layout::qwertz }, { "QWERTY", ui::keys::Layout::qwerty } };
    for (const auto& c : cases)
    {
        // The settings are written before the editor is made, and each case makes a new one, so
        // the layout found in it comes from the stored value.
        writeSettings (juce::String ("<VALUE name=\"keyLayout\" val=\"") + c.stored + "\"/>");
        auto editor = makeEditor();
        auto& content = editor->getContent();
        const ContentProbe parts (content);
        EXPECT_EQ (parts.computerKeys.layout(), c.layout) << c.stored;
        EXPECT_EQ (parts.playingBar.keysButton.getTooltip(), ui::keys::helpTexts (c.layout).keys) << c.stored;
    }
}
} // namespace kt::test
