/*
 * Checks the text the writer makes from a var tree: layout, rounding of numbers, escapes and
 * member order, in the patch form of toJsonText and the one-line form of toJsonLine. Most tests
 * compare whole strings, and some read the text back to see that nothing is lost beyond the
 * intended rounding. The last test holds patchTextCopy to the result of writing a tree and parsing
 * it again, using sameTree, which is stricter than comparing two vars with ==.
 */
#include "PatchTestUtil.h"
#include "patch/JsonReader.h"
#include "patch/JsonWriter.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace kt;
using kt::test::parseJson;

TEST (JsonWriter, CanonicalLayout)
{
    const auto doc = parseJson (R"({"format": 3, "name": "Süß ☃ 😀", "empty": {}, "none": [], "list": [1, [2, {"a": true}], null],
                                    "nested": {"x": -0.5, "y": 12}})");
    // Lines end in \r\n, with none after the last brace, and a level is indented by two spaces. An
    // empty object still takes two lines, while an empty list stays on one as [].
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
    // Values are rounded to four decimals, in plain form or in front of an exponent. 0.00006
    // rounds to 0.0001, but 0.000006 would round to zero and is written as 6.0e-6 instead. Large
    // numbers change form too: 192000.0 stays plain, 1234567.0 becomes 1.2346e6, and 999999.99999
    // becomes 1.0e6 because rounding carries it up to a million. A double keeps at least one
    // decimal, so that it reads back as a double.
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

    // Whole numbers are written in full and without a decimal point, however large: 1 << 40 does
    // not turn into an exponent form as a double of that size would.
    juce::Array<juce::var> integers { juce::var ((juce::int64) 1 << 40), juce::var (-7) };
    EXPECT_EQ (toJsonText (integers).toStdString(), "[\r\n  1099511627776,\r\n  -7\r\n]");
}

TEST (JsonWriter, EveryNumberIsWrittenAsANumberThatReadsBack)
{
    // JSON has no infinity or NaN: a null in their place would leave a patch that can never be opened.
    const auto inf = std::numeric_limits<double>::infinity();
    const auto largest = std::numeric_limits<double>::max();
    struct Case { double value; const char* text; double readBack; };
    // Infinity becomes the largest double of the same sign and NaN becomes 0.0. For 1.79769e308
    // the usual four decimals would give 1.7977e308, which no double can hold, so more digits are
    // kept. 1.5e308 has no such trouble and keeps the short form.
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
        // The read must succeed before back[0] means anything, so a failure ends the test here.
        ASSERT_EQ (readJson (text, back), "") << text;
        EXPECT_EQ (static_cast<double> (back[0]), c.readBack) << text;
    }
}

TEST (JsonWriter, Escapes)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("t", juce::String ("q\"b\\s/\t\n\r\b\f") + juce::String::charToString (1) + juce::String::charToString (0x1f) + juce::String::fromUTF8 ("é\x7f"));
    // The var shares ownership of the object by reference count. It must outlive the last use of o
    // at the end of the test.
    const juce::var holder (o);
    const auto text = toJsonText (holder);
    EXPECT_EQ (text.toStdString(), "{\r\n  \"t\": \"q\\\"b\\\\s/\\t\\n\\r\\b\\f\\u0001\\u001fé\x7f\"\r\n}");
    // Read back, the text is the same.
    EXPECT_EQ (parseJson (text)["t"].toString(), o->getProperty ("t").toString());
}

TEST (JsonWriter, IgnoresTheProcessLocale)
{
    const auto* previous = std::setlocale (LC_ALL, nullptr);
    // The name is copied because setlocale returns a pointer to storage that a later call may
    // overwrite, and it is needed again to restore the locale.
    const std::string saved = previous != nullptr ? previous : "C";
    // A call that fails changes nothing, so the skip has no locale to restore.
    if (std::setlocale (LC_ALL, "de_DE.UTF-8") == nullptr && std::setlocale (LC_ALL, "fr_FR.UTF-8") == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma installed";
    juce::Array<juce::var> a;
    a.add (2.25);
    const auto text = toJsonText (a);
    // The locale belongs to the whole process, so it is put back before the check. With a decimal
    // comma the number would read 2,25, which in a JSON list is two numbers.
    std::setlocale (LC_ALL, saved.c_str());
    EXPECT_EQ (text.toStdString(), "[\r\n  2.25\r\n]");
}

TEST (JsonWriter, OneLineForm)
{
    const auto v = parseJson (R"({"a": [1, 2.5, "x"], "b": {}, "c": 0.1234567891234})");
    // The one-line form does not round to four decimals: 0.1234567891234 keeps all its digits. An
    // empty object is {} here, without the line break of the patch form.
    EXPECT_EQ (toJsonLine (v).toStdString(), R"({"a": [1, 2.5, "x"], "b": {}, "c": 0.1234567891234})");
}

TEST (JsonWriter, KeyOrderFollowsTheDocument)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("zeta", 1);
    o->setProperty ("alpha", 2);
    // Setting zeta a second time changes its value but not its place, so it is still written
    // first.
    o->setProperty ("zeta", 3);
    EXPECT_EQ (toJsonText (juce::var (o)).toStdString(), "{\r\n  \"zeta\": 3,\r\n  \"alpha\": 2\r\n}");
}

