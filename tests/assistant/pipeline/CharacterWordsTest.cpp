#include "BankConversation.h"

// Players describe a sound by its character ("it sounds kinda thin", "more rhodes-y", "cheap and
// synthy", "more like real singers"): each is made with the moves this patch has for it, at a
// modest amount, and where a reply offers requests instead, every one of them is one this patch
// can take.

namespace kt
{
namespace
{
using test::loadedSound;
using test::pathValue;
using CharacterWords = test::BankConversation;

// The quoted requests a reply offers after its last "say", "like" or "Try:".
juce::StringArray offeredRequests (const juce::String& reply)
{
    const int from = std::max ({ reply.lastIndexOf ("say \""), reply.lastIndexOf ("like \""), reply.lastIndexOf ("Try: ") });
    juce::StringArray offered;
    if (from < 0)
        return offered;
    const auto parts = juce::StringArray::fromTokens (reply.substring (from), "\"", "");
    for (int i = 1; i < parts.size(); i += 2)
        offered.add (parts[i]);
    return offered;
}

// A character said of the sound moves what makes that character on this patch, whatever the
// hedge ("kinda", "kind of") or the linking verb it is said with.
TEST_F (CharacterWords, ACharacterSaidOfTheSoundMovesWhatMakesIt)
{
    const test::Lever cases[] = {
        { "bowed_cello", "sounds kinda thin", "Fatter", "eq1.low_gain", +1 },
        { "supersaw_lead", "it sounds kind of thin", "Fatter", "saws.detune", +1 },
        // "its" typed for "it's": the state it links is the complaint, not a request for more of it.
        { "bowed_cello", "its thin", "Fatter", "eq1.low_gain", +1 },
        { "supersaw_lead", "its kinda thin", "Fatter", "saws.detune", +1 },
        { "string_ensemble", "its cheap", "More natural", "filt.cutoff", -1 },
        { "tine_keys", "more rhodes-y", "More Rhodes", "body.fm_depth", +1 },
        { "tine_keys", "make it more rhodesy", "More Rhodes", "ping.level", +1 },
        { "poly_keys", "more rhodes-y", "More Rhodes", "route.lfo1>out.level", +1 },
        { "choir_pad", "sounds too synthetic, more like real singers", "More natural", "route.drift>vox.vowel", +1 },
        { "choir_pad", "it sounds kinda fake", "More natural", "wt.detune", -1 },
        { "string_ensemble", "sounds cheap and synthy", "More natural", "route.bow>saw.pitch", +1 },
        { "string_ensemble", "it sounds cheap", "More natural", "filt.cutoff", -1 },
        { "bowed_cello", "it sounds kind of cheap", "More natural", "route.vib>str.tune", +1 },
        // A struck bar rings on its own decay: holding the key longer is a longer ring of the bar.
        { "marimba", "can it ring out when i hold the key?", "Rings while held", "bar.decay", +1 },
        { "marimba", "ring out while i hold the keys", "Rings while held", "aenv.decay", +1 },
        // A sound whose envelope holds the note: the sustain holds it.
        { "tine_keys", "it should ring out while i hold the key", "Rings while held", "aenv.sustain", +1 },
    };
    for (const auto& c : cases)
        test::expectLever (*this, c);
    // The marimba's envelope sustain does nothing a bar can hold: it stays as loaded.
    play ("marimba", { "can it ring out when i hold the key?" });
    EXPECT_EQ (pathValue (host.patch(), "aenv.sustain"), pathValue (loadedSound ("marimba"), "aenv.sustain"));
}

// A kind of sound asked for is answered with requests this patch takes: each one offered changes
// it, and none is for a part the patch does not have (no vibrato, no filter, no glide).
TEST_F (CharacterWords, TheRequestsOfferedAreOnesThisPatchTakes)
{
    indexWholeBank();
    const std::pair<const char*, const char*> cases[] = {
        { "chip_lead", "make it sound more like a gameboy" },
        { "chip_lead", "more like a nes" },
        { "square_lead", "make it sound more like a gameboy" },
        { "fm_bass", "make it sound more like a gameboy" },
        { "drawbar_organ", "make it sound like jimmy smith" },
        { "vibraphone", "make it sound like a marimba" },
    };
    for (const auto& [sound, request] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        EXPECT_EQ (answer.outcome, Outcome::refused) << answer.reply;
        const auto offered = offeredRequests (answer.reply);
        EXPECT_FALSE (offered.isEmpty()) << answer.reply;
        for (const auto& move : offered)
        {
            play (sound, { move });
            EXPECT_NE (juce::JSON::toString (host.patch()), juce::JSON::toString (loadedSound (sound)))
                << "\"" << move << "\" changed nothing: " << answer.reply;
        }
    }
    // A patch of no bank sound has no moves of its own: the plain examples offered are only those
    // it takes (its attack is as fast as it goes, so a faster one is no example).
    const auto plain = juce::JSON::parse (R"({"name": "Plain", "master_gain_db": 0, "modules": [
        {"id": "osc1", "type": "osc", "params": {"wave": "saw"}},
        {"id": "aenv", "type": "env", "params": {"attack": 0, "decay": 300, "sustain": 0.7, "release": 200}},
        {"id": "amp", "type": "vca", "params": {"gain": 0}},
        {"id": "out", "type": "output"}],
        "connections": [{"from": "osc1", "to": "amp"}, {"from": "amp", "to": "out"}],
        "modulations": [{"from": "aenv", "to": "amp.gain", "amount": 1}]})");
    host.load (plain, {});
    answer = withBank.handleRequest ("florp blang");
    const auto offered = offeredRequests (answer.reply);
    EXPECT_FALSE (offered.isEmpty()) << answer.reply;
    for (const auto& move : offered)
    {
        host.load (plain, {});
        answer = withBank.handleRequest (move);
        EXPECT_NE (juce::JSON::toString (host.patch()), juce::JSON::toString (plain)) << "\"" << move << "\" changed nothing: " << answer.reply;
    }
}

