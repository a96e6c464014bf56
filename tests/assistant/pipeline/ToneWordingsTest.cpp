#include "BankConversation.h"

// How players ask for tone: which filter a cutoff or resonance said with no filter named belongs
// to, the ways of saying more or less of a band, and cuts said by where they start. Each request
// runs through the whole pipeline on factory sounds of different builds.

namespace kt
{
namespace
{
using test::loadedSound;
using test::pathValue;

using ToneWordings = test::BankConversation;

struct Move
{
    const char* sound;
    const char* request;
    const char* moved; // "<id>.<param>", the setting the request moves
    int way;           // +1 up, -1 down
    const char* kept;  // "<id>.<param>" that must stay where it was; empty: none
};

void expectMove (ToneWordings& t, const Move& c)
{
    SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
    t.play (c.sound, { c.request });
    ASSERT_NE (t.answer.outcome, Outcome::refused) << t.answer.reply;
    // A setting the sound leaves out stands at 0 for gains; an EQ the request adds starts flat.
    const double before = pathValue (loadedSound (c.sound), c.moved, 0.0);
    const double after = pathValue (t.host.patch(), c.moved, 0.0);
    EXPECT_GT ((after - before) * c.way, 0.0) << c.moved << ": " << before << " -> " << after << " | " << t.answer.reply;
    if (juce::String (c.kept).isNotEmpty())
    {
        EXPECT_EQ (pathValue (loadedSound (c.sound), c.kept), pathValue (t.host.patch(), c.kept)) << c.kept;
    }
}

// A fixed high-pass in front of the filter that shapes the tone only keeps the rumble out: the
// cutoff, the resonance and "the filter" are the other one's, whether or not anything sweeps it.
TEST_F (ToneWordings, ACutoffOrResonanceIsTheToneFiltersNotTheLowCuts)
{
    const Move cases[] = {
        { "comb_drone", "cutoff 1200 hz", "filt.cutoff", -1, "lowcut.cutoff" },
        { "comb_drone", "more resonance", "filt.resonance", +1, "lowcut.resonance" },
        { "comb_drone", "open the filter", "filt.cutoff", +1, "lowcut.cutoff" },
        { "comb_drone", "set the filter to 1200 hz", "filt.cutoff", -1, "lowcut.cutoff" },
        { "funky_clav", "set the filter to 1200 hz", "quack.cutoff", +1, "hp.cutoff" },
        { "funky_clav", "filter freq 1200", "quack.cutoff", +1, "hp.cutoff" },
        { "funky_clav", "more resonance on the filter", "quack.resonance", +1, "hp.resonance" },
    };
    for (const auto& c : cases)
        expectMove (*this, c);
}
// "Add some highs", "take out some mids": a band said with an add or take-out verb is more or less
// of it, as "more highs" and "less mids" are, on an EQ the sound has or one added for it; not a
// part looked for under the band's name.
TEST_F (ToneWordings, AddingOrTakingOutABandTurnsItUpOrDown)
{
    const Move cases[] = {
        { "acid_bass", "add some highs", "eq1.high_gain", +1, "" },
        { "solo_violin", "add some highs", "eq.gain7", +1, "" },
        { "fm_bell", "add some low end", "eq1.low_gain", +1, "" },
        { "warm_pad", "add low end", "eq1.low_gain", +1, "" },
        { "fm_bell", "add some mids", "eq1.mid_gain", +1, "" },
        { "solo_violin", "take out some mids", "eq.gain4", -1, "" },
        { "sub_bass", "take out some mids", "tone.mid_gain", -1, "" },
        { "punch_kick", "take out some low end", "lowcut.low_gain", -1, "" },
    };
    for (const auto& c : cases)
        expectMove (*this, c);
}

// "Put the filter at 1.2k": a number where a place would go is the filter's cutoff, as with "set";
// the patch keeps one filter.
TEST_F (ToneWordings, PuttingAFilterAtAFrequencySetsItsCutoff)
{
    const Move cases[] = {
        { "comb_drone", "put the filter at 1.2k", "filt.cutoff", -1, "lowcut.cutoff" },
        { "acid_bass", "put the filter at 1.2k", "filt.cutoff", +1, "" },
        { "warm_pad", "put the filter at 500 hz", "filt.cutoff", -1, "" },
    };
    for (const auto& c : cases)
    {
        expectMove (*this, c);
        EXPECT_EQ (test::modulesOfType (host.patch(), "filter"), test::modulesOfType (loadedSound (c.sound), "filter"));
    }
}
struct Setting
{
    const char* sound;
    const char* request;
    const char* path; // "<id>.<param>"
    double value;
};

// "Kill everything under 80", "roll off everything above 10 khz": a cut said by where it starts
// is the low cut or high cut at that frequency, on the EQ the sound has or one added for it.
TEST_F (ToneWordings, ACutSaidByWhereItStartsIsALowOrHighCut)
{
    const Setting cases[] = {
        { "acid_bass", "kill everything under 80", "eq1.lowcut", 80.0 },
        { "punch_kick", "cut everything below 100 hz", "lowcut.lowcut", 100.0 },
        { "solo_violin", "remove everything below 60hz", "eq.freq1", 60.0 },
        { "fm_bell", "roll off below 120 hz", "eq1.lowcut", 120.0 },
        { "sub_bass", "filter out everything under 30 hz", "tone.lowcut", 30.0 },
        { "acid_bass", "cut everything above 8k", "eq1.highcut", 8000.0 },
        { "warm_pad", "roll off everything above 10 khz", "eq1.highcut", 10000.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_NEAR (pathValue (host.patch(), c.path), c.value, 1e-6) << answer.reply;
    }
}
// The verbs of the mixing desk ("lift the highs", "scoop the mids", "dip", "bring out") and a verb
// with its way said after the setting ("push the cutoff up", "pull the mids down") move the
// setting as "more" and "less" do.
TEST_F (ToneWordings, MixingVerbsAndSplitDirectionsMoveTheSetting)
{
    const Move cases[] = {
        { "acid_bass", "lift the highs", "eq1.high_gain", +1, "" },
        { "solo_violin", "scoop the mids", "eq.gain4", -1, "" },
        { "fm_bell", "dip the mids a little", "eq1.mid_gain", -1, "" },
        { "sub_bass", "bring out the mids", "tone.mid_gain", +1, "" },
        { "warm_pad", "push the cutoff up", "filt.cutoff", +1, "" },
        { "choir_pad", "pull the cutoff down", "vox.cutoff", -1, "" },
        { "solo_violin", "pull the mids down", "eq.gain4", -1, "" },
        { "sub_bass", "bring the cutoff up a bit", "filt.cutoff", +1, "" },
        { "funky_clav", "push the resonance up a bit", "quack.resonance", +1, "hp.resonance" },
    };
    for (const auto& c : cases)
        expectMove (*this, c);
}
// A synth player's Q is the filter's resonance; where the sound has an EQ and no filter is said,
// Q stays that EQ's bell width.
TEST_F (ToneWordings, QIsTheFiltersPeakUnlessAnEqHasIt)
{
    const Move cases[] = {
        { "acid_bass", "more q", "filt.resonance", +1, "" },
        { "warm_pad", "less q", "filt.resonance", -1, "" },
        { "choir_pad", "q up", "vox.resonance", +1, "" },
        { "funky_clav", "more q on the filter", "quack.resonance", +1, "hp.resonance" },
        { "sub_bass", "more q", "tone.mid_q", +1, "filt.resonance" },
    };
    for (const auto& c : cases)
        expectMove (*this, c);
}

// Opening and closing said of the low-pass by its other names, or of the filter with the way
// after it ("filter down", "close down the filter"), is its cutoff; brightness said as a noun and
// the ways of saying duller are the tone qualities, on sounds with and without a filter.
TEST_F (ToneWordings, FilterAndBrightnessWordingsMoveTheTone)
{
    const Move cases[] = {
        { "acid_bass", "close down the filter", "filt.cutoff", -1, "" },
        { "sub_bass", "open the lpf", "filt.cutoff", +1, "" },
        { "choir_pad", "filter down", "vox.cutoff", -1, "" },
        { "warm_pad", "let more highs through", "filt.cutoff", +1, "" },
        { "warm_pad", "more filtered", "filt.cutoff", -1, "" },
        { "fm_bell", "more brightness", "car.fm_depth", +1, "" },
        { "bowed_cello", "add some brightness", "body.bright", +1, "" },
        { "fm_bell", "soften the top end", "car.fm_depth", -1, "" },
        { "bowed_cello", "dull it down", "body.bright", -1, "" },
        { "acid_bass", "take the edge off", "filt.cutoff", -1, "" },
    };
    for (const auto& c : cases)
        expectMove (*this, c);
}
// The bands by the other names players give them: the bass turned up or down is the lows (as
// "more bass" is), the high or low frequencies, the mid range, boom, "bassier".
TEST_F (ToneWordings, BandsByTheirOtherNamesMoveTheBand)
{
    const Move cases[] = {
        { "acid_bass", "turn up the bass", "eq1.low_gain", +1, "" },
        { "solo_violin", "turn down the bass", "eq.gain2", -1, "" },
        { "fm_bell", "lower the bass a bit", "eq1.low_gain", -1, "" },
        { "sub_bass", "bassier", "tone.low_gain", +1, "" },
        { "acid_bass", "too bassy", "eq1.low_gain", -1, "" },
        { "sub_bass", "less bassy", "tone.low_gain", -1, "" },
        { "fm_bell", "more high frequencies", "eq1.high_gain", +1, "" },
        { "solo_violin", "reduce the high frequencies", "eq.gain7", -1, "" },
        { "acid_bass", "more mid range", "eq1.mid_gain", +1, "" },
        { "sub_bass", "too much high end", "tone.high_gain", -1, "" },
        { "punch_kick", "too much boom", "lowcut.lowcut", +1, "" },
    };
    for (const auto& c : cases)
        expectMove (*this, c);
}
// How the sound is, said with how much between ("it sounds a bit dark", "it is a little dull"):
// the change away from that state, as "it sounds dark" asks, never more of it.
TEST_F (ToneWordings, AStateSaidWithADegreeAsksForItsOpposite)
{
    const Move cases[] = {
        { "warm_pad", "this sounds a bit dark", "filt.cutoff", +1, "" },
        { "fm_bell", "it's a bit dark", "car.fm_depth", +1, "" },
        { "warm_pad", "it sounds a bit thin", "saw.detune", +1, "" },
        { "acid_bass", "it sounds really bright", "filt.cutoff", -1, "" },
        { "bowed_cello", "it is a little dull", "body.bright", +1, "" },
    };
    for (const auto& c : cases)
        expectMove (*this, c);
}
} // namespace
} // namespace kt
