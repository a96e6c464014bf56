/*
 * Feeds JSON texts to readJson and checks what comes back: either the value, written again on one
 * line by toJsonLine, or the exact error message. readJson returns an empty string on success and
 * fills the var handed to it. Small builders make lists and objects of a chosen size, so that a
 * limit from jsonLimits can be met and then passed by one step. The expected strings fix the
 * wording of the messages too, so new wording in the reader means new strings here.
 */
#include "PatchTestUtil.h"
#include "patch/JsonReader.h"
#include "patch/JsonWriter.h"

#include <limits>

using namespace kt;

namespace
{
// A failed read leaves value void, and toJsonLine writes void as null, just as it does for an
// empty text. The returned line therefore means nothing until error has been looked at.
juce::String readLine (const juce::String& text, juce::String& error)
{
    juce::var value;
    error = readJson (text, value);
    return toJsonLine (value);
}

// A list of count items, each made by item(i).
template <typename Item>
juce::String listOf (int count, Item item)
{
    // The text grows in a std::string and becomes a juce::String once, at the end. Lists here run
    // to 100,001 items, and appending to a juce::String has to find its end again for each piece.
    std::string text = "[";
    for (int i = 0; i < count; ++i)
    {
        if (i > 0)
            text += ',';
        // The conversion lets item return either a plain literal or a juce::String; the callers do
        // both.
        text += juce::String (item (i)).toStdString();
    }
    return juce::String (text + "]");
}

// An object of count members named by name(i), each 0.
template <typename Name>
juce::String objectOf (int count, Name name)
{
    std::string text = "{";
    for (int i = 0; i < count; ++i)
    {
        if (i > 0)
            text += ',';
        text += '"';
        // The name goes in as it is, with no escaping, so name(i) must give text without quotes or
        // backslashes. The callers give plain digits.
        text += juce::String (name (i)).toStdString();
        text += "\":0";
    }
    return juce::String (text + "}");
}
} // namespace

TEST (JsonReader, ReadsWhatJsonAllows)
{
    struct Case { const char* text; const char* value; };
    // The value column is what toJsonLine makes of the result, so it shows the kind of number as
    // well: 1e2 is held as a double and comes back as 100.0, while 1 stays whole. A zero keeps its
    // sign, so -2.5e-999 ends as -0.0. Of two members with the same name the last value wins, and
    // an empty or blank text is no error but a void value.
    const Case cases[] = {
        { R"({"a": [1, -2, 2147483648, -2147483649, 0.5, -0.0, 1e2, 2E-3, true, false, null]})",
          R"({"a": [1, -2, 2147483648, -2147483649, 0.5, -0.0, 100.0, 0.002, true, false, null]})" },
        { "[9223372036854775807, -9223372036854775808]", "[9223372036854775807, -9223372036854775808]" },
        // The largest double, and numbers so small that they are zero.
        { "[1.7976931348623157e308, 1e-400, -2.5e-999]", "[1.7976931348623157e308, 0.0, -0.0]" },
        // The largest with fewer digits (as the framework writes it) rounds up past it: it is still the largest.
        { "[1.797693134862316e308, -1.79769313486232e308]", "[1.7976931348623157e308, -1.7976931348623157e308]" },
        { " \r\n\t[0] \n", "[0]" },
        { R"(["a\"b\\c\/d\n\t\a", "\u00e9\u2603", "\ud83d\ude00", "\ud800x"])",
          "[\"a\\\"b\\\\c/d\\n\\t\\u0007\", \"\xc3\xa9\xe2\x98\x83\", \"\xf0\x9f\x98\x80\", \"\xef\xbf\xbdx\"]" },
        // Single quotes, as the framework's own parser reads them.
        { "['its', 'a\\'b']", "[\"its\", \"a'b\"]" },
        { R"({"k": 1, "k": 2})", R"({"k": 2})" },
        { "", "null" },
        { "   ", "null" },
        { "7", "7" },
    };

    for (auto& c : cases)
    {
        juce::String error;
        const auto line = readLine (c.text, error);
        EXPECT_EQ (error, "") << c.text;
        EXPECT_EQ (line.toStdString(), c.value) << c.text;
    }

    // Text that is no valid UTF-8 (halves of surrogate pairs, code points beyond U+10FFFF, as the
    // framework's decoding lets through) reads as U+FFFD, one for each byte.
    {
        // The literal is split before the b because \x80b would be taken as one longer hexadecimal
        // escape. \xed\xa0\x80 is half of a surrogate pair in three bytes and gives three U+FFFD;
        // \xf4\x90\x80\x80 stands for U+110000 and gives four. The size less one leaves out the
        // closing zero byte.
        const char raw[] = "[\"a\xed\xa0\x80\", \"\xf4\x90\x80\x80" "b\", {\"\xf7\xbf\xbf\xbf\": 1}]";
        juce::var value;
        ASSERT_EQ (readJson (juce::String::fromUTF8 (raw, (int) sizeof (raw) - 1), value), "");
        const juce::String bad = juce::String::fromUTF8 ("\xef\xbf\xbd");
        EXPECT_EQ (value[0].toString(), "a" + bad + bad + bad);
        EXPECT_EQ (value[1].toString(), bad + bad + bad + bad + "b");
        EXPECT_EQ (value[2].getDynamicObject()->getProperties().getName (0).toString(), bad + bad + bad + bad);
    }

    // Whole numbers keep the framework's types: int where it fits, int64 beyond.
    juce::var v;
    // 2147483647 is the largest int, so one more needs an int64. 1.0 is a double because of its
    // decimal point, although its value is whole.
    ASSERT_EQ (readJson ("[2147483647, 2147483648, 1.0]", v), "");
    EXPECT_TRUE (v[0].isInt());
    EXPECT_TRUE (v[1].isInt64());
    EXPECT_TRUE (v[2].isDouble());
}

