/*
 * Checks how the setting named in a change request is resolved to the places in a patch that hold
 * it. The table tests pass rows to runCases, which parses each patch, calls resolveSetting and
 * compares both of its results: the targets, flattened to one string by describe, and the refusal
 * sentence. The last test skips that path and calls the lookups for a setting's spoken word,
 * description and explanation directly. Both routes install the fixture vocabulary first and keep
 * it in scope while they run.
 */
#include "ChangeFixtures.h"

#include "assistant/changes/SettingTargets.h"
#include "assistant/commands/LanguageData.h"

#include <gtest/gtest.h>

namespace kt::changes
{
namespace
{
using fixtures::parse;

// "kind:place" for each target: the module id, the voice key or the send index.
juce::String describe (const std::vector<SettingTarget>& targets)
{
    // The targets are joined in the order they were resolved, so a case checks the order as well
    // as the set. No targets gives an empty string, which is what the refusing cases expect.
    juce::StringArray out;
    for (const auto& t : targets)
    {
        juce::String place;
        switch (t.kind)
        {
            // The id is read through the module held by the target, so a target that carries the
            // right name but the wrong module shows up in the text.
            case SettingKind::moduleParam: place = t.module["id"].toString() + "." + t.name; break;
            case SettingKind::voice: place = "voice." + t.name; break;
            case SettingKind::topLevel: place = t.name; break;
            case SettingKind::sendLevel: place = "send" + juce::String (t.sendIndex); break;
        }
        // A target without a description still names its place, but the suffix keeps it from
        // matching an expected string such as "voice.glide_ms".
        out.add (place + (t.desc == nullptr ? "(no desc)" : ""));
    }
    return out.joinIntoString (",");
}

// One row of a table. Exactly one of targets and refusal is non-empty in these tables: a setting
// is either found or refused with a sentence.
struct Case
{
    const char* patch;
    Change change;
    const char* targets;
    const char* refusal;
};

void runCases (const std::vector<Case>& cases)
{
    // Stays in scope for the whole loop, so each row is resolved against the same fixture words.
    const ScopedLanguageData vocabulary (fixtures::settingsVocabulary());
    for (const auto& c : cases)
    {
        const auto doc = parse (c.patch);
        // Declared inside the loop so that a sentence from one row cannot reach the next: a
        // resolved row must leave it empty.
        juce::String refusal;
        const auto targets = resolveSetting (doc, c.change, c.change.setting, refusal);
        EXPECT_EQ (describe (targets), c.targets) << c.change.setting << " in " << c.patch;
        EXPECT_EQ (refusal, c.refusal) << c.change.setting << " in " << c.patch;
    }
}

// Works on its own copy and replaces the whole item list, so a request can be built and given its
// items within one table row.
Change with (Change c, std::initializer_list<ChangeItem> items)
{
    c.items = items;
    return c;
}

TEST (SettingTargets, SendsVoiceAndMaster)
{
    const auto oneSend = R"({"sends": [{"id": "s1", "fx": [{"id": "rev", "type": "reverb"}]}]})";
    // The sends sit at indexes 0 and 1. "dly" is the id of an effect inside the second send, so
    // naming it must lead to send1; without a name the two sends are ambiguous and the request is
    // refused.
    const auto twoSends = R"({"sends": [{"id": "s1", "fx": [{"id": "rev", "type": "reverb"}]}, {"id": "s2", "fx": [{"id": "dly", "type": "delay"}]}]})";
    const auto more = [] (const char* s) { return fixtures::request (ChangeKind::more, s); };
    runCases ({
        { oneSend, more ("send_level"), "send0", "" },
        { twoSends, more ("send_level"), "", "Say which send, for example \"more send on the reverb\"." },
        { twoSends, with (more ("send_level"), { fixtures::wordsItem ("dly") }), "send1", "" },
        { "{}", more ("send_level"), "", "This patch has no send. To make one: \"put the reverb on a send\"." },
        { "{}", more ("glide"), "voice.glide_ms", "" }, // through the alias
        { "{}", more ("polyphony"), "voice.polyphony", "" },
        { "{}", more ("mono_below_hz"), "mono_below_hz", "" },
    });
}

TEST (SettingTargets, NamedModules)
{
    // wt1 is there to be left out: asking for "osc" must give osc1 and osc2 but not the wavetable
    // module. The number 2 in a module item narrows that to osc2. A module that lacks the setting
    // and a kind that is absent get different refusals.
    const auto oscs = R"({"modules": [{"id": "osc1", "type": "osc"}, {"id": "osc2", "type": "osc"}, {"id": "lfo1", "type": "lfo"},
                                      {"id": "wt1", "type": "wavetable"}]})";
    runCases ({
        // The plural means every oscillator.
        { oscs, with (fixtures::request (ChangeKind::set, "wave"), { fixtures::moduleItem ("osc") }), "osc1.wave,osc2.wave", "" },
        { oscs, with (fixtures::request (ChangeKind::set, "wave"), { fixtures::moduleItem ("osc", 2) }), "osc2.wave", "" },
        // The LFO keeps its wave under "shape".
        { oscs, with (fixtures::request (ChangeKind::set, "wave"), { fixtures::moduleItem ("lfo") }), "lfo1.shape", "" },
        { oscs, with (fixtures::request (ChangeKind::more, "cutoff"), { fixtures::moduleItem ("lfo") }), "", "LFO 1 has no cutoff." },
        { oscs, with (fixtures::request (ChangeKind::more, "cutoff"), { fixtures::moduleItem ("filter") }), "",
          "There is no filter in this patch." },
    });
}

