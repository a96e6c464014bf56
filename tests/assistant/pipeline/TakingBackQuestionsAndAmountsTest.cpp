#include "BankConversation.h"

// Taking back part of the change before, questions about what the sound can do, and how far a
// request said in a player's words goes, on factory sounds through the whole pipeline.

namespace kt
{
namespace
{
using test::loadedSound;
using test::pathValue;
using TakingBackAndAmounts = test::BankConversation;

// "Half as much" or "too much" after a change: half of it is taken back, toward where the sound
// was. An effect the change added had none of its mix before, so its mix goes down, not toward
// the kind's default.
TEST_F (TakingBackAndAmounts, HalfOfTheChangeGoesBackTowardTheSoundBefore)
{
    struct Case
    {
        const char* sound;
        const char* first;
        const char* second;
        const char* path;
    };
    const Case cases[] = {
        { "soft_pluck", "longer decay", "half as much", "aenv.decay" },
        { "soft_pluck", "longer decay", "only half", "aenv.decay" },
        { "soft_pluck", "add chorus", "too much", "chorus1.mix" },
        { "soft_pluck", "add chorus", "half as much", "chorus1.mix" },
        { "warm_pad", "add a delay", "too much", "delay1.mix" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.first + " / " + c.second);
        const double start = pathValue (loadedSound (c.sound), c.path, 0.0);
        play (c.sound, { c.first });
        ASSERT_TRUE (answer.handled) << answer.reply;
        const double changed = pathValue (host.patch(), c.path, 0.0);
        ASSERT_NE (changed, start);
        play (c.sound, { c.first, c.second });
        ASSERT_TRUE (answer.handled) << answer.reply;
        EXPECT_NEAR ((pathValue (host.patch(), c.path, 0.0) - start) / (changed - start), 0.5, 0.05);
    }
}

// A speed said with a pulse or a wobble being added sets how fast it moves.
TEST_F (TakingBackAndAmounts, ASpeedSaidWithTheModulatorSetsItsRate)
{
    const std::tuple<const char*, const char*, double, double> cases[] = {
        { "church_bell", "add some slow tremolo", 0.5, 2.5 },
        { "warm_pad", "slow tremolo", 0.5, 2.5 },
        { "warm_pad", "add a fast tremolo", 7.0, 12.0 },
        { "warm_pad", "add tremolo", 4.0, 6.0 },
        { "warm_pad", "add slow vibrato", 2.0, 4.5 },
    };
    for (const auto& [sound, request, low, high] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        const double rate = pathValue (host.patch(), "lfo1.rate");
        EXPECT_GE (rate, low);
        EXPECT_LE (rate, high);
    }
}

// "Drier" takes the sound closer, part of the way: a small reverb mix is lowered, not taken to
// nothing (which "remove the reverb" asks for).
TEST_F (TakingBackAndAmounts, DrierLowersTheWetMixPartOfTheWay)
{
    const std::pair<const char*, const char*> cases[] = {
        { "church_bell", "cathedral.mix" },
        { "arp_pluck", "pp.mix" },
    };
    for (const auto& [sound, path] : cases)
    {
        SCOPED_TRACE (sound);
        const double loaded = pathValue (loadedSound (sound), path);
        play (sound, { "drier" });
        ASSERT_TRUE (answer.handled) << answer.reply;
        const double after = pathValue (host.patch(), path);
        EXPECT_LT (after, loaded);
        EXPECT_GT (after, 0.4 * loaded);
    }
}

// A longer or shorter delay is the time between the echoes (a division of the beat when it is
// synced), not how many there are: the feedback stays.
TEST_F (TakingBackAndAmounts, ALongerDelayIsALongerTime)
{
    struct Case
    {
        const char* sound;
        juce::StringArray steps;
        const char* id;
        const char* setting;
        juce::var expected;
    };
    const Case cases[] = {
        { "arp_pluck", { "longer delay" }, "pp", "division", "1/4" },
        { "digital_pluck", { "make the delay longer" }, "pp", "division", "1/4" },
        { "glass_bells", { "shorter delay" }, "chime", "division", "1/4" },
        { "church_bell", { "add delay", "make the delay longer" }, "delay1", "division", "1/4" },
        { "church_bell", { "add delay", "delay sync off", "make the delay longer" }, "delay1", "time", 750.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.steps.joinIntoString (" / "));
        auto setUp = c.steps;
        setUp.remove (setUp.size() - 1);
        play (c.sound, setUp);
        const auto before = host.patch();
        play (c.sound, c.steps);
        ASSERT_TRUE (answer.handled) << answer.reply;
        EXPECT_EQ (test::paramIn (host.patch(), c.id, c.setting).toString(), c.expected.toString());
        EXPECT_EQ (test::paramIn (host.patch(), c.id, "feedback"), test::paramIn (before, c.id, "feedback"));
    }
}

// Questions about keeping time, about tuning and about parts the instrument has not are answered
// from the patch or with what to ask instead; they change nothing. A question the patch gives no
// answer to keeps the plain questions sentence.
TEST_F (TakingBackAndAmounts, QuestionsAboutTimeTuningAndMissingPartsAreAnswered)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* says; // a part of the reply; "" for the plain questions sentence
    };
    const Case cases[] = {
        { "trance_gate_arp", "is the arp synced to tempo?", "Arp follows the tempo: one cycle or step every 1/16." },
        { "trance_gate_arp", "is the arp in time with the tempo?", "say \"arp division\" and the value" },
        { "ring_bells", "why does it sound out of tune?", "Car plays 18 semitones and -20 cents from the note" },
        { "ring_bells", "why is it so out of tune", "\"car fine 0\"" },
        { "soft_pluck", "why does it sound out of tune?", "" },
        { "nylon_pluck", "can it strum chords?", "MARLIN has no strum" },
        { "shape_pulse", "can i draw my own pattern?", "cannot be drawn" },
        { "church_bell", "can it sound like a whole peal of bells ringing", "no sequence of bells" },
        { "ring_bells", "retune it to a pelog gamelan scale", "no scale tuning" },
        { "warm_pad", "tune it to slendro", "no scale tuning" },
        // MARLIN has one reference pitch, and says so with how near another one comes.
        { "church_organ", "is this tuned to a440?", "A = 440 Hz, equal-tempered" },
        { "warm_pad", "can i tune it to 432 hz?", "no reference-pitch setting" },
        // A part of the voice waits for a note; HOLD keeps the notes going.
        { "lofi_keys", "is there a way to make the crackle play even when im not holding keys?", "Crackle is made in each note's voice" },
        { "lofi_keys", "can the crackle run all the time?", "HOLD is the button" },
        // An effect plays whatever reaches it: no such answer is made of it.
        { "lofi_keys", "can the crush keep going when im not playing?", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        EXPECT_FALSE (answer.handled);
        EXPECT_EQ (juce::JSON::toString (host.patch()), juce::JSON::toString (loadedSound (c.sound)));
        if (*c.says == 0)
            EXPECT_TRUE (answer.reply.startsWith ("MARLIN does not answer questions yet")) << answer.reply;
        else
            EXPECT_TRUE (answer.reply.contains (c.says)) << answer.reply;
    }
}

// More or fewer voices go by a step the player hears (twice or half as many), and the symptom
// said after it ("notes cut off") is the reason, not a second request left unread.
TEST_F (TakingBackAndAmounts, PolyphonyGoesByAHeardStep)
{
    const std::tuple<const char*, const char*, double> cases[] = {
        { "church_bell", "more polyphony, notes cut off when i play fast", 12.0 },
        { "soft_pluck", "more polyphony", 16.0 },
        { "church_bell", "less polyphony", 3.0 },
    };
    for (const auto& [sound, request, voices] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        EXPECT_FALSE (answer.reply.contains ("not understood")) << answer.reply;
        EXPECT_EQ ((double) host.patch().getProperty ("voice", {}).getProperty ("polyphony", {}), voices);
    }
}

// A steel string asked of a plucked string is a kind of sound, brought closer by its moves: no
// string model is added on top of the one the sound is made of.
TEST_F (TakingBackAndAmounts, ASteelStringIsAKindOfSoundWithItsMoves)
{
    for (const auto* sound : { "nylon_pluck", "soft_pluck" })
        for (const auto* request : { "make it sound like a steel string", "more like a steel string guitar" })
        {
            SCOPED_TRACE (juce::String (sound) + ": " + request);
            play (sound, { request });
            EXPECT_EQ (test::modulesOfType (host.patch(), "string"), test::modulesOfType (loadedSound (sound), "string"));
            EXPECT_EQ (juce::JSON::toString (host.patch()), juce::JSON::toString (loadedSound (sound)));
            EXPECT_TRUE (answer.reply.contains ("\"steel string\"")) << answer.reply;
        }
}

// A controller asked to mute or silence a part moves something; it never takes the part out of
// the sound. A controller's own effect can still be taken away.
TEST_F (TakingBackAndAmounts, AControllerNeverRemovesAPartOfTheSound)
{
    const std::pair<const char*, const char*> kept[] = {
        { "nylon_pluck", "make the mod wheel palm mute the strings" },
        { "nylon_pluck", "make the mod wheel mute the strings" },
        { "nylon_pluck", "let the mod wheel mute the body" },
    };
    for (const auto& [sound, request] : kept)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        const auto loaded = loadedSound (sound);
        EXPECT_EQ (test::modulesOfType (host.patch(), "comb"), test::modulesOfType (loaded, "comb"));
        EXPECT_EQ (host.patch().getProperty ("modules", {}).size(), loaded.getProperty ("modules", {}).size());
        EXPECT_GE (host.patch().getProperty ("macros", {}).size(), loaded.getProperty ("macros", {}).size());
    }
    play ("warm_pad", { "remove velocity from the cutoff" });
    EXPECT_TRUE (answer.handled) << answer.reply;
}
} // namespace
} // namespace kt