TEST (JsonReader, RefusesWithWhereAndWhy)
{
    struct Case { const char* text; const char* error; };
    // Numbers out of range are reported by their path in the document, broken syntax by line and
    // column, both counted from 1. In {"x": 01} the first digit of the number is the seventh
    // character, hence column 7. A list or text that is never closed is reported where it opens,
    // but a missing value where the text ends: {"a": has five characters, so column 6. The limit
    // named for a double is rounded: the largest is about 1.7977e308, so 1.8e308 itself is already
    // beyond it.
    const Case cases[] = {
        { R"({"modules": [{"params": {"pitch": 1e999}}]})",
          "modules[0].params.pitch: 1e999 is too large a number (a patch holds numbers up to 1.8e308)." },
        { R"({"a": [0, -1e309]})", "a[1]: -1e309 is too large a number (a patch holds numbers up to -1.8e308)." },
        { R"({"a": 1.8e308})", "a: 1.8e308 is too large a number (a patch holds numbers up to 1.8e308)." },
        { R"({"a": [0, -1.5e400]})", "a[1]: -1.5e400 is too large a number (a patch holds numbers up to -1.8e308)." },
        { R"({"format": 18446744073709551618})",
          "format: 18446744073709551618 is too large a whole number (a patch holds whole numbers up to 9223372036854775807)." },
        { "[-9223372036854775809]",
          "[0]: -9223372036854775809 is too large a whole number (a patch holds whole numbers up to -9223372036854775808)." },
        { "{\"x\": 01}", "Invalid JSON: line 1, column 7: the number 01 at x starts with a zero, which JSON does not allow (write 1)." },
        { "{\"x\":\n [-00.5]}",
          "Invalid JSON: line 2, column 3: the number -00.5 at x[0] starts with a zero, which JSON does not allow (write -0.5)." },
        { "{\"a\": 1} x", "Invalid JSON: line 1, column 10: more text after the end of the document (\"x\")." },
        { "{}}", "Invalid JSON: line 1, column 3: more text after the end of the document (\"}\")." },
        { "[1, 2]\n[3]", "Invalid JSON: line 2, column 1: more text after the end of the document (\"[3]\")." },
        { "[1.]", "Invalid JSON: line 1, column 2: a number needs a digit after its decimal point." },
        { "[1e]", "Invalid JSON: line 1, column 2: a number needs digits after its exponent sign." },
        { "[- 1]", "Invalid JSON: line 1, column 2: a number needs a digit after its minus sign." },
        { "[1x]", "Invalid JSON: line 1, column 2: \"1x]\" is not a number." },
        { "[.5]", "Invalid JSON: line 1, column 2: a value cannot start with \".5]\"." },
        { "[inf]", "Invalid JSON: line 1, column 2: a value cannot start with \"inf]\"." },
        { R"(["a\qb"])", "Invalid JSON: line 1, column 4: \"\\q\" is no escape JSON knows (a backslash is written \\\\)." },
        { R"(["\u12"])", "Invalid JSON: line 1, column 3: \\u must be followed by four hexadecimal digits." },
        { R"(["\u0000"])", "Invalid JSON: line 1, column 3: a text cannot hold the character \\u0000." },
        { R"({"a": 1,})", "Invalid JSON: line 1, column 9: expected a member name in double quotes." },
        { R"({"": 1})", "Invalid JSON: line 1, column 2: a member name cannot be empty." },
        { R"({"a" 1})", "Invalid JSON: line 1, column 6: expected ':' after the member name." },
        { R"({"a": 1 "b": 2})", "Invalid JSON: line 1, column 9: expected ',' or '}'." },
        { "[1 2]", "Invalid JSON: line 1, column 4: expected ',' or ']'." },
        { "{\"a\": [1, 2", "Invalid JSON: line 1, column 7: the text ends inside the list opened here." },
        { "{\"a\": \"abc", "Invalid JSON: line 1, column 7: the text ends inside the quoted text opened here." },
        { "{\"a\":", "Invalid JSON: line 1, column 6: the text ends where a value should be." },
    };

    for (auto& c : cases)
    {
        // Starting from 5 shows that a failed read clears the value; a var that was void from the
        // start would pass even if readJson never touched it.
        juce::var value { 5 };
        EXPECT_EQ (readJson (c.text, value).toStdString(), c.error) << c.text;
        EXPECT_TRUE (value.isVoid()) << c.text;
    }
}

