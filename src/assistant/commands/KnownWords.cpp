/*
 * Collects words from a parsed vocabulary value in two separate walks. buildVocabulary sums a
 * weight for each word over the whole tree, then adds the module catalogue and two built-in lists.
 * walkTypoTargets is narrower and copies only words that are already in a finished weight map, so
 * that map has to exist first. Both walks skip prose members and split text through wordsOf, which
 * keeps their keys comparable.
 */
#include "assistant/commands/KnownWords.h"
#include "assistant/commands/LanguageTables.h"
#include "assistant/commands/Words.h"
#include "patch/ModuleDesc.h"

namespace kt::commands
{
namespace
{
const char* const builtInMusicWords =
    "melody melodie sequence sequencer pattern bassline riff motif scale scales gamme major minor majeur mineur "
    "dorian phrygian lydian mixolydian pentatonic harmonic blues chromatic dorien phrygien lydien mixolydien "
    "pentatonique harmonique chromatique tempo bpm slower faster speed slow half double ralentis accelere";
// Words of the phrases the request parser tests for itself ("add a delay without cables").
const char* const builtInParserWords = "cable cables unconnected connected";

std::vector<std::u32string> wordsOf (const juce::String& text)
{
    return tokenizeCodePoints (text.replaceCharacter ('_', ' '));
}

void countWords (const juce::String& text, int weight, WordWeights& words)
{
    for (const auto& w : wordsOf (text))
    {
        // The size counts code points, not bytes, so an accented letter counts once. "eq" is
        // dropped here and "lfo" is kept.
        if (w.size() < 3)
            continue;
        const auto word = fromCodePoints (w);
        // Weights add up: a word found twice in the data and once as a module kind ends at 1 + 1 +
        // 10 = 12.
        if (! isNumberWord (word))
            words[word.toStdString()] += weight;
    }
}

void countValue (const juce::var& value, WordWeights& words)
{
    if (value.isString())
    {
        countWords (value.toString(), 1, words);
    }
    else if (const auto* array = value.getArray())
    {
        for (const auto& element : *array)
            countValue (element, words);
    }
    else if (auto* object = value.getDynamicObject())
    {
        for (const auto& m : object->getProperties())
        {
            const auto name = m.name.toString();
            // Skips the member's name as well as everything below it, so reply sentences never add
            // to the weights.
            if (isProseMember (name))
                continue;
            countWords (name, 1, words);
            countValue (m.value, words);
        }
    }
}
} // namespace

// The tests are case-sensitive substring matches, so a new vocabulary member whose name merely
// contains "tip" is left out of both walks.
bool isProseMember (const juce::String& name)
{
    return name.contains ("why") || name.contains ("about") || name.contains ("explain") || name.contains ("tip")
           || name == "message";
}

namespace detail
{
const WordWeights& vocabulary()
{
    return languageTables().vocabulary();
}

WordWeights buildVocabulary (const juce::var& data)
{
    WordWeights words;
    countValue (data, words);
    for (const auto& kind : moduleDescs())
    {
        countWords (kind.type, 10, words);
        for (const auto& p : kind.params)
            countWords (p.id, 10, words);
    }
    countWords (builtInMusicWords, 10, words);
    countWords (builtInParserWords, 10, words);
    return words;
}

void keepKnownWords (const juce::String& text, const WordWeights& known, WordWeights& targets)
{
    for (const auto& w : wordsOf (text))
    {
        const auto word = fromCodePoints (w).toStdString();
        // Assigns the known weight instead of adding it, so a word met several times during the
        // walk keeps the weight it has in `known`.
        if (const auto found = known.find (word); found != known.end())
            targets[word] = found->second;
    }
}

void walkTypoTargets (const juce::var& value, bool withNames, const WordWeights& known, WordWeights& targets)
{
    if (value.isString())
    {
        keepKnownWords (value.toString(), known, targets);
    }
    else if (const auto* array = value.getArray())
    {
        // Elements follow the same rules as the top value, so an object inside a list is opened
        // whatever the list is called. An object directly under a member is opened only when that
        // member is "phrases" or "sources".
        for (const auto& element : *array)
            walkTypoTargets (element, withNames, known, targets);
    }
    else if (auto* object = value.getDynamicObject())
    {
        for (const auto& m : object->getProperties())
        {
            const auto name = m.name.toString();
            if (isProseMember (name))
                continue;
            if (withNames)
                keepKnownWords (name, known, targets);
            // A member's phrases may be one text or a list of them ("remove": ["remove", "delete"]).
            if (m.value.isString() || m.value.isArray() || name == "phrases" || name == "sources")
                walkTypoTargets (m.value, withNames, known, targets);
        }
    }
}
} // namespace detail
} // namespace kt::commands
