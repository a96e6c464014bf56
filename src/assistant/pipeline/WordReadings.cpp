#include "assistant/pipeline/WordReadings.h"
#include "assistant/changes/ChangeResult.h"
#include "assistant/SearchIndex.h"
#include "assistant/commands/ChangeParser.h"
#include "assistant/commands/DocumentQueries.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/LanguageTables.h"
#include "assistant/commands/PhraseList.h"
#include "assistant/commands/ParserSupport.h"
#include "assistant/commands/PartWords.h"
#include "assistant/commands/QualityWords.h"
#include "assistant/commands/RequestParsers.h"
#include "assistant/commands/TypoCorrection.h"
#include "assistant/commands/Words.h"
#include "assistant/pipeline/OwnKind.h"
#include "assistant/pipeline/OwnNames.h"
#include "patch/DisplayNames.h"
#include "patch/ModuleDesc.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace kt
{
namespace
{
bool allEnvelopesDieAway (const juce::var& patch)
{
    const auto envelopes = commands::modulesOfType (patch, "env");
    if (envelopes.empty())
        return false;
    for (const auto& ref : envelopes)
    {
        const auto sustain = ref.module.getProperty ("params", {}).getProperty ("sustain", {});
        if (sustain.isVoid() || (double) sustain > 0.0)
            return false;
    }
    return true;
}

// The intensity said with the request, as the words the quality parser reads.
juce::String strengthWords (double strength)
{
    if (strength >= 1.9)
        return "much ";
    if (strength > 1.1)
        return "very ";
    if (strength < 0.9)
        return "bit ";
    return {};
}
} // namespace

bool carriesNoContent (const juce::String& word)
{
    static const juce::StringArray joins { "but", "not", "no", "and", "with", "while", "without", "than", "too",
                                           "mais", "pas", "et", "avec", "plus", "moins" };
    if (joins.contains (word))
        return true;
    const auto& language = languageData();
    for (const char* list : { "small_words", "fillers", "quality_fillers" })
        if (const auto* words = language.getProperty (list, {}).getArray())
            if (words->contains (juce::var (word)))
                return true;
    if (language.getProperty ("intensity", {}).hasProperty (juce::Identifier (word)))
        return true;
    const auto verbs = language.getProperty ("verbs", {});
    for (const char* group : { "more", "less" })
        if (const auto* phrases = verbs.getProperty (group, {}).getArray())
            for (const auto& phrase : *phrases)
                if (splitSearchWords (phrase.toString()).contains (word))
                    return true;
    return false;
}

juce::String sustainAsRing (const commands::Change& asked, const juce::var& patch)
{
    if (asked.quality || asked.valueKind != commands::ValueKind::none)
        return {};
    if (asked.kind != commands::ChangeKind::more && ! (asked.kind == commands::ChangeKind::set && asked.direction > 0))
        return {};
    // Only the sustain said on its own: "more sustain on the filter envelope" names its envelope.
    if (asked.items.size() > 1 || (asked.items.size() == 1 && ! asked.items[0].module.isEmpty()))
        return {};
    const bool sustain = asked.setting == "sustain" || (asked.items.size() == 1 && asked.items[0].setting == "sustain");
    if (! sustain || ! allEnvelopesDieAway (patch))
        return {};
    return strengthWords (asked.strength) + "longer";
}

juce::String ringAsItsDecay (const juce::var& patch, const juce::String& clause)
{
    auto words = commands::tokenize (clause);
    const int at = words.indexOf ("ring");
    if (at < 0 || commands::hasModuleOfType (patch, "ring"))
        return {};
    words.set (at, "decay");
    return words.joinIntoString (" ");
}

juce::String wayInsideSettingName (const juce::var&, const juce::String& clause)
{
    auto words = commands::tokenize (clause);
    // "Make the velocity more sensitive": the verb that opens it says nothing of the way.
    static const juce::StringArray openers { "make", "the", "its", "it" };
    while (words.size() > 2 && openers.contains (words[0]))
        words.remove (0);
    for (int at = 1; at + 1 < words.size(); ++at)
        if (words[at] == "more" || words[at] == "less")
        {

            auto joined = words;
            joined.remove (at);
            const auto again = words[at] + " " + joined.joinIntoString (" ");
            const auto read = commands::parseChange (again);
            // The setting is named by words said before the way too ("velocity"), not only after
            // it: "give it more pitch drop" is a verb and its object, no name split.
            bool namedBefore = false;
            if (read)
                for (const auto& w : commands::tokenize (read->words))
                    namedBefore = namedBefore || juce::StringArray (words.begin(), at).contains (w);
            if (read && namedBefore && ! read->quality && read->setting.isNotEmpty() && read->valueKind == commands::ValueKind::none
                && (read->kind == commands::ChangeKind::more || read->kind == commands::ChangeKind::less))
                return again;
        }
    return {};
}

juce::String tuningToAnInterval (const juce::String& clause, const juce::var&)
{
    const auto words = commands::tokenize (clause);
    const auto pitch = languageData().getProperty ("pitch_said", {});
    const auto units = languageData().getProperty ("units", {});
    const auto listed = [] (const juce::var& list, const juce::String& w)
    { return list.isArray() && list.getArray()->contains (juce::var (w)); };
    const int to = words.indexOf ("to");
    if (words.size() < 3 || ! listed (pitch.getProperty ("tuning", {}), words[0]) || to < 1)
        return {};
    int at = to + 1;
    double count = 1.0;
    if (at < words.size() && (words[at] == "a" || words[at] == "an"))
        ++at;
    else if (at < words.size() && commands::isNumberWord (words[at]))
        count = commands::numberValue (words[at++]);
    else if (const auto spoken = commands::detail::memberNamed (languageData().getProperty ("numbers", {}), words[at]);
             at < words.size() && commands::detail::isNumberValue (spoken))
    {
        count = (double) spoken;
        ++at;
    }
    if (at >= words.size())
        return {};
    const auto interval = commands::detail::memberNamed (pitch.getProperty ("scale", {}), words[at]);
    const double size = listed (units.getProperty ("oct", {}), words[at]) ? 12.0
                        : listed (units.getProperty ("st", {}), words[at]) ? 1.0
                        : commands::detail::isNumberValue (interval)      ? (double) interval
                                                                          : 0.0;
    if (size == 0.0 || count < 0.0)
        return {};
    ++at;
    int way = 1;
    if (at < words.size() && listed (pitch.getProperty ("down", {}), words[at]))
        way = -1;
    else if (at < words.size() && ! listed (pitch.getProperty ("up", {}), words[at]))
        return {};
    if (at + 1 < words.size())
        return {};
    const double semitones = way * count * size;
    if (semitones != std::round (semitones))
        return {};
    return "set " + commands::detail::joinWords (words, 1, to) + " to " + juce::String (juce::roundToInt (semitones)) + " semitones";
}

juce::String settingBySaidName (const juce::String& clause, const juce::var& patch)
{
    const auto settings = languageData().getProperty ("settings", {});
    auto* said = settings.getProperty ("said", {}).getDynamicObject();
    if (said == nullptr)
        return {};
    const auto says = [] (const std::optional<commands::Change>& change, const juce::String& setting)
    {
        if (change && change->setting == setting)
            return true;
        return change && std::any_of (change->items.begin(), change->items.end(),
                                      [&setting] (const commands::ChangeItem& item) { return item.setting == setting; });
    };
    const auto words = commands::tokenize (clause);
    for (const auto& entry : said->getProperties())
    {
        const auto name = entry.name.toString();
        const auto phrase = commands::tokenize (entry.value.toString());
        if (! entry.value.isString() || phrase.size() < 2)
            continue;
        int at = -1;
        for (int i = 0; at < 0 && i + phrase.size() <= words.size(); ++i)
            if (commands::detail::joinWords (words, i, i + phrase.size()) == phrase.joinIntoString (" "))
                at = i;
        const auto* names = settings.getProperty ("names", {}).getProperty (juce::Identifier (name), {}).getArray();
        if (at < 0 || names == nullptr || names->isEmpty())
            continue;
        // Only where the words also name a sound source, whose reading would otherwise win.
        const auto part = commands::matchLongestPhrase (phrase, 0, phrase.size(), commands::detail::languageTables().partPhrases());
        if (! part.found() || part.length != phrase.size()
            || commands::findPart (part.key).getProperty ("kind", {}).toString() != "source")
            continue;
        if (says (commands::parseChange (clause), name))
            continue;
        bool held = false;
        for (const auto& ref : commands::allModules (patch))
            held = held || commands::findParamDesc (ref.module.getProperty ("type", {}).toString(), name, ref.side) != nullptr;
        if (! held)
            continue;
        auto read = words;
        read.removeRange (at, phrase.size());
        read.insert (at, names->getFirst().toString());
        const auto text = read.joinIntoString (" ");
        if (says (commands::parseChange (text), name))
            return text;
    }
    return {};
}

namespace
{
// The module's sound reaches the outside only through a resonator or a string it sets ringing,
// passing amplifiers on the way (the strike into a bell, the burst into a string).
bool onlyExcitesAResonator (const juce::var& patch, const juce::String& id, int depth = 0)
{
    bool reaches = false;
    if (const auto* cables = patch.getProperty ("connections", {}).getArray())
        for (const auto& cable : *cables)
        {
            if (cable.getProperty ("from", {}).toString().upToFirstOccurrenceOf (".", false, false) != id)
                continue;
            const auto to = cable.getProperty ("to", {}).toString().upToFirstOccurrenceOf (".", false, false);
            const auto type = commands::findModule (patch, to).module.getProperty ("type", {}).toString();
            if (type == "resonator" || type == "comb")
                reaches = true;
            else if (type != "vca" || depth >= 4 || ! onlyExcitesAResonator (patch, to, depth + 1))
                return false;
            else
                reaches = true;
        }
    return reaches;
}
} // namespace

juce::String qualityOfAnExciter (const juce::String& clause, const juce::var& patch)
{
    static const juce::StringArray ties { "on", "of", "in", "the", "its" };
    const auto words = commands::tokenize (clause);
    for (const auto& named : ownNamesOf (patch))
    {
        int at = findOwnName (words, named.words);
        const auto type = named.ref.module.getProperty ("type", {}).toString();
        if (at < 0 || named.kind.isNotEmpty() || commands::findPart (type).getProperty ("kind", {}).toString() != "source"
            || ! onlyExcitesAResonator (patch, named.ref.module.getProperty ("id", {}).toString()))
            continue;
        // A knob of that name ("softer mallet" where a knob is called Mallet) is what its
        // designer made for the words.
        bool knob = false;
        if (const auto* macros = patch.getProperty ("macros", {}).getArray())
            for (const auto& m : *macros)
                knob = knob || commands::tokenize (m.getProperty ("name", {}).toString()) == named.words;
        if (knob)
            continue;
        auto rest = words;
        rest.removeRange (at, named.words.size());
        while (at > 0 && ties.contains (rest[at - 1]))
            rest.remove (--at);
        juce::StringArray corrections;
        const auto read = commands::correctTypos (rest.joinIntoString (" "), corrections);
        if (const auto quality = commands::parseChange (read); quality && quality->quality)
            return read;
        return {};
    }
    return {};
}

juce::String sourceWordAsItsSetting (const juce::String& clause, const juce::var& patch)
{
    const auto asked = commands::parseChange (clause);
    if (! asked || asked->quality || asked->setting.isNotEmpty() || ! asked->items.empty() || asked->valueKind != commands::ValueKind::none
        || (asked->kind != commands::ChangeKind::more && asked->kind != commands::ChangeKind::less))
        return {};
    const auto part = commands::findPart (asked->target);
    const auto type = part.getProperty ("type", {}).toString();
    const auto ofType = commands::modulesOfType (patch, type);
    if (part.getProperty ("kind", {}).toString() != "source" || ofType.size() != 1)
        return {};
    const auto id = ofType.front().module.getProperty ("id", {}).toString().replaceCharacter ('_', ' ');
    const auto words = commands::tokenize (clause);
    for (int at = 0; at < words.size(); ++at)
    {
        auto read = words;
        read.insert (at, id);
        const auto text = read.joinIntoString (" ");
        if (const auto said = commands::parseChange (text);
            said && ! said->quality && said->setting.isNotEmpty() && said->setting != "level" && said->kind == asked->kind
            && commands::findParamDesc (type, said->setting, ofType.front().side) != nullptr)
            return text;
    }
    return {};
}

juce::String bandWidthAsResonance (const juce::String& clause, const juce::var& patch)
{
    const auto words = commands::tokenize (clause);
    const bool wider = words.contains ("wider") || words.contains ("broader") || words.contains ("widen");
    const bool narrower = words.contains ("narrower") || words.contains ("thinner");
    if (wider == narrower)
        return {};
    commands::ModuleRef band;
    for (const auto& ref : commands::modulesOfType (patch, "filter"))
        if (commands::paramValueText (ref, "mode").startsWith ("bp"))
        {
            if (band.isValid())
                return {}; // two band-passes: which one is not said
            band = ref;
        }
    if (! band.isValid())
        return {};
    const auto id = band.module.getProperty ("id", {}).toString().replaceCharacter ('_', ' ');
    const bool saysBand = words.contains ("band") || words.contains ("bandpass") || words.contains ("bandwidth")
                          || words.contains ("bp") || findOwnName (words, commands::tokenize (id)) >= 0;
    if (! saysBand)
        return {};
    return (wider ? "less " : "more ") + id + " resonance";
}

juce::String filterByItsMode (const juce::String& clause, const juce::var& patch)
{
    // Only words read as no change, or as a filter to add or turn up or down as a whole: any
    // other reading already says what the mode's words are for ("switch to lowpass").
    using commands::ChangeKind;
    if (const auto asked = commands::parseChange (clause);
        asked && (asked->target != "filter" || ! (asked->kind == ChangeKind::add || asked->kind == ChangeKind::more || asked->kind == ChangeKind::less)))
        return {};
    const auto words = commands::tokenize (clause);
    if (commands::findLongestPhrase (words, 0, words.size(), commands::detail::verbPhrases ("add")).found())
        return {};
    const auto part = commands::findPart ("filter");
    // Its phrases, and the modes' own words ("formant") where they are no setting of a filter
    // ("vowel" is its vowel).
    juce::StringArray phrases;
    if (const auto* list = part.getProperty ("phrases", {}).getArray())
        for (const auto& phrase : *list)
            phrases.add (phrase.toString());
    if (auto* variants = part.getProperty ("variants", {}).getDynamicObject())
        for (const auto& v : variants->getProperties())
            if (commands::findParamDesc ("filter", v.name.toString(), 0) == nullptr)
                phrases.addIfNotAlreadyThere (v.name.toString());
    // The longest filter phrase said that names a mode of its own ("band pass filter", "formant").
    const auto padded = " " + words.joinIntoString (" ") + " ";
    juce::String said, mode;
    for (const auto& text : phrases)
    {
        auto variant = part.getProperty ("variants", {}).getProperty (juce::Identifier (text), {});
        if (variant.isVoid() && text.endsWith (" filter"))
            variant = part.getProperty ("variants", {}).getProperty (juce::Identifier (text.dropLastCharacters (7)), {});
        const auto named = variant.getProperty ("mode", {}).toString();
        if (named.isNotEmpty() && text.length() > said.length() && padded.contains (" " + text + " "))
        {
            said = text;
            mode = named;
        }
    }
    if (said.isEmpty())
        return {};
    // Low, high and band passes of either slope are one kind to the ear.
    const auto family = mode.startsWith ("lp") || mode.startsWith ("hp") || mode.startsWith ("bp") ? mode.substring (0, 2) : mode;
    juce::String id;
    for (const auto& ref : commands::modulesOfType (patch, "filter"))
        if (commands::paramValueText (ref, "mode").startsWith (family))
        {
            if (id.isNotEmpty())
                return {}; // two filters of that kind: which one is not said
            id = ref.module.getProperty ("id", {}).toString().replaceCharacter ('_', ' ');
        }
    if (id.isEmpty() || id == said)
        return {};
    const auto read = padded.replace (" " + said + " ", " " + id + " ").trim();
    // The other words must say what of it changes: a value ("bp 5k"), or a setting or quality
    // ("more resonant"). "More lowpass" says nothing more by the name than by the mode.
    if (std::any_of (words.begin(), words.end(), [] (const juce::String& w) { return commands::isNumberWord (w); }))
        return read;
    const auto rest = commands::parseChange (padded.replace (" " + said + " ", " ").trim());
    return rest && rest->kind != ChangeKind::add && (rest->quality || rest->setting.isNotEmpty()) ? read : juce::String();
}

juce::String detuneBetweenOscillators (const juce::String& clause, const juce::var& patch)
{
    const auto words = commands::tokenize (clause);
    // "make the hum beat more", "more beating": the beat heard between two tones is how far
    // apart they are tuned, and says the pair itself.
    const bool beats = words.contains ("beat") || words.contains ("beats") || words.contains ("beating");
    // "beating too much", "detune it less": the one tuned away comes back toward the others.
    const bool less = words.contains ("less") || (beats && words.contains ("too"));
    const bool beating = beats && (words.contains ("more") || less);
    const bool detune = beating || words.contains ("detune") || words.contains ("detuned") || words.contains ("detuning");
    const bool pair = beating || words.contains ("two") || words.contains ("both") || words.contains ("oscs")
                      || words.contains ("oscillators") || words.contains ("between") || words.contains ("apart");
    if (! detune)
        return {};
    const auto oscillators = commands::modulesOfType (patch, "osc");
    if (oscillators.size() < 2)
        return {};
    const commands::ModuleRef* widest = nullptr;
    double widestFine = 0.0;
    int widestAt = 0;
    // "detune the saw more" where the saw is the one tuned away from the others: the same pair,
    // named by that oscillator.
    int namedAt = -1;
    double namedFine = 0.0;
    for (const auto& ref : oscillators)
    {
        const auto unison = ref.module.getProperty ("params", {}).getProperty ("unison", {});
        if (! unison.isVoid() && (double) unison.getProperty ("value", unison) > 1.0)
            return {};
        const auto fine = ref.module.getProperty ("params", {}).getProperty ("fine", {});
        const double cents = fine.isVoid() ? 0.0 : (double) fine.getProperty ("value", fine);
        if (widest == nullptr || std::abs (cents) > std::abs (widestFine))
        {
            widest = &ref;
            widestFine = cents;
            widestAt = (int) (&ref - oscillators.data());
        }
        const auto id = ref.module.getProperty ("id", {}).toString().replaceCharacter ('_', ' ');
        if (findOwnName (words, commands::tokenize (id)) >= 0)
        {
            namedAt = namedAt == -1 ? (int) (&ref - oscillators.data()) : -2;
            namedFine = cents;
        }
    }
    const bool namedTunedAway = namedAt >= 0 && std::abs (namedFine) >= 0.5;
    static const juce::StringArray slightly { "slightly", "bit", "little", "touch", "tad" };
    static const juce::StringArray much { "much", "lot", "way", "far" };
    if (less)
    {
        // Less detune where every oscillator plays one voice is less of the fine offset heard as
        // the beat: the one named, else the one tuned away (no unison copies to bring together,
        // so a detune added would do nothing). Half as near; "a bit" a quarter; "much" all the way.
        if (namedAt == -2 || (namedAt >= 0 && ! namedTunedAway) || std::abs (widestFine) < 0.5)
            return {};
        const int at = namedAt >= 0 ? namedAt : widestAt;
        const double from = namedAt >= 0 ? namedFine : widestFine;
        double keep = 0.5;
        for (const auto& w : words)
            keep = slightly.contains (w) && ! words.contains ("too") ? 0.75 : much.contains (w) && ! beats ? 0.0 : keep;
        return "osc " + juce::String (at + 1) + " fine " + juce::String (std::round (from * keep));
    }
    if (! pair && ! namedTunedAway)
        return {};
    // Half as far again; "a bit" a quarter, "much" as far again.
    double further = 1.5;
    for (const auto& w : words)
        further = slightly.contains (w) ? 1.25 : much.contains (w) ? 2.0 : further;
    if (namedTunedAway)
    {
        widestAt = namedAt;
        widestFine = namedFine * further;
    }
    else if (std::abs (widestFine) < 0.5)
    {
        widestAt = (int) oscillators.size() - 1;
        widestFine = 10.0;
    }
    else
        widestFine *= further;
    // By its place among the oscillators: an own name with a digit ("Sq 2") does not read back.
    return "osc " + juce::String (widestAt + 1) + " fine " + juce::String (std::round (widestFine));
}

juce::String gainAsDrive (const commands::Change& asked, const juce::String& clause, const juce::var& patch)
{
    if (! asked.quality || (asked.target != "louder" && asked.target != "quieter"))
        return {};
    if (! commands::tokenize (clause).contains ("gain") || commands::modulesOfType (patch, "drive").empty())
        return {};
    return strengthWords (asked.strength) + (asked.target == "louder" ? "more drive" : "less drive");
}

bool namesAnEffect (const juce::String& clause, const juce::var& patch)
{
    const auto words = commands::tokenize (clause);
    for (const auto& named : ownNamesOf (patch))
        if (findOwnName (words, named.words) >= 0)
            return named.ref.side == 1;
    return false;
}

namespace
{
// The words of a removal verb the clause starts with (0 when none), -1 for "take/turn/switch
// ... off" said around the rest, -2 for "... off" after it.
int removalVerbLength (const juce::StringArray& words)
{
    if (words.size() >= 2 && words[words.size() - 1] == "off" && juce::StringArray { "take", "turn", "switch", "knock" }.contains (words[0]))
        return -1;
    if (words.size() >= 2 && words[words.size() - 1] == "off")
        return -2;
    static const juce::StringArray notAlone { "no", "without", "stop", "drop" };
    if (const auto* verbs = languageData().getProperty ("verbs", {}).getProperty ("remove", {}).getArray())
        for (const auto& v : *verbs)
        {
            const auto verb = commands::tokenize (v.toString());
            if (verb.isEmpty() || notAlone.contains (verb[0]) || verb.size() > words.size())
                continue;
            bool same = true;
            for (int k = 0; k < verb.size() && same; ++k)
                same = words[k] == verb[k];
            if (same)
                return verb.size();
        }
    return 0;
}

bool saysTheName (const juce::String& word, const juce::StringArray& name)
{
    if (name.size() != 1)
        return false;
    const auto& own = name[0];
    return word == own || (own.length() >= 4 && word.startsWith (own) && word.length() - own.length() <= 3 && word.endsWith ("er"));
}
} // namespace

juce::String ownEffectRemoval (const juce::String& clause, const juce::var& patch)
{
    auto words = commands::tokenize (clause);
    const int verb = removalVerbLength (words);
    if (verb == 0)
        return {};
    if (verb == -1)
        words = juce::StringArray (words.begin() + 1, words.size() - 2);
    else if (verb == -2)
        words.remove (words.size() - 1);
    else
        words.removeRange (0, verb);
    static const juce::StringArray articles { "the", "a", "an", "that", "this", "my", "it", "its", "effect", "fx" };
    juce::StringArray rest;
    for (const auto& w : words)
        if (! articles.contains (w))
            rest.add (w);
    for (const auto& named : ownNamesOf (patch))
    {
        // An LFO switched off by its name ("motor off") is the movement it makes taken away.
        if (named.ref.side != 1 && named.ref.module.getProperty ("type", {}).toString() != "lfo")
            continue;
        const bool whole = rest == named.words;
        if (whole || (rest.size() == 1 && saysTheName (rest[0], named.words)))
            return "remove " + named.words.joinIntoString (" ");
    }
    return {};
}

namespace
{
// Where a vowel said by its sound sits on the formant filter's vowel; negative for no vowel.
double vowelPosition (const juce::String& word)
{
    static const std::pair<const char*, double> sounds[] = { { "aah", 0.0 },  { "ah", 0.0 },   { "aa", 0.0 },   { "ahh", 0.0 },
                                                             { "eh", 0.25 },  { "ehh", 0.25 }, { "ee", 0.5 },   { "eee", 0.5 },
                                                             { "oh", 0.75 },  { "ohh", 0.75 }, { "ooh", 1.0 },  { "oo", 1.0 },
                                                             { "oooh", 1.0 }, { "oohs", 1.0 }, { "aahs", 0.0 } };
    for (const auto& [sound, position] : sounds)
        if (word == sound)
            return position;
    return -1.0;
}

// A vowel named by its letter, on the order the formant filter runs through (A, E, I, O, U);
// negative for any other word. The letters are also words of their own ("a bit", "i want"), so
// they name the vowel only where the clause says it is the vowel.
double vowelLetterPosition (const juce::String& word)
{
    static const juce::StringArray letters { "a", "e", "i", "o", "u" };
    const int at = letters.indexOf (word);
    return at < 0 ? -1.0 : 0.25 * at;
}

commands::ModuleRef formantFilter (const juce::var& patch)
{
    for (const auto& ref : commands::modulesOfType (patch, "filter"))
        if (ref.module.getProperty ("params", {}).getProperty ("mode", {}).toString() == "formant")
            return ref;
    return {};
}
} // namespace

juce::String vowelBySound (const juce::String& clause, const juce::var& patch)
{
    const auto filter = formantFilter (patch);
    if (! filter.isValid())
        return {};
    const auto words = commands::tokenize (clause);
    // Only the vowel and the words that steer toward it: anything else is another request.
    static const juce::StringArray steering { "more", "vowel", "vowels", "towards", "toward", "to", "the", "a", "an", "open",
                                              "make", "it", "sound", "like", "an", "much", "bit", "little", "slightly",
                                              "please", "formant", "shift", "move", "go", "into", "in", "way", "change",
                                              "set", "turn", "of" };
    // "more ooh less aah": the vowel said with "less" is the one to leave, which says again where
    // the other goes; said alone it names no place to go.
    double target = -1.0, left = -1.0;
    // "vowel to a", "set the vowel to o": a letter closing the clause after "to" (or "vowel"), with
    // the vowel named, is where the vowel goes ("vowel a bit more ooh" keeps its "a"), the whole
    // way there, as is a vowel said after "to" ("vowel to ooh"); "more ooh" only leans toward it.
    const bool vowelSaid = words.contains ("vowel") || words.contains ("vowels");
    bool placeNamed = false;
    for (int i = 0; i < words.size(); ++i)
    {
        const auto& w = words[i];
        const bool letterSaid = vowelSaid && i > 0 && (words[i - 1] == "to" || words[i - 1] == "vowel")
                                && (i + 1 == words.size() || words[i + 1] == "please") && vowelLetterPosition (w) >= 0.0;
        if (const double p = letterSaid ? vowelLetterPosition (w) : vowelPosition (w); p >= 0.0)
        {
            placeNamed = placeNamed || letterSaid || (i > 0 && words[i - 1] == "to");
            auto& slot = i > 0 && words[i - 1] == "less" ? left : target;
            if (slot >= 0.0)
                return {};
            slot = p;
        }
        else if (! steering.contains (w) && ! (w == "less" && vowelPosition (words[i + 1]) >= 0.0))
            return {};
    }
    if (target < 0.0 || target == left)
        return {};
    double strength = placeNamed ? 1.0 : 0.5;
    if (words.contains ("much") || words.contains ("way"))
        strength = 1.0;
    else if (words.contains ("bit") || words.contains ("little") || words.contains ("slightly"))
        strength = 0.25;
    const auto vowel = filter.module.getProperty ("params", {}).getProperty ("vowel", {});
    const double now = vowel.isVoid() ? 0.5 : (double) vowel;
    double next = now + (target - now) * strength;
    if (std::abs (target - next) < 0.05)
        next = target;
    next = std::round (next * 100.0) / 100.0;
    return filter.module.getProperty ("id", {}).toString().replaceCharacter ('_', ' ') + " vowel " + juce::String (next);
}

namespace
{
// The oscillator wave a "values" key names ("saw", "square"); empty when it names none.
juce::String oscillatorWaveOf (const juce::String& valueKey)
{
    if (valueKey.isEmpty())
        return {};
    if (const auto* entries = commands::languageSection (valueKey).getArray())
        for (const auto& e : *entries)
            if (e.getProperty ("type", {}).toString() == "osc" && e.getProperty ("param", {}).toString() == "wave")
                return e.getProperty ("value", {}).toString();
    return {};
}
} // namespace

juce::String moreOfThePlayingWave (const commands::Change& asked, const juce::String& clause, const juce::var& patch)
{
    if (asked.quality || asked.kind != commands::ChangeKind::set || asked.valueKind != commands::ValueKind::named
        || asked.direction <= 0 || ! asked.items.empty() || asked.setting.isNotEmpty())
        return {};
    const auto wave = oscillatorWaveOf (asked.value);
    if (wave.isEmpty())
        return {};
    juce::String playing;
    bool another = false;
    for (const auto& ref : commands::modulesOfType (patch, "osc"))
    {
        if (commands::paramValueText (ref, "wave") != wave)
        {
            another = true;
            continue;
        }
        if (playing.isNotEmpty())
            return {}; // two play it: which one is not said
        playing = ref.module.getProperty ("id", {}).toString();
    }
    if (playing.isEmpty() || ! another)
        return {};
    const auto name = playing.replaceCharacter ('_', ' ');
    bool ownName = false;
    for (const auto& named : ownNamesOf (patch))
        ownName = ownName || named.ref.module.getProperty ("id", {}).toString() == playing;
    if (! ownName)
        return {};
    auto words = commands::tokenize (clause);
    const int at = words.indexOf (wave);
    // An oscillator called by its wave ("more saw" where it is called Saw) is its own name said.
    if (at < 0 || findOwnName (words, commands::tokenize (name)) >= 0)
        return {};
    words.set (at, name);
    if (words[at + 1] == "wave" || words[at + 1] == "waves")
        words.remove (at + 1);
    return words.joinIntoString (" ");
}

juce::String hitsAsSteps (const juce::String& clause, const juce::var& patch)
{
    auto words = commands::tokenize (clause);
    int at = -1;
    if (const auto* hits = languageData().getProperty ("step_hits", {}).getProperty ("words", {}).getArray())
        for (int i = 0; i < words.size() && at < 0; ++i)
            if (hits->contains (juce::var (words[i])))
                at = i;
    if (at < 0)
        return {};
    for (const auto& named : ownNamesOf (patch))
        if (findOwnName (words, named.words) >= 0
            && commands::findParamDesc (named.ref.module.getProperty ("type", {}).toString(), "steps", named.ref.side) != nullptr)
        {
            words.set (at, "steps");
            return words.joinIntoString (" ");
        }
    return {};
}

juce::String verbAroundItsObject (const juce::String& clause, const juce::var&)
{
    auto words = commands::tokenize (clause);
    return commands::joinSplitVerb (words) ? words.joinIntoString (" ") : juce::String();
}

juce::String hitsSpreadOut (const juce::String& clause, const juce::var& patch)
{
    const auto words = commands::tokenize (clause);
    const auto section = languageData().getProperty ("step_hits", {});
    const auto anyOf = [&words] (const juce::var& list)
    {
        if (const auto* a = list.getArray())
            for (const auto& w : *a)
                if (words.contains (w.toString()))
                    return true;
        return false;
    };
    // "apart", or "spread" / "space" with "out": "take the hits out" takes hits away instead.
    const bool apart = anyOf (section.getProperty ("apart", {})) || (anyOf (section.getProperty ("spread", {})) && words.contains ("out"));
    if (! anyOf (section.getProperty ("words", {})) || ! apart)
        return {};
    juce::String found;
    for (const auto& ref : commands::allModules (patch))
    {
        const auto type = ref.module.getProperty ("type", {}).toString();
        if (commands::findParamDesc (type, "steps", ref.side) == nullptr || commands::findParamDesc (type, "division", ref.side) == nullptr)
            continue;
        if (found.isNotEmpty())
            return {}; // two sequences of hits: which one is not said
        found = ref.module.getProperty ("id", {}).toString();
    }
    return found.isEmpty() ? juce::String() : "slower " + found.replaceCharacter ('_', ' ');
}

juce::String vowelMovementByName (const juce::String& clause, const juce::var& patch)
{
    const auto filter = formantFilter (patch);
    if (! filter.isValid())
        return {};
    const auto target = filter.module.getProperty ("id", {}).toString() + ".vowel";
    juce::String mover;
    if (const auto* routes = patch.getProperty ("modulations", {}).getArray())
        for (const auto& route : *routes)
        {
            if (route.getProperty ("to", {}).toString() != target)
                continue;
            const auto from = route.getProperty ("from", {}).toString();
            if (commands::findModule (patch, from).module.getProperty ("type", {}).toString() != "lfo")
                continue;
            if (mover.isNotEmpty() && mover != from)
                return {}; // two LFOs move it: which one is not said
            mover = from;
        }
    if (mover.isEmpty())
        return {};
    auto words = commands::tokenize (clause);
    static const juce::StringArray vowels { "vowel", "vowels", "formant", "formants" };
    static const juce::StringArray moving { "sweep", "sweeping", "movement", "moving", "motion", "changes", "changing",
                                            "shift", "shifting", "morph", "morphing", "wobble", "move", "drift",
                                            "drifting", "drifts", "wandering", "wander", "modulation" };
    // How wide the vowel sweeps is how far the LFO moves the vowel, and only the vowel: "too wide"
    // and "narrower" are less of it, "too narrow" and "wider" more.
    static const juce::StringArray wide { "wide", "big", "deep", "large", "far" };
    static const juce::StringArray narrow { "narrow", "small", "shallow", "subtle", "little" };
    static const juce::StringArray wider { "wider", "bigger", "deeper", "larger", "broader" };
    static const juce::StringArray narrower { "narrower", "smaller", "shallower", "tighter" };
    int width = 0;
    for (int i = 0; i < words.size(); ++i)
    {
        const bool too = i > 0 && words[i - 1] == "too";
        if (wider.contains (words[i]) || (too && narrow.contains (words[i])))
            width = 1;
        if (narrower.contains (words[i]) || (too && wide.contains (words[i])))
            width = -1;
    }
    for (int i = 0; i + 1 < words.size(); ++i)
    {
        // "stop the vowel from drifting"
        const int gap = words[i + 1] == "from" && i + 2 < words.size() ? 1 : 0;
        if (vowels.contains (words[i]) && moving.contains (words[i + 1 + gap]))
        {
            if (width != 0)
                return juce::String (width > 0 ? "more " : "less ") + "modulation on the vowel"; // the LFO's route to it
            words.removeRange (i, 2 + gap);
            words.insert (i, mover.replaceCharacter ('_', ' '));
            return words.joinIntoString (" ");
        }
    }
    return {};
}

namespace
{
// The one modulator whose routes reach a setting the test takes; empty when none or several do.
juce::String onlyMoverOf (const juce::var& patch, const std::function<bool (const juce::String&)>& sweeps)
{
    juce::String mover;
    if (const auto* routes = patch.getProperty ("modulations", {}).getArray())
        for (const auto& route : *routes)
        {
            const auto from = route.getProperty ("from", {}).toString();
            const auto type = commands::findModule (patch, from).module.getProperty ("type", {}).toString();
            if ((type != "lfo" && type != "ramp" && type != "env") || ! sweeps (route.getProperty ("to", {}).toString()))
                continue;
            if (mover.isNotEmpty() && mover != from)
                return "-"; // two modulators sweep it: which one is not said
            mover = from;
        }
    return mover;
}
} // namespace

juce::String sweepByItsMover (const juce::String& clause, const juce::var& patch)
{
    auto words = commands::tokenize (clause);
    // A growl is a sweep too: of a vowel or a wavetable, the way a growl bass speaks.
    int at = words.indexOf ("sweep");
    if (at < 0)
        at = words.indexOf ("growl");
    if (at < 0)
        return {};
    // "longer sweep": the length of a sweep is the time of the envelope or ramp that makes it.
    const bool length = words.contains ("longer") || words.contains ("shorter");
    const auto asked = commands::parseChange (clause);
    if (! length && (! asked || ! asked->quality || (asked->target != "slower_movement" && asked->target != "faster_movement")))
        return {};
    for (const auto& named : ownNamesOf (patch))
        if (findOwnName (words, named.words) >= 0)
            return {};
    const auto setting = [] (const juce::String& target) { return target.fromFirstOccurrenceOf (".", false, false); };
    auto mover = onlyMoverOf (patch, [&] (const juce::String& to)
                              { return setting (to) == "cutoff" && commands::findModule (patch, to.upToFirstOccurrenceOf (".", false, false)).module.getProperty ("type", {}).toString() == "filter"; });
    if (mover.isEmpty())
        mover = onlyMoverOf (patch, [&] (const juce::String& to)
                             { return juce::StringArray { "pitch", "vowel", "position", "warp_amount" }.contains (setting (to)); });
    if (mover.isEmpty() || mover == "-")
        return {};
    if (length && commands::findModule (patch, mover).module.getProperty ("type", {}).toString() == "lfo")
        return {};
    int first = at;
    if (static const juce::StringArray of { "filter", "cutoff", "pitch" }; first > 0 && of.contains (words[first - 1]))
        --first;
    words.removeRange (first, at - first + 1);
    words.insert (first, mover.replaceCharacter ('_', ' '));
    return words.joinIntoString (" ");
}

namespace
{
// The clause's words that say how far ("a bit", "much"), each followed by a space, to go before
// the change a reading puts in the clause's place.
juce::String intensityWordsIn (const juce::StringArray& words)
{
    juce::String said;
    for (const auto& w : words)
        if (languageData().getProperty ("intensity", {}).hasProperty (juce::Identifier (w)))
            said << w << " ";
    return said;
}

// Where a word of the first list stands right before one of the second ("sync pitch", "high
// notes"); -1 when nowhere.
int pairAt (const juce::StringArray& words, const juce::StringArray& first, const juce::StringArray& second)
{
    for (int i = 0; i + 1 < words.size(); ++i)
        if (first.contains (words[i]) && second.contains (words[i + 1]))
            return i;
    return -1;
}
} // namespace

juce::String syncedOscillatorByName (const juce::String& clause, const juce::var& patch)
{
    auto words = commands::tokenize (clause);
    static const juce::StringArray syncWords { "sync", "synced", "syncd" };
    static const juce::StringArray oscillatorWords { "pitch", "osc", "oscillator", "oscillators", "voice" };
    const int at = pairAt (words, syncWords, oscillatorWords);
    if (at < 0)
        return {};
    juce::String synced;
    if (const auto* cables = patch.getProperty ("connections", {}).getArray())
        for (const auto& cable : *cables)
            if (const auto to = cable.getProperty ("to", {}).toString(); to.endsWith (".sync"))
            {
                const auto id = to.upToFirstOccurrenceOf (".", false, false);
                if (synced.isNotEmpty() && synced != id)
                    return {};
                synced = id;
            }
    if (synced.isEmpty())
        return {};
    // Said as its kind and number ("osc 2"), which every reading resolves to that one module;
    // its own name before a setting ("slave pitch") is not read as the module everywhere.
    const auto type = commands::findModule (patch, synced).module.getProperty ("type", {}).toString();
    const auto same = commands::modulesOfType (patch, type);
    int number = 0;
    for (size_t k = 0; k < same.size() && number == 0; ++k)
        if (same[k].module.getProperty ("id", {}).toString() == synced)
            number = (int) k + 1;
    if (number == 0)
        return {};
    const bool pitch = words[at + 1] == "pitch";
    words.removeRange (at, 2);
    words.insert (at, type + " " + juce::String (number) + (pitch ? " pitch" : ""));
    return words.joinIntoString (" ");
}

juce::String toneOfTheHighNotes (const juce::String& clause, const juce::var& patch)
{
    auto words = commands::tokenize (clause);
    static const juce::StringArray high { "high", "higher", "top", "upper" };
    static const juce::StringArray low { "low", "lower", "bottom" };
    static const juce::StringArray notes { "notes", "keys", "register", "octaves" };
    static const juce::StringArray before { "on", "in", "for", "at", "up", "down", "the" };
    int at = pairAt (words, high, notes);
    const bool lows = at < 0;
    if (lows)
        at = pairAt (words, low, notes);
    if (at < 0)
        return {};
    int first = at;
    while (first > 0 && before.contains (words[first - 1]))
        --first;
    words.removeRange (first, at + 2 - first);
    if (words.isEmpty())
        return {};
    auto said = words.joinIntoString (" ");
    auto rest = commands::parseChange (said);
    // "Harsh on the high notes": a tone said bare, with no more or less, is how the notes sound
    // there, as "it is harsh" says it; read alone, the word would ask for more of it.
    juce::StringArray bare;
    for (const auto& w : words)
        if (! commands::detail::isNumberValue (commands::detail::memberNamed (languageData().getProperty ("intensity", {}), w))
            && ! commands::vocabularyListHas (w, "small_words"))
            bare.add (w);
    if (bare.size() == 1)
        if (const auto complaint = commands::parseChange ("is " + bare[0]); complaint && complaint->quality)
        {
            said = intensityWordsIn (words) + complaint->words;
            rest = complaint;
        }
    if (! rest || ! rest->quality)
        return {};
    static const juce::StringArray darker { "darker", "softer", "warmer" };
    static const juce::StringArray brighter { "brighter", "harsher" };
    const bool toDarker = darker.contains (rest->target);
    // The filter follows the keys: less of it darkens the high notes and opens the low ones. Any
    // other tone, or a patch with no filter, is the tone itself, heard most on those notes.
    if (commands::modulesOfType (patch, "filter").empty() || ! (toDarker || brighter.contains (rest->target)))
        return said;
    return intensityWordsIn (words) + (toDarker != lows ? "less" : "more") + " key tracking";
}

juce::String toneWhenPlayedHard (const juce::String& clause, const juce::var& patch)
{
    auto words = commands::tokenize (clause);
    // "when i push the accents": the accented notes are the ones played hard.
    static const juce::StringArray play { "play", "playing", "hit", "hitting", "strike", "striking", "press", "dig", "push", "pushing" };
    static const juce::StringArray hard { "hard", "harder", "loud", "louder", "accents", "accent" };
    int at = -1, end = -1;
    for (int i = 0; i + 1 < words.size() && at < 0; ++i)
        if (play.contains (words[i])
            && (hard.contains (words[i + 1]) || (i + 2 < words.size() && (words[i + 1] == "it" || words[i + 1] == "the") && hard.contains (words[i + 2]))))
        {
            at = i;
            end = hard.contains (words[i + 1]) ? i + 2 : i + 3;
        }
    if (at < 0)
        return {};
    // "when i play hard", "if you hit it harder", "as i dig in hard"
    static const juce::StringArray before { "when", "if", "as", "i", "you", "we" };
    while (at > 0 && before.contains (words[at - 1]))
        --at;
    words.removeRange (at, end - at);
    if (words.isEmpty())
        return {};
    const auto rest = commands::parseChange (words.joinIntoString (" "));
    if (! rest || ! rest->quality)
        return {};
    const auto strength = intensityWordsIn (words);
    // More of a tone or level when played hard is a velocity route the controller readings add;
    // less of one has no route to add, so it is read here.
    static const juce::StringArray quieter { "quieter" };
    static const juce::StringArray darker { "darker", "softer", "warmer" };
    bool toCutoff = false;
    if (const auto* routes = patch.getProperty ("modulations", {}).getArray())
        for (const auto& r : *routes)
            toCutoff = toCutoff || (r.getProperty ("from", {}).toString() == "velocity" && r.getProperty ("to", {}).toString().endsWith (".cutoff"));
    if (darker.contains (rest->target) && toCutoff)
        return strength + "less velocity to cutoff";
    // The tone alone: "less harsh" is the darker tone here, not a softer attack.
    if (darker.contains (rest->target))
        return strength + "darker";
    if (quieter.contains (rest->target))
        return strength + "less velocity";
    return {};
}

namespace
{
// The one module whose patch cables reach an input of a kind of module ("ring.mod"); empty when
// none or several do.
juce::String onlyFeederOf (const juce::var& patch, const juce::String& kind, const juce::String& input)
{
    juce::String feeder;
    if (const auto* cables = patch.getProperty ("connections", {}).getArray())
        for (const auto& cable : *cables)
        {
            const auto to = cable.getProperty ("to", {}).toString();
            if (to.fromFirstOccurrenceOf (".", false, false) != input
                || commands::findModule (patch, to.upToFirstOccurrenceOf (".", false, false)).module.getProperty ("type", {}).toString() != kind)
                continue;
            const auto from = cable.getProperty ("from", {}).toString();
            if (feeder.isNotEmpty() && feeder != from)
                return "-";
            feeder = from;
        }
    return feeder;
}

// The one module of a kind whose input of that name a patch cable reaches ("car" for "car.fm");
// empty when none or several are.
juce::String onlyFedAt (const juce::var& patch, const juce::String& kind, const juce::String& input)
{
    juce::String fed;
    if (const auto* cables = patch.getProperty ("connections", {}).getArray())
        for (const auto& cable : *cables)
        {
            const auto to = cable.getProperty ("to", {}).toString();
            const auto id = to.upToFirstOccurrenceOf (".", false, false);
            if (to.fromFirstOccurrenceOf (".", false, false) != input
                || commands::findModule (patch, id).module.getProperty ("type", {}).toString() != kind)
                continue;
            if (fed.isNotEmpty() && fed != id)
                return "-";
            fed = id;
        }
    return fed;
}

// The one modulator of the given kinds routed to a setting of a kind of module; empty when none
// or several are.
juce::String onlyModulatorOn (const juce::var& patch, const juce::StringArray& kinds, const juce::String& target,
                              const juce::String& setting)
{
    juce::String mover;
    if (const auto* routes = patch.getProperty ("modulations", {}).getArray())
        for (const auto& route : *routes)
        {
            const auto from = route.getProperty ("from", {}).toString();
            const auto to = route.getProperty ("to", {}).toString();
            if (! kinds.contains (commands::findModule (patch, from).module.getProperty ("type", {}).toString())
                || to.fromFirstOccurrenceOf (".", false, false) != setting
                || commands::findModule (patch, to.upToFirstOccurrenceOf (".", false, false)).module.getProperty ("type", {}).toString() != target)
                continue;
            if (mover.isNotEmpty() && mover != from)
                return "-";
            mover = from;
        }
    return mover;
}

// A module other than the mover called by the word, or a knob called by it that moves a setting
// of the mover ("wobble" turning the LFO's depth): the part of that name is meant. A knob of the
// name that only moves other settings (a Wobble knob offsetting the cutoff) leaves the word to
// the movement itself.
bool calledSoElsewhere (const juce::var& patch, const juce::String& word, const juce::String& mover)
{
    for (const auto& named : ownNamesOf (patch))
        if (named.words == juce::StringArray (word) && named.ref.module.getProperty ("id", {}).toString() != mover)
            return true;
    if (const auto* macros = patch.getProperty ("macros", {}).getArray())
        for (const auto& m : *macros)
            if (commands::tokenize (m.getProperty ("name", {}).toString()) == juce::StringArray (word))
                if (const auto* routes = patch.getProperty ("modulations", {}).getArray())
                    for (const auto& route : *routes)
                        if (route.getProperty ("from", {}).toString() == m.getProperty ("id", {}).toString()
                            && route.getProperty ("to", {}).toString().startsWith (mover + "."))
                            return true;
    return false;
}
} // namespace

juce::String partByWhatItDoes (const juce::String& clause, const juce::var& patch)
{
    auto words = commands::tokenize (clause);
    if (const auto asked = commands::parseChange (clause); asked && asked->kind == commands::ChangeKind::add
        && words.contains ("add"))
        return {};
    struct Role
    {
        juce::StringArray words;
        std::function<juce::String()> find;
        bool modulates = false; // "deeper" of it is its depth
        bool hasEdges = false;  // "smoother", "harder" of it are its steps' edges
        bool tunedFine = false; // "detune" of it is its fine tuning
    };
    const Role roles[] = {
        // A trance gate: a step or shape pattern opening and closing an amplifier (an LFO there
        // is a tremolo). Where an arpeggiator plays, its gate is the length of its notes.
        { { "gate", "gates", "gating", "gated", "chop", "chopping", "chopper", "chops" },
          [&patch]() -> juce::String
          {
              if (! commands::modulesOfType (patch, "arp").empty())
                  return {};
              return onlyModulatorOn (patch, { "shapes", "seq" }, "vca", "gain");
          },
          true, true },
        // The modulator of a ring modulator plays one voice whose pitch against the other input
        // makes the tone: detuned, it drifts a little off that ratio (copies of unison would blur it).
        // Without a ring modulator, the modulator of an FM pair is the oscillator cabled into
        // another's FM input, and the carrier the one it reaches: their ratio makes the tone too.
        { { "modulator" },
          [&patch]
          {
              const auto ring = onlyFeederOf (patch, "ring", "mod");
              return ring.isNotEmpty() ? ring : onlyFeederOf (patch, "osc", "fm");
          },
          false, false, true },
        { { "carrier" }, [&patch] { return onlyFedAt (patch, "osc", "fm"); }, false, false, true },
        { { "wobble", "wobbles", "wub", "wubs" }, [&patch] { return onlyModulatorOn (patch, { "lfo" }, "filter", "cutoff"); }, true },
        // A flickering duty cycle: the LFO that moves an oscillator's pulse width.
        { { "flicker", "flickers", "flickering" }, [&patch] { return onlyModulatorOn (patch, { "lfo" }, "osc", "pw"); }, true },
    };
    static const juce::StringArray smootherEdges { "smoother", "softer", "rounder", "gentler" };
    static const juce::StringArray harderEdges { "harder", "sharper", "crisper", "choppier", "tighter", "snappier" };
    // "square wave wobble" asks for the modulator's shape, which the clause as said already
    // reaches: read with the LFO's name it became an added square oscillator.
    // An oscillator called by its role takes its wave so ("make the modulator a triangle").
    bool saysShape = false;
    if (auto* shapes = languageData().getProperty ("lfo_shapes", {}).getDynamicObject())
        for (const auto& m : shapes->getProperties())
            saysShape = saysShape
                        || (m.name.toString() != "about" && (" " + words.joinIntoString (" ") + " ").contains (" " + m.name.toString() + " "));
    const bool saysDetune = words.contains ("detune") || words.contains ("detuned");
    for (const auto& role : roles)
        for (int i = 0; i < words.size() && ! (saysShape && role.modulates); ++i)
            // A part tuned finely by its role is so when called by its own name too ("detune the
            // car" where Car feeds the ring modulator's second input).
            if (role.words.contains (words[i])
                || (role.tunedFine && saysDetune && words[i] == role.find().replaceCharacter ('_', ' ')))
            {
                const auto mover = role.find();
                if (mover.isEmpty() || mover == "-" || calledSoElsewhere (patch, words[i], mover))
                    return {};
                const auto name = mover.replaceCharacter ('_', ' ');
                words.set (i, name);
                // "the trance gate": the kind said before the word goes with it.
                if (i > 0 && words[i - 1] == "trance")
                    words.remove (i - 1);
                // "the duty cycle flickering": the setting it moves, said before it, is said by
                // the modulator's name already (kept, it reads as a second thing to stop).
                for (int j = i - 1; j >= 0 && j < words.size(); --j)
                {
                    const auto said = commands::findPartReference (words, j, i);
                    if (said.setting.isEmpty() || said.module.isNotEmpty() || said.part.isNotEmpty())
                        continue;
                    bool moved = false;
                    if (const auto* routes = patch.getProperty ("modulations", {}).getArray())
                        for (const auto& route : *routes)
                            moved = moved || (route.getProperty ("from", {}).toString() == mover
                                              && route.getProperty ("to", {}).toString().fromFirstOccurrenceOf (".", false, false) == said.setting);
                    if (moved)
                    {
                        words.removeRange (j, i - j);
                        i = j;
                    }
                    break;
                }
                for (int k = 0; k < words.size(); ++k)
                {
                    if (role.modulates && (words[k] == "deeper" || words[k] == "shallower"))
                        words.set (k, words[k] == "deeper" ? "more" : "less");
                    // "smoother gate", "harder chop": how hard the steps cut in and out.
                    if (role.hasEdges && (smootherEdges.contains (words[k]) || harderEdges.contains (words[k])))
                        return name + " smooth " + (smootherEdges.contains (words[k]) ? "up" : "down");
                    if (role.tunedFine && (words[k] == "detune" || words[k] == "detuned"))
                    {
                        static const juce::StringArray slightly { "slightly", "bit", "little", "touch", "tad" };
                        static const juce::StringArray cents { "cents", "cent", "ct" };
                        bool small = false;
                        for (const auto& w : words)
                            small = small || slightly.contains (w);
                        // "By 10 cents": the amount said is how far it moves.
                        for (int n = 0; n + 1 < words.size(); ++n)
                            if (commands::isNumberWord (words[n]) && cents.contains (words[n + 1]))
                                return name + " fine up " + words[n] + " cents";
                        return name + " fine up" + (small ? " a bit" : "");
                    }
                    // "the gate pattern is too busy, make it simpler": fewer cuts a bar.
                    if (role.hasEdges && (words[k] == "busy" || words[k] == "simpler"))
                        return name + " slower";
                }
                // Said by its own name already: nothing to read again.
                const auto read = words.joinIntoString (" ");
                return read == commands::tokenize (clause).joinIntoString (" ") ? juce::String() : read;
            }
    return {};
}

juce::String cutoffMovementBySteps (const juce::String& clause, const juce::var& patch)
{
    const auto words = commands::tokenize (clause);
    // An accent of the filter on each step is how far it opens there.
    static const juce::StringArray movement { "movement", "modulation", "motion", "accent", "accents" };
    static const juce::StringArray ofTheSteps { "filter", "cutoff", "on", "each", "every", "per", "step", "steps" };
    int said = -1;
    for (int i = 1; i < words.size() && said < 0; ++i)
        if (movement.contains (words[i]) && (words[i - 1] == "filter" || words[i - 1] == "cutoff"))
            said = i;
    if (said < 0 || ! words.contains ("more"))
        return {};
    for (const auto& w : words)
        if (w != "more" && ! movement.contains (w) && ! ofTheSteps.contains (w) && ! carriesNoContent (w))
            return {};
    const auto mover = onlyModulatorOn (patch, { "shapes", "lfo", "seq" }, "filter", "cutoff");
    if (mover.isEmpty() || mover == "-")
        return {};
    const auto ref = commands::findModule (patch, mover);
    const auto type = ref.module.getProperty ("type", {}).toString();
    if (type == "shapes")
        return "more shape sequencer on the cutoff";
    // An LFO synced to the step length of the patch's sequencer plays one cycle a step: its
    // depth is the accent.
    if (type != "lfo" || commands::paramValueText (ref, "sync") != "true")
        return {};
    for (const auto& seq : commands::modulesOfType (patch, "seq"))
        if (commands::paramValueText (seq, "division") == commands::paramValueText (ref, "division"))
            return "more " + mover.replaceCharacter ('_', ' ');
    return {};
}

juce::String retriggerOfAPart (const juce::String& clause, const juce::var& patch)
{
    const auto words = commands::tokenize (clause);
    static const juce::StringArray restarts { "retrigger", "retriggers", "retriggering", "retriggered", "restart", "restarts", "restarting" };
    static const juce::StringArray negations { "dont", "don", "not", "no", "never", "without", "stop", "doesnt" };
    bool restart = false, negated = false;
    for (const auto& w : words)
    {
        restart = restart || restarts.contains (w);
        negated = negated || negations.contains (w);
    }
    if (! restart)
        return {};
    auto said = words;
    if (const auto part = partByWhatItDoes (clause, patch); part.isNotEmpty())
        said = commands::tokenize (part);
    juce::String found;
    for (const auto& named : ownNamesOf (patch))
    {
        const auto* desc = findModuleDesc (named.ref.module.getProperty ("type", {}).toString(), 0);
        if (desc == nullptr || findOwnName (said, named.words) < 0)
            continue;
        const bool retrigs = desc->paramIndex ("retrig") >= 0;
        const auto name = named.words.joinIntoString (" ");
        if (! retrigs || (found.isNotEmpty() && found != name))
            return {};
        found = name;
    }
    // "wob retrig off" says the switch itself: nothing to read again.
    if (found.isEmpty() || words.contains ("retrig"))
        return {};
    return found + " retrig " + (negated ? "off" : "on");
}

juce::String controllerSaidLast (const juce::String& clause)
{
    auto words = commands::tokenize (clause);
    static const juce::StringArray verbs { "put", "map", "assign", "set" };
    if (! words.isEmpty() && verbs.contains (words[0]))
        words.remove (0);
    auto* sources = languageData().getProperty ("routes", {}).getProperty ("sources", {}).getDynamicObject();
    if (sources == nullptr)
        return {};
    for (const auto& [key, phrases] : sources->getProperties())
        if (const auto* list = phrases.getArray())
            for (const auto& p : *list)
            {
                auto phrase = commands::tokenize (p.toString());
                if (! phrase.isEmpty() && phrase[0] == "the")
                    phrase.remove (0);
                int at = words.size() - phrase.size();
                if (phrase.isEmpty() || at < 2 || juce::StringArray (words.begin() + at, phrase.size()) != phrase)
                    continue;
                if (words[at - 1] == "the")
                    --at;
                if (at < 2 || (words[at - 1] != "on" && words[at - 1] != "to"))
                    continue;
                const juce::StringArray target (words.begin(), at - 1);
                return phrase.joinIntoString (" ") + " to " + target.joinIntoString (" ");
            }
    return {};
}

juce::String depthOfANamedLfo (const juce::String& clause, const juce::var& patch)
{
    // "more tremolo" where the tremolo's LFO is called Trem: a movement said by its own word
    // keeps that word's reading.
    if (const auto said = commands::parseChange (clause); said && ! said->quality && said->target != "lfo"
        && commands::findPart (said->target).getProperty ("kind", {}).toString() == "modulator")
        return {};
    auto words = commands::tokenize (clause);
    if (const auto forms = withOwnNameForms (patch, clause); forms.isNotEmpty())
        words = commands::tokenize (forms);
    const int way = std::max (words.indexOf ("more"), words.indexOf ("less"));
    if (way < 0)
        return {};
    const auto* routes = patch.getProperty ("modulations", {}).getArray();
    if (routes == nullptr)
        return {};
    for (const auto& named : ownNamesOf (patch))
    {
        const auto lfo = named.ref.module.getProperty ("id", {}).toString();
        const int at = findOwnName (words, named.words);
        if (at < 0 || named.ref.module.getProperty ("type", {}).toString() != "lfo")
            continue;
        // "on the wavetable", "on wt": the module whose settings it moves, by its name or its kind.
        int end = at + named.words.size();
        juce::String into;
        if (end + 1 < words.size() && (words[end] == "on" || words[end] == "to" || words[end] == "in"))
        {
            if (words[end + 1] == "the" && end + 2 < words.size())
                words.remove (end + 1);
            for (const auto& target : ownNamesOf (patch))
                if (findOwnName (words, target.words) == end + 1 && into.isEmpty())
                {
                    into = target.ref.module.getProperty ("id", {}).toString();
                    end += 1 + target.words.size();
                }
            if (into.isEmpty())
                for (const auto& ref : commands::allModules (patch))
                    if (const auto kind = commands::tokenize (ref.module.getProperty ("type", {}).toString());
                        findOwnName (words, kind) == end + 1 && into.isEmpty())
                    {
                        into = ref.module.getProperty ("id", {}).toString();
                        end += 1 + kind.size();
                    }
            if (into.isEmpty())
                return {};
        }
        for (int i = 0; i < words.size(); ++i)
            if ((i < at || i >= end) && i != way && ! carriesNoContent (words[i]))
                return {}; // the clause says more than the depth of the LFO
        juce::StringArray targets;
        for (const auto& route : *routes)
        {
            const auto to = route.getProperty ("to", {}).toString();
            if (route.getProperty ("from", {}).toString() != lfo || (into.isNotEmpty() && ! to.startsWith (into + ".")))
                continue;
            for (const auto& other : *routes)
                if (other.getProperty ("to", {}).toString() == to && other.getProperty ("from", {}).toString() != lfo
                    && commands::findModule (patch, other.getProperty ("from", {}).toString()).module.getProperty ("type", {}).toString() == "lfo")
                    return {}; // another LFO moves it too: "lfo" would not say which
            // A vibrato's depth is said with its own words ("more vibrato").
            if (to.fromFirstOccurrenceOf (".", false, false) == "pitch")
                return {};
            targets.add (to.replaceCharacter ('.', ' ').replaceCharacter ('_', ' '));
        }
        if (targets.isEmpty())
            return {};
        const auto how = juce::StringArray (words.begin(), way + 1).joinIntoString (" ");
        juce::StringArray read;
        for (const auto& t : targets)
            read.add (how + " lfo on " + t);
        return read.joinIntoString (", ");
    }
    return {};
}

juce::String complaintAskedWhy (const juce::String& text)
{
    auto probe = text.trim();
    while (probe.endsWithChar ('?'))
        probe = probe.dropLastCharacters (1).trimEnd();
    const auto words = commands::tokenize (probe);
    // "Why does it sound so dull": a complaint asked as a why-question is the complaint, the
    // word said of the sound as too much of it ("dull" alone would ask for it).
    static const std::vector<juce::StringArray> whys { { "why", "does", "it", "sound" }, { "why", "does", "this", "sound" },
                                                       { "why", "does", "it", "feel" }, { "why", "is", "it" },
                                                       { "why", "is", "this" }, { "why", "is", "the", "sound" } };
    for (const auto& why : whys)
        if (words.size() > why.size() && juce::StringArray (words.begin(), why.size()) == why)
        {
            const int from = why.size() + (words[why.size()] == "so" || words[why.size()] == "too" ? 1 : 0);
            return from < words.size() ? "too " + words.joinIntoString (" ", from) : juce::String();
        }
    return {};
}

juce::String requestInQuestionForm (const juce::String& text)
{
    auto probe = text.trim();
    while (probe.endsWithChar ('?'))
        probe = probe.dropLastCharacters (1).trimEnd();
    const auto words = commands::tokenize (probe);
    // "Is there a way to make it mono": the way asked for is the change itself.
    static const std::vector<juce::StringArray> ways { { "is", "there", "a", "way", "to" }, { "is", "there", "any", "way", "to" },
                                                       { "is", "it", "possible", "to" }, { "any", "way", "to" } };
    for (const auto& way : ways)
        if (words.size() > way.size() && juce::StringArray (words.begin(), way.size()) == way)
            return words.joinIntoString (" ", way.size());
    static const juce::StringArray askers { "can", "could" };
    static const juce::StringArray people { "i", "you", "u", "we", "ya", "one", "marlin" };
    static const juce::StringArray becoming { "go", "be", "get", "sound", "become", "play", "keep" };
    // What the sound is able to do ("can it do FM", "could it handle chords") is asked about,
    // never asked for.
    static const juce::StringArray able { "do", "does", "have", "handle", "support", "take", "use", "run" };
    if (words.size() < 3 || ! askers.contains (words[0]))
        return {};
    // "Can I get a roll when I hold a key": what the player asks to be given, read as a change
    // only where those words are one; "can I play chords on this" stays a question.
    // A thing named with its article ("get a roll") that is no change said alone ("a faster
    // lfo" is one) is one to add.
    if (people.contains (words[1]))
    {
        if (words.size() <= 3 || (words[2] != "get" && words[2] != "have"))
            return {};
        const auto asked = words.joinIntoString (" ", 3);
        const bool thing = words[3] == "a" || words[3] == "an" || words[3] == "some";
        return thing && ! commands::parseChange (asked) ? "add " + asked : asked;
    }
    for (int i = 2; i < words.size(); ++i)
        if (becoming.contains (words[i]))
            return words.joinIntoString (" ", 1);
    // "Can it sustain while i hold the key": the sound asked to do something is asked to do it.
    if ((words[1] == "it" || words[1] == "this") && ! able.contains (words[2]))
        return words.joinIntoString (" ", 2);
    return {};
}

juce::String modulatorPutOn (const juce::String& text)
{
    const auto words = commands::tokenize (text);
    int on = -1;
    for (int i = 1; i < words.size() && on < 0; ++i)
        if (words[i] == "on" || words[i] == "to")
            on = i;
    if (on < 0 || on + 2 >= words.size() || commands::isNumberWord (words[on + 1]) || commands::isFractionWord (words[on + 1]))
        return {};
    bool value = false;
    for (int i = on + 2; i < words.size(); ++i)
        value = value || commands::isNumberWord (words[i]) || commands::isFractionWord (words[i]);
    // Nothing but the modulator's own name before "on": a verb ("add", "slow") reads the words
    // its own way.
    int first = 0;
    while (first < on && (words[first] == "a" || words[first] == "an" || words[first] == "the"))
        ++first;
    const auto said = words.joinIntoString (" ", first, on - first);
    const auto reference = commands::findPartReference (words, first, on);
    const auto part = commands::findPart (reference.part);
    if (! value || reference.setting.isNotEmpty() || part.getProperty ("kind", {}).toString() != "modulator")
        return {};
    bool named = said == reference.part;
    if (const auto* phrases = part.getProperty ("phrases", {}).getArray())
        named = named || phrases->contains (juce::var (said));
    if (! named)
        return {};
    const auto asked = "add " + text.trim();
    const auto change = commands::parseChange (asked);
    if (! change || change->kind != commands::ChangeKind::add || change->target != part.getProperty ("name", {}).toString()
        || change->items.empty())
        return {};
    return asked;
}

juce::String complaintThenPronoun (const juce::String& text)
{
    const int comma = text.indexOfChar (',');
    if (comma <= 0 || text.substring (comma + 1).containsChar (','))
        return {};
    const auto said = commands::tokenize (text.substring (0, comma));
    const auto asked = commands::tokenize (text.substring (comma + 1));
    static const juce::StringArray pronouns { "it", "them", "that", "those" };
    if (asked.size() != 2 || ! pronouns.contains (asked[1]))
        return {};
    const int verb = std::max (said.indexOf ("is"), said.indexOf ("are"));
    if (verb < 1 || verb + 1 >= said.size())
        return {};
    const auto reading = asked[0] + " " + said.joinIntoString (" ", 0, verb);
    return commands::parseChange (reading) ? reading : juce::String();
}

juce::String markOnTheDivision (const juce::String& clause, const juce::var& patch)
{
    const auto words = commands::tokenize (clause);
    const auto marks = languageData().getProperty ("division_marks", {});
    juce::String mark;
    for (const auto& w : words)
    {
        if (w.containsAnyOf ("0123456789") || juce::StringArray { "add", "remove", "no", "without", "kill" }.contains (w))
            return {};
        if (const auto m = marks.getProperty (juce::Identifier (w), {}); m.isString())
            mark = m.toString();
    }
    if (mark.isEmpty())
        return {};
    // "dotted eighth" says its note length: the parser reads it whole.
    if (auto* lengths = languageData().getProperty ("divisions", {}).getDynamicObject())
        for (const auto& entry : lengths->getProperties())
            if (const auto* phrases = entry.value.getArray(); phrases != nullptr && entry.name.toString() != "about")
                for (const auto& phrase : *phrases)
                    for (const auto& w : commands::tokenize (phrase.toString()))
                        if (w.length() >= 3 && w != "note" && w != "notes" && w != "one" && words.contains (w))
                            return {};
    std::vector<commands::ModuleRef> synced;
    for (const auto& ref : commands::allModules (patch))
    {
        const auto params = ref.module.getProperty ("params", {});
        if (params.getProperty ("division", {}).isString() && params.getProperty ("sync", true).toString() != "false")
            synced.push_back (ref);
    }
    commands::ModuleRef chosen;
    for (const auto& ref : synced)
        for (const auto& named : ownNamesOf (patch))
            if (named.ref.module == ref.module && findOwnName (words, named.words) >= 0)
                chosen = ref;
    if (! chosen.isValid() && synced.size() == 1)
        chosen = synced.front();
    if (! chosen.isValid())
        return {};
    const auto now = chosen.module.getProperty ("params", {}).getProperty ("division", {}).toString();
    const auto length = now.upToFirstOccurrenceOf (" ", false, false);
    if (length.isEmpty() || now == length + " " + mark)
        return {};
    return chosen.module.getProperty ("id", {}).toString().replaceCharacter ('_', ' ') + " division " + length + " " + mark;
}

bool saysEffectByFullName (const juce::String& clause, const juce::var& patch)
{
    const auto words = commands::tokenize (clause);
    for (const auto& named : ownNamesOf (patch))
        if (named.ref.side == 1 && named.words.size() >= 2 && findOwnName (words, named.words) >= 0)
            return true;
    return false;
}

juce::String kindAsEffectName (const commands::Change& asked, const juce::var& patch)
{
    if (asked.quality)
        return {};
    auto kind = asked.items.empty() ? juce::String() : asked.items.front().module;
    if (kind.isEmpty() && commands::findPart (asked.target).isObject())
        kind = commands::findPart (asked.target).getProperty ("type", {}).toString();
    if (kind.isEmpty() || commands::hasModuleOfType (patch, kind))
        return {};
    juce::String verb;
    if (asked.kind == commands::ChangeKind::less)
        verb = "less ";
    else if (asked.kind == commands::ChangeKind::more)
        verb = "more ";
    else if (asked.kind == commands::ChangeKind::remove)
        verb = "remove ";
    if (verb.isEmpty())
        return {};
    juce::StringArray kindWords;
    if (const auto* phrases = commands::findPart (kind).getProperty ("phrases", {}).getArray())
        for (const auto& p : *phrases)
            kindWords.add (p.toString());
    if (const auto* phrases = languageData().getProperty ("modules", {}).getProperty (juce::Identifier (kind), {}).getArray())
        for (const auto& p : *phrases)
            kindWords.add (p.toString());
    for (const auto& named : ownNamesOf (patch))
    {
        if (named.ref.side != 1 || named.ref.module.getProperty ("type", {}).toString() == kind)
            continue;
        for (const auto& w : named.words)
            if (kindWords.contains (w))
                return verb + named.words.joinIntoString (" ");
    }
    return {};
}

juce::String AsksOfARequest::keyOf (const juce::String& step, const juce::var& patch)
{
    // "Full organ, all stops out" asks for one registration twice.
    if (saysEveryStop (step))
        return "every stop";
    auto asked = commands::parseChange (step);
    if (! asked) // "softer pluck" on a pluck: the sound's own kind names no part
        if (const auto bare = withoutOwnKind (patch, step); bare.isNotEmpty())
            asked = commands::parseChange (bare);
    if (! asked)
        return {};
    juce::StringArray items;
    for (const auto& item : asked->items)
        items.add (item.text + "/" + item.module + "/" + item.part + "/" + juce::String (item.ordinal));
    return juce::String ((int) asked->kind) + "|" + asked->target + "|" + asked->setting + "|" + asked->aspect + "|"
           + juce::String ((int) asked->valueKind) + "|" + juce::String (asked->number) + "|" + asked->value + "|"
           + juce::String (asked->direction) + "|" + items.joinIntoString (",");
}

bool AsksOfARequest::saidBefore (const juce::String& step, const juce::var& patch) const
{
    const auto key = keyOf (step, patch);
    const int earlier = key.isEmpty() ? -1 : asks.indexOf (key);
    return earlier >= 0 && words[earlier] != step.trim();
}

void AsksOfARequest::remember (const juce::String& step, const juce::var& patch)
{
    if (const auto key = keyOf (step, patch); key.isNotEmpty() && ! asks.contains (key))
    {
        asks.add (key);
        words.add (step.trim());
    }
}
} // namespace kt

