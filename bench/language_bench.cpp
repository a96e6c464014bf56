// The assistant's language layer: one typed request through tokenizing, phrase matching and typo
// correction against a vocabulary of realistic size, and building that vocabulary once.
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/LanguageTables.h"
#include "assistant/commands/PartWords.h"
#include "assistant/commands/PhraseList.h"
#include "assistant/commands/TypoCorrection.h"
#include "assistant/commands/Words.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
// Pronounceable made-up words, so that none of them is a catalogue word by accident.
juce::String madeUpWord (std::mt19937& random)
{
    // An onset, a vowel and an optional coda make one syllable. The empty string among the codas
    // leaves some syllables open, so "b" + "a" + "" gives "ba".
    static const char* const onsets[] = { "b", "bl", "br", "c", "cl", "d", "dr", "f", "fl", "g", "gr", "k",
                                          "l", "m", "n", "p", "pl", "r", "s", "st", "t", "tr", "v", "z" };
    static const char* const vowels[] = { "a", "e", "i", "o", "u", "ai", "ou", "ea" };
    static const char* const codas[] = { "", "n", "r", "s", "t", "l", "m", "nd", "rk", "st" };
    juce::String word;
    // Two to four syllables. As onsets and vowels are never empty, a word has at least four
    // letters, which the typo helper in BM_LanguageRequest relies on.
    const int syllables = 2 + (int) (random() % 3);
    for (int s = 0; s < syllables; ++s)
        word << onsets[random() % std::size (onsets)] << vowels[random() % std::size (vowels)]
             << codas[random() % std::size (codas)];
    return word;
}

// Wraps s as a JSON string without escaping, so s must hold no quotation mark or backslash. The
// callers pass only letters, digits, underscores, spaces and "=".
juce::String quoted (const juce::String& s)
{
    return "\"" + s + "\"";
}

struct BenchVocabulary
{
    // The first two texts are JSON and the third is a plain list with one word a line. They are
    // passed in this order to ScopedLanguageData.
    juce::String language;
    juce::String marlin;
    juce::String realWords;
    // The first phrase of each setting name and of each module, without quotes, so that a request
    // can be put together from words the vocabulary is known to hold.
    juce::StringArray settingWords;
    juce::StringArray moduleWords;
};

// About 3,000 distinct known words spread over the sections the layer reads, in the shapes the
// vocabulary resources use, and 8,000 real words.
const BenchVocabulary& benchVocabulary()
{
    // Built on the first call and kept for the whole process, so both benchmarks read the same
    // texts and neither times their making. The fixed seed keeps the generator's sequence the same
    // from run to run.
    static const BenchVocabulary v = [] {
        BenchVocabulary out;
        std::mt19937 random (1234);
        // Returns a JSON array of count phrases, where numbers 1, 4, 7 and so on have two words: a
        // count of 4 gives three single words and one pair. Each call moves the shared generator
        // on, so adding or reordering calls changes the words drawn after them.
        auto phrases = [&] (int count, juce::StringArray* first) {
            juce::StringArray list;
            for (int i = 0; i < count; ++i)
            {
                auto phrase = madeUpWord (random);
                if (i % 3 == 1)
                    phrase << " " << madeUpWord (random);
                // Phrase 0 is a single word, since 0 % 3 is not 1, so the lists kept for the
                // request hold no pairs.
                if (i == 0 && first != nullptr)
                    first->add (phrase);
                list.add (quoted (phrase));
            }
            return "[" + list.joinIntoString (", ") + "]";
        };

        juce::StringArray modules, names, values, adjectives, parts, qualities, french, idioms, ordinals;
        for (int i = 0; i < 40; ++i)
            modules.add (quoted ("kind" + juce::String (i)) + ": " + phrases (4, &out.moduleWords));
        for (int i = 0; i < 200; ++i)
            names.add (quoted (madeUpWord (random)) + ": " + phrases (3, &out.settingWords));
        for (int i = 0; i < 250; ++i)
            values.add (quoted (madeUpWord (random)) + ": [{\"type\": \"osc\", \"param\": \"wave\", \"value\": 1}]");
        for (int i = 0; i < 120; ++i)
            adjectives.add (quoted (madeUpWord (random)) + ": {\"cutoff\": 1}");
        for (int i = 0; i < 150; ++i)
            parts.add ("{\"name\": " + quoted ("part_" + juce::String (i)) + ", \"label\": \"Part\", \"phrases\": "
                       + phrases (3, nullptr) + ", \"why\": \"A sentence that is never vocabulary.\"}");
        for (int i = 0; i < 60; ++i)
            qualities.add ("{\"name\": " + quoted (madeUpWord (random)) + ", \"phrases\": " + phrases (3, nullptr) + "}");
        for (int i = 0; i < 120; ++i)
        {
            french.add (quoted (madeUpWord (random) + " " + madeUpWord (random)) + ": " + quoted (madeUpWord (random)));
            // One idiom in ten gets a leading "=", at i = 0, 10, ... 110, which makes 12 of the
            // 120.
            idioms.add (quoted ((i % 10 == 0 ? "=" : "") + madeUpWord (random) + " " + madeUpWord (random)) + ": "
                        + quoted (madeUpWord (random)));
        }
        for (int i = 1; i <= 16; ++i)
            ordinals.add (quoted (madeUpWord (random)) + ": " + juce::String (i));

        out.language = "{\"small_words\": [\"the\", \"a\", \"of\", \"to\", \"on\"], \"ordinals\": {" + ordinals.joinIntoString (", ")
                       + "}, \"modules\": {" + modules.joinIntoString (", ") + "}, \"settings\": {\"names\": {"
                       + names.joinIntoString (", ") + "}}, \"values\": {" + values.joinIntoString (", ")
                       + "}, \"french\": {" + french.joinIntoString (", ") + "}, \"idioms\": {" + idioms.joinIntoString (", ")
                       + "}, \"verbs\": {\"add\": " + phrases (30, nullptr) + ", \"remove\": " + phrases (30, nullptr) + "}}";
        out.marlin = "{\"parts\": [" + parts.joinIntoString (", ") + "], \"qualities\": [" + qualities.joinIntoString (", ")
                     + "], \"adjectives\": {" + adjectives.joinIntoString (", ") + "}}";
        juce::StringArray real;
        // Repeated words are not filtered out, so the list may hold fewer than 8,000 different
        // ones.
        for (int i = 0; i < 8000; ++i)
            real.add (madeUpWord (random));
        out.realWords = "# common words\n" + real.joinIntoString ("\n");
        return out;
    }();
    return v;
}

