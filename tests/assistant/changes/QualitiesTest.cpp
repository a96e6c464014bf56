#include "ChangeFixtures.h"

#include "assistant/changes/Qualities.h"
#include "assistant/changes/QualityMeasures.h"
#include "assistant/commands/LanguageData.h"
#include "patch/PatchEdits.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace kt::changes
{
namespace
{
using fixtures::parse;
using fixtures::text;

const char* const qualities = R"({"qualities": [
    {"name": "brighter", "label": "Brighter", "why": "More highs.",
     "steps": [{"type": "filter", "param": "cutoff", "factor": 1.25}], "otherwise": "add an eq"},
    {"name": "darker", "label": "Darker",
     "high_only": {"above": 1000, "say": "It passes only highs above {cut} kHz already."},
     "strategies": [{"name": "close", "why": "Closes.", "steps": [{"type": "filter", "param": "cutoff", "factor": 0.8}]}]},
    {"name": "warmer", "label": "Warmer", "not_for": ["bass"], "cannot_for": "A bass is as warm as it gets.",
     "instead_for": {"said": ["rounder"], "quality": "louder"},
     "strategies": [{"name": "drive", "steps": [{"type": "filter", "param": "drive", "by": 3}]}]},
    {"name": "louder", "label": "Louder", "steps": [{"type": "master", "by": 1}]},
    {"name": "loop", "label": "Loop", "not_for": ["bass"], "instead_for": {"said": ["loop"], "quality": "loop"}},
    {"name": "spacious", "label": "Spacious",
     "strategies": [{"name": "shapes only", "has": {"type": "shapes", "shapes": ["gate"]}, "command": "add a reverb", "plain": true},
                    {"name": "framed", "first": [{"command": "add a reverb", "not_for": ["pad"]},
                                                 {"command": "add a delay", "missing": {"type": "delay"}}],
                     "steps": [{"type": "reverb", "param": "mix", "by": 0.1}],
                     "then": [{"command": "no such request"}, {"command": "refused request"}],
                     "also": "add a chorus", "also_not_for": ["lead"], "missing": {"type": "chorus"}}]},
    {"name": "wobblier", "label": "Wobblier", "cannot": "Nothing here wobbles.",
     "strategies": [{"name": "deeper", "steps": [{"type": "modulation", "from": ["lfo"]}]}]},
    {"name": "hushed", "label": "Hushed", "keep_level": true, "strategies": [{"name": "by request", "command": "master down"}]},
    {"name": "weightier", "label": "Weightier",
     "strategies": [{"name": "kick", "for": ["drums"], "steps": [{"type": "env", "param": "decay", "by": 10}]},
                    {"name": "physical", "for_sources": ["pipe", "string"], "steps": [{"type": "env", "param": "release", "by": 10}]},
                    {"name": "unison", "steps": [{"type": "osc", "param": "unison", "by": 1}],
                     "also": "add an eq", "also_not_for_sources": ["pipe"], "missing": {"type": "eq"}},
                    {"name": "sub", "not_for_sources": ["pipe", "string"], "not_for": ["fx"], "command": "add an osc"}]},
    {"name": "quieter", "label": "Quieter", "keep_level": true,
     "strategies": [{"name": "down", "steps": [{"type": "master", "by": -6}]},
                    {"name": "never", "keep_level": false, "steps": []}]}
]})";

// A dispatcher that knows a few plain requests: each adds a module of the named kind.
ChangeServices fakeServices (std::vector<juce::String>* applied = nullptr)
{
    ChangeServices s = dispatcherServices();
    s.parse = [] (const juce::String& request) -> std::optional<Change>
    {
        if (request == "no such request")
            return std::nullopt;
        Change c;
        c.target = request;
        return c;
    };
    s.apply = [applied] (const juce::var& document, const Change& change, const ChangeServices&)
    {
        if (applied != nullptr)
            applied->push_back (change.target);
        if (change.target == "refused request")
            return refuse ("No.");
        const auto kind = change.target.fromLastOccurrenceOf (" ", false, false);
        ChangeResult r;
        r.patch = copyDocument (document);
        const auto id = kind + "1";
        getOrCreateArray (r.patch, kind == "eq" ? "modules" : "fx")->add (parse ((R"({"id": ")" + id + R"(", "type": ")" + kind + R"("})").toRawUTF8()));
        r.title = "Added " + kind.toUpperCase();
        r.explanation = "Added.";
        r.addPath (id);
        return r;
    };
    s.measureLevel = [] (const juce::var&, const juce::var&, double) { return 0.0; };
    return s;
}

