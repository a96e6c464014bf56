/*
 * Checks the snapshot on its own, with no engine: its starting values, the size of its cells and
 * the scope records that samples are pushed into. A push writes the full ring and advances
 * writePos, while a countdown lets each sixteenth sample through to the slow ring. The ring tests
 * push rising integers, so a slot's value tells which sample landed there. A snapshot built
 * without ring storage must ignore pushes until allocateScopeRings has run.
 */
#include "core/DisplaySnapshot.h"
#include "support/AllocCounter.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using kt::DisplaySnapshot;

// Fails the build on a platform where these atomics would need a lock, which could make a writing
// audio thread wait for a reader.
static_assert (std::atomic<float>::is_always_lock_free);
static_assert (std::atomic<int32_t>::is_always_lock_free);
static_assert (std::atomic<uint8_t>::is_always_lock_free);
static_assert (sizeof (DisplaySnapshot::Cell<float>) == 4 && sizeof (DisplaySnapshot::Cell<int32_t>) == 4);

TEST (DisplaySnapshot, StartsZeroedExceptProbeAndOwners)
{
    auto snap = std::make_unique<DisplaySnapshot>();
    const auto& s = *snap;
    EXPECT_EQ (s.probe.load(), -1);
    EXPECT_EQ (s.voiceActive.load(), 0);
    EXPECT_EQ (s.noteHz.load(), 0.0f);
    for (int m = 0; m < DisplaySnapshot::maxModules; ++m)
    {
        for (int p = 0; p < DisplaySnapshot::maxParams; ++p)
        {
            ASSERT_EQ (s.voiceParams[m][p].load(), 0.0f);
            ASSERT_EQ (s.fxParams[m][p].load(), 0.0f);
        }
        ASSERT_EQ (s.currentStep[m].load(), 0);
        ASSERT_EQ (s.moduleOutput[m].load(), 0.0f);
        ASSERT_EQ (s.displayA[m].load(), 0.0f);
        ASSERT_EQ (s.displayB[m].load(), 0.0f);
        ASSERT_EQ (s.modeCount[m].load(), 0);
        for (int k = 0; k < DisplaySnapshot::maxModes; ++k)
        {
            ASSERT_EQ (s.modeHz[m][k].load(), 0.0f);
            ASSERT_EQ (s.modeGain[m][k].load(), 0.0f);
        }
        for (int k = 0; k < DisplaySnapshot::maxMeters; ++k)
            ASSERT_EQ (s.fxMeters[m][k].load(), 0.0f);
    }
    for (const auto& scope : s.scopes)
    {
        // An owner is a module index, so 0 would already name a module; -1 names none.
        EXPECT_EQ (scope.owner.load(), -1);
        EXPECT_EQ (scope.writePos.load(), 0);
        EXPECT_EQ (scope.slowWritePos.load(), 0);
        EXPECT_EQ (scope.countdown.load(), 0);
        for (int i = 0; i < DisplaySnapshot::ringSize; ++i)
        {
            ASSERT_EQ (scope.ring()[i].load(), 0.0f);
            ASSERT_EQ (scope.slowRing()[i].load(), 0.0f);
        }
    }
}

TEST (DisplaySnapshot, SlowRingTakesEverySixteenthSample)
{
    auto snap = std::make_unique<DisplaySnapshot>();
    auto& scope = snap->scopes[3];
    struct Step
    {
        int pushes;        // total samples pushed so far
        int writePos, slowWritePos, countdown;
    };
    // The countdown climbs from 0 and returns to 0 on the sample that enters the slow ring: after
    // 100 pushes, 100 / 16 gives 6 slow samples and a remainder of 4.
    const Step steps[] = { { 1, 1, 0, 1 }, { 15, 15, 0, 15 }, { 16, 16, 1, 0 }, { 17, 17, 1, 1 }, { 32, 32, 2, 0 }, { 100, 100, 6, 4 } };
    int pushed = 0;
    for (const auto& st : steps)
    {
        // pushes is a running total, so this tops up from the previous row: going from 17 to 32
        // pushes 15 more.
        while (pushed < st.pushes)
        {
            ++pushed;
            scope.push ((float) pushed);
        }
        EXPECT_EQ (scope.writePos.load(), st.writePos) << st.pushes;
        EXPECT_EQ (scope.slowWritePos.load(), st.slowWritePos) << st.pushes;
        EXPECT_EQ (scope.countdown.load(), st.countdown) << st.pushes;
    }
    // The slow ring holds the 16th, 32nd, ... samples; the full ring every sample.
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ (scope.slowRing()[k].load(), 16.0f * (k + 1)) << k;
    // Slot 6 waits for sample 112, and only 100 were pushed.
    EXPECT_EQ (scope.slowRing()[6].load(), 0.0f);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (scope.ring()[i].load(), (float) (i + 1));
    // Other records are untouched.
    EXPECT_EQ (snap->scopes[2].writePos.load(), 0);
    EXPECT_EQ (snap->scopes[4].ring()[0].load(), 0.0f);
}

