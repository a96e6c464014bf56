#include "BankConversation.h"

#include <cmath>
#include <tuple>
#include <utility>

// Words musicians type that were refused, or read as a part or setting that the words only
// contain: phrases of a quality ("make it slap", "less honky"), a setting word on a sound that has
// no such setting to move ("more sustain" on a struck bar), the names of parts as the musician
// sees them ("take the crush off", "less compression" on a drive called Pick Comp), vowels said by
// their sound, and doable requests with extra words around them. Each runs through the whole
// pipeline on factory sounds.

namespace kt
{
namespace
{
using test::knobOf;
using test::loadedSound;
using test::paramIn;
using test::routeAmount;

using ThirdAuditWords = test::BankConversation;

// A setting's value, `missing` where the module lacks it (a default left unwritten, or a module
// the change has yet to add); with an empty id, the patch's master gain.
double valueIn (const juce::var& patch, const juce::String& id, const juce::String& param, double missing = 0.0)
{
    if (id.isEmpty())
        return (double) patch.getProperty ("master_gain_db", 0.0);
    if (param.contains ("."))
        return routeAmount (patch, id, param);
    const auto v = paramIn (patch, id, param);
    if (v.isVoid())
        return missing;
    const auto value = v.getProperty ("value", v);
    return value.isVoid() ? missing : (double) value;
}

bool hasModule (const juce::var& patch, const juce::String& id)
{
    for (const char* list : { "modules", "fx" })
        if (const auto* modules = patch.getProperty (list, {}).getArray())
            for (const auto& m : *modules)
                if (m.getProperty ("id", {}).toString() == id)
                    return true;
    return false;
}

struct Lever
{
    const char* sound;
    const char* request;
    const char* title; // contained in the card's title; empty: not checked
    const char* id;    // the module, the route's source, or empty for the master gain
    const char* param; // the setting, or "module.param" of the route's target
    int way;           // +1 up, -1 down
};

// The request is heard as typed (no refusal, no correction into another word) and moves its lever.
void expectLever (ThirdAuditWords& t, const Lever& c)
{
    SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
    t.play (c.sound, { c.request });
    ASSERT_NE (t.answer.outcome, Outcome::refused) << t.answer.reply;
    EXPECT_FALSE (t.answer.reply.contains ("Understood")) << t.answer.reply;
    if (juce::String (c.title).isNotEmpty())
    {
        EXPECT_TRUE (t.host.record.title.contains (c.title)) << t.host.record.title;
    }
    const double before = valueIn (loadedSound (c.sound), c.id, c.param);
    const double after = valueIn (t.host.patch(), c.id, c.param);
    EXPECT_GT ((after - before) * c.way, 0.0) << before << " -> " << after;
}

TEST_F (ThirdAuditWords, MusiciansPhrasesMoveTheirQualitysLever)
{
    const Lever cases[] = {
        { "choir_pad", "make it swell in faster", "Faster attack", "aenv", "attack", -1 },
        { "vibraphone", "turn it down a bit", "Quieter", "", "", -1 },
        { "vibraphone", "less tinkly", "Darker", "macro2", "shimmer.level", -1 },
        { "glass_pad", "less tinkly", "Darker", "air_eq", "high_gain", -1 },
        { "nylon_pluck", "palm muted", "Shorter", "string", "decay", -1 },
        { "nylon_pluck", "more pick attack", "Punchier", "aenv", "decay", -1 },
        { "punch_kick", "make it slap", "Punchier", "penv", "decay", -1 },
        { "fm_bass", "more slap", "Punchier", "aenv", "decay", -1 },
        // Woody is a tone: rounder and warmer, not a harder attack (a clarinet's "more woody").
        { "fm_bass", "woodier", "Warmer", "filt", "cutoff", -1 },
        { "reed_clarinet", "more woody", "Warmer", "tone", "cutoff", -1 },
        { "punch_kick", "compress it harder", "compressor", "punch", "ratio", +1 },
        { "pan_pipes", "less honky", "Less nasal", "eq1", "mid_gain", -1 },
        { "screamer_lead", "screamier", "More aggressive", "fuzz", "drive", +1 },
        { "screamer_lead", "less fizz", "Darker", "filt", "cutoff", -1 },
        { "pan_pipes", "needs more air up top", "Brighter", "pipe", "damping", -1 },
        { "vibraphone", "let the bars ring longer", "Longer", "aenv", "decay", +1 },
        // The compressor is called Punch: the quality is asked for, not more of that compressor.
        { "punch_kick", "more punch", "Punchier", "penv", "decay", -1 },
        // A kind of music said beside the change is what it is for.
        { "punch_kick", "hardstyle, way more distorted", "Dirtier", "clip", "drive", +1 },
        { "punch_kick", "way more distorted, techno style", "Dirtier", "clip", "drive", +1 },
        // A deeper vibrato is more of the one the sound has, not a second one refused.
        { "perc_organ", "deeper vibrato", "More vibrato", "vib", "base.pitch", +1 },
        { "whistle_lead", "deeper vibrato", "More vibrato", "vib", "tone.pitch", +1 },
        // What the hands do, said as what the sound should do.
        { "perc_organ", "swell pedal on the mod wheel", "Mod wheel to level", "macro3", "out.level", +1 },
        { "membrane_tom", "choke it when i let go of the key", "Release", "aenv", "release", -1 },
        { "digital_pluck", "less clicky at the start", "Slower attack", "aenv", "attack", +1 },
        { "membrane_tom", "make every hit slightly different", "analog drift", "lfo1", "thump.pitch", +1 },
        // A part to add, and the kind of sound it is like: the part is added (a pitch envelope
        // starting above the note falls to it).
        { "sub_bass", "add a pitch drop at the start like an 808", "envelope", "env1", "sub.pitch", +1 },
        { "membrane_tom", "add a pitch drop like a syndrum", "envelope", "env1", "thump.pitch", +1 },
        { "warm_pad", "add some reverb like a rhodes", "reverb", "reverb1", "mix", +1 },
        // The brightness a route goes to, on a sound with no filter: a struck body's own, a pipe's
        // breath.
        { "membrane_tom", "velocity controls brightness", "Velocity to bright", "velocity", "skin.bright", +1 },
        { "pipe_flute", "velocity controls brightness", "Velocity to breath", "velocity", "pipe.breath", +1 },
        // A wah is a band-pass swept by the wheel, not more of a phaser that is called Wah.
        { "funky_clav", "wah on the mod wheel", "Mod wheel to cutoff", "macro3", "quack.cutoff", +1 },
        // A breath band that follows the key moves with the tone it sits on.
        { "whistle_lead", "octave up", "One octave up", "air", "tone", +1 },
        { "whistle_lead", "down 2 semitones", "2 semitones down", "air", "tone", -1 },
        // Played lower is transposed, every oscillator together; a tight tail is a short one;
        // clipping is a level too high.
        { "ring_lead", "play it an octave down", "One octave down", "car", "octave", -1 },
        { "wobble_bass", "tighter release", "Shorter release", "aenv", "release", -1 },
        { "step_seq_bass", "tighter decay", "Shorter decay", "aenv", "decay", -1 },
        { "gated_pad", "its clipping", "Quieter", "", "", -1 },
        { "vocal_lead", "it's clipping", "Quieter", "", "", -1 },
        // A player's gain is how hard the drive is hit; with no drive it is the level.
        { "screamer_lead", "more gain", "More drive", "fuzz", "drive", +1 },
        { "screamer_lead", "less gain", "Less drive", "fuzz", "drive", -1 },
        { "warm_pad", "more gain", "Louder", "", "", +1 },
        // The band of a band-pass is as wide as its resonance leaves it.
        { "metal_cowbell", "make the band pass wider", "resonance", "bp", "resonance", -1 },
        { "metal_cowbell", "narrower band", "resonance", "bp", "resonance", +1 },
        // Metallic is the inharmonic partials: the ring modulation or the FM that makes them.
        { "ring_lead", "less metallic", "Softer", "ring", "mix", -1 },
        { "fm_bass", "less metallic", "Softer", "car", "fm_depth", -1 },
        // On a gated sound the clicks are the gate's step edges, which smoothing rounds.
        { "step_seq_bass", "smoother, its too clicky", "Softer", "gater", "smooth", +1 },
        { "gated_pad", "smoother", "Softer", "chop", "smooth", +1 },
        // A mid push is the mids turned up, beside the pedal it is like.
        { "screamer_lead", "more mid push like a tube screamer", "More mids", "cab", "mid_gain", +1 },
        { "screamer_lead", "less mid boost", "Less mids", "cab", "mid_gain", -1 },
        // Less of the crush is a cleaner sound, the crusher's mix down.
        { "chip_lead", "less bitcrushed, cleaner please", "Cleaner", "crush", "mix", -1 },
        { "lofi_keys", "less bitcrushed", "Cleaner", "crush", "mix", -1 },
        // A pattern that pulses the filter moves less; the steps of a shape pattern are its edges.
        { "shape_pulse", "less pulsing", "Less movement", "pattern", "filt.cutoff", -1 },
        { "shape_pulse", "smoother steps", "smooth", "pattern", "smooth", +1 },
        { "gated_pad", "smoother steps", "smooth", "chop", "smooth", +1 },
        // The flicker of a duty cycle is the LFO on the pulse width.
        { "chip_lead", "less flicker", "", "flick", "pulse.pw", -1 },
        { "square_lead", "flicker faster", "Faster", "pwm", "rate", +1 },
    };
    for (const auto& c : cases)
        expectLever (*this, c);
    // Two oscillators of one voice each are detuned from each other: the one tuned away goes
    // further, and neither gets unison copies.
    expectLever (*this, { "metal_cowbell", "detune the two oscs more", "Fine", "sq2", "fine", -1 });
    EXPECT_EQ (valueIn (host.patch(), "sq1", "unison"), valueIn (loadedSound ("metal_cowbell"), "sq1", "unison"));
    EXPECT_EQ (valueIn (host.patch(), "sq2", "unison"), valueIn (loadedSound ("metal_cowbell"), "sq2", "unison"));
    // A wider band is no second band-pass after the first.
    play ("metal_cowbell", { "make the band pass wider" });
    EXPECT_FALSE (hasModule (host.patch(), "filter1"));

    // "more punch" leaves the compressor called Punch where it was.
    play ("punch_kick", { "more punch" });
    EXPECT_EQ (valueIn (host.patch(), "punch", "ratio"), valueIn (loadedSound ("punch_kick"), "punch", "ratio"));
}

// A player's words for a part or response the patch has, in any phrasing of either way: each
// reaches the edit its plainest phrasing makes.
TEST_F (ThirdAuditWords, PlayerWordsReachThePartThePatchHas)
{
    const Lever cases[] = {
        // How much the envelopes follow velocity, said as how the sound responds to it.
        { "marimba", "make it respond more to velocity", "More velocity", "aenv", "velocity", +1 },
        { "marimba", "make it respond less to velocity", "Less velocity", "aenv", "velocity", -1 },
        { "snare_crack", "velocity should make it hit harder", "More velocity", "aenv", "velocity", +1 },
        { "lofi_keys", "less sensitive to velocity", "Less velocity", "aenv", "velocity", -1 },
        // Letting lows through opens what cuts them: a high-pass, an EQ's low cut.
        { "glass_pad", "let more low end through", "lows through", "filt", "cutoff", -1 },
        { "glass_pad", "let more low end through", "lows through", "air_eq", "lowcut", -1 },
        { "funky_clav", "let more bass through", "lows through", "hp", "cutoff", -1 },
        { "music_box", "let the lows through", "lows through", "box", "lowcut", -1 },
        // A low cut below the notes holds nothing back: opening it is not heard, so the lows are lifted.
        { "lofi_keys", "let more low end through", "lows through", "tape", "low_gain", +1 },
        // Drift of the pitch is the drift the sound has, not a pitch setting of it.
        { "lofi_keys", "less pitch drift", "drift", "wow", "keys.pitch", -1 },
        { "lofi_keys", "less tuning drift", "drift", "wow", "bell.pitch", -1 },
        // A pipe's chiff is its breath noise, in the pipe or a noise layer beside it.
        { "church_organ", "more chiff on the attack", "noise", "wind", "level", +1 },
        { "pipe_flute", "less chiff", "noise", "pipe", "noise", -1 },
        // A snare's wire rattle is its noise layer.
        { "snare_crack", "more snare wire rattle", "noise", "snap", "level", +1 },
        // A growl is the sweep of its vowel: faster is the envelope that sweeps it, shorter.
        { "growl_bass", "make the growl faster", "Faster", "wenv", "decay", -1 },
        { "growl_bass", "slower growl", "Slower", "wenv", "decay", +1 },
        // More yoy is more of the vowel's movement.
        { "growl_bass", "more yoy", "movement", "wenv", "vox.vowel", +1 },
        // A drum's body at its full level, opened by its own envelope, rings longer.
        { "snare_crack", "more body", "decay", "benv", "decay", +1 },
        // An organ's tremulant is its tremolo.
        { "church_organ", "add a tremulant", "tremolo", "lfo1", "out.level", +1 },
    };
    for (const auto& c : cases)
        expectLever (*this, c);

    // A likeness after a turn of a knob called by its own name says how it should sound: the
    // knob turns as it does without it.
    struct Knob
    {
        const char* sound;
        const char* request;
        const char* id;
        int way;
    };
    const Knob knobs[] = {
        { "marimba", "softer mallets, like yarn", "macro1", -1 },
        { "marimba", "harder mallets like rubber", "macro1", +1 },
        { "funky_clav", "more quack, like a duck", "macro1", +1 },
    };
    for (const auto& k : knobs)
    {
        SCOPED_TRACE (juce::String (k.sound) + ": " + k.request);
        play (k.sound, { k.request });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_GT ((knobOf (host.patch(), k.id) - knobOf (loadedSound (k.sound), k.id)) * k.way, 0.0) << answer.reply;
    }

    // The body ringing longer is said, its level being at the top already.
    play ("snare_crack", { "more body" });
    EXPECT_TRUE (answer.reply.contains ("already at its full level")) << answer.reply;
    EXPECT_EQ (valueIn (host.patch(), "body", "level"), valueIn (loadedSound ("snare_crack"), "body", "level"));
    // A layer that holds while the key is down has no ring to lengthen: at its top it says so.
    play ("pipe_flute", { "more pipe", "more" });
    EXPECT_EQ (answer.outcome, Outcome::refused) << answer.reply;
    EXPECT_EQ (valueIn (host.patch(), "aenv", "decay"), valueIn (loadedSound ("pipe_flute"), "aenv", "decay"));

    // Misspelt, it is understood as the tremulant.
    play ("church_organ", { "add a tremulent" });
    EXPECT_GT (routeAmount (host.patch(), "lfo1", "out.level"), 0.0) << answer.reply;

    // Lows kept mono, said of the lows as of the bass, is the master's mono-below setting.
    for (const auto& [sound, request] : { std::pair { "reese_bass", "keep the lows mono" },
                                          std::pair { "sub_bass", "make the low end mono" },
                                          std::pair { "reese_bass", "mono lows" } })
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_GT ((double) host.patch().getProperty ("mono_below_hz", 0.0), 0.0) << answer.reply;
    }
}

// "More sustain" on a sound whose envelopes all fall to silence is a longer ring: a held level
// would keep the exciter sounding under the key. A sound that holds its notes, or a value said,
// keeps the setting's reading.
TEST_F (ThirdAuditWords, SustainOfASoundThatRingsOutIsItsRing)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* env;      // its sustain: unchanged when `sustainUp` is false
        bool sustainUp;
        const char* longerId; // a decay that grows with the ring; empty when none should
    };
    const Case cases[] = {
        { "vibraphone", "more sustain", "aenv", false, "aenv" },
        { "vibraphone", "a bit more sustain", "penv", false, "aenv" },
        { "nylon_pluck", "longer sustain", "benv", false, "string" },
        { "marimba", "more sustain", "aenv", false, "aenv" },
        { "warm_pad", "more sustain", "aenv", true, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        const auto loaded = loadedSound (c.sound);
        const double sustainBefore = valueIn (loaded, c.env, "sustain"), sustainAfter = valueIn (host.patch(), c.env, "sustain");
        if (c.sustainUp)
            EXPECT_GT (sustainAfter, sustainBefore);
        else
            EXPECT_EQ (sustainAfter, sustainBefore);
        if (juce::String (c.longerId).isNotEmpty())
        {
            EXPECT_GT (valueIn (host.patch(), c.longerId, "decay"), valueIn (loaded, c.longerId, "decay"));
        }
    }
    play ("vibraphone", { "sustain 0.5" });
    EXPECT_EQ (valueIn (host.patch(), "aenv", "sustain"), 0.5);
}

