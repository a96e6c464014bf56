#include "BankConversation.h"

// How far a quality goes where the sound already sits near it or a likeness says how far, and
// mix talk whose last word is a setting's name ("the mix"), played on factory sounds through the
// whole pipeline.

namespace kt
{
namespace
{
using test::pathValue;

struct QualityAmounts : public test::BankConversation
{
};

// The master level, or a setting as pathValue reads it.
double leverValue (const juce::var& patch, const juce::String& path)
{
    if (path == "master")
        return (double) patch.getProperty ("master_gain_db", 0.0);
    return pathValue (patch, path, 0.0);
}

// A faster attack from a few milliseconds is a step a player hears, down to the click guard a
// short note keeps; a likeness of a kind that swells in asks for that kind's attack, hundreds of
// milliseconds, not a step past the click.
TEST_F (QualityAmounts, AnAttackGoesAsFarAsTheSoundOrTheLikenessSays)
{
    const std::tuple<const char*, const char*, const char*, double, double> cases[] = {
        { "supersaw_lead", "snappier attack", "aenv.attack", 0.5, 2.5 }, // a held lead at 4 ms
        { "ring_lead", "sharper attack", "aenv.attack", 0.5, 2.5 },
        { "lofi_keys", "snappier attack", "aenv.attack", 3.0, 3.0 },   // a short note keeps 3 ms against the click
        { "acoustic_pluck", "softer attack like a pad", "aenv.attack", 300.0, 1000.0 },
        { "acid_bass", "slower attack like a pad", "aenv.attack", 300.0, 1000.0 },
        { "poly_keys", "longer attack, like a choir", "aenv.attack", 300.0, 1000.0 },
        // A likeness of a kind that starts at once leaves the step as it was.
        { "acoustic_pluck", "softer attack like a pluck", "aenv.attack", 20.0, 100.0 },
    };
    for (const auto& [sound, request, path, low, high] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        EXPECT_GE (pathValue (host.patch(), path), low);
        EXPECT_LE (pathValue (host.patch(), path), high);
    }
}

// Mix talk that ends in "the mix" is the whole phrase's change: cutting through is presence, and
// louder or quieter in the mix is the level, with the effects' own mix left where it was.
TEST_F (QualityAmounts, MixTalkIsTheWholePhrasesChange)
{
    const std::tuple<const char*, const char*, const char*, int, const char*> cases[] = {
        { "chord_stab", "cut through the mix more", "filt.cutoff", +1, "plate.mix" },
        { "chord_stab", "make it cut through the mix a bit more", "filt.cutoff", +1, "plate.mix" },
        { "supersaw_lead", "cut through the mix much more", "filt.cutoff", +1, "fxverb.mix" },
        { "acoustic_pluck", "too loud in the mix", "master", -1, "room.mix" },
        { "acoustic_pluck", "quieter in the mix", "master", -1, "room.mix" },
        { "chord_stab", "turn it down in the mix", "master", -1, "plate.mix" },
        { "warm_pad", "it's too loud in the mix", "master", -1, "room_verb.mix" },
        { "warm_pad", "louder in the mix", "master", +1, "room_verb.mix" },
        { "warm_pad", "i want it in the mix more", "master", +1, "room_verb.mix" },
    };
    for (const auto& [sound, request, path, way, kept] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        const auto loaded = test::loadedSound (sound);
        EXPECT_GT ((leverValue (host.patch(), path) - leverValue (loaded, path)) * way, 0.0) << host.record.title;
        EXPECT_EQ (leverValue (host.patch(), kept), leverValue (loaded, kept)) << host.record.title;
    }
}
} // namespace
} // namespace kt
