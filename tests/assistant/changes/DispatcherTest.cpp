// The dispatcher with the real change operations and the shipped vocabulary: every row of its
// table reaches the operation it names, the missing-part fallback, the nesting limit, the checks
// on what an operation produced, vary, swap, effects on a send, the arpeggiator, and bad input.
#include "DispatchFixtures.h"

#include "assistant/changes/Dispatcher.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace kt::changes::dispatch
{
namespace
{
// Starts from the plain request for a part and lets the caller adjust fields through a callback.
// The default callback is an empty std::function, which tests as false and is skipped, because
// calling it would throw.
Change make (ChangeKind kind, const juce::String& target, const std::function<void (Change&)>& edit = {})
{
    auto c = partRequest (kind, target);
    if (edit)
        edit (c);
    return c;
}

// An item that names a setting and no part, so the operation has to find out which module of the
// patch owns that setting.
ChangeItem settingItem (const juce::String& setting)
{
    ChangeItem item;
    item.setting = setting;
    return item;
}

// The plain synth with an LFO on the pitch, a shape sequencer on the cutoff and an arpeggiator.
juce::var busySynth()
{
    // plainSynth() parses a new document on each call, so the additions below stay in this copy.
    // getArray() points into the document itself, which is why adding to it is enough and nothing
    // is written back.
    auto patch = plainSynth();
    auto* modules = patch["modules"].getArray();
    modules->add (parse (R"({"id": "lfo1", "type": "lfo", "params": {"rate": 2}})"));
    modules->add (parse (R"({"id": "shapes1", "type": "shapes", "params": {"steps": 16}})"));
    modules->add (parse (R"({"id": "arp1", "type": "arp", "params": {"mode": "up"}})"));
    auto* routes = patch["modulations"].getArray();
    routes->add (parse (R"({"from": "lfo1", "to": "osc1.pitch", "amount": 0.1})"));
    routes->add (parse (R"({"from": "shapes1", "to": "filter1.cutoff", "amount": 1})"));
    return patch;
}

// One request and its expected outcome. Each row fills either the title or the message and leaves
// the other empty; the loop derives from the title whether the patch should have changed.
struct Row
{
    const char* what;
    // A function and not a document, so each row works on a patch of its own and an edit in one
    // cannot leak into the next.
    std::function<juce::var()> patch;
    Change change;
    const char* title;   // the success title, or empty when a refusal is expected
    const char* message; // the refusal, or empty
};
} // namespace

TEST (Dispatcher, EachRowReachesItsOperation)
{
    const Shipped shipped;
    // Some rows differ in one detail that decides the outcome. Asked for LFO 1, the busy patch
    // routes the one it has; asked for LFO 2, which it lacks, it gets a new one. A phaser on a
    // send is simply added, whereas the chorus already in the patch gives the dimension title.
    const Row rows[] = {
        { "quality", plainSynth, make (ChangeKind::more, "brighter", [] (Change& c) { c.quality = true; }), "Brighter", "" },
        { "unknown quality", plainSynth, make (ChangeKind::more, "velvetier", [] (Change& c) { c.quality = true; }), "",
          "Not a change MARLIN knows how to make." },
        { "replace", plainSynth, make (ChangeKind::replace, "", [] (Change& c) { c.items = { item ("filter") }; c.newPart = "comb"; }),
          "Replaced Filter 1 with a comb filter", "" },
        { "setting", plainSynth, make (ChangeKind::set, "", [] (Change& c) { c.setting = "cutoff"; c.valueKind = ValueKind::number; c.number = 800; c.unit = "hz"; }),
          "Cutoff 800 Hz", "" },
        { "route", plainSynth, make (ChangeKind::add, "route", [] (Change& c) { c.words = "modwheel"; c.items = { settingItem ("cutoff") }; }),
          "Mod wheel to cutoff", "" },
        { "missing part", plainSynth, make (ChangeKind::add, "missing:0"), "",
          "MARLIN has no vocoder. For a talking tone, try \"add a formant filter\" and an LFO on its vowel." },
        { "missing part past the list", plainSynth, make (ChangeKind::add, "missing:999"), "", "Not a change MARLIN can make." },
        { "missing part without a number", plainSynth, make (ChangeKind::add, "missing:x"), "", "Not a change MARLIN can make." },
        { "unknown part", plainSynth, make (ChangeKind::add, "theremin"), "", "Not a change MARLIN knows how to make." },
        { "macro", plainSynth, make (ChangeKind::add, "macro", [] (Change& c) { c.items = { settingItem ("cutoff") }; }), "Macro: Cutoff", "" },
        { "macro removal", plainSynth, make (ChangeKind::remove, "macro"), "", "This patch has no macro." },
        { "invert", plainSynth, make (ChangeKind::more, "filter", [] (Change& c) { c.invert = true; }), "",
          "Only what moves a setting can be inverted: an envelope, an LFO, a ramp." },
        { "turn on", plainSynth, make (ChangeKind::add, "filter", [] (Change& c) { c.turnOn = true; }), "", "The filter is already on." },
        { "alone", plainSynth, make (ChangeKind::add, "lfo", [] (Change& c) { c.alone = true; }), "Added LFO, not connected", "" },
        { "numbered modulator onto a setting", busySynth,
          make (ChangeKind::add, "lfo", [] (Change& c) { c.ordinal = 1; c.placement = 5; c.items = { settingItem ("resonance") }; }),
          "LFO 1 on Filter 1 resonance", "" },
        { "numbered modulator that is not there", busySynth,
          make (ChangeKind::add, "lfo", [] (Change& c) { c.ordinal = 2; c.placement = 5; c.items = { settingItem ("resonance") }; }),
          "Added LFO on Filter 1 resonance", "" },
        { "shape sequencer onto a setting", busySynth,
          make (ChangeKind::add, "shapes", [] (Change& c) { c.placement = 5; c.items = { settingItem ("resonance") }; }),
          "Shapes 1 on Filter 1 resonance", "" },
        { "move", plainSynth, make (ChangeKind::move, "delay", [] (Change& c) { c.placement = 2; c.items = { item ("chorus") }; }),
          "Moved Delay 1", "" },
        { "new effect on a send", plainSynth, make (ChangeKind::add, "phaser", [] (Change& c) { c.parallel = true; }), "Added phaser on a send", "" },
        { "chorus there, onto a send", plainSynth, make (ChangeKind::add, "chorus", [] (Change& c) { c.parallel = true; }),
          "Dimension: the chorus on a send, the lows in the centre", "" },
        { "sync", plainSynth, make (ChangeKind::add, "sync"), "Hard sync", "" },
        { "fm", plainSynth, make (ChangeKind::add, "fm"), "Added FM", "" },
        { "shapes", plainSynth, make (ChangeKind::add, "shapes"), "Added shape sequencer on the volume", "" },
        { "remove a modulator", busySynth, make (ChangeKind::remove, "lfo"), "Removed LFO", "" },
        { "remove an effect", plainSynth, make (ChangeKind::remove, "chorus"), "Removed chorus", "" },
        { "less", plainSynth, make (ChangeKind::less, "chorus"), "Less chorus", "" },
        { "modulator", plainSynth, make (ChangeKind::add, "lfo"), "Added LFO on Filter 1 cutoff", "" },
        { "source", plainSynth, make (ChangeKind::add, "sub"), "Added sub oscillator", "" },
        { "player", plainSynth, make (ChangeKind::add, "arp", [] (Change& c) { c.variant = "up and down"; }), "Added up and down arpeggiator", "" },
        { "anything else", plainSynth, make (ChangeKind::add, "drive"), "Added drive", "" },
    };
    for (const auto& row : rows)
    {
        const auto patch = row.patch();
        // The text is taken before the call because the patch is a shared handle: comparing two
        // handles afterwards would show the same edited object twice.
        const auto before = text (patch);
        const auto result = dispatchChange (patch, row.change);
        // Both strings are compared for each row, so a success must leave the message empty and a
        // refusal must leave the title empty.
        EXPECT_EQ (result.message, row.message) << row.what;
        EXPECT_EQ (result.title, row.title) << row.what;
        EXPECT_EQ (result.changed(), juce::String (row.title).isNotEmpty()) << row.what;
        EXPECT_EQ (text (patch), before) << row.what << ": the given document was edited";
    }
}

TEST (Dispatcher, PlayerIsAddedWithItsVariantOrTurnedUp)
{
    const Shipped shipped;
    const auto added = dispatchChange (plainSynth(), make (ChangeKind::add, "arp", [] (Change& c) { c.variant = "down"; }));
    ASSERT_TRUE (added.changed()) << added.message;
    EXPECT_EQ (param (moduleById (added.patch, "arp1"), "mode").toString(), "down");
    // The request names a variant but no octaves, so this value comes with the arpeggiator when it
    // is added.
    EXPECT_EQ (param (moduleById (added.patch, "arp1"), "octaves").toString(), "2");
    EXPECT_TRUE (added.notes.contains ("Hold a chord to hear the pattern"));
    EXPECT_TRUE (added.explanation.isNotEmpty());
    // The second request runs on the result of the first, which already holds arp1, and names no
    // variant.
    const auto again = dispatchChange (added.patch, make (ChangeKind::add, "arp"));
    // Either outcome is allowed, a change to the arpeggiator or a refusal. A refusal carries a
    // void patch, in which nothing could be counted, so the earlier patch is counted instead.
    EXPECT_EQ (countOfType (again.patch.isObject() ? again.patch : added.patch, "arp"), 1) << "never a second arpeggiator";
}

TEST (Dispatcher, SwapTradesEffectsAcrossChains)
{
    const Shipped shipped;
    // Builds a swap of two named parts. Capturing the pointers by value is enough because the
    // names passed in are string literals, which live as long as the program.
    auto swap = [] (const char* first, const char* second)
    {
        return make (ChangeKind::swap, "", [=] (Change& c) { c.items = { item (first), item (second) }; });
    };
    const auto inChain = dispatchChange (plainSynth(), swap ("delay", "chorus"));
    ASSERT_TRUE (inChain.changed()) << inChain.message;
    EXPECT_EQ (inChain.title, "Swapped Delay 1 and Chorus 1");
    // The chain was chorus1, delay1. The modules trade places with their ids, so routes and paths
    // that use an id still find the same effect.
    EXPECT_EQ (inChain.patch["fx"][0]["id"].toString(), "delay1");
    EXPECT_EQ (inChain.patch["fx"][1]["id"].toString(), "chorus1");
    // The arrow lies outside ASCII, so its bytes have to be passed as UTF-8 explicitly; a plain
    // char pointer is not read that way by juce::String.
    EXPECT_EQ (inChain.notes[0], juce::String (juce::CharPointer_UTF8 ("Effects: Delay 1 \xe2\x86\x92 Chorus 1")));

    // The reverb sits alone on the send and the chorus is first on the master chain. Each must
    // land in the other's exact slot, so neither chain gains or loses an effect.
    const auto across = dispatchChange (plainSynth(), swap ("reverb", "chorus"));
    ASSERT_TRUE (across.changed()) << across.message;
    EXPECT_EQ (across.patch["fx"][0]["id"].toString(), "reverb1");
    EXPECT_EQ (across.patch["sends"][0]["fx"][0]["id"].toString(), "chorus1");

    struct Refusal { Change change; const char* message; };
    // Three reasons to refuse: one item instead of two, a part that belongs to the voice and not
    // to an effect chain, and an effect the patch does not have.
    const Refusal refusals[] = {
        { make (ChangeKind::swap, "", [] (Change& c) { c.items = { item ("delay") }; }),
          "Say which two, for example \"swap the delay and the chorus\"." },
        { swap ("filter", "delay"), "Only effects can trade places like this. In the voice, say \"move the drive after the filter\"." },
        { swap ("phaser", "delay"), "There is no phaser in this patch." },
    };
    for (const auto& r : refusals)
        EXPECT_EQ (dispatchChange (plainSynth(), r.change).message, r.message);
    // Filter and comb would be refused as a swap, since the filter is in the voice. Setting
    // newPart turns the same request into a replacement, so that has to be decided before the swap
    // rules are applied.
    auto replacing = swap ("filter", "comb");
    replacing.newPart = "comb";
    EXPECT_TRUE (dispatchChange (plainSynth(), replacing).title.startsWith ("Replaced")) << "a new part in the second place replaces";
}

TEST (Dispatcher, EffectOnASendIsTitledAndChorusGetsTheDimension)
{
    const Shipped shipped;
    // This patch has no effects and no sends, so the send and both of its effects have to be
    // created. The title therefore begins with "Added", unlike the table row where a chorus was
    // already there.
    auto bare = withoutFilter();
    const auto chorus = dispatchChange (bare, make (ChangeKind::add, "chorus", [] (Change& c) { c.parallel = true; }));
    ASSERT_TRUE (chorus.changed()) << chorus.message;
    EXPECT_EQ (chorus.title, "Added dimension: chorus on a send, the lows in the centre");
    const auto send = chorus.patch["sends"][0];
    EXPECT_EQ (send["id"].toString(), "dimension");
    EXPECT_DOUBLE_EQ ((double) send["level_db"], -14.0);
    // Order matters on this send: the EQ comes first and cuts below 250, so the chorus never
    // receives the lows and they stay in the centre of the dry sound.
    EXPECT_EQ (send["fx"][0]["type"].toString(), "eq");
    EXPECT_DOUBLE_EQ ((double) param (send["fx"][0], "lowcut"), 250.0);
    EXPECT_EQ (send["fx"][1]["type"].toString(), "chorus");
    // A send's own level is listed as "send.", the send's id and the setting, which keeps it apart
    // from module paths such as "filter1.resonance".
    EXPECT_TRUE (chorus.changedPaths.contains ("send.dimension.level_db")) << chorus.changedPaths.joinIntoString (",");
}

TEST (Dispatcher, VaryMovesSettingsBySeed)
{
    const Shipped shipped;
    const auto patch = plainSynth();
    // The seed is the sole source of variation, so a repeated request must give the same text and
    // a different seed another one.
    auto vary = make (ChangeKind::vary, "", [] (Change& c) { c.seed = 1234; });
    const auto first = dispatchChange (patch, vary);
    ASSERT_TRUE (first.changed()) << first.message;
    EXPECT_EQ (first.title, "Variation");
    EXPECT_GE (first.changedPaths.size(), 1);
    EXPECT_LE (first.changedPaths.size(), 3) << "the shipped count";
    EXPECT_EQ (text (dispatchChange (patch, vary).patch), text (first.patch)) << "same seed, same variation";
    vary.seed = 4321;
    EXPECT_NE (text (dispatchChange (patch, vary).patch), text (first.patch));

    // A list of one setting and a count of 0: one setting moves, within its range.
    const ScopedLanguageData small (R"({"vary": {"count": 0, "settings": [{"role": "", "type": "filter", "param": "resonance", "by": 5}]}})");
    for (int seed = 1; seed <= 20; ++seed)
    {
        vary.seed = seed;
        const auto moved = dispatchChange (patch, vary);
        ASSERT_TRUE (moved.changed()) << moved.message;
        EXPECT_EQ (moved.changedPaths, juce::StringArray ("filter1.resonance"));
        const double r = param (moduleById (moved.patch, "filter1"), "resonance");
        // The step is far wider than the range. From 0.2, moving down by 2 gives -1.8, which is
        // held to 0, and moving up by 2 gives 2.2, which is held to 1. The direction depends on
        // the seed, so either end is right.
        EXPECT_TRUE (r == 0.0 || r == 1.0) << "moved by at least 2 from 0.2: held to the range, got " << r;
    }
    // The one setting in the list belongs to a filter, and this patch has none, so there is
    // nothing left to choose from.
    EXPECT_EQ (dispatchChange (withoutFilter(), vary).message, "Nothing in this patch to vary.");

    // A factor of 0 on a setting at 0 gives no number: that setting stays, the others still move.
    const ScopedLanguageData zero (R"({"vary": {"count": 2, "settings": [
        {"role": "", "type": "filter", "param": "resonance", "factor": 0},
        {"role": "", "type": "filter", "param": "cutoff", "factor": 1.6}]}})");
    auto still = plainSynth();
    // moduleById returns a handle to the module inside the document, so setting the property here
    // changes still itself.
    moduleById (still, "filter1")["params"].getDynamicObject()->setProperty ("resonance", 0.0);
    for (int seed = 1; seed <= 20; ++seed)
    {
        vary.seed = seed;
        const auto moved = dispatchChange (still, vary);
        // With resonance unable to move, the cutoff alone has to make this count as a change.
        ASSERT_TRUE (moved.changed()) << moved.message;
        // An equality check also catches a value that is not a number, since that compares unequal
        // to 0.
        EXPECT_EQ ((double) param (moduleById (moved.patch, "filter1"), "resonance"), 0.0) << "seed " << seed;
    }
}