// An effect or LFO taken out by its own name, or by the name's agent noun, is that module, before
// any other meaning of the word (a drive mode, the master limiter). An LFO on a VCA that sounds at
// its own gain (a tremolo) may go; the envelope that makes each note sound still may not.
TEST_F (ThirdAuditWords, ModulesTakenOutByTheirOwnName)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* removed; // the module gone afterwards; empty when none is
        const char* kept;    // a module still there
    };
    const Case cases[] = {
        { "wobble_bass", "take the crush off", "crush", "glue" },
        { "wobble_bass", "remove the crusher", "crush", "glue" },
        { "wobble_bass", "turn the glue off", "glue", "crush" },
        { "punch_kick", "remove the clipper", "clip", "punch" },
        // Not corrected into another word ("track") first.
        { "snare_crack", "remove the crack", "crack", "plate" },
        { "vibraphone", "motor off", "motor", "motor_amp" },
        { "vibraphone", "turn the motor off", "motor", "aenv" },
        { "wobble_bass", "crush mode", "", "crush" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        if (juce::String (c.removed).isNotEmpty())
        {
            EXPECT_FALSE (hasModule (host.patch(), c.removed));
        }
        EXPECT_TRUE (hasModule (host.patch(), c.kept));
    }
    play ("wobble_bass", { "crush mode" });
    EXPECT_EQ (paramIn (host.patch(), "crush", "mode").toString(), "crush");
    play ("vibraphone", { "motor off" });
    EXPECT_EQ (routeAmount (host.patch(), "aenv", "amp.gain"), 1.0);
}

