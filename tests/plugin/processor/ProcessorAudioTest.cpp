/*
 * Drives a MarlinProcessor block by block, as a host would, and checks both the MIDI events it
 * derives and the audio it renders. Most tests use a fixture that is prepared at 48000 Hz with
 * blocks of 512 samples: run() passes one block through processBlock, then the front end's event
 * list, the meters, the recorder or the scopes are read. What they read belongs to the latest
 * block, while keys, pedal, hold and voices carry over from one block to the next, so the order of
 * the run() calls matters. The last tests make their own processors to compare different histories
 * before a prepare.
 */
#include "ProcessorTestSupport.h"
#include "support/AllocCounter.h"
#include "dsp/blocks/DisplayCurves.h"
#include "plugin/ProductConstants.h"

#include <algorithm>
#include <cstring>
#include <functional>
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

// An engine event cut down to the three integers that identify it, so that a whole block compares
// with an expected list in one EXPECT_EQ. The float value is left out, and tests that need it read
// the front end's own events.
struct Ev
{
    // Sample position of the event within the block.
    int offset;
    int type;
    // The note or controller number. It is 0 for pitch bend and channel pressure, which have no
    // number.
    int number;
};

bool operator== (const Ev& a, const Ev& b)
{
    return a.offset == b.offset && a.type == b.type && a.number == b.number;
}

// GoogleTest prints a failed comparison through this. It finds the operator by argument-dependent
// lookup, so it has to stay in the same namespace as Ev.
std::ostream& operator<< (std::ostream& os, const Ev& e)
{
    return os << "{" << e.offset << ", " << e.type << ", " << e.number << "}";
}

// Prepares the processor with captures on before each test, so that the recorder works alongside
// the blocks in these tests too, including those that count allocations.
class ProcessorAudio : public test::ProcessorFixture
{
public:
    void SetUp() override
    {
        ProcessorFixture::SetUp();
        // Captures switched on, so that the blocks fill the recorder's rings as well.
        ASSERT_TRUE (diagnosticsFolder().createDirectory());
        // The marker has to be there before prepare(), so that the tests start from a processor
        // prepared with captures on.
        ASSERT_TRUE (diagnosticsFolder().getChildFile ("enabled").create());
        prepare();
    }

    // Copies the front end's list as the latest block left it. Events from earlier blocks are gone
    // by then, so call this before the next run().
    std::vector<Ev> events() const
    {
        std::vector<Ev> list;
        for (const auto& e : processor->midiFrontEnd().events())
            list.push_back ({ e.offset, e.type, (int) e.data });
        return list;
    }

    // Renders one block and returns its events in the order the front end made them. The peak that
    // run() returns is dropped here.
    std::vector<Ev> eventsOfBlock (juce::MidiBuffer midi, int samples = 512)
    {
        run (midi, samples);
        return events();
    }

    static constexpr int on = EngineEvent::noteOnEvent;
    static constexpr int off = EngineEvent::noteOffEvent;
};

// A note-on with velocity 0 is a note-off in MIDI, so key 64 gives an off event and does not count
// as down. The off for 61 is passed on although that key was never pressed.
TEST_F (ProcessorAudio, NotesBecomeTimedEventsWithVelocity)
{
    run (midiOf ({ { noteOn (60, 127), 10 }, { noteOn (64, 0), 20 }, { noteOff (61), 30 } }));
    EXPECT_EQ (events(), (std::vector<Ev> { { 10, on, 60 }, { 20, off, 64 }, { 30, off, 61 } }));
    EXPECT_FLOAT_EQ (processor->midiFrontEnd().events()[0].value, 1.0f);
    EXPECT_TRUE (processor->midiFrontEnd().isKeyDown (60));
    EXPECT_FALSE (processor->midiFrontEnd().isKeyDown (64));
}

// Positions past the end are moved to the last sample instead of being dropped: in a block of 512,
// both 512 and 9000 become 511. The events keep their order, so a late note is still played.
TEST_F (ProcessorAudio, EventOffsetsStayInsideTheBlock)
{
    const auto list = eventsOfBlock (midiOf ({ { noteOn (60), 0 }, { noteOn (61), 511 }, { noteOn (62), 512 }, { noteOn (63), 9000 } }));
    EXPECT_EQ (list, (std::vector<Ev> { { 0, on, 60 }, { 511, on, 61 }, { 511, on, 62 }, { 511, on, 63 } }));
}