TEST (SettingTargets, WhereAnUnnamedSettingLives)
{
    const auto fmNoFilter = R"({"modules": [{"id": "osc1", "type": "osc", "params": {"fm_depth": 1.5}}, {"id": "osc2", "type": "osc"}],
                                "connections": [{"from": "osc1", "to": "out"}, {"from": "osc2", "to": "out"}]})";
    // Only osc1 follows the notes. The octave step and the pitch complaint must both pass over
    // drum, whose "track" is false.
    const auto tracking = R"({"modules": [{"id": "osc1", "type": "osc"}, {"id": "drum", "type": "osc", "params": {"track": false}}]})";
    const auto single = R"({"modules": [{"id": "osc1", "type": "osc"}]})";
    // For the decay only e2 is chosen. The release goes to e1 and e2 together, while e3, with its
    // smaller amount on the same cutoff, is left out.
    const auto envelopes = R"({"modules": [{"id": "amp", "type": "vca"}, {"id": "e1", "type": "env", "params": {"sustain": 0.95}},
                                           {"id": "e2", "type": "env"}, {"id": "e3", "type": "env"}, {"id": "f1", "type": "filter"}],
                               "modulations": [{"from": "e1", "to": "amp.gain", "amount": 1}, {"from": "e2", "to": "f1.cutoff", "amount": 1},
                                               {"from": "e3", "to": "f1.cutoff", "amount": 0.5}]})";
    const auto twoWithLevel = R"({"modules": [{"id": "noise1", "type": "noise"}, {"id": "str", "type": "string"}]})";
    auto upOctave = fixtures::setNumber ("octave", 1, "oct", 1);
    auto tune = fixtures::request (ChangeKind::less, "fine");
    // Set by hand on top of an ordinary "less fine" request; the expected target is the tracking
    // oscillator's fine tuning.
    tune.pitchComplaint = true;
    // Several candidates do not always mean a refusal: two modules with a damping make it ask
    // which one, but two LFOs asked for a rate resolve to the first, lfo1.
    runCases ({
        { fmNoFilter, fixtures::request (ChangeKind::more, "cutoff"), "osc1.fm_depth", "" },
        // Setting a cutoff is no brightness request: it goes on to find a filter.
        { fmNoFilter, fixtures::setNumber ("cutoff", 800, "hz"), "", "Nothing in this patch has a cutoff." },
        { tracking, upOctave, "osc1.octave", "" },
        // One oscillator: the step passes it on to the later rules, which find the same one.
        { single, upOctave, "osc1.octave", "" },
        { tracking, tune, "osc1.fine", "" },
        // e1 holds its sustain at 0.95: no decay to speak of; e2 moves the cutoff by a full typical amount, e3 by a sixth.
        { envelopes, fixtures::request (ChangeKind::more, "decay"), "e2.decay", "" },
        { envelopes, fixtures::request (ChangeKind::more, "release"), "e1.release,e2.release", "" },
        // The last resort: the one module whose kind has the setting.
        { twoWithLevel, fixtures::request (ChangeKind::more, "damping"), "str.damping", "" },
        { R"({"modules": [{"id": "str", "type": "string"}, {"id": "pipe1", "type": "pipe"}]})", fixtures::request (ChangeKind::more, "damping"), "",
          "Several modules have a damping: say which, for example \"str damping\" or \"pipe 1 damping\"." },
        { R"({"modules": [{"id": "lfo1", "type": "lfo"}, {"id": "lfo2", "type": "lfo"}]})", fixtures::request (ChangeKind::more, "rate"),
          "lfo1.rate", "" },
        { "{}", fixtures::request (ChangeKind::more, "warp_factor"), "", "Nothing in this patch has a warp factor." },
    });
}

