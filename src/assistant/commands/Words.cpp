/*
 * Cuts typed text into lower-case, accent-free words and reads numbers, fractions and note lengths
 * from single words. The text is decoded to code points, folded and walked once with one open
 * token, which is closed where letters meet digits or a mark does not belong to a number. The
 * string and small-word versions build on that same walk, so they agree on where words end. The
 * number helpers work on one word at a time and suit the shapes the walk produces, such as "1/8"
 * or "+0.5".
 */
#include "assistant/commands/Words.h"
#include "assistant/commands/LanguageTables.h"
#include "patch/UnicodeText.h"

#include <charconv>
#include <limits>
#include <cmath>

namespace kt::commands
{
namespace
{
// Both tables are read with the same index, so a letter added to one needs its partner at the same
// place in the other, and the count below must follow.
constexpr char32_t accented[] = U"àâäáéèêëíìîïóòôöúùûüçñœæ";
constexpr char32_t plain[] = U"aaaaeeeeiiiioooouuuucnoa";
constexpr size_t accentCount = sizeof (accented) / sizeof (accented[0]) - 1;
static_assert (accentCount == 24 && sizeof (plain) == sizeof (accented));

// Appends the folded form of one code point.
void appendFolded (std::u32string& out, char32_t c)
{
    // The range runs from the first accented letter to the last, so plain ASCII skips the search.
    // The table holds small letters only: a capital such as "É" passes through unchanged unless it
    // was lower-cased before.
    if (c >= 0xE0 && c <= 0x153)
        for (size_t i = 0; i < accentCount; ++i)
            if (accented[i] == c)
            {
                out.push_back (plain[i]);
                // The two ligatures become two letters: the table gives "o" or "a", and the "e" is
                // added here.
                if (c == U'œ' || c == U'æ')
                    out.push_back (U'e');
                return;
            }
    out.push_back (c);
}

bool isDigit (char32_t c) { return c >= U'0' && c <= U'9'; }
bool isAlnum (char32_t c) { return isLetterOrDigit (static_cast<juce::juce_wchar> (c)); }
// Letters are whatever is alphanumeric but not 0 to 9, so digits of other scripts count as letters
// here and do not join numbers.
bool isLetter (char32_t c) { return isAlnum (c) && ! isDigit (c); }
bool isSeparatorMark (char32_t c) { return c == U'.' || c == U',' || c == U'/'; }

bool holdsSeparator (const std::u32string& token)
{
    for (auto c : token)
        if (isSeparatorMark (c))
            return true;
    return false;
}

// An empty token is not a number. The ordinal check relies on that, because it reads the last
// digit without looking at the size.
bool allDigits (const std::u32string& token)
{
    for (auto c : token)
        if (! isDigit (c))
            return false;
    return ! token.empty();
}

// An ordinal suffix right after a plain run of digits: "th"/"ths" always, "st" after 1,
// "nd"/"nds" after 2, "rd" after 3, but not after a tens digit of 1 ("11st", "12nd", "13rd").
bool isOrdinalSuffix (const std::u32string& digits, const std::u32string& suffix)
{
    if (suffix == U"th" || suffix == U"ths")
        return true;
    const char32_t last = digits.back();
    // The digit before the last decides: "21st" has a 2 there and stays one word, "11st" has a 1
    // and does not.
    const bool teen = digits.size() >= 2 && digits[digits.size() - 2] == U'1';
    if (teen)
        return false;
    return (suffix == U"st" && last == U'1') || ((suffix == U"nd" || suffix == U"nds") && last == U'2')
           || (suffix == U"rd" && last == U'3');
}

std::u32string lowerFolded (const juce::String& text)
{
    const auto decoded = decodeUtf8Lenient (text);
    std::u32string out;
    out.reserve (decoded.size());
    // Lower-casing must come first, as the folding table knows small letters only.
    for (auto c : decoded)
        appendFolded (out, static_cast<char32_t> (foldToLower (static_cast<juce::juce_wchar> (c))));
    return out;
}

// Reads [sign] digits [. digits] from the start of an ASCII text; 0 when there is no number.
// A value too large for a double reads as the largest double of its sign, so that whatever
// clamps it afterwards lands on the side it points to (not on 0 or the minimum); one too small
// reads as 0. Never throws and ignores the process locale.
double readLeadingNumber (const std::string& s)
{
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    bool negative = false;
    // The sign is taken off here because std::from_chars does not accept a leading plus; it is put
    // back at the end.
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    const size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i;
    if (i < s.size() && s[i] == '.')
    {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
    }
    // Nothing was read, or only a point, so there is no digit to convert. "5." and ".5" both go
    // on.
    if (i == start || (i == start + 1 && s[start] == '.'))
        return 0.0;
    double value = 0.0;
    // Only the stretch checked above is handed over, so a unit or other text behind the number has
    // no effect.
    const auto [end, error] = std::from_chars (s.data() + start, s.data() + i, value, std::chars_format::fixed);
    juce::ignoreUnused (end);
    if (error == std::errc::result_out_of_range)
    {
        // Past the range when the whole part, without its leading zeros, has digits left.
        size_t first = start;
        while (first < i && s[first] == '0')
            ++first;
        // "000" followed by hundreds of nines still has a digit left and gives the largest double.
        // A tiny "0.000…1" stops at the point and gives 0.
        value = first < i && s[first] != '.' ? std::numeric_limits<double>::max() : 0.0;
    }
    else if (error != std::errc() || ! std::isfinite (value))
        return 0.0;
    return negative ? -value : value;
}
} // namespace

juce::String fromCodePoints (const std::u32string& codePoints)
{
    // The cast below reads the same memory as another character type, which needs equal sizes. The
    // text ends at the first zero code point.
    static_assert (sizeof (juce::juce_wchar) == sizeof (char32_t));
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (codePoints.c_str())));
}

