/*
 * Exercises the edit distance behind typo correction, then the correction of whole requests
 * against small made-up vocabularies. A ScopedLanguageData object supplies the vocabulary and the
 * real words, and must be alive while correctTypos runs, since the call itself takes just the
 * request and a list. The corrected text is the return value, and the words put in are appended to
 * that list. The invented words sit one or two edits apart, so a changed letter in a row can
 * change which rule it tests.
 */
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/TypoCorrection.h"

#include <gtest/gtest.h>

namespace kt::commands
{
namespace
{
// Decodes to one element per character, so that an accented letter, two bytes in UTF-8, costs one
// edit and not two.
std::u32string codePoints (const char* utf8)
{
    const auto s = juce::String::fromUTF8 (utf8);
    std::u32string out;
    for (auto p = s.getCharPointer(); ! p.isEmpty();)
        out.push_back ((char32_t) p.getAndAdvance());
    return out;
}

TEST (TypoCorrection, OsaDistance)
{
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    };
    // A swap of neighbours costs 1, but a swapped pair may not be edited again. "ca" to "abc"
    // would take 2 by swapping to "ac" and inserting "b" between them; under this rule it costs 3.
    const Case cases[] = {
        { "reverb", "reverb", 0 }, { "reverb", "revreb", 1 }, { "reverb", "reverv", 1 },
        { "reverb", "reverbs", 1 }, { "reverb", "rever", 1 },  { "ca", "abc", 3 }, // no edit of a moved pair
        { "resonance", "resonnance", 1 }, { "abcd", "badc", 2 }, { "", "abc", 3 },
        { "d\xc3\xa9lai", "delai", 1 }, // counted in code points, not bytes
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (osaDistance (codePoints (c.a), codePoints (c.b), 10), c.expected) << c.a << " " << c.b;
        // The distance must not depend on which word comes first, so each pair is also measured
        // the other way round.
        EXPECT_EQ (osaDistance (codePoints (c.b), codePoints (c.a), 10), c.expected) << c.b << " " << c.a;
    }
    // Past the limit the answer is only "more than the limit".
    EXPECT_GT (osaDistance (codePoints ("abcdefgh"), codePoints ("stuvwxyz"), 2), 2);
    // A distance equal to the limit is still exact: the last two letters differ, which gives 2.
    EXPECT_EQ (osaDistance (codePoints ("abcdefgh"), codePoints ("abcdefxy"), 2), 2);

