#include "ProcessorTestSupport.h"

#include <optional>

namespace kt
{
namespace
{
// A saw straight into the output, quiet enough that the limiter never touches it, and one send.
juce::String steadyPatch (double masterDb)
{
    return R"({"name": "Steady", "master_gain_db": )" + juce::String (masterDb) + R"(, "modules": [
        {"id": "osc1", "type": "osc", "params": {"wave": "saw"}},
        {"id": "out", "type": "output", "params": {"level": -18}}],
      "connections": [{"from": "osc1", "to": "out"}],
      "sends": [{"id": "send1", "level_db": 0, "fx": [{"id": "dly", "type": "delay"}]}]})";
}

float gainOf (float db)
{
    return db <= -59.9f ? 0.0f : std::pow (10.0f, db / 20.0f);
}

struct LiveLevels : public test::ProcessorFixture
{
    void SetUp() override
    {
        test::ProcessorFixture::SetUp();
        prepare();
        ASSERT_TRUE (processor->loadPatchText (steadyPatch (0.0), {}, true));
    }

    const EngineGraph& graph() { return *processor->installedEngine()->compiledGraph(); }

    void commitMaster (double db)
    {
        auto copy = cloneVar (processor->currentPatch().document);
        copy.getDynamicObject()->setProperty ("master_gain_db", db);
        juce::String message;
        ASSERT_TRUE (processor->applyPatchVar (copy, message)) << message;
    }
};

