/*
 * Checks that unusable patch texts are refused with an exact message, and that texts just inside a
 * limit still load. Refused texts mostly go through refusals, which reads each one with both
 * parsePatch and readPatchState, requires the same errors from the two and returns them for
 * comparison. Texts that should load go to parsePatch directly, because refusals itself fails when
 * a text is accepted. Many expected messages hold positions or indexes that depend on the text
 * patchWith builds, so a change to that helper shows up here.
 */
#include "PatchTestUtil.h"
#include "patch/JsonWriter.h"
#include "patch/PatchReader.h"

using namespace kt;
using kt::test::Lines;
using kt::test::lines;
using kt::test::patchWith;
using kt::test::valueOf;

namespace
{
// Reads the text both ways the program does; they must refuse it alike and keep nothing of it.
Lines refusals (const juce::String& text)
{
    const auto parse = parsePatch (text);
    // The state is new for each text, so a void document and a false loaded flag show that nothing
    // was written to it.
    PatchState state;
    juce::StringArray errors, warnings;
    EXPECT_FALSE (readPatchState (state, text, errors, warnings));
    EXPECT_FALSE (state.loaded);
    EXPECT_TRUE (state.document.isVoid());
    EXPECT_EQ (lines (errors), lines (parse.errors));
    return lines (parse.errors);
}
} // namespace

TEST (PatchRefusals, NumbersOutsideTheirRangeAndBrokenJson)
{
    struct Case { juce::String text; const char* error; };
    // Paths say modules[2] because the base patch already has modules 0 and 1.
    // 18446744073709551618 is 2^64 + 2: wrapped to 64 bits it would turn into 2, a valid format,
    // so it must be caught before conversion. Columns count from 1, which puts the 0 of 03 at
    // column 33. Column 140 follows from a base text of 138 characters on a single line, plus one
    // space; changing the text in patchWith moves it.
    const Case cases[] = {
        { patchWith ({}, R"({"id": "o2", "type": "osc", "params": {"pitch": 1e999}})"),
          "modules[2].params.pitch: 1e999 is too large a number (a patch holds numbers up to 1.8e308)." },
        { patchWith (R"("mono_below_hz": -1e999)"), "mono_below_hz: -1e999 is too large a number (a patch holds numbers up to -1.8e308)." },
        { patchWith ({}, R"({"id": 1e999, "type": "osc"})"), "modules[2].id: 1e999 is too large a number (a patch holds numbers up to 1.8e308)." },
        { R"({"format": 18446744073709551618})",
          "format: 18446744073709551618 is too large a whole number (a patch holds whole numbers up to 9223372036854775807)." },
        { R"({"format": 3, "macros": [{"id": "m", "value": 123456789012345678901234567890}]})",
          "macros[0].value: 123456789012345678901234567890 is too large a whole number (a patch holds whole numbers up to 9223372036854775807)." },
        { R"({"format": 3, "master_gain_db": 03})",
          "Invalid JSON: line 1, column 33: the number 03 at master_gain_db starts with a zero, which JSON does not allow (write 3)." },
        { patchWith() + "\n}", "Invalid JSON: line 2, column 1: more text after the end of the document (\"}\")." },
        { patchWith() + " {\"name\": \"x\"}", "Invalid JSON: line 1, column 140: more text after the end of the document (\"{\"name\": \"x\"}\")." },
    };

    for (auto& c : cases)
        EXPECT_EQ (refusals (c.text), (Lines { c.error })) << c.text;

    // A patch text beyond its size limit is refused before it is read.
    const auto huge = patchWith ("\"name\": \"" + juce::String::repeatedString ("a", 20 * 1024 * 1024) + "\"");
    EXPECT_EQ (refusals (huge), (Lines { "The patch is 20.0 MB, more than the 16 MB a patch can have." }));
    // The limit itself, reached with spaces after a playable patch: read at it, refused one byte past.
    const auto padded = [] (int bytes) { return patchWith() + juce::String::repeatedString (" ", bytes - patchWith().length()); };
    constexpr int limit = 16 * 1024 * 1024;
    EXPECT_TRUE (parsePatch (padded (limit)).errors.isEmpty());
    // One byte too many still prints as 16.0 MB, since the message rounds to one decimal.
    EXPECT_EQ (refusals (padded (limit + 1)), (Lines { "The patch is 16.0 MB, more than the 16 MB a patch can have." }));
}

