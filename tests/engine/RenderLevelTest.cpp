#include "engine/RenderLevel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>

using namespace kt;

namespace
{
constexpr double pi = 3.14159265358979323846;

// A render of the given signal on both channels.
OfflineRender renderOf (int length, double rate, const std::function<float (int)>& signal)
{
    OfflineRender r;
    r.sampleRate = rate;
    r.audio.setSize (2, length);
    for (int i = 0; i < length; ++i)
    {
        const float x = signal (i);
        r.audio.setSample (0, i, x);
        r.audio.setSample (1, i, x);
    }
    return r;
}

// A 1 kHz sine whose amplitude changes at the given sample.
std::function<float (int)> sineSteps (double rate, float before, int change, float after)
{
    return [=] (int i) { return (i < change ? before : after) * (float) std::sin (2.0 * pi * 1000.0 * i / rate); };
}

double maxRms (const OfflineRender& r)
{
    return (double) analyseRender (r).getProperty ("max_rms_dbfs", 999.0);
}

struct Voice
{
    double masterDb = 0.0;
    const char* style = "single";
    double decayMs = 1.0;
    double sustain = 1.0;
    double envAmount = 1.0; // 0 keeps the amplifier shut: a silent render
};

// A gated sine played by the preview phrase; a sustain of 0 makes a short blip of each note.
// (The reader clamps master_gain_db to -24..12.)
juce::var organ (const Voice& v)
{
    const juce::String text = juce::String (R"({
  "name": "Level test",
  "modules": [
    {"id": "osc1", "type": "osc", "params": {"wave": "sine"}},
    {"id": "env1", "type": "env", "params": {"attack": 0, "decay": )") + juce::String (v.decayMs) + R"(, "sustain": )"
                            + juce::String (v.sustain) + R"(, "release": 1}},
    {"id": "amp", "type": "vca"},
    {"id": "out", "type": "output"}
  ],
  "connections": [{"from": "osc1", "to": "amp"}, {"from": "amp", "to": "out"}],
  "modulations": [{"from": "env1", "to": "amp.gain", "amount": )" + juce::String (v.envAmount) + R"(}],
  "master_gain_db": )" + juce::String (v.masterDb) + R"(,
  "preview": {"style": ")" + v.style + R"(", "root": "A3", "bars": 1}
})";
    auto doc = juce::JSON::parse (text);
    EXPECT_TRUE (doc.isObject()) << text;
    return doc;
}

juce::var organ (double masterDb) { return organ (Voice { masterDb }); }
juce::var silentOrgan() { return organ (Voice { 0.0, "single", 1.0, 1.0, 0.0 }); }

// Renders a document with the preview of another, the way the measures do.
OfflineRender renderDocument (const juce::var& doc, const juce::var& previewFrom, int bars = 1, double rate = 24000.0)
{
    const auto parse = parsePatch (toJsonText (doc));
    EXPECT_TRUE (parse.errors.isEmpty()) << parse.errors.joinIntoString ("; ");
    auto preview = parsePatch (toJsonText (previewFrom)).preview;
    preview.bars = std::min (preview.bars, bars);
    return renderPreviewPhrase (parse, preview, rate);
}
} // namespace

