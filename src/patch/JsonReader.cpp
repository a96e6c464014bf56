/*
 * Reads JSON text into a juce::var by recursive descent, in one pass over the bytes. readJson
 * checks the size and runs a Parser, whose value() chooses a reader by the first character;
 * object() and list() call value() again for what they hold. The readers share the position p, the
 * text buffer, the nesting depth and the path to the current value. The first failure stores its
 * message in error and travels up as false, and nothing is read after it. Text values in single
 * quotes are accepted besides standard JSON.
 */
#include "patch/JsonReader.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kt
{
namespace
{
using namespace jsonLimits;

// Appends bytes as well-formed UTF-8: each byte that starts no complete, shortest, valid sequence
// becomes U+FFFD. The framework's strings assume well-formed text: some of their copies count
// characters but copy bytes, and write past their buffer on a stray byte.
void appendValidUtf8 (std::string& out, const char* from, const char* to)
{
    // Compared as unsigned bytes, since a plain char may be signed and would make bytes from 0x80
    // up negative.
    const auto* p = reinterpret_cast<const unsigned char*> (from);
    const auto* end = reinterpret_cast<const unsigned char*> (to);
    // The bounds test comes first, so a sequence cut off at the end counts as invalid instead of
    // being read past it.
    const auto continuation = [&] (int i, unsigned char low = 0x80, unsigned char high = 0xbf)
    { return p + i < end && p[i] >= low && p[i] <= high; };

    while (p < end)
    {
        const auto c = *p;
        int length = 0;
        // The narrowed second-byte ranges follow the UTF-8 rules: after e0 and f0 they exclude
        // overlong forms, after ed the surrogates, after f4 anything above U+10FFFF. Lead bytes
        // c0, c1 and f5 upwards match no branch and keep length 0.
        if (c < 0x80) length = 1;
        else if (c >= 0xc2 && c <= 0xdf) length = continuation (1) ? 2 : 0;
        else if (c == 0xe0) length = continuation (1, 0xa0) && continuation (2) ? 3 : 0;
        else if (c == 0xed) length = continuation (1, 0x80, 0x9f) && continuation (2) ? 3 : 0;
        else if (c >= 0xe1 && c <= 0xef) length = continuation (1) && continuation (2) ? 3 : 0;
        else if (c == 0xf0) length = continuation (1, 0x90) && continuation (2) && continuation (3) ? 4 : 0;
        else if (c >= 0xf1 && c <= 0xf3) length = continuation (1) && continuation (2) && continuation (3) ? 4 : 0;
        else if (c == 0xf4) length = continuation (1, 0x80, 0x8f) && continuation (2) && continuation (3) ? 4 : 0;

        if (length == 0)
        {
            out += "\xef\xbf\xbd";
            // Steps over one byte, not the whole broken sequence, so that a good character right
            // behind it survives: e2 82 41 gives two U+FFFD and then "A".
            ++p;
        }
        else
        {
            out.append (reinterpret_cast<const char*> (p), (size_t) length);
            p += length;
        }
    }
}

juce::String validText (std::string_view bytes)
{
    std::string valid;
    appendValidUtf8 (valid, bytes.data(), bytes.data() + bytes.size());
    return juce::String::fromUTF8 (valid.data(), (int) valid.size());
}

// A token quoted in a message: long ones are cut.
juce::String excerpt (std::string_view token)
{
    // Counted in bytes, so the cut can fall inside a character; validText then replaces the broken
    // remainder.
    constexpr size_t longest = 40;
    if (token.size() <= longest)
        return validText (token);
    return validText (token.substr (0, longest)) + juce::String::fromUTF8 ("\xe2\x80\xa6");
}

juce::String thousands (juce::int64 n)
{
    auto digits = juce::String (n);
    // Works from the right, so an inserted comma does not shift the places still to come: 1234567
    // becomes 1234,567 and then 1,234,567.
    for (int i = digits.length() - 3; i > 0; i -= 3)
        digits = digits.substring (0, i) + "," + digits.substring (i);
    return digits;
}

// Parses one document from a byte range it does not own; the bytes must outlive the parser. Its
// bool methods return true with p just behind what they read, or false with error set, and a
// caller must then return at once, because depth and path are not restored after a failure.
class Parser
{
public:
    Parser (const char* text, size_t size) : start (text), p (text), end (text + size) {}

    // Returns an empty string on success and the error message otherwise. A document of nothing
    // but white space is accepted and gives a void var.
    juce::String read (juce::var& result)
    {
        skipSpace();
        if (p == end)
        {
            result = juce::var();
            return {};
        }
        if (! value (result))
            return error;

        skipSpace();
        if (p != end)
            return invalid ("more text after the end of the document (\"" + excerpt ({ p, (size_t) std::min<ptrdiff_t> (end - p, 20) }) + "\")");
        return {};
    }

private:
    // One level of the path to the value being read: a list item when index is 0 or more,
    // otherwise the object member called key.
    struct Step
    {
        juce::Identifier key;
        int index = -1;
    };

    const char* const start;
    const char* p;
    const char* const end;
    // Counts the open lists and objects. enter() raises it and the successful exits of object()
    // and list() lower it, the early exit for an empty object included.
    int depth = 0;
    std::vector<Step> path;
    // Holds one Identifier for each different member name, so a repeated name is not built again.
    // Its size is also what maxDistinctNames limits.
    std::unordered_map<std::string, juce::Identifier> names;
    // Holds the last text read by text(). The next call clears it, so a caller must take the
    // content out before reading on.
    std::string buffer;
    juce::String error;

    // Writes the path in the form modules[2].name, with no dot before the first member. An empty
    // path means the outermost value.
    juce::String pathText() const
    {
        juce::String out;
        for (auto& step : path)
        {
            if (step.index >= 0)
                out << "[" << step.index << "]";
            else
                out << (out.isEmpty() ? "" : ".") << step.key.toString();
        }
        return out.isEmpty() ? juce::String ("the document") : out;
    }

    // Walks from the start of the text to find the position, which costs nothing until an error
    // occurs. UTF-8 continuation bytes do not advance the column, so it counts characters: in "éx"
    // the x is at column 2, although it is the third byte.
    juce::String where (const char* at) const
    {
        int line = 1, column = 1;
        for (auto* c = start; c < at; ++c)
        {
            if (*c == '\n') { ++line; column = 1; }
            else if ((static_cast<unsigned char> (*c) & 0xc0) != 0x80) ++column;
        }
        return "line " + juce::String (line) + ", column " + juce::String (column);
    }

    // Errors in the syntax: the text is no JSON.
    juce::String invalid (const juce::String& what, const char* at = nullptr)
    {
        error = "Invalid JSON: " + where (at != nullptr ? at : p) + ": " + what + ".";
        return error;
    }

    // Gives back false so that a reader can report and leave in one statement. Without at, the
    // message points to p.
    bool fail (const juce::String& what, const char* at = nullptr)
    {
        invalid (what, at);
        return false;
    }

    // Errors about one value that is valid JSON but more than a patch can hold.
    bool refuse (const juce::String& what)
    {
        error = pathText() + ": " + what + ".";
        return false;
    }

    void skipSpace()
    {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    }

    // Moves p only on a match, so value() can try one word after another. It does not look at what
    // follows: in "trueish" the word true matches and the caller then stumbles over the rest.
    bool literal (std::string_view word)
    {
        if ((size_t) (end - p) < word.size() || std::string_view (p, word.size()) != word)
            return false;
        p += word.size();
        return true;
    }

    bool value (juce::var& out)
    {
        skipSpace();
        if (p == end)
            return fail ("the text ends where a value should be");

        const auto c = *p;
        if (c == '{') return object (out);
        if (c == '[') return list (out);
        if (c == '"' || c == '\'')
        {
            // text() closes on the same quote character it opened with, so both kinds can be read
            // by one method. Member names are held to double quotes in object().
            if (! text (maxTextBytes))
                return false;
            out = buffer.empty() ? juce::String() : juce::String::fromUTF8 (buffer.data(), (int) buffer.size());
            return true;
        }
        if (c == '-' || (c >= '0' && c <= '9')) return number (out);
        if (literal ("true")) { out = true; return true; }
        if (literal ("false")) { out = false; return true; }
        if (literal ("null")) { out = juce::var(); return true; }
        return fail ("a value cannot start with \"" + excerpt ({ p, (size_t) std::min<ptrdiff_t> (end - p, 12) }) + "\"");
    }

    bool enter()
    {
        // The outermost list or object is level 1, so exactly maxDepth levels pass. Each level
        // takes further nested calls, so the limit also bounds the use of the stack.
        if (++depth > maxDepth)
            return refuse ("lists and objects nest more than " + juce::String (maxDepth) + " levels deep");
        return true;
    }

    bool object (juce::var& out)
    {
        if (! enter())
            return false;
        const auto* opening = p++;
        auto* o = new juce::DynamicObject();
        // The var takes hold of the new object before any member is read. It keeps the members
        // reference valid, and on a failure the half-filled object is released along with it.
        out = juce::var (o);
        auto& members = o->getProperties();

        skipSpace();
        // The empty object is dealt with before the loop, so a closing brace after a comma is an
        // error: the loop insists on another name.
        if (p < end && *p == '}')
        {
            ++p;
            --depth;
            return true;
        }

        for (;;)
        {
            skipSpace();
            if (p == end)
                return fail ("the text ends inside the object opened here", opening);
            if (*p != '"')
                return fail ("expected a member name in double quotes");
            const auto* nameAt = p;
            if (! text (maxKeyBytes))
                return false;
            if (buffer.empty())
                return fail ("a member name cannot be empty", nameAt);

            auto found = names.find (buffer);
            if (found == names.end())
            {
                if ((int) names.size() >= maxDistinctNames)
                    return refuse ("more than " + thousands (maxDistinctNames) + " different member names in one document");
                found = names.emplace (buffer, juce::Identifier (juce::String::fromUTF8 (buffer.data(), (int) buffer.size()))).first;
            }
            // Taken out of the map by value: reading the member can add names from nested objects,
            // and a rehash would invalidate found.
            const auto name = found->second;

            skipSpace();
            if (p == end || *p != ':')
                return fail ("expected ':' after the member name");
            ++p;

            // A repeated name replaces the earlier value and does not enlarge the object, so it is
            // let through even when the object is full.
            if (members.size() >= maxMembers && ! members.contains (name))
                return refuse ("more than " + thousands (maxMembers) + " members in one object");

            // Pushed before the value is read, so that a refusal anywhere inside it names this
            // member.
            path.push_back ({ name, -1 });
            juce::var member;
            if (! value (member))
                return false;
            path.pop_back();
            members.set (name, std::move (member));

            skipSpace();
            if (p < end && *p == ',') { ++p; continue; }
            if (p < end && *p == '}') { ++p; break; }
            if (p == end)
                return fail ("the text ends inside the object opened here", opening);
            return fail ("expected ',' or '}'");
        }

        --depth;
        return true;
    }

    bool list (juce::var& out)
    {
        if (! enter())
            return false;
        const auto* opening = p++;
        // Collected separately and handed to out once the closing bracket is read, so a failed
        // list leaves out as it was.
        juce::Array<juce::var> items;

        skipSpace();
        if (p < end && *p == ']')
            ++p;
        else
        {
            for (;;)
            {
                // Tested before an item is read: a list of exactly maxListItems items closes
                // normally, and a comma after the last of them leads to the refusal.
                if (items.size() >= maxListItems)
                    return refuse ("a list of more than " + thousands (maxListItems) + " items");
                // The item is not added yet, so the current size is its index, counted from 0.
                path.push_back ({ {}, items.size() });
                juce::var item;
                if (! value (item))
                    return false;
                path.pop_back();
                items.add (std::move (item));

                skipSpace();
                if (p < end && *p == ',') { ++p; continue; }
                if (p < end && *p == ']') { ++p; break; }
                if (p == end)
                    return fail ("the text ends inside the list opened here", opening);
                return fail ("expected ',' or ']'");
            }
        }

        out = std::move (items);
        --depth;
        return true;
    }

    static int hexValue (char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Reads four hexadecimal digits, "00e9" giving 233. p moves only when all four are good, while
    // out may hold a partial value after a failure.
    bool hex4 (uint32_t& out)
    {
        if (end - p < 4)
            return false;
        out = 0;
        for (int i = 0; i < 4; ++i)
        {
            const auto v = hexValue (p[i]);
            if (v < 0)
                return false;
            out = out * 16 + (uint32_t) v;
        }
        p += 4;
        return true;
    }

    // Encodes one code point in one to four bytes: 0xe9 becomes c3 a9. It checks nothing itself;
    // text() replaces lone surrogates before calling it, and a joined pair cannot exceed U+10FFFF.
    void appendUtf8 (uint32_t c)
    {
        if (c < 0x80)
            buffer += (char) c;
        else if (c < 0x800)
        {
            buffer += (char) (0xc0 | (c >> 6));
            buffer += (char) (0x80 | (c & 0x3f));
        }
        else if (c < 0x10000)
        {
            buffer += (char) (0xe0 | (c >> 12));
            buffer += (char) (0x80 | ((c >> 6) & 0x3f));
            buffer += (char) (0x80 | (c & 0x3f));
        }
        else
        {
            buffer += (char) (0xf0 | (c >> 18));
            buffer += (char) (0x80 | ((c >> 12) & 0x3f));
            buffer += (char) (0x80 | ((c >> 6) & 0x3f));
            buffer += (char) (0x80 | (c & 0x3f));
        }
    }

    // A quoted text into buffer, its escapes resolved.
    bool text (int limit)
    {
        // p must be on the opening quote. Its position is kept so that an unclosed text is
        // reported where it begins, not at the end of the document.
        const auto* opening = p;
        const char quote = *p++;
        buffer.clear();

        for (;;)
        {
            const auto* run = p;
            // Ordinary characters are passed over as a run and copied together; the loop stops at
            // an escape, the closing quote or the end.
            while (p < end && *p != quote && *p != '\\')
                ++p;
            // Checked before the copy (a stray byte only grows into U+FFFD) and after it, so that the
            // text is refused on the first reading, not only once written and read again.
            const auto tooLong = [&]
            {
                // The limit itself tells a name from a value, so the wording is right only while
                // maxKeyBytes and maxTextBytes differ.
                return refuse (limit == maxKeyBytes ? "a member name longer than " + thousands (limit) + " bytes"
                                                    : "a text longer than " + thousands (limit) + " bytes");
            };
            if (buffer.size() + (size_t) (p - run) > (size_t) limit)
                return tooLong();
            appendValidUtf8 (buffer, run, p);
            if (buffer.size() > (size_t) limit)
                return tooLong();
            if (p == end)
                return fail ("the text ends inside the quoted text opened here", opening);
            if (*p == quote)
            {
                ++p;
                return true;
            }

            const auto* escape = p++;
            if (p == end)
                return fail ("the text ends inside the quoted text opened here", opening);
            // What an escape adds is counted in the next round of the loop, which checks the size
            // before it accepts the closing quote.
            switch (*p++)
            {
                case '"': buffer += '"'; break;
                case '\'': buffer += '\''; break;
                case '\\': buffer += '\\'; break;
                case '/': buffer += '/'; break;
                case 'a': buffer += '\a'; break; // the framework's own writer writes it
                case 'b': buffer += '\b'; break;
                case 'f': buffer += '\f'; break;
                case 'n': buffer += '\n'; break;
                case 'r': buffer += '\r'; break;
                case 't': buffer += '\t'; break;
                case 'u':
                {
                    uint32_t c = 0;
                    if (! hex4 (c))
                        return fail ("\\u must be followed by four hexadecimal digits", escape);
                    if (c >= 0xd800 && c < 0xdc00 && end - p >= 6 && p[0] == '\\' && p[1] == 'u')
                    {
                        const auto* second = p;
                        p += 2;
                        uint32_t low = 0;
                        if (hex4 (low) && low >= 0xdc00 && low < 0xe000)
                            c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
                        else
                            p = second;
                    }
                    // A zero character would end a null-terminated string early and lose the rest
                    // of the text.
                    if (c == 0)
                        return fail ("a text cannot hold the character \\u0000", escape);
                    // A half of a surrogate pair on its own names no character.
                    appendUtf8 (c >= 0xd800 && c < 0xe000 ? 0xfffd : c);
                    break;
                }
                default:
                    return fail ("\"" + excerpt ({ escape, 2 }) + "\" is no escape JSON knows (a backslash is written \\\\)", escape);
            }
        }
    }

    // Scans the number by hand first, noting where its parts lie, and then converts the same bytes
    // with std::from_chars. The scan settles the syntax and the type: without a fraction or
    // exponent the result is an integer, so 1.0 and 1e2 become doubles. The noted parts serve the
    // messages and the range handling at the end.
    bool number (juce::var& out)
    {
        const auto* first = p;
        const bool negative = *p == '-';
        if (negative)
            ++p;

        const auto* integerPart = p;
        while (p < end && *p >= '0' && *p <= '9')
            ++p;
        const auto integerDigits = p - integerPart;
        if (integerDigits == 0)
            return fail ("a number needs a digit after its minus sign", first);

        bool whole = true;
        const char* fraction = nullptr;
        const char* fractionEnd = nullptr;
        if (p < end && *p == '.')
        {
            whole = false;
            fraction = ++p;
            while (p < end && *p >= '0' && *p <= '9')
                ++p;
            fractionEnd = p;
            if (fraction == fractionEnd)
                return fail ("a number needs a digit after its decimal point", first);
        }

        juce::int64 exponent = 0;
        if (p < end && (*p == 'e' || *p == 'E'))
        {
            whole = false;
            ++p;
            bool negativeExponent = false;
            if (p < end && (*p == '+' || *p == '-'))
                negativeExponent = *p++ == '-';
            const auto* digits = p;
            // The value stops growing once it has reached 100000000, so a very long exponent
            // cannot overflow, yet its remaining digits are still consumed.
            for (; p < end && *p >= '0' && *p <= '9'; ++p)
                if (exponent < 100000000)
                    exponent = exponent * 10 + (*p - '0');
            if (digits == p)
                return fail ("a number needs digits after its exponent sign", first);
            if (negativeExponent)
                exponent = -exponent;
        }

        const std::string_view token (first, (size_t) (p - first));

        // A number must be followed by a separator, a closing bracket, white space or the end.
        // Otherwise "1.2.3" would be reported as a missing comma instead of a bad number.
        if (p < end && ! (*p == ',' || *p == ']' || *p == '}' || *p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            return fail ("\"" + excerpt ({ first, (size_t) std::min<ptrdiff_t> (end - first, 20) }) + "\" is not a number", first);

        // A single 0, as in 0.5, is fine. For "-007.5" the message proposes "-7.5"; the loop stops
        // before the last digit, so "00" still leaves "0".
        if (integerDigits > 1 && *integerPart == '0')
        {
            auto* kept = integerPart;
            while (kept < integerPart + integerDigits - 1 && *kept == '0')
                ++kept;
            const auto plain = std::string (first, integerPart) + std::string (kept, p);
            return fail ("the number " + excerpt (token) + " at " + pathText() + " starts with a zero, which JSON does not allow (write "
                         + excerpt (plain) + ")", first);
        }

        if (whole)
        {
            juce::int64 v = 0;
            // from_chars ignores the locale and accepts the minus sign. A whole number beyond 64
            // bits is refused here and does not fall through to double, where it could lose
            // digits.
            const auto r = std::from_chars (first, p, v);
            if (r.ec != std::errc() || r.ptr != p)
                return refuse (excerpt (token) + " is too large a whole number (a patch holds whole numbers up to "
                               + (negative ? "-9223372036854775808" : "9223372036854775807") + ")");
            // Stored as int where it fits and as int64 otherwise: 2147483647 is an int, 2147483648
            // an int64.
            if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
                out = (int) v;
            else
                out = v;
            return true;
        }

        double v = 0.0;
        const auto r = std::from_chars (first, p, v);
        if (r.ec == std::errc() && r.ptr == p && std::isfinite (v))
        {
            out = v;
            return true;
        }

        // Out of range: too large, or so small that it is zero.
        juce::int64 magnitude = 0;
        // from_chars reports too large and too small with the same error, so the power of ten of
        // the first non-zero digit decides. "1234e400" gives 4 - 1 + 400 = 403, and "0.005e-400"
        // gives -2 - 1 - 400 = -403. With no such digit the result is -1, which counts as zero.
        const auto* nonZero = integerPart;
        while (nonZero < integerPart + integerDigits && *nonZero == '0')
            ++nonZero;
        if (nonZero < integerPart + integerDigits)
            magnitude = (integerPart + integerDigits - nonZero) - 1 + exponent;
        else
        {
            const auto* f = fraction;
            while (f != nullptr && f < fractionEnd && *f == '0')
                ++f;
            magnitude = f != nullptr && f < fractionEnd ? -(f - fraction) - 1 + exponent : -1;
        }

        // The conversion has already failed, and a number with a negative magnitude is below 1, so
        // it can only have been too small. The zero keeps the sign.
        if (magnitude < 0)
        {
            out = negative ? -0.0 : 0.0;
            return true;
        }
        // Just above the largest number: the largest written with fewer digits, rounded up.
        long double wide = 0.0L;
        // Needs a long double that reaches beyond double. 1.79769313486232e308 lies slightly above
        // the largest double and is read as that double, while 1.8e308 and more is refused.
        const auto wideRead = std::from_chars (first, p, wide);
        if (wideRead.ec == std::errc() && std::abs (wide) < 1.8e308L)
        {
            out = negative ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
            return true;
        }
        return refuse (excerpt (token) + " is too large a number (a patch holds numbers up to "
                       + (negative ? "-1.8e308" : "1.8e308") + ")");
    }
};
} // namespace

// Returns an empty string on success, otherwise the message. The document is parsed into a local
// value and moved to result at the end, so after a failure result is void, not partly filled.
juce::String readJson (const juce::String& text, juce::var& result)
{
    result = juce::var();
    const auto* bytes = text.toRawUTF8();
    // The size is in bytes, not characters. The pointer belongs to text, which stays alive until
    // the parser is done.
    const auto size = std::strlen (bytes);
    if (size > maxDocumentBytes)
        return "The text is " + juce::String ((double) size / (1024.0 * 1024.0), 1) + " MB, more than the "
               + juce::String (maxDocumentBytes / (1024 * 1024)) + " MB a document can have.";
    Parser parser (bytes, size);
    juce::var value;
    auto error = parser.read (value);
    if (error.isEmpty())
        result = std::move (value);
    return error;
}
} // namespace kt
