#include "BankConversation.h"

#include <gtest/gtest.h>

#include <cmath>

// How players ask for pitch, movement and the way notes are played, in their own word orders:
// each request moves the setting its shortest form moves, on sounds of different build.

namespace kt
{
namespace
{
using test::loadedSound;
using test::modulesOfType;
using test::paramIn;

using PitchAndPlayingWordings = test::BankConversation;

juce::String arpMode (const juce::var& patch)
{
    return paramIn (patch, "arp", "mode").toString();
}

// Up or down said of an arpeggiator is the way its notes run; it has no amount to raise or lower.
TEST_F (PitchAndPlayingWordings, UpOrDownOfTheArpeggiatorIsItsDirection)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "arp_pluck", "make the arp go down", "down" },
        { "arp_pluck", "arp downward", "down" },
        { "arp_pluck", "arp going down", "down" },
        { "chord_arp", "set the arp to down", "down" },
        { "chord_arp", "arp mode down", "down" },
        { "chord_arp", "arp downwards", "down" },
        { "trance_gate_arp", "arpeggiator down", "down" },
        { "trance_gate_arp", "can you make the arp go down", "down" },
        { "trance_gate_arp", "arpeggio up", "up" },
        { "chord_arp", "set arp mode to upwards", "up" },
    };
    for (const auto& [sound, request, mode] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_EQ (arpMode (host.patch()), juce::String (mode)) << answer.reply;
    }
}
struct Move
{
    const char* sound;
    const char* request;
    const char* path; // a setting "<id>.<param>" or a route "route.<from>><to>", as test::pathValue reads it
    int way;          // +1: it grows (a route's depth, whatever its sign), -1: it shrinks
};

void expectMoves (test::BankConversation& t, const Move& c)
{
    SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
    t.play (c.sound, { c.request });
    ASSERT_NE (t.answer.outcome, Outcome::refused) << t.answer.reply;
    const bool route = juce::String (c.path).startsWith ("route.");
    auto read = [&c, route] (const juce::var& patch)
    {
        const double v = test::pathValue (patch, c.path, 0.0);
        return route ? std::abs (v) : v;
    };
    const double before = read (loadedSound (c.sound));
    const double after = read (t.host.patch());
    EXPECT_GT ((after - before) * c.way, 0.0) << before << " -> " << after << ": " << t.answer.reply;
}

// The LFO said by its own kind ("less lfo", "turn the modulation down") is each LFO the patch has,
// whatever it moves: a vibrato, a pulse-width sweep. Only one on the filter was found before.
TEST_F (PitchAndPlayingWordings, LessLfoIsEveryLfoOfThePatch)
{
    const Move cases[] = {
        { "supersaw_lead", "less lfo", "route.vib>saws.pitch", -1 },
        { "supersaw_lead", "turn down the lfo", "route.vib>saws.pitch", -1 },
        { "supersaw_lead", "reduce the lfo depth", "route.vib>saws.pitch", -1 },
        { "square_lead", "lower the lfo amount", "route.pwm>sq.pw", -1 },
        { "square_lead", "less modulation", "route.vib>sq.pitch", -1 },
        { "bowed_cello", "too much modulation", "route.vib>str.tune", -1 },
        { "bowed_cello", "less lfo depth", "route.vib>str.tune", -1 },
    };
    for (const auto& c : cases)
        expectMoves (*this, c);
    // A patch without an LFO still says so rather than lowering its envelope.
    play ("acid_bass", { "less lfo" });
    EXPECT_EQ (answer.outcome, Outcome::refused);
    EXPECT_TRUE (answer.reply.contains ("no LFO")) << answer.reply;
}

