// The on-screen keyboard and the audio thread: keys pressed on the screen sound from the next
// block, notes that come in as MIDI show on the keyboard once the message thread takes them, and
// the block never waits for the keyboard state's lock.

#include "ProcessorTestSupport.h"
#include "support/AllocCounter.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace kt
{
namespace
{
using test::cc;
using test::midiOf;
using test::noteOff;
using test::noteOn;

constexpr int on = EngineEvent::noteOnEvent;
constexpr int off = EngineEvent::noteOffEvent;

struct Ev
{
    int offset;
    int type;
    int number;
    float value;
};

bool operator== (const Ev& a, const Ev& b)
{
    return a.offset == b.offset && a.type == b.type && a.number == b.number && std::abs (a.value - b.value) < 1.0e-6f;
}

std::ostream& operator<< (std::ostream& os, const Ev& e)
{
    return os << "{" << e.offset << ", " << e.type << ", " << e.number << ", " << e.value << "}";
}

struct ChannelNote
{
    int channel;
    int note;
    bool operator== (const ChannelNote&) const = default;
};

std::ostream& operator<< (std::ostream& os, const ChannelNote& n)
{
    return os << n.channel << ":" << n.note;
}

// What the keyboard's other listeners (the canvas's step entry) hear.
struct HeardNotes : juce::MidiKeyboardState::Listener
{
    std::vector<ChannelNote> ons, offs;
    void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float) override { ons.push_back ({ channel, note }); }
    void handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float) override { offs.push_back ({ channel, note }); }
};

class ProcessorKeyboard : public test::ProcessorFixture
{
public:
    void SetUp() override
    {
        ProcessorFixture::SetUp();
        prepare();
    }

    std::vector<Ev> events() const
    {
        std::vector<Ev> list;
        for (const auto& e : processor->midiFrontEnd().events())
            list.push_back ({ e.offset, e.type, (int) e.data, e.value });
        return list;
    }

    std::vector<ChannelNote> shownKeys()
    {
        std::vector<ChannelNote> keys;
        for (int channel = 1; channel <= 16; ++channel)
            for (int note = 0; note < 128; ++note)
                if (processor->keyboardState().isNoteOn (channel, note))
                    keys.push_back ({ channel, note });
        return keys;
    }
};

TEST_F (ProcessorKeyboard, ScreenKeysPlayOnceAtTheNextBlocksFirstSampleAfterTheHostsNotesThere)
{
    struct Press
    {
        bool down;
        int channel;
        int note;
        float velocity;
    };
    struct Case
    {
        const char* name;
        std::vector<Press> presses;
        std::vector<std::pair<juce::MidiMessage, int>> host;
        std::vector<Ev> expected;
    };
    const std::vector<Case> cases {
        { "one key", { { true, 1, 64, 0.9f } }, {}, { { 0, on, 64, 114.0f / 127.0f } } },
        { "pressed and let go between two blocks", { { true, 1, 60, 1.0f }, { false, 1, 60, 0.0f } }, {},
          { { 0, on, 60, 1.0f }, { 0, off, 60, 0.0f } } },
        { "another channel", { { true, 3, 67, 0.5f } }, {}, { { 0, on, 67, 64.0f / 127.0f } } },
        { "beside the host's notes", { { true, 1, 72, 1.0f } }, { { noteOn (48, 127), 0 }, { noteOn (50, 127), 10 } },
          { { 0, on, 48, 1.0f }, { 0, on, 72, 1.0f }, { 10, on, 50, 1.0f } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (const auto& p : c.presses)
        {
            if (p.down)
                processor->keyboardState().noteOn (p.channel, p.note, p.velocity);
            else
                processor->keyboardState().noteOff (p.channel, p.note, p.velocity);
        }
        juce::MidiBuffer host;
        for (const auto& [m, at] : c.host)
            host.addEvent (m, at);
        run (host);
        EXPECT_EQ (events(), c.expected);
        run();
        EXPECT_EQ (events(), std::vector<Ev> {}); // taken once
        processor->keyboardState().allNotesOff (0);
        processor->prepareToPlay (48000.0, 512);
    }
}

TEST_F (ProcessorKeyboard, IncomingNotesShowOnTheKeyboardFromTheMessageThreadAndAreNotSentBack)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<juce::MidiMessage, int>> midi;
        std::vector<ChannelNote> shown;
    };
    const auto onCh = [] (int channel, int note) { return juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100); };
    const std::vector<Case> cases {
        { "a note", { { noteOn (60), 3 } }, { { 1, 60 } } },
        { "on two channels", { { onCh (3, 64), 0 }, { onCh (16, 40), 9 } }, { { 3, 64 }, { 16, 40 } } },
        { "on and off in one block", { { noteOn (60), 0 }, { noteOff (60), 5 } }, {} },
        { "off as a note-on of velocity 0", { { noteOn (62), 0 }, { juce::MidiMessage::noteOn (1, 62, (juce::uint8) 0), 5 } }, {} },
        { "all notes off on its channel only", { { noteOn (60), 0 }, { onCh (2, 67), 1 }, { cc (123, 0), 2 } }, { { 2, 67 } } },
        { "controllers, bends and SysEx show nothing",
          { { cc (64, 127), 0 }, { juce::MidiMessage::pitchWheel (1, 9000), 1 }, { juce::MidiMessage::createSysExMessage ("ab", 2), 2 } }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HeardNotes heard;
        processor->keyboardState().addListener (&heard);
        juce::MidiBuffer midi;
        for (const auto& [m, at] : c.midi)
            midi.addEvent (m, at);
        run (midi);
        EXPECT_TRUE (heard.ons.empty()); // the audio thread leaves the keyboard state alone
        processor->showIncomingNotes();
        EXPECT_EQ (shownKeys(), c.shown);
        for (const auto& key : c.shown)
            EXPECT_NE (std::find (heard.ons.begin(), heard.ons.end(), key), heard.ons.end()) << key;

        run();
        EXPECT_EQ (events(), std::vector<Ev> {}); // shown, not played again

        // Let go by the MIDI that played them, the keys go dark.
        juce::MidiBuffer release;
        for (const auto& key : c.shown)
            release.addEvent (juce::MidiMessage::noteOff (key.channel, key.note), 0);
        run (release);
        processor->showIncomingNotes();
        EXPECT_EQ (shownKeys(), std::vector<ChannelNote> {});
        run();
        EXPECT_EQ (events(), std::vector<Ev> {});
        processor->keyboardState().removeListener (&heard);
    }
}

