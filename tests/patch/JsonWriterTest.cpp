#include "PatchTestUtil.h"
#include "patch/JsonReader.h"
#include "patch/JsonWriter.h"

#include <cmath>
#include <limits>

using namespace kt;
using kt::test::parseJson;

TEST (JsonWriter, CanonicalLayout)
{
    const auto doc = parseJson (R"({"format": 3, "name": "Süß ☃ 😀", "empty": {}, "none": [], "list": [1, [2, {"a": true}], null],
                                    "nested": {"x": -0.5, "y": 12}})");
    const juce::String expected = "{\r\n"
                                  "  \"format\": 3,\r\n"
                                  "  \"name\": \"Süß ☃ 😀\",\r\n"
                                  "  \"empty\": {\r\n"
                                  "  },\r\n"
                                  "  \"none\": [],\r\n"
                                  "  \"list\": [\r\n"
                                  "    1,\r\n"
                                  "    [\r\n"
                                  "      2,\r\n"
                                  "      {\r\n"
                                  "        \"a\": true\r\n"
                                  "      }\r\n"
                                  "    ],\r\n"
                                  "    null\r\n"
                                  "  ],\r\n"
                                  "  \"nested\": {\r\n"
                                  "    \"x\": -0.5,\r\n"
                                  "    \"y\": 12\r\n"
                                  "  }\r\n"
                                  "}";
    EXPECT_EQ (toJsonText (doc).toStdString(), expected.toStdString());
}

TEST (JsonWriter, Numbers)
{
    struct Case { double value; const char* text; };
    const Case cases[] = {
        { 0.123456, "0.1235" }, { 1.0, "1.0" }, { -10.0, "-10.0" }, { 1.1, "1.1" }, { 2.5, "2.5" }, { 0.1, "0.1" },
        { 1231.1441, "1231.1441" }, { 2.00001, "2.0" }, { 0.00006, "0.0001" }, { 0.000006, "6.0e-6" }, { 0.0, "0.0" },
        { 1234567.0, "1.2346e6" }, { 1.0e40, "1.0e40" }, { -3.7e-27, "-3.7e-27" }, { 192000.0, "192000.0" },
        { 999.99999, "1000.0" }, { 999999.99999, "1.0e6" }, { -999999.99999, "-1.0e6" },
    };
    for (auto& c : cases)
    {
        juce::Array<juce::var> a;
        a.add (c.value);
        EXPECT_EQ (toJsonText (a).toStdString(), std::string ("[\r\n  ") + c.text + "\r\n]") << c.value;
    }

    juce::Array<juce::var> integers { juce::var ((juce::int64) 1 << 40), juce::var (-7) };
    EXPECT_EQ (toJsonText (integers).toStdString(), "[\r\n  1099511627776,\r\n  -7\r\n]");
}

TEST (JsonWriter, EveryNumberIsWrittenAsANumberThatReadsBack)
{
    // JSON has no infinity or NaN: a null in their place would leave a patch that can never be opened.
    const auto inf = std::numeric_limits<double>::infinity();
    const auto largest = std::numeric_limits<double>::max();
    struct Case { double value; const char* text; double readBack; };
    const Case cases[] = {
        { inf, "1.7976931348623157e308", largest },
        { -inf, "-1.7976931348623157e308", -largest },
        { std::nan (""), "0.0", 0.0 },
        { largest, "1.7976931348623157e308", largest },
        // Four decimals would round it up beyond the largest number.
        { 1.79769e308, "1.79769e308", 1.79769e308 },
        { -1.79769e308, "-1.79769e308", -1.79769e308 },
        { 1.5e308, "1.5e308", 1.5e308 },
    };

    for (auto& c : cases)
    {
        juce::Array<juce::var> a;
        a.add (c.value);
        const auto text = toJsonText (a);
        EXPECT_EQ (text.toStdString(), std::string ("[\r\n  ") + c.text + "\r\n]") << c.value;
        EXPECT_FALSE (text.contains ("null"));
        juce::var back;
        ASSERT_EQ (readJson (text, back), "") << text;
        EXPECT_EQ (static_cast<double> (back[0]), c.readBack) << text;
    }
}

TEST (JsonWriter, Escapes)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("t", juce::String ("q\"b\\s/\t\n\r\b\f") + juce::String::charToString (1) + juce::String::charToString (0x1f) + juce::String::fromUTF8 ("é\x7f"));
    const juce::var holder (o);
    const auto text = toJsonText (holder);
    EXPECT_EQ (text.toStdString(), "{\r\n  \"t\": \"q\\\"b\\\\s/\\t\\n\\r\\b\\f\\u0001\\u001fé\x7f\"\r\n}");
    // Read back, the text is the same.
    EXPECT_EQ (parseJson (text)["t"].toString(), o->getProperty ("t").toString());
}

TEST (JsonWriter, IgnoresTheProcessLocale)
{
    const auto* previous = std::setlocale (LC_ALL, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";
    if (std::setlocale (LC_ALL, "de_DE.UTF-8") == nullptr && std::setlocale (LC_ALL, "fr_FR.UTF-8") == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma installed";
    juce::Array<juce::var> a;
    a.add (2.25);
    const auto text = toJsonText (a);
    std::setlocale (LC_ALL, saved.c_str());
    EXPECT_EQ (text.toStdString(), "[\r\n  2.25\r\n]");
}

TEST (JsonWriter, OneLineForm)
{
    const auto v = parseJson (R"({"a": [1, 2.5, "x"], "b": {}, "c": 0.1234567891234})");
    EXPECT_EQ (toJsonLine (v).toStdString(), R"({"a": [1, 2.5, "x"], "b": {}, "c": 0.1234567891234})");
}

TEST (JsonWriter, KeyOrderFollowsTheDocument)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("zeta", 1);
    o->setProperty ("alpha", 2);
    o->setProperty ("zeta", 3);
    EXPECT_EQ (toJsonText (juce::var (o)).toStdString(), "{\r\n  \"zeta\": 3,\r\n  \"alpha\": 2\r\n}");
}
