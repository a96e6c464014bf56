#include "ProcessorTestSupport.h"
#include "support/AllocCounter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>
#include <vector>

namespace kt
{
namespace
{
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// A recorder in a fresh home folder, and its diagnostics folder.
class Recorder : public ::testing::Test
{
public:
    test::TempHome home;
    ProblemRecorder recorder;
    int64_t clock = 1000000; // microseconds

    juce::File folder() const { return diagnosticsFolder(); }
    void switchOn() const
    {
        ASSERT_TRUE (folder().createDirectory());
        ASSERT_TRUE (folder().getChildFile ("enabled").create());
    }

    // One block of `samples` copies of a pair, played `gapMs` after the previous one.
    void push (int samples, BlockStats record = {}, float level = 0.0f, double gapMs = 10.0)
    {
        std::vector<float> left ((size_t) samples, level), right ((size_t) samples, -level);
        clock += (int64_t) (gapMs * 1000.0);
        recorder.pushBlock (left.data(), right.data(), samples, record, clock);
    }

    // Lets the timer see and then drop (or capture) the pending problem.
    void letTheTimerTakeIt()
    {
        recorder.timerTick (now, folder());
        now += 2000.0;
        recorder.timerTick (now, folder());
    }

    double now = 10000.0;
};

// Quiet blocks may come without a reading of the clock: the next reading's gap spans them, and is late
// only by what a single late block would be late by.
TEST_F (Recorder, AGapOverUnreadBlocksIsLateOnlyByWhatOneLateBlockWouldBe)
{
    struct Case
    {
        const char* name;
        int samples;
        int unreadBlocks;
        double gapMs; // from the last reading to the next, over the unread blocks and the one read
        const char* expected;
    };
    // 512 samples at 48 kHz last 10.67 ms, 64 samples 1.33 ms; one block is late past 4 lengths + 20 ms.
    const Case cases[] = {
        { "eight long blocks on time", 512, 7, 8 * 10.667, nullptr },
        { "the last of them late", 512, 7, 7 * 10.667 + 63.0, problemText::dropout },
        { "the last of them almost late", 512, 7, 7 * 10.667 + 62.0, nullptr },
        { "eight short blocks on time", 64, 7, 8 * 1.333, nullptr },
        { "a 40 ms stall among them", 64, 7, 8 * 1.333 + 40.0, problemText::dropout },
        { "no block unread", 512, 0, 63.0, problemText::dropout },
    };
    recorder.prepare (48000.0, false);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        push (c.samples);
        letTheTimerTakeIt();
        ASSERT_EQ (recorder.pendingProblem(), nullptr);
        std::vector<float> zeros ((size_t) c.samples, 0.0f);
        for (int b = 0; b < c.unreadBlocks; ++b)
        {
            recorder.pushBlock (zeros.data(), zeros.data(), c.samples, BlockStats {}, ProblemRecorder::unread);
            ASSERT_EQ (recorder.pendingProblem(), nullptr) << "an unread block has no gap of its own";
        }
        push (c.samples, {}, 0.0f, c.gapMs);
        EXPECT_EQ (recorder.pendingProblem(), c.expected);
        letTheTimerTakeIt();
    }
}

// The processor hands a silent unread block over without its record: it must count, raise and carry its
// length to the next reading as the full push of the same block does, and with rings keep it as well.
TEST_F (Recorder, ASilentBlockCountsAsItsFullPushWould)
{
    struct Step
    {
        int samples;
        int32_t blowUps;
        double gapMs; // < 0: silent and unread; else a read block this long after the last reading
        const char* expected;
    };
    // 64 samples last 1.33 ms, 512 samples 10.67 ms; one block is late past 4 lengths + 20 ms, and a
    // reading after unread blocks has their length on top.
    const char* const none = nullptr;
    const Step steps[] = {
        { 64, 0, 10.0, none },    { 64, 0, -1.0, none }, { 64, 1, -1.0, problemText::nonFinite },
        { 64, 1, -1.0, none },    { 64, 1, -1.0, none }, { 64, 1, -1.0, none },
        { 64, 1, -1.0, none },    { 64, 1, 34.0, problemText::dropout }, // over 6 unread: 25.33 + 8 ms
        { 64, 1, -1.0, none },    { 64, 1, 36.0, problemText::dropout }, // over 1 unread: 25.33 + 1.33 ms
        { 512, 2, -1.0, problemText::nonFinite }, { 512, 2, -1.0, none }, { 512, 2, -1.0, none },
        { 512, 2, -1.0, none },   { 512, 2, -1.0, none }, { 512, 2, -1.0, none },
        { 512, 2, -1.0, none },   { 512, 2, 86.0, none }, // eight on time: 62.67 + 74.67 ms allowed
    };
    for (const bool rings : { false, true })
    {
        SCOPED_TRACE (rings ? "with rings" : "without rings");
        ProblemRecorder fast, full;
        fast.prepare (48000.0, rings);
        full.prepare (48000.0, rings);
        int64_t clock = 1000000;
        std::vector<float> zeros (512, 0.0f);
        int index = 0;
        for (const auto& step : steps)
        {
            SCOPED_TRACE (testing::Message() << "step " << index++);
            BlockStats record;
            record.blowUps = step.blowUps;
            if (step.gapMs < 0.0)
            {
                fast.pushSilence (zeros.data(), zeros.data(), step.samples, step.blowUps);
                full.pushBlock (zeros.data(), zeros.data(), step.samples, BlockPeaks {}, record, ProblemRecorder::unread);
            }
            else
            {
                clock += (int64_t) (step.gapMs * 1000.0);
                fast.pushBlock (zeros.data(), zeros.data(), step.samples, BlockPeaks {}, record, clock);
                full.pushBlock (zeros.data(), zeros.data(), step.samples, BlockPeaks {}, record, clock);
            }
            ASSERT_EQ (fast.pendingProblem(), full.pendingProblem());
            EXPECT_EQ (fast.pendingProblem(), step.expected);
            ASSERT_EQ (fast.samplesRecorded(), full.samplesRecorded());
            ASSERT_EQ (fast.blocksKept(), full.blocksKept());
            // The timer takes the problem from both (captures are off).
            for (auto* r : { &fast, &full })
            {
                r->timerTick (now, folder());
                r->timerTick (now + 2000.0, folder());
                ASSERT_EQ (r->pendingProblem(), nullptr);
            }
            now += 2000.0;
        }
        EXPECT_EQ (fast.blocksKept(), rings ? std::size (steps) : 0u);
    }
}

TEST_F (Recorder, EachProblemIsRaisedOnceAndTheFirstPendingOneWins)
{
    recorder.prepare (48000.0, false);
    BlockStats playing;
    playing.voices = 1;
    push (512);
    EXPECT_EQ (recorder.pendingProblem(), nullptr) << "the first block has no gap to measure";

    struct Case
    {
        const char* name;
        BlockStats record;
        float level;
        double gapMs;
        const char* expected;
    };
    BlockStats silent, held, blownUp;
    held.notesDown = 1;
    blownUp.blowUps = 1;
    // 512 samples at 48 kHz last 10.67 ms: late means more than 4 x 10.67 + 20 = 62.7 ms.
    const Case cases[] = {
        { "loud with nothing playing", silent, 0.6f, 10.0, problemText::loudWithoutVoices },
        { "loud with a voice", playing, 0.9f, 10.0, nullptr },
        { "loud with a key held", held, 0.9f, 10.0, nullptr },
        { "quiet", silent, 0.5f, 10.0, nullptr },
        { "a new blow-up", blownUp, 0.0f, 10.0, problemText::nonFinite },
        { "the same blow-up count", blownUp, 0.0f, 10.0, nullptr },
        { "late", blownUp, 0.0f, 63.0, problemText::dropout },
        { "almost late", blownUp, 0.0f, 62.0, nullptr },
        { "a NaN is loud", silent, nan, 10.0, problemText::loudWithoutVoices },
    };
    for (const auto& c : cases)
    {
        push (512, c.record, c.level, c.gapMs);
        EXPECT_EQ (recorder.pendingProblem(), c.expected) << c.name;
        letTheTimerTakeIt();
        ASSERT_EQ (recorder.pendingProblem(), nullptr) << c.name << ": the timer clears it";
    }

    // A pending problem keeps its text; the blow-up is taken as seen all the same. (The loud
    // block before came with a count of 0.)
    push (512, silent, 0.0f, 100.0);
    BlockStats twoBlowUps;
    twoBlowUps.blowUps = 2;
    push (512, twoBlowUps);
    EXPECT_EQ (recorder.pendingProblem(), problemText::dropout);
    letTheTimerTakeIt();
    push (512, twoBlowUps);
    EXPECT_EQ (recorder.pendingProblem(), nullptr);
}

// The one pass over a block that the meters and the recorder share: the odd frame falls inside
// the four-frame groups, on their last frame or in the frames left over after them, and the
// recorder's peak counts a frame whose sum is not finite as 99 but keeps a louder finite one.
TEST_F (Recorder, BlockPeaksFindTheLoudestFrameWhereverItFalls)
{
    recorder.prepare (48000.0, true);
    struct Case
    {
        const char* name;
        int length;
        int at;
        float l, r;
        float left, right;
        bool finite;
        float recorded;
    };
    const float big = 3.0e38f;
    // Around the odd frame the left channel peaks at 0.1 and the right at 0.05.
    const Case cases[] = {
        { "loud in the groups", 512, 100, -0.9f, 0.7f, 0.9f, 0.7f, true, 0.9f },
        { "loud on a group's last frame", 8, 7, 0.3f, -0.6f, 0.3f, 0.6f, true, 0.6f },
        { "loud after the groups", 7, 6, 0.8f, -0.2f, 0.8f, 0.2f, true, 0.8f },
        { "shorter than a group", 3, 2, 0.0f, 0.4f, 0.1f, 0.4f, true, 0.4f },
        { "quiet", 64, 10, 0.0f, 0.0f, 0.1f, 0.05f, true, 0.1f },
        { "NaN in the groups", 512, 3, nan, 0.02f, 0.1f, 0.05f, false, 99.0f },
        { "NaN after the groups", 13, 12, 0.02f, nan, 0.1f, 0.05f, false, 99.0f },
        { "infinity", 64, 40, -inf, 0.0f, inf, 0.05f, false, 99.0f },
        { "a sum that overflows", 64, 41, big, big, big, big, false, 99.0f },
        { "louder than the NaN marker", 64, 41, 150.0f, 0.0f, 150.0f, 0.05f, false, 150.0f },
    };
    for (const auto& c : cases)
    {
        std::vector<float> left ((size_t) c.length), right ((size_t) c.length);
        for (int i = 0; i < c.length; ++i)
        {
            left[(size_t) i] = 0.05f * (float) (i % 5) - 0.1f;
            right[(size_t) i] = -0.5f * left[(size_t) i];
        }
        left[(size_t) c.at] = c.l;
        right[(size_t) c.at] = c.r;
        if (c.recorded == 150.0f)
            left[0] = nan; // the NaN in another frame than the loud one

        const BlockPeaks peaks = measureBlockPeaks (left.data(), right.data(), c.length);
        EXPECT_EQ (peaks.left, c.left) << c.name;
        EXPECT_EQ (peaks.right, c.right) << c.name;
        EXPECT_EQ (peaks.finite, c.finite) << c.name;

        recorder.pushBlock (left.data(), right.data(), c.length, peaks, {}, clock += 10000);
        EXPECT_EQ (recorder.blockFromOldest (ProblemRecorder::statsSlots - 1).peak, c.recorded) << c.name;
    }
    const BlockPeaks none = measureBlockPeaks (nullptr, nullptr, 0);
    EXPECT_EQ (none.left, 0.0f);
    EXPECT_EQ (none.right, 0.0f);
    EXPECT_TRUE (none.finite);
}

// output.wav holds what the rings held as floats, written by JUCE's 24-bit WAV writer: the same
// bytes, with the ring wrapped and every edge of the conversion in the signal.
TEST_F (Recorder, OutputWavIsTheFileTheFloatsWouldHaveGiven)
{
    constexpr double rate = 8000.0;
    recorder.prepare (rate, true);
    const auto frames = (size_t) (rate * ProblemRecorder::ringSeconds);
    ASSERT_EQ (recorder.ringFrames(), frames);

    const float lsb = 1.0f / 8388608.0f;
    const std::vector<float> edges {
        0.0f, -0.0f, 1.0f, -1.0f, 1.5f, -7.0f, 0.9999999f, -0.9999999f, lsb, -lsb, 0.5f * lsb, -0.5f * lsb,
        1.5f * lsb, -1.5f * lsb, lsb * 0.4999f, 1.0e-30f, -1.0e-30f, 0.25f, -0.333333f, nan, inf, -inf, 1.0e30f,
    };
    // More than the ring holds, so that it wraps and the oldest part is dropped.
    const size_t total = frames + 3001;
    std::vector<float> left (total), right (total);
    juce::Random random (7);
    for (size_t i = 0; i < total; ++i)
    {
        left[i] = 0.8f * std::sin ((float) i * 0.013f) + 1.0e-4f * (random.nextFloat() - 0.5f);
        right[i] = random.nextFloat() * 2.2f - 1.1f;
    }
    for (size_t i = 0; i < edges.size(); ++i)
    {
        left[total - 1 - i] = edges[i];
        right[total - 1 - 2 * i] = edges[i];
        left[frames - 1 + i] = edges[i]; // across the end of the ring
    }
    for (size_t start = 0; start < total; start += 700)
    {
        const int n = (int) std::min<size_t> (700, total - start);
        recorder.pushBlock (left.data() + start, right.data() + start, n, {}, clock += 10000);
    }

    captureProblem (recorder, "x", folder());
    const auto captures = folder().findChildFiles (juce::File::findDirectories, false, "*");
    ASSERT_EQ (captures.size(), 1);
    juce::MemoryBlock written;
    ASSERT_TRUE (captures[0].getChildFile ("output.wav").loadFileAsData (written));

    // The floats of the last ring length, non-finite ones as 0, through the float writer.
    juce::AudioBuffer<float> audio (2, (int) frames);
    for (size_t j = 0; j < frames; ++j)
    {
        const float l = left[total - frames + j], r = right[total - frames + j];
        audio.setSample (0, (int) j, std::isfinite (l) ? l : 0.0f);
        audio.setSample (1, (int) j, std::isfinite (r) ? r : 0.0f);
    }
    juce::MemoryBlock expected;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::MemoryOutputStream (expected, false), rate, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, (int) frames));
    }
    ASSERT_EQ (written.getSize(), expected.getSize());
    EXPECT_TRUE (written == expected) << "output.wav differs from the float writer's file";
}