Change qualityRequest (const juce::String& name, const juce::String& words = {})
{
    Change c;
    c.kind = ChangeKind::more;
    c.quality = true;
    c.target = name;
    c.words = words.isNotEmpty() ? words : name;
    return c;
}

ChangeResult apply (const ChangeServices& services, const juce::var& doc, const juce::String& name, const juce::String& words = {})
{
    return applyQuality (doc, findQuality (name), qualityRequest (name, words), services);
}

ChangeResult apply (const juce::var& doc, const juce::String& name, const juce::String& words = {})
{
    return apply (dispatcherServices(), doc, name, words);
}

TEST (Qualities, StrategiesInOrderWithTheirReplies)
{
    const ScopedLanguageData vocabulary (qualities);
    std::vector<juce::String> applied;
    const auto services = fakeServices (&applied);

    // Steps first; with no filter to open, the otherwise request.
    const auto withFilter = parse (R"({"modules": [{"id": "f1", "type": "filter", "params": {"cutoff": 1000}}]})");
    auto r = apply (services, withFilter, "brighter");
    EXPECT_EQ (r.strategy, "steps");
    EXPECT_EQ (r.title, "Brighter");
    // The card says what moved on this patch, not the strategy's fixed reason.
    EXPECT_EQ (r.explanation, "The cutoff goes up from 1.00 kHz to 1.43 kHz.");
    EXPECT_EQ (r.changedPaths, juce::StringArray ({ "f1.cutoff" }));
    EXPECT_FALSE (r.levelChecked);

    r = apply (services, parse ("{}"), "brighter");
    EXPECT_EQ (r.strategy, "otherwise");
    EXPECT_EQ (r.title, "Brighter");
    EXPECT_EQ (r.explanation, "Added."); // the strategy has no reason of its own
    EXPECT_EQ (r.notes, juce::StringArray ({ "Nothing in this patch could do it as it is: added eq" }));

    // A step strategy framed by commands: the family and the modules already there decide which run.
    applied.clear();
    const auto pad = parse (R"({"bank": {"family": "pad"}, "fx": [{"id": "rv", "type": "reverb"}]})");
    r = apply (services, pad, "spacious");
    EXPECT_EQ (r.strategy, "framed");
    EXPECT_EQ (applied, (std::vector<juce::String> { "add a delay", "refused request", "add a chorus" }));
    EXPECT_EQ (r.changedPaths, juce::StringArray ({ "delay1", "rv.mix", "chorus1" }));
    EXPECT_EQ (r.notes, juce::StringArray ({ "Added DELAY", "Added CHORUS" }));

    // A lead skips "also"; a delay already there skips its command; "first" alone counts as a change.
    applied.clear();
    const auto lead = parse (R"({"bank": {"family": "lead"}, "fx": [{"id": "dl", "type": "delay"}]})");
    r = apply (services, lead, "spacious");
    EXPECT_EQ (applied, (std::vector<juce::String> { "add a reverb", "refused request" }));
    EXPECT_EQ (r.changedPaths, juce::StringArray ({ "reverb1", "reverb1.mix" }));

    // Nothing for the steps to move: the delay that "first" added is the change.
    r = apply (services, parse (R"({"bank": {"family": "pad"}})"), "spacious");
    EXPECT_EQ (r.strategy, "framed");
    EXPECT_EQ (r.changedPaths, juce::StringArray ({ "delay1", "chorus1" }));

    // "has" with shapes: a sequencer playing gates takes the command strategy, plainly.
    const auto gated = parse (R"({"modules": [{"id": "sh", "type": "shapes", "params": {"shape1": "gate"}}]})");
    r = apply (services, gated, "spacious");
    EXPECT_EQ (r.strategy, "shapes only");
    EXPECT_TRUE (r.notes.isEmpty());
}

