#include "assistant/commands/FollowUps.h"
#include "assistant/commands/DocumentQueries.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/ParserSupport.h"
#include "assistant/commands/PartWords.h"
#include "assistant/commands/RequestParsers.h"
#include "assistant/commands/Words.h"
#include "patch/DisplayNames.h"
#include "patch/ModuleDesc.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kt::commands
{
namespace
{
// Where the phrase first starts in the words, or -1.
int phraseStart (const juce::StringArray& words, const juce::StringArray& phrase)
{
    for (int s = 0; s + phrase.size() <= words.size(); ++s)
    {
        bool same = true;
        for (int k = 0; k < phrase.size() && same; ++k)
            same = words[s + k] == phrase[k];
        if (same)
            return s;
    }
    return -1;
}

// Removes the first occurrence of the phrase from the words; true when it was there.
bool removePhrase (juce::StringArray& words, const juce::StringArray& phrase)
{
    if (phrase.isEmpty() || phrase.size() >= words.size())
        return false;
    const auto start = phraseStart (words, phrase);
    if (start < 0)
        return false;
    words.removeRange (start, phrase.size());
    return true;
}

bool listHasWording (const juce::var& list, const juce::String& rest)
{
    if (const auto* phrases = list.getArray())
        for (const auto& p : *phrases)
            if (tokenize (p.toString()).joinIntoString (" ") == rest)
                return true;
    return false;
}

ChangeItem addedModuleItem (const juce::String& id, const juce::var& document, juce::String& type)
{
    ChangeItem item;
    if (id.isEmpty())
        return item;
    const auto ref = findModule (document, id);
    if (! ref.isValid())
        return item;
    type = ref.module.getProperty ("type", {}).toString();
    item.text = normalizedWords (displayName (id));
    return item;
}

std::optional<Change> speedFollowUp (bool faster, double factor, const std::optional<Change>& last,
                                     const ChangeItem& added, const juce::String& addedType)
{
    Change change;
    change.kind = faster ? ChangeKind::more : ChangeKind::less;
    change.aspect = "speed";
    change.strength = factor;
    if (last && last->aspect == "speed" && ! last->items.empty())
    {
        change.items = last->items;
        return change;
    }
    // "Slower attack", then "even slower": the same setting again, named by its setting alone.
    if (last && last->aspect == "speed" && last->setting.isNotEmpty())
    {
        change.setting = last->setting;
        change.words = last->words;
        return change;
    }
    const auto speedOf = languageData().getProperty ("settings", {}).getProperty ("speed_of", {});
    if (addedType.isNotEmpty() && detail::memberNamed (speedOf, addedType).isString())
    {
        change.items.push_back (added);
        return change;
    }
    return std::nullopt;
}

// `even`: "even less" after "less reverb" keeps going down, where a plain "less" goes back
// (as "much less" does not).
std::optional<Change> moreOrLessFollowUp (bool more, bool even, double factor, const Change& last)
{
    Change change = last;
    change.strength = factor;
    switch (last.kind)
    {
        case ChangeKind::add:
            if (last.target.isEmpty())
                return std::nullopt;
            change.kind = more ? ChangeKind::more : ChangeKind::less;
            break;
        case ChangeKind::more:
            change.kind = more ? ChangeKind::more : ChangeKind::less;
            break;
        case ChangeKind::less:
            // "more" keeps going the same way, "less" goes back. "Way less" or "much less" is
            // no going back by a lot: a big amount on "less" says further down.
            change.kind = more || even || factor > 1.0 ? ChangeKind::less : ChangeKind::more;
            break;
        case ChangeKind::set:
            // "cutoff 1.2k", then "a little more": more of that setting from where it now stands.
            if (last.valueKind == ValueKind::number && last.direction == 0 && last.setting.isNotEmpty())
            {
                change.kind = more ? ChangeKind::more : ChangeKind::less;
                change.valueKind = ValueKind::none;
                change.number = 0.0;
                change.unit = {};
                change.signedNumber = false;
                break;
            }
            if (last.valueKind != ValueKind::number || last.direction == 0)
                return std::nullopt;
            if (! more)
                change.direction = -last.direction;
            return change;
        default:
            return std::nullopt;
    }
    change.another = false;
    change.placement = 0;
    if (last.kind == ChangeKind::add && last.target != "route"
        && findPart (last.target).getProperty ("kind", {}).toString() != "macro")
        change.items.clear();
    return change;
}
} // namespace

FollowUp parseFollowUp (const juce::String& typed, const std::optional<Change>& lastChange,
                        const juce::String& addedModuleId, const juce::var& document)
{
    const auto request = detail::wellFormed (typed);
    FollowUp result;
    if (request.length() > maxRequestLength)
        return result;
    auto words = tokenize (request);
    const auto followUp = languageData().getProperty ("follow_up", {});
    // "ok less", "hmm too much": what a player says before reacting is no part of it.
    if (const auto* interjections = languageData().getProperty ("follow_up_openers", {}).getArray())
        while (words.size() > 1 && interjections->contains (juce::var (words[0])))
            words.remove (0);
    // "slower though", "but a bit less": the talk around a follow-up is no part of it.
    if (const auto* fillers = followUp.getProperty ("fillers", {}).getArray())
        for (int i = words.size(); --i >= 0;)
            if (words.size() > 1 && fillers->contains (juce::var (words[i])))
                words.remove (i);
    // "Too much" and "too far" say the last change went past what was wanted: a step back. Taken
    // out before the amounts, whose lists hold "much" and "far" themselves.
    // "Still too much" after taking some away says the opposite: that change did not go far
    // enough, and goes on the same way once more.
    bool tooMuch = false;
    for (int i = 0; i + 1 < words.size(); ++i)
        if (words[i] == "too" && (words[i + 1] == "much" || words[i + 1] == "far"))
        {
            const int still = i > 1 && words[i - 1] == "way" ? i - 2 : i - 1;
            if (still >= 0 && words[still] == "still" && lastChange && lastChange->kind == ChangeKind::less)
            {
                words.removeRange (still, i + 2 - still);
                static const juce::StringArray around { "that", "thats", "s", "is", "it", "its", "now", "just", "way" };
                for (int k = words.size(); --k >= 0;)
                    if (around.contains (words[k]))
                        words.remove (k);
                if (! words.isEmpty())
                    return result;
                words.add ("again");
                break;
            }
            words.removeRange (i, 2);
            words.add ("less");
            tooMuch = true;
            break;
        }
    // "That's a bit much" is a bit too much: the small amount before it stays, to say how far back.
    if (static const juce::StringArray small { "bit", "little", "tad" };
        ! tooMuch && words.size() >= 2 && words[words.size() - 1] == "much" && small.contains (words[words.size() - 2]))
    {
        words.set (words.size() - 1, "less");
        tooMuch = true;
    }
    // "Half as much": the last change was twice what was wanted, which is taking half of it back.
    if (! tooMuch && listHasWording (followUp.getProperty ("halfway", {}), words.joinIntoString (" ")))
    {
        words = { "less" };
        tooMuch = true;
    }

    // "Even slower", "even more": the same way once more, by the same step; "even" is no bigger
    // amount (which "much slower" is).
    // "Less still" and "still more" are "even less" and "even more".
    const bool even = words.size() > 1 && (words[0] == "even" || words[0] == "still" || words[words.size() - 1] == "still");
    if (even)
        words.remove (words[0] == "even" || words[0] == "still" ? 0 : words.size() - 1);

    // Longest intensity phrases first: "bit" taken before "a bit" would leave "a less", which is
    // no follow-up at all.
    std::vector<std::pair<juce::StringArray, double>> intensities;
    for (const auto& [member, value] : { std::pair<const char*, double> { "much", 2.0 }, { "bit", 0.5 } })
        if (const auto* phrases = followUp.getProperty (member, {}).getArray())
            for (const auto& p : *phrases)
                intensities.emplace_back (tokenize (p.toString()), value);
    std::stable_sort (intensities.begin(), intensities.end(),
                      [] (const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    double factor = 1.0;
    for (const auto& [phrase, value] : intensities)
        if (removePhrase (words, phrase))
            factor = value;

    if (tooMuch)
    {
        // What is left around it carries no change: "that's", "way", "now", "a bit".
        static const juce::StringArray around { "that", "thats", "s", "is", "it", "its", "now", "just", "way", "less" };
        for (int i = words.size(); --i >= 0;)
            if (around.contains (words[i]))
                words.remove (i);
        if (! words.isEmpty())
            return result;
        words.add ("less");
        result.tooMuch = true;
    }
    const auto rest = words.joinIntoString (" ");
    if (rest.isEmpty())
        return result;
    juce::String key;
    for (const char* member : { "slower", "faster", "subtler", "more", "less", "again", "higher", "lower" })
        if (listHasWording (followUp.getProperty (member, {}), rest))
        {
            key = member;
            break;
        }
    if (key.isEmpty())
        return result;
    if (key == "subtler")
    {
        result.isFollowUp = true;
        result.subtler = true;
        return result;
    }

    static const juce::StringArray bare { "more", "less", "more of it", "more of that", "less of it",
                                          "less of that", "back off", "pull back", "not so much", "encore plus", "plus", "davantage", "moins" };
    result.isFollowUp = key == "again" || bare.contains (rest);

    juce::String addedType;
    const auto added = addedModuleItem (addedModuleId, document, addedType);

    if (key == "again")
    {
        if (lastChange)
            result.change = *lastChange;
        else
            result.repeatLast = true;
    }
    else if (key == "slower" || key == "faster")
    {
        result.change = speedFollowUp (key == "faster", factor, lastChange, added, addedType);
    }
    else if (key == "higher" || key == "lower")
    {
        // "Cutoff 1.2k", then "a bit higher": up or down says the way of the setting just set or
        // moved, whichever way it went; said after a quality it says nothing ("darker", then
        // "higher" is no more or less dark).
        if (lastChange && lastChange->setting.isNotEmpty() && ! lastChange->quality && lastChange->aspect.isEmpty())
        {
            auto upward = *lastChange;
            if (upward.kind == ChangeKind::less)
                upward.kind = ChangeKind::more;
            if (upward.direction != 0)
                upward.direction = 1;
            result.change = moreOrLessFollowUp (key == "higher", false, factor, upward);
        }
    }
    else if (! lastChange)
    {
        result.repeatLast = key == "more";
    }
    else
    {
        result.change = moreOrLessFollowUp (key == "more", even, factor, *lastChange);
    }
    return result;
}

juce::String withoutStill (const juce::String& request, bool* yet)
{
    auto words = tokenize (detail::wellFormed (request));
    if (words.size() < 2)
        return {};
    // "Still too bright", "it's still too loud", "still more": the sound is as it was, or goes
    // on, not to be held still.
    int yetAt = -1;
    for (int i = 0; i + 1 < words.size() && yetAt < 0; ++i)
        if (words[i] == "still"
            && (words[i + 1] == "too" || words[i + 1] == "more" || words[i + 1] == "less" || words[i + 1] == "way"))
            yetAt = i;
    if (words[0] == "even")
        words.remove (0);
    else if (words[words.size() - 1] == "still")
        words.remove (words.size() - 1);
    else if (yetAt >= 0)
    {
        words.remove (yetAt);
        if (yet != nullptr)
            *yet = true;
    }
    else
        return {};
    return words.joinIntoString (" ");
}

juce::String saidOfPart (const juce::String& request, const juce::String& moduleId, const juce::var& document)
{
    const auto ref = findModule (document, moduleId);
    if (! ref.isValid())
        return {};
    const auto* kind = findModuleDesc (ref.module.getProperty ("type", {}).toString(), ref.side);
    if (kind == nullptr)
        return {};
    auto words = tokenize (detail::wellFormed (request));
    // Only the word and how much: "bigger", "a bit bigger", "much larger".
    juce::StringArray amounts;
    const auto followUp = languageData().getProperty ("follow_up", {});
    for (const char* member : { "much", "bit" })
        if (const auto* phrases = followUp.getProperty (member, {}).getArray())
            for (const auto& p : *phrases)
                amounts.addArray (tokenize (p.toString()));
    juce::String said;
    if (auto* names = languageData().getProperty ("said_of_names", {}).getDynamicObject())
        for (const auto& [name, ways] : names->getProperties())
            for (const char* way : { "up", "down" })
                if (const auto* list = ways.getProperty (way, {}).getArray(); list != nullptr && kind->paramIndex (name.toString()) >= 0)
                    for (int i = 0; i < words.size(); ++i)
                        if (said.isEmpty() && list->contains (juce::var (words[i])))
                        {
                            words.set (i, juce::String (way) == "up" ? "more" : "less");
                            said = name.toString();
                        }
    if (said.isEmpty())
        return {};
    for (const auto& w : words)
        if (w != "more" && w != "less" && ! amounts.contains (w))
            return {};
    return words.joinIntoString (" ") + " " + normalizedWords (displayName (moduleId)) + " " + said;
}

bool sameWayAgain (const juce::String& request, const juce::String& lastRequest)
{
    auto words = tokenize (detail::wellFormed (request));
    if (words.size() < 2 || words[0] != "even")
        return false;
    words.remove (0);
    return phraseStart (tokenize (detail::wellFormed (lastRequest)), words) >= 0;
}

juce::String oppositeQuality (const juce::String& quality)
{
    static const std::array<std::pair<const char*, const char*>, 17> pairs { {
        { "darker", "brighter" },
        { "thinner", "fatter" },
        { "dirtier", "cleaner" },
        { "more_resonant", "less_resonant" },
        { "punchier", "softer" },
        { "faster_attack", "slower_attack" },
        { "longer", "shorter" },
        { "wetter", "drier" },
        { "wider", "narrower" },
        { "more_movement", "less_movement" },
        { "faster_movement", "slower_movement" },
        { "louder", "quieter" },
        { "harsher", "softer" },
        { "more_energy", "less_energy" },
        { "more_bell", "less_bell" },
        { "scratchier", "softer" },
        { "more_nasal", "less_nasal" },
    } };
    for (const auto& [first, second] : pairs)
    {
        if (quality == first)
            return second;
        if (quality == second)
            return first;
    }
    return {};
}

int startsWithPhrase (const juce::String& text, const juce::var& list)
{
    int longest = 0;
    if (const auto* phrases = list.getArray())
        for (const auto& p : *phrases)
        {
            const auto phrase = p.toString();
            if (phrase.isNotEmpty() && (text == phrase || text.startsWith (phrase + " ")))
                longest = juce::jmax (longest, phrase.length());
        }
    return longest;
}
} // namespace kt::commands