namespace
{
// Same kind and, for numbers, the same bits; objects with the same names in the same order.
::testing::AssertionResult sameTree (const juce::var& a, const juce::var& b, const juce::String& where = "$")
{
    // int, int64 and double count as different kinds because == on two vars converts between them
    // and would let 1 pass for 1.0. Whatever is none of the kinds listed, such as undefined, falls
    // into 8.
    const auto kind = [] (const juce::var& v)
    {
        return v.isVoid() ? 0 : v.isBool() ? 1 : v.isInt() ? 2 : v.isInt64() ? 3 : v.isDouble() ? 4 : v.isString() ? 5
             : v.getArray() != nullptr ? 6 : v.getDynamicObject() != nullptr ? 7 : 8;
    };
    if (kind (a) != kind (b))
        return ::testing::AssertionFailure() << where << ": kind " << kind (a) << " vs " << kind (b);
    if (a.isDouble())
    {
        const double x = a, y = b;
        // Bits are compared, not values: 0.0 == -0.0 is true although their texts differ, and a
        // NaN is not even equal to itself.
        if (std::memcmp (&x, &y, sizeof (x)) != 0)
            return ::testing::AssertionFailure() << where << ": " << jsonNumberText (x, 0) << " vs " << jsonNumberText (y, 0);
        return ::testing::AssertionSuccess();
    }
    if (const auto* list = a.getArray())
    {
        // The kinds are known to match, so b holds a list too and its pointer is not null. The
        // same goes for the object below.
        if (list->size() != b.getArray()->size())
            return ::testing::AssertionFailure() << where << ": lengths differ";
        for (int i = 0; i < list->size(); ++i)
            if (auto r = sameTree (list->getReference (i), b.getArray()->getReference (i), where + "[" + juce::String (i) + "]"); ! r)
                return r;
        return ::testing::AssertionSuccess();
    }
    if (auto* object = a.getDynamicObject())
    {
        const auto& pa = object->getProperties();
        const auto& pb = b.getDynamicObject()->getProperties();
        if (pa.size() != pb.size())
            return ::testing::AssertionFailure() << where << ": member counts differ";
        for (int i = 0; i < pa.size(); ++i)
        {
            // Names are compared position by position, so the same members in another order count
            // as a difference.
            if (pa.getName (i) != pb.getName (i))
                return ::testing::AssertionFailure() << where << ": member " << i << " names differ";
            if (auto r = sameTree (pa.getValueAt (i), pb.getValueAt (i), where + "." + pa.getName (i).toString()); ! r)
                return r;
        }
        return ::testing::AssertionSuccess();
    }
    if (a != b)
        return ::testing::AssertionFailure() << where << ": values differ";
    return ::testing::AssertionSuccess();
}
} // namespace

