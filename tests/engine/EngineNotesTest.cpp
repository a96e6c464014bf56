/*
 * Plays notes through an engine and checks how voices are chosen, stolen, glided, released and
 * seeded, and which parameter values a module receives at note on. Player holds a host with one
 * installed patch. Notes reach it either as timed events inside play or as direct calls on the
 * engine between blocks, and both paths end in the same voices. The test modules record their
 * calls and parameters, and the cases read those records back. Positions in the patch and sample
 * counts matter throughout.
 */
#include "PatchBuilder.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kt;
using namespace kt::test;

namespace
{
struct Player
{
    // Clears the shared log first, then installs the patch, so anything logged afterwards belongs
    // to this player. Making a second player clears the log for both.
    explicit Player (const Patch& patch)
    {
        TestLog::get().clear();
        host.installPatch (patch);
    }
    void play (int samples, std::vector<EngineEvent> events = {}) { host.run (l, r, samples, events); }
    Engine& engine() { return *host.engine; }
    // Looks the voice up anew on each call. A reference that was kept would dangle once another
    // patch replaces the engine.
    Voice& voice (int i) { return *host.engine->voices()[(size_t) i]; }
    // Module 1 is the envelope in simpleSynth. With another patch the cast can give null, so this
    // is meant for simpleSynth patches.
    GateEnvModule* env (int voiceIndex) { return dynamic_cast<GateEnvModule*> (voice (voiceIndex).mainInstances()[1].get()); }

    TestHost host;
    std::vector<float> l, r;
};
} // namespace

TEST (NoteHandling, StealingFadesTheOldestVoiceBeforeTheNewNote)
{
    Player p (PatchBuilder::simpleSynth (0, 2).patch);
    p.play (64, { TestHost::on (0, 60), TestHost::on (10, 62) });
    // Both voices are held, so the third note has to take voice 0, the older one. This single
    // sample is also the first of its fade.
    p.play (1, { TestHost::on (0, 64) });
    EXPECT_TRUE (p.voice (0).isStealing());
    // During the fade the voice carries two notes: it still sounds 60 while 64 waits for the end
    // of the fade.
    EXPECT_EQ (p.voice (0).waitingNote(), 64);
    EXPECT_EQ (p.voice (0).playingNote(), 60);
    EXPECT_EQ (p.voice (1).playingNote(), 62);
    EXPECT_FALSE (p.voice (1).isStealing());

    p.play (70); // 71 samples of a 72-sample fade
    EXPECT_TRUE (p.voice (0).isStealing());
    EXPECT_EQ (p.voice (0).playingNote(), 60);
    // Sample 72 ends the fade, 1 + 70 + 1, and the waiting note takes over in the same block.
    p.play (1);
    EXPECT_FALSE (p.voice (0).isStealing());
    EXPECT_EQ (p.voice (0).playingNote(), 64);
    EXPECT_TRUE (p.voice (0).isActive());
    // A stolen voice starts its modules from scratch, as nothing of the old note is left to
    // continue from.
    EXPECT_TRUE (p.env (0)->lastFresh);
}

TEST (NoteHandling, StealPrefersReleasedVoicesAndAReleasedPendingNoteStillSounds)
{
    Player p (PatchBuilder::simpleSynth (0, 2).patch);
    p.play (64, { TestHost::on (0, 60), TestHost::on (1, 62), TestHost::off (2, 62) });
    p.play (1, { TestHost::on (0, 64) });
    EXPECT_TRUE (p.voice (1).isStealing()); // the released voice goes first, though it is newer
    EXPECT_FALSE (p.voice (0).isStealing());

    // 64 is let go 6 samples after it was asked for, while its voice is still fading out 62. The
    // release is remembered, not dropped, as the note would otherwise start later and hang.
    p.play (10, { TestHost::off (5, 64) });
    EXPECT_TRUE (p.voice (1).waitingNoteReleased());
    // 1 + 10 + 100 samples are well past the 72 of the fade, so 64 has started and has been
    // released at once.
    p.play (100);
    EXPECT_EQ (p.voice (1).playingNote(), 64);
    EXPECT_TRUE (p.voice (1).isReleased());
    EXPECT_EQ (p.env (1)->noteOffCount, 2); // once for 62, once for the short 64
}

