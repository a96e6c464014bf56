/*
 * Checks how a change's value is worked out and written to a target that is already resolved, and
 * how the result is put into words. In the table tests runCases parses the shared patch afresh for
 * each row, lets targetFor build the target, runs applySettingValue and then compares the value
 * read back, the reply and the changed paths. The last two tests call the writing, reading, path,
 * label and formatting functions directly, without the fixture vocabulary. A row has three
 * possible outcomes: changed, already there, or refused with the patch untouched.
 */
#include "ChangeFixtures.h"

#include "assistant/changes/SettingValues.h"
#include "assistant/commands/LanguageData.h"

#include <gtest/gtest.h>

namespace kt::changes
{
namespace
{
using fixtures::parse;
using fixtures::request;
using fixtures::setNumber;

// The starting point of the table rows, whose expected values are worked out from these numbers:
// changing the cutoff of 500, for example, alters the expected 550, 400, 600, 750 and 4000. Rows
// do not build on each other, as each parses this text again.
const char* const patch = R"({
    "voice": {"glide_ms": 0},
    "modules": [
        {"id": "f1", "type": "filter", "params": {"cutoff": 500, "keytrack": 0, "drive": 20, "mode": "lp24"}},
        {"id": "e1", "type": "env", "params": {"attack": 3, "release": 40, "decay": 0.3}},
        {"id": "e2", "type": "env", "params": {"attack": 0.4}},
        {"id": "e3", "type": "env", "params": {"release": 8}},
        {"id": "f2", "type": "filter", "params": {"drive": 4}},
        {"id": "osc1", "type": "osc", "params": {"fine": 0, "semi": 0, "detune": 10, "unison": 1}},
        {"id": "lfo1", "type": "lfo", "params": {"sync": true, "division": "1/8"}},
        {"id": "lfo2", "type": "lfo", "params": {"sync": false, "division": "1/32"}},
        {"id": "arp", "type": "arp", "params": {"swing": 0}}],
    "fx": [{"id": "dly", "type": "delay", "params": {"sync": true, "time": 375}}],
    "sends": [{"id": "s1", "level_db": -6, "fx": []}]})";

// Where a case writes: "<module>.<param>", "voice.<key>", "<top-level key>" or "send".
SettingTarget targetFor (const juce::var& doc, const juce::String& where)
{
    // The order of the tests matters. "voice.glide_ms" contains a dot and would otherwise be split
    // as a module id, and "send" has no dot and would otherwise be taken for a top-level key.
    if (where.startsWith ("voice."))
        return voiceSettingTarget (where.fromFirstOccurrenceOf (".", false, false));
    if (where == "send")
    {
        SettingTarget t;
        t.kind = SettingKind::sendLevel;
        // Always the first send, which in the shared patch is s1 at -6 dB.
        t.sendIndex = 0;
        t.name = "send_level";
        t.desc = voiceSettingDesc ("send_level");
        return t;
    }
    if (! where.containsChar ('.'))
    {
        SettingTarget t;
        t.kind = SettingKind::topLevel;
        t.name = where;
        // Top-level keys and the send level get their descriptions from the same lookup as the
        // voice settings.
        t.desc = voiceSettingDesc (where);
        return t;
    }
    // Splits at the first dot: "f1.cutoff" becomes the module f1 and the name "cutoff".
    return SettingTarget (findModule (doc, where.upToFirstOccurrenceOf (".", false, false)),
                          where.fromFirstOccurrenceOf (".", false, false));
}

// One row. A value with an empty reply means the patch changed, a value with a reply means it was
// already there, and an empty value means a refusal.
struct Case
{
    const char* where;
    Change change;
    const char* value;  // the value afterwards, as text ("" when the case refuses)
    const char* reply;  // the refusal or the unchanged sentence
    const char* paths = nullptr; // the changed paths when they are not just the target's
};

