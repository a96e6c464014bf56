// Input by size on the processor: requests past the limit, numbers past a double, qualities at
// their limits, and states, patches and history versions whose work must grow with their size.

#include "ProcessorTestSupport.h"
#include "assistant/pipeline/Cascade.h"
#include "plugin/PatchFiles.h"
#include "plugin/ProcessorCascadeHost.h"
#include "plugin/StateText.h"
#include "support/WorkGrowth.h"

namespace kt
{
namespace
{
struct Oversize : public test::ProcessorFixture
{
    std::unique_ptr<ProcessorCascadeHost> host;
    std::unique_ptr<Cascade> cascade;
    RequestResult answer;

    void SetUp() override
    {
        test::ProcessorFixture::SetUp();
        host = std::make_unique<ProcessorCascadeHost> (*processor);
    }

    void load (const juce::String& text)
    {
        ASSERT_TRUE (processor->loadPatchText (text, {}, true));
        cascade = std::make_unique<Cascade> (host.get(), &processor->searchService()->index);
    }

    void loadFactory (const char* file) { load (juce::File (MARLIN_BANK_DIR).getChildFile (file).loadFileAsString()); }

    void say (const juce::String& text)
    {
        answer = cascade->handleRequest (text);
    }
};

const char* const tooLong = "That request is too long: keep it under 2000 characters, or ask in several goes.";

} // namespace

// Past the limit a request is refused with a sentence before anything reads its characters, and the
// patch stays as it was; at the limit it is read as usual.
TEST_F (Oversize, RequestsPastTheLimitAreRefusedBeforeAnyWork)
{
    loadFactory ("supersaw_lead.json");
    const auto loaded = toJsonText (processor->currentPatch().document);
    struct Case
    {
        juce::String text;
        bool refused;
    };
    const Case cases[] = {
        { juce::String::repeatedString ("a", 2001), true },
        { juce::String::repeatedString ("brighter and ", 200), true },
        { juce::String::repeatedString ("bright\xc3\xa9r ", 50000), true }, // 500,000 characters
        { juce::String::repeatedString ("a", 2000), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text.length());
        const auto work = test::workOf ([&] { say (c.text); });
        if (c.refused)
        {
            EXPECT_EQ (answer.reply, tooLong);
            EXPECT_EQ (answer.outcome, Outcome::refused);
            EXPECT_EQ (work, 0u);
            EXPECT_EQ (toJsonText (processor->currentPatch().document), loaded);
        }
        else
        {
            EXPECT_NE (answer.reply, tooLong);
            EXPECT_GT (work, 0u);
        }
    }
}

// A number too long for a double is read as far as it points, never as 0 or the minimum, and
// the command says what was set.
TEST_F (Oversize, NumbersPastTheDoubleRangeClampToTheirSide)
{
    const auto nines = juce::String::repeatedString ("9", 309);
    const auto huge = "1" + juce::String::repeatedString ("0", 400);
    struct Case
    {
        juce::String request;
        const char* title;
    };
    const Case cases[] = {
        { "cutoff " + nines, "Cutoff 20.00 kHz" },
        { "cutoff " + nines + " Hz", "Cutoff 20.00 kHz" },
        { "cutoff 99999999999999999999", "Cutoff 20.00 kHz" },
        { "cutoff 0." + juce::String::repeatedString ("0", 400) + "1", "Cutoff 20 Hz" },
        { "attack " + nines + " ms", "Attack 10000 ms" },
        { "release " + nines, "Release 20000 ms" },
        // As far as the limiter lets it: the title names the level the master stopped at.
        { "louder by " + huge + " dB", nullptr },
        { "quieter by " + huge + " dB", "Master level -24 dB" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.request.substring (0, 30));
        loadFactory ("supersaw_lead.json");
        const int serial = processor->lastCommand().serial;
        say (c.request);
        EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
        ASSERT_NE (processor->lastCommand().serial, serial) << "nothing was set: " << answer.reply;
        if (c.title != nullptr)
        {
            EXPECT_EQ (processor->lastCommand().title, c.title);
            continue;
        }
        const auto title = processor->lastCommand().title;
        const double master = processor->currentPatch().document.getProperty ("master_gain_db", 0.0);
        EXPECT_TRUE (title.startsWith ("Master level ")) << title;
        EXPECT_NEAR (title.fromFirstOccurrenceOf ("Master level ", false, false).getDoubleValue(), master, 0.05) << title;
        EXPECT_GT (master, 0.3);
    }
}

// Asked for again and again, a quality ends on a reply that it is as far as it goes, not that the
// patch has none of the parts it moves.
TEST_F (Oversize, AQualityAtItsLimitSaysSo)
{
    struct Case
    {
        const char* sound;
        const char* quality;
        const char* reply;
    };
    const Case cases[] = {
        { "supersaw_lead.json", "brighter", "It is already as bright as its filter and EQ can make it." },
        { "acid_bass.json", "brighter", "It is already as bright as its filter and EQ can make it." },
        { "warm_pad.json", "darker", "It is already as dark as its filter and EQ can make it." },
        { "supersaw_lead.json", "wetter", "It already goes as far as this patch allows: nothing here can make it any wetter." },
        { "warm_pad.json", "warmer", "It already goes as far as this patch allows: nothing here can make it any warmer." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + " " + c.quality);
        loadFactory (c.sound);
        say (c.quality);
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        for (int i = 0; i < 40 && answer.outcome != Outcome::refused; ++i)
            say ("more");
        EXPECT_EQ (answer.outcome, Outcome::refused);
        EXPECT_EQ (answer.reply, c.reply);
    }
}

// The framework's XML reader and the state reader give the same document, references decoded,
// in every place a reference or a quote can stand.
TEST (StateTextParse, ReadsAsTheFrameworkReads)
{
    const char* const texts[] = {
        R"(<?xml version="1.0" encoding="UTF-8"?><S a="1" patch="{&quot;name&quot;: &quot;Tom &amp; Jerry&apos;s&quot;}"/>)",
        R"(<S a='it&apos;s "quoted"' b="&lt;&gt;&#65;&#x42;&#xe9;&#128512;" c=""><P id="x" value="&amp;"/><P id="y"/></S>)",
        "<S>\n  <!-- a comment with \"quotes\" & <b> -->\n  <P id=\"a&amp;b\">text &amp; more<![CDATA[ raw & \"x\" ]]></P>\n"
        "  <Q><R deep=\"&quot;\"/></Q>\n</S>",
        "<S\n  first = \"&quot;1\"\tsecond='2'\r\n  third=\"3&amp;\" />",
        R"(<S><A x="1"/><B y="&amp;"/><A x="&quot;"/></S>)",
    };
    for (const auto* text : texts)
    {
        SCOPED_TRACE (text);
        const int n = (int) std::strlen (text);
        ASSERT_TRUE (isReadableStateText (text, n));
        const auto expected = juce::XmlDocument::parse (juce::String::fromUTF8 (text, n));
        const auto got = parseStateText (text, n);
        ASSERT_TRUE (expected != nullptr && got != nullptr);
        EXPECT_EQ (got->toString(), expected->toString());
    }
}

// A state's patch is one attribute with every quote written as a reference: restoring it once
// measured the whole attribute again at every reference.
TEST_F (Oversize, RestoringAStateWorksInProportionToItsSize)
{
    test::expectLinearWork ([&] (int modules) {
        juce::StringArray list, cables;
        for (int i = 0; i < modules; ++i)
        {
            list.add (R"({"id": "o)" + juce::String (i) + R"(", "type": "osc", "why": "\"quoted\" & <kept>"})");
            cables.add (R"({"from": "o)" + juce::String (i) + R"(", "to": "out"})");
        }
        const auto text = R"({"format": 3, "modules": [)" + list.joinIntoString (", ")
                          + R"(, {"id": "out", "type": "output"}], "connections": [)" + cables.joinIntoString (", ") + "]}";
        EXPECT_TRUE (processor->loadPatchText (text, {}, true));
        juce::MemoryBlock blob;
        processor->getStateInformation (blob);
        MarlinProcessor restored;
        const auto work = test::workOf ([&] { restored.setStateInformation (blob.getData(), (int) blob.getSize()); });
        EXPECT_EQ (toJsonText (restored.currentPatch().document), toJsonText (processor->currentPatch().document));
        return work;
    }, 256, 3);
}

