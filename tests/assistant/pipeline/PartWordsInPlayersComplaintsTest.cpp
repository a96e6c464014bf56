#include "BankConversation.h"

// A part's word said the way players say things, where it takes the request somewhere else: a
// wave in the plural ("mute the saws") took one oscillator of another name, a verb that is also a
// part ("let the strings ring longer") went to the ring modulator, and a complaint said with a
// verb ("it moves too much") was refused where the plain request ("less movement") is made.

namespace kt
{
namespace
{
using changes::dispatch::moduleById;
using test::loadedSound;
using test::pathValue;
using PartWordsInComplaints = test::BankConversation;

// Muting by a wave, a kind or a number: the oscillators said fall silent and stay in the patch,
// the others keep their level; where the plural would silence the whole sound, the reply says so
// and nothing moves.
TEST_F (PartWordsInComplaints, MutingTakesTheOscillatorsSaid)
{
    struct Case
    {
        const char* sound;
        const char* request;
        std::vector<const char*> silenced; // oscillators whose level goes to 0
        std::vector<const char*> kept;     // oscillators whose level stays
        const char* refusal = nullptr;     // a refusal holding these words, the patch untouched
    };
    const Case cases[] = {
        // The oscillator called Saws, not the last saw (Top).
        { "supersaw_lead", "mute the saws", { "saws" }, { "top" } },
        { "supersaw_lead", "mute osc 2", { "top" }, { "saws" } },
        // Muted, never taken out of the patch.
        { "chord_stab", "mute the saw", { "saw" }, { "sq" } },
        { "chord_stab", "mute the saws", { "saw" }, { "sq" } },
        { "poly_keys", "silence the saws", { "saw" }, { "tri" } },
        { "step_seq_bass", "mute the sub", { "sub" }, { "saw" } },
        // Every oscillator plays a saw: the plural would silence the sound.
        { "reese_bass", "mute the saws", {}, {}, "Every oscillator" },
        { "string_ensemble", "mute the saws", {}, {}, "Every oscillator" },
        { "brass_section", "kill the saws", {}, {}, "Every oscillator" },
        { "fm_bass", "mute the saws", {}, {}, "There is no saw" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        const auto loaded = loadedSound (c.sound);
        play (c.sound, { c.request });
        if (c.refusal != nullptr)
        {
            EXPECT_EQ (answer.outcome, Outcome::refused) << answer.reply;
            EXPECT_TRUE (answer.reply.contains (c.refusal)) << answer.reply;
            EXPECT_EQ (juce::JSON::toString (host.patch()), juce::JSON::toString (loaded));
            continue;
        }
        EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
        for (const auto* id : c.silenced)
        {
            ASSERT_TRUE (moduleById (host.patch(), id).isObject()) << id << " was taken out";
            EXPECT_EQ (pathValue (host.patch(), juce::String (id) + ".level", 0.0), 0.0) << id;
        }
        for (const auto* id : c.kept)
            EXPECT_EQ (pathValue (host.patch(), juce::String (id) + ".level", 0.0), pathValue (loaded, juce::String (id) + ".level", 0.0)) << id;
    }
}

// The players' wording leaves the patch as the plain request does: the ring of the notes is their
// length (a ring modulator the sound has stays as it was), and a complaint or a lack said with a
// verb is the quality or setting it names, after a change or without one.
TEST_F (PartWordsInComplaints, PlayersWordingDoesWhatThePlainRequestDoes)
{
    struct Case
    {
        const char* sound;
        std::vector<juce::String> said;
        std::vector<juce::String> plain;
    };
    const Case cases[] = {
        { "chord_stab", { "let the strings ring longer" }, { "longer" } },
        { "acoustic_pluck", { "let the strings ring longer" }, { "longer" } },
        { "acoustic_pluck", { "let the notes ring out longer" }, { "longer" } },
        { "ring_bells", { "let the bells ring longer" }, { "longer" } },
        { "ring_lead", { "the notes should ring longer" }, { "longer" } },
        { "ring_lead", { "make it ring longer" }, { "longer" } },
        { "supersaw_lead", { "it moves too much" }, { "less movement" } },
        { "supersaw_lead", { "add an lfo to the cutoff", "it moves too much" }, { "add an lfo to the cutoff", "less movement" } },
        { "evolving_pad", { "it wobbles too much" }, { "less wobble" } },
        // How much, said between the verb and its "too", is how far the change goes.
        { "supersaw_lead", { "it moves way too much" }, { "way less movement" } },
        { "poly_keys", { "it reacts way too much to velocity" }, { "way less velocity" } },
        { "warm_pad", { "it doesn't move enough" }, { "more movement" } },
        { "supersaw_lead", { "needs more detune" }, { "more detune" } },
        { "chord_stab", { "it needs more detune" }, { "more detune" } },
    };
    for (const auto& c : cases)
    {
        const auto said = juce::StringArray (c.said.data(), (int) c.said.size());
        SCOPED_TRACE (juce::String (c.sound) + ": " + said.joinIntoString (" / "));
        play (c.sound, juce::StringArray (c.plain.data(), (int) c.plain.size()));
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        const auto expected = juce::JSON::toString (host.patch());
        play (c.sound, said);
        EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_EQ (juce::JSON::toString (host.patch()), expected);
        EXPECT_NE (juce::JSON::toString (host.patch()), juce::JSON::toString (loadedSound (c.sound)));
    }
}
} // namespace
} // namespace kt