void runCases (const std::vector<Case>& cases)
{
    const ScopedLanguageData vocabulary (fixtures::settingsVocabulary());
    for (const auto& c : cases)
    {
        // Kept beside the working copy so that a refusal can be checked against the patch as it
        // was.
        const auto original = parse (patch);
        auto result = fixtures::working (original);
        // The target is looked up in the working patch and not in the original: a target holds its
        // module, and that module has to belong to the document being edited.
        const auto target = targetFor (result.patch, c.where);
        juce::String reply;
        const bool handled = applySettingValue (result, target, c.change, reply);
        const juce::String expected (c.value);
        // Being handled is not the same as being changed: a setting that already has the wanted
        // value counts as handled and explains itself in the reply.
        EXPECT_EQ (handled, expected.isNotEmpty()) << c.where << " " << c.reply;
        EXPECT_EQ (reply, c.reply) << c.where;
        if (expected.isNotEmpty())
        {
            const auto value = settingValue (result.patch, target);
            // Numbers are compared as numbers with a small tolerance, since steps and conversions
            // give fractions. A switch is neither double nor int, so it goes to the text branch,
            // where a JUCE boolean reads "1" or "0"; that is why the sync rows expect those
            // digits.
            if (value.isDouble() || value.isInt())
                EXPECT_NEAR ((double) value, expected.getDoubleValue(), 1e-6) << c.where << " " << c.reply;
            else
                EXPECT_EQ (value.toString(), expected) << c.where;
        }
        // Without paths of its own, a row expects just the target's path when it changed something
        // silently, and no paths when it was refused or already there. Rows that name paths do so
        // because a second parameter changes too.
        const juce::StringArray paths = c.paths != nullptr ? juce::StringArray::fromTokens (c.paths, ",", "")
                                        : juce::String (c.reply).isEmpty() && handled ? juce::StringArray ({ settingPath (result.patch, target) })
                                                                                      : juce::StringArray();
        EXPECT_EQ (result.changedPaths, paths) << c.where << " " << c.reply;
        if (! handled)
        {
            // A refusal must leave the whole document as it was, not only the target, so the two
            // are compared as text.
            EXPECT_EQ (fixtures::text (result.patch), fixtures::text (original)) << c.where;
        }
    }
}

// A request without a number; strength scales the step and is 1 for a plain "more" or "less".
Change relative (const juce::String& setting, ChangeKind kind, double strength = 1.0)
{
    return request (kind, setting, [strength] (Change& c) { c.strength = strength; });
}