// Parts called as the musician sees them: by a module's own name with an adjective, a kind's word
// that is in an effect's name, or a setting whose name holds a part's word.
TEST_F (ThirdAuditWords, PartsCalledAsTheMusicianSeesThem)
{
    const Lever cases[] = {
        { "pan_pipes", "softer chiff", "", "chiff", "level", -1 },
        { "fm_bass", "mod envelope faster", "Shorter", "menv", "decay", -1 },
        { "fm_bass", "faster mod envelope", "Shorter", "menv", "decay", -1 },
        { "warm_pad", "slower envelope", "Longer", "aenv", "decay", +1 },
        { "fm_bass", "velocity to fm depth", "Velocity", "velocity", "car.fm_depth", +1 },
        { "fm_bass", "aftertouch to fm amount", "Aftertouch", "aftertouch", "car.fm_depth", +1 },
        { "nylon_pluck", "less compression", "Less drive", "pick_comp", "drive", -1 },
        { "nylon_pluck", "less pick comp", "Less drive", "pick_comp", "drive", -1 },
        { "nylon_pluck", "more pick comp", "More drive", "pick_comp", "drive", +1 },
        { "vibraphone", "more of the metallic shimmer", "", "shimmer", "level", +1 },
    };
    for (const auto& c : cases)
        expectLever (*this, c);

    // A part turned down never adds one of its kind, and the shimmer is no reverb.
    play ("nylon_pluck", { "less pick comp" });
    EXPECT_FALSE (juce::JSON::toString (host.patch().getProperty ("fx", {})).contains ("\"compressor\""));
    play ("vibraphone", { "more of the metallic shimmer" });
    EXPECT_EQ (valueIn (host.patch(), "room", "mix"), valueIn (loadedSound ("vibraphone"), "room", "mix"));
    // A knob named like the source keeps "softer" as the knob's turn.
    play ("marimba", { "softer mallet" });
    EXPECT_EQ (valueIn (host.patch(), "mallet", "level"), valueIn (loadedSound ("marimba"), "mallet", "level"));
}

