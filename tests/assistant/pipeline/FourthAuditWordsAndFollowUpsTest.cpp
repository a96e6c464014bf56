#include "BankConversation.h"

#include <map>

// Musicians' words around a doable change, and follow-ups that take part of a change back, on
// factory sounds through the whole pipeline with the real dispatcher.

namespace kt
{
namespace
{
using test::loadedSound;
using WordsAndFollowUps = test::BankConversation;

// Every number a follow-up may move: module settings, route amounts and the master level.
std::map<juce::String, double> numbersOf (const juce::var& patch)
{
    std::map<juce::String, double> out;
    if (const auto* modules = patch.getProperty ("modules", {}).getArray())
        for (const auto& m : *modules)
            if (auto* params = m.getProperty ("params", {}).getDynamicObject())
                for (const auto& p : params->getProperties())
                    if (p.value.isDouble() || p.value.isInt() || p.value.isInt64())
                        out[m.getProperty ("id", {}).toString() + "." + p.name.toString()] = (double) p.value;
    if (const auto* routes = patch.getProperty ("modulations", {}).getArray())
        for (const auto& r : *routes)
            out["mod " + r.getProperty ("from", {}).toString() + ">" + r.getProperty ("to", {}).toString()]
                = (double) r.getProperty ("amount", {});
    out["master"] = (double) patch.getProperty ("master_gain_db", 0.0);
    return out;
}

// "Too much" and "back off" after a quality with no opposite word ("more aggressive", "meaner"),
// and "less" after one whose opposite would move other settings or find nothing to do ("more
// movement"): part of what that change moved goes back toward the sound as loaded, and nothing
// else moves.
TEST_F (WordsAndFollowUps, TakingBackPartOfAQuality)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "growl_bass", "more aggressive", "too much" },
        { "boom_808", "more aggressive", "back off a bit" },
        { "acid_bass", "meaner", "too much" },
        { "reese_bass", "more aggressive", "less" },
        { "poly_keys", "angrier", "pull back" },
        { "evolving_pad", "more movement", "bit less" },
        { "growl_bass", "more movement", "less" },
    };
    for (const auto& [sound, first, second] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + first + " / " + second);
        const auto loaded = numbersOf (loadedSound (sound));
        play (sound, { first });
        ASSERT_TRUE (answer.handled) << answer.reply;
        const auto once = numbersOf (host.patch());
        play (sound, { first, second });
        EXPECT_TRUE (answer.handled) << answer.reply;
        EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
        const auto now = numbersOf (host.patch());
        int between = 0;
        for (const auto& [key, value] : now)
        {
            const double was = loaded.count (key) ? loaded.at (key) : value;
            const double peak = once.count (key) ? once.at (key) : value;
            if (peak == was)
            {
                EXPECT_EQ (value, was) << key << " moved, though the first change left it";
                continue;
            }
            EXPECT_GE (value, std::min (was, peak)) << key;
            EXPECT_LE (value, std::max (was, peak)) << key;
            if (value != peak && value != was)
                ++between;
        }
        EXPECT_GT (between, 0) << "nothing went part of the way back";
    }
}

// A doable change said with the musician's own words around it: a verb made of the quality
// ("growl harder"), a player's word for a setting ("wobbly", "supersaw", "tongue"), a place in
// the note ("on the attack") or what the change is for ("for a busy mix"). Each reaches the
// change it names instead of a refusal.
TEST_F (WordsAndFollowUps, PlayersWordsAroundADoableChange)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "growl_bass", "make it growl harder", "Dirtier" },
        { "acid_bass", "growl more", "Dirtier" },
        { "lofi_keys", "less wobbly pitch", "Less movement" },
        { "trance_gate_arp", "more supersaw detune", "More detune" },
        { "reed_clarinet", "softer tongue on the attack", "Slower attack" },
        { "pipe_flute", "harder tongue", "Faster attack" },
        { "boom_808", "more click on the attack", "Punchier" },
        { "trance_gate_arp", "less mushy", "Punchier" },
        { "string_ensemble", "thinner for a busy mix", "Thinner" },
        { "warm_pad", "darker for the mix", "Darker" },
        { "boom_808", "make it hit on phone speakers", "Dirtier" },
        { "trance_gate_arp", "make it pump like sidechain", "Sidechain pump" },
        { "string_ensemble", "one note at a time", "Mono" },
        { "string_ensemble", "cut the low mids", "Less mids" },
        { "string_ensemble", "less low mids", "Less mids" }, // never the double "less" + "low" that raised them
        { "reed_clarinet", "more reedy buzz", "Dirtier" },
        { "acid_bass", "buzzier", "Dirtier" },
        { "warm_pad", "roll off the highs", "Darker" },
        { "lofi_keys", "too bright, roll off the top", "Darker" }, // the same ask twice: one step
        { "boom_808", "no saturation, clean sine", "Removed drive" },
        { "acid_bass", "clean tone", "Cleaner" },
        { "string_ensemble", "legato strings", "Legato" },
    };
    for (const auto& [sound, request, title] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        EXPECT_TRUE (answer.handled) << answer.reply;
        EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_EQ (host.record.title, title);
        EXPECT_FALSE (answer.reply.contains ("not understood")) << answer.reply;
        EXPECT_FALSE (answer.reply.contains ("Understood")) << answer.reply;
        EXPECT_NE (juce::JSON::toString (host.patch()), juce::JSON::toString (loadedSound (sound)));
    }
}

