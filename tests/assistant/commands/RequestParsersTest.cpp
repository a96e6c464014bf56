/*
 * Pins down the parsers behind a request one layer at a time: phrase search, quality words, swaps,
 * macros and action verbs, then parseChange, which combines them. Most tests are tables of a
 * request and the JSON line its change should give, with "null" for a refusal. The lower parsers
 * get ready-split words, whereas parseChange and parseQualityWords get raw text and do their own
 * clean-up. Tests that depend on vocabulary install the shared one first and keep it in a named
 * object for the whole test.
 */
#include "RequestFixture.h"

#include "assistant/commands/ActionRequests.h"
#include "assistant/commands/ChangeParser.h"
#include "assistant/commands/QualityWords.h"
#include "assistant/commands/RequestParsers.h"
#include "assistant/commands/Words.h"

#include <gtest/gtest.h>

namespace kt::commands
{
namespace
{
// Splits at spaces and does nothing else: case and accents stay as typed, so the tables must spell
// words the way the parsers expect them.
juce::StringArray wordsOf (const char* text)
{
    return juce::StringArray::fromTokens (text, " ", "");
}

PhraseList listOf (std::initializer_list<std::pair<const char*, const char*>> phrases)
{
    PhraseList list;
    for (const auto& [words, key] : phrases)
        list.push_back ({ wordsOf (words), key });
    return list;
}
} // namespace

TEST (RequestParsers, LongestPhraseTieBreaks)
{
    struct Case
    {
        const char* words;
        PhraseList phrases;
        // Half-open positions in the word list, which may also lie outside it or be reversed, as
        // in the 5 to 1 case.
        int start, end;
        const char* key;
        // Where the winning phrase starts, or -1 with an empty key when nothing matches.
        int at;
    };
    // In the first case "b c" stands at 3 and "a b" at 6, so 3 wins although "a b" is listed
    // first. In the second, three words at 5 beat two words at 0: length is compared before
    // position, and position before list order.
    const Case cases[] = {
        // equal length: the earlier position wins whatever the list order
        { "x x x b c x a b", listOf ({ { "a b", "late" }, { "b c", "early" } }), 0, 8, "early", 3 },
        // a longer phrase wins wherever it stands
        { "a b x x x c d e", listOf ({ { "a b", "two" }, { "c d e", "three" } }), 0, 8, "three", 5 },
        // same words, same place: the first listed
        { "a b", listOf ({ { "a b", "first" }, { "a b", "second" } }), 0, 2, "first", 0 },
        // the range is end-exclusive and only its own words count
        { "a b c", listOf ({ { "b c", "bc" } }), 0, 2, "", -1 },
        { "a b c", listOf ({ { "a", "a" } }), 1, 3, "", -1 },
        { "a b", listOf ({ { "", "empty" } }), 0, 2, "", -1 },
        { "a b", listOf ({ { "a", "a" } }), 5, 1, "", -1 },
    };
    for (const auto& c : cases)
    {
        const auto m = findLongestPhrase (wordsOf (c.words), c.start, c.end, c.phrases);
        EXPECT_EQ (m.key, c.key) << c.words;
        EXPECT_EQ (m.start, c.at) << c.words;
    }
}

// Unlike findLongestPhrase, this search is tied to one position: it compares the phrases that
// begin there and does not slide on to later words.
TEST (RequestParsers, BestPhraseUnusedStartsExactlyAtItsPosition)
{
    const auto words = wordsOf ("cutoff 2 k hz");
    const auto units = listOf ({ { "k", "khz" }, { "k hz", "khz2" }, { "hz", "hz" }, { "k", "other" } });
    // One flag for each of the four words, all free at first.
    UsedWords used (4, false);
    // "k" and "k hz" both begin at 2, and the one with more words wins.
    EXPECT_EQ (findBestPhraseUnused ({ units, 4, used, words }, 2).key, "khz2");
    EXPECT_EQ (findBestPhraseUnused ({ units, 3, used, words }, 2).key, "khz"); // "k hz" would pass the end
    // Position 1 holds "2", which begins no unit; the "k" right after it must not be picked up.
    EXPECT_FALSE (findBestPhraseUnused ({ units, 4, used, words }, 1).found());
    // Positions past the end or below zero find nothing instead of reading outside the words.
    EXPECT_FALSE (findBestPhraseUnused ({ units, 4, used, words }, 9).found());
    EXPECT_FALSE (findBestPhraseUnused ({ units, 4, used, words }, -1).found());
    // With "hz" taken, "k hz" is ruled out although its first word is free. "k" is left, and of
    // its two entries the first listed one wins.
    used[3] = true;
    EXPECT_EQ (findBestPhraseUnused ({ units, 4, used, words }, 2).key, "khz");
}

TEST (RequestParsers, QualityRequests)
{
    const ScopedLanguageData data (testing::requestVocabularyText());
    struct Case
    {
        const char* words;
        // Lets "is" pass as a filler, as in "is brighter".
        bool relaxed;
        const char* expected;
    };
    // "target" is the vocabulary's name for the quality and "words" the form that was matched:
    // "dull" is tried as "duller", which is listed under "darker". Intensity words change the
    // strength from its neutral 1.0, to 3.0 for "much very" and to 0.5 for "bit".
    const Case cases[] = {
        { "brighter", false, R"({"kind": "more", "target": "brighter", "words": "brighter", "quality": true})" },
        { "much very brighter", false, R"({"kind": "more", "target": "brighter", "words": "brighter", "strength": 3.0, "quality": true})" },
        // a comparative made from a plain adjective; the form said is kept
        { "dull", false, R"({"kind": "more", "target": "darker", "words": "duller", "quality": true})" },
        { "flatten", false, R"({"kind": "more", "target": "flatter", "words": "flatter", "quality": true})" },
        // one- and two-letter words are never tried; four letters in "en" only as themselves
        { "ai", false, "null" },
        { "thin", false, R"({"kind": "more", "target": "thinner", "words": "thinner", "quality": true})" },
        { "wren", false, "null" },
        // every other word must be an intensity word or a quality filler ("is" only in a complaint)
        { "brighter reverb", false, "null" },
        { "is brighter", false, "null" },
        { "is brighter", true, R"({"kind": "more", "target": "brighter", "words": "brighter", "quality": true})" },
        { "sound bit brighter", false, R"({"kind": "more", "target": "brighter", "words": "brighter", "strength": 0.5, "quality": true})" },
        { "", false, "null" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (testing::changeText (parseQualityRequest (wordsOf (c.words), c.relaxed)), c.expected) << c.words;
}

TEST (RequestParsers, SwapAndMacroRequests)
{
    const ScopedLanguageData data (testing::requestVocabularyText());
    struct Case
    {
        const char* words;
        const char* expected;
    };
    // A full swap gives two items, old side first, and the new side's part again as newPart. With
    // no old side, as in "change to square" or "saw instead", the rest must name a value, and the
    // result is a plain set; a module such as "reverb" is refused there. The word between the
    // sides matters too: "swap filter by drive" parses, "replace filter and drive" does not.
    // "ladder low pass" shows a variant taken from the new side while both parts stay "lowpass".
    const Case swaps[] = {
        { "swap filter by drive", R"({"kind": "replace", "items": [{"text": "filter", "module": "filter", "part": "filter"}, {"text": "drive", "module": "drive", "part": "drive"}], "newPart": "drive"})" },
        { "replace filter and drive", "null" },
        { "replace filter", "null" },
        { "replace filter with", "null" },
        { "change to square", R"({"kind": "set", "valueKind": 2, "value": "square"})" },
        { "change to reverb", "null" },
        { "replace with reverb", "null" },
        // "and" makes a pair even when the new side names a value
        { "swap saw and square", "null" },
        { "replace lowpass with ladder low pass", R"({"kind": "replace", "variant": "ladder", "items": [{"text": "lowpass", "part": "lowpass"}, {"text": "ladder low pass", "part": "lowpass"}], "newPart": "lowpass"})" },
        { "saw instead", R"({"kind": "set", "valueKind": 2, "value": "saw"})" },
    };
    for (const auto& c : swaps)
        EXPECT_EQ (testing::changeText (parseSwapRequest (wordsOf (c.words))), c.expected) << c.words;

    // The word "macro" is what makes these parse, so "reverb" alone gives null. What follows
    // "controlling" becomes an item holding both the module and its setting.
    const Case macros[] = {
        { "macro", R"({"kind": "add", "target": "macro"})" },
        { "new macro controlling lfo rate", R"({"kind": "add", "target": "macro", "items": [{"text": "lfo rate", "module": "lfo", "setting": "rate", "part": "lfo"}], "words": "rate"})" },
        { "delete macro knob", R"({"kind": "remove", "target": "macro"})" },
        { "reverb", "null" },
    };
    for (const auto& c : macros)
        EXPECT_EQ (testing::changeText (parseMacroRequest (wordsOf (c.words))), c.expected) << c.words;
}

TEST (RequestParsers, ActionRequests)
{
    const ScopedLanguageData data (testing::requestVocabularyText());
    struct Case
    {
        const char* words;
        // Allows a request without a verb. "lfo on cutoff" appears with both values, and it is
        // refused when this is false.
        bool verbless;
        const char* expected;
    };
    // Placement words need something to refer to: "between filter" gives placement 3 with the
    // filter as an item, while "add reverb after" ends at the placement word and stays a plain
    // add. A number after the module is its ordinal, so "add lfo 12" means number 12; in "add 2
    // lfo" the number comes first and is not kept.
    const Case cases[] = {
        // the groups are tried in order: "less" wins over "add" wherever it stands
        { "add less reverb", false, R"({"kind": "less", "target": "reverb"})" },
        { "send reverb", false, R"({"kind": "move", "target": "reverb", "parallel": true})" },
        { "add drive between filter", false, R"({"kind": "add", "target": "drive", "placement": 3, "items": [{"text": "filter", "module": "filter", "part": "filter"}]})" },
        { "add reverb after", false, R"({"kind": "add", "target": "reverb"})" },
        // without a verb: only "on" before the last word, or a change cue
        { "lfo on cutoff", true, R"({"kind": "add", "target": "lfo", "placement": 5, "items": [{"text": "cutoff", "setting": "cutoff"}]})" },
        { "lfo on", true, "null" },
        { "another lfo", true, R"({"kind": "add", "target": "lfo", "another": true})" },
        { "lfo on cutoff", false, "null" },
        // a setting beside the target refuses, unless it is the target's own module word
        { "add reverb mix", false, "null" },
        { "add 2 lfo", false, R"({"kind": "add", "target": "lfo"})" },
        { "add lfo 12", false, R"({"kind": "add", "target": "lfo", "ordinal": 12})" },
    };
    // The words and the text they came from are both passed, so they must describe the same
    // request.
    for (const auto& c : cases)
        EXPECT_EQ (testing::changeText (parseActionRequest (wordsOf (c.words), c.words, {}, c.verbless)), c.expected) << c.words;
}

TEST (RequestParsers, ResolverNamesTheTarget)
{
    const ScopedLanguageData data (testing::requestVocabularyText());
    // Collects each question put to the resolver. It is captured by reference and therefore
    // declared first, so that it outlives the lambda.
    juce::StringArray asked;
    const TargetResolver resolver = [&asked] (const juce::String& text) {
        asked.add (text);
        // An empty answer means the text names nothing known, and the request is then refused, as
        // "add the dull thing" shows below.
        return text.contains ("shiny") ? juce::String ("chorus") : juce::String();
    };
    EXPECT_EQ (testing::changeText (parseChange ("add the shiny thing", resolver)), R"({"kind": "add", "target": "chorus"})");
    EXPECT_EQ (testing::changeText (parseChange ("the shiny thing", resolver)), R"({"kind": "add", "target": "chorus"})");
    EXPECT_EQ (testing::changeText (parseChange ("add the dull thing", resolver)), "null");
    // Three requests led to exactly three questions. After a verb the resolver gets the text
    // without its leading "the"; with no verb it gets the whole text.
    EXPECT_EQ (asked, (juce::StringArray { "shiny thing", "the shiny thing", "dull thing" }));
    // The same words as the first request, now without a resolver: the target came from the
    // resolver and not from the vocabulary.
    EXPECT_EQ (testing::changeText (parseChange ("add the shiny thing")), "null");
}

// These rewrites turn complaints and comparisons into wording the later parsers already handle, so
// the result is a list of words and not yet a change.
TEST (RequestParsers, QualityWordRewrites)
{
    const ScopedLanguageData data (testing::requestVocabularyText());
    struct Case
    {
        const char* text;
        const char* words;
    };
    // "too" before a quality becomes "less", and "too much" or "too many" before a noun does the
    // same; a trailing "too" has nothing to act on and stays. "less" before a quality with a
    // listed opposite becomes that opposite, so "less muddy" gives "cleaner", while "less reverb"
    // has none and is kept. "more dark" folds into "darker", yet "more bright" stays as it is.
    // "more of everything" means "louder" if nothing but a "please" follows.
    const Case cases[] = {
        { "too sharp", "less sharp" },
        { "way too", "way too" },
        { "too much bass", "less bass" },
        { "too many notes", "less notes" },
        { "more dark", "darker" },
        { "more air", "more air" },
        { "more bright", "more bright" },
        { "more bass", "more bass" },
        { "less bright", "darker" },
        { "less muddy", "cleaner" },
        { "less static", "more movement" },
        { "less reverb", "less reverb" },
        // a pitch idiom needs a pitch subject; "pitch" itself goes unless semitones are named
        { "the saw wave is too sharp", "saw is less sharp" },
        { "the bass is too sharp", "bass is lower fine tune" },
        { "the wave is too sharp", "wave is less sharp" },
        { "pitch is too sharp", "is lower fine tune" },
        { "pitch is too sharp by 2 semitones", "pitch is lower fine tune by 2 semitones" },
        { "the lead is too high", "lead is down 1 octave" },
        { "it is too high", "is less high" },
        { "trop brillant", "less brillant" },
        { "more of everything", "louder" },
        { "more of everything please", "louder" },
        { "more of everything now", "more of everything now" },
        { "", "" },
    };
    // Joining with single spaces compares the whole list at once and keeps a failure readable.
    for (const auto& c : cases)
        EXPECT_EQ (parseQualityWords (c.text).joinIntoString (" "), c.words) << c.text;
}

TEST (RequestParsers, ChangeParserForms)
{
    const ScopedLanguageData data (testing::requestVocabularyText());
    struct Case
    {
        const char* text;
        const char* expected;
    };
    // A number's role depends on what follows it. In "osc 3 pitch 2 st" the 3 comes before a
    // setting and becomes the ordinal, leaving 2 as the value; in "osc 3 st" the unit claims the
    // 3, and "st" alone supplies the setting "semi". Word order matters for "remove" as well:
    // "remove sync off" switches sync off, while "sync off remove" is refused.
    const Case cases[] = {
        // a quality marked first wins over the action parser; another quality only when nothing else parses
        { "wider", R"({"kind": "more", "target": "wider", "words": "wider", "quality": true})" },
        { "shorter", R"({"kind": "more", "target": "shorter", "words": "shorter", "quality": true})" },
        // a word left over that names nothing refuses the general matcher
        { "cutoff 800 hz please maybe", "null" },
        // a digit after a module word numbers the module when a setting follows
        { "osc 3 pitch 2 st", R"({"kind": "set", "items": [{"text": "osc", "module": "osc", "ordinal": 3, "part": "osc"}], "setting": "pitch", "words": "pitch", "valueKind": 1, "number": 2.0, "unit": "st"})" },
        { "osc 3 st", R"({"kind": "set", "items": [{"text": "osc", "module": "osc", "part": "osc"}], "setting": "semi", "valueKind": 1, "number": 3.0, "unit": "st"})" },
        // "to" or "at" makes the number the new value rather than a step
        { "raise cutoff to 800 hz", R"({"kind": "set", "setting": "cutoff", "words": "cutoff", "valueKind": 1, "number": 800.0, "unit": "hz"})" },
        { "raise cutoff 800 hz", R"({"kind": "set", "setting": "cutoff", "words": "cutoff", "valueKind": 1, "number": 800.0, "unit": "hz", "direction": 1})" },
        // so does a rough landing place after an adjective
        { "slower vibrato, like 5 hz", R"({"kind": "set", "items": [{"text": "vibrato like", "part": "vibrato"}], "setting": "rate", "aspect": "rate", "valueKind": 1, "number": 5.0, "unit": "hz"})" },
        { "faster attack, around 5 ms", R"({"kind": "set", "setting": "attack", "words": "attack", "aspect": "rate", "valueKind": 1, "number": 5.0, "unit": "ms"})" },
        // a word number needs a unit (or an octave or semitone setting)
        { "release two seconds", R"({"kind": "set", "setting": "release", "words": "release", "valueKind": 1, "number": 2.0, "unit": "s"})" },
        { "release two", "null" },
        // one direction word is read; the rest names the part
        { "arp up down", R"({"kind": "more", "target": "arp"})" },
        // a value only the arpeggiator takes needs the arpeggiator named
        { "arp as played", R"({"kind": "set", "items": [{"text": "arp", "module": "arp", "part": "arp"}], "valueKind": 2, "value": "as played"})" },
        { "as played", "null" },
        { "removal sync", "null" },
        { "remove sync", R"({"kind": "remove", "setting": "sync", "words": "sync"})" },
        { "sync off remove", "null" },
        { "remove sync off", R"({"kind": "set", "setting": "sync", "words": "sync", "valueKind": 4, "onOrMax": false})" },
        { "the lfo depth up", R"({"kind": "more", "target": "lfo"})" },
        { "the reverb depth up", R"({"kind": "more", "items": [{"text": "reverb", "module": "reverb", "part": "reverb"}], "setting": "depth", "words": "depth"})" },
        // the unconnected wordings only mark an add
        { "remove the reverb unconnected", R"({"kind": "remove", "target": "reverb"})" },
        { "ajoute un retard non branché", R"({"kind": "add", "target": "delay", "alone": true})" },
        { "ajoute une reverbe non branchée", R"({"kind": "add", "target": "reverb"})" },
        { "vocoder please", R"({"kind": "add", "target": "missing:1"})" },
        { "odd lfo", "null" },
    };
    // Some cases contain accented letters, and juce::String's plain const char* constructor is
    // meant for ASCII, so the text is converted explicitly.
    for (const auto& c : cases)
        EXPECT_EQ (testing::changeText (parseChange (juce::String::fromUTF8 (c.text))), c.expected) << c.text;
}

TEST (RequestParsers, WordAndPatchLookups)
{
    const ScopedLanguageData data (testing::requestVocabularyText());
    // Words come out in lower case with accents folded. The hyphen, comma, question mark and
    // double space all separate words without leaving empty ones between them.
    EXPECT_EQ (splitRequestWords (juce::String::fromUTF8 ("Ré-Mineur, plz?  ok")).joinIntoString ("|"), "re|mineur|plz|ok");
    // The text is padded with spaces so that a word start can be recognised: "arp" matches the
    // beginning of "arpeggio" but not the end of "harp". With two words given, finding just the
    // second is not enough.
    EXPECT_TRUE (findWordSequence (" play the arpeggio ", { "arp" }, 1));
    EXPECT_FALSE (findWordSequence (" play the harp ", { "arp" }, 1));
    EXPECT_FALSE (findWordSequence (" play the arp ", { "seq", "arp" }, 1));
    EXPECT_EQ (playerWord ("Shapes please"), "shapes");
    // "shapes" is preferred over "arp" even though "arp" comes first in the text.
    EXPECT_EQ (playerWord ("the arp and the shape"), "shapes");
    EXPECT_EQ (playerWord ("arpeggiator"), "arp");
    EXPECT_EQ (playerWord ("sequencer"), "");
    // The lookup compares exact case and looks in the named list alone, so callers have to lower
    // the word first.
    EXPECT_TRUE (vocabularyListHas ("to", "fillers"));
    EXPECT_FALSE (vocabularyListHas ("To", "fillers"));
    EXPECT_FALSE (vocabularyListHas ("to", "ordinals"));
    EXPECT_TRUE (findChangeCues (wordsOf ("reverb also")));
    EXPECT_FALSE (findChangeCues (wordsOf ("reverb")));

    const auto patch = juce::JSON::parse (R"({"modules": [{"id": "seq1", "type": "seq"}, {"id": "seq2", "type": "seq"}],
        "modulations": [{"from": "seq1", "to": "osc1.cutoff"}, {"from": "seq2", "to": "osc1.pitch"}]})");
    // With no id given, the sequencer that feeds a pitch is chosen: seq2, although seq1 comes
    // first in the patch. An explicit id wins over that, so seq1 is found even though it drives
    // the cutoff.
    EXPECT_EQ (findMelodySequencer (patch, "").module.getProperty ("id", {}).toString(), "seq2");
    EXPECT_EQ (findMelodySequencer (patch, "seq1").module.getProperty ("id", {}).toString(), "seq1");
    const auto missing = findMelodySequencer (patch, "seq9");
    EXPECT_FALSE (missing.isValid());
    // -1 marks that there is no send, so check isValid before using this as an index.
    EXPECT_EQ (missing.send, -1);
    const auto bare = juce::JSON::parse (R"({"modules": [{"id": "seq1", "type": "seq"}]})");
    EXPECT_FALSE (findMelodySequencer (bare, "").isValid());
    // A juce::var shares its object instead of copying it, so a lookup could write into the
    // caller's patch. It must leave a patch without "modulations" as it was.
    EXPECT_FALSE (bare.hasProperty ("modulations"));
}
} // namespace kt::commands