TEST_F (ProcessorAudio, ControllersBendAndPressureCarryTheirValues)
{
    struct Case
    {
        juce::MidiMessage message;
        int type;
        int number;
        float value;
    };
    // Seven-bit values are divided by 127. The bend is (value - 8192) / 8192, so 0 gives -1, 8192
    // gives 0 and 16383 gives 8191 / 8192, just short of 1. The messages on channels 3 and 16 show
    // that the channel does not matter here.
    const Case cases[] = {
        { cc (1, 127), EngineEvent::controllerEvent, 1, 1.0f },
        { cc (2, 64), EngineEvent::controllerEvent, 2, 64.0f / 127.0f },
        { cc (11, 0), EngineEvent::controllerEvent, 11, 0.0f },
        { juce::MidiMessage::pitchWheel (1, 0), EngineEvent::pitchBendEvent, 0, -1.0f },
        { juce::MidiMessage::pitchWheel (1, 8192), EngineEvent::pitchBendEvent, 0, 0.0f },
        { juce::MidiMessage::pitchWheel (1, 16383), EngineEvent::pitchBendEvent, 0, 8191.0f / 8192.0f },
        { juce::MidiMessage::channelPressureChange (3, 127), EngineEvent::channelPressureEvent, 0, 1.0f },
        { juce::MidiMessage::aftertouchChange (16, 61, 32), EngineEvent::polyPressureEvent, 61, 32.0f / 127.0f },
    };
    for (const auto& c : cases)
    {
        // A new buffer for each case, so that the size check sees exactly one event and a message
        // that was split or doubled would fail.
        juce::MidiBuffer midi;
        midi.addEvent (c.message, 5);
        run (midi);
        ASSERT_EQ (processor->midiFrontEnd().events().size(), 1u) << c.message.getDescription();
        const auto& e = processor->midiFrontEnd().events()[0];
        EXPECT_EQ (e.offset, 5);
        EXPECT_EQ (e.type, c.type) << c.message.getDescription();
        EXPECT_EQ ((int) e.data, c.number) << c.message.getDescription();
        EXPECT_FLOAT_EQ (e.value, c.value) << c.message.getDescription();
    }

    // Program changes, clock and SysEx have no engine event, so a block with only these leaves the
    // list empty.
    juce::MidiBuffer ignored;
    ignored.addEvent (juce::MidiMessage::programChange (1, 4), 0);
    ignored.addEvent (juce::MidiMessage::midiClock(), 1);
    const juce::uint8 sysex[] = { 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a };
    ignored.addEvent (juce::MidiMessage::createSysExMessage (sysex, (int) sizeof (sysex)), 2);
    EXPECT_TRUE (eventsOfBlock (ignored).empty());
}

// The note-off arrives while the pedal is down, so the first block reports only the note-on and
// marks 60 as sustained. The off then comes at the pedal's own position, 300, and not at the 20
// where the key went up.
TEST_F (ProcessorAudio, SustainPedalDelaysTheNoteOffToThePedalRelease)
{
    EXPECT_EQ (eventsOfBlock (midiOf ({ { noteOn (60), 0 }, { cc (64, 127), 10 }, { noteOff (60), 20 } })),
               (std::vector<Ev> { { 0, on, 60 } }));
    EXPECT_TRUE (processor->midiFrontEnd().isSustained (60));
    // 63 is the highest controller value that counts as pedal up. The next test presses the pedal
    // with 64, the lowest that counts as down.
    EXPECT_EQ (eventsOfBlock (midiOf ({ { cc (64, 63), 300 } })), (std::vector<Ev> { { 300, off, 60 } }));
    EXPECT_FALSE (processor->midiFrontEnd().isPedalDown());
    EXPECT_FALSE (processor->midiFrontEnd().isSustained (60));
}

TEST_F (ProcessorAudio, SustainPedalKeepsAKeyThatIsDownAgain)
{
    // The second press at 3 turns 60 from a sustained note back into a held one. Lifting the pedal
    // must then release nothing, or the note would stop under the player's finger.
    run (midiOf ({ { cc (64, 64), 0 }, { noteOn (60), 1 }, { noteOff (60), 2 }, { noteOn (60), 3 } }));
    EXPECT_EQ (eventsOfBlock (midiOf ({ { cc (64, 0), 7 } })), std::vector<Ev> {}) << "the key is still down";
}

TEST_F (ProcessorAudio, HoldLatchesChordsUntilTheNextChordOrHoldOff)
{
    processor->setHoldNotes (true);
    // Both keys go up at 100 without an off event, because hold has latched them.
    EXPECT_EQ (eventsOfBlock (midiOf ({ { noteOn (60), 0 }, { noteOn (64), 0 }, { noteOff (60), 100 }, { noteOff (64), 100 } })),
               (std::vector<Ev> { { 0, on, 60 }, { 0, on, 64 } }))
        << "released keys keep sounding";

    // The first new note finds no key down, so 60 and 64 are released at its position, 40, and
    // their offs come before its on. At 41 key 67 is already down, so 71 joins the chord and
    // releases nothing.
    EXPECT_EQ (eventsOfBlock (midiOf ({ { noteOn (67), 40 }, { noteOn (71), 41 } })),
               (std::vector<Ev> { { 40, off, 60 }, { 40, off, 64 }, { 40, on, 67 }, { 41, on, 71 } }))
        << "a new chord with no key down releases the old one at its first note";

    // 71 stays down while 67 goes up, which leaves one latched note and one held key for the
    // hold-off below to tell apart.
    run (midiOf ({ { noteOff (67), 0 } }));
    processor->setHoldNotes (false);
    // setHoldNotes() makes no events itself. The next block does, at offset 0, even when it brings
    // no MIDI.
    EXPECT_EQ (eventsOfBlock ({}), (std::vector<Ev> { { 0, off, 67 } })) << "hold off releases latched notes whose keys are up";
    EXPECT_FALSE (processor->midiFrontEnd().isLatched (67));
    EXPECT_TRUE (processor->midiFrontEnd().isKeyDown (71));
}