TEST (Qualities, Refusals)
{
    const ScopedLanguageData vocabulary (qualities);
    const auto services = fakeServices();
    const auto bass = parse (R"({"bank": {"family": "bass"}, "modules": [{"id": "f1", "type": "filter"}]})");
    const std::tuple<juce::var, const char*, const char*, const char*> cases[] = {
        { bass, "warmer", "warmer", "A bass is as warm as it gets." },
        // Its step has no factor: rather than zero the LFO's amount, it reports that it cannot.
        { parse (R"({"modules": [{"id": "osc1", "type": "osc"}, {"id": "lfo1", "type": "lfo"}],
                     "modulations": [{"from": "lfo1", "to": "osc1.pitch", "amount": 0.2}]})"),
          "wobblier", "wobblier", "Nothing here wobbles." },
        { parse ("{}"), "darker", "darker", "Nothing in this patch can make it darker." },
        // A quality standing in for itself recurses until the nesting limit.
        { bass, "loop", "loop", "Not a change MARLIN knows how to make." },
    };
    for (const auto& [doc, name, words, message] : cases)
    {
        const auto before = text (doc);
        const auto r = apply (services, doc, name, words);
        EXPECT_EQ (r.message, message) << name;
        EXPECT_TRUE (r.patch.isVoid()) << name;
        EXPECT_EQ (text (doc), before) << name;
    }
    EXPECT_EQ (ChangeDepthGuard::depth(), 0);
    EXPECT_TRUE (findQuality ("nope").isVoid());
}