TEST (DisplaySnapshot, RingsWrapAndKeepTheNewestSamples)
{
    auto snap = std::make_unique<DisplaySnapshot>();
    auto& scope = snap->scopes[0];
    const int ring = DisplaySnapshot::ringSize;
    // The extra 53 samples leave all three counters off zero: writePos at 53 and, since 53 = 3 *
    // 16 + 5, slowWritePos at 3 and countdown at 5.
    const int total = 16 * ring + 3 * 16 + 5; // past one full turn of the slow ring
    kt::test::AllocGuard guard;
    for (int i = 1; i <= total; ++i)
        scope.push ((float) i);
    EXPECT_EQ (guard.count(), 0u);

    EXPECT_EQ (scope.writePos.load(), total % ring);
    EXPECT_EQ (scope.slowWritePos.load(), (total / 16) % ring);
    EXPECT_EQ (scope.countdown.load(), total % 16);
    // Newest full-ring sample sits just before writePos; the oldest kept is total - ring + 1.
    const int w = scope.writePos.load();
    EXPECT_EQ (scope.ring()[(w + ring - 1) % ring].load(), (float) total);
    EXPECT_EQ (scope.ring()[w].load(), (float) (total - ring + 1));
    // Newest slow sample is the last multiple of 16.
    const int sw = scope.slowWritePos.load();
    EXPECT_EQ (scope.slowRing()[(sw + ring - 1) % ring].load(), (float) (16 * (total / 16)));
    // The slow ring took ring + 3 samples, so the first three are overwritten and slot 3 holds the
    // fourth, 16 * 4 = 64.
    EXPECT_EQ (scope.slowRing()[sw].load(), (float) (16 * (total / 16 - ring + 1)));
}
// A snapshot that waits for its scope storage takes samples as nothing (no allocation, no
// moved position) until asked, then fills from the next sample.
TEST (DisplaySnapshot, ScopesWaitingForStorageIgnoreSamplesUntilAsked)
{
    auto snap = std::make_unique<DisplaySnapshot> (DisplaySnapshot::ScopeRings::whenAsked);
    auto& scope = snap->scopes[2];
    EXPECT_FALSE (snap->hasScopeRings());
    EXPECT_EQ (scope.ring(), nullptr);
    EXPECT_EQ (scope.slowRing(), nullptr);
    {
        kt::test::AllocGuard guard;
        for (int i = 0; i < 40; ++i)
            scope.push (1.0f);
        EXPECT_EQ (guard.count(), 0u);
    }
    // Had the 40 pushes been counted, countdown would stand at 8 and the first slow sample below
    // would be the 8th instead of the 16th.
    EXPECT_EQ (scope.writePos.load(), 0);
    EXPECT_EQ (scope.slowWritePos.load(), 0);
    EXPECT_EQ (scope.countdown.load(), 0);

    snap->allocateScopeRings();
    ASSERT_TRUE (snap->hasScopeRings());
    // The one call must give storage to every record, not just the one under test.
    for (const auto& s : snap->scopes)
        ASSERT_NE (s.ring(), nullptr);
    for (int i = 1; i <= 17; ++i)
        scope.push ((float) i);
    EXPECT_EQ (scope.writePos.load(), 17);
    EXPECT_EQ (scope.ring()[0].load(), 1.0f);
    EXPECT_EQ (scope.ring()[16].load(), 17.0f);
    EXPECT_EQ (scope.slowRing()[0].load(), 16.0f);
    EXPECT_EQ (scope.ring()[17].load(), 0.0f);
}
} // namespace