TEST (Dispatcher, MissingPartIsAddedFirst)
{
    const Shipped shipped;
    // The request names a setting but no part. A patch without a filter has no resonance, so the
    // part that supplies it is added first and the request is then applied to the new patch.
    auto more = make (ChangeKind::more, "", [] (Change& c) { c.setting = "resonance"; c.words = "resonance"; });
    const auto added = dispatchChange (withoutFilter(), more);
    ASSERT_TRUE (added.changed()) << added.message;
    // Both steps appear in one title, in the order they were made, so the user sees that a part
    // was added as well as a setting moved.
    EXPECT_EQ (added.title, "Added filter + More resonance");
    EXPECT_EQ (countOfType (added.patch, "filter"), 1);
    EXPECT_TRUE (added.changedPaths.contains ("filter1.resonance"));

    // The second LFO is too fast, and there is no LFO at all: say so rather than add one.
    auto complaint = make (ChangeKind::less, "", [] (Change& c) { c.complaint = true; c.aspect = "speed"; c.items = { item ("lfo", {}, 2) }; });
    // A complaint is about something the user believes is there. Adding a second LFO in order to
    // slow it down would answer a different request, so the missing number is named instead.
    EXPECT_EQ (dispatchChange (plainSynth(), complaint).message, "There is no LFO 2 in this patch.");

    // A Parametric EQ with a low shelf shapes the lows there; one with no band there is
    // shaped in its graph.
    auto peq = withoutFilter();
    // Empty params are enough here: the low band of this EQ counts as usable unless it is switched
    // off, which the next patch does with "on2".
    peq["fx"].getArray()->add (parse (R"({"id": "peq1", "type": "peq", "params": {}})"));
    auto lows = make (ChangeKind::more, "", [] (Change& c) { c.setting = "low_gain"; });
    const auto shelf = dispatchChange (peq, lows);
    ASSERT_TRUE (shelf.changed()) << shelf.message;
    // The general setting "low_gain" is translated to the EQ's own parameter, gain2, and no simple
    // EQ is added beside it.
    EXPECT_EQ (shelf.changedPaths, juce::StringArray { "peq1.gain2" });
    EXPECT_GT ((double) param (moduleById (shelf.patch, "peq1"), "gain2"), 0.0);
    auto noShelf = withoutFilter();
    noShelf["fx"].getArray()->add (parse (R"({"id": "peq1", "type": "peq", "params": {"on2": false}})"));
    EXPECT_EQ (dispatchChange (noShelf, lows).message,
               "The EQ of this patch is a Parametric EQ: shape its bands in the graph, or say \"add an EQ\" for a simple one.");
    // With no EQ at all the ordinary fallback applies: one is added and its lows are raised.
    EXPECT_EQ (dispatchChange (withoutFilter(), lows).title, "Added EQ + More low end");

    // Less of a setting whose part is missing: a filter added only to lower its key tracking
    // would darken the sound, so the request is refused and nothing is added.
    auto keytrack = make (ChangeKind::less, "", [] (Change& c) { c.setting = "keytrack"; });
    const auto lessKeytrack = dispatchChange (withoutFilter(), keytrack);
    // The fallback depends on direction. More of a missing setting may add its part, as with the
    // resonance above, but less of it must not.
    EXPECT_FALSE (lessKeytrack.changed());
    EXPECT_TRUE (lessKeytrack.message.startsWith ("There is no filter in this patch: there is no ")) << lessKeytrack.message;

    // "Faster LFO" where a sequencer moves the cutoff: the sequencer is what gets faster.
    auto seqOnCutoff = plainSynth();
    seqOnCutoff["modules"].getArray()->add (parse (R"({"id": "seq1", "type": "seq", "params": {"steps": 8}})"));
    seqOnCutoff["modulations"].getArray()->add (parse (R"({"from": "seq1", "to": "filter1.cutoff", "amount": 1})"));
    // The item asks for an LFO, which the patch lacks. The sequencer already moves the cutoff, so
    // its speed is changed, and a note tells the user why a different module was picked.
    auto faster = make (ChangeKind::more, "", [] (Change& c) { c.aspect = "speed"; ChangeItem i; i.part = "lfo"; c.items = { i }; });
    const auto sped = dispatchChange (seqOnCutoff, faster);
    EXPECT_EQ (sped.title, "Faster Seq 1");
    EXPECT_EQ (countOfType (sped.patch, "lfo"), 0);
    EXPECT_TRUE (sped.notes.contains ("Seq 1 is what moves the cutoff here")) << sped.notes.joinIntoString (" | ");

    // A named part is never added for a request that names a part itself.
    auto named = more;
    // With a target the request goes by its part and not by its setting, so the title starts with
    // the part even though the setting is still "resonance".
    named.target = "filter";
    EXPECT_TRUE (dispatchChange (withoutFilter(), named).title.startsWith ("Added filter")) << "the add row, not the fallback";
}