// A vowel said by its sound moves the formant filter's vowel toward it (A 0 ... U 1); the vowel's
// movement is the LFO that moves it.
TEST_F (ThirdAuditWords, VowelsSaidByTheirSound)
{
    struct Case
    {
        const char* request;
        double low, high; // where the vowel lands
    };
    const Case cases[] = {
        { "more ooh", 0.6, 0.7 },                       // halfway from 0.3 toward U
        { "open the vowel more towards aah", 0.1, 0.2 }, // halfway toward A
        { "much more ooh", 1.0, 1.0 },
        { "ee", 0.35, 0.45 },
        // Said as a likeness, the vowel is where to go, not how far "more vowel" goes.
        { "vowel more like eee", 0.35, 0.45 },
        { "more ooh less aah", 0.6, 0.7 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.request);
        play ("choir_pad", { c.request });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        const double vowel = valueIn (host.patch(), "vox", "vowel");
        EXPECT_GE (vowel, c.low);
        EXPECT_LE (vowel, c.high);
    }
    expectLever (*this, { "choir_pad", "vowel sweep faster", "Faster", "drift", "rate", +1 });
    // The formant filter's resonance is its resonance, not its vowel.
    expectLever (*this, { "choir_pad", "more formant resonance", "resonance", "vox", "resonance", +1 });
    play ("choir_pad", { "more formant resonance" });
    EXPECT_EQ (valueIn (host.patch(), "vox", "vowel"), valueIn (loadedSound ("choir_pad"), "vox", "vowel"));
    play ("choir_pad", { "stop the vowels moving" });
    EXPECT_EQ (routeAmount (host.patch(), "drift", "vox.vowel"), 0.0);
    // No formant filter: the vowel words are no change of this sound.
    play ("warm_pad", { "more ooh" });
    EXPECT_EQ (answer.outcome, Outcome::refused);
}

