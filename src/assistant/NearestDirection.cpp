/*
 * Finds the direction or vocabulary part whose phrases lie nearest to a request. With the model
 * ready the request is embedded and compared by dot product with embeddings already in the index;
 * without it, directions are matched by shared words and parts are not matched at all. A negated
 * request is matched on the words after the negation and answered with the opposite direction.
 */
#include "assistant/NearestDirection.h"
#include "assistant/TextEmbedding.h"

#include <algorithm>

namespace kt
{
namespace
{
// For vectors of length 1 this is the cosine, from -1 to 1; an empty vector gives 0.
float dot (const std::vector<float>& a, const std::vector<float>& b)
{
    const auto n = std::min (a.size(), b.size());
    float sum = 0.0f;
    for (size_t i = 0; i < n; ++i)
        sum += a[i] * b[i];
    return sum;
}

std::vector<float> embedQuery (SearchIndex& index, const juce::String& text)
{
    // The lock is held for the whole model run, so runs made through here take turns.
    const juce::ScopedLock sl (index.mutex);
    juce::String error;
    return runSearchModel (index.model, text, error);
}
} // namespace

juce::String oppositeDirection (const juce::String& name)
{
    static const std::vector<std::pair<juce::String, juce::String>> pairs {
        { "brighter", "darker" },        { "more_aggressive", "softer" }, { "punchier", "slower_attack" },
        { "shorter", "longer" },         { "wetter", "drier" },           { "wider", "narrower" },
        { "more_movement", "static" },   { "deeper", "lighter" },         { "more_resonant", "less_resonant" },
    };
    for (const auto& [first, second] : pairs)
    {
        if (name == first)
            return second;
        if (name == second)
            return first;
    }
    return name;
}

juce::String nearestDirection (SearchIndex& index, const juce::String& request, const juce::StringArray& allowed,
                               float& score, float* margin)
{
    juce::String rest;
    const bool negated = splitNegation (request, rest);
    // Read once, so all phrases are scored the same way even if the model becomes ready meanwhile.
    const bool ready = index.ready.load();
    std::vector<float> query;
    if (ready)
        query = embedQuery (index, rest);
    const auto queryWords = splitSearchWords (rest);

    std::vector<std::pair<juce::String, float>> candidates;
    for (const auto& p : index.directionPhrases)
    {
        juce::String name;
        if (negated)
        {
            // "less dark" is matched as "dark", found under "darker" and answered with "brighter".
            // Phrases that are negations themselves would turn the meaning twice. The allowed list
            // is tested against the turned name.
            if (! p.positive)
                continue;
            name = oppositeDirection (p.name);
        }
        else
        {
            name = p.name;
        }
        if (! allowed.contains (name))
            continue;

        float s = 0.0f;
        if (ready)
        {
            s = (query.empty() || p.embedding.empty()) ? 0.0f : dot (query, p.embedding);
        }
        else
        {
            const auto words = splitSearchWords (p.phrase);
            int found = 0;
            for (const auto& w : words)
                if (queryWords.contains (w))
                    ++found;
            // The share of the phrase's words found in the request: "more punch" against "punch"
            // scores 0.5.
            s = static_cast<float> (found) / static_cast<float> (std::max (1, words.size()));
        }

        // A direction keeps the score of its best phrase, so each name appears once.
        auto it = std::find_if (candidates.begin(), candidates.end(), [&] (const auto& c) { return c.first == name; });
        if (it != candidates.end())
            it->second = std::max (it->second, s);
        else
            candidates.emplace_back (name, s);
    }

    // Stable, so equal scores keep the order of the index.
    std::stable_sort (candidates.begin(), candidates.end(), [] (const auto& a, const auto& b) { return a.second > b.second; });

    if (candidates.empty())
    {
        score = -1.0e9f;
        if (margin != nullptr)
            *margin = 1.0f;
        return {};
    }

    score = candidates.front().second;
    if (margin != nullptr)
    {
        *margin = 1.0f;
        // The winner's opposite does not count as a rival: with brighter 0.80, darker 0.78 and
        // wider 0.60 the margin is 0.20. Without another rival it stays 1.
        const auto opposite = oppositeDirection (candidates.front().first);
        for (size_t i = 1; i < candidates.size(); ++i)
        {
            if (candidates[i].first != opposite)
            {
                *margin = score - candidates[i].second;
                break;
            }
        }
    }
    // By shared words, a score of 0 means nothing matched. With the model the nearest name is
    // returned however low it scores, so the caller has to weigh the score.
    return (ready || score > 0.0f) ? candidates.front().first : juce::String();
}

juce::String nearestEntry (SearchIndex& index, const juce::String& text, float& best, float& margin)
{
    best = -1.0f;
    margin = 0.0f;
    if (! index.ready.load())
        return {};
    const auto query = embedQuery (index, text);

    juce::String result;
    for (const auto& e : index.partPhrases)
    {
        const float d = dot (query, e.embedding);
        if (d > best)
        {
            best = d;
            result = e.name;
        }
    }
    if (result.isEmpty() && index.partPhrases.empty())
        return {};
    // Only phrases of other parts count as runner-up, since one part may have several. With a
    // single part it stays at -1, so a best of 0.7 gives a margin of 1.7.
    float runnerUp = -1.0f;
    for (const auto& e : index.partPhrases)
        if (e.name != result)
            runnerUp = std::max (runnerUp, dot (query, e.embedding));
    margin = best - runnerUp;
    return result;
}
} // namespace kt
