#include "BankConversation.h"
#include "assistant/commands/DocumentQueries.h"

#include <utility>
#include <vector>

// Requests whose words name what the patch already has: a part's own setting ("make the delay
// darker"), the ring of a struck bar that a named time means too, the stops of an organ by their
// footage. Each is read on the part the musician means, not as a new part or a quality of the
// whole sound. Each runs through the whole pipeline on factory sounds.

namespace kt
{
namespace
{
using OwnPartsAndStops = test::BankConversation;

// "<id>.<param>", at the catalogue's default where the patch leaves it out; "send.<id>" is that
// send's level.
double settingOf (const juce::var& patch, const juce::String& path)
{
    if (path.startsWith ("send."))
        return test::sendLevel (patch, path.fromFirstOccurrenceOf (".", false, false));
    const auto id = path.upToFirstOccurrenceOf (".", false, false), param = path.fromFirstOccurrenceOf (".", false, false);
    const auto module = changes::dispatch::moduleById (patch, id);
    const auto* desc = commands::findParamDesc (module.getProperty ("type", {}).toString(), param,
                                                patch.getProperty ("fx", {}).indexOf (module) >= 0 ? 1 : 0);
    return test::pathValue (patch, path, desc != nullptr ? (double) desc->defaultValue : 0.0);
}

struct Case
{
    const char* sound;
    juce::StringArray steps;
    std::vector<std::pair<const char*, int>> moved; // the setting and its way: +1 up, -1 down
    std::vector<const char*> kept;                  // must stay as the steps before the last left them
};

TEST_F (OwnPartsAndStops, TheRequestMovesThePartItNamesAndAddsNone)
{
    const Case cases[] = {
        // A named decay is the bar's own ring as well as the envelopes': the bar is the note.
        { "marimba", { "decay 1.5 seconds" }, { { "bar.decay", +1 }, { "aenv.decay", +1 } }, {} },
        { "marimba", { "shorter decay" }, { { "bar.decay", -1 }, { "aenv.decay", -1 } }, {} },
        // A quality said of an effect after "now" is the effect's own tone, not more of it.
        { "lofi_keys", { "add delay", "now make the delay darker" }, { { "delay1.tone", -1 } }, { "delay1.mix", "delay1.feedback" } },
        { "chord_arp", { "now make the reverb darker" }, { { "verb.damping", +1 } }, { "verb.mix", "verb.size" } },
        { "chord_arp", { "brighter", "now the reverb brighter" }, { { "verb.damping", -1 } }, { "verb.mix", "verb.size" } },
        // A little of an effect the patch has on a send is more of that send, not a second room.
        { "marimba", { "add a bit of reverb" }, { { "send.room", +1 } }, {} },
        { "gated_pad", { "add a little delay" }, { { "send.echo", +1 } }, {} },
        // A pitch said of the source the patch has moves that source, where a new one would be
        // "a" source.
        { "growl_bass", { "put the sub another octave lower" }, { { "sub.octave", -1 } }, { "wt.octave" } },
        { "growl_bass", { "put the sub an octave lower" }, { { "sub.octave", -1 } }, { "wt.octave", "sub.level" } },
        // An organ's registration by its stops: all of them out (the knobs that draw them full),
        // or one stop alone (the others and the knobs that draw only them silent).
        { "church_organ", { "full organ, all stops out" }, { { "macro.macro1", +1 }, { "macro.macro2", +1 } }, { "p8.level" } },
        { "church_organ", { "just the 8' alone" },
          { { "p16.level", -1 }, { "p2.level", -1 }, { "macro.macro1", -1 }, { "macro.macro2", -1 } }, { "p8.level" } },
        { "church_organ", { "only the 4 foot" }, { { "p8.level", -1 }, { "p16.level", -1 }, { "macro.macro2", -1 } }, {} },
        // A flute stop is the round 8' without the stops above it.
        { "church_organ", { "softer, like a flute stop" }, { { "p2.level", -1 }, { "macro.macro1", -1 } }, { "p8.level", "p16.level" } },
        // The comparative of a knob's name is more of that knob, not a slip for another word.
        { "lofi_keys", { "make it dustier" }, { { "macro.macro1", +1 } }, { "crush.drive" } },
        { "ocean_waves", { "foamier" }, { { "macro.macro2", +1 } }, {} },
        { "wind_sweep", { "gustier" }, { { "macro.macro2", +1 } }, {} },
        // Less of a pluck made by the amplifier's fall is notes that hold on; the tone stays. "More
        // sustained" is the sustain said as what it does: the level the held note keeps.
        { "chord_arp", { "less plucky, more sustained" }, { { "aenv.sustain", +1 }, { "aenv.decay", +1 } },
          { "filt.cutoff", "filt.resonance", "lowcut.high_gain", "aenv.attack" } },
        { "chord_arp", { "less plucky" }, { { "aenv.decay", +1 } }, { "filt.cutoff", "aenv.attack" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.steps.joinIntoString (" | "));
        auto before = test::loadedSound (c.sound);
        if (c.steps.size() > 1)
        {
            auto first = c.steps;
            first.removeRange (first.size() - 1, 1);
            play (c.sound, first);
            before = host.patch().clone();
            host.changes.clear();
            host.moves.clear();
            answer = withBank.handleRequest (c.steps[c.steps.size() - 1]);
        }
        else
            play (c.sound, c.steps);
        ASSERT_TRUE (answer.handled) << answer.reply;
        EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_FALSE (answer.reply.contains ("Understood")) << answer.reply;
        const auto after = host.patch();
        EXPECT_EQ (test::partCount (after), test::partCount (before)) << "a part was added: " << host.record.title;
        for (const auto& [path, way] : c.moved)
        {
            const double was = settingOf (before, path), now = settingOf (after, path);
            EXPECT_GT ((now - was) * way, 0.0) << path << ": " << was << " -> " << now;
        }
        for (const auto* path : c.kept)
            EXPECT_EQ (settingOf (after, path), settingOf (before, path)) << path << " moved";
    }
}
} // namespace
} // namespace kt

namespace kt
{
namespace
{
using OwnPartsAndStops = test::BankConversation;

// Weight under a tuned bar is its own low end: an oscillator an octave below would be a second,
// lower note under every strike.
TEST_F (OwnPartsAndStops, BodyOnAStruckBarAddsNoPitchUnderIt)
{
    for (const char* request : { "more body", "fatter" })
    {
        SCOPED_TRACE (request);
        play ("marimba", { request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        EXPECT_EQ (test::modulesOfType (host.patch(), "osc"), test::modulesOfType (test::loadedSound ("marimba"), "osc"))
            << host.record.title;
    }
}

// The 8' of a flute registration sounds round: no square or saw left under it.
TEST_F (OwnPartsAndStops, AFluteStopIsARound8Foot)
{
    for (const char* request : { "like a flute stop", "flute stop please" })
    {
        SCOPED_TRACE (request);
        play ("church_organ", { request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        const auto wave = test::paramIn (host.patch(), "p8", "wave").toString();
        EXPECT_TRUE (wave == "triangle" || wave == "sine") << wave;
    }
}
} // namespace
} // namespace kt