TEST (ProblemRecorderSamples, FloatsBecomeThe24BitSamplesOfTheFile)
{
    struct Case
    {
        float value;
        int32_t sample24;
    };
    const Case cases[] = {
        { 0.0f, 0 },
        { 1.0f, 0x7fffff },
        { 2.0f, 0x7fffff },
        { -1.0f, -0x800000 },
        { -2.0f, -0x800000 },
        { 0.5f, 0x400000 },            // 0.5 x (2^31 - 1) rounds to 2^30
        { -0.5f, -0x400000 },
        { 1.0f / 8388608.0f, 1 },      // one 24-bit step
        { 2.0f / 8388608.0f, 2 },
        { 0.5f / 8388608.0f, 0 },      // the 32-bit value is cut to its top 24 bits...
        { -0.5f / 8388608.0f, -1 },    // ...which takes negative values one step down
        { std::numeric_limits<float>::quiet_NaN(), 0 },
        { std::numeric_limits<float>::infinity(), 0 },
        { -std::numeric_limits<float>::infinity(), 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ProblemRecorder::toWavSample (c.value) >> 8, c.sample24) << c.value;
}

TEST_F (Recorder, TheRingsExistOnlyWhileCapturesAreSwitchedOn)
{
    // Not prepared: the switch alone makes nothing.
    switchOn();
    recorder.timerTick (now, folder());
    EXPECT_FALSE (recorder.hasRings());
    ASSERT_TRUE (folder().getChildFile ("enabled").deleteFile());

    recorder.prepare (44100.0, false);
    EXPECT_FALSE (recorder.hasRings());
    EXPECT_EQ (recorder.ringFrames(), 0u);
    push (512, {}, 0.7f);
    EXPECT_EQ (recorder.pendingProblem(), problemText::loudWithoutVoices) << "problems are still raised";
    EXPECT_EQ (recorder.blocksKept(), 0u);
    recorder.timerTick (now, folder());
    EXPECT_FALSE (recorder.hasRings());

    // Switched on while blocks run: the next tick makes them and the next block fills them.
    ASSERT_TRUE (folder().getChildFile ("enabled").create());
    recorder.timerTick (now, folder());
    ASSERT_TRUE (recorder.hasRings());
    EXPECT_EQ (recorder.ringFrames(), 529200u);
    push (100, {}, 0.25f);
    EXPECT_EQ (recorder.blocksKept(), 1u);
    EXPECT_EQ (recorder.blockFromOldest (ProblemRecorder::statsSlots - 1).samples, 100);
    std::vector<int32_t> l (2), r (2);
    recorder.readFrames (recorder.oldestFrame() + 529200 - 1, 1, l.data(), r.data());
    EXPECT_EQ (l[0], ProblemRecorder::toWavSample (0.25f));
    EXPECT_EQ (r[0], ProblemRecorder::toWavSample (-0.25f));

    // Switched off: they stay until the next prepare, which drops them.
    ASSERT_TRUE (folder().getChildFile ("enabled").deleteFile());
    recorder.timerTick (now, folder());
    EXPECT_TRUE (recorder.hasRings());
    recorder.prepare (44100.0, false);
    EXPECT_FALSE (recorder.hasRings());
}

TEST_F (Recorder, ABlockAllocatesNothingWithOrWithoutRings)
{
    std::vector<float> left (512, 0.1f), right (512, 0.2f);
    for (const bool withRings : { false, true })
    {
        recorder.prepare (48000.0, withRings);
        test::AllocGuard guard;
        for (int i = 0; i < 2000; ++i)
            recorder.pushBlock (left.data(), right.data(), 512, {}, clock += 10000);
        EXPECT_EQ (guard.count(), 0u) << withRings;
    }
}
} // namespace
} // namespace kt