// A change asked in the form of a question about the sound is the change; a question about what
// MARLIN can do stays a question. A triplet or dotted mark alone makes the synced division that kind.
TEST_F (ThirdAuditWords, ChangesAskedAsQuestionsAndDivisionMarks)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* id;       // the module whose division is checked; empty for a refusal
        const char* division; // its division afterwards
    };
    const Case cases[] = {
        { "wobble_bass", "can the wobble go in triplets", "wob", "1/8 T" },
        { "wobble_bass", "wobble in triplets", "wob", "1/8 T" },
        { "wobble_bass", "could it be dotted?", "wob", "1/8 D" },
        { "wobble_bass", "can it do fm?", "", "" },
        { "wobble_bass", "can you add a vocoder", "", "" },
        { "punch_kick", "can it play a snare too", "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.request);
        play (c.sound, { c.request });
        if (juce::String (c.id).isEmpty())
        {
            EXPECT_EQ (answer.outcome, Outcome::refused) << answer.reply;
            continue;
        }
        EXPECT_EQ (paramIn (host.patch(), c.id, "division").toString(), c.division) << answer.reply;
    }
    play ("wobble_bass", { "can it be brighter?" });
    EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
    EXPECT_TRUE (host.record.title.contains ("Brighter")) << host.record.title;
}

