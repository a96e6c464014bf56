/*
 * Runs a table of byte strings through isReadableStateText and compares each verdict with the
 * expected one. The accepted rows show a small subset of XML: a leading declaration, elements,
 * quoted attributes, comments, CDATA, the five named entities and numeric references, in
 * well-formed UTF-8. The refused rows include markup outside that subset, constructs cut off
 * before their end, and bytes or references that give no valid character. Three direct calls after
 * the table settle how the length and a null pointer count.
 */
#include "plugin/StateText.h"

#include <gtest/gtest.h>

#include <string>

namespace kt
{
namespace
{
TEST (StateText, OnlyTheFormsOurStatesUseReachTheParser)
{
    struct Case
    {
        const char* what;
        // A std::string carries its own length, so a text can hold zero bytes. Two rows give the
        // length by hand: 10 keeps the element, the zero and five bytes of junk after it, which
        // must not change the verdict.
        std::string text;
        bool readable;
    };
    // Neighbouring rows mark the limits: a reference of seven digits passes and one of eight
    // fails, 10FFFF passes and 110000 fails. Of the raw bytes, C0 AF is a two-byte form of the
    // slash, ED A0 80 would be U+D800 and F4 90 80 80 would be U+110000.
    const Case cases[] = {
        { "declaration and element", "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <S a=\"1\" b='2'/>", true },
        { "nested elements, text, comment and CDATA", "<S><P id=\"x\">t &amp; &lt;&gt;&quot;&apos;</P><!-- < --><![CDATA[<&]]></S>", true },
        { "numeric references", "<S a=\"&#10;&#x1F600;&#65;\"/>", true },
        { "two to four byte UTF-8", "<S a=\"\xc3\xa9\xe2\x99\xaa\xf0\x9f\x98\x80\"/>", true },
        { "space before a tag end", "<S a=\"1\" ></S >", true },

        { "processing instruction in an element", "<a><?x?>b</a>", false },
        { "processing instruction before the root", "<?x?><S/>", false },
        { "declaration not first", "<S/><?xml version=\"1.0\"?>", false },
        { "doctype", "<!DOCTYPE S><S/>", false },
        { "other declaration", "<!ELEMENT S ANY><S/>", false },
        { "unterminated comment", "<S><!-- x", false },
        { "unterminated CDATA", "<S><![CDATA[ x", false },
        { "unterminated tag", "<S a=\"1\"", false },
        { "unterminated value", "<S a=\"1/>", false },
        { "unquoted value", "<S a=1/>", false },
        { "tag in a value", "<S a=\"<b>\"/>", false },
        { "attributes run together", "<S a=\"1\"b=\"2\"/>", false },
        { "space after the bracket", "< S/>", false },
        { "end tag with junk", "<S></S x>", false },
        { "unknown entity", "<S>&nbsp;</S>", false },
        { "entity without end", "<S>&amp</S>", false },
        { "hex reference cut off", "<S>&#x", false },
        { "empty reference", "<S>&#;</S>", false },
        { "reference to zero", "<S>&#0;</S>", false },
        { "reference to the last code point", "<S>&#x10FFFF;</S>", true },
        { "reference above Unicode", "<S>&#x110000;</S>", false },
        { "reference to a surrogate", "<S>&#xD800;</S>", false },
        { "reference of seven digits", "<S>&#0000065;</S>", true },
        { "reference too long", "<S>&#00000065;</S>", false },
        { "upper-case hex mark", "<S>&#X41;</S>", false },
        { "stray byte", "<a>\xff", false },
        { "stray continuation", "<S>\x80</S>", false },
        { "truncated sequence", "<S>\xe2\x99</S>", false },
        { "over-long slash", "<S>\xc0\xaf</S>", false },
        { "surrogate", "<S>\xed\xa0\x80</S>", false },
        { "above U+10FFFF", "<S>\xf4\x90\x80\x80</S>", false },
        { "text ends at a zero byte", std::string ("<S/>\0\xff<?x?>", 10), true },
        { "zero byte first", std::string ("\0<S/>", 5), false },
        { "empty", "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isReadableStateText (c.text.data(), (int) c.text.size()), c.readable) << c.what;

    // The length bounds the scan: a readable text followed by anything is judged by its first bytes.
    const std::string withTail = std::string ("<S/>") + "\xff<?";
    EXPECT_TRUE (isReadableStateText (withTail.data(), 4));
    // One byte more takes in 0xFF, which can't occur in UTF-8.
    EXPECT_FALSE (isReadableStateText (withTail.data(), 5));
    EXPECT_FALSE (isReadableStateText (nullptr, 4));
}
} // namespace
} // namespace kt