TEST (SettingValues, SaidNumbersInTheSettingsUnit)
{
    // The sign is what separates "+10 %" from "10 %". A swing of 0 is shown as 50 %, so 10 more is
    // 60 %, stored as (60 - 50) / 50 = 0.2. Without the flag, 10 % would be an absolute swing.
    Change swingUp = setNumber ("swing", 10, "%");
    swingUp.signedNumber = true;
    // With the sign the percentage is a share of the present value, 500 * 1.2 = 600. The same unit
    // without a sign or direction is refused for a frequency.
    Change cutoffPlus = setNumber ("cutoff", 20, "%");
    cutoffPlus.signedNumber = true;
    // Said units are converted to the stored one: 1.2 kHz is 1200, one semitone of fine tuning is
    // 100, and three octaves up from 500 is 500 * 2 * 2 * 2 = 4000. Results beyond the range are
    // cut, 50000 to 20000. On the keytrack, which ends at 1, a bare 40 is read as a percentage and
    // gives 0.4, while 1.5 is simply cut to 1.
    runCases ({
        { "f1.cutoff", setNumber ("cutoff", 1.2, "khz"), "1200", "" },
        { "f1.cutoff", setNumber ("cutoff", 3, "oct", 1), "4000", "" },
        { "f1.cutoff", setNumber ("cutoff", 80, "hz"), "80", "" },
        { "f1.cutoff", setNumber ("cutoff", 5, "ms"), "", "Cutoff is not in ms: it is in Hz." },
        // A percentage up or down is a share of the setting's value; said alone it is no frequency.
        { "f1.cutoff", setNumber ("cutoff", 10, "%", 1), "550", "" },
        { "f1.cutoff", setNumber ("cutoff", 20, "%", -1), "400", "" },
        { "f1.cutoff", cutoffPlus, "600", "" },
        { "f1.cutoff", setNumber ("cutoff", 10, "%"), "", "Cutoff is not in %: it is in Hz." },
        { "f1.cutoff", setNumber ("cutoff", 50000), "20000", "" },
        { "voice.glide_ms", setNumber ("glide", 0.5, "s"), "500", "" },
        { "osc1.fine", setNumber ("fine", 1, "st"), "100", "" },
        { "osc1.semi", setNumber ("semi", 1, "oct"), "12", "" },
        { "osc1.semi", setNumber ("semi", 3, "db"), "", "Transpose is not in dB: it is in st." },
        { "f1.keytrack", setNumber ("keytrack", 40), "0.4", "" },
        { "f1.keytrack", setNumber ("keytrack", 1.5), "1", "" },
        { "f1.keytrack", setNumber ("keytrack", 30, "%"), "0.3", "" },
        { "f1.keytrack", setNumber ("keytrack", 2, "hz"), "", "Keytrack is not in Hz." },
        { "f1.mode", setNumber ("mode", 3), "", "Mode is a choice, not a number: lp24, lp12, hp12, bp12, hp24, bp24, notch, formant." },
        { "arp.swing", setNumber ("swing", 60, "%"), "0.2", "" },
        { "arp.swing", setNumber ("swing", 40, "%"), "",
          "The swing is the first step's share of each pair: 50 % is straight, 67 % a triplet feel, 75 % the most." },
        { "arp.swing", swingUp, "0.2", "" },
        { "arp.swing", setNumber ("swing", 0, "%"), "0", "Swing is already off." },
        // A delay time said as a number leaves the tempo.
        { "dly.time", setNumber ("time", 250, "ms"), "250", "", "dly.sync,dly.time" },
        { "voice.polyphony", setNumber ("polyphony", 4.4), "4", "" },
    });
}

TEST (SettingValues, RaisingAndLowering)
{
    // Strength repeats the step: the drive of 20 loses 12 at strength 2. From 4 that would fall
    // below zero, so the halving rule applies once per unit of strength, giving 2 and then 1. The
    // release of 8 doubles to 16 instead of stopping at the 10 ms floor, while the decay of 0.3 is
    // lifted to 10 because doubling gives only 0.6.
    runCases ({
        // No steps entry: a time doubles, from a floor of 10 ms.
        { "e1.release", relative ("release", ChangeKind::more), "80", "" },
        { "e1.decay", relative ("decay", ChangeKind::more), "10", "" },
        { "f1.drive", relative ("drive", ChangeKind::less, 2.0), "8", "" },
        // Close under the floor a time still moves by the whole factor, not only to the floor.
        { "e3.release", relative ("release", ChangeKind::more), "16", "" },
        // A fixed step down on a small amount takes it part of the way: at most half of it.
        { "f2.drive", relative ("drive", ChangeKind::less), "2", "" },
        { "f2.drive", relative ("drive", ChangeKind::less, 2.0), "1", "" },
        // The vocabulary's step: a factor that reaches at least its floor, and a lower bound that
        // leaves a sentence.
        { "f1.cutoff", relative ("cutoff", ChangeKind::more), "750", "" },
        { "e1.attack", relative ("attack", ChangeKind::more), "6", "" },
        { "e1.attack", relative ("attack", ChangeKind::less), "1.5", "" },
        { "e2.attack", relative ("attack", ChangeKind::less), "0.4", "The attack is already as fast as it goes." },
        { "osc1.semi", relative ("semi", ChangeKind::more), "1", "" },
        { "f1.cutoff", setNumber ("cutoff", 500), "500", "Cutoff is already 500 Hz." },
        { "f1.keytrack", relative ("keytrack", ChangeKind::less), "0", "Keytrack is already as low as it goes." },
        { "voice.glide_ms", relative ("glide_ms", ChangeKind::add), "80", "" },
        { "f1.mode", relative ("mode", ChangeKind::more), "", "Mode is a choice: say which, for example \"mode lp24\"." },
        // Extremes.
        { "f1.cutoff", request (ChangeKind::set, "cutoff", [] (Change& c) { c.valueKind = ValueKind::extreme; }), "20000", "" },
        { "f1.cutoff", request (ChangeKind::set, "cutoff", [] (Change& c) { c.valueKind = ValueKind::extreme; c.onOrMax = false; }), "20", "" },
        { "f1.cutoff", request (ChangeKind::set, "cutoff"), "", "Say a value: \"cutoff ...\"." },
        // Raising the detune brings the unison copies it needs.
        { "osc1.detune", relative ("detune", ChangeKind::more), "20", "", "osc1.detune,osc1.unison" },
    });
}