// The copy the processor takes of a patch stands for writing the patch text and reading it back:
// whatever the text would have rounded, or turned from one kind of number into another, the copy
// must do the same, bit for bit, or an edit made on it would differ from one made on the text.
TEST (JsonWriter, PatchTextCopyIsWhatTheTextReadsBackAs)
{
    const auto inf = std::numeric_limits<double>::infinity();
    juce::Array<juce::var> numbers;
    for (const double v : { 0.0, -0.0, 0.5, -0.00004, 0.00005, 0.00015, 0.00025, 1.00005, 2.00015, 1.0 / 3.0, -2.0 / 3.0,
                            440.0, 0.1 + 0.2, 12.34565, 999.99995, 999999.99995, -999999.99999, 1234567.89, 1.0e-5,
                            9.9999e-6, 3.7e-27, 1.79769e308, std::numeric_limits<double>::max(), inf, -inf, std::nan ("") })
        numbers.add (v);
    // Doubles of every size, with their last bits set, where rounding to the fourth decimal ties.
    juce::Random random (51);
    // The fixed seed gives the same numbers on every run. nextInt leaves out the end of its range,
    // so the powers of ten go from -7 to 8.
    for (int i = 0; i < 2000; ++i)
    {
        const double magnitude = std::pow (10.0, random.nextInt ({ -7, 9 }));
        const double v = (random.nextDouble() - 0.5) * magnitude;
        numbers.add (v);
        // Rounds to a multiple of 0.00005, half a step of the fourth decimal. For example 0.12343
        // * 20000 is 2468.6, which rounds to 2469 and gives 0.12345, midway between 0.1234 and
        // 0.1235.
        numbers.add (std::round (v * 2.0e4) / 2.0e4); // on a tie at the fourth decimal, near enough
    }
    for (const juce::int64 n : { (juce::int64) 0, (juce::int64) -7, (juce::int64) 2147483647, (juce::int64) -2147483647,
                                 (juce::int64) -2147483648LL, (juce::int64) 2147483648LL, (juce::int64) 1 << 40,
                                 std::numeric_limits<juce::int64>::max() })
    {
        // Text does not say how wide a number was held: -7 stored as an int64 reads back as an
        // int, and the copy has to make the same change.
        numbers.add (n);
        if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
            numbers.add ((int) n); // the same number held in 32 bits
    }

    auto* inner = new juce::DynamicObject();
    inner->setProperty ("why", juce::String ("q\"b\\s/\t\n") + juce::String::charToString (1) + juce::String::fromUTF8 ("é ☃ 😀"));
    inner->setProperty ("on", true);
    inner->setProperty ("none", juce::var());
    inner->setProperty ("empty", juce::var (new juce::DynamicObject()));
    inner->setProperty ("list", juce::Array<juce::var> {});
    auto* top = new juce::DynamicObject();
    top->setProperty ("numbers", numbers);
    top->setProperty ("nested", juce::Array<juce::var> { juce::var (inner), juce::var (juce::Array<juce::var> { 1, 2.5 }) });
    const juce::var built (top);

    juce::Array<juce::var> documents { built, juce::var (numbers) };
    for (const auto& file : juce::File (MARLIN_BANK_DIR).findChildFiles (juce::File::findFiles, false, "*.json"))
        documents.add (juce::JSON::parse (file));
    // Two documents are built above, so at least 19 must come from the bank folder. A wrong or
    // empty folder fails here rather than leaving the loop with little to check.
    ASSERT_GT (documents.size(), 20);

    for (const auto& document : documents)
    {
        const auto copy = patchTextCopy (document);
        // The text is parsed by the framework's own parser here, not by readJson, so the copy is
        // held to a second reader.
        EXPECT_TRUE (sameTree (copy, juce::JSON::parse (toJsonText (document))));
        // Writing the copy must give the same text again, so numbers already rounded once must not
        // move when rounded a second time.
        EXPECT_EQ (toJsonText (copy), toJsonText (document));
    }

    // Independent of the original.
    auto copy = patchTextCopy (built);
    // The var returned by [0] shares its object with copy, so the change lands in the copy itself.
    // If patchTextCopy had shared objects with built, "on" would now be false there too.
    copy.getProperty ("nested", {})[0].getDynamicObject()->setProperty ("on", false);
    EXPECT_TRUE (static_cast<bool> (built.getProperty ("nested", {})[0].getProperty ("on", {})));

    // What the reader takes as no document at all stays none; what the writer cannot put down
    // as readable text leaves none either, as the text would.
    for (const auto& odd : { juce::var(), juce::var (3), juce::var ("text") })
        EXPECT_TRUE (patchTextCopy (odd).isVoid());
    auto* withUndefined = new juce::DynamicObject();
    withUndefined->setProperty ("x", juce::var::undefined());
    EXPECT_TRUE (patchTextCopy (juce::var (withUndefined)).isVoid());
    auto* unnamed = new juce::DynamicObject();
    // A default Identifier has an empty name. The first check shows that the written text cannot
    // be parsed, the second that the copy gives up in the same way.
    unnamed->setProperty (juce::Identifier(), 1);
    const juce::var withUnnamed (unnamed);
    EXPECT_TRUE (juce::JSON::parse (toJsonText (withUnnamed)).isVoid());
    EXPECT_TRUE (patchTextCopy (withUnnamed).isVoid());
}
