/*
 * Checks that a preview measure served from the cache is bit for bit the one a fresh render gives,
 * and that the cache is used exactly when it should be. requestFor turns patch text, phrase and
 * rate into a request. PendingPreviewMeasure then answers it, while renderedHere renders the same
 * request directly as the reference. The cache and the engine load counter are shared by the whole
 * process, so the tests clear the first before relying on a miss and compare the second as a
 * difference.
 */
#include "engine/PreviewMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

using namespace kt;

namespace
{
// A decaying saw with a delay behind it: level, peak and loudest window all move with the
// phrase, the tempo, the rate and the master level.
juce::String sawText (double masterDb)
{
    return juce::String (R"({
  "name": "Measure test",
  "modules": [
    {"id": "osc1", "type": "osc", "params": {"wave": "saw"}},
    {"id": "env1", "type": "env", "params": {"attack": 0, "decay": 300, "sustain": 0.2, "release": 50}},
    {"id": "amp", "type": "vca"},
    {"id": "out", "type": "output"}
  ],
  "connections": [{"from": "osc1", "to": "amp"}, {"from": "amp", "to": "out"}],
  "modulations": [{"from": "env1", "to": "amp.gain", "amount": 1}],
  "fx": [{"id": "dly", "type": "delay"}],
  "master_gain_db": )")
           + juce::String (masterDb) + R"(,
  "preview": {"style": "melody", "root": "A3", "bars": 2}
})";
}

// A parse error marks the test failed but does not stop it, so the request is still returned. The
// threshold hotterThanDb is left at its default, and tests that wait on it set it afterwards.
PreviewMeasureRequest requestFor (const juce::String& text, PreviewSettings preview, double rate)
{
    auto parse = parsePatch (text);
    EXPECT_TRUE (parse.errors.isEmpty()) << parse.errors.joinIntoString ("; ");
    return { parse, text, preview, rate };
}

// The parameters run from most to least often varied, not in the order of the PreviewSettings
// fields. TheDropCheck test counts on these defaults matching the phrase measureLevelDrop renders
// for sawText, which is one bar although the text asks for two.
PreviewSettings melody (int bars = 1, int root = 57, double bpm = 120.0, int style = 1)
{
    return { style, root, bpm, bars };
}

// Stricter than ==: 0.0 and -0.0 differ here, while two NaNs with the same bits agree.
bool sameBits (double a, double b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

void expectSameBits (const PreviewMeasure& got, const PreviewMeasure& want)
{
    EXPECT_EQ (got.measured, want.measured);
    EXPECT_TRUE (sameBits (got.level.level, want.level.level)) << got.level.level << " vs " << want.level.level;
    EXPECT_TRUE (sameBits (got.level.peak, want.level.peak)) << got.level.peak << " vs " << want.level.peak;
    EXPECT_TRUE (sameBits (got.loudestShortWindow, want.loudestShortWindow));
    EXPECT_TRUE (sameBits (got.maxReduction, want.maxReduction));
}

// Goes round PendingPreviewMeasure and so round its cache, which makes it an independent
// reference.
PreviewMeasure renderedHere (const PreviewMeasureRequest& r)
{
    return measurePreview (renderPreviewPhrase (r.patch, r.preview, r.sampleRate));
}
} // namespace