TEST (SettingValues, RemovingAndSwitches)
{
    auto drop = relative ("release", ChangeKind::remove);
    // The flag turns a removal that would be refused into a lowering: the release goes from 40 to
    // 20. Without it, a release cannot be taken out and the reply asks for a value.
    drop.drop = true;
    // For a switch, add and remove mean on and off, so both write a boolean. A toggle value only
    // suits a switch and is refused for the cutoff.
    runCases ({
        { "f1.keytrack", relative ("keytrack", ChangeKind::remove), "0", "Keytrack is already off." },
        { "e1.release", relative ("release", ChangeKind::remove), "",
          "Release cannot be taken out: say a value, for example \"release 1 ms\"." },
        { "e1.release", drop, "20", "" },
        { "lfo1.sync", relative ("sync", ChangeKind::remove), "0", "" },
        { "lfo2.sync", relative ("sync", ChangeKind::add), "1", "" },
        { "lfo2.sync", request (ChangeKind::set, "sync", [] (Change& c) { c.valueKind = ValueKind::toggle; }), "1", "" },
        { "f1.cutoff", request (ChangeKind::set, "cutoff", [] (Change& c) { c.valueKind = ValueKind::toggle; }), "",
          "Cutoff is not a switch: say a value." },
    });
}

TEST (SettingValues, NoteLengths)
{
    // Builds a request that names a note length outright, as opposed to the relative steps up and
    // down the list.
    const auto length = [] (const char* division)
    { return request (ChangeKind::set, "division", [division] (Change& c) { c.valueKind = ValueKind::division; c.division = division; }); };
    auto faster = relative ("division", ChangeKind::more);
    // Speed runs against length. More division is a longer note, two steps from 1/8 being 1/2, but
    // more speed is a shorter one, 1/16.
    faster.aspect = "speed";
    // Lengths come from a fixed list, so "3 bars" is refused with the ends of the list named. On
    // lfo2 the sync is switched on before the length is written, and the changed paths keep that
    // order.
    runCases ({
        { "lfo1.division", relative ("division", ChangeKind::more, 2.0), "1/2", "" },
        { "lfo1.division", faster, "1/16", "" },
        { "lfo2.division", relative ("division", ChangeKind::less), "1/32", "Division is already as low as it goes." },
        // A note length on a free-running LFO puts it on the tempo.
        { "lfo2.division", length ("1/4"), "1/4", "", "lfo2.sync,lfo2.division" },
        { "lfo1.division", length ("1/8"), "1/8", "Division is already 1/8." },
        { "lfo1.division", length ("3 bars"), "", "Division has no 3 bars: its note lengths run from 1/32 to 16 bars." },
        { "f1.cutoff", length ("1/4"), "", "Cutoff is not a note length." },
    });
}