// A strategy speaks only for the sounds it names: by bank family, by the kinds of source that
// make the sound, or for every sound but those; the strategy's own "also" request may leave some
// sources out as well.
TEST (Qualities, WhatTheSoundIsPicksTheStrategy)
{
    const ScopedLanguageData vocabulary (qualities);
    std::vector<juce::String> applied;
    const auto services = fakeServices (&applied);
    const char* const envelope = R"({"id": "env1", "type": "env", "params": {"decay": 100}})";
    const char* const osc = R"({"id": "osc1", "type": "osc", "params": {"unison": 1}})";
    const auto patch = [] (const juce::String& family, std::initializer_list<const char*> modules)
    {
        juce::StringArray list;
        for (const auto* m : modules)
            list.add (m);
        return parse (("{" + (family.isEmpty() ? juce::String() : R"("bank": {"family": ")" + family + R"("}, )")
                       + R"("modules": [)" + list.joinIntoString (", ") + "]}").toRawUTF8());
    };
    struct Case
    {
        juce::var document;
        const char* strategy; // or the refusal
        std::vector<juce::String> requests;
    };
    const Case cases[] = {
        { patch ("drums", { envelope, osc }), "kick", {} },
        { patch ("bass", { envelope, osc }), "unison", { "add an eq" } },            // not for drums: the next one
        { patch ({}, { R"({"id": "p1", "type": "pipe"})", envelope }), "physical", {} },
        { patch ({}, { R"({"id": "s1", "type": "string"})", osc, envelope }), "physical", {} },
        { patch ({}, { R"({"id": "p1", "type": "pipe"})", osc }), "unison", {} },      // its "also" leaves the pipe alone
        { patch ({}, { envelope }), "sub", { "add an osc" } },
        { patch ("fx", { envelope }), "Nothing in this patch can make it weightier.", {} }, // "sub" is not for fx
        { patch ({}, { R"({"id": "p1", "type": "pipe"})" }), "Nothing in this patch can make it weightier.", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (text (c.document));
        applied.clear();
        const auto r = apply (services, c.document, "weightier");
        EXPECT_EQ (r.refused() ? r.message : r.strategy, juce::String (c.strategy));
        EXPECT_EQ (applied, c.requests);
    }
}

TEST (Qualities, InsteadForAppliesTheOtherQualityWithTheStrengthScaledOnce)
{
    const ScopedLanguageData vocabulary (qualities);
    const auto services = fakeServices();
    const auto bass = parse (R"({"bank": {"family": "bass"}, "master_gain_db": 0})");
    const auto r = apply (services, bass, "warmer", "rounder");
    EXPECT_EQ (r.title, "Louder");
    EXPECT_DOUBLE_EQ ((double) r.patch["master_gain_db"], 1.6);
    EXPECT_EQ ((double) bass["master_gain_db"], 0.0);
}

// A strategy that is a plain request takes the request's intensity with it ("much quieter" goes
// further than "quieter"), and only the request's own: not the steps' larger scale.
TEST (Qualities, APlainRequestStrategyCarriesTheRequestsStrength)
{
    const ScopedLanguageData vocabulary (qualities);
    std::vector<double> strengths;
    auto services = fakeServices();
    services.apply = [&strengths] (const juce::var& document, const Change& change, const ChangeServices&)
    {
        strengths.push_back (change.strength);
        ChangeResult r;
        r.patch = copyDocument (document);
        r.patch.getDynamicObject()->setProperty ("master_gain_db", -3.0 * change.strength);
        r.title = "Master down";
        r.addPath ("master_gain_db");
        return r;
    };
    const auto doc = parse (R"({"master_gain_db": 0})");
    for (const double strength : { 1.0, 2.25, 0.5 })
    {
        auto request = qualityRequest ("hushed");
        request.strength = strength;
        const auto r = applyQuality (doc, findQuality ("hushed"), request, services);
        ASSERT_FALSE (r.refused()) << strength;
        EXPECT_DOUBLE_EQ (strengths.back(), strength);
    }
    EXPECT_EQ (strengths.size(), 3u);
}

TEST (Qualities, OnlyHighsPassing)
{
    const ScopedLanguageData vocabulary (qualities);
    const auto services = fakeServices();
    const auto patch = [] (double low, double high, const char* extraCable)
    {
        return parse ((R"({"modules": [{"id": "osc1", "type": "osc"}, {"id": "n1", "type": "noise"},
            {"id": "hp1", "type": "filter", "params": {"mode": "hp12", "cutoff": )" + juce::String (low) + R"(}},
            {"id": "hp2", "type": "filter", "params": {"mode": "bp24", "cutoff": )" + juce::String (high) + R"(}},
            {"id": "out", "type": "output"}],
            "fx": [{"id": "fxf", "type": "filter"}],
            "connections": [{"from": "osc1", "to": "hp1"}, {"from": "hp1", "to": "hp2"}, {"from": "hp2", "to": "out"},
                            {"from": "n1", "to": "hp2"})" + juce::String (extraCable) + "]}").toRawUTF8());
    };
    const std::tuple<double, double, const char*, const char*> cases[] = {
        { 1500, 3000, "", "It passes only highs above 1.5 kHz already." },
        { 2000, 3000, "", "It passes only highs above 2 kHz already." },
        { 12000, 15000, "", "It passes only highs above 12 kHz already." },
        { 12500, 15000, "", "It passes only highs above 12.5 kHz already." },
        { 900, 3000, "", "" },                              // one filter under the threshold
        { 1500, 3000, R"(, {"from": "n1", "to": "out"})", "" }, // the noise reaches the output directly
    };
    for (const auto& [low, high, cable, message] : cases)
    {
        const auto r = apply (services, patch (low, high, cable), "darker");
        EXPECT_EQ (r.message, message) << low << " " << cable;
        EXPECT_EQ (r.changed(), juce::String (message).isEmpty());
    }
}