    // Words longer than the usual typed word.
    const auto longWord = juce::String::repeatedString ("abcdefghij", 10);
    // The word repeats every ten letters, so positions 80 and 81 hold "ab". Writing "ba" there
    // makes one transposition far into a 100-letter word.
    const auto swapped = longWord.substring (0, 80) + "ba" + longWord.substring (82);
    EXPECT_EQ (osaDistance (codePoints (longWord.toRawUTF8()), codePoints (swapped.toRawUTF8()), 2), 1);
    EXPECT_EQ (osaDistance (codePoints (longWord.toRawUTF8()), codePoints ((longWord + "xyz").toRawUTF8()), 5), 3);
}

juce::String repeated (const char* word, int times)
{
    return juce::String::repeatedString (juce::String (word) + " ", times).trimEnd();
}

// Targets come from member names of "values", "settings"."names" and "parts"; the "filler"
// section only adds weight to known words.
juce::String vocabularyWith (const juce::String& values, const juce::String& names, const juce::String& filler)
{
    // The arguments are pasted in unescaped: values and names must be JSON member lists, and
    // filler must be free of quotes. "flanger" is a target in every vocabulary built here, which
    // the tables rely on.
    return "{\"values\": {" + values + "}, \"settings\": {\"names\": {" + names + "}}, "
           "\"parts\": [{\"name\": \"flanger_x\", \"phrases\": [\"flanger\"]}], \"filler\": \"" + filler + "\"}";
}

struct Case
{
    const char* name;
    juce::String vocabulary;
    // Text of a word list: words parted by white space, with lines that start with # skipped.
    const char* realWords;
    const char* request;
    const char* expected;
};

TEST (TypoCorrection, CorrectionTable)
{
    const auto plain = vocabularyWith (R"("blarg": [], "zap": [])", {}, {});
    // Two edits are accepted for "flnagr", which has six letters and shares its first letter with
    // "flanger", but not for the five-letter "blorq" or for "plangor". In the favourite rows the
    // weight is the filler count plus the one member name: 29 + 1 against 14 + 1 is 30 to 15, just
    // twice, so "blarg" wins, while 30 to 20 falls short. Then shared first and last letters may
    // decide, as "blargr" does for "blarger".
    const Case cases[] = {
        { "one edit from a single target", plain, "", "add blorg", "add blarg" },
        { "a transposition is one edit", plain, "", "balrg", "blarg" },
        { "two edits on a five-letter word", plain, "", "blorq", "blorq" },
        { "two edits on a six-letter word", plain, "", "flnagr", "flanger" },
        { "three letters are never corrected", plain, "", "zop", "zop" },
        { "a known word stays", plain, "", "flanger filler", "flanger filler" },
        { "number and fraction words stay", plain, "", "12345 1/4444", "12345 1/4444" },
        { "a real word stays", plain, "# common words\nblorg other\n", "blorg", "blorg" },
        { "two edits, same first letter", plain, "", "flangorr", "flanger" },
        { "two edits, another first letter", plain, "", "plangor", "plangor" },
        { "clear favourite: at least twice the runner-up",
          vocabularyWith (R"("blarg": [], "blarf": [])", {}, repeated ("blarg", 29) + " " + repeated ("blarf", 14)), "",
          "blarx", "blarg" },
        { "no clear favourite, same initial for both", vocabularyWith (R"("blarg": [], "blarf": [])", {},
                                                                        repeated ("blarg", 29) + " " + repeated ("blarf", 19)),
          "", "blarx", "blarx" },
        { "no clear favourite, one same initial", vocabularyWith (R"("blarg": [], "clarh": [])", {},
                                                                   repeated ("blarg", 29) + " " + repeated ("clarh", 19)),
          "", "blarh", "blarg" },
        { "no clear favourite, one with the same first and last letters",
          vocabularyWith (R"("blarg": [], "blarger": [])", {}, {}), "", "blargr", "blarger" },
        { "aliases of one setting give the first target", vocabularyWith ({}, R"("glowy": "shine", "glows": "shine")", {}),
          "", "glowz", "glows" },
        { "setting names with phrase arrays give the first target",
          vocabularyWith ({}, R"("glowy": ["glowy"], "glows": ["glows"])", {}), "", "glowz", "glows" },
        { "an alias and a phrase array do not settle it",
          vocabularyWith ({}, R"("glowy": "shine", "glows": ["glows"])", "glowy"), "", "glowz", "glowz" },
        { "lists of phrases in a section are targets", R"({"verbs": {"remove": ["remove", "delete"]}})", "", "remvoe delet",
          "remove delete" },
        { "spacing and case are normalised", plain, "", "  Add   BLORG ", "add blarg" },
        { "empty request", plain, "", " \t ", "" },
    };
    for (const auto& c : cases)
    {
        // Built inside the loop, so that each row is corrected against its own vocabulary and real
        // words.
        const ScopedLanguageData data (c.vocabulary, {}, c.realWords);
        juce::StringArray corrections;
        EXPECT_EQ (correctTypos (c.request, corrections), c.expected) << c.name;
    }
}

TEST (TypoCorrection, CorrectionsAreListedOnce)
{
    const ScopedLanguageData data (vocabularyWith (R"("blarg": [], "clonk": [])", {}, {}));
    // The list starts with "clonk", so correcting "clonc" must not add it again, and the two
    // misspellings of "blarg" must add a single entry after it.
    juce::StringArray corrections { "clonk" };
    EXPECT_EQ (correctTypos ("blorg and blarq clonc", corrections), "blarg and blarg clonk");
    EXPECT_EQ (corrections, juce::StringArray ({ "clonk", "blarg" }));

    juce::StringArray none;
    EXPECT_EQ (correctTypos ("", none), "");
    EXPECT_TRUE (none.isEmpty());
}

TEST (TypoCorrection, RealWordsAreReadOncePerVocabulary)
{
    const auto vocabulary = vocabularyWith (R"("blarg": [])", {}, {});
    {
        // Three words count: "blorg" before a Windows line end, then "blarq" and "blurg" from one
        // indented line. "blarh" is on a comment line, so it stays open to correction and becomes
        // "blarg".
        const ScopedLanguageData data (vocabulary, {}, "blorg\r\n#blarh\n  blarq   blurg");
        EXPECT_EQ (detail::realWords().size(), 3u);
        juce::StringArray corrections;
        EXPECT_EQ (correctTypos ("blorg blarh blarq blurg", corrections), "blorg blarg blarq blurg");
    }
    // Same vocabulary text, but no real words. The block above has ended its own data first, so
    // "blorg" being corrected now shows that the earlier word list is not carried over.
    const ScopedLanguageData data (vocabulary);
    juce::StringArray corrections;
    EXPECT_EQ (correctTypos ("blorg", corrections), "blarg") << "without real words every unknown word is open";
}

TEST (TypoCorrection, BadInputLeavesWordsAlone)
{
    const ScopedLanguageData data (vocabularyWith (R"("blarg": [])", {}, {}));
    // 400 times six characters is 2400. "blorg" alone would be corrected, yet at this length the
    // words come back as they were, with just the trailing space gone.
    const auto longRequest = juce::String::repeatedString ("blorg ", 400);
    // The second literal is split after \xfe because the "b" that follows would otherwise be read
    // as a further hex digit. Its length of 8 counts the three stray bytes and the five letters.
    const std::pair<juce::String, juce::String> cases[] = {
        { longRequest, longRequest.trimEnd() },
        { juce::String::fromUTF8 ("\xff\xfe" "blorg\xc3", 8), "blarg" },
        { juce::String::charToString (7) + "blorg" + juce::String::charToString (0x1b), "blarg" },
        { juce::String::repeatedString ("7", 4000), juce::String::repeatedString ("7", 4000) },
    };
    for (const auto& [request, expected] : cases)
    {
        juce::StringArray corrections;
        EXPECT_EQ (correctTypos (request, corrections), expected) << request.substring (0, 20);
    }
}
} // namespace
} // namespace kt::commands