TEST (PatchRefusals, ValuesThatMustBeTextSayWhatTheyGot)
{
    // Long enough that the message has to cut the value short and end it with an ellipsis.
    const juce::String longObject = "{\"a\": \"" + juce::String::repeatedString ("b", 100) + "\"}";
    struct Case { juce::String text; const char* error; };
    // Each path names the place of the bad value, and connections[1] follows the one cable of the
    // base patch. A style that is not a text gets the list of choices, while a voice mode that is
    // not a text gets "expected a text".
    const Case cases[] = {
        { patchWith ({}, {}, R"({"from": "osc1", "to": {}})"), "connections[1].to: expected a text, got {}." },
        { patchWith (R"("modulations": [{"from": [1], "to": "osc1.pitch", "amount": 1}])"),
          "modulations[0].from: expected a text, got [1]." },
        { patchWith ({}, R"({"id": {"a": 1}, "type": "osc"})"), "modules[2].id: expected a text, got {\"a\": 1}." },
        { patchWith ({}, R"({"id": "o2", "type": ["osc"]})"), "modules[2].type: expected a text, got [\"osc\"]." },
        { patchWith ("\"name\": " + longObject),
          "name: expected a text, got {\"a\": \"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\xe2\x80\xa6." },
        { patchWith (R"("voice": {"mode": []})"), "voice.mode: expected a text, got []." },
        { patchWith (R"("macros": [{"id": {}}])"), "macros[0].id: expected a text, got {}." },
        { patchWith (R"("sends": [{"id": [], "fx": [{"id": "d", "type": "delay"}]}])"), "sends[0].id: expected a text, got []." },
        { patchWith (R"("preview": {"style": {}})"), "preview.style: {} is not one of chord, melody, bass, pluck, single, stab, kick, hats, seq." },
    };

    for (auto& c : cases)
    {
        const auto errors = refusals (c.text);
        EXPECT_EQ (errors, (Lines { c.error })) << c.text;
        // JUCE turns an object into text as "Object 0x" and its address, which tells the user
        // nothing and changes between runs. Messages must show the JSON instead.
        for (auto& e : errors)
            EXPECT_EQ (e.find ("Object 0x"), std::string::npos) << e;
    }
}

TEST (PatchRefusals, OlderMultibandAmountsAreNumbersFromZeroToOne)
{
    struct Case { const char* params; float lowAbove, midBelow; const char* warning; const char* error; };
    // The older amounts become ratios that start at 1: downward 0.5 gives 1 + 7 * 0.5 = 4.5, and
    // upward 0.25 gives 1 + 2 * 0.25 = 1.5. In the second row the amounts are clamped to 1 and 0
    // first, giving 8 and 1. An amount may stand alone or inside {"value": ...}. The text "nan"
    // must be an error, because a NaN compares false with both ends of a range.
    const Case cases[] = {
        { R"("downward": 0.5, "upward": {"value": 0.25})", 4.5f, 1.5f, nullptr, nullptr },
        { R"("downward": 2, "upward": -1)", 8.0f, 1.0f, "fx \"mb\".downward: 2 is out of range [0, 1], clamped.", nullptr },
        { R"("downward": "abc")", 0.0f, 0.0f, nullptr, "fx \"mb\".downward: expected a number, got \"abc\"." },
        { R"("upward": "nan")", 0.0f, 0.0f, nullptr, "fx \"mb\".upward: expected a number, got \"nan\"." },
        { R"("upward": {"value": null})", 0.0f, 0.0f, nullptr, "fx \"mb\".upward: expected a number, got null." },
    };

    for (auto& c : cases)
    {
        const auto text = patchWith (juce::String (R"("fx": [{"id": "mb", "type": "multiband", "params": {)") + c.params + "}}]");
        const auto parse = parsePatch (text);
        if (c.error != nullptr)
        {
            // Rows with an error stop here, so their two ratios are never read.
            EXPECT_EQ (lines (parse.errors), (Lines { c.error })) << c.params;
            continue;
        }
        ASSERT_TRUE (parse.errors.isEmpty()) << c.params << ": " << parse.errors.joinIntoString ("\n");
        const auto* mb = parse.findFx ("mb");
        ASSERT_NE (mb, nullptr);
        // The old pair of amounts applied to the whole effect, so all three bands must receive the
        // same two ratios.
        for (auto* band : { "low", "mid", "high" })
        {
            EXPECT_FLOAT_EQ (valueOf (*mb, juce::String (band) + "_above_ratio"), c.lowAbove) << c.params << " " << band;
            EXPECT_FLOAT_EQ (valueOf (*mb, juce::String (band) + "_below_ratio"), c.midBelow) << c.params << " " << band;
        }
        // This also catches a clamp in rows that expect none. Other warnings are allowed, which is
        // why the list is searched and not compared whole.
        const auto clamped = parse.warnings.joinIntoString ("\n").contains ("clamped");
        EXPECT_EQ (clamped, c.warning != nullptr) << c.params;
        if (c.warning != nullptr)
        {
            EXPECT_TRUE (parse.warnings.contains (c.warning)) << parse.warnings.joinIntoString ("\n");
        }
    }
}