// Controllers 120 and 123 are MIDI's all sound off and all notes off. Both give one off for each
// of the 128 note numbers in rising order, whether or not the note was sounding, so a voice the
// key state has lost track of is released as well.
TEST_F (ProcessorAudio, AllNotesOffClearsEveryNoteButKeepsThePedal)
{
    for (int controller : { 120, 123 })
    {
        run (midiOf ({ { cc (64, 127), 0 }, { noteOn (60), 1 } }));
        run (midiOf ({ { cc (controller, 0), 9 } }));
        ASSERT_EQ (processor->midiFrontEnd().events().size(), 128u) << controller;
        for (int n = 0; n < 128; ++n)
        {
            EXPECT_EQ (processor->midiFrontEnd().events()[(size_t) n].type, off);
            EXPECT_EQ ((int) processor->midiFrontEnd().events()[(size_t) n].data, n);
            EXPECT_EQ (processor->midiFrontEnd().events()[(size_t) n].offset, 9);
        }
        EXPECT_FALSE (processor->midiFrontEnd().isKeyDown (60));
        EXPECT_TRUE (processor->midiFrontEnd().isPedalDown()) << controller;
        // Lifts the pedal again, so that the second controller starts from the same state as the
        // first.
        run (midiOf ({ { cc (64, 0), 0 } }));
    }
}

// The event list has 4096 places and keeps the last 128 for note-offs. Ordinary events therefore
// stop at 4096 - 128 = 3968, and the block ends with an off for each note that is not held. A
// note-off lost in the overflow then cannot leave a note hanging.
TEST_F (ProcessorAudio, TooManyEventsEndTheBlockWithNoteOffs)
{
    juce::MidiBuffer midi;
    // Comes first, so that it gets in before the list is full and 10 counts as a held key.
    midi.addEvent (noteOn (10), 0);
    for (int i = 0; i < 5000; ++i)
        midi.addEvent (cc (1, i % 128), 1);
    run (midi);
    const auto& events = processor->midiFrontEnd().events();
    EXPECT_EQ (events.capacity(), 4096u) << "the vector never grows";
    // 3968 events that fitted plus 127 offs, one for each note but the held 10, make 4095.
    ASSERT_EQ (events.size(), 4096u - 128u + 127u);
    // The held key is not released; every other note is, at the block's last sample.
    for (size_t i = 4096 - 128; i < events.size(); ++i)
    {
        EXPECT_EQ (events[i].type, off);
        EXPECT_EQ (events[i].offset, 511);
        EXPECT_NE ((int) events[i].data, 10);
    }
}

// 1024 samples at a prepared size of 512 are rendered as two sub-blocks, and events are shifted to
// the start of their own. The note at 700 falls in the second one, at 700 - 512 = 188.
TEST_F (ProcessorAudio, LongHostBlocksRenderInSubBlocksOfThePreparedSize)
{
    run (midiOf ({ { noteOn (60), 100 }, { noteOn (62), 700 } }), 1024);
    ASSERT_EQ (processor->midiFrontEnd().lastSubBlockEvents().size(), 1u) << "the last sub-block holds only its own event";
    EXPECT_EQ (processor->midiFrontEnd().lastSubBlockEvents()[0].offset, 700 - 512);
    EXPECT_EQ ((int) processor->midiFrontEnd().lastSubBlockEvents()[0].data, 62);
    // The note from the first sub-block is still sounding beside the one from the second.
    EXPECT_EQ (processor->meters().activeVoices(), 2);
}

TEST_F (ProcessorAudio, PlayedNotesSoundWithinTheLimiterCeiling)
{
    // Five notes at full velocity push the level up. With the 40 blocks that follow, the peak
    // covers 41 * 512 = 20992 samples, about 0.44 s, so it takes in more than the attack.
    float loudest = run (midiOf ({ { noteOn (48, 127), 0 }, { noteOn (55, 127), 0 }, { noteOn (60, 127), 0 },
                                   { noteOn (64, 127), 0 }, { noteOn (67, 127), 0 } }));
    for (int i = 0; i < 40; ++i)
        loudest = juce::jmax (loudest, run());
    // A lower bound is needed too, as silence would pass the ceiling check.
    EXPECT_GT (loudest, 0.01f);
    EXPECT_LE (loudest, Engine::ceiling + 1e-4f);
    EXPECT_GT (processor->meters().takePeakLeft(), 0.01f);
    EXPECT_GT (processor->meters().takePeakRight(), 0.01f);
    EXPECT_EQ (processor->meters().activeVoices(), 5);
}

TEST_F (ProcessorAudio, MacroParametersReachTheEngineAtTheNextBlock)
{
    processor->macroParameter (2)->setValueNotifyingHost (0.75f);
    // Setting the parameter leaves the engine's copy alone. The copy is made by the block, so the
    // value shows up only after run().
    EXPECT_NE (processor->installedEngine()->macroValues()[2], 0.75f) << "not before a block is rendered";
    run();
    EXPECT_FLOAT_EQ (processor->installedEngine()->macroValues()[2], 0.75f);
}

