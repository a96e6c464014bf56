#include "assistant/changes/ChangeWords.h"

#include "assistant/changes/Cables.h"
#include "assistant/changes/SettingTargets.h"
#include "assistant/changes/SettingValues.h"
#include "assistant/commands/DocumentQueries.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/PartWords.h"
#include "patch/DisplayNames.h"
#include "patch/ModuleDesc.h"
#include "patch/UnicodeText.h"

#include <cmath>
#include <optional>

namespace kt::changes
{
namespace
{
// One moved setting, in words.
struct Moved
{
    juce::String word;   // "cutoff", "fm depth"
    juce::String owner;  // the module's display name, for telling two of a kind apart
    juce::String phrase; // "goes up from 800 Hz to 2 kHz"; for a route "LFO 1 now moves it"
    bool route = false;
};

juce::var storedOrDefault (const juce::var& stored, const ParamDesc* desc)
{
    if (! stored.isVoid() && ! stored.isUndefined())
        return stored;
    return desc != nullptr ? juce::var ((double) desc->defaultValue) : juce::var();
}

juce::var routeAmount (const juce::var& document, const juce::String& from, const juce::String& to)
{
    if (const auto* routes = documentArray (document, "modulations"))
        for (const auto& route : *routes)
            if (route.getProperty ("from", {}).toString() == from && route.getProperty ("to", {}).toString() == to)
                return route.getProperty ("amount", 0.0);
    return {};
}

// "goes up from A to B", "goes down from A to B", "is now B"; empty when the shown values match.
// With `endOnly`, only where it now stands ("at B", "set to B"): the setting of a module that was
// just added, whose value before was never heard.
// Three significant digits: a card reads "231 ms", not the stored "231.308 ms".
juce::var shown (const juce::var& value)
{
    if (! isNumber (value) || (double) value == 0.0)
        return value;
    const double v = (double) value;
    const double scale = std::pow (10.0, 2.0 - std::floor (std::log10 (std::abs (v))));
    return std::round (v * scale) / scale;
}

juce::String movePhrase (const SettingTarget& target, const juce::var& was, const juce::var& now, bool endOnly)
{
    const auto wasText = formatSettingValue (target, shown (was));
    const auto nowText = formatSettingValue (target, shown (now));
    if (wasText == nowText)
        return {};
    const bool numeric = target.desc != nullptr && target.desc->kind != Choice && target.desc->kind != Toggle
                         && isNumber (was) && isNumber (now);
    if (endOnly)
        return (numeric ? "at " : "set to ") + nowText;
    if (! numeric)
        return "is now " + nowText;
    return juce::String ((double) now > (double) was ? "goes up" : "goes down") + " from " + wasText + " to " + nowText;
}

std::optional<Moved> moduleSetting (const juce::var& before, const juce::var& after, const juce::String& path, bool endOnly)
{
    const auto id = path.upToFirstOccurrenceOf (".", false, false);
    const auto param = path.fromFirstOccurrenceOf (".", false, false);
    const auto was = findModule (before, id);
    const auto now = findModule (after, id);
    if (! was.isValid() || ! now.isValid() || param.isEmpty())
        return std::nullopt;
    const SettingTarget target (now, param);
    if (target.desc == nullptr)
        return std::nullopt;
    const auto phrase = movePhrase (target, storedOrDefault (moduleParam (was.module, param), target.desc),
                                    storedOrDefault (moduleParam (now.module, param), target.desc), endOnly);
    if (phrase.isEmpty())
        return std::nullopt;
    return Moved { findSettingWord (param), displayName (id), phrase };
}

std::optional<Moved> voiceOrTopSetting (const juce::var& before, const juce::var& after, const juce::String& path)
{
    SettingTarget target;
    juce::var was, now;
    if (path.startsWith ("voice."))
    {
        const auto key = path.fromFirstOccurrenceOf (".", false, false);
        target = voiceSettingTarget (key);
        was = before.getProperty ("voice", {}).getProperty (key, {});
        now = after.getProperty ("voice", {}).getProperty (key, {});
    }
    else if (path == "master_gain_db" || path == "mono_below_hz")
    {
        target.kind = SettingKind::topLevel;
        target.name = path;
        target.desc = voiceSettingDesc (path);
        was = before.getProperty (path, {});
        now = after.getProperty (path, {});
    }
    if (target.desc == nullptr)
        return std::nullopt;
    const auto phrase = movePhrase (target, storedOrDefault (was, target.desc), storedOrDefault (now, target.desc), false);
    if (phrase.isEmpty())
        return std::nullopt;
    return Moved { toLowerCaseText (settingLabel (target)), {}, phrase };
}

// "send.<id>.level_db": how much of the sound one send takes to its effects.
std::optional<Moved> sendLevelMove (const juce::var& before, const juce::var& after, const juce::String& path)
{
    const auto id = path.fromFirstOccurrenceOf ("send.", false, false).upToFirstOccurrenceOf (".", false, false);
    const auto levelOf = [&id] (const juce::var& document)
    {
        if (const auto* sends = documentArray (document, "sends"))
            for (const auto& send : *sends)
                if (send.getProperty ("id", {}).toString() == id)
                    return send.getProperty ("level_db", {});
        return juce::var();
    };
    SettingTarget target;
    target.kind = SettingKind::sendLevel;
    target.name = "send_level";
    target.desc = voiceSettingDesc ("send_level");
    const auto was = levelOf (before), now = levelOf (after);
    if (target.desc == nullptr || ! isNumber (was) || ! isNumber (now))
        return std::nullopt;
    const auto phrase = movePhrase (target, was, now, false);
    if (phrase.isEmpty())
        return std::nullopt;
    return Moved { findSettingWord ("send_level"), displayName (id), phrase };
}

std::optional<Moved> routeMove (const juce::var& before, const juce::var& after, const juce::String& path)
{
    const auto key = path.fromFirstOccurrenceOf ("mod.", false, false);
    const auto from = key.upToFirstOccurrenceOf (">", false, false);
    const auto to = key.fromFirstOccurrenceOf (">", false, false);
    const auto targetId = to.upToFirstOccurrenceOf (".", false, false);
    if (! findModule (before, targetId).isValid() && ! findModule (after, targetId).isValid())
        return std::nullopt;
    const auto word = findSettingWord (to.fromFirstOccurrenceOf (".", false, false));
    const auto was = routeAmount (before, from, to);
    const auto now = routeAmount (after, from, to);
    const auto source = displayName (from);
    // The route's owner is the module it moves, so that one LFO on the pitch of two oscillators
    // reads "the pitch of Saw: … and the pitch of Saw 2: …", not the same clause twice.
    const auto owner = displayName (targetId);
    if (now.isVoid())
        return was.isVoid() ? std::nullopt : std::optional<Moved> (Moved { word, owner, source + " no longer moves it", true });
    if (was.isVoid())
        return Moved { word, owner, source + " now moves it", true };
    const double a = std::abs ((double) was), b = std::abs ((double) now);
    if (std::abs (a - b) < 0.0005)
        return std::nullopt;
    // A route held at nothing is there to turn back up, but moves nothing now.
    if (b < 0.0005)
        return Moved { word, owner, source + " no longer moves it", true };
    return Moved { word, owner, source + (b > a ? " moves it more" : " moves it less"), true };
}

// "a, b and c".
juce::String listed (const juce::StringArray& parts)
{
    juce::String text;
    for (int i = 0; i < parts.size(); ++i)
        text << (i == 0 ? "" : (i == parts.size() - 1 ? " and " : ", ")) << parts[i];
    return text;
}

// A setting word that names several things ("highs", "voices") takes "go"/"are", not "goes"/"is".
bool pluralWord (const juce::String& word)
{
    const auto last = word.fromLastOccurrenceOf (" ", false, false);
    return last.length() > 3 && last.endsWithChar ('s')
           && ! (last.endsWith ("ss") || last.endsWith ("us") || last.endsWith ("is") || last.endsWith ("as")
                 || last.endsWith ("os"));
}

juce::String agreed (const Moved& moved)
{
    if (moved.route || ! pluralWord (moved.word))
        return moved.phrase;
    if (moved.phrase.startsWith ("goes "))
        return "go " + moved.phrase.substring (5);
    if (moved.phrase.startsWith ("is "))
        return "are " + moved.phrase.substring (3);
    return moved.phrase;
}

// Each moved setting of `paths` as "the cutoff goes up from 800 Hz to 2 kHz"; a module's name is
// added where two modules share the setting's word, where a setting and a route into it are both
// said ("the FM depth of Body goes down … and the FM depth of Body: Menv moves it less"), or where
// the same card already used the word for another module (`usedWords`, which collects the words of
// these parts too). With `endOnly`,
// each module setting is said where it now stands.
juce::StringArray movedParts (const juce::var& before, const juce::var& after, const juce::StringArray& paths,
                              juce::StringArray& usedWords, bool endOnly = false)
{
    std::vector<Moved> moved;
    for (const auto& path : paths)
    {
        std::optional<Moved> m;
        if (path.startsWith ("mod."))
            m = routeMove (before, after, path);
        else if (path.startsWith ("send.") && path.endsWith (".level_db"))
            m = sendLevelMove (before, after, path);
        else if (path.startsWith ("voice.") || ! path.containsChar ('.'))
            m = voiceOrTopSetting (before, after, path);
        else
            m = moduleSetting (before, after, path, endOnly);
        if (m)
            moved.push_back (*m);
    }
    juce::StringArray parts;
    for (size_t i = 0; i < moved.size(); ++i)
    {
        bool shared = usedWords.contains (moved[i].word);
        for (size_t j = 0; j < moved.size(); ++j)
            shared = shared
                     || (j != i && moved[j].word == moved[i].word
                         && (moved[j].owner != moved[i].owner || moved[j].route != moved[i].route));
        const auto name = moved[i].word + (shared && moved[i].owner.isNotEmpty() ? " of " + moved[i].owner : juce::String());
        parts.add ("the " + name + (moved[i].route ? ": " : " ") + agreed (moved[i]));
    }
    for (const auto& m : moved)
        usedWords.addIfNotAlreadyThere (m.word);
    return parts;
}

// The vocabulary's name of a module kind inside a sentence ("EQ", "drive"): the part named after
// the kind, else the first part of that kind, else the catalogue's own name.
juce::String kindInSentence (const juce::String& type)
{
    if (findPart (type).isObject())
        return labelInSentence (type);
    if (const auto* parts = languageData().getProperty ("parts", {}).getArray())
        for (const auto& part : *parts)
            if (part.getProperty ("type", {}).toString() == type)
                return labelInSentence (part.getProperty ("name", {}).toString());
    return type;
}
} // namespace

juce::String listInWords (const juce::StringArray& parts)
{
    return listed (parts);
}

juce::String capitalised (const juce::String& text)
{
    return text.isEmpty() ? text : toUpperCaseText (text.substring (0, 1)) + text.substring (1);
}

juce::String describeChanges (const juce::var& before, const juce::var& after, const juce::StringArray& paths)
{
    juce::StringArray usedWords;
    const auto parts = movedParts (before, after, paths, usedWords);
    return parts.isEmpty() ? juce::String() : capitalised (listed (parts)) + ".";
}

juce::String describeAddedAndMoved (const juce::var& before, const juce::var& asAdded, const juce::var& after,
                                    const juce::StringArray& paths)
{
    juce::StringArray sentences, ownPaths, usedWords;
    for (const auto& ref : allModules (after))
    {
        const auto id = ref.module.getProperty ("id", {}).toString();
        if (id.isEmpty() || findModule (before, id).isValid())
            continue;
        juce::StringArray onIt;
        for (const auto& path : paths)
            if (path.upToFirstOccurrenceOf (".", false, false) == id)
                onIt.add (path);
        ownPaths.addArray (onIt);
        // Said where it stands: "goes up from" would name a value the player never heard.
        auto moves = movedParts (asAdded, after, onIt, usedWords, true);
        for (auto& m : moves)
            m = "its" + m.substring (3);
        const auto added = capitalised (withArticle (kindInSentence (ref.module.getProperty ("type", {}).toString())))
                           + " is added";
        sentences.add (moves.isEmpty() ? added + "." : added + " with " + listed (moves) + ".");
    }
    juce::StringArray others;
    for (const auto& path : paths)
        if (! ownPaths.contains (path))
            others.add (path);
    if (const auto parts = movedParts (before, after, others, usedWords); ! parts.isEmpty())
        sentences.add (capitalised (listed (parts)) + ".");
    juce::String text;
    for (const auto& s : sentences)
        text = joinSentences (text, s);
    return text;
}

juce::String joinSentences (const juce::String& first, const juce::String& second)
{
    const auto a = first.trim();
    const auto b = second.trim();
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    return a + " " + b;
}
juce::String heardLevelHeldNote (bool masterUp)
{
    return masterUp ? "The heard level fell: the master level comes up to hold it."
                    : "The heard level rose: the master level comes down to hold it.";
}
juce::String valueAlreadyTitle (const juce::String& reply)
{
    const auto said = reply.trim().upToLastOccurrenceOf (".", false, false);
    if (! said.contains (" is already ") || said.containsAnyOf (":;") || said.contains (" as "))
        return {};
    return said.replace (" is already ", " ");
}
} // namespace kt::changes