TEST (PatchRefusals, LongChainsAreCheckedWhole)
{
    // A chain of drives listed from the output back to the oscillator: every module is heard; a
    // loop at its end names exactly the modules in it; a drive off the chain leads nowhere.
    constexpr int length = 3000;
    auto chain = [] (bool loop, bool spur)
    {
        juce::String modules = R"({"id": "osc1", "type": "osc"}, {"id": "out", "type": "output"})";
        juce::String cables = "{\"from\": \"d" + juce::String (length) + "\", \"to\": \"out\"}";
        // Counting down puts each drive ahead of the one that feeds it, so the order of the list
        // is no help in following the signal. Drive d1 is fed by osc1, and any other by the drive
        // numbered one lower.
        for (int i = length; i >= 1; --i)
        {
            modules << ", {\"id\": \"d" << i << "\", \"type\": \"drive\"}";
            cables << ", {\"from\": \"" << (i == 1 ? juce::String ("osc1") : "d" + juce::String (i - 1)) << "\", \"to\": \"d" << i << "\"}";
        }
        // The extra cable runs from d3000 back to d2998 and closes the loop d2998, d2999, d3000.
        // The 2,997 drives before it must not appear in the error.
        if (loop)
            cables << ", {\"from\": \"d" << length << "\", \"to\": \"d" << (length - 2) << ".in\"}";
        if (spur)
        {
            // The spur gets its input from d5 but has no cable going out.
            modules << R"(, {"id": "spur", "type": "drive"})";
            cables << R"(, {"from": "d5", "to": "spur"})";
        }
        return "{\"format\": 3, \"modules\": [" + modules + "], \"connections\": [" + cables + "]}";
    };

    const auto plain = parsePatch (chain (false, false));
    EXPECT_TRUE (plain.errors.isEmpty()) << plain.errors.joinIntoString ("\n");
    EXPECT_TRUE (plain.warnings.isEmpty()) << plain.warnings.joinIntoString ("\n");
    // 3,000 drives plus osc1 and out make 3,002 modules. One cable into each drive and one into
    // out make 3,001 connections.
    EXPECT_EQ (plain.modules.size(), (size_t) length + 2);
    EXPECT_EQ (plain.connections.size(), (size_t) length + 1);

    const auto looped = parsePatch (chain (true, false));
    const auto last = juce::String (length);
    EXPECT_EQ (lines (looped.errors), (Lines { ("The graph has a feedback loop (not supported yet) involving: out, d" + last + ", d"
                                                + juce::String (length - 1) + ", d" + juce::String (length - 2) + ".").toStdString() }));

    // Beyond 4,096 modules and effects, a patch is refused before its modules are read.
    const auto sendFx = [] (int count)
    {
        juce::String fx;
        for (int i = 0; i < count; ++i)
            fx << (i > 0 ? ", " : "") << "{\"id\": \"s" << i << "\", \"type\": \"delay\"}";
        return "\"sends\": [{\"id\": \"bus\", \"fx\": [" + fx + "]}]";
    };
    const auto voiceModules = length + 2;
    // Dropping the closing brace lets the sends be added as one more member of the same object.
    // 4096 - 3002 = 1094 effects reach the limit exactly, so the send "bus" that holds them does
    // not count itself.
    EXPECT_TRUE (parsePatch (chain (false, false).dropLastCharacters (1) + ", " + sendFx (4096 - voiceModules) + "}").errors.isEmpty());
    EXPECT_EQ (lines (parsePatch (chain (false, false).dropLastCharacters (1) + ", " + sendFx (4097 - voiceModules) + "}").errors),
               (Lines { "The patch has 4097 modules and effects, more than the 4096 a patch can have." }));

    const auto spur = parsePatch (chain (false, true));
    EXPECT_TRUE (spur.errors.isEmpty());
    // A module that is not heard is only a warning; the patch still loads.
    EXPECT_EQ (lines (spur.warnings), (Lines { "\"spur\" (drive) leads nowhere: nothing of it reaches the output, by a cable or by what it moves." }));
}