juce::String foldAccents (const juce::String& text)
{
    // Unlike the tokenizer this keeps capitals as typed and does not split anything.
    const auto decoded = decodeUtf8Lenient (text);
    std::u32string out;
    out.reserve (decoded.size());
    for (auto c : decoded)
        appendFolded (out, c);
    return fromCodePoints (out);
}

std::vector<std::u32string> tokenizeCodePoints (const juce::String& text)
{
    const auto s = lowerFolded (text);
    const size_t n = s.size();
    std::vector<std::u32string> words;
    std::u32string token;
    auto endToken = [&] {
        if (! token.empty())
        {
            // "1/8 d", "1/4 t": the dotted or triplet mark typed apart from its note length, read
            // before "d" could be dropped as a filler.
            if (token.size() == 1 && (token[0] == U'd' || token[0] == U't') && ! words.empty()
                && words.back().find (U'/') != std::u32string::npos && isDigit (words.back().back()))
                token = token[0] == U'd' ? U"dotted" : U"triplet";
            words.push_back (std::move (token));
        }
        // A moved-from string has no guaranteed content, so it is emptied before the next token
        // starts.
        token.clear();
    };

    for (size_t i = 0; i < n; ++i)
    {
        const char32_t c = s[i];
        const char32_t next = i + 1 < n ? s[i + 1] : 0;

        if (isAlnum (c))
        {
            if (token.empty())
            {
                token.push_back (c);
                continue;
            }
            const char32_t last = token.back();
            // Signs and separators are stored only when a digit follows, so two non-digits meeting
            // here are both letters.
            if (isDigit (c) == isDigit (last))
            {
                token.push_back (c);
            }
            else if (isDigit (c))
            {
                // After a sign or separator the digit continues the number, as in "1/" and "8".
                // After a letter it starts a new word: "osc2" becomes "osc" and "2".
                if (last == U'-' || last == U'+' || isSeparatorMark (last))
                    token.push_back (c);
                else
                {
                    endToken();
                    token.push_back (c);
                }
            }
            else
            {
                // "1/8d", "1/4t": a note length with its dotted or triplet mark glued on.
                const char32_t afterLetter = i + 1 < n ? s[i + 1] : 0;
                // The letter must stand alone: "1/8db" fails this test and is split into "1/8" and
                // "db".
                if ((c == U'd' || c == U't') && ! isLetter (afterLetter) && token.find (U'/') != std::u32string::npos
                    && isDigit (last))
                {
                    endToken();
                    words.push_back (c == U'd' ? U"dotted" : U"triplet");
                    continue;
                }
                if (allDigits (token))
                {
                    // Looks ahead over the whole run of letters, because an ordinal can be told
                    // only from its full suffix: "2nd" stays whole, while "100hz" is split.
                    size_t runEnd = i;
                    while (runEnd < n && isLetter (s[runEnd]))
                        ++runEnd;
                    const std::u32string run = s.substr (i, runEnd - i);
                    if (isOrdinalSuffix (token, run))
                    {
                        token += run;
                        // The loop adds one itself, so the index stops on the last letter of the
                        // suffix.
                        i = runEnd - 1;
                        continue;
                    }
                }
                endToken();
                token.push_back (c);
            }
            continue;
        }

        if (c == U'.' || c == U',')
        {
            if (token.empty())
            {
                // ".5" is opened as "0.5" so that the number starts with a digit, which
                // isNumberWord demands. A mark with no digit after it is dropped.
                if (isDigit (next))
                {
                    token.push_back (U'0');
                    token.push_back (c);
                }
            }
            else if (isDigit (token.back()) && isDigit (next) && ! holdsSeparator (token))
            {
                token.push_back (c);
            }
            else if (token.size() == 1 && (token[0] == U'+' || token[0] == U'-') && isDigit (next))
            {
                token.push_back (U'0');
                token.push_back (c);
            }
            else
            {
                endToken();
            }
            continue;
        }

        if (c == U'/')
        {
            if (token.empty())
                continue;
            // A slash joins only digits on both sides, as in "1/8"; "saw/square" becomes two
            // words.
            if (isDigit (token.back()) && isDigit (next) && ! holdsSeparator (token))
                token.push_back (c);
            else
                endToken();
            continue;
        }

        // "4:1" is a compressor's ratio said the way its panel prints it; read as "4 to 1" so the
        // ratio's unit follows the number like any other unit.
        if (c == U':' && ! token.empty() && allDigits (token) && isDigit (next))
        {
            endToken();
            words.push_back (U"to");
            continue;
        }

        if (c == U'+' || c == U'-')
        {
            // After an open word the mark is a hyphen and not a sign, so "osc-2" gives "osc" and
            // "2" rather than a negative number.
            if (! token.empty())
            {
                endToken();
                continue;
            }
            const char32_t afterNext = i + 2 < n ? s[i + 2] : 0;
            // A sign is kept only directly before a number, including one that starts with its
            // point: "-.5" becomes "-0.5".
            if (isDigit (next) || ((next == U'.' || next == U',') && isDigit (afterNext)))
                token.push_back (c);
            continue;
        }

        endToken();
        if (c == U'%')
            words.push_back (U"percent");
    }
    // The last word has no character behind it to close it.
    endToken();
    return words;
}