// The part that supplies a setting cannot be added: the answer is that nothing has the setting.
TEST (Dispatcher, MissingPartThatCannotBeAdded)
{
    // "provide" names the widget as the part to add for "zap", but its kind is not one that can be
    // added. The attempt fails, and the answer falls back to the name under "said", not to a
    // sentence about the widget.
    const ScopedLanguageData language (R"({"parts": [{"name": "widget", "label": "Widget", "kind": "macro", "type": "widget"}],
        "settings": {"provide": {"zap": "widget"}, "homes": {"zap": ["widget"]}, "said": {"zap": "zap"}}})");
    const auto result = dispatchChange (plainSynth(), make (ChangeKind::more, "", [] (Change& c) { c.setting = "zap"; }));
    EXPECT_EQ (result.message, "Nothing in this patch has a zap.");
}

// A quality that asks for itself again nests until the limit; every level then refuses, and the
// next request starts from the top again.
TEST (Dispatcher, NestingStopsAtSixteen)
{
    {
        // The enclosing block ends the looping vocabulary before the shipped one is loaded, so the
        // request after it runs without any of this setup.
        const ScopedLanguageData looping (
            R"({"qualities": [{"name": "loop", "label": "Loop", "strategies": [{"name": "again", "command": "loop"}]}]})");
        ChangeServices services = dispatcherServices();
        int parsed = 0;
        // Whatever command text the strategy holds, the answer is the same quality again, so the
        // recursion never ends by itself and the guard alone can stop it.
        services.parse = [&parsed] (const juce::String&) -> std::optional<Change>
        {
            ++parsed;
            return make (ChangeKind::more, "loop", [] (Change& c) { c.quality = true; });
        };
        juce::StringArray nested; // what each nested application answered
        services.apply = [&nested] (const juce::var& document, const Change& change, const ChangeServices& given)
        {
            // The services received are passed on, not replaced by the defaults. Otherwise the
            // next level would use the real parser, and neither counter would see it.
            auto result = dispatchChange (document, change, given);
            nested.add (result.message);
            return result;
        };
        const auto looped = dispatchChange (plainSynth(), make (ChangeKind::more, "loop", [] (Change& c) { c.quality = true; }), services);
        EXPECT_EQ (looped.message, "Not a change MARLIN knows how to make.");
        // Each nested application follows one parse. The outermost call goes through neither hook,
        // so the two counts match.
        EXPECT_EQ (nested.size(), parsed);
        for (const auto& message : nested)
            EXPECT_EQ (message, "Not a change MARLIN knows how to make.") << "every level refuses";
        // A range, because the depth reached depends on how many guards one application holds: one
        // each would allow up to 16 parses, two each about half as many.
        EXPECT_GE (parsed, 7) << "it went deep before it stopped";
        EXPECT_LE (parsed, 16);
        // The guards must have unwound completely and cleared the overflow mark, or the next
        // request on this thread would be refused from the start.
        EXPECT_EQ (ChangeDepthGuard::depth(), 0);
        EXPECT_FALSE (ChangeDepthGuard::overflowed());
    }
    const Shipped shipped;
    const auto next = dispatchChange (plainSynth(), make (ChangeKind::add, "drive"));
    EXPECT_TRUE (next.changed()) << next.message;
}

