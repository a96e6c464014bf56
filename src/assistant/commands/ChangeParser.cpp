#include "assistant/commands/ChangeParser.h"
#include "assistant/commands/ActionRequests.h"
#include "assistant/commands/ClauseSplitter.h"
#include "assistant/commands/Idioms.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/LanguageTables.h"
#include "assistant/commands/ParserSupport.h"
#include "assistant/commands/PartWords.h"
#include "assistant/commands/QualityWords.h"
#include "assistant/commands/Words.h"
#include "patch/ModuleDesc.h"
#include "patch/UnicodeText.h"

#include <algorithm>
#include <cmath>

namespace kt::commands
{
using detail::matchText;
using detail::memberNamed;

namespace
{
// Wordings asking for a part that stays unconnected, padded with spaces.
const char* const connectionPhrases[] = { " on nothing ", " to nothing ", " unconnected ", " not connected ",
                                          " without cables ", " without cable ", " with no cable ", " no cables ",
                                          " no cable ", " without wiring ", " sans cable ", " sans câble ",
                                          " non branche ", " non branché " };
// Wordings of not wanting a part, padded with spaces: read as "remove". Without this the
// contraction's pieces are dropped as small words and "I don't want the chorus" asks for more chorus.
// "don t" is the contraction as the typo corrector writes it back.
const char* const unwantedPhrases[] = { " don't want ", " don’t want ", " don t want ", " dont want ", " do not want ",
                                        " don't need ", " don’t need ", " don t need ", " dont need ", " do not need " };

std::optional<Change> missingPart (const juce::StringArray& said)
{
    // "add a bit of shimmer": how much of the missing part is asked for does not hide what it is.
    static const juce::StringArray amountWords { "a", "of", "some", "bit", "little", "touch", "tad", "hint", "more" };
    const auto intensity = languageData().getProperty ("intensity", {});
    juce::StringArray words;
    for (const auto& w : said)
        if (! amountWords.contains (w) && ! detail::isNumberValue (detail::memberNamed (intensity, w)))
            words.add (w);
    if (words.isEmpty())
        return std::nullopt;
    if (const auto* entries = languageData().getProperty ("missing", {}).getProperty ("parts", {}).getArray())
        for (int i = 0; i < entries->size(); ++i)
        {
            const auto& phrases = detail::cachedPhrases ("missing:" + juce::String (i), [entries, i] {
                return phrasesFromList ((*entries)[i].getProperty ("phrases", {}), {});
            });
            if (findLongestPhrase (words, 0, words.size(), phrases).found())
            {
                Change change;
                change.target = "missing:" + juce::String (i);
                return change;
            }
        }
    return std::nullopt;
}

std::optional<Change> matchChangeWords (const juce::StringArray& words);

// "more bite when i play hard", "make the pick harder when i play harder": how the player plays
// names the controller, and what is to grow with it is the route's target: the setting a quality
// moves, or the part named, whose level grows when no setting is said.
std::optional<Change> playedRoute (const juce::StringArray& words, const juce::var& routes)
{
    const auto& played = detail::cachedPhrases ("routes.played", [routes] { return phrasesFromSection (routes.getProperty ("played", {})); });
    const auto how = findLongestPhrase (words, 0, words.size(), played);
    if (! how.found())
        return std::nullopt;
    auto rest = words;
    rest.removeRange (how.start, how.length);
    if (rest.isEmpty())
        return std::nullopt;
    Change change;
    change.target = "route";
    change.words = how.key;
    ChangeItem item;
    // "the harder i play the brighter it gets": the verb of how it grows carries nothing.
    static const juce::StringArray becoming { "gets", "becomes", "grows", "sounds" };
    juce::StringArray plain;
    for (const auto& w : rest)
        if (! vocabularyListHas (w, "fillers") && ! becoming.contains (w))
            plain.add (w);
    if (const auto said = matchChangeWords (plain.isEmpty() ? rest : plain); said && said->quality)
    {
        const auto setting = memberNamed (routes.getProperty ("played_qualities", {}), said->target);
        if (! setting.isString())
            return std::nullopt;
        item.setting = item.text = setting.toString();
        change.items.push_back (item);
        return change;
    }
    const auto* stronger = routes.getProperty ("played_stronger", {}).getArray();
    bool grows = false;
    juce::StringArray named;
    for (const auto& w : rest)
    {
        const bool growing = stronger != nullptr && stronger->contains (juce::var (w));
        grows = grows || growing;
        if (! growing && ! vocabularyListHas (w, "fillers"))
            named.add (w);
    }
    item = findPartReference (named, 0, named.size());
    if (item.text.isEmpty() || (item.setting.isEmpty() && ! grows))
        return std::nullopt;
    if (item.setting.isEmpty())
        item.setting = "level";
    change.items.push_back (item);
    return change;
}

// The performance controller the words name ("mod wheel", "velocity"); not found when none.
PhraseMatch controllerNamed (const juce::StringArray& words)
{
    const auto routes = languageData().getProperty ("routes", {});
    const auto& sources = detail::cachedPhrases ("routes.sources", [routes] { return phrasesFromSection (routes.getProperty ("sources", {})); });
    return findLongestPhrase (words, 0, words.size(), sources);
}

// "velocity to the cutoff", "mod wheel controls the reverb mix". A lowering said before the
// controller ("less velocity on the volume") or as a negated link ("velocity shouldn't change the
// volume so much") asks for less of the route, not for a new one.
std::optional<Change> routeRequest (const juce::StringArray& words)
{
    const int n = words.size();
    const auto routes = languageData().getProperty ("routes", {});
    const auto source = controllerNamed (words);
    if (! source.found())
        return playedRoute (words, routes);
    int linkFrom = source.start + source.length;
    const auto& negations = detail::cachedPhrases ("routes.not_links", [routes] { return phrasesFromList (routes.getProperty ("not_links", {}), {}); });
    const auto negation = findLongestPhrase (words, linkFrom, n, negations);
    const bool negated = negation.found() && negation.start == linkFrom;
    if (negated)
        linkFrom += negation.length;
    const auto& links = detail::cachedPhrases ("routes.links", [routes] { return phrasesFromList (routes.getProperty ("links", {}), {}); });
    const auto link = findLongestPhrase (words, linkFrom, n, links);
    if (! link.found() || link.start != linkFrom || link.start + link.length >= n)
        return std::nullopt;
    // "velocity to 0": a number after the link is the value of the setting of that name, not
    // where a route goes.
    if (link.start + link.length == n - 1 && isNumberWord (words[n - 1]))
        return std::nullopt;
    const auto& lowering = detail::verbPhrases ("less");
    const bool lessBefore = findLongestPhrase (words, 0, source.start, lowering).found();
    int end = n;
    const bool lessAfter = end - 1 > link.start + link.length && words[end - 1] == "less";
    if (lessAfter)
        --end;
    // "so much", "as much" after a negated link: the amount is what the player wants less of.
    if (negated && end - 2 > link.start + link.length && words[end - 1] == "much" && (words[end - 2] == "so" || words[end - 2] == "as"))
        end -= 2;
    auto reference = findPartReference (words, link.start + link.length, end);
    static const juce::StringArray needSetting { "aftertouch", "expression", "breath", "bend" };
    if (needSetting.contains (source.key) && reference.setting.isEmpty())
        return std::nullopt;
    Change change;
    change.target = "route";
    change.words = source.key;
    if (negated || lessBefore || lessAfter)
        change.kind = ChangeKind::less;
    if (reference.text.isNotEmpty())
        change.items.push_back (std::move (reference));
    return change;
}

bool valueOfType (const juce::String& valueKey, const juce::String& type)
{
    if (const auto* elements = languageSection (valueKey).getArray())
        for (const auto& e : *elements)
            if (e.getProperty ("type", {}).toString() == type)
                return true;
    return false;
}

// "make the osc a saw", "set the filter to band pass".
std::optional<Change> namedValueOfModule (const juce::StringArray& words)
{
    const int n = words.size();
    if (n == 0 || (words[0] != "make" && words[0] != "set" && words[0] != "turn"))
        return std::nullopt;
    auto value = findLongestPhrase (words, 1, n, detail::languageTables().valuePhrases());
    if (! value.found())
        return std::nullopt;
    // "make the saw a square": the first wave names the oscillator that plays it, the last one
    // is its new wave.
    const auto first = value;
    if (const auto later = findLongestPhrase (words, value.start + value.length, n, detail::languageTables().valuePhrases());
        later.found())
        value = later;
    static const juce::StringArray skipped { "a", "an", "the", "into", "to", "it" };
    juce::StringArray rest;
    for (int i = 1; i < n; ++i)
        if ((i < value.start || i >= value.start + value.length) && ! skipped.contains (words[i]))
            rest.add (words[i]);
    if (rest.isEmpty())
        return std::nullopt;
    // "turn the square osc down" lowers that oscillator: a direction is no new value.
    if (findLongestPhrase (rest, 0, rest.size(), detail::sectionPhrases ("directions")).found())
        return std::nullopt;
    auto reference = findPartReference (rest, 0, rest.size());
    if (reference.module.isEmpty())
        return std::nullopt;
    if (! valueOfType (value.key, reference.module))
        return std::nullopt;
    Change change;
    change.kind = ChangeKind::set;
    change.valueKind = ValueKind::named;
    change.value = value.key;
    // "the square osc" is the oscillator that plays the square, not the first one.
    if (first.start != value.start && reference.value.isEmpty() && valueOfType (first.key, reference.module))
    {
        reference.value = reference.text = first.key;
        reference.module = {};
    }
    change.items.push_back (std::move (reference));
    return change;
}

// The general matcher: every word of the clause goes to a verb, a direction, a setting, a value,
// an intensity or a module reference; a word left over that names nothing refuses the clause.
class GeneralMatcher
{
public:
    explicit GeneralMatcher (const juce::StringArray& w)
        : words (w), n (w.size()), used ((size_t) n, false), moduleNumber ((size_t) n, false),
          units (detail::sectionPhrases ("units")),
          modules (detail::cachedPhrases ("modules+parts", [] {
              auto& tables = detail::languageTables();
              auto list = tables.modulePhrases();
              list.insert (list.end(), tables.partPhrases().begin(), tables.partPhrases().end());
              return list;
          }))
    {
    }