// The block reads the macro parameters only when they or the engine's copy of them may have moved:
// every way they move must still reach the engine at the next block.
TEST_F (ProcessorAudio, EveryWayAMacroMovesReachesTheEngineAtTheNextBlock)
{
    juce::MemoryBlock saved;
    // The state is saved with macro 5 at 0.2. The restore case below first moves it to 0.8 and
    // renders, so that the restore has something to change.
    processor->macroParameter (5)->setValueNotifyingHost (0.2f);
    run();
    processor->getStateInformation (saved);

    struct Case
    {
        const char* name;
        std::function<void()> move;
    };
    const Case cases[] = {
        { "the last macro automated", [&] { processor->macroParameter (7)->setValueNotifyingHost (0.9f); } },
        { "two macros automated in one block",
          [&]
          {
              processor->macroParameter (0)->setValueNotifyingHost (0.35f);
              processor->macroParameter (4)->setValueNotifyingHost (0.65f);
          } },
        { "automated there and back before the block",
          [&]
          {
              // The parameter ends where it began, so the engine has to hold the old value after
              // the block, not the one it passed through.
              const float was = processor->macroParameter (1)->getValue();
              processor->macroParameter (1)->setValueNotifyingHost (1.0f - was);
              processor->macroParameter (1)->setValueNotifyingHost (was);
          } },
        { "the engine's own copy changed", [&] { processor->installedEngine()->setMacro (3, 0.05f); } },
        { "a saved state restored",
          [&]
          {
              processor->macroParameter (5)->setValueNotifyingHost (0.8f);
              run();
              processor->setStateInformation (saved.getData(), (int) saved.getSize());
          } },
        { "a program loaded", [&] { processor->loadProgram (1); } },
        { "the first program again", [&] { processor->loadProgram (0); } },
    };
    // The cases share one processor and run in order: program 0 is loaded after program 1, so that
    // both loads are real changes.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Takes up anything still pending, so that the block after move() can only react to this
        // case's own change.
        run();
        c.move();
        run();
        // Fetched again after the move, because loading a program or a state may have installed
        // another engine.
        auto* engine = processor->installedEngine();
        ASSERT_NE (engine, nullptr);
        for (int i = 0; i < 8; ++i)
        {
            const auto* param = processor->macroParameter (i);
            // The parameter decides, also when the engine's own copy was changed: that case passes
            // only if the block writes the parameter's value back. The comparison is exact, so the
            // clamped value has to arrive unchanged.
            EXPECT_EQ (engine->macroValues()[(size_t) i], juce::jlimit (0.0f, 1.0f, param->convertFrom0to1 (param->getValue())))
                << "macro " << i;
        }
    }
}

// A block that cannot get the engine lock outputs silence and leaves its work to the next one that
// renders. The stop request made before it must survive, as must the need to release notes whose
// offs were in the lost block.
TEST_F (ProcessorAudio, ABusyEngineLockGivesASilentBlockAndReleasesUnheldNotesAfter)
{
    run (midiOf ({ { noteOn (60), 0 }, { noteOn (62), 0 } }));
    processor->requestStopAll();
    // The thread that holds the lock is the one that calls processBlock, so the block has to give
    // up on a busy lock. Waiting for it would never end.
    processor->engineLockForTesting().enter();
    buffer.setSize (2, 512);
    buffer.clear();
    // A sample left in the buffer shows that the block clears its output and does not merely skip
    // rendering.
    buffer.setSample (0, 3, 1.0f);
    juce::MidiBuffer lost = midiOf ({ { noteOff (62), 0 }, { noteOn (70), 1 } });
    processor->processBlock (buffer, lost);
    processor->engineLockForTesting().exit();
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
    EXPECT_TRUE (processor->midiFrontEnd().isReleasePending());
    EXPECT_TRUE (processor->midiFrontEnd().isStopAllPending()) << "the stop request waits for a rendered block";

    // The next block honours the stop request: every key is up, so every note is released.
    run();
    EXPECT_FALSE (processor->midiFrontEnd().isReleasePending());
    EXPECT_FALSE (processor->midiFrontEnd().isStopAllPending());
    // All 128 notes get an off, since the stop request lifts the keys as well. Without it, held
    // keys are spared, as the next test shows.
    EXPECT_EQ (processor->midiFrontEnd().events().size(), 128u);
    EXPECT_FALSE (processor->midiFrontEnd().isKeyDown (60));
    EXPECT_EQ (processor->meters().activeVoices(), 0) << "the engine was reset";
}

// Key 70 goes down in the block that is lost, so the engine never started it, yet the key state
// still has it. With 60 held from before, 128 - 2 = 126 notes are released at the start of the
// next block.
TEST_F (ProcessorAudio, ALostBlockReleasesTheNotesThatAreNotHeld)
{
    run (midiOf ({ { noteOn (60), 0 } }));
    processor->engineLockForTesting().enter();
    juce::MidiBuffer lost = midiOf ({ { noteOn (70), 1 } });
    processor->processBlock (buffer, lost);
    processor->engineLockForTesting().exit();
    run();
    const auto list = events();
    ASSERT_EQ (list.size(), 126u) << "every note but the two keys that are down";
    for (const auto& e : list)
    {
        EXPECT_EQ (e.type, off);
        EXPECT_EQ (e.offset, 0);
        EXPECT_NE (e.number, 60);
        EXPECT_NE (e.number, 70);
    }
}

// Rendering needs two channels and an engine. Without either, processBlock still has to clear the
// buffer, or the host would play whatever was in it.
TEST_F (ProcessorAudio, WithoutAnEngineOrWithOneChannelTheBlockIsSilent)
{
    juce::AudioBuffer<float> mono (1, 256);
    mono.setSample (0, 0, 1.0f);
    juce::MidiBuffer midi = midiOf ({ { noteOn (60), 0 } });
    processor->processBlock (mono, midi);
    EXPECT_EQ (mono.getMagnitude (0, 256), 0.0f);

    processor->removeEngineForTesting();
    EXPECT_EQ (run (midiOf ({ { noteOn (61), 0 } })), 0.0f);
}

