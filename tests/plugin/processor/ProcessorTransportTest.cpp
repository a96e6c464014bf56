// The host's transport reaches the engine for every block that may read it. Once the instrument has
// been silent long enough that the next note starts its beat afresh, silent blocks with no event leave
// the play head unasked; whatever the host changed meanwhile (its tempo, its transport starting) is
// there for the block that brings the next note.
#include "ProcessorTestSupport.h"

namespace kt
{
namespace
{
struct CountingPlayHead : public juce::AudioPlayHead
{
    double bpm = 100.0;
    bool playing = false;
    double ppq = 0.0;
    mutable int asked = 0;
    juce::Optional<PositionInfo> getPosition() const override
    {
        ++asked;
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (playing);
        info.setPpqPosition (ppq);
        return info;
    }
};

struct Transport : public test::ProcessorFixture
{
};

TEST_F (Transport, WhatTheHostChangedInASilenceReachesTheNextNote)
{
    struct Case
    {
        const char* name;
        double bpm;
        bool playing;
        double ppq;
    };
    const Case cases[] = {
        { "the same tempo, stopped", 100.0, false, 0.0 },
        { "a new tempo, stopped", 150.0, false, 0.0 },
        { "the transport started", 132.0, true, 64.0 },
    };
    constexpr int block = 512;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor = std::make_unique<MarlinProcessor>();
        CountingPlayHead head;
        processor->setPlayHead (&head);
        prepare (48000.0, block);
        // Three seconds of silence: the first blocks ask, the later ones need not.
        for (int b = 0; b < 3 * 48000 / block; ++b)
            run (block);
        ASSERT_GT (head.asked, 0);
        const int askedBefore = head.asked;
        for (int b = 0; b < 10; ++b)
            run (block);
        EXPECT_EQ (head.asked, askedBefore) << "silent blocks after a long silence";

        head.bpm = c.bpm;
        head.playing = c.playing;
        head.ppq = c.ppq;
        run (test::midiOf ({ { test::noteOn (60), 100 } }), block);
        EXPECT_GT (head.asked, askedBefore) << "the note's block";
        const auto& transport = processor->installedEngine()->transport();
        EXPECT_DOUBLE_EQ (transport.tempo, c.bpm);
        EXPECT_EQ (transport.playing, c.playing);
        if (c.playing)
        {
            // The host's position, moved on over the block.
            EXPECT_NEAR (transport.beatPosition, c.ppq + block * c.bpm / 60.0 / 48000.0, 1.0e-9);
        }
        processor->setPlayHead (nullptr);
    }
}
} // namespace
} // namespace kt