// The same ask in other words in one request ("it clicks at the start, smoother attack") is one
// step; the same words twice are twice the change; a quality kept is not lessened.
TEST_F (ThirdAuditWords, OneAskInOtherWordsIsOneStep)
{
    struct Case
    {
        const char* sound;
        const char* twice;
        const char* once;
        const char* id;
        const char* param;
    };
    const Case cases[] = {
        { "fm_bass", "it clicks at the start, smoother attack", "smoother attack", "aenv", "attack" },
        { "nylon_pluck", "less squashed, less compression", "less compression", "pick_comp", "drive" },
        // A quality said of the sound's own kind is no kind of sound asked for.
        { "nylon_pluck", "softer pluck, fingers not a pick", "softer pluck", "aenv", "attack" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.twice);
        play (c.sound, { c.once });
        const double once = valueIn (host.patch(), c.id, c.param);
        play (c.sound, { c.twice });
        EXPECT_EQ (valueIn (host.patch(), c.id, c.param), once);
        EXPECT_NE (once, valueIn (loadedSound (c.sound), c.id, c.param));
    }
    play ("fm_bass", { "brighter" });
    const double once = valueIn (host.patch(), "filt", "cutoff");
    play ("fm_bass", { "brighter, brighter" });
    EXPECT_GT (valueIn (host.patch(), "filt", "cutoff"), once);

    play ("screamer_lead", { "less harsh but keep the bite" });
    ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
    EXPECT_EQ (valueIn (host.patch(), "fuzz", "drive"), valueIn (loadedSound ("screamer_lead"), "fuzz", "drive"));
    EXPECT_LT (valueIn (host.patch(), "cab", "high_gain"), valueIn (loadedSound ("screamer_lead"), "cab", "high_gain"));
    // The card tells what is left of the edit, not the drive put back.
    EXPECT_FALSE (host.record.text.contains ("drive")) << host.record.text;
    EXPECT_TRUE (host.record.text.contains ("highs")) << host.record.text;
    // A part kept is no step of its own: nothing more of it.
    play ("screamer_lead", { "darker but keep the drive" });
    EXPECT_TRUE (host.record.title.contains ("Darker")) << host.record.title;
    EXPECT_EQ (valueIn (host.patch(), "fuzz", "drive"), valueIn (loadedSound ("screamer_lead"), "fuzz", "drive"));
}