TEST (SettingValues, TopLevelAndSendWrites)
{
    const struct
    {
        double said;
        // Only certain frequencies are stored: 30 drops to 0 but 41 rises to 80, 100 lies midway
        // between 80 and 120 and takes the lower, and 300 ends at 200.
        double stored;
    } snaps[] = { { 100, 80 }, { 140, 120 }, { 30, 0 }, { 41, 80 }, { 190, 200 }, { 300, 200 } };
    for (const auto& s : snaps)
    {
        // Starts from an empty patch each time, so the write also has to create the key.
        auto doc = parse ("{}");
        writeSettingValue (doc, targetFor (doc, "mono_below_hz"), s.said);
        EXPECT_EQ ((double) doc["mono_below_hz"], s.stored) << s.said;
    }

    auto doc = parse (patch);
    // A send target carries an index and no module, which is why this one can be reused below with
    // documents it was not made from.
    const auto send = targetFor (doc, "send");
    // The path uses the id of the send, read from the document, and not its index.
    EXPECT_EQ (settingPath (doc, send), "send.s1.level_db");
    writeSettingValue (doc, send, -3.0);
    EXPECT_EQ ((double) doc["sends"][0]["level_db"], -3.0);
    EXPECT_EQ (settingLabel (send), "Send level");
    // A send that is not there reads as the default and has no id.
    for (const char* json : { R"({"sends": 5})", R"({"sends": []})", "{}" })
    {
        // Covers a "sends" that is no array, an empty one and none at all. Reading must cope with
        // each, and the path keeps its shape with an empty id between the dots.
        const auto odd = parse (json);
        EXPECT_EQ ((double) settingValue (odd, send), 0.0) << json;
        EXPECT_EQ (settingPath (odd, send), "send..level_db") << json;
    }
    EXPECT_EQ (settingLabel (targetFor (doc, "voice.spread")), "Stereo spread");
    EXPECT_EQ (settingPath (doc, targetFor (doc, "voice.mode")), "voice.mode");

    // A choice stored with a reason gives way to the plain text; a number keeps its reason.
    auto withReasons = parse (R"({"modules": [{"id": "f1", "type": "filter", "params": {"mode": {"value": "lp24", "why": "warm"},
                                                                                       "cutoff": {"value": 500, "why": "dark"}}}]})");
    writeSettingValue (withReasons, targetFor (withReasons, "f1.mode"), "hp12");
    // Only the inner value changes here, from 500 to 700; the "why" beside it stays.
    writeSettingValue (withReasons, targetFor (withReasons, "f1.cutoff"), 700.0);
    EXPECT_EQ (fixtures::text (withReasons["modules"][0]["params"]),
               fixtures::text (parse (R"({"cutoff": {"value": 700.0, "why": "dark"}, "mode": "hp12"})")));

    // Defaults when nothing is stored: a choice by its text, a switch as a boolean.
    const auto bare = parse (R"({"modules": [{"id": "l", "type": "lfo"}]})");
    EXPECT_EQ (settingValue (bare, targetFor (bare, "l.shape")).toString(), "sine");
    EXPECT_TRUE (settingValue (bare, targetFor (bare, "l.sync")).isBool());
    EXPECT_EQ ((double) settingValue (bare, targetFor (bare, "l.rate")), 2.0);
    // This patch has no voice object at all, and reading a voice setting still gives its default.
    EXPECT_EQ ((double) settingValue (bare, targetFor (bare, "voice.polyphony")), 8.0);
}

TEST (SettingValues, ReplyTexts)
{
    // The modules store no parameters, because the value to format is passed in separately; the
    // patch only serves to find the targets.
    const auto doc = parse (R"({"modules": [{"id": "arp", "type": "arp"}, {"id": "f1", "type": "filter"}, {"id": "l", "type": "lfo"}]})");
    // Swing is shown as the first step's share, 50 + 0.5 * 50 = 75 %. At 0.004 that would be 50.2
    // %, which counts as straight and reads "off". Some choices have a label of their own, such as
    // "S&H", while "ramp_up" just becomes readable words.
    const std::tuple<const char*, juce::var, const char*> cases[] = {
        { "arp.swing", 0.5, "75 %" }, { "arp.swing", 0.004, "off" }, { "f1.mode", "lp24", "LP24" },
        { "l.shape", "sample_hold", "S&H" }, { "l.shape", "ramp_up", "Ramp up" }, { "l.sync", true, "on" },
        { "l.sync", false, "off" }, { "f1.cutoff", 800.0, "800 Hz" },
    };
    for (const auto& [where, value, expected] : cases)
        EXPECT_EQ (formatSettingValue (targetFor (doc, where), value), expected) << where;
}
} // namespace
} // namespace kt::changes
