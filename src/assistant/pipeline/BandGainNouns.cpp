#include "assistant/pipeline/WordReadings.h"
#include "assistant/commands/ChangeParser.h"
#include "assistant/commands/DocumentQueries.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/ParserSupport.h"
#include "assistant/commands/Words.h"
#include "assistant/pipeline/OwnNames.h"

#include <cmath>

namespace kt
{
namespace
{
// Where `phrase` (words) starts in `words` from `from` on; -1 when it is not there.
int phraseAt (const juce::StringArray& words, const juce::StringArray& phrase, int from = 0)
{
    for (int i = from; i + phrase.size() <= words.size(); ++i)
        if (commands::detail::joinWords (words, i, i + phrase.size()) == phrase.joinIntoString (" "))
            return i;
    return -1;
}

bool saysAny (const juce::StringArray& words, const juce::var& list)
{
    if (const auto* items = list.getArray())
        for (const auto& item : *items)
            if (phraseAt (words, commands::tokenize (item.toString())) >= 0)
                return true;
    return false;
}

struct NamedBand
{
    juce::String param; // "high_gain", "mid_gain" or "low_gain"
    int way = 0;        // +1 a boost, -1 a cut
};

// The band and the noun said right after it ("mid cut", "high shelf boost"): the longest band
// phrase that the noun follows.
NamedBand bandWithItsNoun (const juce::StringArray& words, const juce::var& table)
{
    const auto nouns = table.getProperty ("names", {});
    auto* bands = table.getProperty ("bands", {}).getDynamicObject();
    if (bands == nullptr)
        return {};
    NamedBand best;
    int bestLength = 0;
    for (int at = 1; at < words.size(); ++at)
    {
        const auto noun = commands::detail::memberNamed (nouns, words[at]);
        if (! commands::detail::isNumberValue (noun))
            continue;
        for (const auto& band : bands->getProperties())
            if (const auto* phrases = band.value.getArray())
                for (const auto& phrase : *phrases)
                {
                    const auto said = commands::tokenize (phrase.toString());
                    const int start = at - said.size();
                    if (start < 0 || said.size() <= bestLength || phraseAt (words, said, start) != start)
                        continue;
                    // A low or high "cut" is the high- or low-pass filter: a shelf's cut says the shelf.
                    if (words[at] == "cut" && band.name.toString() != "mid_gain" && ! saysAny (said, table.getProperty ("shelf_words", {})))
                        continue;
                    best = { band.name.toString(), (int) (double) noun };
                    bestLength = said.size();
                }
    }
    return best;
}
} // namespace

juce::String boostOrCutOfABand (const juce::String& clause, const juce::var& patch)
{
    const auto table = languageData().getProperty ("band_gain", {});
    const auto words = commands::tokenize (clause);
    const auto band = bandWithItsNoun (words, table);
    if (band.param.isEmpty())
        return {};
    const bool flat = saysAny (words, table.getProperty ("flat", {}));
    // More or less of a boost, where the words read as more or less of the band ("less mid
    // boost"), is that already; only a cut reads the other way round.
    if (band.way > 0 && ! flat)
        if (const auto plain = commands::parseChange (clause);
            plain && plain->setting == band.param
            && (plain->kind == commands::ChangeKind::more || plain->kind == commands::ChangeKind::less))
            return {};
    // The EQ whose band is the boost or the cut said: one of them, or the one named. A band
    // taken back to flat is flat whichever way it was moved ("remove the mid boost" of a cut).
    commands::ModuleRef found;
    int count = 0;
    for (const auto& ref : commands::modulesOfType (patch, "eq"))
    {
        const double gain = commands::paramValue (ref, band.param);
        if (flat ? gain == 0.0 : gain * band.way <= 0.0)
            continue;
        const auto id = ref.module.getProperty ("id", {}).toString().replaceCharacter ('_', ' ');
        if (findOwnName (words, commands::tokenize (id)) >= 0)
        {
            found = ref;
            count = 1;
            break;
        }
        found = ref;
        ++count;
    }
    if (count != 1)
        return {};
    const double gain = commands::paramValue (found, band.param);
    const bool small = saysAny (words, table.getProperty ("small", {}));
    const auto share = [table, small] (const char* plain, const char* little)
    { return (double) table.getProperty (small ? little : plain, 1.0); };
    double next = gain;
    if (flat)
        next = 0.0;
    else if (saysAny (words, table.getProperty ("smaller", {})))
        next = gain * share ("smaller_factor", "small_factor");
    else if (saysAny (words, table.getProperty ("larger", {})))
        next = juce::jlimit (-18.0, 18.0, gain * share ("larger_factor", "small_larger_factor"));
    else
        return {};
    next = std::round (next * 2.0) / 2.0; // half a dB: as fine as a band's gain is heard
    if (next == gain)
        return {};
    const auto id = found.module.getProperty ("id", {}).toString().replaceCharacter ('_', ' ');
    return "set " + id + " " + band.param.replaceCharacter ('_', ' ') + " to " + juce::String (next) + " db";
}
} // namespace kt