// "Retrigger" said of an envelope, which has no such switch, is the voice mode that restarts the
// envelopes on every note; a sound that already restarts them is left as it is. Legato asked
// away ("less legato", "turn off legato") is that same mode, and never turns legato on.
TEST_F (ThirdAuditWords, RetriggerOfAnEnvelopeIsTheVoiceMode)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "sub_bass", "retrigger the envelope on every note", "mono" },
        { "sub_bass", "retrigger", "mono" },
        { "whistle_lead", "retrigger the envelopes", "mono" },
        { "warm_pad", "retrigger the envelope on every note", "poly" },
        { "screamer_lead", "less legato", "mono" },
        { "screamer_lead", "turn off legato", "mono" },
        { "screamer_lead", "no legato", "mono" },
        { "step_seq_bass", "tighter notes, less legato", "mono" },
    };
    for (const auto& [sound, request, mode] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        EXPECT_EQ (host.patch().getProperty ("voice", {}).getProperty ("mode", {}).toString(), juce::String (mode)) << answer.reply;
    }
    // A bass that is not legato already is what "less legato" asks: beside the shorter notes,
    // that is no failure to report.
    play ("step_seq_bass", { "tighter notes, less legato" });
    EXPECT_FALSE (answer.reply.contains ("legato")) << answer.reply;
}

// A wave named by what it now is ("the sine") is the oscillator playing it; an LFO of the same
// shape keeps its shape. With no oscillator of that wave, the LFO is the one meant.
TEST_F (ThirdAuditWords, AWaveNamedByItsShapeIsTheOneThatPlaysIt)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* changed; // "module.param" now "triangle"
        const char* kept;    // "module.param" as loaded; empty when none
    };
    const Case cases[] = {
        { "whistle_lead", "change the sine to a triangle", "tone.wave", "vib.shape" },
        { "screamer_lead", "change the sine to a triangle", "vib.shape", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        const auto at = [] (const juce::var& patch, const juce::String& path)
        {
            const auto v = paramIn (patch, path.upToFirstOccurrenceOf (".", false, false), path.fromFirstOccurrenceOf (".", false, false));
            return v.getProperty ("value", v).toString();
        };
        EXPECT_EQ (at (host.patch(), c.changed), "triangle") << answer.reply;
        if (juce::String (c.kept).isNotEmpty())
            EXPECT_EQ (at (host.patch(), c.kept), at (loadedSound (c.sound), c.kept)) << answer.reply;
    }
}