// Too many notes between two ticks lose some note-offs, and preparing forgets every key: either
// way, from the next block on, no key stays lit for a note that may have ended, and a key held on
// the screen stays down.
TEST_F (ProcessorKeyboard, ShownIncomingKeysAreLetGoWhenNoteOffsMayBeLost)
{
    struct Case
    {
        const char* name;
        bool screenKeyKept;
        std::function<void()> lose;
    };
    const std::vector<Case> cases {
        { "more notes than the queue holds", true, [this]
          {
              // A held note, then note pairs past the queue's room, then its release.
              juce::MidiBuffer flood;
              flood.addEvent (noteOn (60), 0);
              for (int i = 0; i < MidiFrontEnd::incomingNoteCapacity * 3 / 4; ++i)
              {
                  const int note = 61 + i % 60;
                  flood.addEvent (noteOn (note), 1 + i % 500);
                  flood.addEvent (noteOff (note), 1 + i % 500);
              }
              flood.addEvent (noteOff (60), 511);
              run (flood);
          } },
        { "prepared again", false, [this]
          {
              run (midiOf ({ { noteOn (60), 0 }, { noteOn (64), 0 } }));
              processor->prepareToPlay (48000.0, 512);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor->keyboardState().noteOn (1, 30, 1.0f);
        run();
        c.lose();
        run();
        processor->showIncomingNotes();
        const auto expected = c.screenKeyKept ? std::vector<ChannelNote> { { 1, 30 } } : std::vector<ChannelNote> {};
        EXPECT_EQ (shownKeys(), expected);
        // A later note shows as ever.
        run (midiOf ({ { noteOn (90), 0 } }));
        processor->showIncomingNotes();
        EXPECT_TRUE (processor->keyboardState().isNoteOn (1, 90));
        processor->keyboardState().allNotesOff (0);
        processor->prepareToPlay (48000.0, 512);
        processor->showIncomingNotes();
    }
}

// A key being pressed holds the keyboard state's lock (here a listener of the keyboard keeps it
// held); a block meanwhile completes without it and allocates nothing, and the key plays in a
// block once pressed.
TEST_F (ProcessorKeyboard, ABlockCompletesWhileAKeyPressHoldsTheKeyboardsLock)
{
    struct SlowListener : juce::MidiKeyboardState::Listener
    {
        std::mutex m;
        std::condition_variable cv;
        bool entered = false, released = false;
        void handleNoteOn (juce::MidiKeyboardState*, int, int, float) override
        {
            std::unique_lock lock (m);
            entered = true;
            cv.notify_all();
            cv.wait (lock, [this] { return released; });
        }
        void handleNoteOff (juce::MidiKeyboardState*, int, int, float) override {}
        void release()
        {
            const std::lock_guard lock (m);
            released = true;
            cv.notify_all();
        }
    } slow;

    run (midiOf ({ { noteOn (50), 0 } })); // a block with work before
    processor->showIncomingNotes();
    processor->keyboardState().addListener (&slow);
    std::thread presser ([this] { processor->keyboardState().noteOn (1, 64, 0.9f); });
    {
        std::unique_lock lock (slow.m);
        slow.cv.wait (lock, [&] { return slow.entered; });
    }

    juce::AudioBuffer<float> audio (2, 512);
    std::vector<Ev> during;
    auto midi = midiOf ({ { noteOn (52), 7 } });
    auto block = std::async (std::launch::async, [&]
    {
        test::AllocGuard guard;
        processor->processBlock (audio, midi);
        const auto allocations = guard.count();
        during = events();
        return allocations;
    });
    // Generous: a block takes well under a millisecond; a block waiting for the lock never ends
    // until the press is let through below.
    const bool completed = block.wait_for (std::chrono::seconds (10)) == std::future_status::ready;
    slow.release();
    presser.join();
    EXPECT_TRUE (completed) << "the block waited for the keyboard state's lock";
    EXPECT_EQ (block.get(), 0u);
    processor->keyboardState().removeListener (&slow);

    EXPECT_NE (std::find (during.begin(), during.end(), Ev { 7, on, 52, 100.0f / 127.0f }), during.end());

    // The press reaches the engine in whichever block follows its turn in the keyboard's listeners.
    run();
    auto played = events();
    played.insert (played.begin(), during.begin(), during.end());
    const Ev pressed { 0, on, 64, 114.0f / 127.0f };
    EXPECT_EQ (std::count (played.begin(), played.end(), pressed), 1);
    EXPECT_TRUE (processor->midiFrontEnd().isKeyDown (64));
}
// The count of keys down that every block's record carries follows the keys through every way they
// go up or down: pressed twice, let go twice, by a note-on of velocity 0, under the pedal, and all at
// once by the all-notes-off commands and a stop; the hold switch counts as one more.
TEST (MidiFrontEndKeys, NotesDownFollowsEveryWayAKeyMoves)
{
    struct Step
    {
        const char* what;
        std::vector<std::pair<juce::MidiMessage, int>> messages;
        bool hold;
        int notesDown;
    };
    const std::vector<Step> steps {
        { "two keys", { { noteOn (60, 100), 0 }, { noteOn (64, 100), 3 } }, false, 2 },
        { "a key pressed again", { { noteOn (60, 90), 0 } }, false, 2 },
        { "a key let go", { { noteOff (64), 0 } }, false, 1 },
        { "the same key let go again", { { noteOff (64), 0 } }, false, 1 },
        { "velocity 0 lets go", { { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0), 0 } }, false, 0 },
        { "the pedal keeps the note, not the key", { { cc (64, 127), 0 }, { noteOn (62, 100), 1 }, { noteOff (62), 2 } }, false, 0 },
        { "pedal up, keys down", { { cc (64, 0), 0 }, { noteOn (62, 100), 1 }, { noteOn (67, 100), 2 } }, false, 2 },
        { "all notes off", { { cc (123, 0), 0 } }, false, 0 },
        { "keys after it", { { noteOn (48, 100), 0 }, { noteOn (50, 100), 0 }, { noteOn (52, 100), 0 } }, false, 3 },
        { "all sound off", { { cc (120, 0), 0 } }, false, 0 },
        { "the hold switch on, one key", { { noteOn (70, 100), 0 } }, true, 2 },
        { "the key let go while held", { { noteOff (70), 0 } }, true, 1 },
        { "the hold switch off", {}, false, 0 },
    };
    MidiFrontEnd front;
    front.prepare();
    for (const auto& step : steps)
    {
        front.setHoldNotes (step.hold);
        juce::MidiBuffer midi;
        for (const auto& [message, offset] : step.messages)
            midi.addEvent (message, offset);
        front.readBlock (midi, 64);
        EXPECT_EQ (front.notesDown(), step.notesDown) << step.what;
        int counted = step.hold ? 1 : 0;
        for (int note = 0; note < 128; ++note)
            counted += front.isKeyDown (note) ? 1 : 0;
        EXPECT_EQ (front.notesDown(), counted) << step.what << ": the count and the keys agree";
    }

    // A stop forgets every key.
    juce::MidiBuffer two;
    two.addEvent (noteOn (40, 100), 0);
    two.addEvent (noteOn (41, 100), 0);
    front.readBlock (two, 64);
    ASSERT_EQ (front.notesDown(), 2);
    front.prepare();
    EXPECT_EQ (front.notesDown(), 0);
}

} // namespace
} // namespace kt