// A verb asking for more or less said of a quality named as a thing is that quality's more or
// less: "reduce the movement" is "less movement", "slow the movement down" is "slower movement".
TEST_F (PitchAndPlayingWordings, VerbsSaidOfMovementMoveIt)
{
    const Move cases[] = {
        { "warm_pad", "reduce the movement", "route.drift>filt.cutoff", -1 },
        { "warm_pad", "can you tone down the movement", "route.drift>filt.cutoff", -1 },
        { "bowed_cello", "reduce movement", "route.vib>str.tune", -1 },
        { "bowed_cello", "increase the motion", "route.vib>str.tune", 1 },
        { "warm_pad", "slow the movement down", "drift.rate", -1 },
        { "bowed_cello", "slow down the movement", "vib.rate", -1 },
        { "supersaw_lead", "speed up the movement", "vib.rate", 1 },
        { "square_lead", "speed the movement up", "pwm.rate", 1 },
    };
    for (const auto& c : cases)
        expectMoves (*this, c);
}
// A verb that carries the sound somewhere ("take it down", "shift it up", "drop it"), said with
// an interval, is that step of the pitch; "drop" with no way said goes down.
TEST_F (PitchAndPlayingWordings, CarryingVerbsWithAnIntervalStepThePitch)
{
    const Move cases[] = {
        { "fm_bass", "take it down an octave", "car.octave", -1 },
        { "fm_bass", "move it up one octave", "car.octave", 1 },
        { "fm_bass", "drop it 2 semitones", "car.semi", -1 },
        { "supersaw_lead", "shift it down an octave", "saws.octave", -1 },
        { "supersaw_lead", "jump up an octave", "saws.octave", 1 },
        { "bowed_cello", "knock it down an octave", "str.tune", -1 },
        { "bowed_cello", "shift the pitch up 7 semitones", "str.tune", 1 },
        { "boom_808", "move it up 7 semis", "body.semi", 1 },
        { "boom_808", "take it down a fifth", "body.semi", -1 },
    };
    for (const auto& c : cases)
        expectMoves (*this, c);
}
// Up or down after the pitch envelope's name is more or less of it on the pitch, as "more pitch
// envelope" is: not the pitch of an envelope, nor the envelope on the filter.
TEST_F (PitchAndPlayingWordings, UpOrDownOfThePitchEnvelopeIsItsDepth)
{
    const Move cases[] = {
        { "acid_bass", "pitch envelope up", "route.env1>saw.pitch", 1 },
        { "acid_bass", "turn the pitch env up a bit", "route.env1>saw.pitch", 1 },
        { "boom_808", "pitch envelope down", "route.penv>body.pitch", -1 },
        { "boom_808", "turn the pitch envelope down", "route.penv>body.pitch", -1 },
        { "laser_zap", "pitch env amount down", "route.dive>sq.pitch", -1 },
        { "acid_bass", "filter env up", "route.fenv>filt.cutoff", 1 },
    };
    for (const auto& c : cases)
        expectMoves (*this, c);
    // The envelope on the filter stays where it was when the pitch one is meant.
    play ("acid_bass", { "pitch envelope up" });
    EXPECT_EQ (test::routeAmount (host.patch(), "fenv", "filt.cutoff"), test::routeAmount (loadedSound ("acid_bass"), "fenv", "filt.cutoff"));
}

// "vibrato on" on a patch whose only LFO moves the filter adds the vibrato "add vibrato" adds; a
// patch with a vibrato of its own says it is on already.
TEST_F (PitchAndPlayingWordings, AModulatorSwitchedOnByWhatItDoesIsOnWhenOneDoesIt)
{
    const std::tuple<const char*, const char*, bool> cases[] = {
        { "wobble_bass", "vibrato on", true },
        { "warm_pad", "turn on vibrato", true },
        { "wobble_bass", "turn on the tremolo", true },
        { "bowed_cello", "vibrato on", false },
        { "supersaw_lead", "turn on vibrato", false },
    };
    for (const auto& [sound, request, adds] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        EXPECT_EQ (modulesOfType (host.patch(), "lfo") - modulesOfType (loadedSound (sound), "lfo"), adds ? 1 : 0) << answer.reply;
        if (! adds)
        {
            EXPECT_TRUE (answer.reply.contains ("already on")) << answer.reply;
        }
    }
}

// One note at a time in players' words is the mono voice mode; a legato sound, one note at a
// time already, keeps its slides.
TEST_F (PitchAndPlayingWordings, OneNoteAtATimeInPlayersWordsIsMono)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "warm_pad", "only one note at a time", "mono" },
        { "warm_pad", "no chords", "mono" },
        { "poly_keys", "only one note", "mono" },
        { "poly_keys", "mono voice mode", "mono" },
        { "string_ensemble", "set the voice mode to mono", "mono" },
        { "glass_pad", "play one note at a time", "mono" },
        { "acid_bass", "only one note", "legato" },
        { "acid_bass", "no chords", "legato" },
    };
    for (const auto& [sound, request, mode] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        EXPECT_EQ (host.patch().getProperty ("voice", {}).getProperty ("mode", {}).toString(), juce::String (mode)) << answer.reply;
        // "chords" is no typo of the chorus here: no effect goes.
        EXPECT_EQ (test::partCount (host.patch()), test::partCount (loadedSound (sound))) << answer.reply;
    }
}
} // namespace
} // namespace kt