TEST (RenderLevel, GatedLevelAndPeakOfKnownSignals)
{
    struct Case
    {
        const char* name;
        double rate;
        int length;
        std::function<float (int)> signal;
        double level;
        double peak;
    };
    const Case cases[] = {
        { "full-scale sine", 24000.0, 24000, sineSteps (24000.0, 1.0f, 0, 1.0f), -3.0103, 0.0 },
        { "full-scale sine at 48 kHz", 48000.0, 48000, sineSteps (48000.0, 1.0f, 0, 1.0f), -3.0103, 0.0 },
        // The second window is more than 20 dB down and gated out.
        { "quiet window gated", 24000.0, 19200, sineSteps (24000.0, 1.0f, 9600, 0.05f), -3.0103, 0.0 },
        // 12 dB down stays in: (0.5 + 0.125) / 2.
        { "softer window kept", 24000.0, 19200, sineSteps (24000.0, 1.0f, 9600, 0.5f), 10.0 * std::log10 (0.3125),
          0.0 },
        // Windows of 9600, 9600 and 4800 samples count alike: (0.125 + 0.125 + 0.5) / 3.
        { "short last window", 24000.0, 24000, sineSteps (24000.0, 0.5f, 19200, 1.0f), 10.0 * std::log10 (0.25), 0.0 },
        { "silence", 24000.0, 24000, [] (int) { return 0.0f; }, -140.0, -140.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto m = measureRenderLevel (renderOf (c.length, c.rate, c.signal));
        EXPECT_NEAR (m.level, c.level, 0.01);
        EXPECT_NEAR (m.peak, c.peak, 0.01);
    }

    const auto empty = measureRenderLevel (OfflineRender {});
    EXPECT_EQ (empty.level, -140.0);
    EXPECT_EQ (empty.peak, -140.0);
}

// Loudness as a broadcast meter reads it: a 1 kHz sine at -20 dBFS on both channels reads -20 LUFS
// (one channel alone 3 dB less); the K-weighting lifts the highs and cuts the deep lows; silence
// under the absolute gate and passages more than 10 LU down leave the reading alone.
TEST (RenderLevel, LoudnessFollowsTheBroadcastMeter)
{
    const auto sine = [] (double rate, double hz, float amplitude)
    { return [=] (int i) { return amplitude * (float) std::sin (2.0 * pi * hz * i / rate); }; };
    struct Case
    {
        const char* name;
        double rate;
        int length;
        std::function<float (int)> signal;
        double lufs;
        double tolerance;
    };
    const Case cases[] = {
        { "1 kHz at -20 dBFS", 48000.0, 96000, sine (48000.0, 1000.0, 0.1f), -20.0, 0.05 },
        { "1 kHz at -20 dBFS, 24 kHz", 24000.0, 48000, sine (24000.0, 1000.0, 0.1f), -20.0, 0.05 },
        // The shelf gives 5 kHz about 3.3 dB more than 1 kHz; the second-order high-pass at 38 Hz
        // (Q 0.5) takes 10.4 dB off 25 Hz.
        { "5 kHz lifted by the shelf", 48000.0, 96000, sine (48000.0, 5000.0, 0.1f), -16.7, 0.1 },
        { "25 Hz cut by the high-pass", 48000.0, 96000, sine (48000.0, 25.0, 0.1f), -31.1, 0.15 },
        // Two seconds of tone make 17 whole blocks and three that hold 3/4, 1/2 and 1/4 of it: the
        // silent ones are gated, those three count (10 log10 (18.5 / 20) = -0.34 dB).
        { "trailing silence under the absolute gate", 48000.0, 480000, sineSteps (48000.0, 0.1f, 96000, 0.0f), -20.34, 0.05 },
        { "a passage 20 dB down gated out", 48000.0, 192000, sineSteps (48000.0, 0.1f, 96000, 0.01f), -20.33, 0.05 },
        // 5 dB down stays in: the energies average.
        { "a passage 5 dB down kept", 48000.0, 192000, sineSteps (48000.0, 0.1f, 96000, 0.0562f),
          10.0 * std::log10 ((0.01 + 0.0562 * 0.0562) / 2.0), 0.1 },
        { "silence", 48000.0, 48000, [] (int) { return 0.0f; }, -70.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (measureLoudness (renderOf (c.length, c.rate, c.signal)), c.lufs, c.tolerance);
    }

    auto oneSide = renderOf (96000, 48000.0, sine (48000.0, 1000.0, 0.1f));
    oneSide.audio.clear (1, 0, 96000);
    EXPECT_NEAR (measureLoudness (oneSide), -23.01, 0.05);
    EXPECT_EQ (measureLoudness (OfflineRender {}), -70.0);
}

TEST (RenderLevel, ShortWindowMaximumFollowsTheLoudest20Milliseconds)
{
    EXPECT_EQ (maxRms (renderOf (24000, 24000.0, sineSteps (24000.0, 1.0f, 0, 1.0f))), 0.0);
    EXPECT_EQ (maxRms (renderOf (48000, 48000.0, sineSteps (48000.0, 0.5f, 0, 0.5f))), -6.0);
    EXPECT_EQ (maxRms (renderOf (24000, 24000.0, [] (int) { return 0.0f; })), -120.0);
    EXPECT_EQ (maxRms (OfflineRender {}), -120.0);

    // A 20 ms full-scale burst in a second of silence: 0 dB here, 16 dB lower in the gated level.
    const auto burst = renderOf (24000, 24000.0, [] (int i)
                                 { return i >= 4800 && i < 5280 ? (float) std::sin (2.0 * pi * i / 24.0) : 0.0f; });
    EXPECT_EQ (maxRms (burst), 0.0);
    EXPECT_NEAR (measureRenderLevel (burst).level, 10.0 * std::log10 (0.5 * 480.0 / 9600.0), 0.01);
}

TEST (LevelHeadroom, CorrectsTowardTheCurrentLevelWithinThePeakAndTheLimiter)
{
    const auto unity = organ (0.0);
    const auto hot = organ (12.0);
    const auto hotRender = renderDocument (hot, hot);
    ASSERT_GT (hotRender.maxReduction, 6.0f);

    const auto limited = organ (6.0);
    const auto unityRender = renderDocument (unity, unity);
    const auto limitedLevel = measureRenderLevel (renderDocument (limited, limited));
    const auto unityLevel = measureRenderLevel (unityRender);
    ASSERT_EQ (unityRender.maxReduction, 0.0f);
    ASSERT_GT (unityLevel.peak, -6.0); // between -6 and -1 dBFS

    struct Case
    {
        const char* name;
        juce::var current;
        juce::var proposed;
        double allowance;
        double expected;
    };
    const Case cases[] = {
        { "identical", unity, unity, 0.0, 0.0 },
        { "identical, with allowance", unity, unity, 3.0, 0.0 },
        { "identical, limited", hot, hot, 0.0, -hotRender.maxReduction },
        { "6 dB quieter", unity, organ (-6.0), 0.0, 6.0 },
        { "12 dB quieter", organ (-6.0), organ (-18.0), 0.0, 12.0 },
        { "6 dB louder", organ (-12.0), organ (-6.0), 0.0, -6.0 },
        // Raising the proposal stops at the current render's peak.
        { "peak bound", limited, unity, 0.0, limitedLevel.peak - unityLevel.peak },
        { "silent proposal", unity, silentOrgan(), 0.0, 0.0 },
        { "silent current", silentOrgan(), unity, 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (measureLevelHeadroom (c.current, c.proposed, c.allowance), c.expected, 0.05);
    }
    // The peak bound above is tighter than the level difference.
    EXPECT_LT (limitedLevel.peak - unityLevel.peak, limitedLevel.level - unityLevel.level - 0.2);
}

TEST (LevelHeadroom, AllowanceLeavesSlightlyLouderProposalsAlone)
{
    // A quiet current patch: loudest 20 ms below -8 dBFS, peak below -6 dBFS.
    const auto quiet = organ (-8.0);
    const auto quietRender = renderDocument (quiet, quiet, 2);
    ASSERT_LT (maxRms (quietRender), -8.0);
    ASSERT_LT (measureRenderLevel (quietRender).peak, -6.0);

    struct Case
    {
        const char* name;
        double proposedDb;
        double allowance;
        double expected;
    };
    const Case cases[] = {
        { "2 dB louder", -6.0, 3.0, 0.0 },
        { "4 dB louder", -4.0, 3.0, -1.0 },
        { "3 dB louder", -5.0, 3.0, 0.0 },
        { "2 dB quieter", -10.0, 3.0, 2.0 },
        { "2 dB louder, no allowance", -6.0, 0.0, -2.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (measureLevelHeadroom (quiet, organ (c.proposedDb), c.allowance), c.expected, 0.05);
    }
}

TEST (LevelHeadroom, AllowanceHoldsTheLoudest20MillisecondsToTheCurrentPatch)
{
    // Decaying blips: a low gated level for loud 20 ms windows. Both play the current patch's kick phrase.
    const auto current = organ (Voice { -6.0, "kick" });
    const auto blips = organ (Voice { 0.0, "kick", 80.0, 0.0 });
    const auto currentRender = renderDocument (current, current, 2);
    const auto blipRender = renderDocument (blips, current, 2);
    ASSERT_EQ (blipRender.maxReduction, 0.0f);
    const auto currentLevel = measureRenderLevel (currentRender);
    const auto blipLevel = measureRenderLevel (blipRender);

    const double rmsBound = std::max (maxRms (currentRender), -4.5) - maxRms (blipRender);
    const double peakBound = std::max (currentLevel.peak, -1.0) - blipLevel.peak;
    ASSERT_LT (rmsBound, currentLevel.level - blipLevel.level - 0.5);
    ASSERT_LT (rmsBound, peakBound - 0.2);

    EXPECT_NEAR (measureLevelHeadroom (current, blips, 1.0), rmsBound, 0.01);
    // Without an allowance only the level and the peak count.
    EXPECT_NEAR (measureLevelHeadroom (current, blips, 0.0), peakBound, 0.05);
}

TEST (LevelDrop, BringsAHotterProposalDownToTheCurrentPeak)
{
    const auto a = renderDocument (organ (6.0), organ (6.0));
    const auto b = renderDocument (organ (8.0), organ (8.0));
    ASSERT_GT (a.maxReduction, 1.0f);
    ASSERT_NEAR (b.maxReduction - a.maxReduction, 2.0, 0.05);
    const auto hot = renderDocument (organ (6.0), organ (6.0));
    const double hotPeak = measureRenderLevel (hot).peak + hot.maxReduction;

    struct Case
    {
        const char* name;
        juce::var current;
        juce::var proposed;
        double expected;
    };
    const Case cases[] = {
        { "limiter driven 2 dB harder", organ (6.0), organ (8.0), -2.0 },
        { "identical", organ (6.0), organ (6.0), 0.0 },
        { "identical, below the limiter", organ (0.0), organ (0.0), 0.0 },
        { "proposal quieter", organ (8.0), organ (6.0), 0.0 },
        { "proposal far from the limiter", organ (-20.0), organ (-6.0), 0.0 },
        // A quiet current patch still allows -3 dBFS.
        { "current quiet", organ (-20.0), organ (6.0), -3.0 - hotPeak },
        { "current silent", silentOrgan(), organ (6.0), -3.0 - hotPeak },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (measureLevelDrop (c.current, c.proposed), c.expected, 0.05);
    }
}

TEST (LevelMeasures, UnreadableDocumentsGiveNoCorrection)
{
    const auto good = organ (0.0);
    const auto hot = organ (12.0);
    const auto quiet = organ (-12.0);
    const juce::var bad[] = {
        organ (Voice { 0.0, "wobble" }), // unknown preview style
        juce::var(),
        juce::var ("not a patch"),
        juce::JSON::parse (R"({"modules": [{"id": "osc1", "type": "osc"}]})"), // no output
    };
    for (const auto& doc : bad)
    {
        SCOPED_TRACE (toJsonText (doc));
        EXPECT_EQ (measureLevelHeadroom (good, doc, 0.0), 0.0);
        EXPECT_EQ (measureLevelHeadroom (doc, quiet, 3.0), 0.0);
        EXPECT_EQ (measureLevelDrop (good, doc), 0.0);
        EXPECT_EQ (measureLevelDrop (doc, hot), 0.0);
    }
    // The same pairs with readable documents do correct.
    EXPECT_GT (measureLevelHeadroom (good, quiet, 0.0), 6.0);
    EXPECT_LT (measureLevelDrop (quiet, hot), -6.0);
}

// A hi-hat's level lives above 7 kHz: a measure at half the host's rate, its filters warped near
// the top of that rate, misjudges a high cut opened from 11 to 20 kHz and one closed under the
// high-pass. The correction brings the proposal's heard level, as a meter at the host's rate
// reads it with what lies above 12 kHz rolled off, back to the current patch's (a loudness meter
// counts the noise from 12 to 24 kHz in full, and the master would take back three times what
// the band the hat is heard in came up).
TEST (LevelHeadroom, HoldsTheLevelOfASoundThatLivesInTheTopOctave)
{
    const auto hats = [] (double highCut, double masterDb)
    {
        const juce::String text = juce::String (R"({
  "name": "Hats level test",
  "modules": [
    {"id": "hiss", "type": "noise", "params": {"color": "white", "level": 0.7}},
    {"id": "hp", "type": "filter", "params": {"mode": "hp24", "cutoff": 7000, "resonance": 0.2}},
    {"id": "aenv", "type": "env", "params": {"attack": 0, "decay": 65, "sustain": 0, "release": 65}},
    {"id": "amp", "type": "vca", "params": {"gain": 0}},
    {"id": "out", "type": "output"}
  ],
  "fx": [{"id": "top", "type": "eq", "params": {"highcut": )") + juce::String (highCut) + R"(, "lowcut": 30}}],
  "connections": [{"from": "hiss", "to": "hp"}, {"from": "hp", "to": "amp"}, {"from": "amp", "to": "out"}],
  "modulations": [{"from": "aenv", "to": "amp.gain", "amount": 1}],
  "master_gain_db": )" + juce::String (masterDb) + R"(,
  "preview": {"style": "hats", "root": "C3", "bpm": 124, "bars": 1}
})";
        auto doc = juce::JSON::parse (text);
        EXPECT_TRUE (doc.isObject()) << text;
        return doc;
    };
    const auto heard = [] (const juce::var& doc) { return measureRenderLevel (renderDocument (doc, doc, 1, 48000.0)).heard; };

    const auto current = hats (11000.0, 0.0);
    const struct
    {
        const char* name;
        double highCut;
    } cases[] = { { "high cut opened", 20000.0 }, { "high cut under the high-pass", 5500.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto proposed = hats (c.highCut, 0.0);
        const double moved = heard (proposed) - heard (current);
        ASSERT_GT (std::abs (moved), 2.0); // the change alone is heard as a level change
        const double correction = measureLevelHeadroom (current, proposed, 0.0);
        EXPECT_NEAR (heard (hats (c.highCut, correction)), heard (current), 1.0) << "correction " << correction;
    }
}