TEST (NoteHandling, SameNoteTwiceStartsTwoVoicesAndOneNoteOffReleasesBoth)
{
    Player p (PatchBuilder::simpleSynth (0, 4).patch);
    // Voices are free, so the repeated key starts a second voice and leaves the first one alone.
    p.play (64, { TestHost::on (0, 60), TestHost::on (3, 60) });
    EXPECT_EQ (p.engine().activeVoiceCount(), 2);
    // A note off names a key and not a voice, so it has to reach every voice that plays the key.
    p.play (1, { TestHost::off (0, 60) });
    EXPECT_TRUE (p.voice (0).isReleased());
    EXPECT_TRUE (p.voice (1).isReleased());
}

TEST (NoteHandling, LegatoSlidesBetweenHeldNotesWithoutNewAttack)
{
    auto b = PatchBuilder::simpleSynth (2, 1);
    b.patch.voice.glideMs = 50.0f;
    Player p (b.patch);
    p.play (64, { TestHost::on (0, 60) });
    // There is no earlier pitch to start from, so the glide is skipped and the note sounds at 60
    // at once.
    EXPECT_DOUBLE_EQ (p.voice (0).playingContext().pitch, 60.0); // the first note does not glide from nowhere
    const int attacks = p.env (0)->noteOnCount;

    p.play (64, { TestHost::on (0, 64) });
    EXPECT_FALSE (p.env (0)->lastRetrigger);
    // The modules are still told about the new note, but with retrigger off, so the envelope
    // carries on where it is.
    EXPECT_EQ (p.env (0)->noteOnCount, attacks + 1);
    // 64 samples are only a small part of a 50 ms glide, so the pitch must lie strictly between
    // the two notes.
    EXPECT_GT (p.voice (0).playingContext().pitch, 60.0);
    EXPECT_LT (p.voice (0).playingContext().pitch, 64.0);
    EXPECT_DOUBLE_EQ (p.voice (0).glideTarget(), 64.0);

    // Lets the glide settle near 64, so that the fall towards 60 can be seen afterwards.
    p.play (4800);
    p.play (64, { TestHost::off (0, 64) });
    // Letting go of the top note slides back to the key still held below it, again without a new
    // attack.
    EXPECT_DOUBLE_EQ (p.voice (0).glideTarget(), 60.0);
    EXPECT_FALSE (p.env (0)->lastRetrigger);
    EXPECT_LT (p.voice (0).playingContext().pitch, 64.0);
    EXPECT_FALSE (p.voice (0).isReleased());

    p.play (1, { TestHost::off (0, 60) });
    EXPECT_TRUE (p.voice (0).isReleased());
    EXPECT_TRUE (p.engine().heldNotes().empty());
}

TEST (NoteHandling, MonoRetriggersAndGlidesFromTheCurrentPitch)
{
    auto b = PatchBuilder::simpleSynth (1, 8);
    b.patch.voice.glideMs = 50.0f;
    Player p (b.patch);
    p.play (64, { TestHost::on (0, 60) });
    p.play (1, { TestHost::on (0, 64) });
    EXPECT_TRUE (p.env (0)->lastRetrigger);
    // Retriggered but not fresh: the attack starts again from the level the sounding voice has,
    // which avoids a jump to zero.
    EXPECT_FALSE (p.env (0)->lastFresh);
    EXPECT_GT (p.voice (0).playingContext().pitch, 60.0);
    // One sample into the glide the pitch has barely left 60. A glide that started at the target
    // would fail here.
    EXPECT_LT (p.voice (0).playingContext().pitch, 61.0);
    EXPECT_EQ (p.engine().heldNotes(), (std::vector<int32_t> { 60, 64 }));

    // Letting go of a note under the top only takes it off the stack.
    p.play (1, { TestHost::off (0, 60) });
    EXPECT_EQ (p.engine().heldNotes(), (std::vector<int32_t> { 64 }));
    EXPECT_FALSE (p.voice (0).isReleased());
}

