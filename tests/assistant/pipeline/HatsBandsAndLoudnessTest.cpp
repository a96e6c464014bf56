#include "BankConversation.h"

#include <cmath>

// The level kept on a hi-hat made brighter (its noise opened to 20 kHz measured 11 dB louder, most
// of it above what anyone hears, and the master came down by all of it), a frequency said with an
// added filter (ignored: the filter sat at its default) or with a cut or boost by an amount in dB
// ("cut 4k by 3db" was refused), and "make it mono" on a drum (one note at a time, where the
// player means its stereo width).

namespace kt
{
namespace
{
using test::loadedSound;
using test::pathValue;

using HatsBandsAndLoudness = test::BankConversation;

struct Setting
{
    const char* path; // as pathValue reads it
    double value;
};

struct Case
{
    const char* sound;
    const char* request;
    std::vector<Setting> lands; // each setting's value after
};

TEST_F (HatsBandsAndLoudness, AFrequencySaidWithAnAddedFilterOrABandIsWhereItActs)
{
    const Case cases[] = {
        { "chip_lead", "add a lowpass at 3k", { { "filter1.cutoff", 3000.0 } } },
        { "fm_bass", "add a low pass filter at 1.5 khz", { { "filter1.cutoff", 1500.0 } } },
        { "warm_pad", "add a highpass at 200hz", { { "filter1.cutoff", 200.0 } } },
        { "acoustic_pluck", "add a bandpass around 800 hz", { { "filter1.cutoff", 800.0 } } },
        // A band named by its frequency moves by the amount said; on a sound without an EQ one is added.
        { "warm_pad", "cut 4k by 3db", { { "eq1.high_freq", 4000.0 }, { "eq1.high_gain", -3.0 } } },
        { "acoustic_pluck", "cut 5k 3 db", { { "eq1.high_freq", 5000.0 }, { "eq1.high_gain", -3.0 } } },
        { "supersaw_lead", "boost 2k by 4 db", { { "eq1.mid_freq", 2000.0 }, { "eq1.mid_gain", 4.0 } } },
        { "fm_bass", "cut 250hz by 2 db", { { "eq1.low_freq", 250.0 }, { "eq1.low_gain", -2.0 } } },
        // Where the band already sits at the frequency said, only its gain has to move.
        { "lofi_keys", "boost 900 hz by 2db", { { "tape.mid_freq", 900.0 }, { "tape.mid_gain", 4.0 } } },
        // "More" of a cut takes it deeper, at the band already there.
        { "reese_bass", "cut more of the 300hz mud", { { "tone.mid_freq", 300.0 }, { "tone.mid_gain", -5.0 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        for (const auto& s : c.lands)
            EXPECT_NEAR (pathValue (host.patch(), s.path, 0.0), s.value, 0.5) << s.path << " (" << host.record.title << ")";
    }
}

TEST_F (HatsBandsAndLoudness, ABrighterHatKeepsTheLevelOfWhatIsHeard)
{
    // The hat's band (7 to 11 kHz) comes up about 3 dB; the master answers for that, not for the
    // noise that opening the high cut lets through above 12 kHz.
    for (const auto* request : { "more sizzle", "more air", "brighter", "crisper hats" })
    {
        SCOPED_TRACE (request);
        play ("closed_hats", { request });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        const double before = loadedSound ("closed_hats").getProperty ("master_gain_db", 0.0);
        const double after = host.patch().getProperty ("master_gain_db", 0.0);
        EXPECT_GT (pathValue (host.patch(), "top.high_gain", 0.0), 0.0);
        EXPECT_LE (after, before);
        EXPECT_GE (after, before - 5.0) << host.record.title;
    }
}

TEST_F (HatsBandsAndLoudness, MonoOnADrumIsItsWidth)
{
    struct Mono
    {
        const char* sound;
        const char* request;
        const char* narrowed; // a width that comes down; empty where nothing spreads the sound
    };
    const Mono cases[] = {
        { "hand_clap", "make it mono", "room.width" },
        { "membrane_tom", "can you make it mono", "room_verb.width" },
        { "snare_crack", "mono", "plate.width" },
        { "closed_hats", "make it mono", "" }, // nothing spreads it: already as narrow as it goes
    };
    const auto mode = [] (const juce::var& patch) { return patch.getProperty ("voice", {}).getProperty ("mode", {}).toString(); };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        EXPECT_EQ (mode (host.patch()), mode (loadedSound (c.sound))) << host.record.title;
        if (juce::String (c.narrowed).isEmpty())
        {
            EXPECT_EQ (answer.outcome, Outcome::refused);
            EXPECT_TRUE (answer.reply.contains ("narrow")) << answer.reply;
            continue;
        }
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_LT (pathValue (host.patch(), c.narrowed, 1.0), pathValue (loadedSound (c.sound), c.narrowed, 1.0)) << c.narrowed;
    }
    // A sound that plays chords still turns to one note at a time.
    play ("warm_pad", { "make it mono" });
    EXPECT_EQ (mode (host.patch()), "mono");
}
} // namespace
} // namespace kt