// A change said twice over with no comma between ("darker more muffled") is the change; a word
// of no quality after it still keeps the refusal.
TEST_F (ThirdAuditWords, ASecondWordOfTheSameWishIsNoRefusal)
{
    const Lever cases[] = {
        { "church_bell", "darker more muffled", "Darker", "bell", "bright", -1 },
        { "warm_pad", "darker more muffled", "Darker", "filt", "cutoff", -1 },
        { "pan_pipes", "less breathy cleaner tone", "breath", "pipe", "noise", -1 },
        { "pipe_flute", "less breathy purer tone", "breath", "pipe", "noise", -1 },
    };
    for (const auto& c : cases)
        expectLever (*this, c);
    play ("warm_pad", { "darker banana" });
    EXPECT_EQ (answer.outcome, Outcome::refused) << answer.reply;
    EXPECT_EQ (valueIn (host.patch(), "filt", "cutoff"), valueIn (loadedSound ("warm_pad"), "filt", "cutoff"));
}

// "instead of" after a value names the value it had, no part to swap out; after a part it is still
// the swap.
TEST_F (ThirdAuditWords, TheValueAfterInsteadOfIsTheOldOne)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* id;
        const char* param;
        const char* value;
    };
    const Case cases[] = {
        { "chip_lead", "delay on 1/16 instead of 1/8", "echo_delay", "division", "1/16" },
        { "trance_gate_arp", "arp in 1/8 instead of sixteenths", "arp", "division", "1/8" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        const auto v = paramIn (host.patch(), c.id, c.param);
        EXPECT_EQ (v.getProperty ("value", v).toString(), juce::String (c.value));
    }
    play ("warm_pad", { "add a chorus instead of the reverb" });
    EXPECT_TRUE (host.record.title.contains ("Replaced")) << host.record.title;
}

// A synced flicker goes faster by a shorter division.
TEST_F (ThirdAuditWords, AFlickerNamedByWhatItDoesIsItsLfo)
{
    play ("chip_lead", { "flicker faster" });
    ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
    const auto v = paramIn (host.patch(), "flick", "division");
    EXPECT_EQ (v.getProperty ("value", v).toString(), juce::String ("1/32"));
    // The setting it moves said before it is that same flicker, stopped.
    play ("chip_lead", { "stop the duty cycle flickering" });
    ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
    EXPECT_EQ (routeAmount (host.patch(), "flick", "pulse.pw"), 0.0) << answer.reply;
}

// "subtler" said after the change in the same request is a smaller step of that change, the way it
// is as a follow-up, not a second step left unread.
TEST_F (ThirdAuditWords, SubtlerAfterTheChangeIsASmallerStep)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* plain;
        const char* id;
        const char* param;
    };
    const Case cases[] = {
        { "shape_pulse", "less pulsing, subtler", "less pulsing", "pattern", "filt.cutoff" },
        { "warm_pad", "brighter, subtle", "brighter", "filt", "cutoff" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        const double was = valueIn (loadedSound (c.sound), c.id, c.param);
        play (c.sound, { c.plain });
        const double full = valueIn (host.patch(), c.id, c.param) - was;
        play (c.sound, { c.request });
        EXPECT_EQ (answer.outcome, Outcome::plain) << answer.reply;
        const double subtle = valueIn (host.patch(), c.id, c.param) - was;
        EXPECT_GT (subtle * full, 0.0) << answer.reply;
        EXPECT_LT (std::abs (subtle), std::abs (full)) << answer.reply;
    }
}
} // namespace
} // namespace kt
