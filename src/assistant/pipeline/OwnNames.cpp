#include "assistant/commands/ChangeParser.h"
#include "assistant/changes/SettingTargets.h"
#include "assistant/commands/DocumentQueries.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/LanguageTables.h"
#include "assistant/commands/PartWords.h"
#include "assistant/commands/TypoCorrection.h"
#include "assistant/commands/Words.h"
#include "assistant/pipeline/Cascade.h"
#include "assistant/pipeline/OwnNames.h"
#include "assistant/pipeline/WordReadings.h"
#include "patch/DisplayNames.h"

#include <algorithm>

namespace kt
{
std::vector<OwnName> ownNamesOf (const juce::var& patch)
{
    std::vector<OwnName> names;
    for (const auto& ref : commands::allModules (patch))
    {
        const auto id = ref.module.getProperty ("id", {}).toString();
        if (id.isEmpty() || juce::CharacterFunctions::isDigit (id.getLastCharacter()))
            continue;
        for (const auto& name : { id.replaceCharacter ('_', ' '), displayName (id) })
            if (auto words = commands::tokenize (name); ! words.isEmpty())
                names.push_back ({ std::move (words), ref });
    }
    std::stable_sort (names.begin(), names.end(), [] (const OwnName& a, const OwnName& b) { return a.words.size() > b.words.size(); });
    return names;
}

juce::String singular (const juce::String& word)
{
    return word.length() > 3 && word.endsWithChar ('s') && ! word.endsWith ("ss") ? word.dropLastCharacters (1) : word;
}

bool adjectiveOfName (const juce::String& word, const juce::String& name)
{
    if (name.length() < 3)
        return false;
    for (const char* ending : { "lic", "ic", "y" })
        if (word == name + ending)
            return true;
    return name.endsWithChar ('e') && word == name.dropLastCharacters (1) + "y";
}

int findOwnName (const juce::StringArray& words, const juce::StringArray& name)
{
    const int length = name.size();
    for (int p = 0; length > 0 && p + length <= words.size(); ++p)
    {
        bool here = true;
        for (int k = 0; k < length && here; ++k)
            here = words[p + k] == name[k];
        if (here)
            return p;
    }
    return -1;
}

bool callsOwnName (const juce::var& patch, const juce::StringArray& words)
{
    auto singularOf = [] (juce::StringArray list)
    {
        for (auto& w : list)
            w = singular (w);
        return list;
    };
    const auto said = singularOf (words);
    for (const auto& named : ownNamesOf (patch))
        if (findOwnName (said, singularOf (named.words)) >= 0)
            return true;
    if (const auto* macros = patch.getProperty ("macros", {}).getArray())
        for (const auto& m : *macros)
            if (findOwnName (said, singularOf (commands::tokenize (m.getProperty ("name", {}).toString()))) >= 0)
                return true;
    return false;
}

juce::String withWholeOwnName (const juce::var& patch, const juce::String& clause)
{
    const auto words = commands::tokenize (clause);
    juce::StringArray whole;
    int at = -1;
    for (const auto& named : ownNamesOf (patch))
    {
        if (named.words.size() < 2 || findOwnName (words, named.words) >= 0)
            continue;
        const int p = words.indexOf (named.words[named.words.size() - 1]);
        if (p < 0 || (p > 0 && words[p - 1] == named.words[named.words.size() - 2]))
            continue;
        if (at >= 0 && whole != named.words)
            return {}; // two modules end with the word: which one is not said
        whole = named.words;
        at = p;
    }
    if (at < 0)
        return {};
    auto read = words;
    read.remove (at);
    for (int k = whole.size(); --k >= 0;)
        read.insert (at, whole[k]);
    return read.joinIntoString (" ");
}

namespace
{
// True when the word is another form of the name: the name with an ending of its family
// ("wander" -> "wandering", "evolve" -> "evolving", "evolve" -> "evolution"), or a short name
// that abbreviates the word ("oct" -> "octave").
bool formOfName (const juce::String& word, const juce::String& name)
{
    if (name.length() < 3 || word == name || ! word.startsWith (name.substring (0, 3)))
        return false;
    // No "-er": "slower" is the speed of anything, not a phaser called Slow.
    static const juce::StringArray endings { "s", "ing", "ings", "ion", "ions", "ation", "ed" };
    if (word.startsWith (name) && endings.contains (word.substring (name.length())))
        return true;
    if (name.endsWithChar ('e') && word.startsWith (name.dropLastCharacters (1))
        && endings.contains (word.substring (name.length() - 1)))
        return true;
    if (name.endsWith ("ve") && word == name.dropLastCharacters (2) + "ution")
        return true;
    const bool comparative = word.endsWith ("er") || word.endsWith ("est") || word.endsWith ("ly");
    // A four-letter name is the usual cut of a longer word too: "perc" for "percussion",
    // "harm" for "harmonics".
    const int longest = name.length() == 4 ? 6 : 3;
    if (name.length() <= 4 && word.startsWith (name) && word.length() - name.length() <= longest && ! comparative)
        return true;
    // A three-letter name may cut a word one letter longer ("car" for "carrier"), where that word
    // says nothing of its own ("vibrato" is the effect, not a module called Vib; "subtler" is no
    // "sub") and is no English word ("trigger" is no "tri").
    return name.length() == 3 && word.startsWith (name) && word.length() - name.length() == 4
           && commands::detail::realWords().count (word.toStdString()) == 0 && ! commands::parseChange (word)
           && ! commands::parseChange ("more " + word);
}
} // namespace

juce::String withOwnNameForms (const juce::var& patch, const juce::String& clause)
{
    juce::StringArray names;
    for (const auto& named : ownNamesOf (patch))
        if (named.words.size() == 1)
            names.addIfNotAlreadyThere (named.words[0]);
    // A knob's name may be the long form of a module's ("percussion level" where the knob is
    // Percussion and the layer perc): the knob has no level, the layer has. The knob's own
    // reading came first, so here the word may still mean the module.
    const auto moduleNames = names;
    if (const auto* macros = patch.getProperty ("macros", {}).getArray())
        for (const auto& m : *macros)
            if (const auto words = commands::tokenize (m.getProperty ("name", {}).toString()); words.size() == 1)
                names.addIfNotAlreadyThere (words[0]);
    auto words = commands::tokenize (clause);
    bool changed = false;
    for (int i = 0; i < words.size(); ++i)
    {
        if (moduleNames.contains (words[i]) || carriesNoContent (words[i]))
            continue;
        juce::String found;
        for (const auto& name : names)
            if (formOfName (words[i], name))
            {
                if (found.isNotEmpty())
                    return {}; // two parts are named so: which one is not said
                found = name;
            }
        if (found.isNotEmpty())
        {
            words.set (i, found);
            changed = true;
        }
    }
    return changed ? words.joinIntoString (" ") : juce::String();
}

namespace
{
// The patch's parts said by their kind ("the breath noise", "the noise"): each phrase of a part
// whose kind the patch holds exactly one module of, the longest first.
std::vector<OwnName> kindNamesOf (const juce::var& patch)
{
    std::vector<OwnName> names;
    for (const auto& phrase : commands::detail::languageTables().partPhrases())
    {
        const auto type = commands::findPart (phrase.key).getProperty ("type", {}).toString();
        std::vector<commands::ModuleRef> ofType;
        for (const auto& ref : commands::allModules (patch))
            if (ref.module.getProperty ("type", {}).toString() == type)
                ofType.push_back (ref);
        if (type.isNotEmpty() && ofType.size() == 1 && ! phrase.words.isEmpty())
            names.push_back ({ phrase.words, ofType.front(), phrase.key });
    }
    std::stable_sort (names.begin(), names.end(), [] (const OwnName& a, const OwnName& b) { return a.words.size() > b.words.size(); });
    return names;
}

// The quality's move of one module: the first step of its first strategy that moves that kind of
// part unconditionally, or on a choice the module has (a noise's tone moves only where its colour
// is a band or crackle: a white noise has no tone to move); void when it moves nothing of it.
juce::var qualityStepFor (const juce::var& quality, const commands::ModuleRef& ref)
{
    const auto type = ref.module.getProperty ("type", {}).toString();
    if (const auto* strategies = quality.getProperty ("strategies", {}).getArray())
        for (const auto& strategy : *strategies)
            if (const auto* steps = strategy.getProperty ("steps", {}).getArray())
                for (const auto& step : *steps)
                {
                    if (step.getProperty ("type", {}).toString() != type || step.hasProperty ("when"))
                        continue;
                    const auto choice = step.getProperty ("choice", {});
                    const auto* in = choice.getProperty ("in", {}).getArray();
                    if (in != nullptr && ! in->contains (juce::var (paramValueText (ref, choice.getProperty ("param", {}).toString()))))
                        continue;
                    return step;
                }
    return {};
}

// The clause with a quality said of the first of these names given as that part's setting.
juce::String qualityAsSettingOf (const std::vector<OwnName>& names, const juce::String& clause)
{
    const auto words = commands::tokenize (clause);
    for (const auto& named : names)
    {
        const int at = findOwnName (words, named.words);
        if (at < 0)
            continue;
        auto rest = words;
        rest.removeRange (at, named.words.size());
        const auto said = commands::parseChange (rest.joinIntoString (" "));
        if (! said || ! said->quality)
            return {};
        const auto quality = commands::findQuality (said->target);
        const auto step = qualityStepFor (quality, named.ref);
        // "The oct is too piercing": a complaint of a sounding part that has no setting of its
        // own for the quality ("lowers_a_part": a sine too piercing has no tone to darken) is too
        // much of that part, so the part comes down.
        if (! step.isObject())
        {
            static const juce::StringArray sources { "osc", "wavetable", "sample", "noise", "string", "pipe" };
            if (said->complaint && (bool) quality.getProperty ("lowers_a_part", false)
                && sources.contains (named.ref.module.getProperty ("type", {}).toString()))
                return "less " + (named.kind.isNotEmpty() ? named.kind : named.words.joinIntoString (" "));
            return {};
        }
        const auto factor = step.getProperty ("factor", {});
        const double by = step.getProperty ("by", 0.0);
        const bool up = factor.isVoid() ? by > 0.0 : (double) factor > 1.0;
        const bool less = said->kind == commands::ChangeKind::less;
        // The setting by its first phrase: its bare key ("bright") may name nothing.
        const auto param = step.getProperty ("param", {}).toString();
        const auto* phrases = languageData().getProperty ("settings", {}).getProperty ("names", {})
                                  .getProperty (juce::Identifier (param), {}).getArray();
        const auto word = phrases != nullptr && ! phrases->isEmpty() ? phrases->getFirst().toString()
                                                                    : changes::findSettingWord (param);
        // A part said by its kind is named by the kind ("noise tone up"): its phrase ("breath
        // noise") may name nothing else, and its id may be another module's name (a noise
        // called Air beside an oscillator called Tone).
        // Said as "more" or "less" first: "tone down" after a name is a way of saying quieter.
        if (named.kind.isNotEmpty())
            return ((up != less) ? "more " : "less ") + named.kind + " " + word;
        return named.words.joinIntoString (" ") + " " + word + ((up != less) ? " up" : " down");
    }
    return {};
}
} // namespace

juce::String withPartSaidByWhatItIs (const juce::var& patch, const juce::String& clause)
{
    const auto words = commands::tokenize (clause);
    const auto names = ownNamesOf (patch);
    const auto isOtherName = [&names] (const juce::String& word, const commands::ModuleRef& self)
    {
        return std::any_of (names.begin(), names.end(), [&] (const OwnName& n)
                            { return n.words.size() == 1 && n.words[0] == word && n.ref.module != self.module; });
    };
    for (const auto& named : names)
    {
        const int at = findOwnName (words, named.words);
        if (at < 0)
            continue;
        const auto wave = commands::paramValueText (named.ref, "wave");
        const auto describes = [&] (const juce::String& word)
        { return (wave.isNotEmpty() && (word == wave || word == wave + "s")) || word == "layer" || word == "layers"; };
        int from = at, to = at + named.words.size();
        while (from > 0 && (describes (words[from - 1]) || isOtherName (words[from - 1], named.ref)))
            --from;
        while (to < words.size() && describes (words[to]))
            ++to;
        if (from == at && to == at + named.words.size())
            continue;
        juce::StringArray read;
        read.addArray (words, 0, from);
        read.addArray (named.words);
        read.addArray (words, to, words.size() - to);
        return read.joinIntoString (" ");
    }
    return {};
}

juce::String withQualityAsPartSetting (const juce::var& patch, const juce::String& clause)
{
    return qualityAsSettingOf (ownNamesOf (patch), clause);
}

juce::String withQualityAsKindSetting (const juce::var& patch, const juce::String& clause)
{
    return qualityAsSettingOf (kindNamesOf (patch), clause);
}

juce::String withSwitchAsItsModule (const juce::var& patch, const juce::String& clause)
{
    const auto said = commands::parseChange (clause);
    if (! said || said->quality || said->setting.isEmpty() || said->valueKind != commands::ValueKind::none
        || (said->kind != commands::ChangeKind::more && said->kind != commands::ChangeKind::less))
        return {};
    juce::String refusal;
    const auto targets = changes::resolveSetting (patch, *said, said->setting, refusal);
    if (targets.size() != 1 || targets.front().desc == nullptr || targets.front().desc->kind != Toggle
        || ! targets.front().module.isObject() || paramValueText (targets.front().moduleRef(), targets.front().name) != "true")
        return {};
    return juce::String (said->kind == commands::ChangeKind::more ? "more " : "less ")
           + targets.front().module.getProperty ("id", {}).toString().replaceCharacter ('_', ' ');
}

std::optional<ClauseResult> Cascade::ownNameAsKind (const juce::String& clause)
{
    const auto words = commands::tokenize (clause);
    for (const auto& named : ownNamesOf (host->patch()))
    {
        const auto id = named.ref.module.getProperty ("id", {}).toString();
        const auto type = named.ref.module.getProperty ("type", {}).toString();
        const auto kindWords = commands::tokenize (type.replaceCharacter ('_', ' '));
        const int length = named.words.size();
        if (type.isEmpty() || named.words == kindWords)
            continue;
        if (const int p = findOwnName (words, named.words); p >= 0)
        {
            juce::StringArray read;
            read.addArray (words, 0, p);
            read.addArray (kindWords);
            read.addArray (words, p + length, words.size() - p - length);
            auto change = commands::parseChange (read.joinIntoString (" "));
            if (! change || change->quality)
                return std::nullopt;
            // The change must be about that kind of module, and then it is about this one.
            const bool aboutTheKind = change->target == type
                                      || (! change->items.empty() && change->items.front().module == type);
            if (! aboutTheKind)
                return std::nullopt;
            commands::ChangeItem item;
            item.text = id.replaceCharacter ('_', ' ');
            item.module = type;
            change->items = { item };
            return runChange (*change);
        }
    }
    return std::nullopt;
}
} // namespace kt
