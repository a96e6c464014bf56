#include "plugin/StateText.h"

#include "patch/UnicodeText.h"

#include <cstring>
#include <initializer_list>

namespace kt
{
namespace
{
class Scanner
{
public:
    Scanner (const char* t, int n) noexcept : text (t), length (n) {}

    bool document() noexcept
    {
        skipSpace();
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
    static bool isNameStart (char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'; }
    static bool isNameChar (char c) noexcept { return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

    bool startsWith (const char* word) const noexcept
    {
        const int n = (int) std::strlen (word);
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
            if (d < 0 || digits >= 7)
                return false;
            value = value * (hex ? 16u : 10u) + (unsigned) d;
        }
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
    if (length == 0 || ! isValidUtf8 (text, (size_t) length))
        return false;
    return Scanner (text, length).document();
}
} // namespace kt
