#include "BankConversation.h"

#include <cmath>
#include <limits>

// Requests that name a part of the sound in the player's words rather than MARLIN's: the room of
// a reverb, the click of a kick, the bars of a marimba, a brass section's width, the air in an
// organ's pipes, a ramp called Sweep, a drive called Mallet Comp, the low cut band of a
// parametric EQ, a high cut filter, and the organ's leslie and swell pedal. Each went to another
// part, the wrong way, or was refused with a sentence that was not true.

namespace kt
{
namespace
{
using test::loadedSound;
using test::paramIn;
using test::routeAmount;

using OwnWords = test::BankConversation;

double valueOf (const juce::var& patch, const char* module, const char* param)
{
    const auto v = paramIn (patch, module, param);
    return v.isObject() ? (double) v.getProperty ("value", {}) : (double) v;
}

bool hasModule (const juce::var& patch, const char* id)
{
    return changes::dispatch::moduleById (patch, id).isObject();
}

// The setting the words mean moves the way asked (or to the value said), and the setting a wrong
// reading moved instead stays where it was: "smaller room" turned the organ's reverb up, "more
// click" made the kick punchier without touching its Click layer (and the organ's key click was
// its attack), "brighter bars" and "less comp"
// were refused though the Bar resonator and Mallet Comp are there.
TEST_F (OwnWords, ThePartThePlayerNamesMoves)
{
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* sound;
        const char* request;
        const char* module;
        const char* param;
        int way;      // +1 up, -1 down (when no value is said)
        double value; // the value said, or none
        const char* keptModule;
        const char* keptParam;
    };
    const Case cases[] = {
        { "church_organ", "smaller room", "cathedral", "size", -1, none, "cathedral", "mix" },
        { "church_organ", "smaller hall", "cathedral", "size", -1, none, "cathedral", "mix" },
        { "marimba", "bigger room", "room_verb", "size", 1, none, "room_verb", "mix" },
        { "deep_kick", "more click", "click", "level", 1, none, "penv", "decay" },
        { "deep_kick", "less click", "click", "level", -1, none, "penv", "decay" },
        { "drawbar_organ", "more click", "click", "level", 1, none, "aenv", "attack" },
        { "drawbar_organ", "less click", "click", "level", -1, none, "aenv", "attack" },
        { "marimba", "brighter bars", "bar", "bright", 1, none, "bar", "decay" },
        { "marimba", "less comp, its squashed", "mallet_comp", "drive", -1, none, "bar", "bright" },
        { "brass_section", "wider section", "saw", "spread", 1, none, "filt", "cutoff" },
        { "church_organ", "more air / breath in the pipes", "wind", "level", 1, none, "p16", "level" },
        { "solo_violin", "cut the lows below 250hz", "eq", "freq1", 1, 250.0, "eq", "freq4" },
        { "glass_pad", "low cut to 200 hz", "air_eq", "lowcut", 1, 200.0, "air_eq", "high_freq" },
        { "chord_arp", "only one octave", "arp", "octaves", -1, 1.0, "filt", "cutoff" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        const auto loaded = loadedSound (c.sound);
        const double before = valueOf (loaded, c.module, c.param);
        const double after = valueOf (host.patch(), c.module, c.param);
        if (! std::isnan (c.value))
        {
            EXPECT_DOUBLE_EQ (after, c.value) << answer.reply;
        }
        EXPECT_EQ (after > before ? 1 : after < before ? -1 : 0, c.way) << answer.reply;
        EXPECT_EQ (juce::JSON::toString (paramIn (host.patch(), c.keptModule, c.keptParam)),
                   juce::JSON::toString (paramIn (loaded, c.keptModule, c.keptParam)));
    }
}

// A ramp called Sweep is the sweep: "slower sweep" lengthens it (it slowed the Shim LFO), "stop the
// sweep" and "remove the ramp" take it out (refused, or "There is no ramp" though it is there),
// and the LFO that was never asked about stays.
TEST_F (OwnWords, ARampCalledSweepIsTheSweep)
{
    play ("glass_pad", { "slower sweep" });
    EXPECT_EQ (paramIn (host.patch(), "sweep", "length").toString(), "4 bars") << answer.reply;
    EXPECT_EQ (valueOf (host.patch(), "shim", "rate"), valueOf (loadedSound ("glass_pad"), "shim", "rate"));

    for (const char* request : { "stop the sweep", "remove the ramp" })
    {
        SCOPED_TRACE (request);
        play ("glass_pad", { request });
        EXPECT_EQ (answer.outcome, Outcome::plain) << answer.reply;
        EXPECT_FALSE (hasModule (host.patch(), "sweep"));
        EXPECT_TRUE (hasModule (host.patch(), "shim"));
        EXPECT_EQ (routeAmount (host.patch(), "shim", "wt.pitch"), routeAmount (loadedSound ("glass_pad"), "shim", "wt.pitch"));
    }
}

// A high cut is a low pass: asked of a pad whose only filter is a high pass, it is refused with a
// sentence that says what the filter is (the high pass and the Air knob on it were taken out);
// where the filter is a low pass, it goes.
TEST_F (OwnWords, AHighCutFilterIsALowPass)
{
    struct Case
    {
        const char* sound;
        const char* request;
        bool removed;
        const char* reply;
    };
    const Case cases[] = {
        { "glass_pad", "remove the high cut filter", false,
          "There is no high cut filter in this patch: Filt is a high pass, which cuts the lows. Say \"remove the filter\" to take it out." },
        { "glass_pad", "remove the low pass", false,
          "There is no low pass in this patch: Filt is a high pass, which cuts the lows. Say \"remove the filter\" to take it out." },
        { "glass_pad", "remove the high pass", true, "" },
        { "acid_bass", "remove the high cut filter", true, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        EXPECT_EQ (! hasModule (host.patch(), "filt"), c.removed) << answer.reply;
        EXPECT_EQ (answer.reply, juce::String (c.reply));
    }
}

// An organ's leslie and swell pedal: MARLIN has no rotary speaker, so the answer says what stands
// in for one; a swell pedal is the expression pedal on the level, the sound as loud as before
// with the pedal all the way down. Both were "Not a change MARLIN can make".
TEST_F (OwnWords, AnOrgansLeslieAndSwellPedal)
{
    play ("church_organ", { "add a leslie" });
    EXPECT_EQ (answer.outcome, Outcome::refused);
    EXPECT_EQ (answer.reply, "MARLIN has no rotary speaker. For its swirl, say \"add chorus and tremolo\": the chorus moves "
                             "the pitch, the tremolo pulses the level.");

    play ("church_organ", { "can you add some swell pedal" });
    EXPECT_GT (routeAmount (host.patch(), "expression", "out.level"), 0.0) << answer.reply;
}
} // namespace
} // namespace kt