// "No vibrato" takes out a vibrato, not the one LFO of a sound that moves something else.
TEST_F (CharacterWords, NoVibratoTakesOutOnlyAVibratoAWobbleIsAnyMovement)
{
    const std::tuple<const char*, const char*, bool> cases[] = {
        { "chip_lead", "no vibrato", false },  // its LFO flickers the pulse width
        { "bowed_cello", "no vibrato", true }, // its LFO moves the string's tune
        // A wobble is any movement: the one LFO goes, whatever it moves.
        { "vocal_lead", "stop the wobble", true },   // it sweeps the vowel and the wavetable
        { "evolving_pad", "no wobble", true },       // it wanders the wavetable's position
        { "chip_lead", "stop the wobble", true },    // it flickers the pulse width
    };
    for (const auto& [sound, request, removed] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        EXPECT_EQ (test::modulesOfType (host.patch(), "lfo") < test::modulesOfType (loadedSound (sound), "lfo"), removed)
            << answer.reply;
        EXPECT_EQ (answer.outcome == Outcome::refused, ! removed) << answer.reply;
    }
}

// Words the parser cannot place never move the patch silently: the part it read is made and the
// rest is said to be not understood.
TEST_F (CharacterWords, WordsNothingPlacesAreSaidSo)
{
    const std::pair<const char*, const char*> cases[] = {
        { "string_ensemble", "sounds cheap and flimsy" },
        { "choir_pad", "it sounds fake and flimsy" },
    };
    for (const auto& [sound, request] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        EXPECT_TRUE (answer.reply.contains ("not understood")) << answer.reply;
        EXPECT_TRUE (host.record.title.contains ("More natural")) << host.record.title;
    }
}
} // namespace
} // namespace kt