    std::optional<Change> run();

private:
    const juce::StringArray& words;
    const int n;
    UsedWords used;
    UsedWords moduleNumber;
    const PhraseList& units;
    const PhraseList& modules;

    Change change;
    int direction = 0;
    bool directionSet = false;
    bool signedInterval = false;
    bool removal = false;
    bool adding = false;
    bool toOrAt = false;
    juce::String directionWords; // the "directions" words that gave the direction, when they did

    PhraseMatch unitAt (int position) const
    {
        return findBestPhraseUnused ({ units, n, used, words }, position);
    }
    PhraseMatch match (const PhraseList& list) const { return matchLongestPhrase (words, 0, n, list, &used); }
    void mark (const PhraseMatch& m) { markUsed (used, m.start, m.length); }
    bool isFree (int i) const { return i >= 0 && i < n && ! used[(size_t) i]; }

    void findModuleNumbers();
    void readVerbsAndDirection();
    void readIntensity();
    void readSetting();
    void readSide();
    void readValue();
    bool readNumber (int i);
    void appendDivisionMarks (int before, int after);
    std::optional<Change> decide (const juce::StringArray& rest);
    std::optional<Change> lessOfTheWave (const ChangeItem& reference) const;
};

// "less of the square", "turn the square osc down", "remove the saw": the wave names the
// oscillator that plays it, which comes down or goes as "less of the oscillator" would; it is no
// new wave for the first oscillator (which turned the saw into the square it was asked to lower).
std::optional<Change> GeneralMatcher::lessOfTheWave (const ChangeItem& reference) const
{
    if (change.valueKind != ValueKind::named || change.setting.isNotEmpty() || ! (direction < 0 || removal)
        || reference.setting.isNotEmpty())
        return std::nullopt;
    juce::String type;
    if (const auto* entries = languageSection (change.value).getArray())
        for (const auto& e : *entries)
            // A kind with an amount ("fold" on a wavetable) shapes the source, it does not name it.
            if (type.isEmpty() && ! e.hasProperty ("amount")
                && findPart (e.getProperty ("type", {}).toString()).getProperty ("kind", {}).toString() == "source")
                type = e.getProperty ("type", {}).toString();
    if (type.isEmpty() || (reference.module.isNotEmpty() && reference.module != type)
        || (reference.part.isNotEmpty() && findPart (reference.part).getProperty ("type", {}).toString() != type))
        return std::nullopt;
    Change out;
    out.kind = removal ? ChangeKind::remove : ChangeKind::less;
    out.target = type;
    out.valueKind = ValueKind::named;
    out.value = change.value;
    out.strength = change.strength;
    out.drop = change.drop;
    out.mute = change.mute;
    return out;
}

void GeneralMatcher::findModuleNumbers()
{
    for (int i = 1; i < n; ++i)
    {
        if (! detail::isDigitsOnly (words[i]))
            continue;
        const int value = detail::digitsValue (words[i]);
        if (value < 1 || value > 8)
            continue;
        const auto unit = unitAt (i + 1);
        const int unitEnd = unit.start + unit.length;
        if (unit.found() && ! (unitEnd < n && isNumberWord (words[unitEnd])))
            continue;
        for (const auto& phrase : modules)
            if (phrase.words.size() > 0 && phrase.words.size() <= i && phrase.words[phrase.words.size() - 1] == words[i - 1])
            {
                moduleNumber[(size_t) i] = true;
                break;
            }
    }
}

void GeneralMatcher::readVerbsAndDirection()
{
    if (const auto m = match (detail::verbPhrases ("remove")); m.found())
    {
        removal = true;
        const auto text = matchText (words, m);
        change.drop = text == "drop" || text == "lose";
        change.mute = text == "mute" || text == "silence";
        mark (m);
    }
    if (const auto m = match (detail::verbPhrases ("add")); m.found())
    {
        adding = true;
        mark (m);
    }

    const auto adjectives = languageData().getProperty ("adjectives", {});
    if (const auto m = match (detail::sectionPhrases ("adjectives")); m.found())
        if (auto* moves = memberNamed (adjectives, matchText (words, m)).getDynamicObject(); moves != nullptr && moves->getProperties().size() > 0)
        {
            const auto& first = moves->getProperties().getName (0);
            change.aspect = first.toString();
            const int value = (int) moves->getProperties().getValueAt (0);
            direction = value > 0 ? 1 : value < 0 ? -1 : 0;
            directionSet = true;
            mark (m);
        }

    // "slow the chorus down", "speed the lfo up": a two-word comparative split around the part
    // it moves is that comparative, not "down" or "up" on a part called Slow.
    if (juce::var table = adjectives; change.aspect.isEmpty())
        if (auto* moves = table.getDynamicObject())
            for (auto& entry : moves->getProperties())
            {
                const auto pair = juce::StringArray::fromTokens (entry.name.toString(), " ", "");
                auto* aspect = entry.value.getDynamicObject();
                if (pair.size() != 2 || aspect == nullptr || aspect->getProperties().size() == 0 || ! isFree (0)
                    || words[0] != pair[0])
                    continue;
                for (int i = 2; i < n; ++i)
                    if (isFree (i) && words[i] == pair[1])
                    {
                        change.aspect = aspect->getProperties().getName (0).toString();
                        const int value = (int) aspect->getProperties().getValueAt (0);
                        direction = value > 0 ? 1 : value < 0 ? -1 : 0;
                        directionSet = true;
                        markUsed (used, 0, 1);
                        markUsed (used, i, 1);
                        break;
                    }
                if (change.aspect.isNotEmpty())
                    break;
            }

    const auto& directions = detail::cachedPhrases ("directions+verbs", [] {
        auto list = phrasesFromSection (languageData().getProperty ("directions", {}));
        for (const auto& phrase : lookupVerbs ("more"))
            list.push_back ({ phrase.words, "1" });
        for (const auto& phrase : lookupVerbs ("less"))
            list.push_back ({ phrase.words, "-1" });
        return list;
    });
    // "cut off 1200 hz", "lower the cut off": a way's word inside a setting's name of several
    // words ("cut off" for the cutoff) is that name's, no way of its own.
    auto withSetting = used;
    if (const auto named = matchLongestPhrase (words, 0, n, detail::languageTables().settingPhrases(), &used); named.length >= 2)
        markUsed (withSetting, named.start, named.length);
    const auto way = [&] { return matchLongestPhrase (words, 0, n, directions, &withSetting); };
    if (const auto m = way(); m.found() && ! directionSet)
    {
        direction = m.key.getIntValue() > 0 ? 1 : -1;
        directionSet = true;
        directionWords = matchText (words, m);
        mark (m);
        markUsed (withSetting, m.start, m.length);
        // "Push the cutoff up", "turn the mids down a bit": a verb and the way it goes said on
        // either side of the setting are one step; a second word the other way is left unread.
        if (const auto again = way(); again.found() && (again.key.getIntValue() > 0 ? 1 : -1) == direction)
            mark (again);
    }
}

void GeneralMatcher::readIntensity()
{
    const auto intensity = languageData().getProperty ("intensity", {});
    for (int i = 0; i < n; ++i)
        if (const auto v = memberNamed (intensity, words[i]); isFree (i) && detail::isNumberValue (v))
        {
            change.strength *= (double) v;
            markUsed (used, i, 1);
        }
}

void GeneralMatcher::readSetting()
{
    auto withModule = used;
    const auto module = match (modules);
    markUsed (withModule, module.start, module.length);
    const auto& settings = detail::languageTables().settingPhrases();
    const auto a = matchLongestPhrase (words, 0, n, settings, &withModule);
    const auto b = match (settings);
    // "lfo rate" is a setting said with its module's word; "pitch envelope up" is no pitch of an
    // envelope: a setting's word inside a longer name of the module is that name's.
    const bool insideModule = module.found() && module.length > b.length && b.start >= module.start
                              && b.start + b.length <= module.start + module.length
                              && memberNamed (findPart (module.key).getProperty ("phrase_targets", {}), matchText (words, module)).isString();
    const auto& setting = b.length > a.length && ! insideModule ? b : a;
    if (! setting.found())
        return;
    change.setting = setting.key;
    change.words = matchText (words, setting);
    mark (setting);
}

// "pan it a bit left": a stereo setting's own words for its way, said where "down" or "up" would be.
void GeneralMatcher::readSide()
{
    if (directionSet || change.setting.isEmpty())
        return;
    const auto setting = change.setting;
    const auto& sides = detail::cachedPhrases ("stereo_directions:" + setting, [setting] {
        return phrasesFromSection (memberNamed (languageData().getProperty ("stereo_directions", {}), setting));
    });
    if (const auto m = match (sides); m.found())
    {
        direction = m.key.getIntValue() > 0 ? 1 : -1;
        directionSet = true;
        mark (m);
    }
}

void GeneralMatcher::appendDivisionMarks (int before, int after)
{
    const auto marks = languageData().getProperty ("division_marks", {});
    for (const int i : { before, after })
        if (const auto m = memberNamed (marks, words[i]); isFree (i) && m.isString())
        {
            change.division << " " << m.toString();
            markUsed (used, i, 1);
        }
}

bool GeneralMatcher::readNumber (int i)
{
    const auto& w = words[i];
    const auto entry = memberNamed (languageData().getProperty ("numbers", {}), w);
    const auto unit = unitAt (i + 1);
    if (isFractionWord (w) || (isNumberWord (w) && unit.key == "bars"))
    {
        change.division = isFractionWord (w) ? noteLengthOfFraction (w) : w;
        markUsed (used, i, 1);
        if (! isFractionWord (w))
        {
            markUsed (used, unit.start, unit.length);
            const double count = std::trunc (numberValue (w));
            const auto whole = juce::String ((juce::int64) juce::jlimit (-1.0e15, 1.0e15, count));
            change.division = whole + (count == 1.0 ? " bar" : " bars");
        }
        change.valueKind = ValueKind::division;
        appendDivisionMarks (i - 1, i + 1);
        return true;
    }
    const bool unitOrStep = unit.found() || change.setting == "octave" || change.setting == "semi";
    if (! isNumberWord (w) && ! (! entry.isVoid() && unitOrStep))
        return false;
    change.valueKind = ValueKind::number;
    change.number = isNumberWord (w) ? numberValue (w) : (double) entry;
    change.signedNumber = w.startsWithChar ('+') || w.startsWithChar ('-');
    markUsed (used, i, 1);
    if (unit.found())
    {
        change.unit = unit.key;
        mark (unit);
    }
    // "+7 semis", "-1 octave": a signed count of an interval is how far the sound moves (decide()
    // reads it so), as "up 7 semitones" is; "octave -1", the setting said before its value, sets it.
    if (change.signedNumber && change.number != 0.0 && i + 1 < n)
    {
        bool interval = change.unit == "st" || change.unit == "oct";
        if (! interval && (change.setting == "semi" || change.setting == "octave"))
            if (const auto* names = languageData().getProperty ("settings", {}).getProperty ("names", {})
                                        .getProperty (juce::Identifier (change.setting), {}).getArray())
                for (const auto& name : *names)
                    interval = interval || name.toString().upToFirstOccurrenceOf (" ", false, false) == words[i + 1];
        signedInterval = interval;
    }
    return true;
}

void GeneralMatcher::readValue()
{
    static const juce::StringArray extremes { "max", "maximum", "min", "minimum" };
    for (int i = 0; i < n; ++i)
        if (isFree (i) && extremes.contains (words[i]))
        {
            change.valueKind = ValueKind::extreme;
            change.onOrMax = words[i].startsWith ("max");
            markUsed (used, i, 1);
            break;
        }

    for (int i = 0; i < n && change.valueKind == ValueKind::none; ++i)
        if (isFree (i) && ! moduleNumber[(size_t) i])
            readNumber (i);

    if (change.valueKind == ValueKind::none)
        if (const auto m = match (detail::sectionPhrases ("divisions")); m.found())
        {
            change.valueKind = ValueKind::division;
            change.division = m.key;
            mark (m);
            appendDivisionMarks (m.start - 1, m.start + m.length);
        }

    if (change.valueKind == ValueKind::none && directionSet && direction != 0)
        for (int i = 0; i < n; ++i)
            if (const auto unit = unitAt (i); unit.found() && (unit.key == "oct" || unit.key == "st"))
            {
                change.valueKind = ValueKind::number;
                change.number = 1.0;
                change.unit = unit.key;
                mark (unit);
                break;
            }

    static const juce::StringArray namedSettings { "", "wave", "shape", "mode", "color" };
    if (change.valueKind == ValueKind::none && namedSettings.contains (change.setting))
        if (auto m = match (detail::languageTables().valuePhrases()); m.found())
        {
            // "make the saw a square": the earlier wave names the oscillator that plays it (it is
            // left for the reference), the later one is the new wave.
            if (change.kind == ChangeKind::set && direction == 0)
                if (const auto later = matchLongestPhrase (words, m.start + m.length, n, detail::languageTables().valuePhrases(), &used);
                    later.found())
                    m = later;
            const auto entry = languageSection (m.key);
            bool counts = false, onlyArp = true;
            if (const auto* elements = entry.getArray(); elements != nullptr && ! elements->isEmpty())
            {
                counts = true;
                for (const auto& e : *elements)
                    onlyArp = onlyArp && e.getProperty ("type", {}).toString() == "arp";
            }
            if (counts && onlyArp)
                counts = words.contains ("arp") || words.contains ("arpeggiator") || words.contains ("arpeggio");
            if (counts)
            {
                change.valueKind = ValueKind::named;
                change.value = m.key;
                mark (m);
            }
        }

    if (change.valueKind == ValueKind::none && n > 0 && isFree (n - 1) && (words[n - 1] == "on" || words[n - 1] == "off"))
    {
        change.valueKind = ValueKind::toggle;
        change.onOrMax = words[n - 1] == "on";
        markUsed (used, n - 1, 1);
    }
}

std::optional<Change> GeneralMatcher::run()
{
    findModuleNumbers();
    change.kind = ChangeKind::set;
    readVerbsAndDirection();
    readIntensity();
    readSetting();
    readSide();
    readValue();

    // "Slower vibrato, like 5 Hz": a number said as roughly where to land is the value to set,
    // however the adjective before it went.
    toOrAt = false;
    for (const char* landing : { "to", "at", "like", "around", "about" })
        toOrAt = toOrAt || words.contains (landing);
    for (int i = 0; i < n; ++i)
        if (isFree (i) && ! moduleNumber[(size_t) i] && vocabularyListHas (words[i], "fillers"))
            markUsed (used, i, 1);

    juce::StringArray rest;
    for (int i = 0; i < n; ++i)
        if (isFree (i))
            rest.add (words[i]);
    return decide (rest);
}

// "filter decay longer": a setting of an envelope said with the filter, which has no such setting
// itself, is the filter envelope's.
void envelopeOfTheModule (ChangeItem& reference, const juce::String& setting)
{
    if (setting.isEmpty() || reference.module != "filter" || reference.setting.isNotEmpty())
        return;
    const auto* homes = languageData().getProperty ("settings", {}).getProperty ("homes", {}).getProperty (juce::Identifier (setting), {}).getArray();
    if (homes == nullptr || homes->contains (juce::var (reference.module)) || ! homes->contains (juce::var ("env")))
        return;
    reference.module = "env";
    reference.envelopeTarget = "filter";
}

std::optional<Change> GeneralMatcher::decide (const juce::StringArray& rest)
{
    ChangeItem reference;
    if (! rest.isEmpty())
    {
        reference = findPartReference (rest, 0, rest.size());
        if (reference.isEmpty())
            return std::nullopt;
        envelopeOfTheModule (reference, change.setting);
        // "pitch envelope faster": the word taken for a setting, said with an envelope that has no
        // such setting, says which envelope ("pitch env shorter" is the one that moves the pitch).
        if (reference.module == "env" && reference.envelopeTarget.isEmpty() && reference.setting.isEmpty()
            && change.aspect.isNotEmpty() && change.valueKind == ValueKind::none)
            if (const auto moved = envelopeTargetOf ({ change.setting }, {}); moved.isNotEmpty())
            {
                reference.envelopeTarget = moved;
                reference.text = change.words + " " + reference.text;
                change.setting = {};
                change.words = {};
            }
        change.items = { reference };
    }

    if (auto byItsWave = lessOfTheWave (reference))
        return byItsWave;

    if (change.setting.isEmpty() && change.valueKind == ValueKind::number)
    {
        const auto& unit = change.unit;
        change.setting = unit == "oct" ? "octave" : unit == "st" ? "semi" : unit == "voices" ? "unison"
                       : unit == "steps" ? "steps" : (unit == "db" && rest.isEmpty()) ? "master_gain_db" : "";
        // "vibrato 7 Hz": of a modulator said by what it does, the one setting counted in Hz is
        // how fast it runs, not how far it moves.
        if (change.setting.isEmpty() && (unit == "hz" || unit == "khz") && reference.module.isEmpty()
            && findPart (reference.part).getProperty ("kind", {}).toString() == "modulator")
            change.setting = "rate";
        if (change.setting.isEmpty() && rest.isEmpty())
            return std::nullopt;
    }

    const auto& part = reference.part;
    if (change.valueKind == ValueKind::toggle && change.setting.isEmpty() && part.isNotEmpty() && reference.setting.isEmpty())
    {
        Change onOff;
        onOff.kind = change.onOrMax ? ChangeKind::add : ChangeKind::remove;
        onOff.target = part;
        onOff.ordinal = reference.ordinal;
        onOff.turnOn = change.onOrMax;
        return onOff;
    }

    // "make the arp go down", "arp mode downwards": an arpeggiator has no amount to lower, so up
    // or down said of it is the way its notes run, as "arp descending" is.
    if (change.valueKind == ValueKind::none && change.aspect.isEmpty() && reference.setting.isEmpty()
        && (change.setting.isEmpty() || change.setting == "mode") && (reference.module == "arp" || part == "arp"))
    {
        static const juce::StringArray downWords { "down", "downward", "downwards" };
        static const juce::StringArray upWords { "up", "upward", "upwards" };
        const bool down = downWords.contains (directionWords);
        // "arp up down": a second way said with the first is no direction of this reading.
        const auto named = juce::StringArray::fromTokens (reference.text, " ", "");
        const bool otherWay = std::any_of (named.begin(), named.end(), [] (const juce::String& w)
                                           { return downWords.contains (w) || upWords.contains (w); });
        if ((down || upWords.contains (directionWords)) && ! otherWay)
        {
            change.kind = ChangeKind::set;
            change.valueKind = ValueKind::named;
            change.value = down ? "descending" : "ascending";
            change.setting = {};
            change.words = {};
            return change;
        }
    }

    const bool modulatorAmount = (change.setting == "depth" || change.setting == "mix")
                                 && findPart (part).getProperty ("kind", {}).toString() == "modulator";
    if (change.valueKind == ValueKind::none && part.isNotEmpty() && change.aspect.isEmpty()
        && (change.setting.isEmpty() || modulatorAmount))
    {
        if (direction == 0 && ! removal)
            return std::nullopt;
        Change partChange;
        partChange.kind = removal ? ChangeKind::remove : direction > 0 ? ChangeKind::more : ChangeKind::less;
        partChange.target = part;
        partChange.ordinal = reference.ordinal;
        // "pitch envelope up" is more of the envelope on the pitch, as "more pitch envelope" is.
        targetOfPartPhrase (partChange, findPart (part), reference.text);
        return partChange;
    }

    if (change.valueKind != ValueKind::none)
    {
        if (change.valueKind == ValueKind::toggle && removal)
            change.onOrMax = false;
        // "-1 octave" is a move down, where "tune it to -12 semitones" lands on the value.
        if (change.valueKind == ValueKind::number && signedInterval && direction == 0 && ! toOrAt)
        {
            direction = change.number < 0.0 ? -1 : 1;
            change.number = std::abs (change.number);
        }
        if (change.valueKind == ValueKind::number && direction != 0 && ! toOrAt)
            change.direction = direction;
        // "more fold": the kind word with a direction may ask for more of a kind already played.
        if (change.valueKind == ValueKind::named && direction != 0)
            change.direction = direction;
        // "turn off legato": the mode is left, not chosen.
        if (change.valueKind == ValueKind::named && removal && direction == 0)
            change.onOrMax = false;
    }
    else
    {
        if (change.setting.isEmpty() && ! (change.aspect.isNotEmpty() && ! rest.isEmpty()))
            return std::nullopt;
        static const juce::StringArray toggles { "sync", "ping_pong", "retrig", "unipolar" };
        if (direction != 0)
            change.kind = direction > 0 ? ChangeKind::more : ChangeKind::less;
        else if (removal)
            change.kind = ChangeKind::remove;
        else if (adding)
            change.kind = ChangeKind::add;
        else if (! toggles.contains (change.setting))
            return std::nullopt;
    }

    const bool accepted = change.setting.isNotEmpty() || change.valueKind == ValueKind::named
                          || change.valueKind == ValueKind::division || change.aspect.isNotEmpty()
                          || reference.setting.isNotEmpty() || (! rest.isEmpty() && reference.module.isNotEmpty())
                          // "sub min", "the noise all the way up": a part at an end of its range
                          // is its own amount there, as "chorus max" is the chorus's.
                          || (change.valueKind == ValueKind::extreme && part.isNotEmpty());
    if (! accepted)
        return std::nullopt;
    return change;
}
} // namespace

namespace
{
std::optional<Change> matchChangeWords (const juce::StringArray& words)
{
    return matchChange (words.joinIntoString (" "), {});
}

std::optional<Change> comparativeAfter (const juce::StringArray& words, const TargetResolver& resolver);
std::optional<Change> readChange (const juce::String& typed, const TargetResolver& resolver, bool swapsComparative);
juce::StringArray pitchStepOfCarryingVerb (const juce::StringArray& words);

// "pwm with an lfo", "modulate the cutoff with an lfo": a modulator said alone after "with" is
// added on what comes before it, as "add an lfo on the pulse width" would.
std::optional<Change> modulatorWith (const juce::StringArray& words, const TargetResolver& resolver)
{
    const int with = words.indexOf ("with");
    if (with <= 0 || with + 1 >= words.size())
        return std::nullopt;
    const auto modulator = findPartReference (words, with + 1, words.size());
    if (modulator.part.isEmpty() || modulator.setting.isNotEmpty()
        || findPart (modulator.part).getProperty ("kind", {}).toString() != "modulator")
        return std::nullopt;
    auto target = words;
    target.removeRange (with, words.size() - with);
    if (target[0] == "modulate")
        target.remove (0);
    if (target.isEmpty())
        return std::nullopt;
    juce::StringArray said { "add", modulator.text, "on" };
    said.addArray (target);
    auto change = matchChange (said.joinIntoString (" "), resolver);
    if (! change || change->kind != ChangeKind::add || change->target != modulator.part || change->items.empty())
        return std::nullopt;
    // "slow filter sweep with an lfo": the kind of modulator is said before "with".
    if (change->variant.isEmpty())
        change->variant = detail::lastVariantIn (findPart (modulator.part), words, 0, with);
    return change;
}

// "mute the saws", "kill the squares": an oscillator's wave said in the plural takes out (or
// silences) each oscillator that plays it, where the wave said once names one of them.
std::optional<Change> everyOneOfTheWave (const juce::StringArray& words, const TargetResolver& resolver)
{
    for (int i = 0; i < words.size(); ++i)
    {
        if (words[i].length() < 4 || ! words[i].endsWithChar ('s'))
            continue;
        const auto one = words[i].dropLastCharacters (1);
        bool wave = false;
        if (const auto* entries = languageSection (one).getArray())
            for (const auto& e : *entries)
                wave = wave || (e.getProperty ("type", {}).toString() == "osc" && e.getProperty ("param", {}).toString() == "wave");
        if (! wave)
            continue;
        auto said = words;
        said.set (i, one);
        auto change = matchChange (said.joinIntoString (" "), resolver);
        if (! change || change->kind != ChangeKind::remove || change->valueKind != ValueKind::named || change->value != one)
            return std::nullopt;
        change->every = true;
        return change;
    }
    return std::nullopt;
}

// "let the strings ring longer", "the bell should ring out": a quality's phrase that opens with a
// part's word ("ring") says how the sound plays, and what is named before it (the strings, the
// bell, the notes) is only what rings. The quality alone, read from its phrase on; nothing when
// the words before it hold a verb or a quality of their own, which would make them a change.
std::optional<Change> qualityOfNamedSubject (const juce::StringArray& words, bool relaxed)
{
    const auto& qualities = detail::qualityPhrases();
    const auto match = findLongestPhrase (words, 0, words.size(), qualities);
    if (! match.found() || match.start == 0 || match.length < 2 || ! findPart (words[match.start]).isObject())
        return std::nullopt;
    if (findLongestPhrase (words, 0, match.start, qualities).found())
        return std::nullopt;
    for (const char* group : { "add", "more", "less", "remove", "move" })
        if (findLongestPhrase (words, 0, match.start, detail::verbPhrases (group)).found())
            return std::nullopt;
    juce::StringArray rest;
    rest.addArray (words, match.start, words.size() - match.start);
    return parseQualityRequest (rest, relaxed);
}

// "take it down an octave", "shift it up 7 semitones", "drop it 2 semitones": a verb that carries
// the sound somewhere, said first with a step of the pitch (an interval after a number or a way),
// is only that step; "drop" and "knock" with no way said go down. Without such an interval the
// verb keeps its own meaning ("move the chorus after the reverb", "drop the octave layer").
juce::StringArray pitchStepOfCarryingVerb (const juce::StringArray& words)
{
    static const juce::StringArray carrying { "move", "shift", "take", "jump", "drop", "knock", "put", "tune" };
    static const juce::StringArray lowering { "drop", "knock" };
    if (words.size() < 2 || ! carrying.contains (words[0]))
        return words;
    const auto units = languageData().getProperty ("units", {});
    const auto numbers = languageData().getProperty ("numbers", {});
    const auto ways = languageData().getProperty ("pitch_said", {});
    const auto semis = languageData().getProperty ("settings", {}).getProperty ("names", {}).getProperty ("semi", {});
    auto listed = [] (const juce::var& list, const juce::String& w)
    {
        if (const auto* items = list.getArray())
            for (const auto& item : *items)
                if (item.toString() == w)
                    return true;
        return false;
    };
    auto isWay = [&] (const juce::String& w) { return listed (ways.getProperty ("up", {}), w) || listed (ways.getProperty ("down", {}), w); };
    bool step = false, wayed = false;
    for (int i = 1; i < words.size(); ++i)
    {
        wayed = wayed || isWay (words[i]);
        const bool interval = listed (units.getProperty ("oct", {}), words[i]) || listed (units.getProperty ("st", {}), words[i])
                              || listed (semis, words[i])
                              || ways.getProperty ("scale", {}).hasProperty (juce::Identifier (words[i]));
        if (interval && (isNumberWord (words[i - 1]) || ! memberNamed (numbers, words[i - 1]).isVoid() || isWay (words[i - 1])
                         || (i + 1 < words.size() && isWay (words[i + 1]))))
            step = true;
    }
    if (! step)
        return words;
    auto out = words;
    out.remove (0);
    if (! wayed && lowering.contains (words[0]))
        out.insert (0, "down");
    return out;
}
} // namespace

void markUsed (UsedWords& used, int start, int count)
{
    for (int i = juce::jmax (0, start); i < start + count && i < (int) used.size(); ++i)
        used[(size_t) i] = true;
}

std::optional<Change> matchChange (const juce::String& typed, const TargetResolver& resolver)
{
    return readChange (typed, resolver, true);
}

namespace
{
std::optional<Change> readChange (const juce::String& typed, const TargetResolver& resolver, bool swapsComparative)
{
    const auto clause = detail::wellFormed (typed);
    if (clause.length() > maxRequestLength)
        return std::nullopt;
    const auto words = pitchStepOfCarryingVerb (parseQualityWords (clause));
    if (words.isEmpty())
        return std::nullopt;
    if (auto c = everyOneOfTheWave (words, resolver))
        return c;
    if (auto c = missingPart (words))
        return c;
    if (auto c = parseMacroRequest (words))
        return c;
    if (auto c = routeRequest (words))
        return c;
    // "make the mod wheel open the filter": an idiom inside the route ("open filter") would take
    // its link away, so the route is read once more from the words as typed.
    if (auto c = routeRequest (removeSmallWords (translateFrench (clause))))
        return c;
    if (auto c = parseSwapRequest (words))
        return c;
    if (auto c = modulatorWith (words, resolver))
        return c;
    if (auto c = namedValueOfModule (words))
        return c;
    const bool relaxed = isComplaint (clause);
    auto quality = parseQualityRequest (words, relaxed);
    if (! quality)
        quality = qualityOfNamedSubject (words, relaxed);
    if (quality && detail::qualityComesFirst (quality->target))
        return quality;
    // "ring longer" is a way of saying longer, not a ring modulator: a quality's phrase of
    // several words wins over the part word inside it.
    if (quality && quality->words.containsChar (' '))
        for (const auto& word : juce::StringArray::fromTokens (quality->words, " ", ""))
            if (findPart (word).isObject())
                return quality;
    if (auto c = parseActionRequest (words, clause, {}, false))
        return c;
    if (auto c = GeneralMatcher (words).run())
        return c;
    if (quality)
        return quality;
    if (auto c = parseActionRequest (words, clause, {}, true))
        return c;
    if (resolver)
        if (auto c = parseActionRequest (words, clause, resolver, false))
            return c;
    if (! swapsComparative)
        return std::nullopt;
    return comparativeAfter (words, resolver);
}

// "Stop the duty cycle wobble", "less pulse width lfo": a setting said in front of a modulator
// that has no setting of that name is what the modulator moves, so the request is about that
// movement (the route into the pulse width), never a setting of the LFO itself. Its depth stays
// the modulator's own ("vibrato depth"), as does anything an LFO has ("lfo rate").
void settingAsWhatTheModulatorMoves (Change& change)
{
    if (change.setting.isEmpty() || change.target.isNotEmpty() || change.items.size() != 1 || change.valueKind != ValueKind::none
        || (change.kind != ChangeKind::more && change.kind != ChangeKind::less && change.kind != ChangeKind::remove))
        return;
    const auto item = change.items.front();
    if (item.part.isEmpty() || item.setting.isNotEmpty() || change.setting == "depth" || change.setting == "amount")
        return;
    const auto part = findPart (item.part);
    if (part.getProperty ("kind", {}).toString() != "modulator")
        return;
    const auto* kind = findVoiceModuleDesc (part.getProperty ("type", {}).toString());
    if (kind == nullptr || kind->paramIndex (change.setting) >= 0)
        return;
    ChangeItem moved;
    moved.text = change.words.isNotEmpty() ? change.words : change.setting;
    moved.setting = change.setting;
    // A movement named for the setting it usually moves ("wobble" for the cutoff), said of another,
    // is any modulator of its kind on that one: the duty cycle's wobble is the LFO on the pulse width.
    change.target = item.part;
    if (! part.getProperty ("target", {}).toString().endsWith ("." + change.setting))
        if (const auto own = findPart (part.getProperty ("type", {}).toString());
            own.getProperty ("kind", {}).toString() == "modulator")
            change.target = own.getProperty ("name", {}).toString();
    change.items = { moved };
    change.placement = 5; // as "the lfo on the pulse width" says it
    change.setting = {};
    change.words = {};
}

std::optional<Change> comparativeAfter (const juce::StringArray& words, const TargetResolver& resolver)
{
    // "the attack gentler", "make the release longer": the comparative after what it says
    // something of, where the phrases put it before. Read once more with the two swapped, and only
    // once: the reading of the swapped words can put a comparative last again ("it's too loud"
    // reads as "quieter"), and swapping that back would read the same words for ever.
    const int n = words.size();
    if (n < 2 || ! words[n - 1].endsWith ("er") || words[n - 2].endsWith ("er"))
        return std::nullopt;
    auto swapped = words;
    swapped.set (n - 2, words[n - 1]);
    swapped.set (n - 1, words[n - 2]);
    return readChange (swapped.joinIntoString (" "), resolver, false);
}
} // namespace

std::optional<Change> parseChange (const juce::String& typed, const TargetResolver& resolver)
{
    const auto clause = detail::wellFormed (typed);
    if (clause.length() > maxRequestLength)
        return std::nullopt;
    auto padded = " " + toLowerCaseText (clause).trim() + " ";
    bool unconnected = false;
    for (const char* phrase : connectionPhrases)
    {
        const auto wording = juce::String (juce::CharPointer_UTF8 (phrase));
        if (padded.contains (wording))
        {
            padded = padded.replace (wording, " ");
            unconnected = true;
        }
    }
    bool unwanted = false;
    for (const char* phrase : unwantedPhrases)
    {
        const auto wording = juce::String (juce::CharPointer_UTF8 (phrase));
        if (padded.contains (wording))
        {
            padded = padded.replace (wording, " remove ");
            unwanted = true;
        }
    }
    // "darker, keep the chorus" is no change of the chorus: the clauses go one by one.
    if (hasKeptPart (clause))
        return std::nullopt;
    auto change = matchChange (unconnected || unwanted ? padded.trim() : clause, resolver);
    if (! change)
        return change;
    settingAsWhatTheModulatorMoves (*change);

    const auto words = translateFrench (clause);
    // "Make the mod wheel mute the strings" asks the controller to move something, never to take
    // a part of the sound out: read as a route whose setting is still to be said. A controller
    // said after the taking out is what goes ("no velocity sensitivity", "turn off velocity").
    const bool removesPart = change->kind == ChangeKind::remove
                             && std::all_of (change->items.begin(), change->items.end(), [] (const ChangeItem& item) { return item.setting.isEmpty(); });
    if (removesPart)
        if (const auto controller = controllerNamed (words);
            controller.found()
            && findLongestPhrase (words, controller.start + controller.length, words.size(), detail::verbPhrases ("remove")).found())
        {
            Change route;
            route.target = "route";
            route.words = controller.key;
            return route;
        }
    change->alone = unconnected && change->kind == ChangeKind::add;
    change->pitchComplaint = findPitchComplaint (words) >= 0 && ! words.contains ("semitone")
                             && ! words.contains ("semitones") && change->items.empty();
    const int too = words.indexOf ("too");
    change->complaint = too >= 0 && too + 1 < words.size();
    return change;
}
} // namespace kt::commands