TEST (Qualities, KeepLevel)
{
    struct Case
    {
        const char* patch;
        double correction;
        double louder;
        const char* master; // "" when nothing is written
    };
    const Case cases[] = {
        { "{}", 0.2, 0, "" },
        { "{}", -0.29, 0, "" },
        { R"({"master_gain_db": 11.0})", 3, 0, "12.0" },
        { R"({"master_gain_db": 12.0})", 0.5, 0, "" },  // clamped back to where it was
        { R"({"master_gain_db": 11.96})", 0.5, 0, "" }, // moves by 0.04 after clamping
        { R"({"master_gain_db": -2})", -3.04, 0, "-5.0" },
        { "{}", 1.25, 2, "1.3" },
        { R"({"master_gain_db": -23})", -5, 0, "-24.0" },
    };
    for (const auto& c : cases)
    {
        double seenLouder = -1;
        ChangeServices s = dispatcherServices();
        s.measureLevel = [&c, &seenLouder] (const juce::var&, const juce::var&, double louder)
        {
            seenLouder = louder;
            return c.correction;
        };
        ChangeResult r;
        r.patch = parse (c.patch);
        keepLevel (parse ("{}"), r, c.louder, s);
        EXPECT_TRUE (r.levelChecked);
        EXPECT_EQ (seenLouder, c.louder);
        const juce::String master (c.master);
        EXPECT_EQ (r.changedPaths.contains ("master_gain_db"), master.isNotEmpty()) << c.patch << " " << c.correction;
        if (master.isNotEmpty())
        {
            EXPECT_EQ ((double) r.patch["master_gain_db"], master.getDoubleValue()) << c.patch << " " << c.correction;
        }
    }

    ChangeResult refused = refuse ("no");
    keepLevel (parse ("{}"), refused, 0);
    EXPECT_TRUE (refused.levelChecked);
    EXPECT_TRUE (refused.patch.isVoid());
}

// The real level measure on a factory sound: a quality that turns the master down 9.6 dB and
// keeps the level comes back to about where it was.
TEST (Qualities, KeepLevelWithTheOfflineRender)
{
    const ScopedLanguageData vocabulary (qualities);
    const auto sound = juce::JSON::parse (juce::File (MARLIN_BANK_DIR).getChildFile ("acid_bass.json"));
    ASSERT_TRUE (sound.isObject());
    const double before = sound.hasProperty ("master_gain_db") ? (double) sound["master_gain_db"] : 0.0;
    const auto r = apply (sound, "quieter");
    ASSERT_TRUE (r.changed()) << r.message;
    EXPECT_EQ (r.strategy, "down");
    EXPECT_TRUE (r.levelChecked);
    EXPECT_NEAR ((double) r.patch["master_gain_db"], before, 1.0);

    // The same through a command strategy (a dispatcher that turns the master down 9.6 dB).
    ChangeServices s = dispatcherServices();
    s.parse = [] (const juce::String& text) -> std::optional<Change>
    {
        Change c;
        c.target = text;
        return c;
    };
    s.apply = [] (const juce::var& document, const Change&, const ChangeServices&)
    {
        ChangeResult down;
        down.patch = copyDocument (document);
        setTopLevelValue (down.patch, "master_gain_db", (document.hasProperty ("master_gain_db") ? (double) document["master_gain_db"] : 0.0) - 9.6);
        down.title = "Master down";
        return down;
    };
    const auto viaCommand = apply (s, sound, "hushed");
    ASSERT_TRUE (viaCommand.changed()) << viaCommand.message;
    EXPECT_EQ (viaCommand.strategy, "by request");
    EXPECT_TRUE (viaCommand.levelChecked);
    EXPECT_NEAR ((double) viaCommand.patch["master_gain_db"], before, 1.0);
    // Nothing was added, so no note says that the patch could not do it as it was.
    for (const auto& note : viaCommand.notes)
        EXPECT_FALSE (note.startsWith ("Nothing in this patch could do it")) << note;
}
} // namespace
} // namespace kt::changes