TEST (NoteHandling, SeedsAndRandomValuesFollowTheStartCounter)
{
    // The counter is raised before it is used. From 0 it becomes 1, and from the highest value it
    // wraps to 0, the one case where the product with the constant is zero.
    for (const uint32_t before : { 0u, 0xFFFFFFFFu })
    {
        Player p (PatchBuilder::simpleSynth().patch);
        p.engine().setStartCount (before);
        p.engine().noteOn (60, 1.0f);
        const auto& ctx = p.voice (0).playingContext();
        // The seed is the counter times 0x9E3779B9, cut to 32 bits: 1 gives the constant itself
        // and 0 gives 0.
        EXPECT_EQ (ctx.seed, before == 0u ? 0x9E3779B9u : 0u);
        // The same value is expected for both seeds, so a seed of zero must draw just what the
        // constant draws.
        EXPECT_NEAR (ctx.sources[srcRandom], 0.633187f, 1e-6f);
        // The key source counts octaves from note 60: 60 gives 0, and 72 further down gives (72 -
        // 60) / 12 = 1.
        EXPECT_FLOAT_EQ (ctx.sources[srcKey], 0.0f);
        EXPECT_FLOAT_EQ (ctx.sources[srcGate], 1.0f);
        for (float r : ctx.randoms)
        {
            EXPECT_GE (r, -1.0f);
            EXPECT_LT (r, 1.0f);
        }
    }
    // The randoms are drawn for the drift routes (the oscillator's is the first).
    auto drifting = PatchBuilder::simpleSynth();
    drifting.drift (10.0f);
    Player p (drifting.patch);
    p.engine().noteOn (60, 1.0f);
    p.engine().noteOn (72, 1.0f);
    // Two notes in a row must differ, or the drift would detune them all alike.
    EXPECT_NE (p.voice (0).playingContext().randoms[0], p.voice (1).playingContext().randoms[0]);
    EXPECT_FLOAT_EQ (p.voice (1).playingContext().sources[srcKey], 1.0f);
    EXPECT_EQ (p.voice (1).startedAt(), 2u);
}

TEST (NoteHandling, NoteOnValuesTakeSourcesMacrosAndDriftButNotModuleOutputs)
{
    PatchBuilder b;
    // Positions are l 0, f 1, e 2, o 3 and out 4.
    b.module ("lfo", "l").module ("filter", "f", { { "cutoff", 1000.0f }, { "resonance", 0.2f } })
        .module ("env", "e", { { "attack", 90.0f } }).module ("osc", "o").module ("output", "out")
        .cable ("o", "f").cable ("f", "out").macro ("m", 0.5f).drift (20.0f)
        .mod ("velocity", "f", "cutoff", 1.0f)   // octaves without offset: not at note on
        .mod ("velocity", "e", "attack", 1.0f)   // octaves with offset
        .mod ("m", "f", "resonance", 0.2f)       // linear from a macro
        .mod ("l", "f", "drive", 5.0f);          // another module's output: not at note on
    Player p (b.patch);
    // Gives the lfo an output other than zero, so a route wrongly applied at note on would show up
    // in drive.
    TestLog::get().controlValue = 1.0f;
    p.engine().noteOn (60, 1.0f);

    auto* f = dynamic_cast<ProbeModule*> (p.voice (0).mainInstances()[1].get());
    auto* e = dynamic_cast<ProbeModule*> (p.voice (0).mainInstances()[2].get());
    auto* o = dynamic_cast<ProbeModule*> (p.voice (0).mainInstances()[3].get());
    EXPECT_FLOAT_EQ (f->noteOnParams[1], 1000.0f);
    // 0.2 from the patch plus the macro's 0.5 times the amount 0.2.
    EXPECT_FLOAT_EQ (f->noteOnParams[2], 0.3f);
    EXPECT_FLOAT_EQ (f->noteOnParams[3], 0.0f);
    // With an offset of 10 the octave step is (90 + 10) * 2 - 10 = 190. The offset lets a time of
    // zero still be stretched.
    EXPECT_FLOAT_EQ (e->noteOnParams[0], 190.0f);
    // The oscillator is module 3, so its fine tuning reads random slot 3, scaled by the drift of
    // 20.
    EXPECT_FLOAT_EQ (o->noteOnParams[4], 20.0f * p.voice (0).playingContext().randoms[3]);
}

// A module whose only routes are of one kind: the note-on values apply that route, or, for a route
// from another module, are the graph's values as they stand.
TEST (NoteHandling, NoteOnValuesOfAModuleWithRoutesOfOneKind)
{
    struct Case
    {
        const char* source;
        float amount;
        float resonance; // what the filter's note-on values give
    };
    // The filter starts at a resonance of 0.2. Velocity adds 1 * 0.25 and gives 0.45, the macro
    // adds 0.5 * 0.2 and gives 0.3, and the lfo adds nothing.
    const Case cases[] = {
        { "velocity", 0.25f, 0.45f }, // velocity 1
        { "m", 0.2f, 0.3f },          // a macro at 0.5
        { "l", 0.5f, 0.2f },          // another module's output: not at note on
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.source);
        PatchBuilder b;
        b.module ("lfo", "l").module ("filter", "f", { { "cutoff", 1000.0f }, { "resonance", 0.2f } })
            .module ("osc", "o").module ("output", "out").cable ("o", "f").cable ("f", "out").macro ("m", 0.5f)
            .mod (c.source, "f", "resonance", c.amount);
        Player p (b.patch);
        p.engine().noteOn (60, 1.0f);
        auto* f = dynamic_cast<ProbeModule*> (p.voice (0).mainInstances()[1].get());
        ASSERT_NE (f, nullptr);
        // The parameter without a route must come through unchanged in each case.
        EXPECT_FLOAT_EQ (f->noteOnParams[1], 1000.0f);
        EXPECT_FLOAT_EQ (f->noteOnParams[2], c.resonance);
    }
}