TEST_F (ProcessorAudio, ChannelsAfterTheSecondAreCleared)
{
    juce::AudioBuffer<float> wide (4, 512);
    // Filled with a nonzero level, so that the zeros below can only come from the block itself.
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < 512; ++i)
            wide.setSample (ch, i, 0.5f);
    juce::MidiBuffer midi = midiOf ({ { noteOn (60), 0 } });
    processor->processBlock (wide, midi);
    EXPECT_EQ (wide.getMagnitude (2, 0, 512), 0.0f);
    EXPECT_EQ (wide.getMagnitude (3, 0, 512), 0.0f);
}

// Runs the paths of processBlock under an allocation counter: plain notes, controllers, hold on
// and off, a stop request, all notes off, the event overflow and the busy lock. The input is built
// beforehand, so that its own allocations are not counted.
TEST_F (ProcessorAudio, TheAudioPathNeverAllocates)
{
    run (midiOf ({ { noteOn (60), 0 } }));
    run (midiOf ({ { noteOff (60), 0 } }));

    std::vector<juce::MidiBuffer> blocks;
    for (int b = 0; b < 24; ++b)
    {
        juce::MidiBuffer midi;
        midi.addEvent (noteOn (40 + b, 90), b);
        midi.addEvent (cc (1, b * 5), 100);
        // The pedal goes down in even blocks and up in odd ones, so that notes are sustained and
        // released under the counter.
        midi.addEvent (cc (64, b % 2 == 0 ? 127 : 0), 200);
        midi.addEvent (juce::MidiMessage::pitchWheel (1, 4000 + b * 100), 300);
        midi.addEvent (juce::MidiMessage::channelPressureChange (1, b), 350);
        midi.addEvent (juce::MidiMessage::aftertouchChange (1, 40 + b, 50), 360);
        // Releases the key pressed three blocks earlier: block 10 presses 50 and releases 47.
        // Several keys are therefore down at any time after the start.
        midi.addEvent (noteOff (40 + b - 3), 400);
        if (b == 20)
            midi.addEvent (cc (123, 0), 450);
        blocks.push_back (std::move (midi));
    }
    juce::MidiBuffer flood;
    // 5000 events are more than the 4096 places of the event list.
    for (int i = 0; i < 5000; ++i)
        flood.addEvent (cc (7, i % 128), i % 1024);
    juce::AudioBuffer<float> audio (2, 1024);
    juce::MidiBuffer empty;

    std::size_t allocations = 0;
    {
        test::AllocGuard guard;
        for (size_t b = 0; b < blocks.size(); ++b)
        {
            // Hold goes on at block 10 and off at block 15, so both changes fall within the
            // counted part.
            processor->setHoldNotes (b >= 10 && b < 15);
            if (b == 16)
                processor->requestStopAll();
            processor->processBlock (audio, blocks[b]); // 1024 samples: two sub-blocks
        }
        processor->processBlock (audio, flood);
        processor->engineLockForTesting().enter();
        processor->processBlock (audio, empty); // the busy-lock path
        processor->engineLockForTesting().exit();
        processor->processBlock (audio, empty);
        // Read while the guard still exists. The check comes after the scope, where the test
        // framework's own allocations no longer matter.
        allocations = guard.count();
    }
    EXPECT_EQ (allocations, 0u);
}

// SysEx in the host's MIDI (VST3 and standalone hosts pass it on) never reaches the keyboard
// state, which would copy every long message to the heap; and the first block on a thread the
// processor has never seen allocates nothing either. Notes beside the SysEx still play.
TEST_F (ProcessorAudio, SysExAndANewAudioThreadAllocateNothing)
{
    run (midiOf ({ { noteOn (60), 0 } }));
    run (midiOf ({ { noteOff (60), 0 } }));

    // Lengths of the whole messages. createSysExMessage adds the F0 and F7 bytes itself, so a
    // 6-byte message gets a body of 4.
    const int sysExBytes[] = { 6, 8, 63, 64, 65, 300, 4096 };
    std::vector<juce::MidiBuffer> blocks;
    for (size_t i = 0; i < std::size (sysExBytes); ++i)
    {
        const std::vector<juce::uint8> body ((size_t) sysExBytes[i] - 2, (juce::uint8) (0x10 + i));
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::createSysExMessage (body.data(), (int) body.size()), 0);
        // The note sits between two SysEx messages, so it only plays if skipping the first does
        // not end the reading of the block.
        midi.addEvent (noteOn (48 + (int) i, 110), 10);
        midi.addEvent (juce::MidiMessage::createSysExMessage (body.data(), (int) body.size()), 20);
        blocks.push_back (std::move (midi));
    }
    juce::AudioBuffer<float> audio (2, 512);
    std::size_t allocations = 0;
    float loudest = 0.0f;
    // The guard is made inside the thread, so its count covers that thread's very first block.
    // Both results are read only after join(), which makes them visible here without further
    // locking.
    std::thread fresh ([&]
    {
        test::AllocGuard guard;
        for (auto& midi : blocks)
        {
            processor->processBlock (audio, midi);
            loudest = std::max (loudest, audio.getMagnitude (0, 0, 512));
        }
        allocations = guard.count();
    });
    fresh.join();
    EXPECT_EQ (allocations, 0u);
    EXPECT_GT (loudest, 0.01f);

    // Keys played on the screen still reach the engine through the keyboard state.
    run (midiOf ({ { cc (123, 0), 0 } }));
    // 200 blocks are 102400 samples, about 2.1 s, for the released notes to die away. The level
    // below 1e-4 then proves that the sound after it comes from the screen key alone.
    for (int i = 0; i < 200; ++i)
        run();
    ASSERT_LT (run(), 1e-4f);
    processor->keyboardState().noteOn (1, 64, 0.9f);
    EXPECT_GT (run(), 0.01f);
}

