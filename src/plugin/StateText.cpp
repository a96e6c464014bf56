/*
 * Checks the XML text of a saved state strictly, then turns it into an element tree.
 * isReadableStateText must accept a text before parseStateText gets it, because the lifting code
 * walks references, quotes and attribute names without checking their form again. parseStateText
 * takes the attribute values that hold references out of the text, decodes them itself, lets the
 * JUCE parser read the rest, and puts the values back by counting start tags. Both functions cut
 * the text at its first zero byte, so they work on the same bytes.
 */
#include "plugin/StateText.h"

#include "patch/UnicodeText.h"
#include "patch/WorkCount.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace kt
{
namespace
{
// Moves one cursor, at, forward past whatever is accepted. After a false the cursor stays where
// the check failed, so the scan cannot be resumed. The form of tags and references is checked, but
// not that start and end tags pair up: "<a></b>" passes here and is left to the parser.
class Scanner
{
public:
    Scanner (const char* t, int n) noexcept : text (t), length (n) {}

    bool document() noexcept
    {
        skipSpace();
        // The character after "<?xml" must be a space or '?', so "<?xml-other" is not taken for a
        // declaration. It goes on to markup(), which refuses it because '?' cannot start a name.
        if (startsWith ("<?xml") && at + 5 < length && (isSpace (text[at + 5]) || text[at + 5] == '?'))
        {
            // The declaration is the only processing instruction we write, and only here.
            const int end = find ("?>", at + 5);
            if (end < 0 || contains ('<', at + 5, end))
                return false;
            at = end + 2;
        }
        while (at < length)
        {
            const char c = text[at];
            if (c == '&')
            {
                if (! reference())
                    return false;
            }
            else if (c == '<')
            {
                if (! markup())
                    return false;
            }
            else
                ++at;
        }
        return true;
    }

private:
    static bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    // Names are plain ASCII: one with an accented letter is refused even though the text is valid
    // UTF-8.
    static bool isNameStart (char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'; }
    static bool isNameChar (char c) noexcept { return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

    bool startsWith (const char* word) const noexcept
    {
        const int n = (int) std::strlen (word);
        // The length is compared first, which keeps memcmp inside a text that need not end with a
        // zero.
        return n <= length - at && std::memcmp (text + at, word, (size_t) n) == 0;
    }

    int find (const char* word, int from) const noexcept
    {
        const int n = (int) std::strlen (word);
        for (int i = from; i + n <= length; ++i)
            if (std::memcmp (text + i, word, (size_t) n) == 0)
                return i;
        return -1;
    }

    bool contains (char c, int from, int to) const noexcept
    {
        for (int i = from; i < to; ++i)
            if (text[i] == c)
                return true;
        return false;
    }

    void skipSpace() noexcept
    {
        while (at < length && isSpace (text[at]))
            ++at;
    }

    bool name() noexcept
    {
        if (at >= length || ! isNameStart (text[at]))
            return false;
        while (at < length && isNameChar (text[at]))
            ++at;
        return true;
    }

    // &amp; &lt; &gt; &quot; &apos;, &#NNN; or &#xHHH; naming a character other than zero.
    bool reference() noexcept
    {
        ++at;
        // The cursor is already past the '&'. Each word includes its ';', so "&amp" without one
        // matches nothing here and is refused below.
        for (const char* named : { "amp;", "lt;", "gt;", "quot;", "apos;" })
        {
            if (startsWith (named))
            {
                at += (int) std::strlen (named);
                return true;
            }
        }
        if (at >= length || text[at] != '#')
            return false;
        ++at;
        // Only a small 'x' marks a hexadecimal number; "&#X41;" fails below because 'X' is not a
        // digit.
        const bool hex = at < length && text[at] == 'x';
        if (hex)
            ++at;
        unsigned value = 0;
        int digits = 0;
        for (; at < length && text[at] != ';'; ++at, ++digits)
        {
            const char c = text[at];
            int d = -1;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            // Seven digits at most, leading zeros included, keep the value below 2^28, so it
            // cannot overflow. "&#x41;" gives 4 * 16 + 1 = 65.
            if (d < 0 || digits >= 7)
                return false;
            value = value * (hex ? 16u : 10u) + (unsigned) d;
        }
        // Refuses a reference with no ';', one with no digits, and numbers that name no character:
        // zero, the surrogates and those beyond the Unicode range.
        if (at >= length || digits == 0 || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        ++at;
        return true;
    }

    bool markup() noexcept
    {
        if (startsWith ("<!--"))
            return skipPast ("-->", at + 4);
        if (startsWith ("<![CDATA["))
            return skipPast ("]]>", at + 9);
        // Any other "<!" or "<?" ends up in startTag(), where name() refuses it, so a document
        // type never passes.
        ++at;
        if (at < length && text[at] == '/')
        {
            ++at;
            if (! name())
                return false;
            skipSpace();
            return close();
        }
        return startTag();
    }

    bool skipPast (const char* end, int from) noexcept
    {
        const int found = find (end, from);
        if (found < 0)
            return false;
        at = found + (int) std::strlen (end);
        return true;
    }

    bool close() noexcept
    {
        // Skips no space itself: "</a >" passes because markup() skipped it before, while "<a / >"
        // is refused.
        if (at >= length || text[at] != '>')
            return false;
        ++at;
        return true;
    }

    bool startTag() noexcept
    {
        if (! name())
            return false;
        for (;;)
        {
            // Remembered to tell whether any space was skipped. In <a b="1"c="2"> the cursor has
            // not moved when 'c' is reached, so the tag is refused. liftReferencedValues depends
            // on this rule, as it finds the start of an attribute's name by walking back to white
            // space.
            const int before = at;
            skipSpace();
            if (at >= length)
                return false;
            if (text[at] == '>')
                return close();
            if (text[at] == '/')
            {
                ++at;
                return close();
            }
            if (at == before || ! name())
                return false; // attributes are set apart by space
            skipSpace();
            if (at >= length || text[at] != '=')
                return false;
            ++at;
            skipSpace();
            if (! quoted())
                return false;
        }
    }

    bool quoted() noexcept
    {
        if (at >= length || (text[at] != '"' && text[at] != '\''))
            return false;
        // The value runs to the next quote of the same kind, so it may hold the other kind and
        // '>', but not '<'.
        const char quote = text[at++];
        while (at < length && text[at] != quote)
        {
            if (text[at] == '<')
                return false;
            if (text[at] == '&')
            {
                if (! reference())
                    return false;
            }
            else
                ++at;
        }
        if (at >= length)
            return false;
        ++at;
        return true;
    }

    const char* text;
    int length;
    int at = 0;
};
} // namespace

bool isReadableStateText (const char* text, int length) noexcept
{
    if (text == nullptr || length <= 0)
        return false;
    // The text ends at its first zero byte, as the framework reads it (some hosts and older
    // writers count the terminating zero in the stored length).
    if (const auto* zero = static_cast<const char*> (std::memchr (text, 0, (size_t) length)))
        length = (int) (zero - text);
    // A text that starts with a zero byte has length 0 by now. Comparing single bytes in the
    // scanner is sound only in valid UTF-8, where the bytes of longer characters are all above
    // 0x7F.
    if (length == 0 || ! isValidUtf8 (text, (size_t) length))
        return false;
    return Scanner (text, length).document();
}

namespace
{
// One decoded attribute value waiting to be put back. The element number is needed because the
// same attribute name can occur on many elements.
struct LiftedValue
{
    int element = 0; // the element's place among the start tags, in document order
    juce::String name;
    juce::String value;
};

// Appends the character a reference at text[at] (just past the '&') names and returns the index
// just past its ';'. The text was checked: the reference is one of the forms the check allows.
int decodeReference (const char* text, int at, std::string& out)
{
    static const std::pair<const char*, char> named[] = { { "amp;", '&' }, { "lt;", '<' }, { "gt;", '>' },
                                                          { "quot;", '"' }, { "apos;", '\'' } };
    for (const auto& [name, c] : named)
    {
        const int n = (int) std::strlen (name);
        if (std::strncmp (text + at, name, (size_t) n) == 0)
        {
            out.push_back (c);
            return at + n;
        }
    }
    ++at; // '#'
    const bool hex = text[at] == 'x';
    if (hex)
        ++at;
    char32_t value = 0;
    for (; text[at] != ';'; ++at)
    {
        const char c = text[at];
        // Whatever is neither 0-9 nor a-f is taken as A-F; this holds only because
        // Scanner::reference() has already refused other characters.
        const unsigned d = c >= '0' && c <= '9' ? (unsigned) (c - '0')
                           : c >= 'a' && c <= 'f' ? (unsigned) (c - 'a' + 10)
                                                  : (unsigned) (c - 'A' + 10);
        value = value * (hex ? 16u : 10u) + d;
    }
    // The number becomes UTF-8 bytes, like the rest of the value: 233 is appended as 0xC3 0xA9.
    const auto encoded = juce::String::charToString ((juce::juce_wchar) value);
    out.append (encoded.toRawUTF8());
    return at + 1;
}

// The text with every attribute value that holds a reference left empty, and those values.
struct Lifted
{
    std::string text;
    std::vector<LiftedValue> values;
};

// Copies the text and takes out only what needs decoding. <a b="x&amp;y" c="z"/> becomes <a b=""
// c="z"/> with one lifted value: element 0, name "b", value "x&y". The text must end with a zero
// byte and have passed isReadableStateText.
Lifted liftReferencedValues (const char* text, int length)
{
    Lifted lifted;
    lifted.text.reserve ((size_t) length);
    // The first start tag raises this to 0, the number restoreValues gives the root. Only start
    // tags count, so comments, CDATA, the declaration and end tags must not change it.
    int element = -1;
    int at = 0;
    auto copyPast = [&] (const char* end) {
        const char* found = std::strstr (text + at, end);
        const int stop = found != nullptr ? (int) (found - text) + (int) std::strlen (end) : length;
        lifted.text.append (text + at, (size_t) (stop - at));
        at = stop;
    };
    while (at < length)
    {
        if (text[at] != '<')
        {
            // Text between tags is copied with its references, which are left to the parser.
            const char* next = static_cast<const char*> (std::memchr (text + at, '<', (size_t) (length - at)));
            const int stop = next != nullptr ? (int) (next - text) : length;
            lifted.text.append (text + at, (size_t) (stop - at));
            at = stop;
            continue;
        }
        if (std::strncmp (text + at, "<!--", 4) == 0)
            copyPast ("-->");
        else if (std::strncmp (text + at, "<![CDATA[", 9) == 0)
            copyPast ("]]>");
        else if (std::strncmp (text + at, "<?", 2) == 0)
            copyPast ("?>");
        else if (text[at + 1] == '/')
            copyPast (">");
        else
        {
            // A start tag: its name, then name="value" pairs up to '>' or "/>".
            ++element;
            // Quoted values are consumed whole inside the loop, so a '>' within one does not end
            // the tag.
            while (at < length && text[at] != '>')
            {
                const char c = text[at];
                if (c != '"' && c != '\'')
                {
                    lifted.text.push_back (c);
                    ++at;
                    continue;
                }
                const int open = at + 1;
                const char* close = static_cast<const char*> (std::memchr (text + open, c, (size_t) (length - open)));
                const int end = close != nullptr ? (int) (close - text) : length;
                const bool referenced = std::memchr (text + open, '&', (size_t) (end - open)) != nullptr;
                // A value without references is copied as it stands, both quotes included.
                if (! referenced)
                    lifted.text.append (text + at, (size_t) (end + 1 - at));
                else
                {
                    // The attribute's name is what stands before the '=' ahead of the quote.
                    int nameEnd = at - 1;
                    // Steps back over the '=' and any space around it to the last character of the
                    // name, then on to the white space before the name. For b = "&lt;" both ends
                    // land on 'b'.
                    while (nameEnd > 0 && (text[nameEnd] == '=' || text[nameEnd] == ' ' || text[nameEnd] == '\t'
                                           || text[nameEnd] == '\n' || text[nameEnd] == '\r'))
                        --nameEnd;
                    int nameStart = nameEnd;
                    while (nameStart > 0 && text[nameStart - 1] != ' ' && text[nameStart - 1] != '\t'
                           && text[nameStart - 1] != '\n' && text[nameStart - 1] != '\r')
                        --nameStart;
                    std::string value;
                    value.reserve ((size_t) (end - open));
                    // Has no step of its own: decodeReference returns the index after the ';', and
                    // a plain byte advances by one.
                    for (int i = open; i < end;)
                    {
                        if (text[i] == '&')
                            i = decodeReference (text, i + 1, value);
                        else
                            value.push_back (text[i++]);
                    }
                    work::count ((std::uint64_t) (end - open));
                    lifted.values.push_back ({ element, juce::String::fromUTF8 (text + nameStart, nameEnd + 1 - nameStart),
                                               juce::String::fromUTF8 (value.data(), (int) value.size()) });
                    // The two quotes leave an empty value, so the attribute stays in its place and
                    // restoreValues only has to fill it.
                    lifted.text.push_back (c);
                    lifted.text.push_back (c);
                }
                at = end + 1;
            }
            // Copies the '>' that ended the loop; the '/' of a self-closing tag has already gone
            // through as an ordinary character.
            if (at < length)
                lifted.text.push_back (text[at++]);
        }
    }
    work::count ((std::uint64_t) lifted.text.size());
    return lifted;
}

// Sets the lifted values on the elements in document order (the order of their start tags).
void restoreValues (juce::XmlElement& e, const std::vector<LiftedValue>& values, size_t& next, int& element)
{
    const int here = element++;
    // The values were appended in rising element order, so those of this element stand together at
    // next. One element can have several.
    while (next < values.size() && values[next].element == here)
    {
        e.setAttribute (values[next].name, values[next].value);
        ++next;
    }
    // Text children are skipped because they have no start tag; numbering them would shift every
    // later value to the wrong element.
    for (auto* child : e.getChildIterator())
        if (! child->isTextElement())
            restoreValues (*child, values, next, element);
}
} // namespace

// Needs a non-null text that isReadableStateText accepted. Gives null when the parser cannot read
// the lifted text, which applyState treats as an unreadable state.
std::unique_ptr<juce::XmlElement> parseStateText (const char* text, int length)
{
    // Cuts where the check did; bytes after the zero were never checked.
    if (const auto* zero = static_cast<const char*> (std::memchr (text, 0, (size_t) length)))
        length = (int) (zero - text);
    // The copy below ends with a zero, which the searches in it rely on.
    const std::string terminated (text, (size_t) length);
    auto lifted = liftReferencedValues (terminated.c_str(), length);
    auto xml = juce::XmlDocument::parse (juce::String::fromUTF8 (lifted.text.data(), (int) lifted.text.size()));
    if (xml != nullptr)
    {
        // Both counters start at zero for the root and move on through the recursion.
        size_t next = 0;
        int element = 0;
        restoreValues (*xml, lifted.values, next, element);
    }
    return xml;
}
} // namespace kt