TEST (Dispatcher, ChecksWhatAnOperationProduced)
{
    const Shipped shipped;
    // The wheel may move effects, but nothing moves the arpeggiator.
    auto wheel = make (ChangeKind::add, "route", [] (Change& c) { c.words = "modwheel"; c.items = { item ("arp", "gate") }; });
    EXPECT_EQ (dispatchChange (busySynth(), wheel).message,
               "The arpeggiator's settings are set in the Playing bar, where nothing can move them: set them there.");

    // Sequencer steps stay within an octave unless they were already beyond it.
    const ScopedLanguageData steps (R"({"qualities": [{"name": "wider", "label": "Wider",
        "strategies": [{"name": "steps", "steps": [{"type": "seq", "param": "step1", "factor": 3}]}]}]})");
    // A step of 1 is an octave. The stored 0.5 times 3 gives 1.5, which is 18 semitones and beyond
    // the 12 allowed, so the edit is refused although the step started within range.
    auto sequenced = plainSynth();
    sequenced["modules"].getArray()->add (parse (R"({"id": "seq1", "type": "seq", "params": {"step1": 0.5}})"));
    const auto wider = make (ChangeKind::more, "wider", [] (Change& c) { c.quality = true; });
    EXPECT_EQ (dispatchChange (sequenced, wider).message, "A step goes from an octave under the note played to an octave over it (-12 to +12).");
    param (moduleById (sequenced, "seq1"), "step1");
    // Now the step starts beyond the octave. 1.2 times 1.1 gives 1.32, still out of range, but the
    // patch was already like that, so the limit does not block the edit.
    moduleById (sequenced, "seq1")["params"].getDynamicObject()->setProperty ("step1", 1.2);
    // Declared after the steeper vocabulary and therefore the one in force: the quality has the
    // same name, but its factor is now 1.1.
    const ScopedLanguageData gentle (R"({"qualities": [{"name": "wider", "label": "Wider",
        "strategies": [{"name": "steps", "steps": [{"type": "seq", "param": "step1", "factor": 1.1}]}]}]})");
    const auto kept = dispatchChange (sequenced, wider);
    EXPECT_TRUE (kept.changed()) << kept.message;
}