// The scopes have no storage until something that draws them asks (an editor opening on the
// message thread while the audio thread plays): the blocks before write nothing, the blocks
// after fill the scopes of the running graph, and none of them allocates.
TEST_F (ProcessorAudio, ScopesFillOnlyOnceAskedForAndTheAudioPathNeverAllocates)
{
    auto& display = processor->displaySnapshot();
    ASSERT_FALSE (display.hasScopeRings());
    ASSERT_TRUE (processor->loadPatchText (R"({"name": "Shown", "modules": [
        {"id": "osc1", "type": "osc", "params": {"wave": "saw"}},
        {"id": "filt", "type": "filter", "params": {"cutoff": 900}},
        {"id": "amp", "type": "vca"},
        {"id": "out", "type": "output"}],
      "connections": [{"from": "osc1", "to": "filt"}, {"from": "filt", "to": "amp"}, {"from": "amp", "to": "out"}]})",
                                           {}, true));

    // Lists the scopes a module of the loaded patch has claimed; a negative owner means unclaimed.
    // Scopes are claimed even while they have no storage, which is why the list can be taken
    // before the rings exist.
    const auto ownedScopes = [&]
    {
        std::vector<int> owned;
        for (int i = 0; i < DisplaySnapshot::scopeCount; ++i)
            if (display.scopes[i].owner.load() >= 0)
                owned.push_back (i);
        return owned;
    };

    auto chord = midiOf ({ { noteOn (60), 0 }, { noteOn (64), 0 } });
    juce::MidiBuffer empty;
    juce::AudioBuffer<float> audio (2, 512);
    std::size_t allocations = 0;
    {
        test::AllocGuard guard;
        processor->processBlock (audio, chord);
        processor->processBlock (audio, empty);
        allocations = guard.count();
    }
    EXPECT_EQ (allocations, 0u);
    const auto owned = ownedScopes();
    ASSERT_FALSE (owned.empty()) << "the filter shows a scope";
    for (const int i : owned)
    {
        // The write position has to stay at 0 without storage, and a reader has to get an invalid
        // window instead of samples that were never written.
        EXPECT_EQ (display.scopes[i].writePos.load(), 0) << i;
        EXPECT_FALSE (dsp::copyScopeWindowAt (display, i, 64).valid) << i;
    }

    display.allocateScopeRings();
    display.allocateScopeRings(); // a second editor keeps the same storage
    ASSERT_TRUE (display.hasScopeRings());
    // Kept to check that the blocks below write into this ring and do not replace it.
    const auto* firstRing = display.scopes[owned.front()].ring();
    {
        test::AllocGuard guard;
        processor->processBlock (audio, empty);
        processor->processBlock (audio, empty);
        allocations = guard.count();
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (display.scopes[owned.front()].ring(), firstRing);
    for (const int i : owned)
    {
        EXPECT_GT (display.scopes[i].writePos.load(), 0) << i;
        const auto window = dsp::copyScopeWindowAt (display, i, 64);
        ASSERT_TRUE (window.valid) << i;
        EXPECT_EQ (window.samples.size(), 64u) << i;
    }
}

//==============================================================================
// Statistics, meters and problem detection.

TEST_F (ProcessorAudio, EveryRenderedBlockIsRecorded)
{
    auto& rec = processor->problemRecorder();
    // 12 seconds at 48000 Hz, which is 576000 frames.
    ASSERT_EQ (rec.ringFrames(), 48000u * 12u);
    run (midiOf ({ { noteOn (60, 127), 0 } }));
    // A shorter block, so that the two records differ in length. The fixture's buffer holds this
    // block afterwards, for the sample checks below.
    const float secondPeak = run (256);
    EXPECT_EQ (rec.blocksKept(), 2u);
    EXPECT_EQ (rec.samplesRecorded(), 768);
    // While the ring is not yet full, its oldest frame is the next one to be written: 512 + 256 =
    // 768.
    EXPECT_EQ (rec.oldestFrame(), 768u);
    // Records are counted over all the slots, with the newest at statsSlots - 1. Two blocks
    // therefore sit in the last two slots, however many slots are still empty.
    const auto first = rec.blockFromOldest (ProblemRecorder::statsSlots - 2);
    const auto second = rec.blockFromOldest (ProblemRecorder::statsSlots - 1);
    EXPECT_EQ (first.samples, 512);
    EXPECT_EQ (first.timeS, 0.0);
    EXPECT_EQ (first.gapMs, 0.0);
    EXPECT_EQ (first.voices, 1);
    EXPECT_EQ (first.notesDown, 1);
    EXPECT_EQ (second.samples, 256);
    // A record's time is the number of samples before it over the rate, here 512 / 48000 or about
    // 10.7 ms. It does not depend on the clock, so it can be compared exactly.
    EXPECT_DOUBLE_EQ (second.timeS, 512.0 / 48000.0);
    EXPECT_GT (second.peak, 0.0f);
    EXPECT_FLOAT_EQ (second.peak, secondPeak);
    int32_t left = 0, right = 0, unused = 0;
    // Frame 600 is sample 600 - 512 = 88 of the second block, and frame 767 is its last, 255. The
    // channel that is not compared goes into the spare variable.
    rec.readFrames (600, 1, &left, &unused);
    rec.readFrames (767, 1, &unused, &right);
    EXPECT_EQ (left, ProblemRecorder::toWavSample (buffer.getSample (0, 88)));
    EXPECT_EQ (right, ProblemRecorder::toWavSample (buffer.getSample (1, 255)));
    // Rules out a match between two silent samples.
    EXPECT_NE (right, 0);
    EXPECT_EQ (rec.pendingProblem(), nullptr);

    processor->setHoldNotes (true);
    run();
    EXPECT_EQ (rec.blockFromOldest (ProblemRecorder::statsSlots - 1).notesDown, 2) << "hold counts as one more note";
}