TEST (SettingTargets, WordsAndExplanations)
{
    // This test does not go through runCases, so it installs the vocabulary itself.
    const ScopedLanguageData vocabulary (fixtures::settingsVocabulary());
    // Goes from the stored key to the word used in sentences: "glide_ms" loses its unit and
    // "fm_depth" its underscore.
    EXPECT_EQ (findSettingWord ("glide_ms"), "glide");
    EXPECT_EQ (findSettingWord ("fm_depth"), "fm depth");

    const auto mode = voiceSettingTarget ("mode");
    // Stops the test here on null, because the next check reads through the pointer.
    ASSERT_NE (mode.desc, nullptr);
    EXPECT_EQ (mode.desc->choices, juce::StringArray ({ "poly", "mono", "legato" }));
    EXPECT_EQ (explainSetting (mode, "legato"), "Tied notes slide.");
    EXPECT_EQ (explainSetting (mode, "mono"), ""); // no sentence for it and no help text
    EXPECT_EQ (explainSetting (voiceSettingTarget ("why"), "x"), "");
    // An unknown voice key still yields a target, only with a null description, and explaining
    // that target gives an empty string.
    EXPECT_EQ (voiceSettingTarget ("why").desc, nullptr);

    const auto doc = parse (R"({"modules": [{"id": "f1", "type": "filter"}, {"id": "r", "type": "resonator"}]})");
    EXPECT_EQ (explainSetting (SettingTarget (findModule (doc, "f1"), "cutoff"), 800), "The cutoff sets where the highs fall away.");
    // Otherwise the first sentence of the parameter's help.
    const SettingTarget resonance (findModule (doc, "f1"), "resonance");
    // Only the opening words are compared, so the rest of the help sentence can be reworded
    // without breaking this.
    EXPECT_TRUE (explainSetting (resonance, 0.5).startsWith ("Emphasis at the cutoff"));

    const auto* polyphony = voiceSettingDesc ("polyphony");
    ASSERT_NE (polyphony, nullptr);
    // Polyphony is marked as a whole number and the glide time is not. The mark matters when a
    // said number is stored: 4.4 voices become 4.
    EXPECT_TRUE (polyphony->whole);
    EXPECT_FALSE (voiceSettingDesc ("glide_ms")->whole);
    // Keys are matched with their case: a capital G is enough to find nothing.
    EXPECT_EQ (voiceSettingDesc ("Glide_ms"), nullptr);
}
} // namespace
} // namespace kt::changes
