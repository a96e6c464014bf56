/*
 * Splits a request into a sound and a change that follows it, and ranks the bank's sounds against
 * a description. Ranking starts from keyword scores; when a meaning vector can be had, these are
 * blended with a similarity and a tag bonus. The two kinds of score have different scales, so the
 * steps that pick candidates and runners-up use separate limits for each.
 */
#include "ui/panels/SoundSearch.h"

#include "assistant/TextEmbedding.h"
#include "assistant/commands/ChangeParser.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/PhraseList.h"
#include "assistant/commands/QualityWords.h"
#include "assistant/commands/RequestParsers.h"

#include <algorithm>

namespace kt
{
// Cuts at a joining phrase, which belongs to neither part. The whole request comes back with an
// empty change when there is no join, nothing follows it, or the part before it already reads as a
// change.
SoundRequest splitSoundFromChange (const juce::String& request)
{
    SoundRequest whole { request, {} };
    const auto words = commands::parseQualityWords (request);
    // Built on the first call and kept for the life of the program, so later calls do not read the
    // language data for it again.
    static const auto joins = commands::phrasesFromSection (languageData().getProperty ("joins", {}));
    // Starting at word 1 leaves at least one word for the sound.
    const auto join = commands::findLongestPhrase (words, 1, words.size(), joins);
    if (! join.found() || join.start + join.length >= words.size())
        return whole;
    juce::StringArray soundWords, changeWords;
    for (int i = 0; i < join.start; ++i)
        soundWords.add (words[i]);
    for (int i = join.start + join.length; i < words.size(); ++i)
        changeWords.add (words[i]);
    const auto sound = soundWords.joinIntoString (" ");
    const auto change = changeWords.joinIntoString (" ");
    // "brighter with reverb" is two changes, not a sound with a change.
    if (commands::findChangeCues (commands::parseQualityWords (sound)) || commands::parseChange (sound).has_value())
        return whole;
    // The join may have carried the verb that was cut off. "remove" is put back in every case,
    // "add" only when the change does not parse alone but does with it.
    juce::String text = change;
    if (join.key == "remove")
        text = "remove " + change;
    else if (join.key == "add" && ! commands::parseChange (change).has_value() && commands::parseChange ("add " + change).has_value())
        text = "add " + change;
    return { sound, text };
}

SoundMatches findSounds (SearchIndex& index, const juce::String& description, const EmbedText& embed)
{
    SoundMatches out;
    const auto query = splitSearchWords (description);
    const size_t n = index.sounds.size();
    std::vector<float> score (n, 0.0f);
    float maxKeyword = 0.0f;
    for (size_t d = 0; d < n; ++d)
    {
        score[d] = keywordScore (index, d, query);
        maxKeyword = std::max (maxKeyword, score[d]);
    }

    bool model = index.ready.load();
    if (model)
    {
        std::vector<float> vector;
        if (embed)
        {
            vector = embed (description);
        }
        else
        {
            const juce::ScopedLock lock (index.mutex);
            juce::String error;
            vector = runSearchModel (index.model, description, error);
        }
        // An empty vector switches to keyword mode, which works because score still holds the
        // plain keyword scores.
        model = ! vector.empty();
        if (model)
        {
            // Spaces around both texts make tags match whole words only, so "bass" is not found in
            // "bassoon". kind holds the length of a sound's longest matching tag; for "sub bass",
            // a sound tagged "sub bass" (8) gets the bonus and one tagged just "bass" (4) does
            // not.
            const auto padded = " " + query.joinIntoString (" ") + " ";
            std::vector<int> kind (n, 0);
            int longest = 0;
            for (size_t d = 0; d < n; ++d)
            {
                for (const auto& k : index.sounds[d].tags)
                    if (padded.contains (" " + k.toLowerCase() + " "))
                        kind[d] = std::max (kind[d], k.length());
                longest = std::max (longest, kind[d]);
            }
            for (size_t d = 0; d < n; ++d)
            {
                float dot = 0.0f;
                if (d < index.soundEmbeddings.size())
                {
                    const auto& v = index.soundEmbeddings[d];
                    for (size_t i = 0; i < std::min (v.size(), vector.size()); ++i)
                        dot += v[i] * vector[i];
                }
                // Dividing by the best keyword score caps that part at 0.15, and the tiny addend
                // avoids dividing by zero when no keyword matched. A keyword score of 2 with a
                // best of 4, a dot product of 0.6 and the bonus give 0.075 + 0.6 + 0.25 = 0.925.
                score[d] = score[d] * 0.15f / (maxKeyword + 1e-9f) + dot + (longest > 0 && kind[d] == longest ? 0.25f : 0.0f);
            }
        }
    }

    std::vector<int> candidates;
    for (size_t d = 0; d < n; ++d)
        if (model || score[d] > 0.0f)
            candidates.push_back ((int) d);
    // Equal scores keep the bank's order, so the same request always offers the same sounds.
    std::stable_sort (candidates.begin(), candidates.end(), [&] (int a, int b) { return score[(size_t) a] > score[(size_t) b]; });
    if (candidates.size() > 4)
        candidates.resize (4);
    if (candidates.empty())
        return out;
    const float best = score[(size_t) candidates.front()];
    if (model && best < 0.5f)
    {
        out.notClose = true;
        return out;
    }
    out.matches.push_back (candidates.front());
    // Runners-up must be near the best: with the model, a best of 0.80 admits 0.74 and up; with
    // keywords, a best of 5 admits 4 and up.
    for (size_t i = 1; i < candidates.size(); ++i)
        if (score[(size_t) candidates[i]] >= (model ? best - 0.06f : 0.8f * best))
            out.matches.push_back (candidates[i]);
    return out;
}
} // namespace kt