// A patch far beyond real time loads and plays (it is the user's work) and says so among its
// warnings; the warning goes with the patch.
TEST_F (Oversize, APatchFarBeyondRealTimeLoadsWithANotice)
{
    auto strings = [] (int count) {
        juce::StringArray list;
        for (int i = 0; i < count; ++i)
            list.add (R"({"id": "s)" + juce::String (i) + R"(", "type": "string"})");
        return R"({"format": 3, "voice": {"mode": "poly", "polyphony": 16}, "modules": [)" + list.joinIntoString (", ")
               + R"(, {"id": "out", "type": "output"}], "connections": [{"from": "s0", "to": "out"}]})";
    };
    auto costNotices = [this] {
        juce::StringArray found;
        for (const auto& w : processor->patchWarnings())
            if (w.startsWith ("This patch needs about "))
                found.add (w);
        return found;
    };

    ASSERT_TRUE (processor->loadPatchText (strings (100), {}, true));
    EXPECT_FALSE (processor->loadFailed());
    EXPECT_EQ (processor->currentPatch().patch.modules.size(), (size_t) 101);
    ASSERT_EQ (costNotices().size(), 1) << processor->patchWarnings().joinIntoString ("\n");
    EXPECT_TRUE (costNotices()[0].contains ("about 3 times")) << costNotices()[0];

    ASSERT_TRUE (processor->loadPatchText (strings (4), {}, true));
    EXPECT_TRUE (costNotices().isEmpty());
}

// A history version is compared with the patch with its CR LF read as LF, in one pass.
TEST (HistoryCompare, LineEndsDoNotCountAndTheWorkGrowsWithTheText)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        { "", "", true },
        { "a\r\nb\r\n", "a\nb\n", true },
        { "a\nb", "a\r\nb", true },
        { "a\r\r\nb", "a\r\nb", false },
        { "a\rb", "a\nb", false },
        { "a\r\nb", "a\n\nb", false },
        { "abc", "abd", false },
        { "ab", "abc", false },
        { "ab\r\n", "ab", false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (sameIgnoringLineEnds (c.a, c.b), c.same) << c.a << " | " << c.b;
        EXPECT_EQ (sameIgnoringLineEnds (c.b, c.a), c.same) << c.b << " | " << c.a;
    }

    test::expectLinearWork ([] (int lines) {
        const auto file = juce::String::repeatedString ("    \"cutoff\": 1000.0,\r\n", lines);
        const auto patch = juce::String::repeatedString ("    \"cutoff\": 1000.0,\n", lines);
        return test::workOf ([&] { EXPECT_TRUE (sameIgnoringLineEnds (file, patch)); });
    }, 10000, 4);
}
} // namespace kt