TEST (NoteHandling, ArpeggiatorTakesTheKeysInstead)
{
    auto b = PatchBuilder::simpleSynth();
    b.module ("arp", "arp");
    Player p (b.patch);
    p.engine().noteOn (60, 1.0f);
    // The key only enters the arp's list. No voice starts from the call itself, as the arp plays
    // its notes while blocks run.
    EXPECT_EQ (p.engine().activeVoiceCount(), 0);
    ASSERT_EQ (p.engine().arpeggiator().heldKeys().size(), 1u);

    // Bypassed, it lets keys through.
    b.bypass ("arp");
    Player direct (b.patch);
    direct.engine().noteOn (60, 1.0f);
    EXPECT_EQ (direct.engine().activeVoiceCount(), 1);
    EXPECT_TRUE (direct.engine().arpeggiator().heldKeys().empty());
}

TEST (NoteHandling, NotesOfANoteLessPoolOrUnknownNotesChangeNothing)
{
    Player p (PatchBuilder::simpleSynth (1, 1).patch);
    // A release without any note before it must neither touch the empty stack nor the idle voice.
    p.engine().releaseNote (60);
    EXPECT_TRUE (p.engine().heldNotes().empty());
    // Three events to ignore: a note off for a key that is not held, a note number of 300, beyond
    // the 127 that MIDI allows, and an event of the unknown kind 9. Note 60 must outlast all of
    // them.
    p.play (64, { TestHost::on (0, 60), TestHost::off (1, 61), { 2, EngineEvent::noteOnEvent, 300u, 1.0f }, { 3, 9, 60u, 1.0f } });
    EXPECT_EQ (p.engine().heldNotes(), (std::vector<int32_t> { 60 }));
    EXPECT_FALSE (p.voice (0).isReleased());
}

// The count after a block is known without a look through the pool when the block found every voice
// idle: each way a voice can start between such blocks must still show in the count.
TEST (NoteHandling, TheVoiceCountAfterIdleBlocksSeesEveryWayAVoiceStarts)
{
    enum class Start
    {
        eventInTheNextBlock,
        callBetweenBlocks,
        takenOverByANewEngine,
    };
    for (const auto start : { Start::eventInTheNextBlock, Start::callBetweenBlocks, Start::takenOverByANewEngine })
    {
        SCOPED_TRACE ((int) start);
        Player p (PatchBuilder::simpleSynth (0, 4).patch);
        // An idle block first, so that the engine has already noted that no voice is active. The
        // start that follows has to undo this.
        p.play (128);
        ASSERT_EQ (p.engine().activeVoiceCount(), 0);
        switch (start)
        {
            case Start::eventInTheNextBlock:
                p.play (64, { TestHost::on (10, 60) });
                break;
            case Start::callBetweenBlocks:
                // Called between blocks, so the count must be right before the next block has had
                // a chance to look at the voices.
                p.engine().noteOn (60, 0.8f);
                break;
            case Start::takenOverByANewEngine:
            {
                // The playing engine hands its note to one that has itself rendered only idle blocks.
                Player playing (PatchBuilder::simpleSynth (0, 4).patch);
                playing.play (64, { TestHost::on (0, 60) });
                ASSERT_EQ (playing.engine().activeVoiceCount(), 1);
                // The playing engine is destroyed at the end of this scope, so the note has to
                // belong wholly to the engine that took it over when it is checked below.
                p.engine().takeOverFrom (playing.engine());
                break;
            }
        }
        EXPECT_EQ (p.engine().activeVoiceCount(), 1);
        // Checked again after a block, since the block works the count out anew and could fall
        // back to the idle answer.
        p.play (64);
        EXPECT_EQ (p.engine().activeVoiceCount(), 1) << "still held after a block";
    }
}
