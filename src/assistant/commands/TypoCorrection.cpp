/*
 * Replaces misspelt request words with near vocabulary words and gathers the words that may serve
 * as replacements. A request is tokenized, and each word is either kept as typed or measured by
 * edit distance against the target list; the nearest targets survive, and a tie passes through
 * several tie-breakers that may still leave the word alone. Correction reads its word tables
 * through languageTables(), while the builders at the end turn language data, module descriptions
 * and plain text into such tables.
 */
#include "assistant/commands/TypoCorrection.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/LanguageTables.h"
#include "assistant/commands/Words.h"
#include "patch/ModuleDesc.h"

#include <algorithm>

namespace kt::commands
{
namespace
{
// The literals join into one string, so each line except the last must end in a space, or two
// words would run together.
const char* const builtInTargets =
    "melody sequence sequencer pattern bassline scale major minor dorian phrygian lydian mixolydian pentatonic "
    "harmonic chromatic tempo slower faster cable cables unconnected connected";

// Here the vocabulary is in the member names, not in their values. The "about" member is left out,
// and a value that is no object adds nothing.
void keepMemberNames (const juce::var& object, const WordWeights& known, WordWeights& targets)
{
    if (auto* o = object.getDynamicObject())
        for (const auto& m : o->getProperties())
            if (m.name.toString() != "about")
                detail::keepKnownWords (m.name.toString(), known, targets);
}

// Takes both the phrases and the name of each entry. Underscores in a name become spaces so that
// its parts are read as separate words.
void keepEntries (const juce::var& array, const WordWeights& known, WordWeights& targets)
{
    if (const auto* entries = array.getArray())
        for (const auto& entry : *entries)
        {
            detail::walkTypoTargets (entry.getProperty ("phrases", {}), false, known, targets);
            detail::keepKnownWords (entry.getProperty ("name", {}).toString().replaceCharacter ('_', ' '), known, targets);
        }
}

// How the settings section names a candidate: a text is itself, every array reads alike,
// an absent member is empty.
juce::String settingTextForm (const juce::var& names, const std::string& word)
{
    return names.getProperty (juce::Identifier (juce::String::fromUTF8 (word.c_str())), {}).toString();
}

// Chooses among equally near candidates; null when none clearly wins.
const detail::TypoTarget* settleTie (const std::vector<const detail::TypoTarget*>& candidates, char32_t firstLetter,
                                     char32_t lastLetter)
{
    const auto names = languageData().getProperty ("settings", {}).getProperty ("names", {});
    const auto firstForm = settingTextForm (names, candidates.front()->word);
    // When all candidates stand for the same setting text, choosing between them changes nothing,
    // so the first will do. The emptiness check stops words without an entry from passing as
    // aliases of each other.
    if (firstForm.isNotEmpty()
        && std::all_of (candidates.begin(), candidates.end(),
                        [&] (const auto* c) { return settingTextForm (names, c->word) == firstForm; }))
        return candidates.front();

    const detail::TypoTarget* favourite = candidates.front();
    // At equal weights the earlier candidate stays the favourite, but the other then becomes the
    // runner-up and the test below fails.
    for (const auto* c : candidates)
        if (c->weight > favourite->weight)
            favourite = c;
    int runnerUp = 0;
    for (const auto* c : candidates)
        if (c != favourite)
            runnerUp = std::max (runnerUp, c->weight);
    // The favourite needs at least twice the next weight: 10 against 5 wins, 9 against 5 does not.
    // With a runner-up of 0 it still needs a weight of 2.
    if (favourite->weight >= 2 * std::max (runnerUp, 1))
        return favourite;

    const detail::TypoTarget* sameInitial = nullptr;
    int sameInitialCount = 0;
    for (const auto* c : candidates)
        if (c->chars.front() == firstLetter)
        {
            sameInitial = c;
            ++sameInitialCount;
        }
    // With no candidate or several sharing the first letter, this step decides nothing. Several
    // can still be split by their last letter below; none means the word is kept.
    if (sameInitialCount == 1)
        return sameInitial;

    // Slips fall inside a word more often than on its ends: "brightr" is "brighter", not "bright".
    const detail::TypoTarget* sameEnds = nullptr;
    int sameEndsCount = 0;
    for (const auto* c : candidates)
        if (c->chars.front() == firstLetter && c->chars.back() == lastLetter)
        {
            sameEnds = c;
            ++sameEndsCount;
        }
    return sameEndsCount == 1 ? sameEnds : nullptr;
}

// The correction of one word, or null to keep it.
const detail::TypoTarget* correctionFor (const std::u32string& w)
{
    const int length = (int) w.size();
    // Four and five letters allow one slip, longer words two. Starting `best` above the limit lets
    // the first accepted target set it.
    const int limit = length < 6 ? 1 : 2;
    int best = limit + 1;
    std::vector<const detail::TypoTarget*> candidates;
    for (const auto& target : detail::typoTargetList())
    {
        // The distance is never smaller than the difference in length, so this cheap test loses no
        // candidate. As words under four letters do not get here, it also means front() below
        // never meets an empty target.
        if (std::abs ((int) target.chars.size() - length) > limit)
            continue;
        const int d = osaDistance (target.chars, w, limit);
        // Two slips are accepted only when the first letter agrees; one slip may change the first
        // letter too.
        if (d > limit || (d == 2 && target.chars.front() != w.front()))
            continue;
        // A nearer target throws out all those collected so far: one at distance 1 clears the ones
        // at distance 2.
        if (d < best)
        {
            candidates.clear();
            best = d;
        }
        if (d == best)
            candidates.push_back (&target);
    }
    if (candidates.empty())
        return nullptr;
    if (candidates.size() == 1)
        return candidates.front();
    return settleTie (candidates, w.front(), w.back());
}

// Decides which words skip the search altogether. The length is counted in code points, so a word
// of three letters is kept even when it is unknown.
bool keptAsTyped (const std::u32string& w, const juce::String& word)
{
    if (w.size() < 4 || isNumberWord (word) || isFractionWord (word))
        return true;
    const auto utf8 = word.toStdString();
    return detail::vocabulary().count (utf8) > 0 || detail::realWords().count (utf8) > 0;
}
} // namespace

int osaDistance (const std::u32string& a, const std::u32string& b, int limit)
{
    const size_t n = a.size();
    const size_t m = b.size();
    // With one side empty the distance is the other's length, returned as it is and not cut to
    // limit + 1.
    if (n == 0 || m == 0)
        return (int) std::max (n, m);

    // Three rows: two back (for transpositions), the previous and the current one. Typed words
    // fit the buffer on the stack; longer ones take the heap.
    constexpr size_t stackColumns = 64;
    int stackRows[3][stackColumns];
    std::vector<int> heapRows;
    int* rows[3] = { stackRows[0], stackRows[1], stackRows[2] };
    // A row needs one column more than `b` has characters, so up to 63 characters fit on the
    // stack.
    if (m + 1 > stackColumns)
    {
        heapRows.resize (3 * (m + 1));
        for (size_t r = 0; r < 3; ++r)
            rows[r] = heapRows.data() + r * (m + 1);
    }
    int* before = rows[0];
    int* previous = rows[1];
    int* current = rows[2];

    // Building the first j characters out of nothing takes j insertions. The `before` row needs no
    // start values because it is read only from the second row on.
    for (size_t j = 0; j <= m; ++j)
        previous[j] = (int) j;
    int previousRowMinimum = 0;
    for (size_t i = 1; i <= n; ++i)
    {
        current[0] = (int) i;
        int rowMinimum = current[0];
        for (size_t j = 1; j <= m; ++j)
        {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            int d = std::min ({ previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost });
            // Two swapped neighbours cost 1 on top of the distance before both of them, so
            // "fliter" against "filter" gives 1 and not 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d = std::min (d, before[j - 2] + 1);
            current[j] = d;
            rowMinimum = std::min (rowMinimum, d);
        }
        // A row can only undercut the smaller of the two rows above it, so two rows past the
        // limit settle the answer.
        if (rowMinimum > limit && previousRowMinimum > limit)
            return limit + 1;
        previousRowMinimum = rowMinimum;
        // The three rows trade places instead of being copied; the oldest is overwritten in the
        // next round.
        int* recycled = before;
        before = previous;
        previous = current;
        current = recycled;
    }
    // After the last trade the finished row is in `previous`. The result can exceed the limit by
    // more than one here, so callers should test for greater than the limit, not for limit + 1.
    return previous[m];
}

juce::String correctTypos (const juce::String& request, juce::StringArray& corrections)
{
    // The tokens are already lower-cased and folded, so the returned text can differ from the
    // typed one even when `corrections` stays empty.
    auto words = tokenizeCodePoints (request);
    if (words.empty())
        return {};
    const bool tooLong = request.length() > maxCorrectedLength;
    juce::StringArray out;
    for (const auto& w : words)
    {
        const auto word = fromCodePoints (w);
        if (tooLong || keptAsTyped (w, word))
        {
            out.add (word);
            continue;
        }
        if (const auto* correction = correctionFor (w))
        {
            const auto replacement = juce::String::fromUTF8 (correction->word.c_str());
            out.add (replacement);
            corrections.addIfNotAlreadyThere (replacement);
        }
        else
        {
            out.add (word);
        }
    }
    return out.joinIntoString (" ");
}

namespace detail
{
const WordWeights& typoTargets()
{
    return languageTables().typoTargets();
}

const std::vector<TypoTarget>& typoTargetList()
{
    return languageTables().typoTargetList();
}

const std::unordered_set<std::string>& realWords()
{
    return languageTables().realWords();
}

WordWeights buildTypoTargets (const juce::var& data, const WordWeights& known)
{
    WordWeights targets;
    const auto settings = data.getProperty ("settings", {});
    walkTypoTargets (data.getProperty ("modules", {}), true, known, targets);
    walkTypoTargets (settings.getProperty ("names", {}), true, known, targets);
    for (const char* section : { "verbs", "units" })
        walkTypoTargets (data.getProperty (section, {}), false, known, targets);
    walkTypoTargets (data.getProperty ("missing", {}).getProperty ("parts", {}), false, known, targets);
    walkTypoTargets (data.getProperty ("routes", {}), false, known, targets);

    // In these sections the words are the member names, so the values are not walked.
    for (const char* section : { "values", "adjectives", "divisions" })
        keepMemberNames (data.getProperty (section, {}), known, targets);

    keepEntries (data.getProperty ("parts", {}), known, targets);
    keepEntries (data.getProperty ("qualities", {}), known, targets);

    // Module types and parameter ids are identifiers, and their underscores become spaces so that
    // a user's separate words can match them.
    for (const auto& kind : moduleDescs())
    {
        keepKnownWords (kind.type.replaceCharacter ('_', ' '), known, targets);
        for (const auto& p : kind.params)
            keepKnownWords (p.id.replaceCharacter ('_', ' '), known, targets);
    }
    keepKnownWords (builtInTargets, known, targets);
    return targets;
}

std::unordered_set<std::string> parseRealWords (const juce::String& text)
{
    std::unordered_set<std::string> words;
    juce::StringArray lines;
    lines.addLines (text);
    for (const auto& line : lines)
    {
        // Only a "#" in the very first column marks a comment; after a leading space it would be
        // read as part of a word.
        if (line.startsWithChar ('#'))
            continue;
        for (const auto& piece : juce::StringArray::fromTokens (line, " ", ""))
            if (piece.isNotEmpty())
                words.insert (piece.toStdString());
    }
    return words;
}
} // namespace detail
} // namespace kt::commands
