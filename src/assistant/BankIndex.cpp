/*
 * Builds the index the sound search works on and scores its sounds against a request by keywords.
 * Patches arrive as JSON and become ListedSound records; the listed ones are turned into entries,
 * direction phrases and word statistics, all replaced together on each build. Scoring only reads
 * those statistics, so the index has to be built first, and request words must be split the same
 * way as the indexed text, because words are compared by exact equality.
 */
#include "assistant/SearchIndex.h"
#include "patch/UnicodeText.h"
#include "patch/Patch.h"

#include <cmath>
#include <unordered_map>

namespace kt
{
namespace
{
// Apostrophes and hyphens count as parts of a word, so "lo-fi" stays one word; a hyphen standing
// alone between spaces becomes a word too.
bool isWordChar (char32_t c) noexcept
{
    return c == U'\'' || c == U'-' || isLetterOrDigit (static_cast<juce::juce_wchar> (c));
}

juce::String joinWithSpaces (const juce::StringArray& words)
{
    return words.joinIntoString (" ");
}

juce::var parseJson (const juce::String& text)
{
    juce::var result;
    // Depth is tested before parsing because the parser recurses with each level. Both failures
    // give a void var, on which the callers' getProperty falls back to its default.
    if (nestingTooDeep (text))
        return {};
    if (juce::JSON::parse (text, result).failed())
        return {};
    return result;
}
} // namespace

juce::StringArray splitSearchWords (const juce::String& text)
{
    juce::StringArray words;
    std::u32string current;
    auto codePoints = decodeUtf8Lenient (text);
    // The added space ends the last word; without it a word reaching the end of the text would not
    // be added.
    codePoints.push_back (U' ');
    for (auto c : codePoints)
    {
        const auto lower = static_cast<char32_t> (foldToLower (static_cast<juce::juce_wchar> (c)));
        if (isWordChar (lower))
        {
            current.push_back (lower);
        }
        else if (! current.empty())
        {
            words.add (encodeUtf8 (current));
            current.clear();
        }
    }
    return words;
}

// True when a negation opens the text and something follows it: "Make it less bright" loses "make
// it ", matches "less" and leaves "bright" in rest. On true, rest is in lower case; on false it is
// the text as given, openers and capitals included.
bool splitNegation (const juce::String& text, juce::String& rest)
{
    static const char* const openers[] = { "please ", "can you ", "make it ", "a bit ", "a little ", "un peu " };
    // The first match wins, so a longer form stands before its own beginning: with "remove" ahead
    // of "remove the", the article would stay in rest.
    static const char* const negations[] = {
        "not so", "not as", "too much", "get rid of the", "get rid of", "remove the", "remove", "without",
        "fewer", "less", "too", "no", "moins de", "moins d'", "moins", "sans", "pas de", "pas d'",
        "enleve le", "enleve la", "enleve les", "enleve", "retire le", "retire la", "retire les", "retire",
        "trop de", "trop d'", "trop"
    };

    auto t = toLowerCaseText (text.trim()).replace (juce::String::fromUTF8 ("\xc3\xa8"), "e");

    // Openers can be stacked in any order, so passes repeat until one removes nothing: "can you
    // please make it" loses "can you " in the first pass and the others in the second.
    for (bool removed = true; removed;)
    {
        removed = false;
        for (auto* opener : openers)
        {
            if (t.startsWith (opener))
            {
                t = t.substring (juce::String (opener).length()).trimStart();
                removed = true;
            }
        }
    }

    for (auto* word : negations)
    {
        const juce::String w { juce::CharPointer_UTF8 (word) };
        const int wordLength = w.length();
        if (! t.startsWith (w) || t.length() <= wordLength)
            continue;
        // The negation must end where a word ends, or "no" would match "noisy". Forms ending in an
        // apostrophe are joined to the next word and are exempt. The length test above keeps this
        // index inside the text.
        if (! w.endsWithChar ('\'') && isLetterOrDigit (t[wordLength]))
            continue;
        rest = t.substring (wordLength).trim();
        return rest.isNotEmpty();
    }

    rest = text;
    return false;
}

// A name without a label is made readable instead: "more_movement" gives "more movement".
juce::String SearchIndex::phraseFor (const juce::String& directionName) const
{
    auto it = directionLabels.find (directionName);
    if (it != directionLabels.end())
        return it->second;
    return directionName.replace ("_", " ");
}

ListedSound readListedSound (const juce::String& resource, const juce::String& text)
{
    return readListedSound (resource, parseJson (text));
}

ListedSound readListedSound (const juce::String& resource, const juce::var& patch)
{
    ListedSound sound;
    sound.resource = resource;
    juce::StringArray ignored;
    sound.info = readBankDirections (patch, ignored);
    // Text that failed to parse arrives as a void var and so ends up unlisted, as does a patch
    // without a description; indexListedSounds skips both.
    sound.listed = patch.isObject() && sound.info.description.isNotEmpty();
    if (sound.listed)
        sound.name = patch.getProperty ("name", {}).toString();
    return sound;
}

void buildSearchIndex (SearchIndex& index, const std::vector<BankSound>& bankSounds,
                       const juce::String& directionsText, const juce::String& aliasesText)
{
    std::vector<ListedSound> sounds;
    sounds.reserve (bankSounds.size());
    for (const auto& bankSound : bankSounds)
        sounds.push_back (readListedSound (bankSound.resource, bankSound.text));
    indexListedSounds (index, sounds, directionsText, aliasesText);
}

// Refills sounds, direction phrases, labels and word statistics from scratch. The part phrases and
// the ready flag are left as they were.
void indexListedSounds (SearchIndex& index, const std::vector<ListedSound>& sounds,
                        const juce::String& directionsText, const juce::String& aliasesText)
{
    const auto aliases = parseJson (aliasesText).getProperty ("aliases", {});

    index.sounds.clear();
    for (const auto& sound : sounds)
    {
        if (! sound.listed)
            continue;
        const auto& info = sound.info;

        SoundEntry entry;
        entry.resource = sound.resource;
        entry.name = sound.name;
        entry.description = info.description;
        entry.tags = info.tags;
        entry.directions = info.directions;
        // For example "Warm Pad. Soft and slow. Tags: pad, warm." The word "tags" is therefore
        // counted in every sound, where its weight is close to zero.
        entry.document = entry.name + ". " + entry.description + " Tags: " + entry.tags.joinIntoString (", ") + ".";

        // An Identifier must not be made from an empty string, hence the test of the resource.
        if (auto* object = aliases.getDynamicObject(); object != nullptr && sound.resource.isNotEmpty())
            if (auto* list = object->getProperty (juce::Identifier (sound.resource)).getArray())
                for (const auto& a : *list)
                    entry.aliases.add (a.toString());

        // The spaces at both ends let a plain substring search match whole words only: " pad " is
        // not found in " padded ".
        for (const auto& a : entry.aliases)
            entry.namePhrases.add (" " + joinWithSpaces (splitSearchWords (a)) + " ");
        entry.namePhrases.add (" " + joinWithSpaces (splitSearchWords (entry.name)) + " ");

        index.sounds.push_back (std::move (entry));
    }

    index.directionPhrases.clear();
    index.directionLabels.clear();
    const auto directionsJson = parseJson (directionsText);
    const auto directionList = directionsJson.getProperty ("directions", {});
    if (auto* directions = directionList.getArray())
    {
        for (const auto& d : *directions)
        {
            const auto name = d.getProperty ("name", {}).toString();
            const auto label = d.getProperty ("label", {}).toString();
            index.directionLabels[name] = label;

            juce::StringArray phrases;
            if (auto* list = d.getProperty ("phrases", {}).getArray())
                for (const auto& p : *list)
                    phrases.add (p.toString());
            // The label serves as a phrase as well, so a direction without a phrase list can still
            // be matched.
            phrases.add (label);

            for (const auto& phrase : phrases)
            {
                juce::String rest;
                SearchPhrase sp;
                sp.name = name;
                sp.phrase = phrase;
                // A phrase such as "less bright" is marked not positive, and nearestDirection
                // passes over it when the request is itself negated. The phrase is stored whole;
                // rest is dropped.
                sp.positive = ! splitNegation (phrase, rest);
                index.directionPhrases.push_back (std::move (sp));
            }
        }
    }

    index.soundWords.clear();
    index.wordIdf.clear();
    const auto n = index.sounds.size();
    if (n == 0)
    {
        // Avoids dividing by zero sounds below. With no word lists, keywordScore returns 0 for
        // every sound.
        index.averageWords = 1.0f;
        return;
    }

    float total = 0.0f;
    std::map<juce::String, int> documentFrequency;
    for (const auto& entry : index.sounds)
    {
        auto words = splitSearchWords (entry.document + " " + entry.aliases.joinIntoString (" "));
        total += static_cast<float> (words.size());
        // Document frequency counts a word once per sound, while soundWords keeps the repeats that
        // keywordScore counts.
        juce::StringArray distinct;
        for (const auto& w : words)
            if (! distinct.contains (w))
                distinct.add (w);
        for (const auto& w : distinct)
            ++documentFrequency[w];
        index.soundWords.push_back (std::move (words));
    }
    index.averageWords = total / static_cast<float> (n);
    const auto nf = static_cast<float> (n);
    for (const auto& [word, df] : documentFrequency)
    {
        const auto dff = static_cast<float> (df);
        // The BM25 weight of rare words. The 1 added inside the logarithm keeps it above zero even
        // for a word found everywhere: with 4 sounds, a word in one weighs ln(3.33) = 1.20 and a
        // word in all four ln(1.11) = 0.11.
        index.wordIdf[word] = std::log ((nf - dff + 0.5f) / (dff + 0.5f) + 1.0f);
    }
}

// BM25 with k1 = 1.4 and b = 0.75. In a sound of average length one occurrence scores the plain
// weight (2.4 / 2.4) and two score 1.41 times that (4.8 / 3.4); longer sounds score less. A word
// repeated in the request counts again. soundIndex is the position in index.sounds, as both lists
// are filled in the same order.
float keywordScore (const SearchIndex& index, size_t soundIndex, const juce::StringArray& requestWords)
{
    if (soundIndex >= index.soundWords.size())
        return 0.0f;
    const auto& words = index.soundWords[soundIndex];
    const auto len = static_cast<float> (words.size());
    float score = 0.0f;
    for (const auto& w : requestWords)
    {
        auto idf = index.wordIdf.find (w);
        if (idf == index.wordIdf.end())
            continue;
        int tf = 0;
        for (const auto& sw : words)
            if (sw == w)
                ++tf;
        if (tf == 0)
            continue;
        const auto tff = static_cast<float> (tf);
        score += idf->second * tff * 2.4f / (tff + 1.4f * (0.25f + 0.75f * len / index.averageWords));
    }
    return score;
}
} // namespace kt
