#include "assistant/commands/ActionRequests.h"
#include "assistant/commands/DocumentQueries.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/LanguageTables.h"
#include "assistant/commands/ParserSupport.h"
#include "assistant/commands/PartWords.h"
#include "assistant/commands/Words.h"

#include <functional>

namespace kt::commands
{
using detail::joinWords;
using detail::matchText;

namespace
{
struct Verb
{
    PhraseMatch span; // the verb's words; no words for a verb-less clause
    ChangeKind kind = ChangeKind::add;
};

// Whether the words from `from` up to `to` are only amounts ("a bit", "way", "much"): nothing
// between a verb and the word after it that would make that word part of something else.
bool isIntensityRun (const juce::StringArray& words, int from, int to)
{
    const auto intensity = languageData().getProperty ("intensity", {});
    for (int i = from; i < to; ++i)
        if (! detail::isNumberValue (detail::memberNamed (intensity, words[i])))
            return false;
    return true;
}

std::optional<Verb> findVerb (const juce::StringArray& words, const TargetResolver& resolver, bool verbless,
                              const PhraseList& places)
{
    const int n = words.size();
    if (n > 0 && words[0] == "send")
        return Verb { { 0, 1, "move" }, ChangeKind::move };
    static const std::pair<const char*, ChangeKind> groups[] = { { "less", ChangeKind::less },
                                                                 { "remove", ChangeKind::remove },
                                                                 { "move", ChangeKind::move },
                                                                 { "add", ChangeKind::add },
                                                                 { "more", ChangeKind::more } };
    for (const auto& [group, kind] : groups)
        if (const auto m = findLongestPhrase (words, 0, n, detail::verbPhrases (group)); m.found())
        {
            // "Add more reverb", "add a bit more delay": more of what the patch has, which is the
            // one there turned up (a send's too), not a second one beside it.
            if (kind == ChangeKind::add)
                if (const auto more = findLongestPhrase (words, m.start + m.length, n, detail::verbPhrases ("more"));
                    more.found() && words[more.start] == "more"
                    && isIntensityRun (words, m.start + m.length, more.start))
                    return Verb { { m.start, more.start + more.length - m.start, "more" }, ChangeKind::more };
            return Verb { m, kind };
        }
    if (resolver)
        return Verb { { 0, 0, "add" }, ChangeKind::add };
    if (! verbless)
        return std::nullopt;
    const auto place = findLongestPhrase (words, 1, n, places);
    const bool placedOn = place.found() && place.key == "on" && place.start + place.length < n;
    if (! placedOn && ! findChangeCues (words))
        return std::nullopt;
    return Verb {};
}

void setVerbFlags (Change& change, const juce::StringArray& words, const PhraseMatch& verb)
{
    if (verb.length == 0)
        return;
    const auto text = matchText (words, verb);
    if (change.kind == ChangeKind::remove)
    {
        change.mute = text == "mute" || text == "silence";
        change.drop = text == "drop" || text == "lose";
    }
    if (change.kind == ChangeKind::more)
        change.invert = text == "invert" || text == "flip";
    const auto addOrMove = findLongestPhrase (words, verb.start, verb.start + verb.length, detail::verbPhrases ("add_or_move"));
    change.addOrMove = addOrMove.found() && addOrMove.length == verb.length;
    change.parallel = text == "send" && verb.start == 0;
    if (change.kind == ChangeKind::add)
        change.turnOn = text == "turn on" || text == "switch on" || text == "enable" || text == "activate";
}

bool overlaps (const PhraseMatch& a, const PhraseMatch& b)
{
    return a.found() && b.found() && a.start < b.start + b.length && b.start < a.start + a.length;
}

// Whether some element of a value's entry has the given member equal to the text.
bool entryHas (const juce::var& entry, const char* member, const juce::String& text)
{
    if (const auto* elements = entry.getArray())
        for (const auto& e : *elements)
            if (e.getProperty (member, {}).toString() == text)
                return true;
    return false;
}

bool entryHasOscWave (const juce::var& entry)
{
    if (const auto* elements = entry.getArray())
        for (const auto& e : *elements)
            if (e.getProperty ("type", {}).toString() == "osc" && e.getProperty ("param", {}).toString() == "wave")
                return true;
    return false;
}

PhraseMatch longestValueIn (const juce::StringArray& words, int end, const PhraseMatch& avoid,
                            const std::function<bool (const juce::var&)>& fits)
{
    PhraseMatch best;
    const auto values = languageData().getProperty ("values", {});
    for (const auto& phrase : detail::languageTables().valuePhrases())
    {
        if (! fits (detail::memberNamed (values, phrase.key)))
            continue;
        const auto m = findLongestPhrase (words, 0, end, PhraseList { phrase });
        if (m.found() && ! overlaps (m, avoid) && m.length > best.length)
            best = m;
    }
    return best;
}

// "add a saw", "layer a square wave": a wave of the oscillator names the oscillator itself.
bool layeredWave (const juce::StringArray& words, int end, const PhraseMatch& verb, PhraseMatch& target, PhraseMatch& value)
{
    const auto wave = longestValueIn (words, end, {}, entryHasOscWave);
    if (! wave.found())
        return false;
    static const juce::StringArray allowed { "oscillator", "osc", "layer", "wave", "another", "new", "second", "third" };
    for (int i = 0; i < end; ++i)
    {
        const bool inVerb = verb.length > 0 && i >= verb.start && i < verb.start + verb.length;
        const bool inWave = i >= wave.start && i < wave.start + wave.length;
        if (! inVerb && ! inWave && ! allowed.contains (words[i]))
            return false;
    }
    target = { wave.start, wave.length, "osc" };
    value = wave;
    return true;
}

juce::String wordsOutsideVerb (const juce::StringArray& words, int end, const PhraseMatch& verb)
{
    juce::StringArray out;
    for (int i = 0; i < end; ++i)
        if (verb.length == 0 || i < verb.start || i >= verb.start + verb.length)
            out.add (words[i]);
    return out.joinIntoString (" ");
}

// The words from `from` to `to` are one value and nothing else: a note length ("1/8", "quarter
// notes", "1/4 dotted") or an end of a range ("max").
bool isValueOnly (const juce::StringArray& words, int from, int to)
{
    static const juce::StringArray extremes { "max", "maximum", "min", "minimum" };
    const auto marks = languageData().getProperty ("division_marks", {});
    juce::StringArray said;
    for (int i = from; i < to; ++i)
        if (! detail::memberNamed (marks, words[i]).isString())
            said.add (words[i]);
    if (said.size() == 1 && (isFractionWord (said[0]) || extremes.contains (said[0])))
        return true;
    const auto lengths = findLongestPhrase (said, 0, said.size(), detail::sectionPhrases ("divisions"));
    return ! said.isEmpty() && lengths.start == 0 && lengths.length == said.size();
}

// A setting named beside the target is only allowed when it is the target's own module word.
bool settingFitsTarget (const juce::StringArray& words, int end, const UsedWords& used, const juce::String& type)
{
    auto& tables = detail::languageTables();
    const auto setting = matchLongestPhrase (words, 0, end, tables.settingPhrases(), &used);
    if (! setting.found())
        return true;
    const auto said = matchedWords (words, setting);
    for (const auto& phrase : tables.modulePhrases())
        if (phrase.words == said && phrase.key == type)
            return true;
    return false;
}

void readInstances (Change& change, const juce::StringArray& words, int end, const PhraseMatch& target)
{
    for (int i = 0; i < end; ++i)
    {
        const auto& w = words[i];
        if (const int ordinal = ordinalValue (w); ordinal != 0)
        {
            change.ordinal = ordinal;
            change.another = change.another || ordinal >= 2;
        }
        if (w == "another" || w == "new" || w == "additional")
            change.another = true;
    }
    const int after = target.start + target.length;
    // "delay 2" is the second delay; "delay 300 ms" is a time, not the three hundredth one.
    bool unitFollows = false;
    if (after + 1 < words.size())
        if (auto* units = languageData().getProperty ("units", {}).getDynamicObject())
            for (const auto& unit : units->getProperties())
                if (const auto* said = unit.value.getArray())
                    unitFollows = unitFollows || said->contains (words[after + 1]);
    if (change.ordinal == 0 && target.found() && after < end && detail::isDigitsOnly (words[after]) && ! unitFollows)
        change.ordinal = detail::digitsValue (words[after]);
}

void readPlacement (Change& change, const juce::StringArray& words, const PhraseMatch& place)
{
    const int n = words.size();
    const auto& key = place.key;
    change.placement = key == "after" ? 1 : key == "before" ? 2 : key == "between" ? 3 : key == "into" ? 4 : 5;
    const int from = place.start + place.length;
    int boundary = n;
    if (key == "between")
        for (int i = from; i < n; ++i)
            if (words[i] == "and")
            {
                boundary = i;
                break;
            }
    auto addReference = [&] (int a, int b) {
        auto reference = findPartReference (words, a, b);
        if (reference.text.isNotEmpty())
            change.items.push_back (std::move (reference));
    };
    addReference (from, boundary);
    if (boundary < n)
        addReference (boundary + 1, n);
    if (change.items.empty())
    {
        change.placement = 0;
        return;
    }
    const auto module = change.items.front().module;
    if (module == "send" || module == "chain")
    {
        change.parallel = change.parallel || module == "send";
        change.chain = module == "chain";
        change.items.clear();
        change.placement = 0;
    }
}
} // namespace

std::optional<Change> parseActionRequest (const juce::StringArray& words, const juce::String& text,
                                          const TargetResolver& resolver, bool verbless)
{
    const int n = words.size();
    const auto& places = detail::sectionPhrases ("places");
    const auto verbFound = findVerb (words, resolver, verbless, places);
    if (! verbFound)
        return std::nullopt;
    const auto verb = verbFound->span;
    const bool resolverVerb = verb.found() && verb.length == 0;

    Change change;
    change.kind = verbFound->kind;
    // "lower the drive by 3 db", "take 100 hz off the cutoff": a step said in a unit is a step of
    // the setting in that unit, which the general reading takes, not the part's own step down.
    if (change.kind == ChangeKind::less || change.kind == ChangeKind::more)
        for (int i = 0; i < n; ++i)
            if (numberWithUnitAt (words, i) > 0)
                return std::nullopt;
    setVerbFlags (change, words, verb);

    const int placeFrom = verb.length > 0 ? verb.start + verb.length : 0;
    const auto place = findLongestPhrase (words, placeFrom, n, places);
    // "put the delay on 1/8", "set the delay to a quarter", "set the sub to max": a value after
    // "on" or "to" is what the part is set to, no place to put it; the general reading takes it.
    // Put somewhere first ("an lfo on the vowel at 1/8"), the value is the added part's own.
    if (place.found() && isValueOnly (words, place.start + place.length, n)
        && ! findLongestPhrase (words, placeFrom, place.start, places).found())
        return std::nullopt;
    const int end = place.found() ? place.start : n;

    PhraseMatch target, value;
    if (! resolverVerb)
    {
        target = findLongestPhrase (words, 0, end, detail::languageTables().partPhrases());
        if (target.found())
        {
            const auto part = findPart (target.key);
            if (part.getProperty ("kind", {}).toString() == "source")
            {
                const auto type = part.getProperty ("type", {}).toString();
                const auto ofType = [&type] (const juce::var& entry) { return entryHas (entry, "type", type); };
                value = longestValueIn (words, end, target, ofType);
                // "remove the saw oscillator": the wave in the part's own name says which one goes
                // (or comes down).
                if (! value.found() && (change.kind == ChangeKind::remove || change.kind == ChangeKind::less))
                    value = longestValueIn (words, end, {}, ofType);
            }
        }
    }

    if (! target.found())
    {
        if (! resolver)
        {
            static const juce::StringArray layering { "add", "layer", "stack", "mix in", "blend in", "bring in", "throw in" };
            if (change.kind != ChangeKind::add || ! layering.contains (matchText (words, verb))
                || ! layeredWave (words, end, verb, target, value))
                return std::nullopt;
        }
        else
        {
            const auto asked = verb.length > 0 ? wordsOutsideVerb (words, end, verb) : text;
            const auto key = resolver (asked);
            if (key.isEmpty())
                return std::nullopt;
            target = { end, 0, key };
        }
    }

    const auto part = findPart (target.key);
    if (! resolver)
    {
        UsedWords used ((size_t) n, false);
        detail::markSpan (used, target);
        detail::markSpan (used, verb);
        detail::markSpan (used, value);
        if (! settingFitsTarget (words, end, used, part.getProperty ("type", {}).toString()))
            return std::nullopt;
        // "now the delay darker": with no verb, a quality said of the part is what is asked of
        // it, not the part itself once more.
        if (! verb.found() && matchLongestPhrase (words, 0, end, detail::qualityPhrases(), &used).found())
            return std::nullopt;
    }

    change.target = target.key;
    if (value.found())
    {
        change.valueKind = ValueKind::named;
        change.value = value.key;
    }
    change.variant = detail::lastVariantIn (part, words, 0, end);
    // "Add a 1/16 delay": a note length said with an effect that keeps time is the time it keeps
    // ("dotted" or "triplet" beside it included); a variant ("a dotted delay") sets its own.
    if (change.kind == ChangeKind::add && part.getProperty ("domain", {}).toString() == "fx"
        && findParamDesc (part.getProperty ("type", {}).toString(), "division", 1) != nullptr)
        for (int i = 0; i < end; ++i)
            if (isFractionWord (words[i]))
            {
                change.valueKind = ValueKind::division;
                change.division = noteLengthOfFraction (words[i]);
                const auto marks = languageData().getProperty ("division_marks", {});
                for (const int j : { i - 1, i + 1 })
                    if (const auto m = detail::memberNamed (marks, words[j]); j >= 0 && j < n && m.isString())
                        change.division << " " << m.toString();
                break;
            }
    // "Add delay 300 ms": a time said with an effect that keeps time, out of tempo, is the time
    // it keeps.
    if (change.kind == ChangeKind::add && change.valueKind == ValueKind::none && part.getProperty ("domain", {}).toString() == "fx"
        && findParamDesc (part.getProperty ("type", {}).toString(), "time", 1) != nullptr)
        for (int i = 0; i + 1 < end; ++i)
            if (isNumberWord (words[i]))
                for (const char* unit : { "ms", "s" })
                    if (const auto* said = languageData().getProperty ("units", {}).getProperty (unit, {}).getArray();
                        said != nullptr && said->contains (words[i + 1]) && change.valueKind == ValueKind::none)
                    {
                        change.valueKind = ValueKind::number;
                        change.number = words[i].getDoubleValue();
                        change.unit = unit;
                        change.setting = "time";
                    }
    // "Add a touch of reverb": how much of an added effect the player asks for; so too of a
    // voice's insert ("a touch of distortion"). "A bit more reverb" and "much less noise" say how
    // far the part there is turned up or down.
    if ((change.kind == ChangeKind::add
         && (part.getProperty ("domain", {}).toString() == "fx" || part.getProperty ("kind", {}).toString() == "insert"))
        || change.kind == ChangeKind::more || change.kind == ChangeKind::less)
        for (int i = 0; i < end; ++i)
            if (const auto f = detail::memberNamed (languageData().getProperty ("intensity", {}), words[i]);
                detail::isNumberValue (f))
                change.strength *= (double) f;

    readInstances (change, words, end, target);
    if (place.found())
        readPlacement (change, words, place);
    if (! change.parallel)
        change.parallel = words.contains ("parallel");

    targetOfPartPhrase (change, part, matchText (words, target));
    return change;
}

void targetOfPartPhrase (Change& change, const juce::var& part, const juce::String& said)
{
    const auto phraseTarget = detail::memberNamed (part.getProperty ("phrase_targets", {}), said);
    if (phraseTarget.isString() && change.items.empty())
    {
        ChangeItem item;
        item.text = item.setting = phraseTarget.toString();
        change.items.push_back (std::move (item));
        change.placement = 5;
    }
}
} // namespace kt::commands