TEST (PreviewMeasure, EachRenderIsMeasuredOnceAndCachedExactlyAsRendered)
{
    clearPreviewMeasureCache();
    // Each request differs from the first in one part of what the render depends on, so none may be
    // served another's measure.
    struct Case
    {
        const char* name;
        PreviewMeasureRequest request;
    };
    // The cache is not cleared between cases. If its key left out the rate, for instance, "other
    // rate" would find the measure of "first" and fail its fromCache check.
    const Case cases[] = {
        { "first", requestFor (sawText (0.0), melody(), 24000.0) },
        { "other rate", requestFor (sawText (0.0), melody(), 48000.0) },
        { "two bars", requestFor (sawText (0.0), melody (2), 24000.0) },
        { "other root", requestFor (sawText (0.0), melody (1, 45), 24000.0) },
        { "other tempo", requestFor (sawText (0.0), melody (1, 57, 140.0), 24000.0) },
        { "other phrase", requestFor (sawText (0.0), melody (1, 57, 120.0, 5), 24000.0) },
        { "other patch", requestFor (sawText (-6.0), melody(), 24000.0) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto want = renderedHere (c.request);
        PendingPreviewMeasure first (c.request);
        EXPECT_FALSE (first.fromCache());
        expectSameBits (first.get(), want);
        // Made after first.get() has returned, so the measure is finished by the time this request
        // looks for it.
        PendingPreviewMeasure again (c.request);
        EXPECT_TRUE (again.fromCache());
        expectSameBits (again.get(), want);
    }
    clearPreviewMeasureCache();
    // This request was a hit inside the loop, so a miss now can come from the clearing alone.
    PendingPreviewMeasure afterClear (cases[0].request);
    EXPECT_FALSE (afterClear.fromCache());
}

TEST (PreviewMeasure, ARenderStoppedUnreadLeavesNothingBehind)
{
    clearPreviewMeasureCache();
    // Eight bars at 48 kHz make the longest render of these tests, so the destructor below has a
    // good chance of arriving before it ends.
    const auto request = requestFor (sawText (0.0), melody (8), 48000.0);
    {
        PendingPreviewMeasure unread (request); // stopped at once, most likely part way
    }
    // fromCache is not checked, because the unread render may have finished before it was stopped.
    // Either way the values must be those of a whole render.
    PendingPreviewMeasure read (request);
    expectSameBits (read.get(), renderedHere (request));

    // The flag is set before the call, so this half does not depend on timing: a stopped render
    // hands back no samples, not a partial phrase.
    const std::atomic<bool> stopped { true };
    const auto none = renderPreviewPhrase (request.patch, request.preview, request.sampleRate, &stopped);
    EXPECT_TRUE (none.stopped);
    EXPECT_EQ (none.audio.getNumSamples(), 0);
}

TEST (PreviewMeasure, PatchesPlayingFilesAreRenderedEveryTime)
{
    clearPreviewMeasureCache();
    // The file is missing; what matters is that a file can change between two requests.
    const auto text = sawText (0.0).replace (R"({"id": "osc1", "type": "osc", "params": {"wave": "saw"}})",
                                             R"({"id": "osc1", "type": "sample", "file": "/nonexistent/marlin-test.wav"})");
    const auto request = requestFor (text, melody(), 24000.0);
    // replace leaves the text as it was when nothing matches, so an edit to the osc1 line in
    // sawText would quietly turn this into a test of an ordinary, cacheable patch.
    ASSERT_EQ (request.patch.modules.front().file, "/nonexistent/marlin-test.wav");
    PendingPreviewMeasure first (request);
    // The value is dropped; waiting for it makes sure a finished measure existed that the second
    // request could have been given.
    first.get();
    PendingPreviewMeasure second (request);
    EXPECT_FALSE (second.fromCache());
}

TEST (PreviewMeasure, LevelChecksGiveTheSameBitsFromACachedBefore)
{
    const auto current = juce::JSON::parse (sawText (0.0));
    const auto proposals = { juce::JSON::parse (sawText (-6.0)), juce::JSON::parse (sawText (9.0)),
                             juce::JSON::parse (sawText (0.0)) };
    for (const auto& proposed : proposals)
    {
        SCOPED_TRACE (proposed.getProperty ("master_gain_db", {}).toString().toStdString());
        for (const double allowance : { 0.0, 2.0 })
        {
            // Cleared for each allowance too, or the second "cold" figure would already come from
            // the cache.
            clearPreviewMeasureCache();
            const double coldHeadroom = measureLevelHeadroom (current, proposed, allowance);
            const double warmHeadroom = measureLevelHeadroom (current, proposed, allowance);
            EXPECT_TRUE (sameBits (coldHeadroom, warmHeadroom)) << coldHeadroom << " vs " << warmHeadroom;
        }
        clearPreviewMeasureCache();
        const double coldDrop = measureLevelDrop (current, proposed);
        // The proposal's own check, as the next request's "before", comes from the cache.
        measureLevelDrop (proposed, current);
        const double warmDrop = measureLevelDrop (current, proposed);
        EXPECT_TRUE (sameBits (coldDrop, warmDrop)) << coldDrop << " vs " << warmDrop;
    }
}

TEST (PreviewMeasure, WaitingForAHotRenderAgreesWithItsFinishedMeasure)
{
    const auto request = requestFor (sawText (0.0), melody(), 24000.0);
    // The thresholds are set around the true figure: a margin of -0.5 puts hotterThanDb half a dB
    // below it, so the wait must answer true, and 0.5 puts it above, so false. A margin of 0 is
    // left out as a tie.
    const double nearness = limiterNearness (renderedHere (request));
    for (const bool cached : { false, true })
        for (const double margin : { -6.0, -0.5, 0.5, 6.0 })
        {
            SCOPED_TRACE (juce::String (cached ? "cached" : "rendered") + ", margin " + juce::String (margin));
            clearPreviewMeasureCache();
            // Filled by the request without the threshold, yet the watched one must hit, so
            // hotterThanDb may not be part of the cache's key.
            if (cached)
                PendingPreviewMeasure (request).get();
            auto watched = request;
            watched.hotterThanDb = nearness + margin;
            const auto loadsBefore = offlineEngineLoads();
            PendingPreviewMeasure pending (watched);
            EXPECT_EQ (pending.fromCache(), cached);
            EXPECT_EQ (pending.waitUntilHotter(), margin < 0.0);
            const auto first = pending.get();
            // Asked again, in either order, the same measure without another render.
            EXPECT_EQ (pending.waitUntilHotter(), margin < 0.0);
            expectSameBits (pending.get(), first);
            // Read before the renderedHere call below, whose own render must stay out of the
            // count.
            EXPECT_EQ (offlineEngineLoads() - loadsBefore, cached ? 0u : 1u);
            expectSameBits (first, renderedHere (request));
        }
}

TEST (PreviewMeasure, TheDropCheckRendersTheBeforeOnlyForAProposalNearTheLimiter)
{
    const auto current = juce::JSON::parse (sawText (0.0));
    // As the check reads a document: through the patch writer's text, the cache's key.
    const auto at = [] (double masterDb)
    { return requestFor (toJsonText (juce::JSON::parse (sawText (masterDb))), melody(), 24000.0); };
    const double currentNear = limiterNearness (renderedHere (at (0.0)));
    struct Case
    {
        const char* name;
        double proposedDb;
        bool beforeCached;
        bool hot;              // the proposal runs nearer the limiter than -3 dB
        std::uint64_t loads;   // engines the check loads
    };
    // The proposal costs one load in each case. The before adds a second one just when the
    // proposal is hot and the before is not cached.
    const Case cases[] = {
        { "quiet proposal", -12.0, false, false, 1 },
        { "hot proposal", 9.0, false, true, 2 },
        { "hot proposal, before cached", 9.0, true, true, 1 },
        { "quiet proposal, before cached", -12.0, true, false, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const double proposedNear = limiterNearness (renderedHere (at (c.proposedDb)));
        // Guards the table: if the patch's level shifted, the hot flags and load counts would no
        // longer describe these cases.
        ASSERT_EQ (proposedNear > -3.0, c.hot) << proposedNear;
        // The current patch's nearness counts as at least -3 dB. With current at -5 and proposed
        // at 2 the drop is -3 - 2 = -5; with current at 4 it would be +2, which min holds to 0.
        const double want = c.hot ? std::min (0.0, std::max (currentNear, -3.0) - proposedNear) : 0.0;

        // Two successive cases propose 9 dB. Without clearing, the second would find its proposal
        // cached and load no engine instead of one.
        clearPreviewMeasureCache();
        if (c.beforeCached)
            PendingPreviewMeasure (at (0.0)).get();
        // Taken after the before is cached, so that render is not charged to the check.
        const auto loadsBefore = offlineEngineLoads();
        const double drop = measureLevelDrop (current, juce::JSON::parse (sawText (c.proposedDb)));
        EXPECT_EQ (offlineEngineLoads() - loadsBefore, c.loads);
        EXPECT_TRUE (sameBits (drop, want)) << drop << " vs " << want;
    }
}
