#include "BankConversation.h"

// Requests that call a part, an effect, a knob or a setting by the word the patch itself uses, or
// by what the part is (the pair of effects an organ's rotary speaker is made of), on factory
// sounds through the whole pipeline with the real dispatcher.

namespace kt
{
namespace
{
using changes::dispatch::countOfType;
using test::knobOf;
using test::loadedSound;
using test::valueAt;
using PartsByOwnName = test::BankConversation;

// "leslie fast" on an organ whose rotary is a chorus called Rotor and a phaser called Leslie that
// the Rotor knob speeds up together: the knob is its speed, and anything else is said of both
// effects, never of the one whose name was typed.
TEST_F (PartsByOwnName, ARotaryMadeOfTwoEffectsIsOne)
{
    struct Case
    {
        const char* request;
        double knob;                    // where the Rotor knob (macro2) ends; -1 left as loaded
        bool slower;                    // both effects' own rates went down
        bool removed;                   // both effects are gone
        std::vector<const char*> lower; // settings that went down
    };
    const Case cases[] = {
        { "leslie fast", 1.0, false, false, {} },
        { "speed up the rotary", 0.2, false, false, {} },
        { "rotary speaker faster", 0.2, false, false, {} },
        // The knob is all the way down already: the effects' own rates slow down, both of them.
        { "slow the leslie down", -1.0, true, false, {} },
        { "leslie off", -1.0, false, true, {} },
        { "less leslie", -1.0, false, false, { "rotor.mix", "leslie.depth" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.request);
        const auto loaded = loadedSound ("drawbar_organ");
        play ("drawbar_organ", { c.request });
        EXPECT_TRUE (answer.handled) << answer.reply;
        const auto after = host.patch();
        if (c.knob >= 0.0)
        {
            EXPECT_NEAR (knobOf (after, "macro2"), c.knob, 1.0e-3);
        }
        else if (knobOf (after, "macro2") >= 0.0) // a removal takes the knob that moved only them
        {
            EXPECT_EQ (knobOf (after, "macro2"), knobOf (loaded, "macro2"));
        }
        if (c.removed)
        {
            EXPECT_EQ (countOfType (after, "chorus"), countOfType (loaded, "chorus") - 1);
            EXPECT_EQ (countOfType (after, "phaser"), countOfType (loaded, "phaser") - 1);
            continue;
        }
        for (const char* rate : { "rotor.rate", "leslie.rate" })
        {
            if (c.slower)
            {
                EXPECT_LT (valueAt (after, rate), valueAt (loaded, rate)) << rate;
            }
            else
            {
                EXPECT_EQ (valueAt (after, rate), valueAt (loaded, rate)) << rate;
            }
        }
        for (const auto* path : c.lower)
            EXPECT_LT (valueAt (after, path), valueAt (loaded, path)) << path;
    }
}

// Both effects of the rotary slowed alike: the card explains the rate once, not once an effect.
TEST_F (PartsByOwnName, BothEffectsOfTheRotaryExplainedOnce)
{
    play ("drawbar_organ", { "slow the leslie down" });
    EXPECT_TRUE (answer.handled) << answer.reply;
    const auto& text = host.record.text;
    const auto sentence = text.upToFirstOccurrenceOf (".", true, false);
    EXPECT_TRUE (sentence.isNotEmpty()) << text;
    EXPECT_EQ (text.indexOf (sentence), text.lastIndexOf (sentence)) << text;
}

// The mod wheel already turns the Rotor knob: the reply says so and what the wheel then moves.
TEST_F (PartsByOwnName, TheWheelOnTheRotaryKnobSaysWhatItMoves)
{
    play ("drawbar_organ", { "make the mod wheel speed up the rotary" });
    EXPECT_EQ (juce::JSON::toString (host.patch()), juce::JSON::toString (loadedSound ("drawbar_organ")));
    EXPECT_TRUE (answer.reply.startsWith ("The Rotor knob already follows the mod wheel")) << answer.reply;
    EXPECT_TRUE (answer.reply.contains ("Rotor") && answer.reply.contains ("Leslie") && answer.reply.contains ("rate")) << answer.reply;
}

// A question about one of the sound's knobs is answered with what the knob moves, and changes
// nothing; a question that names no knob keeps the sentence for questions.
TEST_F (PartsByOwnName, AQuestionAboutAKnobSaysWhatItMoves)
{
    struct Case
    {
        const char* sound;
        const char* question;
        std::vector<const char*> said; // empty: the sentence for questions
    };
    const Case cases[] = {
        { "music_box", "what does the ring knob do?", { "Ring knob", "the decay of Aenv", "the release of Aenv" } },
        { "drawbar_organ", "whats the rotor macro doing?", { "Rotor knob", "the rate of Rotor", "the rate of Leslie", "mod wheel" } },
        { "drawbar_organ", "what does the drawbars knob do", { "Drawbars knob", "the position of Wheels" } },
        // Asked without the question mark, the contraction without its apostrophe: a knob whose
        // name is also a setting's ("ratio") is still the knob.
        { "ring_lead", "whats the ratio macro for", { "Ratio knob", "the semi of Car" } },
        { "ring_lead", "what's the clang knob do", { "Clang knob", "the mix of Ring" } },
        { "music_box", "what does the reverb knob do?", {} },
        { "drawbar_organ", "what does the rotor do?", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.question);
        play (c.sound, { c.question });
        EXPECT_EQ (juce::JSON::toString (host.patch()), juce::JSON::toString (loadedSound (c.sound)));
        EXPECT_FALSE (answer.handled);
        if (c.said.empty())
        {
            EXPECT_EQ (answer.reply, replies::question);
            continue;
        }
        EXPECT_EQ (answer.outcome, Outcome::notice) << answer.reply;
        for (const auto* words : c.said)
            EXPECT_TRUE (answer.reply.contains (words)) << words << " not in: " << answer.reply;
    }
}

// Drawbars pulled out sound more, pushed in less: the organ's Drawbars knob (macro1) turns that way.
TEST_F (PartsByOwnName, DrawbarsPulledOutOrPushedIn)
{
    struct Case
    {
        const char* request;
        int way;
    };
    const Case cases[] = {
        { "pull out more drawbars", 1 },
        { "push in the drawbars", -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.request);
        play ("drawbar_organ", { c.request });
        const double loaded = knobOf (loadedSound ("drawbar_organ"), "macro1"), now = knobOf (host.patch(), "macro1");
        EXPECT_EQ (now > loaded ? 1 : now < loaded ? -1 : 0, c.way) << answer.reply;
    }
}

// A part called by its own word, or by what it is, moves that part and no other.
TEST_F (PartsByOwnName, APartByTheWordThePatchUses)
{
    struct Case
    {
        const char* sound;
        const char* request;
        std::vector<const char*> up;
        std::vector<const char*> down;
        std::vector<const char*> kept;
    };
    const Case cases[] = {
        // The formant filter's vowel toward U, however the request is worded around it.
        { "soft_horn", "change the vowel to more of an ooh", { "vox.vowel" }, {}, { "lp.cutoff", "sq.level" } },
        // The string's pluck position, where the picking sample is called Pick.
        { "acoustic_pluck", "pick closer to the bridge", {}, { "wire.position" }, { "pick.level", "wire.decay" } },
        { "acoustic_pluck", "pluck it closer to the middle", { "wire.position" }, {}, { "pick.level" } },
        // "ring mod" is the ring modulator, not a ring that is shorter.
        { "closed_hats", "less ring mod", {}, { "ring.mix" }, { "aenv.decay", "aenv.release", "metal.level" } },
        // Both halves, each on its own part.
        { "closed_hats", "more noise less metal", { "hiss.level" }, { "metal.level" }, { "aenv.decay" } },
        // More of the wave one oscillator plays is more of that oscillator.
        { "soft_horn", "more square", { "sq.level" }, {}, { "saw.level" } },
        { "berlin_seq", "more square", { "sq.level" }, {}, { "saw.level" } },
        // The part's own adjective: the ring-modulated layer called Metal.
        { "closed_hats", "more metallic", { "metal.level" }, {}, { "tame.drive", "hp.resonance", "hiss.level" } },
        { "closed_hats", "a bit less metallic", {}, { "metal.level" }, { "tame.drive", "aenv.attack", "hiss.level" } },
        // The hits of the clap's flurry are the steps of the sequencer called Flurry.
        { "hand_clap", "more claps in the flurry", { "flurry.steps" }, {}, { "bp.cutoff", "noise.level" } },
        { "hand_clap", "less hits in the flurry", {}, { "flurry.steps" }, { "bp.cutoff" } },
        // The guitar's resonator called Body is its body.
        { "acoustic_pluck", "more body", { "body.mix" }, {}, { "wire.decay", "pick.level" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        const auto loaded = loadedSound (c.sound);
        play (c.sound, { c.request });
        EXPECT_TRUE (answer.handled) << answer.reply;
        const auto after = host.patch();
        for (const auto* path : c.up)
            EXPECT_GT (valueAt (after, path), valueAt (loaded, path)) << path;
        for (const auto* path : c.down)
            EXPECT_LT (valueAt (after, path), valueAt (loaded, path)) << path;
        for (const auto* path : c.kept)
            EXPECT_EQ (valueAt (after, path), valueAt (loaded, path)) << path;
        EXPECT_EQ (commands::allModules (after).size(), commands::allModules (loaded).size());
    }
}

// The card of a part moved by its own word says what that part does: "more body" on the guitar
// does not claim nothing in the patch could do it, and the pluck position is the string's.
TEST_F (PartsByOwnName, TheCardSaysWhatThePartDoes)
{
    play ("acoustic_pluck", { "more body" });
    EXPECT_TRUE (answer.handled) << answer.reply;
    EXPECT_FALSE (host.record.notes.joinIntoString (" ").contains ("could do it")) << host.record.notes.joinIntoString (" | ");
    play ("acoustic_pluck", { "pick closer to the bridge" });
    EXPECT_TRUE (answer.handled) << answer.reply;
    EXPECT_TRUE (host.record.text.contains ("plucked")) << host.record.text;
    EXPECT_FALSE (host.record.text.contains ("table")) << host.record.text;
}
} // namespace
} // namespace kt
