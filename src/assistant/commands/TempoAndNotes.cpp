/*
 * Recognises requests about playing speed and reads note names out of a word list. A speed request
 * is cut into words and checked first for a number alongside "bpm" or "tempo", then for a known
 * speed phrase, which counts only if the words left around it are all fillers. Note names go
 * through one lookup that turns an English or French name into a pitch class; the root search
 * tries it beside the scale word first and after "in" or "en" second.
 */
#include "assistant/commands/TempoAndNotes.h"
#include "assistant/commands/ParserSupport.h"
#include "assistant/commands/RequestParsers.h"

#include <utility>

namespace kt::commands
{
namespace
{
struct SpeedPhrase
{
    const char* words;
    int direction;
};

// Tried in this order; the first found wins ("double time" before "double", "moins vite" before "vite").
const SpeedPhrase speedPhrases[] = {
    { "slow down", -1 },   { "slower", -1 },      { "half speed", -1 }, { "half time", -1 },   { "halftime", -1 },
    { "halve", -1 },       { "speed down", -1 },  { "ralentis", -1 },   { "ralentir", -1 },    { "moins vite", -1 },
    { "lent", -1 },        { "plus lent", -1 },   { "speed up", 1 },    { "faster", 1 },       { "double speed", 1 },
    { "double time", 1 },  { "double", 1 },       { "accelere", 1 },    { "accelerer", 1 },    { "plus vite", 1 },
    { "vite", 1 },
};

const juce::StringArray& tempoFillers()
{
    static const juce::StringArray fillers { "the", "it", "tempo", "please", "a", "bit", "little", "make",
                                             "go", "play", "more", "much", "way", "speed", "le", "un",
                                             "peu", "plus", "rythme", "time", "everything", "all", "sequence", "arp",
                                             "sequencer", "arpeggiator", "pattern", "notes", "rate", "shape", "shapes", "seq" };
    return fillers;
}

int indexIn (const juce::StringArray& names, const juce::String& name)
{
    return names.indexOf (name);
}
} // namespace

TempoRequest parseTempoRequest (const juce::String& typed)
{
    const auto text = detail::wellFormed (typed);
    if (text.length() > maxRequestLength)
        return {};
    const auto words = splitRequestWords (text);
    // The outer spaces let a phrase match at either end of the request while still matching whole
    // words only, so "lent" is not found in "silent".
    const auto padded = " " + words.joinIntoString (" ") + " ";
    // The number may stand before or after the word. Only the fact that a tempo was given is
    // reported, as direction 0, and not its value.
    if (words.contains ("bpm") || words.contains ("tempo"))
        for (const auto& w : words)
            if (w.isNotEmpty() && w.containsOnly ("0123456789."))
                return { 0, true };
    for (const auto& phrase : speedPhrases)
    {
        const auto wording = " " + juce::String (phrase.words) + " ";
        const int at = padded.indexOf (wording);
        if (at < 0)
            continue;
        const auto rest = padded.substring (0, at) + " " + padded.substring (at + wording.length());
        // "make it slower" leaves "make" and "it", both fillers, and gives -1. "slower attack"
        // leaves "attack", so the whole request is refused at once and later phrases are not
        // tried.
        for (const auto& w : juce::StringArray::fromTokens (rest, " ", ""))
            if (w.isNotEmpty() && ! tempoFillers().contains (w))
                return {};
        return { phrase.direction, true };
    }
    return {};
}

int noteAt (const juce::StringArray& words, int index)
{
    static const juce::StringArray english { "c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b" };
    static const juce::StringArray french { "do", "do#", "re", "re#", "mi", "fa", "fa#", "sol", "sol#", "la", "la#", "si" };
    if (index < 0 || index >= words.size())
        return -1;
    auto name = words[index];
    const auto next = words[index + 1];
    int accidental = next == "sharp" || next == "diese" ? 1 : next == "flat" || next == "bemol" ? -1 : 0;
    // "eb" becomes "e" with -1, so position 4 gives 3. This overrides an accidental read from the
    // next word.
    if (name.length() == 2 && name[1] == 'b' && indexIn (english, name.substring (0, 1)) >= 0)
    {
        name = name.substring (0, 1);
        accidental = -1;
    }
    int position = indexIn (english, name);
    if (position < 0)
        position = indexIn (french, name);
    if (position < 0)
        return -1;
    // Adding 12 before the remainder keeps a flattened "c" in range: -1 + 0 + 12 gives 11, and a
    // sharpened "b" wraps to 0.
    return (accidental + position + 12) % 12;
}

int parseNoteName (const juce::StringArray& words, int scaleIndex)
{
    if (scaleIndex >= 1 && scaleIndex <= words.size())
    {
        if (const int note = noteAt (words, scaleIndex - 1); note >= 0)
            return note;
        const auto& before = words[scaleIndex - 1];
        // In "f sharp minor" the scale word is at 2 and "sharp" is no note, so the lookup starts
        // again at "f", which sees the "sharp" after it and gives 6.
        if ((before == "sharp" || before == "flat" || before == "diese" || before == "bemol") && noteAt (words, scaleIndex - 2) >= 0)
            return noteAt (words, scaleIndex - 2);
    }
    int result = -1;
    // The loop runs on after a hit so that the last named note wins.
    for (int i = 0; i + 1 < words.size(); ++i)
        if (words[i] == "in" || words[i] == "en")
            if (const int note = noteAt (words, i + 1); note >= 0)
                result = note;
    return result;
}
} // namespace kt::commands