TEST (Dispatcher, BadInputIsRefusedWithASentence)
{
    const Shipped shipped;
    struct Case { const char* what; juce::var patch; Change change; };
    // The order matters, because a check after the loop picks a case by its position. The
    // documents cover each wrong shape: void, an array, JSON left as text, and an object with
    // nothing in it.
    const Case cases[] = {
        { "void document", juce::var(), make (ChangeKind::add, "drive") },
        { "array document", juce::var (juce::Array<juce::var> { 1, 2 }), make (ChangeKind::add, "drive") },
        { "text document", juce::var ("{\"modules\": []}"), make (ChangeKind::more, "", [] (Change& c) { c.setting = "cutoff"; }) },
        { "default change", plainSynth(), Change() },
        { "empty items", plainSynth(), make (ChangeKind::swap, "", [] (Change& c) { c.items = { ChangeItem(), ChangeItem() }; }) },
        { "route without a source", plainSynth(), make (ChangeKind::add, "route", [] (Change& c) { c.items = { settingItem ("cutoff") }; }) },
        { "unknown kind", plainSynth(), make ((ChangeKind) 42, "drive") },
        { "empty document", juce::var (new juce::DynamicObject()), make (ChangeKind::add, "lfo") },
    };
    for (const auto& c : cases)
    {
        ChangeResult result;
        EXPECT_NO_THROW (result = dispatchChange (c.patch, c.change)) << c.what;
        // Success is not ruled out, since adding to an empty document may be possible. What is
        // ruled out is an unchanged result with no sentence.
        EXPECT_TRUE (result.changed() || result.message.isNotEmpty()) << c.what << ": a refusal says why";
    }
    EXPECT_EQ (dispatchChange (juce::var(), make (ChangeKind::add, "drive")).message, "Not a change MARLIN knows how to make.");
    // Position 5 is the route without a source. It has a valid destination, so the missing source
    // alone has to cause the refusal.
    EXPECT_EQ (dispatchChange (plainSynth(), cases[5].change).message, "Not a change MARLIN knows how to make.") << "no route from nothing";
}