// A knob's own name is a word of the sound, never a slip of another word: "dust" on a sound with
// a Dust knob turns that knob, not a drive ("dist"). Without such a knob the slip is still fixed.
TEST_F (WordsAndFollowUps, AKnobsNameIsNotCorrectedAway)
{
    struct Case
    {
        const char* sound;
        const char* request;
        int macro;        // index of the knob that must be at `value`; -1: no knob may move
        double value;
        const char* corrected; // a word the reply says it understood instead, or ""
    };
    const Case cases[] = {
        { "lofi_keys", "dust up to 70%", 0, 0.7, "" },
        { "lofi_keys", "dust to 70 %", 0, 0.7, "" },
        { "lofi_keys", "turn the dust up", 0, -1.0, "" },
        { "acid_bass", "more revreb", -1, 0.0, "reverb" },
        { "acid_bass", "lower the cuttoff", -1, 0.0, "cutoff" }, // a slip of a knob's name stays a slip
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        EXPECT_TRUE (answer.handled) << answer.reply;
        const auto loaded = loadedSound (c.sound);
        const auto patch = host.patch();
        const auto* before = loaded.getProperty ("macros", {}).getArray();
        const auto* after = patch.getProperty ("macros", {}).getArray();
        ASSERT_TRUE (before != nullptr && after != nullptr);
        if (c.macro >= 0)
        {
            const double now = (double) after->getReference (c.macro).getProperty ("value", {});
            if (c.value >= 0.0)
            {
                EXPECT_NEAR (now, c.value, 1e-6);
            }
            else
            {
                EXPECT_GT (now, (double) before->getReference (c.macro).getProperty ("value", {}));
            }
            EXPECT_FALSE (answer.reply.contains ("Understood")) << answer.reply;
        }
        else
        {
            for (int m = 0; m < after->size(); ++m)
                EXPECT_EQ (after->getReference (m).getProperty ("value", {}), before->getReference (m).getProperty ("value", {}));
        }
        if (*c.corrected != 0)
        {
            EXPECT_TRUE (answer.reply.contains (c.corrected)) << answer.reply;
        }
    }
}

// "Undo that, X instead" after a change and a follow-up on it ("add chorus", "more"): the change
// and the follow-up go together, the patch is as loaded but for X.
TEST_F (WordsAndFollowUps, UndoInsteadTakesTheFollowUpsWithTheChange)
{
    struct Case
    {
        const char* sound;
        std::vector<const char*> steps;
        const char* gone;  // a type back to its count as loaded, or ""
        const char* added; // a type once more than as loaded, or ""
        const char* restored; // "id.param" back where the sound had it, or ""
    };
    const Case cases[] = {
        { "growl_bass", { "add chorus", "more", "undo that, try a phaser instead" }, "chorus", "phaser", "" },
        { "warm_pad", { "add a delay", "more", "less", "undo that, add reverb instead" }, "delay", "", "" },
        { "warm_pad", { "brighter", "more", "undo that, more resonance instead" }, "", "", "filt.cutoff" },
        { "warm_pad", { "add a delay", "undo that, try a phaser instead" }, "delay", "phaser", "" },
    };
    for (const auto& c : cases)
    {
        juce::StringArray steps;
        for (const auto* s : c.steps)
            steps.add (s);
        SCOPED_TRACE (juce::String (c.sound) + ": " + steps.joinIntoString (" / "));
        const auto loaded = loadedSound (c.sound);
        play (c.sound, steps);
        EXPECT_TRUE (answer.handled) << answer.reply;
        EXPECT_TRUE (answer.reply.startsWith ("Undone.")) << answer.reply;
        const auto after = host.patch();
        if (*c.gone != 0)
        {
            EXPECT_EQ (changes::dispatch::countOfType (after, c.gone), changes::dispatch::countOfType (loaded, c.gone));
        }
        if (*c.added != 0)
        {
            EXPECT_EQ (changes::dispatch::countOfType (after, c.added), changes::dispatch::countOfType (loaded, c.added) + 1);
        }
        if (*c.restored != 0)
        {
            EXPECT_DOUBLE_EQ (test::valueAt (after, c.restored), test::valueAt (loaded, c.restored));
        }
    }
}
} // namespace
} // namespace kt