juce::StringArray tokenize (const juce::String& text)
{
    juce::StringArray out;
    for (const auto& w : tokenizeCodePoints (text))
        out.add (fromCodePoints (w));
    return out;
}

juce::StringArray removeSmallWords (const juce::StringArray& words)
{
    const auto& small = detail::languageTables().smallWords();
    if (small.empty())
        return words;
    juce::StringArray out;
    out.ensureStorageAllocated (words.size());
    for (const auto& w : words)
        if (small.find (w) == small.end())
            out.add (w);
    return out;
}

juce::StringArray tokenizeWithoutSmallWords (const juce::String& text)
{
    return removeSmallWords (tokenize (text));
}

// Texts that differ only in case, listed accents, spacing or small words come out equal, which
// makes the result usable for comparing.
juce::String normalizedWords (const juce::String& text)
{
    return tokenizeWithoutSmallWords (text).joinIntoString (" ");
}

bool isNumberWord (const juce::String& word)
{
    auto p = word.getCharPointer();
    while (*p == '+' || *p == '-')
        ++p;
    const juce::String rest (p);
    if (rest.isEmpty() || ! rest.containsOnly ("0123456789.,"))
        return false;
    // The ends must be digits, so "-0.5" passes while "3." and a lone sign do not.
    return juce::CharacterFunctions::isDigit (rest[0]) && juce::CharacterFunctions::isDigit (rest.getLastCharacter());
}

bool isFractionWord (const juce::String& word)
{
    if (! word.containsChar ('/') || ! word.containsOnly ("0123456789/"))
        return false;
    return juce::CharacterFunctions::isDigit (word[0]) && juce::CharacterFunctions::isDigit (word.getLastCharacter());
}

juce::String noteLengthOfFraction (const juce::String& word)
{
    const int slash = word.indexOfChar ('/');
    const auto top = word.substring (0, slash).getLargeIntValue();
    const auto bottom = word.substring (slash + 1).getLargeIntValue();
    // Clearing the lowest set bit leaves 0 only for a power of two: 8 & 7 is 0, but 6 & 5 is 4.
    const auto powerOfTwo = [] (juce::int64 v) { return v > 0 && (v & (v - 1)) == 0; };
    // Three of a note is the dotted note twice as long; a third of a note the triplet of the note
    // one and a half times as long: 3/16 is a dotted eighth, 1/12 an eighth triplet.
    if (top == 3 && bottom >= 2 && powerOfTwo (bottom))
        return "1/" + juce::String (bottom / 2) + " D";
    // 1/12 gives 12 / 3 * 2, so "1/8 T". Fractions that fit neither case, such as 1/8, come back
    // unchanged.
    if (top == 1 && bottom >= 6 && bottom % 3 == 0 && powerOfTwo (bottom / 3))
        return "1/" + juce::String (bottom / 3 * 2) + " T";
    return word;
}

double numberValue (const juce::String& word)
{
    juce::String text = word;
    const int comma = text.indexOfChar (',');
    // A comma with exactly three characters behind it and no point in the word groups thousands:
    // "1,000" reads as 1000, while "2,5" reads as 2.5.
    if (comma >= 0 && text.length() - comma == 4 && ! text.containsChar ('.'))
        text = text.removeCharacters (",");
    text = text.replaceCharacter (',', '.');
    return readLeadingNumber (text.toStdString());
}

// Returns possible spellings without knowing which is right: "big" gives "biger" and "bigger",
// "dirty" gives "dirtier" among others. They suit matching typed words, not showing to a user.
juce::StringArray comparativeForms (const juce::String& adjective)
{
    juce::StringArray forms;
    forms.add (adjective + "er");
    if (adjective.endsWithChar ('y'))
        forms.add (adjective.dropLastCharacters (1) + "ier");
    if (adjective.endsWithChar ('e'))
        forms.add (adjective + "r");
    if (adjective.isNotEmpty())
        forms.add (adjective + juce::String::charToString (adjective.getLastCharacter()) + "er");
    return forms;
}
} // namespace kt::commands