// When the dispatcher cannot add the part an operation needs first, the operation refuses.
TEST (Dispatcher, OperationsWithoutTheDispatcherRefuse)
{
    const ScopedLanguageData language (commandsFolder().getChildFile ("language.json").loadFileAsString(),
                                       commandsFolder().getChildFile ("marlin.json").loadFileAsString());
    ChangeServices none = dispatcherServices();
    // A constant level takes audio measurement out of this test, so the outcome rests on the apply
    // service alone.
    none.measureLevel = [] (const juce::var&, const juce::var&, double) { return 0.0; };
    // Stands in for a dispatcher that cannot add anything. An operation that needs another part
    // first asks through this service and gets a refusal back.
    none.apply = [] (const juce::var&, const Change&, const ChangeServices&) { return refuse (cannotApplySentence); };
    // The patch has no filter and so no cutoff to move. The shape sequencer needs that filter
    // added first, and when this fails the whole request has to fail rather than leave a sequencer
    // that moves nothing.
    auto shapes = make (ChangeKind::add, "shapes", [] (Change& c) { c.placement = 5; c.items = { settingItem ("cutoff") }; });
    const auto result = dispatchChange (withoutFilter(), shapes, none);
    EXPECT_EQ (result.message, "Not a change MARLIN knows how to make.");
}

