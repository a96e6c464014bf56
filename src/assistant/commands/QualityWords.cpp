#include "assistant/commands/QualityWords.h"
#include "assistant/commands/FollowUps.h"
#include "assistant/commands/Idioms.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/LanguageTables.h"
#include "assistant/commands/ParserSupport.h"
#include "assistant/commands/RequestParsers.h"
#include "assistant/commands/Words.h"

#include <algorithm>
#include <optional>

namespace kt::commands
{
namespace
{
bool isSharpOrFlatComplaint (const juce::StringArray& words)
{
    return (words.contains ("sharp") || words.contains ("flat")) && (words.contains ("too") || words.contains ("less"))
           && words.size() >= 2;
}

// "the saw wave is too sharp": the wave name stays the subject, the word "wave" goes.
void dropWaveAfterName (juce::StringArray& words)
{
    static const juce::StringArray names { "sine", "saw", "square", "sawtooth", "triangle", "pulse" };
    for (int i = words.size() - 1; i >= 1; --i)
        if ((words[i] == "wave" || words[i] == "waveform") && names.contains (words[i - 1]))
            words.remove (i);
}

void tooBecomesLess (juce::StringArray& words)
{
    for (int i = 1; i < words.size(); ++i)
        if (words[i - 1] == "too")
        {
            words.set (i - 1, "less");
            if (words[i] == "much" || words[i] == "many")
                words.remove (i--);
        }
}

juce::String qualityOfPhrase (const detail::QualityWordTables& tables, const juce::String& phrase)
{
    const auto found = tables.phraseToQuality.find (phrase);
    return found == tables.phraseToQuality.end() ? juce::String() : found->second;
}

bool longQualityPhraseAt (const detail::QualityWordTables& tables, const juce::StringArray& words, int v)
{
    for (const auto& phrase : tables.phrases)
    {
        if (phrase.size() < 2 || v + phrase.size() > words.size())
            continue;
        bool same = true;
        for (int k = 0; k < phrase.size() && same; ++k)
            same = words[v + k] == phrase[k];
        if (same)
            return true;
    }
    return false;
}

// "less ring mod": a part's name of several words names the part, whatever quality its first
// word could be on its own; with `shortest` 1, a part's name of any length.
bool longPartPhraseAt (const juce::StringArray& words, int v, int shortest = 2)
{
    for (const auto& phrase : detail::languageTables().partPhrases())
    {
        if (phrase.words.size() < shortest || v + phrase.words.size() > words.size())
            continue;
        bool same = true;
        for (int k = 0; k < phrase.words.size() && same; ++k)
            same = words[v + k] == phrase.words[k];
        if (same)
            return true;
    }
    return false;
}

juce::StringArray idiomReplacement (const juce::String& key)
{
    const auto value = detail::memberNamed (languageData().getProperty ("idioms", {}), key);
    if (! value.isString())
        return {};
    return tokenizeWithoutSmallWords (value.toString());
}

// What replaces "less X": a pitch idiom, a plain idiom, or the first phrase of the opposite quality.
std::optional<juce::StringArray> lessReplacement (const detail::QualityWordTables& tables, const juce::StringArray& words,
                                                  const juce::String& x, const juce::String& quality, bool pitch)
{
    const auto idioms = languageData().getProperty ("idioms", {});
    if (pitch || hasPitchSubject (words))
        if (const auto v = detail::memberNamed (idioms, "@ too " + x); v.isString())
            return idiomReplacement ("@ too " + x);
    if (const auto v = detail::memberNamed (idioms, "too " + x); v.isString())
        return idiomReplacement ("too " + x);
    const auto opposite = oppositeQuality (quality);
    if (const auto found = tables.qualityToWords.find (opposite); opposite.isNotEmpty() && found != tables.qualityToWords.end())
        return found->second;
    return std::nullopt;
}

// "add a growl", "add a bit of edge": adding what is no part of the patch but a quality it can
// have is more of that quality, as strong as the words between say.
void addingQualityIsMore (juce::StringArray& words, const detail::QualityWordTables& tables)
{
    const auto intensity = languageData().getProperty ("intensity", {});
    for (int v = 0; v + 1 < words.size(); ++v)
    {
        if (words[v] != "add")
            continue;
        int x = v + 1;
        while (x + 1 < words.size() && (words[x] == "of" || intensity.hasProperty (juce::Identifier (words[x]))))
            ++x;
        const auto named = words[x];
        if (longPartPhraseAt (words, x, 1) || longQualityPhraseAt (tables, words, x))
            continue;
        // Only a quality said as a thing one has more of ("more growl"): "add deeper" is no such thing.
        if (qualityOfPhrase (tables, "more " + named).isEmpty())
            continue;
        juce::StringArray said;
        for (int k = v + 1; k < x; ++k)
            if (words[k] != "of")
                said.add (words[k]);
        words.removeRange (v, x - v);
        said.add ("more");
        for (int k = 0; k < said.size(); ++k)
            words.insert (v + k, said[k]);
        v += said.size() - 1;
    }
}

// The words named as a quality, without the intensity words said with them ("movement a bit").
juce::String withoutIntensity (const juce::StringArray& words)
{
    const auto intensity = languageData().getProperty ("intensity", {});
    juce::StringArray kept;
    for (const auto& w : words)
        if (! intensity.hasProperty (juce::Identifier (w)))
            kept.add (w);
    return kept.joinIntoString (" ");
}

// "reduce the movement", "tone down the wobble", "increase the motion": a verb that asks for more
// or less, said first of a quality named as a thing ("less movement"), is that quality's more or
// less. A verb said of anything else (a part, a setting) is left to the parsers of those.
void verbOfQualityIsMoreOrLess (juce::StringArray& words, const detail::QualityWordTables& tables)
{
    for (const char* way : { "more", "less" })
        for (const auto& verb : detail::verbPhrases (way))
        {
            const int length = verb.words.size();
            // "turn up the swell" may turn a knob of that name: knob verbs are left to the knobs.
            if (length == 0 || words.size() <= length || verb.words.joinIntoString (" ") == way || verb.words[0] == "turn")
                continue;
            bool same = true;
            for (int k = 0; k < length && same; ++k)
                same = words[k] == verb.words[k];
            if (! same)
                continue;
            juce::StringArray rest (words);
            rest.removeRange (0, length);
            if (qualityOfPhrase (tables, juce::String (way) + " " + withoutIntensity (rest)).isEmpty())
                continue;
            rest.insert (0, way);
            words = rest;
            return;
        }

    // "slow the movement down", "speed up the wobble": the two-word comparative around or before
    // a quality is its one-word form ("slower movement").
    auto* adjectives = languageData().getProperty ("adjectives", {}).getDynamicObject();
    if (adjectives == nullptr || words.size() < 3)
        return;
    for (const auto& pairEntry : adjectives->getProperties())
    {
        const auto pair = juce::StringArray::fromTokens (pairEntry.name.toString(), " ", "");
        auto* pairMove = pairEntry.value.getDynamicObject();
        if (pair.size() != 2 || pairMove == nullptr || pairMove->getProperties().size() == 0 || words[0] != pair[0])
            continue;
        const int particle = words.indexOf (pair[1], false, 1);
        if (particle < 0)
            continue;
        juce::StringArray rest (words);
        rest.remove (particle);
        rest.remove (0);
        for (const auto& single : adjectives->getProperties())
        {
            auto* move = single.value.getDynamicObject();
            if (single.name.toString().contains (" ") || move == nullptr || move->getProperties().size() == 0
                || move->getProperties().getName (0) != pairMove->getProperties().getName (0)
                || (int) move->getProperties().getValueAt (0) != (int) pairMove->getProperties().getValueAt (0))
                continue;
            if (qualityOfPhrase (tables, single.name.toString() + " " + withoutIntensity (rest)).isEmpty())
                continue;
            rest.insert (0, single.name.toString());
            words = rest;
            return;
        }
    }
}

void rewriteMoreAndLess (juce::StringArray& words, const detail::QualityWordTables& tables, bool pitch)
{
    for (int v = 0; v + 1 < words.size(); ++v)
    {
        const bool more = words[v] == "more";
        if (! more && words[v] != "less")
            continue;
        if (longQualityPhraseAt (tables, words, v) || longPartPhraseAt (words, v + 1))
            continue;
        // "more like a boys choir", "more male choir": more of a quality named in several words,
        // or named past "like", is that quality; the fillers between are the quality's to read.
        if (more)
        {
            int named = v + 1;
            while (named + 1 < words.size() && vocabularyListHas (words[named], "quality_fillers"))
                ++named;
            if (longQualityPhraseAt (tables, words, named) || (named > v + 1 && qualityOfPhrase (tables, words[named]).isNotEmpty()))
            {
                words.remove (v--);
                continue;
            }
        }
        const auto x = words[v + 1];
        juce::String quality, form;
        for (const auto& f : comparativeForms (x))
            if (auto q = qualityOfPhrase (tables, f); q.isNotEmpty())
            {
                quality = q;
                form = f;
                break;
            }
        if (more)
        {
            if (form.isNotEmpty())
            {
                words.set (v, form);
                words.remove (v + 1);
            }
            else if (qualityOfPhrase (tables, x).isNotEmpty())
            {
                words.remove (v);
            }
            continue;
        }
        if (form.isEmpty())
        {
            quality = qualityOfPhrase (tables, "more " + x);
            if (quality.isEmpty())
                quality = qualityOfPhrase (tables, x);
        }
        if (const auto replacement = lessReplacement (tables, words, x, quality, pitch))
        {
            words.removeRange (v, 2);
            for (int k = 0; k < replacement->size(); ++k)
                words.insert (v + k, (*replacement)[k]);
            v += replacement->size() - 1;
        }
    }
}

// "all the way down", "take the edge off", "turn down the cut off": the particle closes a phrase
// of its own (an idiom, a setting's name) that starts at the verb or after it, and stays that
// phrase's ("turn the sub all the way down" is the sub at its lowest, not a step down).
bool closesOwnPhrase (const juce::StringArray& words, int from, int end)
{
    const auto said = removeSmallWords (juce::StringArray (words.begin() + from, end + 1 - from));
    const auto closes = [&said] (const juce::StringArray& phrase)
    {
        return phrase.size() >= 2 && phrase.size() <= said.size()
               && juce::StringArray (said.begin() + said.size() - phrase.size(), phrase.size()) == phrase;
    };
    for (const auto& idiom : detail::plainIdioms())
        if (! idiom.wholeOnly && closes (idiom.words))
            return true;
    for (const auto& setting : detail::languageTables().settingPhrases())
        if (closes (setting.words))
            return true;
    return false;
}

// "take some drive off", "knock a bit of reverb off", "remove half the reverb", "take 3 db off
// the drive": an amount said of what is taken away.
// A number with its unit is the amount only right after the verb or after "by" ("drop the cutoff
// by 200 hz"): "remove everything below 100 hz" says where the cut starts.
bool saysAnAmount (const juce::StringArray& words, int from, int to)
{
    int first = from;
    while (first < to && vocabularyListHas (words[first], "small_words"))
        ++first;
    if (numberWithUnitAt (words, first) > 0)
        return true;
    const auto intensity = languageData().getProperty ("intensity", {});
    for (int i = from; i < to; ++i)
        if (words[i] == "some" || words[i] == "half" || intensity.hasProperty (juce::Identifier (words[i]))
            || (words[i] == "by" && numberWithUnitAt (words, i + 1) > 0))
            return true;
    return false;
}

// Whether the words from `from` to `to` say only how much ("a bit of", "some", "3 db"), with at
// least one amount among them.
bool onlyAnAmount (const juce::StringArray& words, int from, int to)
{
    const auto intensity = languageData().getProperty ("intensity", {});
    for (int i = from; i < to; ++i)
        if (const int said = numberWithUnitAt (words, i); said > 0)
            i += said - 1;
        else if (words[i] != "of" && words[i] != "half" && ! detail::isNumberValue (detail::memberNamed (intensity, words[i]))
                 && ! vocabularyListHas (words[i], "small_words"))
            return false;
    return saysAnAmount (words, from, to);
}

// "turn the cutoff up a notch", "bring it down a notch": a notch after the way a setting goes is
// a small step, as "a bit" is; anywhere else it is the filter's mode.
void notchIsAStep (juce::StringArray& words)
{
    for (int i = 2; i < words.size(); ++i)
        if (words[i] == "notch" && words[i - 1] == "a" && (words[i - 2] == "up" || words[i - 2] == "down"))
            words.set (i, "bit");
}

// "remove a bit of reverb", "lose some of the delay", "take 3 db off the drive": a removal said
// with an amount of what goes is turning it down by that much, as "less reverb" is; taken away
// whole ("remove the reverb") it stays the removal.
void removingSomeIsLess (juce::StringArray& words)
{
    const auto verb = findLongestPhrase (words, 0, words.size(), detail::verbPhrases ("remove"));
    if (! verb.found() || ! saysAnAmount (words, verb.start + verb.length, words.size()))
        return;
    words.removeRange (verb.start, verb.length);
    words.insert (verb.start, "less");
}

// "its thin", "its kinda muddy": "it's" typed without its apostrophe links the sound to how it
// is, as "it's" does, where the word after it (past any amount) is a state the idioms know said
// so ("s thin" is "fatter"); read as the small word "its" it would leave "thin", which asks for a
// thinner sound. "Its attack is too slow" keeps its possessive: "s attack" is no such state.
void itsIsItIs (juce::StringArray& words)
{
    static const juce::StringArray degree { "a", "kinda", "kind", "sort", "of", "pretty", "rather", "so", "bit", "little" };
    const auto intensity = languageData().getProperty ("intensity", {});
    for (int i = 0; i + 1 < words.size(); ++i)
    {
        if (words[i] != "its")
            continue;
        int j = i + 1;
        while (j < words.size() && (degree.contains (words[j]) || detail::isNumberValue (detail::memberNamed (intensity, words[j]))))
            ++j;
        if (j >= words.size())
            continue;
        const auto& state = words[j];
        // A longer turn of phrase that starts at the state ("weak in the bass") reads itself.
        const auto rest = removeSmallWords (juce::StringArray (words.begin() + j, words.size() - j));
        const auto startsIdiom = [&rest] (const Idiom& idiom)
        {
            if (idiom.wholeOnly || idiom.words.size() < 2 || idiom.words.size() > rest.size())
                return false;
            for (int k = 0; k < idiom.words.size(); ++k)
                if (idiom.words[k] != rest[k])
                    return false;
            return true;
        };
        if (std::any_of (detail::plainIdioms().begin(), detail::plainIdioms().end(), startsIdiom))
            continue;
        if (std::any_of (detail::plainIdioms().begin(), detail::plainIdioms().end(), [&state] (const Idiom& idiom)
                         { return ! idiom.wholeOnly && idiom.words.size() == 2 && idiom.words[0] == "s" && idiom.words[1] == state; }))
            words.set (i, "s");
    }
}

// "take it down a bit", "bring it up a notch", "turn it down": a turn of the level ("level_verbs")
// said of "it" or of nothing, with at most an amount, is the whole sound louder or quieter by it.
void turningItIsTheLevel (juce::StringArray& words)
{
    juce::StringArray said;
    for (const auto& w : words)
        if (w == "it" || ! vocabularyListHas (w, "small_words"))
            said.add (w);
    const auto turn = findLongestPhrase (said, 0, said.size(), detail::sectionPhrases ("level_verbs"));
    if (! turn.found() || turn.start != 0)
        return;
    int from = turn.length;
    if (from < said.size() && said[from] == "it")
        ++from;
    const auto intensity = languageData().getProperty ("intensity", {});
    juce::StringArray amount;
    for (int i = from; i < said.size(); ++i)
        if (detail::isNumberValue (detail::memberNamed (intensity, said[i])))
            amount.add (said[i]);
        else
            return;
    amount.add (turn.key.getIntValue() > 0 ? "louder" : "quieter");
    words = amount;
}
} // namespace

bool joinSplitVerb (juce::StringArray& words)
{
    // The verb's second word may have an amount or small words after it ("pull the sub back a
    // little", "take the drive down by 3 db").
    const auto intensity = languageData().getProperty ("intensity", {});
    int end = words.size() - 1;
    while (end > 0)
        if (intensity.hasProperty (juce::Identifier (words[end])) || vocabularyListHas (words[end], "small_words"))
            --end;
        else if (end >= 2 && numberWithUnitAt (words, end - 1) == 2)
            end -= words[end - 2] == "by" ? 3 : 2;
        else
            break;
    if (end < 2)
        return false;
    // "take a bit off the drive", "pull 2 db off the highs": the amount said between the verb's
    // two words, the second one before what it acts on.
    for (const auto& verb : detail::verbPhrases ("remove"))
    {
        if (verb.words.size() != 2)
            continue;
        const int at = words.indexOf (verb.words[0]);
        const int particle = at < 0 ? -1 : words.indexOf (verb.words[1], false, at + 2);
        if (particle < 0 || particle >= end || ! onlyAnAmount (words, at + 1, particle))
            continue;
        words.remove (particle);
        words.insert (at + 1, verb.words[1]);
        return true;
    }
    const auto last = words[end];
    for (const char* group : { "less", "more", "remove", "add" })
        for (const auto& verb : detail::verbPhrases (group))
        {
            if (verb.words.size() != 2 || verb.words[1] != last)
                continue;
            const int at = words.indexOf (verb.words[0]);
            if (at < 0 || at >= end - 1 || closesOwnPhrase (words, at, end))
                continue;
            // "Cut through the mix more": the verb's first word opens a quality's own words, which
            // the amount after them asks more of; joined, "cut more" would take the highs away.
            juce::StringArray said;
            for (int k = at; k < end; ++k)
                if (! vocabularyListHas (words[k], "small_words"))
                    said.add (words[k]);
            while (said.size() > 1 && intensity.hasProperty (juce::Identifier (said[said.size() - 1])))
                said.remove (said.size() - 1);
            if (qualityOfPhrase (detail::languageTables().qualityWords(), said.joinIntoString (" ")).isNotEmpty())
                continue;
            words.remove (end);
            words.insert (at + 1, last);
            return true;
        }
    return false;
}

// "Cut through the mix a bit more": how much more, said after a quality's own words, is the
// amount of that quality, as "a bit more cut through the mix" says it; left at the end, the
// amount has no words of its own to go with, and the quality's last word ("mix") would be read
// as a setting.
void amountAfterQualityFirst (juce::StringArray& words)
{
    const auto intensity = languageData().getProperty ("intensity", {});
    const int last = words.size() - 1;
    if (last < 2 || words[last] != "more")
        return;
    int amount = last;
    while (amount > 0 && intensity.hasProperty (juce::Identifier (words[amount - 1])))
        --amount;
    if (amount == last || amount == 0)
        return;
    const auto& tables = detail::languageTables().qualityWords();
    for (int from = 0; from < amount; ++from)
        if (qualityOfPhrase (tables, words.joinIntoString (" ", from, amount - from)).isNotEmpty())
        {
            juce::StringArray moved (words.begin(), from);
            moved.addArray (words, amount, last - amount);
            moved.addArray (words, from, amount - from);
            words = moved;
            return;
        }
}

// "The bass is way too much", "the reverb is a bit much", "the lows are overpowering": a part, a
// band or a setting said as the subject of an excess is that much less of it, said as the plain
// request says it ("way less bass"), so that the plain request's own idioms read it ("less bass"
// is the lows). Only a subject the parsers know by its name, or one an idiom of "less" knows:
// "it's too much" and "the lead is too loud" say it of the whole sound and keep their readings.
// The complaint ends the request: what follows it ("in the mix") has readings of its own. A part
// that annoys the player ("the wobble is annoying", "the click bothers me") is too much of it: the
// player wants less of what is there, never one more of it added.
void excessOfASubjectIsLess (juce::StringArray& words)
{
    static const juce::StringArray linking { "is", "are", "s", "sounds", "sound", "feels", "seems", "gets", "get" };
    static const juce::StringArray annoys { "bothers", "annoys", "bugs", "irritates", "distracts", "bother", "annoy" };
    static const std::vector<juce::StringArray> excesses {
        { "too", "much" },   { "too", "loud" },    { "too", "strong" },     { "too", "overpowering" },
        { "overpowering" },  { "much" },           { "too", "annoying" },   { "annoying" },
        { "too", "distracting" }, { "distracting" }, { "irritating" },      { "too", "intrusive" },
        { "intrusive" },     {}
    };
    int copula = 1;
    while (copula < words.size() && ! linking.contains (words[copula]) && ! annoys.contains (words[copula]))
        ++copula;
    const bool annoyingVerb = copula < words.size() && annoys.contains (words[copula]);
    if (copula >= words.size() - (annoyingVerb ? 0 : 1))
        return;
    const auto intensity = languageData().getProperty ("intensity", {});
    for (const auto& excess : excesses)
    {
        // Only the verb that says it annoys ("bothers") is a complaint with nothing after it.
        if (excess.isEmpty() != annoyingVerb)
            continue;
        const int from = words.size() - excess.size();
        if ((from <= copula && ! annoyingVerb) || (annoyingVerb && from != copula + 1)
            || juce::StringArray (words.begin() + from, excess.size()) != excess)
            continue;
        double amount = 1.0;
        bool amountsOnly = true;
        for (int k = copula + 1; k < from && amountsOnly; ++k)
        {
            const auto factor = detail::memberNamed (intensity, words[k]);
            amountsOnly = detail::isNumberValue (factor);
            if (amountsOnly)
                amount *= (double) factor;
        }
        // "A bit much" is a bit too much; "much" with no amount before it, or a large one, is no complaint.
        if (! amountsOnly || (excess.size() == 1 && excess[0] == "much" && ! (from > copula + 1 && amount < 1.0)))
            continue;
        // "That tremolo is annoying": the part pointed at is the part.
        juce::StringArray subject (words.begin(), copula);
        if (subject.size() > 1 && (subject[0] == "that" || subject[0] == "those"))
            subject.remove (0);
        auto& tables = detail::languageTables();
        const auto named = [&subject] (const PhraseList& list)
        {
            const auto match = matchLongestPhrase (subject, 0, subject.size(), list);
            return match.start == 0 && match.length == subject.size();
        };
        auto less = subject;
        less.insert (0, "less");
        const bool lessIdiom = std::any_of (detail::plainIdioms().begin(), detail::plainIdioms().end(),
                                            [&less] (const Idiom& idiom) { return ! idiom.wholeOnly && idiom.words == less; });
        // A part a quality names by its sound ("less ding" is the bell layer) is named too.
        const bool lessQuality = tables.qualityWords().phraseToQuality.count (less.joinIntoString (" ")) > 0;
        if (! named (tables.partPhrases()) && ! named (tables.settingPhrases()) && ! lessIdiom && ! lessQuality)
            return;
        juce::StringArray plain (words.begin() + copula + 1, from - copula - 1);
        plain.addArray (less);
        words = plain;
        return;
    }
}

// "It's overpowering the choir", "drowning out my vocal": the sound said to cover another part
// of the mix, with nothing before the verb but a linking one, is to be turned down; the words
// after the verb name that other part, which is no part of this sound (a "choir" there is no sound
// to look for).
void coveringAnotherPartIsQuieter (juce::StringArray& words)
{
    static const juce::StringArray linking { "is", "s", "sounds", "keeps" };
    int from = 0;
    while (from < words.size() && linking.contains (words[from]))
        ++from;
    const auto covers = findLongestPhrase (words, from, words.size(), detail::sectionPhrases ("masking"));
    if (! covers.found() || covers.start != from || from + covers.length >= words.size())
        return;
    // "burying the piano a bit": how much, said after the other part, is kept.
    const auto intensity = languageData().getProperty ("intensity", {});
    juce::StringArray turned;
    for (int k = from + covers.length; k < words.size(); ++k)
        if (detail::isNumberValue (detail::memberNamed (intensity, words[k])))
            turned.add (words[k]);
    turned.addArray (tokenize (covers.key));
    words = turned;
}

// "80s gated verb", "a 90s stab": a decade said before what it describes is the era of a style,
// no time in seconds. Only at the start or after an article: "release 60s" stays a time.
void decadeIsNoTime (juce::StringArray& words)
{
    static const juce::StringArray before { "a", "an", "the", "that", "some", "classic", "old", "like" };
    for (int i = 0; i + 2 < words.size(); ++i)
    {
        const int n = words[i].getIntValue();
        const bool decade = words[i].containsOnly ("0123456789") && n % 10 == 0
                            && ((n >= 10 && n <= 90) || (n >= 1920 && n <= 2020));
        if (decade && words[i + 1] == "s" && ! isNumberWord (words[i + 2]) && (i == 0 || before.contains (words[i - 1])))
        {
            words.removeRange (i, 2);
            return;
        }
    }
}

juce::StringArray plainWords (const juce::StringArray& words, bool pitchContext)
{
    // The split verb is joined before the small words go: "some" says how much is taken off,
    // and "it" what is turned down.
    auto plain = words;
    notchIsAStep (plain);
    joinSplitVerb (plain);
    removingSomeIsLess (plain);
    turningItIsTheLevel (plain);
    decadeIsNoTime (plain);
    itsIsItIs (plain);
    plain = removeSmallWords (plain);
    amountAfterQualityFirst (plain);
    excessOfASubjectIsLess (plain);
    coveringAnotherPartIsQuieter (plain);
    // "The highs are harsh" links its subject as "the top end is harsh" does.
    for (auto& word : plain)
        if (word == "are")
            word = "is";
    plain = applyIdioms (plain, detail::plainIdioms(), pitchContext);
    tooBecomesLess (plain);
    return plain;
}

juce::StringArray parseQualityWords (const juce::String& typed)
{
    const auto text = detail::wellFormed (typed);
    if (text.length() > maxRequestLength)
        return {};
    auto words = translateFrench (text);
    const int pitchWord = findPitchComplaint (words);
    if (pitchWord >= 0 && ! words.contains ("semitone") && ! words.contains ("semitones"))
        words.remove (pitchWord);
    if (isSharpOrFlatComplaint (words))
        dropWaveAfterName (words);
    words = plainWords (words, pitchWord >= 0);
    verbOfQualityIsMoreOrLess (words, detail::languageTables().qualityWords());
    addingQualityIsMore (words, detail::languageTables().qualityWords());
    rewriteMoreAndLess (words, detail::languageTables().qualityWords(), pitchWord >= 0);
    return words;
}

namespace detail
{
QualityWordTables buildQualityWordTables (const juce::var& data)
{
    QualityWordTables tables;
    if (const auto* entries = data.getProperty ("qualities", {}).getArray())
        for (const auto& entry : *entries)
        {
            const auto name = entry.getProperty ("name", {}).toString();
            const auto* phrases = entry.getProperty ("phrases", {}).getArray();
            if (phrases == nullptr)
                continue;
            for (const auto& p : *phrases)
            {
                const auto words = tokenizeWithoutSmallWords (p.toString());
                tables.phraseToQuality.emplace (words.joinIntoString (" "), name);
                tables.qualityToWords.emplace (name, words);
                tables.phrases.push_back (words);
            }
        }
    return tables;
}
} // namespace detail
} // namespace kt::commands
