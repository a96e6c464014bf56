// Performance controllers routed to settings with the shipped vocabulary: the wheel macro made
// once and reused, deepening by half up to its limit, lessening, the level correction, what only a
// macro can move, and the chorus arranged on its own send.
#include "DispatchFixtures.h"

#include "assistant/changes/MacroRoutes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kt::changes::dispatch
{
namespace
{
// The source travels in the change's words, and the setting in its single item. Without a module
// the setting name alone has to lead to a parameter, as "cutoff" leads to filter1.cutoff.
Change route (const juce::String& source, const juce::String& setting, const juce::String& module = {},
              ChangeKind kind = ChangeKind::add)
{
    Change c;
    c.kind = kind;
    c.target = "route";
    c.words = source;
    c.items = { item (module, setting) };
    return c;
}

// Every route from the source into the target, as amounts.
std::vector<double> amounts (const juce::var& patch, const juce::String& from, const juce::String& to)
{
    // Amounts are listed rather than summed, so that a second route laid beside the first shows as
    // a size of 2. A patch without modulations gives an empty list.
    std::vector<double> found;
    if (const auto* routes = patch["modulations"].getArray())
        for (const auto& r : *routes)
            if (r["from"].toString() == from && r["to"].toString() == to)
                found.push_back ((double) r["amount"]);
    return found;
}

// Works on a deep copy, because copies of a juce::var share their contents and the tests go on
// using the patch they passed in.
ChangeResult assign (const juce::var& patch, const Change& change)
{
    return assignMacro (copyDocument (patch), change);
}
} // namespace

TEST (MacroRoutes, WheelMacroIsMadeOnceAndDeepensToItsLimit)
{
    const Shipped shipped;
    const auto first = assign (plainSynth(), route ("modwheel", "cutoff"));
    ASSERT_TRUE (first.changed()) << first.message;
    EXPECT_EQ (first.title, "Mod wheel to cutoff");
    const auto macro = first.patch["macros"][0];
    EXPECT_EQ (macro["name"].toString(), "Mod wheel");
    EXPECT_TRUE ((bool) macro["wheel"]);
    const auto wheel = macro["id"].toString();
    // The macro's id is read from the result, so the test does not depend on how ids are chosen.
    const auto start = amounts (first.patch, wheel, "filter1.cutoff");
    ASSERT_EQ (start.size(), 1u);
    EXPECT_EQ (first.changedPaths, juce::StringArray ("mod." + wheel + ">filter1.cutoff"));

    auto patch = first.patch;
    std::vector<double> seen = start;
    // Each round starts from the last accepted patch. The refusal is what should end the loop; ten
    // rounds merely keep it finite.
    for (int i = 0; i < 10; ++i)
    {
        const auto again = assign (patch, route ("modwheel", "cutoff"));
        if (again.refused())
        {
            EXPECT_EQ (again.message, "The mod wheel already moves it as far as it goes.");
            break;
        }
        EXPECT_EQ (again.patch["macros"].size(), 1) << "the wheel macro is reused";
        // at() throws if the route has gone, where an index would read past the end of an empty
        // vector.
        seen.push_back (amounts (again.patch, wheel, "filter1.cutoff").at (0));
        patch = again.patch;
    }
    // The first amount, one full step of a half and the limited last step make at least three
    // entries.
    ASSERT_GE (seen.size(), 3u);
    EXPECT_NEAR (seen[1], 1.5 * seen[0], 1e-9);
    // With a first amount of a, the next is 1.5a. Another half would give 2.25a, which is cut to
    // 2a, and the request after that is refused.
    EXPECT_NEAR (seen.back(), 2.0 * seen[0], 1e-9) << "twice the first amount at most";
    // Without a refusal, ten rounds would leave eleven entries.
    EXPECT_LT (seen.size(), 6u) << "it stopped";

    // Lessening divides by the same 1.5 that deepening multiplies by, so from the limit of 2a it
    // gives about 1.33a, not the 1.5a that came before it.
    const auto less = assign (patch, route ("modwheel", "cutoff", {}, ChangeKind::less));
    EXPECT_NEAR (amounts (less.patch, wheel, "filter1.cutoff").at (0), seen.back() / 1.5, 1e-9);
}

TEST (MacroRoutes, NoRoomForAnotherMacro)
{
    const Shipped shipped;
    auto patch = plainSynth();
    // None of the eight is marked as the wheel's, so there is nothing to reuse and a ninth would
    // be needed.
    for (int i = 1; i <= 8; ++i)
        patch["macros"].getArray()->add (parse (("{\"id\": \"macro" + juce::String (i) + "\", \"name\": \"M\", \"value\": 0}").toRawUTF8()));
    EXPECT_EQ (assign (patch, route ("modwheel", "cutoff")).message,
               "There is no room for another macro (8 at most): remove one, then ask again.");
    EXPECT_TRUE (assign (patch, route ("velocity", "cutoff")).changed()) << "velocity needs no macro";
}

TEST (MacroRoutes, ControllerOnTheLevelLowersTheRestingLevel)
{
    const Shipped shipped;
    const auto result = assign (plainSynth(), route ("velocity", "level"));
    ASSERT_TRUE (result.changed()) << result.message;
    const auto added = amounts (result.patch, "velocity", "out.level");
    ASSERT_EQ (added.size(), 1u);
    // The route adds 9 at full velocity and the resting level drops by the same 9, so the hardest
    // note sounds at the level the patch had before.
    EXPECT_DOUBLE_EQ (added[0], 9.0) << "the level-by-source amount";
    // The corrected level is stored as an object with a value and a reason, not as a bare number,
    // hence the lookups of "value" and "why" below.
    const auto level = moduleById (result.patch, "out")["params"]["level"];
    EXPECT_DOUBLE_EQ ((double) level["value"], -15.0);
    EXPECT_TRUE (level["why"].toString().startsWith ("Lower at rest, so that the hardest notes")) << level["why"].toString();
    EXPECT_TRUE (result.changedPaths.contains ("out.level"));

    const auto breath = assign (plainSynth(), route ("breath", "level"));
    EXPECT_DOUBLE_EQ ((double) moduleById (breath.patch, "out")["params"]["level"]["value"], -18.0);
    EXPECT_TRUE (moduleById (breath.patch, "out")["params"]["level"]["why"].toString().contains ("controller"));

    // Deepening moves the resting level by the difference only.
    const auto deeper = assign (result.patch, route ("velocity", "level"));
    // The amount grows from 9 to 13.5, and the level falls by the extra 4.5, from -15 to -19.5.
    // Taking off the whole new amount would give -28.5.
    EXPECT_DOUBLE_EQ ((double) moduleById (deeper.patch, "out")["params"]["level"]["value"], -19.5);
}

TEST (MacroRoutes, Refusals)
{
    const Shipped shipped;
    struct Case { const char* what; Change change; const char* message; };
    // This request has an item whose setting is empty, while the next has no item at all. Both
    // must get the same question back.
    Change noSetting = route ("velocity", {});
    Change noItems = route ("velocity", "cutoff");
    noItems.items.clear();
    const Case cases[] = {
        { "no setting", noSetting, "The velocity can move a setting: say which, for example \"velocity to cutoff\"." },
        { "no items", noItems, "The velocity can move a setting: say which, for example \"velocity to cutoff\"." },
        { "less of nothing", route ("aftertouch", "cutoff", {}, ChangeKind::less), "The aftertouch does not move it yet." },
        { "an effect", route ("velocity", "mix", "delay"),
          "Only a macro can move an effect. Try \"mod wheel to the delay mix\", or \"make a macro for the delay mix\"." },
        { "the arpeggiator", route ("velocity", "gate", "arp"),
          "The arpeggiator's settings are set in the Playing bar, where nothing can move them: set them there." },
        { "unknown source", route ("theremin", "cutoff"), "Not a change MARLIN knows how to make." },
    };
    // The patch gets an arpeggiator so that the request for its gate names a module that exists.
    auto withArp = plainSynth();
    withArp["modules"].getArray()->add (parse (R"({"id": "arp1", "type": "arp", "params": {}})"));
    for (const auto& c : cases)
        EXPECT_EQ (assign (withArp, c.change).message, c.message) << c.what;
    // The same delay mix that velocity was refused above.
    EXPECT_TRUE (assign (plainSynth(), route ("modwheel", "mix", "delay")).changed()) << "the wheel is a macro: it may move an effect";
}

// The request without a set strength counts as full strength, so 0.5 must give half its amount.
TEST (MacroRoutes, StrengthScalesANewRoute)
{
    const Shipped shipped;
    auto half = route ("aftertouch", "cutoff");
    half.strength = 0.5;
    const auto full = amounts (assign (plainSynth(), route ("aftertouch", "cutoff")).patch, "aftertouch", "filter1.cutoff");
    const auto scaled = amounts (assign (plainSynth(), half).patch, "aftertouch", "filter1.cutoff");
    // The sizes are asserted first, because indexing an empty vector is undefined.
    ASSERT_EQ (full.size(), 1u);
    ASSERT_EQ (scaled.size(), 1u);
    EXPECT_NEAR (scaled[0], full[0] / 2.0, 1e-9);
}

// The chorus is arranged when it is the sole effect on its send. The send then takes the id
// "dimension", unless another send already has it, in which case it keeps its own.
TEST (MacroRoutes, ChorusOnSend)
{
    struct Case { const char* what; const char* sends; bool arranged; const char* sendId; };
    const Case cases[] = {
        { "alone on its send", R"([{"id": "send1", "level_db": -6, "fx": [{"id": "chorus1", "type": "chorus"}]}])", true, "dimension" },
        { "with another effect", R"([{"id": "send1", "level_db": -6, "fx": [{"id": "chorus1", "type": "chorus"}, {"id": "reverb1", "type": "reverb"}]}])", false, "send1" },
        { "a dimension send already", R"([{"id": "dimension", "fx": []}, {"id": "send2", "fx": [{"id": "chorus1", "type": "chorus"}]}])", true, "send2" },
        { "another chorus", R"([{"id": "send1", "fx": [{"id": "chorus2", "type": "chorus"}]}])", false, "send1" },
    };
    for (const auto& c : cases)
    {
        ChangeResult result;
        result.patch = parse ((juce::String (R"({"modules": [], "fx": [], "sends": )") + c.sends + "}").toRawUTF8());
        // The level paths are listed beforehand, as if the sends had just been added, so the
        // renamed send's path has to be added by the call itself.
        result.changedPaths.add ("send.send1.level_db");
        result.changedPaths.add ("send.send2.level_db");
        const auto before = text (result.patch);
        EXPECT_EQ (chorusOnSend (result, "chorus1"), c.arranged) << c.what;
        if (! c.arranged)
        {
            // A send that does not qualify must leave the whole document as it was, not half
            // arranged.
            EXPECT_EQ (text (result.patch), before) << c.what;
            continue;
        }
        juce::var send;
        // The send is found by its last effect, since its id may have changed and an equaliser now
        // stands in front of the chorus. If none matches, send stays void and the id check fails.
        for (const auto& s : *result.patch["sends"].getArray())
            if (s["fx"].size() > 0 && s["fx"][s["fx"].size() - 1]["id"].toString() == "chorus1")
                send = s;
        EXPECT_EQ (send["id"].toString(), c.sendId) << c.what;
        // The level is set outright: -14 replaces the -6 of the first case and is also written
        // where the send had no level.
        EXPECT_DOUBLE_EQ ((double) send["level_db"], -14.0);
        EXPECT_EQ (send["fx"][0]["type"].toString(), "eq");
        EXPECT_DOUBLE_EQ ((double) param (send["fx"][0], "lowcut"), 250.0);
        EXPECT_TRUE (result.changedPaths.contains (send["fx"][0]["id"].toString()));
        if (juce::String (c.sendId) == "dimension")
        {
            EXPECT_TRUE (result.changedPaths.contains ("send.dimension.level_db")) << result.changedPaths.joinIntoString (",");
        }
    }
}
} // namespace kt::changes::dispatch