namespace kt
{
juce::String onlyTheWave (const juce::String& clause, const juce::var& patch)
{
    juce::StringArray words;
    for (const auto& w : commands::tokenize (clause))
        if (! juce::StringArray { "the", "wave", "waves", "oscillator", "oscillators", "osc", "oscs" }.contains (w))
            words.add (w);
    if (words.size() != 2 || (words[0] != "just" && words[0] != "only"))
        return {};
    auto wave = oscillatorWaveOf (words[1]);
    if (wave.isEmpty())
        wave = oscillatorWaveOf (words[1].dropLastCharacters (1)); // "saws"
    if (wave.isEmpty())
        return {};
    juce::StringArray others;
    bool playing = false;
    for (const auto& ref : commands::modulesOfType (patch, "osc"))
    {
        if (commands::paramValueText (ref, "wave") == wave)
            playing = true;
        else if (commands::paramValue (ref, "level") > 0.0)
            others.add (ref.module.getProperty ("id", {}).toString().replaceCharacter ('_', ' ') + " level 0");
    }
    return playing ? others.joinIntoString (" and ") : juce::String();
}
} // namespace kt

namespace kt
{
int duckedSend (const juce::String& clause, const juce::var& patch)
{
    const auto words = commands::tokenize (clause);
    const auto* sends = patch.getProperty ("sends", {}).getArray();
    if (! words.contains ("duck") || sends == nullptr)
        return -1;
    int found = -1;
    for (int i = 0; i < sends->size(); ++i)
    {
        const auto& send = sends->getReference (i);
        // The send by its own name, one of its effects by name, or by kind ("duck the reverb").
        bool named = findOwnName (words, commands::tokenize (send.getProperty ("id", {}).toString().replaceCharacter ('_', ' '))) >= 0;
        if (const auto* fx = send.getProperty ("fx", {}).getArray())
            for (const auto& m : *fx)
            {
                named = named || findOwnName (words, commands::tokenize (m.getProperty ("id", {}).toString().replaceCharacter ('_', ' '))) >= 0;
                named = named || words.contains (m.getProperty ("type", {}).toString());
            }
        if (! named)
            continue;
        if (found >= 0)
            return -1; // two sends are named: which one is not said
        found = i;
    }
    return found;
}

changes::ChangeResult duckSend (const juce::var& document, int index)
{
    auto copy = changes::copyDocument (document);
    const auto* sends = copy.getProperty ("sends", {}).getArray();
    if (sends == nullptr || index < 0 || index >= sends->size())
        return changes::refuse ("There is no such send in this patch.");
    const auto send = sends->getReference (index);
    const auto id = send.getProperty ("id", {}).toString();
    const auto now = send.getProperty ("duck", {});
    const double from = now.isDouble() || now.isInt() || now.isInt64() ? (double) now : 0.0;
    // Half way the first time, so that the effect is heard to make room; a quarter more after.
    const double to = std::round (juce::jlimit (0.0, 1.0, from < 0.5 ? 0.5 : from + 0.25) * 100.0) / 100.0;
    if (to <= from)
        return changes::refuse ("The " + displayName (id) + " send already ducks all the way while you play.");
    send.getDynamicObject()->setProperty ("duck", to);
    changes::ChangeResult result;
    result.patch = copy;
    result.title = displayName (id) + " ducks";
    result.explanation = "The " + displayName (id) + " send ducks under the notes while you play (from "
                         + juce::String (juce::roundToInt (from * 100.0)) + " % to " + juce::String (juce::roundToInt (to * 100.0))
                         + " %): its effect comes up in the gaps between them.";
    result.addPath ("send." + id + ".duck");
    return result;
}
} // namespace kt
