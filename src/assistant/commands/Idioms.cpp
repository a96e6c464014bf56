#include "assistant/commands/Idioms.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/LanguageTables.h"
#include "assistant/commands/ParserSupport.h"
#include "assistant/commands/PhraseList.h"
#include "assistant/commands/RequestParsers.h"
#include "assistant/commands/Words.h"

#include <algorithm>

namespace kt::commands
{
namespace
{
juce::StringArray withoutWords (juce::StringArray words, const juce::var& dropWords)
{
    if (const auto* drop = dropWords.getArray())
        for (const auto& d : *drop)
            words.removeString (d.toString());
    return words;
}

int afterAmountWords (const juce::StringArray& words, int from);

bool matchesAt (const juce::StringArray& words, int position, const Idiom& idiom)
{
    for (int k = 0; k < idiom.words.size(); ++k)
        if (words[position + k] != idiom.words[k])
            return false;
    return true;
}

// The first word whose position p satisfies the idiom's own conditions and matches there.
const Idiom* idiomAt (const juce::StringArray& words, int p, const IdiomList& idioms, bool pitchContext, bool keepUnits)
{
    const int count = words.size();
    // A word right after a number is that number's unit: "3 sec" is three seconds, not "dry".
    const bool unit = keepUnits && p > 0 && isNumberWord (words[p - 1]);
    for (const auto& idiom : idioms)
    {
        const int length = idiom.words.size();
        if (idiom.pitchOnly && ! pitchContext)
            continue;
        if (unit && length == 1)
            continue;
        // A whole-only idiom may follow amount words alone ("a bit boomy", "really muddy"): how
        // much is no other request around it.
        if (idiom.wholeOnly ? (p != afterAmountWords (words, 0) || p + length != count) : (p + length > count))
            continue;
        if (idiom.endOnly && p + length != count)
            continue;
        if (matchesAt (words, p, idiom))
            return &idiom;
    }
    return nullptr;
}
// The position of the first word from `from` on that is no amount ("a bit", "kinda", "way",
// "much"): how much is said between a verb and what it says.
int afterAmountWords (const juce::StringArray& words, int from)
{
    static const juce::StringArray degree { "a", "kinda", "kind", "sort", "of", "pretty", "rather", "so", "bit", "little", "far", "much" };
    const auto* intensity = languageData().getProperty ("intensity", {}).getDynamicObject();
    int q = from;
    while (q < words.size() && (degree.contains (words[q]) || (intensity != nullptr && intensity->hasProperty (juce::Identifier (words[q])))))
        ++q;
    return q;
}

// "It sounds a bit dark", "it's kinda thin": how much, said between the linking verb and the
// word of the state, belongs to the change the state asks for ("a bit brighter"). The position
// after the degree words, or -1 when the words at p are not a linking verb followed by them.
int pastDegreeWords (const juce::StringArray& words, int p)
{
    static const juce::StringArray linking { "s", "is", "sounds", "feels", "seems" };
    if (! linking.contains (words[p]))
        return -1;
    const int q = afterAmountWords (words, p + 1);
    return q > p + 1 && q < words.size() ? q : -1;
}

// The amount said by the degree words from `from` up to `to`, in words the change's reading
// scales by: a hedge ("kinda", "kind of", "sort of") is a smaller step, as "somewhat" is, and a
// word that only colours the state ("pretty", "rather") is left out, so that "it sounds kind of
// thin" reads as a smaller "fatter" rather than as words nothing places.
juce::StringArray amountOf (const juce::StringArray& words, int from, int to)
{
    const auto* intensity = languageData().getProperty ("intensity", {}).getDynamicObject();
    juce::StringArray amount;
    for (int k = from; k < to; ++k)
    {
        if ((words[k] == "kind" || words[k] == "sort") && k + 1 < to && words[k + 1] == "of")
        {
            amount.add ("kinda");
            ++k;
        }
        else if (intensity != nullptr && intensity->hasProperty (juce::Identifier (words[k])))
        {
            amount.add (words[k]);
        }
    }
    return amount;
}

// The position after the amount words ("way", "a bit") that follow the word at p, when a "too"
// comes right after them; -1 otherwise.
int pastIntensityWords (const juce::StringArray& words, int p)
{
    const int q = afterAmountWords (words, p + 1);
    return q > p + 1 && q < words.size() && words[q] == "too" ? q : -1;
}
// "to washy", "sounds to bright": a "to" that opens the clause or follows a linking verb, before
// the word of an excess, is the "too" of that excess typed short ("to bright" is too bright, never
// brighter). The idiom of the excess, or nothing when the words after "to" make none.
const Idiom* tooSlippedAsTo (const juce::StringArray& words, int p, const IdiomList& idioms, bool pitchContext, bool keepUnits)
{
    static const juce::StringArray linking { "s", "is", "sounds", "feels", "seems", "its" };
    if (words[p] != "to" || ! (p == 0 || linking.contains (words[p - 1])))
        return nullptr;
    auto excess = words;
    excess.set (p, "too");
    const auto* idiom = idiomAt (excess, p, idioms, pitchContext, keepUnits);
    return idiom != nullptr && idiom->words.size() >= 2 && idiom->words[0] == "too" ? idiom : nullptr;
}
} // namespace

IdiomList idiomList (const juce::String& sectionName, const juce::var& dropWords)
{
    IdiomList list;
    if (sectionName.isEmpty())
        return list;
    auto* section = languageData().getProperty (juce::Identifier (sectionName), {}).getDynamicObject();
    if (section == nullptr)
        return list;
    for (const auto& m : section->getProperties())
    {
        const auto name = m.name.toString();
        Idiom idiom;
        idiom.words = withoutWords (tokenize (name), dropWords);
        if (name == "about" || idiom.words.isEmpty())
            continue;
        idiom.replacement = withoutWords (tokenize (m.value.toString()), dropWords);
        idiom.wholeOnly = name.startsWithChar ('=');
        idiom.pitchOnly = name.startsWithChar ('@');
        idiom.endOnly = name.startsWithChar ('$');
        list.push_back (std::move (idiom));
    }
    std::stable_sort (list.begin(), list.end(),
                      [] (const Idiom& a, const Idiom& b) { return a.words.size() > b.words.size(); });
    return list;
}

juce::StringArray applyIdioms (const juce::StringArray& words, const IdiomList& idioms, bool pitchContext, bool keepUnits)
{
    if (! pitchContext)
        pitchContext = hasPitchSubject (words);
    juce::StringArray out;
    // A replacement may end where the next idiom starts ("tune it down" gives "down" before
    // "a fifth", and "down fifth" is an idiom): the idiom's own start is read again from there,
    // once, so no rewriting can feed itself.
    bool chained = false;
    for (int p = 0; p < words.size();)
    {
        if (const auto* slipped = tooSlippedAsTo (words, p, idioms, pitchContext, keepUnits))
        {
            out.addArray (slipped->replacement);
            p += slipped->words.size();
        }
        else if (const auto* idiom = idiomAt (words, p, idioms, pitchContext, keepUnits))
        {
            auto rest = idiom->replacement;
            rest.addArray (words, p + idiom->words.size(), words.size() - p - idiom->words.size());
            if (! chained && ! idiom->replacement.isEmpty())
                if (const auto* next = idiomAt (rest, idiom->replacement.size() - 1, idioms, pitchContext, keepUnits);
                    next != nullptr && next->words.size() > 1 && ! next->wholeOnly)
                {
                    chained = true;
                    out.addArray (idiom->replacement, 0, idiom->replacement.size() - 1);
                    out.addArray (next->replacement);
                    p += idiom->words.size() + next->words.size() - 1;
                    continue;
                }
            out.addArray (idiom->replacement);
            p += idiom->words.size();
        }
        else if (const int q = pastDegreeWords (words, p); q >= 0)
        {
            juce::StringArray state { words[p] };
            state.addArray (words, q, words.size() - q);
            const auto* said = idiomAt (state, 0, idioms, pitchContext, keepUnits);
            if (said == nullptr || said->words.size() != 2 || said->wholeOnly)
            {
                out.add (words[p++]);
                continue;
            }
            out.addArray (amountOf (words, p + 1, q));
            out.addArray (said->replacement);
            p = q + 1;
        }
        else if (const int r = pastIntensityWords (words, p); r >= 0)
        {
            // "it moves way too much", "reacts a bit too much to velocity": how much, said
            // between the verb and the "too" of an excess, is how far its change goes.
            juce::StringArray excess { words[p] };
            excess.addArray (words, r, words.size() - r);
            const auto* said = idiomAt (excess, 0, idioms, pitchContext, keepUnits);
            if (said == nullptr || said->words.size() < 3 || said->words[1] != "too" || said->wholeOnly)
            {
                out.add (words[p++]);
                continue;
            }
            out.addArray (words, p + 1, r - p - 1);
            out.addArray (said->replacement);
            p = r + said->words.size() - 1;
        }
        else
        {
            out.add (words[p++]);
        }
    }
    return out;
}

bool hasPitchSubject (const juce::StringArray& words)
{
    if (matchLongestPhrase (words, 0, words.size(), detail::languageTables().modulePhrases()).found())
        return true;
    if (words.contains ("semitone") || words.contains ("semitones"))
        return false;
    if (const auto* tuned = languageData().getProperty ("tuned_words", {}).getArray())
        for (const auto& t : *tuned)
            if (words.contains (t.toString()))
                return true;
    return false;
}

juce::StringArray translateFrench (const juce::String& text)
{
    return applyIdioms (tokenize (text), detail::frenchIdioms(), false, true);
}

bool isComplaint (const juce::String& text)
{
    const auto words = translateFrench (text);
    if (words.contains ("too") || words.contains ("less") || (words.contains ("not") && words.contains ("enough")))
        return true;
    // "It's overpowering the choir": covering another part of the mix is too much of the sound.
    if (findLongestPhrase (words, 0, words.size(), detail::sectionPhrases ("masking")).found())
        return true;
    if (words.contains ("please"))
    {
        const int is = words.indexOf ("is");
        if (is >= 0 && is + 1 < words.size())
        {
            const auto& after = words[is + 1];
            return after == "more" || after.endsWith ("er");
        }
    }
    return false;
}

int findPitchComplaint (const juce::StringArray& words)
{
    const bool sharpOrFlat = words.contains ("sharp") || words.contains ("flat");
    const bool tooOrLess = words.contains ("too") || words.contains ("less");
    if (! sharpOrFlat || ! tooOrLess || words.contains ("not"))
        return -1;
    static const juce::StringArray linking { "is", "are", "too", "of", "less", "sounds",
                                             "seems", "feels", "still", "way", "much", "a" };
    for (int i = 0; i < words.size(); ++i)
        if ((words[i] == "pitch" || words[i] == "tuning") && (i + 1 == words.size() || linking.contains (words[i + 1])))
            return i;
    return -1;
}

namespace detail
{
const IdiomList& frenchIdioms()
{
    return languageTables().frenchIdioms();
}

const IdiomList& plainIdioms()
{
    return languageTables().plainIdioms();
}
} // namespace detail
} // namespace kt::commands