namespace kt::changes
{
namespace
{
// Steps with nothing left to move: "at limit" when the patch has what they move, "cannot" when not.
TEST (Qualities, AtItsLimitTheReplySaysSoRatherThanThatThePartsAreMissing)
{
    const ScopedLanguageData vocabulary (R"({"qualities": [
        {"name": "opener", "label": "Opener", "at_limit": "As open as its filter goes.", "cannot": "No filter to open.",
         "strategies": [{"name": "open", "steps": [{"type": "filter", "param": "cutoff", "factor": 1.25, "limit": 18000},
                                                    {"type": "eq", "param": "high_gain", "by": 1, "limit": 9, "extra": true}]}]},
        {"name": "rounder", "label": "Rounder",
         "strategies": [{"name": "round", "steps": [{"type": "filter", "param": "cutoff", "factor": 0.8, "limit": 100}]}]}
    ]})");
    const auto services = fakeServices();
    const auto patch = [] (const char* modules) {
        return parse ((juce::String (R"({"modules": [)") + modules + "]}").toRawUTF8());
    };
    const std::tuple<juce::var, const char*, const char*> cases[] = {
        { patch (R"({"id": "f1", "type": "filter", "params": {"cutoff": 18000}})"), "opener", "As open as its filter goes." },
        { patch (R"({"id": "f1", "type": "filter", "params": {"cutoff": 100}})"), "rounder",
          "It already goes as far as this patch allows: nothing here can make it any rounder." },
        // Only a step marked extra has something to move: the parts the quality needs are missing.
        { patch (R"({"id": "eq1", "type": "eq", "params": {"high_gain": 9}})"), "opener", "No filter to open." },
        { patch (R"({"id": "osc1", "type": "osc"})"), "opener", "No filter to open." },
        { patch (R"({"id": "f1", "type": "filter", "params": {"cutoff": 1000}})"), "opener", "" },
    };
    for (const auto& [doc, name, message] : cases)
    {
        const auto r = apply (services, doc, name);
        EXPECT_EQ (r.message, message) << name << " " << text (doc);
        EXPECT_EQ (r.patch.isVoid(), juce::String (message).isNotEmpty()) << name;
    }
}
// A result that the quality's render measure does not hear moving the asked way gives way to
// the next strategy that fits; a strategy that changes nothing is not measured; at most three
// results are measured, and when none passes the first stands as it came. The check here is a
// script of verdicts, one per measured result, in turn.
TEST (Qualities, AResultTheMeasureDoesNotHearGivesWayToTheNext)
{
    const ScopedLanguageData vocabulary (R"({"qualities": [
        {"name": "brighter", "label": "Brighter", "strategies": [
            {"name": "open", "steps": [{"type": "filter", "param": "cutoff", "factor": 1.25}]},
            {"name": "no lfo here", "steps": [{"type": "lfo", "param": "rate", "factor": 2}]},
            {"name": "resonance", "steps": [{"type": "filter", "param": "resonance", "by": 0.1}]},
            {"name": "drive", "steps": [{"type": "filter", "param": "drive", "by": 2}]},
            {"name": "fourth", "steps": [{"type": "filter", "param": "keytrack", "by": 0.2}]}]}]})");
    const auto patch = parse (R"({"modules": [{"id": "f1", "type": "filter",
                                  "params": {"cutoff": 1000, "resonance": 0.2, "drive": 1, "keytrack": 0.1}}]})");
    using V = QualityVerdict;
    struct Case
    {
        std::vector<V> verdicts; // empty: no check
        const char* strategy;
        const char* moved;
        int measured;
        juce::String note;
    };
    const Case cases[] = {
        { { V::right }, "open", "f1.cutoff", 1, "heard at once: nothing else is tried" },
        { { V::unjudged }, "open", "f1.cutoff", 1, "nothing could be measured: taken as it comes" },
        { {}, "open", "f1.cutoff", 0, "no check at all" },
        { { V::wrong, V::right }, "resonance", "f1.resonance", 2, "the strategy that changes nothing is skipped" },
        { { V::unmoved, V::wrong, V::right }, "drive", "f1.drive", 3, "unmoved and wrong both give way" },
        { { V::wrong, V::unmoved, V::wrong, V::right }, "open", "f1.cutoff", 3, "three measured: the first stands" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.note);
        auto services = fakeServices();
        auto measured = std::make_shared<int> (0);
        services.checkQuality = nullptr;
        if (! c.verdicts.empty())
            services.checkQuality = [&c, measured] (const juce::var& before, const juce::String& name) -> std::unique_ptr<QualityCheck>
            {
                struct Scripted : QualityCheck
                {
                    const std::vector<V>& verdicts;
                    std::shared_ptr<int> count;
                    juce::var before;
                    Scripted (const std::vector<V>& v, std::shared_ptr<int> n, juce::var b) : verdicts (v), count (std::move (n)), before (std::move (b)) {}
                    V judge (const juce::var& after) override
                    {
                        EXPECT_NE (text (after), text (before)); // only results that changed the patch are measured
                        const auto k = (size_t) (*count)++;
                        return k < verdicts.size() ? verdicts[k] : V::unjudged;
                    }
                };
                EXPECT_EQ (name, "brighter");
                return std::make_unique<Scripted> (c.verdicts, measured, before);
            };
        const auto r = apply (services, patch, "brighter");
        EXPECT_EQ (r.strategy, c.strategy);
        EXPECT_EQ (r.changedPaths, juce::StringArray ({ c.moved })); // the result as it came, nothing of the others
        EXPECT_EQ (*measured, c.measured);
    }
}