// A block reads the clock twice, at its start and its end, and the load figure and the recorder's gap
// share those readings: a block that rendered a chord took time, and a pause between blocks shows as a
// gap of at least its length (a lower bound only, whatever the machine's speed).
TEST_F (ProcessorAudio, TheLoadAndTheGapBetweenBlocksFollowTheClock)
{
    auto& rec = processor->problemRecorder();
    EXPECT_EQ (processor->cpuLoad(), 0.0) << "nothing rendered yet";
    run (midiOf ({ { noteOn (60, 127), 0 }, { noteOn (64, 127), 0 }, { noteOn (67, 127), 0 } }));
    EXPECT_GT (processor->cpuLoad(), 0.0) << "the chord's block counts in the load";
    std::this_thread::sleep_for (std::chrono::milliseconds (3));
    run();
    // The gap belongs to the record of the block after the pause. sleep_for waits at least the
    // time asked for, so 3 ms is a bound that a slow machine cannot break.
    const auto second = rec.blockFromOldest (ProblemRecorder::statsSlots - 1);
    EXPECT_GE (second.gapMs, 3.0);
    EXPECT_GT (second.load, 0.0f) << "the record carries the load of the blocks before it";
}

// The rules themselves are the recorder's (ProblemRecorderTest); here, that the engine's count reaches them.
TEST_F (ProcessorAudio, AnEngineBlowUpRaisesTheNonFiniteProblem)
{
    auto& rec = processor->problemRecorder();
    // A clean block first, so that the problem found later can only come from the count raised in
    // between.
    run();
    EXPECT_EQ (rec.pendingProblem(), nullptr);
    processor->installedEngine()->countBlowUpForTesting();
    run();
    EXPECT_STREQ (rec.pendingProblem(), problemText::nonFinite);
    EXPECT_EQ (rec.blockFromOldest (ProblemRecorder::statsSlots - 1).blowUps, processor->installedEngine()->meters().blowUps);
}

// Captures are enabled and the timer has ticked, yet without prepareToPlay the recorder has no
// rings. Blocks must still sound and feed the meters without writing to it.
TEST (ProcessorBeforePrepare, RendersAndMetersButRecordsNothing)
{
    // Declared before the processor, so that it is destroyed after it and the processor never
    // outlives its home folder.
    test::TempHome home;
    ASSERT_TRUE (diagnosticsFolder().createDirectory());
    ASSERT_TRUE (diagnosticsFolder().getChildFile ("enabled").create());
    MarlinProcessor processor;
    processor.timerCallback();
    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi = midiOf ({ { noteOn (60, 127), 0 } });
    processor.processBlock (audio, midi);
    juce::MidiBuffer none;
    for (int i = 0; i < 4; ++i)
        processor.processBlock (audio, none);
    EXPECT_GT (processor.meters().peakLeft(), 0.0f);
    EXPECT_FALSE (processor.problemRecorder().isPrepared());
    EXPECT_FALSE (processor.problemRecorder().hasRings());
    EXPECT_EQ (processor.problemRecorder().samplesRecorded(), 0);
    EXPECT_EQ (processor.problemRecorder().pendingProblem(), nullptr);
}

// A new prepare forgets the key and the pedal held before it and empties the recorder. The host's
// block size of 8 is raised to 16, the smallest size shown here, and the ring follows the new
// rate: 44100 * 12 = 529200 frames.
TEST_F (ProcessorAudio, PrepareResetsNotesRecorderAndLatency)
{
    run (midiOf ({ { noteOn (60), 0 }, { cc (64, 127), 1 } }));
    processor->prepareToPlay (44100.0, 8);
    EXPECT_EQ (processor->renderBlockSize(), 16);
    EXPECT_FALSE (processor->midiFrontEnd().isKeyDown (60));
    EXPECT_FALSE (processor->midiFrontEnd().isPedalDown());
    EXPECT_EQ (processor->problemRecorder().ringFrames(), 529200u);
    EXPECT_EQ (processor->problemRecorder().blocksKept(), 0u);
    EXPECT_EQ (processor->getLatencySamples(), 88);
    EXPECT_EQ (processor->installedEngine()->preparedSampleRate(), 44100.0);
    EXPECT_EQ (processor->installedEngine()->preparedBlockSize(), 16);
}