TEST (JsonReader, SizeLimits)
{
    using namespace jsonLimits;
    // Makes a quoted text of the given number of bytes, since "a" takes one byte in UTF-8. It
    // serves as a member name as well as a value.
    const auto text = [] (int bytes) { return "\"" + juce::String::repeatedString ("a", bytes) + "\""; };
    const auto index = [] (int i) { return juce::String (i); };

    struct Case { juce::String fits, tooLarge, error; };
    // The pairs differ by one unit, except for the member names, which grow by whole objects.
    // There, eight objects of 1,000 names give 8,000 different ones, below the limit of 8,192. The
    // ninth object adds the 8,193rd at its own name 8192, hence the path [8]. Objects of 1,000
    // also stay below the 1,024 members one object may have, which would otherwise be reported
    // first.
    const Case cases[] = {
        { "{\"name\": " + text (maxTextBytes) + "}", "{\"name\": " + text (maxTextBytes + 1) + "}",
          "name: a text longer than 65,536 bytes." },
        { "{" + text (maxKeyBytes) + ": 1}", "{" + text (maxKeyBytes + 1) + ": 1}", "the document: a member name longer than 256 bytes." },
        { "{\"l\": " + listOf (maxListItems, [] (int) { return "0"; }) + "}",
          "{\"l\": " + listOf (maxListItems + 1, [] (int) { return "0"; }) + "}", "l: a list of more than 100,000 items." },
        { "[" + objectOf (maxMembers, index) + "]", "[" + objectOf (maxMembers + 1, index) + "]",
          "[0]: more than 1,024 members in one object." },
        { listOf (maxDistinctNames / 1000, [&] (int i) { return objectOf (1000, [i] (int k) { return juce::String (i * 1000 + k); }); }),
          listOf (maxDistinctNames / 1000 + 1, [&] (int i) { return objectOf (1000, [i] (int k) { return juce::String (i * 1000 + k); }); }),
          "[8]: more than 8,192 different member names in one document." },
        { juce::String::repeatedString ("[", maxDepth) + juce::String::repeatedString ("]", maxDepth),
          juce::String::repeatedString ("[", maxDepth + 1) + juce::String::repeatedString ("]", maxDepth + 1),
          "[0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0]"
          "[0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0]: lists and objects nest more than 64 levels deep." },
    };

    for (auto& c : cases)
    {
        juce::var value;
        EXPECT_EQ (readJson (c.fits, value), "") << c.error;
        EXPECT_EQ (readJson (c.tooLarge, value), c.error);
    }

    // A stray byte grows into U+FFFD (three bytes): the limit holds for the text as read, so that
    // nothing is accepted that would be refused once written and read again.
    {
        // As given, the name is 100 bytes and would fit; as read it is 300, which is over 256.
        const auto strays = std::string (100, '\xf8');
        const auto text = juce::String::fromUTF8 (("{\"" + strays + "\": 1}").c_str());
        juce::var value;
        EXPECT_EQ (readJson (text, value), "the document: a member name longer than 256 bytes.");
    }

    // The whole text.
    {
        const auto fits = "[\"" + juce::String::repeatedString ("a", maxTextBytes) + "\"]";
        // In a list a copy costs its own length and a comma, and the outer brackets make that one
        // byte more in total. The division therefore finds how many copies still fit, and one more
        // goes over. A copy holds a text of the longest length allowed, so the size is reached
        // with few items and no other limit comes first. length() counts characters, which equal
        // bytes here.
        const auto copies = (int) (maxDocumentBytes / (size_t) (fits.length() + 1));
        juce::var value;
        EXPECT_EQ (readJson (listOf (copies, [&] (int) { return fits; }), value), "");
        EXPECT_EQ (readJson (listOf (copies + 1, [&] (int) { return fits; }), value),
                   "The text is 16.0 MB, more than the 16 MB a document can have.");
    }

    // Member names used again and again count once.
    juce::var value;
    // 16,384 objects with two members give 32,768 names in all, but just two different ones.
    EXPECT_EQ (readJson (listOf (maxDistinctNames * 2, [] (int) { return "{\"a\": 1, \"b\": 2}"; }), value), "");
}