// Services handed to a call hold for that call only: the processor hands its own dispatcher to
// each change it makes, and a change made on another thread meanwhile with the real ones is
// not affected.
TEST (Dispatcher, HandedServicesHoldForTheirCallOnly)
{
    // Just the apply service is set, which is enough here because applyFirst hands the change to
    // it.
    ChangeServices fake;
    fake.apply = [] (const juce::var&, const Change&, const ChangeServices&) { return refuse ("Fake dispatcher."); };
    const Change nothing;
    juce::String elsewhere;
    // The thread writes into elsewhere and reads nothing by reference, so both must outlive it. It
    // builds its own document, and the main thread leaves elsewhere alone until the join.
    std::thread other ([&elsewhere, &nothing] { elsewhere = applyFirst (plainSynth(), nothing, dispatcherServices()).message; });
    // Made while the other thread may still be running, so services kept in shared state could
    // leak from one call into the other.
    EXPECT_EQ (applyFirst (plainSynth(), nothing, fake).message, "Fake dispatcher.");
    // The join has to come before elsewhere is read: it ends the thread's access to the string and
    // makes its result visible here.
    other.join();
    EXPECT_NE (elsewhere, "Fake dispatcher.");
    // The real services refuse an empty change with a sentence of their own. Its wording is left
    // open; what counts is that an answer came and that it was not the fake one.
    EXPECT_TRUE (elsewhere.isNotEmpty());
}
} // namespace kt::changes::dispatch