// Asks each table for its size and hands the result to DoNotOptimize, so that the compiler cannot
// drop the calls. The caller must keep a ScopedLanguageData alive meanwhile. A table that is built
// on first use and missing from this list would escape the build figure and be charged to the
// first timed request instead.
void buildEverything()
{
    auto& tables = kt::commands::detail::languageTables();
    benchmark::DoNotOptimize (tables.smallWords().size());
    benchmark::DoNotOptimize (tables.modulePhrases().size());
    benchmark::DoNotOptimize (tables.settingPhrases().size());
    benchmark::DoNotOptimize (tables.partPhrases().size());
    benchmark::DoNotOptimize (tables.valuePhrases().size());
    benchmark::DoNotOptimize (tables.frenchIdioms().size());
    benchmark::DoNotOptimize (tables.plainIdioms().size());
    benchmark::DoNotOptimize (tables.vocabulary().size());
    benchmark::DoNotOptimize (tables.typoTargetList().size());
    benchmark::DoNotOptimize (tables.realWords().size());
}

// Parsing both texts, merging them and building every derived table, as the first request does.
void BM_LanguageDataBuild (benchmark::State& state)
{
    const auto& v = benchVocabulary();
    for (auto _ : state)
    {
        // Made and destroyed within the iteration, so the figure includes taking the data down as
        // well as building it.
        const kt::commands::ScopedLanguageData data (v.language, v.marlin, v.realWords);
        buildEverything();
    }
    // The loop's own data is gone by now, so it is set up once more, outside the timing, for the
    // counters to read.
    const kt::commands::ScopedLanguageData data (v.language, v.marlin, v.realWords);
    buildEverything();
    state.counters["known_words"] = (double) kt::commands::detail::vocabulary().size();
    state.counters["typo_targets"] = (double) kt::commands::detail::typoTargets().size();
    state.counters["text_kb"] = (double) (v.language.getNumBytesAsUTF8() + v.marlin.getNumBytesAsUTF8()
                                          + v.realWords.getNumBytesAsUTF8()) / 1024.0;
}
BENCHMARK (BM_LanguageDataBuild)->Unit (benchmark::kMillisecond);

// A 12-word request with three typos: typo correction, tokenizing, and the module, setting,
// part and value phrases matched over the words as a part reference.
void BM_LanguageRequest (benchmark::State& state)
{
    const auto& v = benchVocabulary();
    // Installed and fully built before the loop, so that the iterations time only the handling of
    // a request.
    const kt::commands::ScopedLanguageData data (v.language, v.marlin, v.realWords);
    buildEverything();
    // Swaps the third and fourth letters: "bradou" becomes "br" + "d" + "a" + "ou", that is
    // "brdaou". The length stays the same, and a word whose two letters are equal comes out
    // unchanged.
    auto typo = [] (juce::String w) { return w.substring (0, 2) + w.substring (3, 4) + w.substring (2, 3) + w.substring (4); };
    // The first module word is spelled correctly and the other three picked words get the swap.
    // The indexes must stay below the 40 module and 200 setting entries generated above.
    const juce::String request = "please set the " + v.moduleWords[3] + " " + typo (v.settingWords[10])
                                 + " to 800 hz and make " + typo (v.settingWords[40]) + " a bit " + typo (v.moduleWords[7]);
    for (auto _ : state)
    {
        // A new list for each iteration, so that corrections from one pass cannot pile up in the
        // next.
        juce::StringArray corrections;
        const auto corrected = kt::commands::correctTypos (request, corrections);
        const auto words = kt::commands::tokenizeWithoutSmallWords (corrected);
        const auto item = kt::commands::findPartReference (words, 0, words.size());
        // Adding up the lengths uses both the matched item and the corrections, which keeps the
        // compiler from discarding the work that produced them.
        benchmark::DoNotOptimize (item.module.length() + item.setting.length() + corrections.size());
    }
    // Counted on the request as typed, small words included, whereas the timed matching runs on
    // the corrected text without them.
    state.counters["request_words"] = (double) kt::commands::tokenize (request).size();
}
BENCHMARK (BM_LanguageRequest)->Unit (benchmark::kMicrosecond);

} // namespace