TEST_F (LiveLevels, PublishedLevelsReachTheEngineAtTheNextBlockUntilANewEngineComes)
{
    struct Case
    {
        const char* name;
        std::function<void (MarlinProcessor&)> publish;
        std::optional<double> commitDb; // a patch edit after publishing, before the block
        float master;
        float send;
    };
    const std::vector<Case> cases {
        { "master gain", [] (MarlinProcessor& p) { p.setLiveMasterGain (-6.0f); }, {}, gainOf (-6.0f), 1.0f },
        { "the latest of several", [] (MarlinProcessor& p) { p.setLiveMasterGain (-3.0f); p.setLiveMasterGain (-9.5f); }, {}, gainOf (-9.5f), 1.0f },
        { "down to silence", [] (MarlinProcessor& p) { p.setLiveMasterGain (-60.0f); }, {}, 0.0f, 1.0f },
        { "a send level", [] (MarlinProcessor& p) { p.setLiveSendLevel (0, -12.0f); }, {}, 1.0f, gainOf (-12.0f) },
        { "a send the patch lacks", [] (MarlinProcessor& p) { p.setLiveSendLevel (3, -12.0f); p.setLiveSendLevel (-1, -12.0f); p.setLiveSendLevel (99, -12.0f); }, {}, 1.0f, 1.0f },
        { "the commit's engine plays the patch's value", [] (MarlinProcessor& p) { p.setLiveMasterGain (-20.0f); }, -4.0, gainOf (-4.0f), 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (processor->loadPatchText (steadyPatch (0.0), {}, true));
        run();
        c.publish (*processor);
        if (c.commitDb)
            commitMaster (*c.commitDb);
        else
            EXPECT_FLOAT_EQ (graph().masterGain, 1.0f) << "not before a block";
        run();
        EXPECT_FLOAT_EQ (graph().masterGain, c.master);
        EXPECT_FLOAT_EQ (graph().sends[0].level, c.send);
        if (! c.commitDb)
            EXPECT_FALSE (processor->isEdited()) << "a live level is no edit of the patch";
    }
}

TEST_F (LiveLevels, TheLiveMasterGainScalesTheOutput)
{
    auto held = test::midiOf ({ { test::noteOn (57), 0 } });
    run (held);
    for (int i = 0; i < 8; ++i)
        run();
    const float full = run();
    ASSERT_GT (full, 0.01f);
    processor->setLiveMasterGain (-6.0f);
    run(); // the delay's tail and the saw's phase settle into the new level over a block
    const float lower = run();
    EXPECT_NEAR (lower / full, gainOf (-6.0f), 0.06f);
}

// A writer that waited for the engine lock would hold the audio thread off while it waits: with
// the lock held elsewhere (an engine being replaced), publishing still returns at once.
TEST_F (LiveLevels, PublishingWaitsForNoLock)
{
    run();
    std::atomic<bool> published { false };
    processor->engineLockForTesting().enter();
    std::thread knob ([&]
    {
        processor->setLiveMasterGain (-6.0f);
        processor->setLiveSendLevel (0, -3.0f);
        published = true;
    });
    // Generous: the writer needs microseconds; a writer that takes the lock never gets here.
    for (int i = 0; i < 10000 && ! published.load(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    const bool publishedWhileLocked = published.load();
    processor->engineLockForTesting().exit();
    knob.join();
    EXPECT_TRUE (publishedWhileLocked);
    run();
    EXPECT_FLOAT_EQ (graph().masterGain, gainOf (-6.0f));
    EXPECT_FLOAT_EQ (graph().sends[0].level, gainOf (-3.0f));
}

// The message thread drives gestures (live values, then one commit each) while the audio thread
// renders a held note, block after block: no block may come out silent because the lock was busy
// while the knob turned. A commit installs a new engine under the lock, which a block rendered at
// that moment may still lose; those are counted apart (commits is odd while one runs).
TEST_F (LiveLevels, GesturesWhileTheAudioRunsLoseNoBlock)
{
    auto held = test::midiOf ({ { test::noteOn (57), 0 } });
    run (held);

    std::atomic<bool> stop { false };
    std::atomic<int> commits { 0 }, blocks { 0 };
    int silentWhileTurning = 0, silentAtCommits = 0;
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer none;
        while (! stop.load())
        {
            const int before = commits.load();
            processor->processBlock (block, none);
            const bool turning = before % 2 == 0 && commits.load() == before;
            if (block.getMagnitude (0, 0, 256) == 0.0f)
                ++(turning ? silentWhileTurning : silentAtCommits);
            ++blocks;
        }
    });

    for (int gesture = 0; gesture < 20; ++gesture)
    {
        const float target = -1.0f - (float) (gesture % 5);
        for (int step = 0; step < 2000; ++step)
        {
            processor->setLiveMasterGain (target * (float) step / 2000.0f);
            processor->setLiveSendLevel (0, target);
        }
        ++commits;
        commitMaster (target);
        ++commits;
    }
    // Enough blocks to have met every commit.
    while (blocks.load() < 200)
        std::this_thread::yield();
    stop = true;
    audio.join();

    EXPECT_EQ (silentWhileTurning, 0) << "of " << blocks.load() << " blocks";
    RecordProperty ("silent_blocks_at_commits", silentAtCommits);
    EXPECT_FLOAT_EQ (graph().masterGain, gainOf (-5.0f)) << "the last commit's value";
}

struct TestPlayHead : public juce::AudioPlayHead
{
    std::optional<double> bpm;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        if (bpm)
            info.setBpm (*bpm);
        return info;
    }
};

TEST_F (LiveLevels, TheStandaloneTempoPlaysWhereTheHostGivesNone)
{
    TestPlayHead head;
    struct Case
    {
        const char* name;
        bool playHead;
        std::optional<double> hostBpm;
        double standalone;
        double heard;
    };
    const std::vector<Case> cases {
        { "no play head, the default", false, {}, 120.0, 120.0 },
        { "no play head", false, {}, 96.5, 96.5 },
        { "a play head without a tempo", true, {}, 133.0, 133.0 },
        { "the host's tempo", true, 140.0, 87.0, 140.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        head.bpm = c.hostBpm;
        processor->setPlayHead (c.playHead ? &head : nullptr);
        processor->setStandaloneTempo (c.standalone);
        // A block with a note: a silent block after a long silence need not hand the tempo over.
        run (test::midiOf ({ { test::noteOn (60), 0 } }));
        EXPECT_DOUBLE_EQ (processor->installedEngine()->transport().tempo, c.heard);
    }
    processor->setPlayHead (nullptr);
}
} // namespace
} // namespace kt