// Renders the given events, then blocks with none.
void playBlocks (MarlinProcessor& p, std::initializer_list<std::pair<juce::MidiMessage, int>> events, int blocks)
{
    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi = midiOf (events);
    for (int b = 0; b < blocks; ++b)
    {
        p.processBlock (audio, midi);
        // The events belong to the first block only. Left in, they would start the note again in
        // each block.
        midi.clear();
    }
}

// What a prepare at the rate and block size the engine already plays at leaves: whatever came
// before, a note then sounds bit for bit as in an instance prepared once, just made.
TEST (ProcessorPrepareAgain, LeavesTheEngineAsANewInstanceHasIt)
{
    test::TempHome home;
    using Steps = void (*) (MarlinProcessor&);
    // Each entry gives a processor a different past. The prepare that has to wipe it out is the
    // shared one in the loop below, at 48000 Hz and 512 samples.
    const struct
    {
        const char* what;
        Steps before;
    } cases[] = {
        { "prepared twice", [] (MarlinProcessor& p) { p.prepareToPlay (48000.0, 512); } },
        { "a note held, then prepared again",
          [] (MarlinProcessor& p) { p.prepareToPlay (48000.0, 512); playBlocks (p, { { noteOn (48, 127), 0 } }, 12); } },
        { "a note released, then prepared again",
          [] (MarlinProcessor& p)
          {
              p.prepareToPlay (48000.0, 512);
              playBlocks (p, { { noteOn (55, 127), 0 } }, 6);
              playBlocks (p, { { noteOff (55), 0 } }, 3);
          } },
        { "a note played before the first prepare",
          [] (MarlinProcessor& p) { playBlocks (p, { { noteOn (60, 127), 0 } }, 8); } },
        { "a note held through a patch change, then prepared again",
          [] (MarlinProcessor& p)
          {
              p.prepareToPlay (48000.0, 512);
              playBlocks (p, { { noteOn (52, 127), 0 } }, 8);
              // ASSERT_TRUE returns from this lambda only, which works because the lambda returns
              // void. A failure still fails the test.
              ASSERT_TRUE (p.loadSoundByName (defaultSoundName));
          } },
        { "played at another rate", [] (MarlinProcessor& p)
          {
              p.prepareToPlay (96000.0, 128);
              playBlocks (p, { { noteOn (64, 127), 0 } }, 8);
          } },
    };

    // Plays one note over 16 blocks and appends 512 left samples, then 512 right, for each block.
    // An index in the result is read that way: 1600 is block 1, since 1600 - 1024 = 576, and there
    // sample 64 of the right channel.
    auto render = [&] (MarlinProcessor& p)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> audio (2, 512);
        juce::MidiBuffer midi = midiOf ({ { noteOn (60, 100), 0 } });
        for (int b = 0; b < 16; ++b)
        {
            p.processBlock (audio, midi);
            midi.clear();
            for (int ch = 0; ch < 2; ++ch)
                out.insert (out.end(), audio.getReadPointer (ch), audio.getReadPointer (ch) + 512);
        }
        return out;
    };

    MarlinProcessor fresh;
    fresh.prepareToPlay (48000.0, 512);
    const auto expected = render (fresh);
    // Without sound in the reference, two silent renders would count as equal.
    ASSERT_GT (*std::max_element (expected.begin(), expected.end()), 0.01f);

    for (const auto& c : cases)
    {
        // A new processor for each case, so that no case inherits the past of another.
        MarlinProcessor p;
        c.before (p);
        p.prepareToPlay (48000.0, 512);
        const auto got = render (p);
        ASSERT_EQ (got.size(), expected.size()) << c.what;
        size_t firstDifference = 0;
        // Compares the bits and not the values, so 0.0 and -0.0 count as different. The index
        // stops at the first difference, or at the size if there is none, and a failure prints
        // where the renders part.
        while (firstDifference < got.size() && std::memcmp (&got[firstDifference], &expected[firstDifference], sizeof (float)) == 0)
            ++firstDifference;
        EXPECT_EQ (firstDifference, got.size()) << c.what;
    }
}

// The host's first prepare at the rate and block size a new instance built its engine for makes
// nothing again; one after blocks were rendered rebuilds the voices.
TEST (ProcessorPrepareAgain, BuildsNothingWhenNothingWasRenderedAtThatRate)
{
    test::TempHome home;
    auto allocationsOfPrepare = [] (MarlinProcessor& p)
    {
        // The count is taken for the return value before the guard is destroyed, so it covers just
        // the prepare.
        const test::AllocGuard guard;
        p.prepareToPlay (48000.0, 512);
        return guard.count();
    };
    // What the rest of a prepare allocates (the MIDI input, the recorder): a prepare with no engine.
    MarlinProcessor engineless;
    engineless.removeEngineForTesting();
    const std::size_t withoutEngine = allocationsOfPrepare (engineless);

    MarlinProcessor p;
    // An equal count means that the engine's share of this prepare is zero. That holds only as
    // long as a new processor builds its engine for 48000 Hz and 512 samples.
    EXPECT_EQ (allocationsOfPrepare (p), withoutEngine);

    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    // One block without any events is enough to make the engine count as used.
    p.processBlock (audio, midi);
    EXPECT_GT (allocationsOfPrepare (p), withoutEngine) << "a prepare after rendering builds the voices again";
}
} // namespace
} // namespace kt