// The sound's own direction of the quality's name is the next candidate once the first result
// misses (ahead of the recipe's later strategies, so that the bounds of the check never leave it
// out), is measured like a strategy's result, and is never the result that stands unheard: with
// no strategy result before it, a miss refuses as before. A direction that moves nothing from
// here is not measured; the request's strength scales it as it scales a plain request's.
TEST (Qualities, TheSoundsOwnDirectionIsMeasuredAfterTheFirstMiss)
{
    const ScopedLanguageData vocabulary (R"({"qualities": [
        {"name": "brighter", "label": "Brighter", "strategies": [
            {"name": "open", "steps": [{"type": "filter", "param": "cutoff", "factor": 1.25}]},
            {"name": "resonance", "steps": [{"type": "filter", "param": "resonance", "by": 0.1}]},
            {"name": "drive", "steps": [{"type": "filter", "param": "drive", "by": 2}]}]},
        {"name": "darker", "label": "Darker", "strategies": [
            {"name": "no lfo here", "steps": [{"type": "lfo", "param": "rate", "factor": 0.5}]}]},
        {"name": "duller", "label": "Duller", "strategies": [{"name": "by darker", "command": "darker", "plain": true}]}]})");
    using V = QualityVerdict;
    struct Case
    {
        const char* quality;
        const char* direction;   // the name of the sound's direction
        double directionTo;      // the value the sound's direction gives the filter's keytrack
        double now;              // the keytrack the patch has
        double loaded;           // the keytrack the sound was loaded with (below 0: not known)
        double strength;
        std::vector<V> verdicts; // empty: no check
        const char* strategy;    // empty: refused
        const char* moved;
        double keytrack;         // the keytrack after
        int measured;
        juce::String note;
    };
    const Case cases[] = {
        { "brighter", "brighter", 0.8, 0.2, -1, 1.0, { V::right }, "open", "f1.cutoff", 0.2, 1, "the first heard: the direction is not tried" },
        { "brighter", "brighter", 0.8, 0.2, -1, 1.0, { V::wrong, V::right }, "own direction", "f1.keytrack", 0.8, 2, "next after the first miss" },
        { "brighter", "brighter", 0.8, 0.2, -1, 1.0, { V::unmoved, V::unjudged }, "own direction", "f1.keytrack", 0.8, 2, "not measurable: taken" },
        { "brighter", "brighter", 0.8, 0.2, -1, 1.0, { V::wrong, V::wrong, V::right }, "resonance", "f1.resonance", 0.2, 3, "then the recipe goes on" },
        { "brighter", "brighter", 0.8, 0.2, -1, 1.0, { V::wrong, V::wrong, V::wrong }, "open", "f1.cutoff", 0.2, 3, "all three miss: the first stands" },
        { "brighter", "brighter", 0.2, 0.2, -1, 1.0, { V::wrong, V::right }, "resonance", "f1.resonance", 0.2, 2, "already there: nothing to measure" },
        { "brighter", "brighter", 0.8, 0.2, -1, 0.5, { V::wrong, V::right }, "own direction", "f1.keytrack", 0.5, 2, "a little: half way" },
        { "brighter", "brighter", 0.8, 0.5, 0.2, 1.0, { V::wrong, V::right }, "own direction", "f1.keytrack", 0.8, 2, "ahead of the patch since loading" },
        { "brighter", "brighter", 0.8, 0.9, 0.2, 1.0, { V::wrong, V::right }, "resonance", "f1.resonance", 0.9, 2, "past its value since loading: not taken back" },
        { "brighter", "brighter", 0.8, 0.2, -1, 1.0, {}, "open", "f1.cutoff", 0.2, 0, "no check: the first as it comes" },
        { "darker", "darker", 0.8, 0.2, -1, 1.0, { V::right }, "own direction", "f1.keytrack", 0.8, 1, "the only candidate, heard" },
        { "darker", "darker", 0.8, 0.2, -1, 1.0, { V::wrong }, "", "", 0.2, 1, "the only candidate, missed: refused" },
        { "darker", "darker", 0.8, 0.2, -1, 1.0, {}, "own direction", "f1.keytrack", 0.8, 0, "the only candidate, no check" },
        { "duller", "darker", 0.8, 0.2, -1, 1.0, { V::right, V::right }, "", "", 0.2, 0, "another quality's strategy: its direction is not this ask" },
        { "duller", "duller", 0.8, 0.2, -1, 1.0, { V::right }, "own direction", "f1.keytrack", 0.8, 1, "the asked name's own direction" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.note);
        const auto patch = parse ((R"({"bank": {"family": "lead", "directions": [{"name": ")" + juce::String (c.direction)
                                   + R"(", "why": "Its own.", "changes": [{"target": "f1.keytrack", "to": )" + juce::String (c.directionTo)
                                   + R"(}]}]}, "modules": [{"id": "f1", "type": "filter",
                                      "params": {"cutoff": 1000, "resonance": 0.2, "drive": 1, "keytrack": )" + juce::String (c.now) + "}}]}")
                                      .toRawUTF8());
        auto services = fakeServices();
        if (c.loaded >= 0.0)
        {
            services.asLoaded = copyDocument (patch);
            services.asLoaded["modules"][0]["params"].getDynamicObject()->setProperty ("keytrack", c.loaded);
        }
        const auto fakeApply = services.apply;
        services.apply = [fakeApply] (const juce::var& document, const Change& change, const ChangeServices& s)
        { return change.target == "darker" ? applyQuality (document, findQuality ("darker"), qualityRequest ("darker"), s)
                                           : fakeApply (document, change, s); };
        auto measured = std::make_shared<int> (0);
        services.checkQuality = nullptr;
        if (! c.verdicts.empty())
            services.checkQuality = [&c, measured] (const juce::var&, const juce::String&) -> std::unique_ptr<QualityCheck>
            {
                struct Scripted : QualityCheck
                {
                    const std::vector<V>& verdicts;
                    std::shared_ptr<int> count;
                    Scripted (const std::vector<V>& v, std::shared_ptr<int> n) : verdicts (v), count (std::move (n)) {}
                    V judge (const juce::var&) override
                    {
                        const auto k = (size_t) (*count)++;
                        return k < verdicts.size() ? verdicts[k] : V::unjudged;
                    }
                };
                return std::make_unique<Scripted> (c.verdicts, measured);
            };
        auto change = qualityRequest (c.quality);
        change.strength = c.strength;
        const auto r = applyQuality (patch, findQuality (c.quality), change, services);
        EXPECT_EQ (*measured, c.measured);
        if (juce::String (c.strategy).isEmpty())
        {
            EXPECT_TRUE (r.refused());
            continue;
        }
        ASSERT_FALSE (r.refused()) << r.message;
        EXPECT_EQ (r.strategy, c.strategy);
        EXPECT_EQ (r.changedPaths, juce::StringArray ({ c.moved }));
        EXPECT_NEAR ((double) r.patch["modules"][0]["params"]["keytrack"], c.keytrack, 1e-9);
        if (juce::String (c.strategy) == "own direction")
        {
            EXPECT_EQ (r.title, findQuality (c.quality)["label"].toString());
            // The card says what moved, as a strategy's does, not the direction's own text.
            EXPECT_TRUE (r.explanation.containsIgnoreCase ("keytrack")) << r.explanation;
            EXPECT_FALSE (r.explanation.contains ("Its own.")) << r.explanation;
        }
    }
}

} // namespace
} // namespace kt::changes
