#include "assistant/pipeline/MacroTurns.h"
#include "assistant/pipeline/OwnNames.h"
#include "assistant/changes/ChangeWords.h"
#include "assistant/changes/ModuleEdits.h"
#include "assistant/commands/DocumentQueries.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/QualityWords.h"
#include "assistant/commands/RequestParsers.h"
#include "assistant/commands/TypoCorrection.h"
#include "assistant/commands/Words.h"
#include "assistant/pipeline/Cascade.h"
#include "patch/DisplayNames.h"
#include "patch/ModuleDesc.h"
#include "patch/UnicodeText.h"

#include <cmath>

namespace kt
{
namespace
{
// How far one "more" or "less" turns a knob, before "a bit" or "much" scale it.
constexpr double knobStep = 0.2;

// Comparatives a player puts before a knob's name ("harder mallet", "longer ring"): each says
// which way the knob goes, whatever the knob is called.
const juce::StringArray upWords { "up", "higher", "harder", "bigger", "stronger", "heavier", "louder", "further", "wider", "deeper" };
const juce::StringArray downWords { "down", "back", "softer", "smaller", "weaker", "lighter", "gentler", "narrower" };
// "longer ring": a length turns a knob only when the knob lengthens or shortens a time; a
// "longer sweep" where the Sweep knob sets how deep, not how long, is no turn of that knob.
const juce::StringArray longerWords { "longer" };
const juce::StringArray shorterWords { "shorter" };
// "Slow rotor", "fast motion": a speed said plainly, on a knob that speeds something up or slows it.
const juce::StringArray fastWords { "fast", "quick" };
const juce::StringArray slowWords { "slow" };
const juce::StringArray topWords { "full", "fully", "max", "maximum", "top", "maxed", "maxxed" };
const juce::StringArray bottomWords { "off", "zero", "min", "minimum", "bottom" };
const juce::StringArray middleWords { "half", "halfway", "middle", "centre", "center" };
const juce::StringArray knobWords { "macro", "macros", "knob", "knobs", "dial" };

bool inVerbGroup (const juce::String& word, const char* group)
{
    if (const auto* phrases = languageData().getProperty ("verbs", {}).getProperty (group, {}).getArray())
        for (const auto& phrase : *phrases)
            if (commands::tokenize (phrase.toString()).contains (word))
                return true;
    return false;
}

// The word is a whole phrase of the verb group ("add", "put"), not one word of a longer one.
bool isOneWordVerb (const juce::String& word, const char* group)
{
    if (const auto* phrases = languageData().getProperty ("verbs", {}).getProperty (group, {}).getArray())
        return phrases->contains (juce::var (word));
    return false;
}

bool inList (const juce::String& word, const char* list)
{
    if (const auto* words = languageData().getProperty (list, {}).getArray())
        return words->contains (juce::var (word));
    return false;
}

// A typed word is the knob's name word: the same, its plural or singular, its adjective, or one
// slip away from either when the name is long enough for a slip to be told from another word.
bool sameNameWord (const juce::String& typed, const juce::String& name)
{
    if (typed == name || typed == name + "s" || typed == name + "es" || (name.endsWithChar ('s') && typed == name.dropLastCharacters (1)))
        return true;
    // "More metallic" where the knob is called Metal: the name's adjective is the knob said.
    if (adjectiveOfName (typed, name))
        return true;
    if (name.length() < 5 || typed.length() < 5)
        return false;
    const auto codePoints = [] (const juce::String& word)
    {
        std::u32string out;
        for (auto c = word.getCharPointer(); ! c.isEmpty(); ++c)
            out += (char32_t) *c;
        return out;
    };
    const auto t = codePoints (typed);
    for (const auto& form : { name, name + "s" })
        if (commands::osaDistance (t, codePoints (form), 1) <= 1)
            return true;
    return false;
}

// The knob's name (its last word in any of sameNameWord's forms) stands in the words at p.
bool knobNameAt (const juce::StringArray& words, int p, const juce::StringArray& name)
{
    const int length = name.size();
    if (length == 0 || p < 0 || p + length > words.size())
        return false;
    for (int k = 0; k < length; ++k)
        if (! (k + 1 < length ? words[p + k] == name[k] : sameNameWord (words[p + k], name[k])))
            return false;
    return true;
}

double knobValue (const juce::var& macro)
{
    const auto v = macro.getProperty ("value", {});
    return (v.isDouble() || v.isInt() || v.isInt64()) ? juce::jlimit (0.0, 1.0, (double) v) : 0.5;
}

juce::String percentText (double position)
{
    return juce::String (juce::roundToInt (position * 100.0)) + " %";
}

// The words around a knob's name with each phrase of the "more" and "less" verb groups as that
// one word: "back off" is a way, not "off" the knob's end, and "pull ... back" split by the name
// reads whole once the name is out.
juce::StringArray wayPhrasesAsWords (juce::StringArray words)
{
    for (const char* group : { "more", "less" })
        for (auto found = commands::findLongestPhrase (words, 0, words.size(), commands::detail::verbPhrases (group));
             found.found() && found.length > 1;
             found = commands::findLongestPhrase (words, 0, words.size(), commands::detail::verbPhrases (group)))
        {
            words.removeRange (found.start, found.length);
            words.insert (found.start, group);
        }
    return words;
}

// "More air up top": a place in the sound ("up top", "in the highs") says where a quality is
// heard, which no knob's end or way is ("top" is no turn of the knob to its end).
bool saysAPlaceInTheSound (const juce::StringArray& words)
{
    const auto plain = commands::removeSmallWords (words);
    return commands::findLongestPhrase (plain, 0, plain.size(), commands::detail::qualityPlacePhrases()).found();
}

// Where the words other than the name take the knob from `now`; nothing when one of them says
// something else.
std::optional<double> knobTarget (const juce::StringArray& rest, double now, int speedWay, int lengthWay)
{
    if (saysAPlaceInTheSound (rest))
        return std::nullopt;
    int way = 0;
    double strength = 1.0;
    std::optional<double> end;
    bool placed = false; // "put the grind at 80", "move howl to max": a verb of placing, said with where
    bool added = false;  // "add more howl": adding is said of the way, or of an amount
    bool someSaid = false; // "add some howl", "add a bit of howl"
    bool allTheWay = false; // "all the way": to the end the way goes, the top when none is said
    const auto intensity = languageData().getProperty ("intensity", {});
    for (int i = 0; i < rest.size(); ++i)
    {
        const auto& w = rest[i];
        if (isOneWordVerb (w, "add_or_move") || isOneWordVerb (w, "move"))
            placed = true;
        else if (isOneWordVerb (w, "add"))
            added = true;
        else if (w == "all")
            allTheWay = true;
        else if (commands::isNumberWord (w))
        {
            const double n = commands::numberValue (w);
            const bool percent = rest[i + 1] == "percent";
            if (percent)
                ++i;
            if (n < 0.0 || n > 100.0 || (! percent && n > 1.0 && n < 10.0))
                return std::nullopt;
            end = (percent || n > 1.0) ? n / 100.0 : n;
        }
        else if ((w == "pull" && rest[i + 1] == "out") || (w == "push" && rest[i + 1] == "in"))
        {
            // An organ's drawbars and stops: pulled out they sound more, pushed in less.
            const int said = w == "pull" ? 1 : -1;
            way = way == -said ? 2 : said;
            ++i;
        }
        else if (topWords.contains (w))
            end = 1.0;
        else if (bottomWords.contains (w))
            end = 0.0;
        else if (middleWords.contains (w))
            end = 0.5;
        else if ((longerWords.contains (w) || shorterWords.contains (w)))
        {
            if (lengthWay == 0)
                return std::nullopt;
            const int said = (longerWords.contains (w) ? 1 : -1) * lengthWay;
            way = way == -said ? 2 : said;
        }
        else if (upWords.contains (w))
            way = way < 0 ? 2 : 1;
        else if (downWords.contains (w))
            way = way > 0 ? 2 : -1;
        else if (const auto speed = languageData().getProperty ("adjectives", {}).getProperty (juce::Identifier (w), {}).getProperty ("speed", {});
                 speedWay != 0 && ! speed.isVoid())
            way = ((int) speed > 0) == (speedWay > 0) ? (way < 0 ? 2 : 1) : (way > 0 ? 2 : -1);
        else if (const int said = fastWords.contains (w) ? 1 : slowWords.contains (w) ? -1 : 0; speedWay != 0 && said != 0)
            way = (said > 0) == (speedWay > 0) ? (way < 0 ? 2 : 1) : (way > 0 ? 2 : -1);
        else if (intensity.hasProperty (juce::Identifier (w)))
        {
            strength *= (double) intensity.getProperty (juce::Identifier (w), 1.0);
            someSaid = true;
        }
        else if (w == "some")
            someSaid = true;
        else if (knobWords.contains (w) || inList (w, "small_words") || inList (w, "fillers"))
            continue; // "turn" before "up" or "down" is no way of its own
        else if (inVerbGroup (w, "more"))
            way = way < 0 ? 2 : 1;
        else if (inVerbGroup (w, "less"))
            way = way > 0 ? 2 : -1;
        else
            return std::nullopt;
    }
    if (allTheWay && ! end)
        end = way < 0 ? 0.0 : 1.0;
    // "Add some wah", "add a bit of dust": adding an amount of what the knob brings in is more
    // of it; "add strike" alone says no amount and no way.
    if (added && way == 0 && ! end && someSaid)
        way = 1;
    if (way == 2 || (placed && ! end) || (added && way <= 0))
        return std::nullopt; // both ways at once, placed nowhere or added without more: no knob reading
    if (end)
        return *end;
    if (way == 0)
        return std::nullopt;
    return juce::jlimit (0.0, 1.0, now + way * knobStep * juce::jlimit (0.25, 2.5, strength));
}
// The first way `read` finds in the macro's routes that move something, from each route's
// target setting and the sign of its amount; 0 when none says one.
template <typename Read>
int wayOfTheKnob (const juce::var& patch, const juce::var& macro, Read read)
{
    const auto id = macro.getProperty ("id", {}).toString();
    if (const auto* routes = patch.getProperty ("modulations", {}).getArray())
        for (const auto& route : *routes)
        {
            const auto param = route.getProperty ("to", {}).toString().fromLastOccurrenceOf (".", false, false);
            const auto amount = route.getProperty ("amount", {});
            if (route.getProperty ("from", {}).toString() != id || ! (amount.isDouble() || amount.isInt() || amount.isInt64())
                || (double) amount == 0.0)
                continue;
            if (const int way = read (param, (double) amount > 0.0 ? 1 : -1); way != 0)
                return way;
        }
    return 0;
}

// Which way turning the macro up makes what it moves go faster: +1 when it raises a rate, -1
// when it lengthens a time, 0 when it moves no speed ("evolve faster" on a knob that speeds an LFO).
int speedWayOf (const juce::var& patch, const juce::var& macro)
{
    return wayOfTheKnob (patch, macro, [] (const juce::String& param, int sign)
                         { return param == "rate" ? sign : param == "time" ? -sign : 0; });
}

// Which way turning the macro up takes the times it moves: +1 when it lengthens them, -1 when it
// shortens them, 0 when it moves no time.
int lengthWayOf (const juce::var& patch, const juce::var& macro)
{
    static const juce::StringArray times { "attack", "decay", "release", "time", "hold", "length", "glide" };
    return wayOfTheKnob (patch, macro, [] (const juce::String& param, int sign) { return times.contains (param) ? sign : 0; });
}
} // namespace

std::optional<MacroTurn> findMacroTurn (const juce::var& patch, const juce::String& clause, bool explicitOnly)
{
    const auto* macros = patch.getProperty ("macros", {}).getArray();
    if (macros == nullptr)
        return std::nullopt;
    const auto words = commands::tokenize (clause);
    bool saysKnob = false;
    for (const auto& w : words)
        saysKnob = saysKnob || knobWords.contains (w);
    if (explicitOnly && ! saysKnob)
        return std::nullopt;

    for (int m = 0; m < macros->size(); ++m)
    {
        const auto& macro = macros->getReference (m);
        const auto name = commands::tokenize (macro.getProperty ("name", {}).toString());
        const int length = name.size();
        for (int p = 0; length > 0 && p + length <= words.size(); ++p)
        {
            if (! knobNameAt (words, p, name))
                continue;
            juce::StringArray rest;
            rest.addArray (words, 0, p);
            rest.addArray (words, p + length, words.size() - p - length);
            // "more air up top": where in the sound a quality is heard says the quality, not the knob.
            if (saysAPlaceInTheSound (rest))
                continue;
            const double now = knobValue (macro);
            // Then "too much grind", "not enough howl": the words around the name read as the
            // parsers read them around a setting's name.
            for (const auto& said : { wayPhrasesAsWords (rest), wayPhrasesAsWords (commands::plainWords (rest, false)) })
                if (const auto to = knobTarget (said, now, speedWayOf (patch, macro), lengthWayOf (patch, macro)))
                    return MacroTurn { m, now, *to, false, said.contains ("off") && *to <= 0.0 };
        }
    }
    if (explicitOnly)
        return std::nullopt;
    // "bigger" where a knob is called Size: the word says which way the knob's name goes
    // ("said_of_names"), and the knob is the designer's lever for it. So does the comparative of
    // the name's adjective ("dustier" of Dust, "noisier" of Noise): more of what the knob brings.
    const auto ways = languageData().getProperty ("said_of_names", {});
    for (int m = 0; m < macros->size(); ++m)
    {
        const auto& macro = macros->getReference (m);
        const auto name = commands::tokenize (macro.getProperty ("name", {}).toString());
        const auto entry = name.size() == 1 ? ways.getProperty (juce::Identifier (name[0]), {}) : juce::var();
        const auto saidUp = [&name] (const juce::String& word)
        {
            if (name.size() != 1 || name[0].length() < 3 || ! word.endsWith ("ier"))
                return false;
            const auto stem = word.dropLastCharacters (3);
            for (const auto& n : { name[0], singular (name[0]) })
                if (stem == n || (n.endsWithChar ('e') && stem == n.dropLastCharacters (1))
                    || (stem.length() == n.length() + 1 && stem.startsWith (n) && stem.getLastCharacter() == n.getLastCharacter()))
                    return true;
            return false;
        };
        if (! entry.isObject())
        {
            for (int p = 0; p < words.size(); ++p)
                if (saidUp (words[p]))
                {
                    auto rest = words;
                    rest.set (p, "up");
                    const double now = knobValue (macro);
                    if (const auto to = knobTarget (rest, now, speedWayOf (patch, macro), lengthWayOf (patch, macro)))
                        return MacroTurn { m, now, *to, true };
                }
            continue;
        }
        for (int p = 0; p < words.size(); ++p)
            for (const char* way : { "up", "down" })
                if (const auto* said = entry.getProperty (way, {}).getArray(); said != nullptr && said->contains (juce::var (words[p])))
                {
                    auto rest = words;
                    rest.set (p, way);
                    const double now = knobValue (macro);
                    if (const auto to = knobTarget (rest, now, speedWayOf (patch, macro), lengthWayOf (patch, macro)))
                        return MacroTurn { m, now, *to, true };
                }
    }
    return std::nullopt;
}

bool knobRenamesASetting (const juce::var& patch, int macroIndex)
{
    const auto* macros = patch.getProperty ("macros", {}).getArray();
    const auto* routes = patch.getProperty ("modulations", {}).getArray();
    if (macros == nullptr || routes == nullptr || macroIndex < 0 || macroIndex >= macros->size())
        return false;
    const auto& macro = macros->getReference (macroIndex);
    const auto name = toLowerCaseText (macro.getProperty ("name", {}).toString());
    const auto id = macro.getProperty ("id", {}).toString();
    auto* names = languageData().getProperty ("settings", {}).getProperty ("names", {}).getDynamicObject();
    if (names == nullptr)
        return false;
    for (const auto& [key, phrases] : names->getProperties())
    {
        const auto* list = phrases.getArray();
        if (list == nullptr || ! list->contains (juce::var (name)))
            continue;
        for (const auto& route : *routes)
        {
            const auto to = route.getProperty ("to", {}).toString();
            if (route.getProperty ("from", {}).toString() != id || to.fromFirstOccurrenceOf (".", false, false) == key.toString())
                continue;
            const auto moved = commands::findModule (patch, to.upToFirstOccurrenceOf (".", false, false));
            if (! moved.isValid())
                continue;
            if (const auto* kind = findVoiceModuleDesc (moved.module.getProperty ("type", {}).toString());
                kind != nullptr && kind->paramIndex (key.toString()) >= 0)
                return true;
        }
    }
    return false;
}

juce::StringArray movedByKnob (const juce::var& patch, const juce::String& id)
{
    juce::StringArray moved;
    if (const auto* routes = patch.getProperty ("modulations", {}).getArray())
        for (const auto& r : *routes)
            if (r.getProperty ("from", {}).toString() == id)
            {
                const auto target = r.getProperty ("to", {}).toString();
                const auto module = target.upToFirstOccurrenceOf (".", false, false);
                const auto param = target.fromFirstOccurrenceOf (".", false, false);
                moved.addIfNotAlreadyThere ("the " + toLowerCaseText (paramLabel (param)) + " of " + displayName (module));
            }
    return moved;
}

juce::String knobQuestionAnswer (const juce::var& patch, const juce::String& question)
{
    const auto* macros = patch.getProperty ("macros", {}).getArray();
    if (macros == nullptr)
        return {};
    const auto words = commands::tokenize (question);
    bool saysKnob = false;
    for (const auto& w : words)
        saysKnob = saysKnob || knobWords.contains (w);
    if (! saysKnob)
        return {};
    for (const auto& macro : *macros)
    {
        const auto name = macro.getProperty ("name", {}).toString();
        const auto nameWords = commands::tokenize (name);
        bool named = false;
        for (int p = 0; p < words.size() && ! named; ++p)
            named = knobNameAt (words, p, nameWords);
        if (! named)
            continue;
        return knobAnswer (patch, macro, {});
    }
    return {};
}

juce::String knobAnswer (const juce::var& patch, const juce::var& macro, const juce::String& besides)
{
    const auto name = macro.getProperty ("name", {}).toString();
    const auto moved = movedByKnob (patch, macro.getProperty ("id", {}).toString());
    const auto wheel = (bool) macro.getProperty ("wheel", false) ? juce::String (", and the mod wheel turns it") : juce::String();
    const auto what = moved.isEmpty() ? "The " + name + " knob moves nothing yet" + wheel + "."
                                      : "The " + name + " knob moves " + changes::listInWords (moved) + wheel + ".";
    const auto spoken = toLowerCaseText (name);
    return changes::joinSentences (what, besides) + " To turn it, say \"" + spoken + " knob up\" or \"" + spoken
           + " knob down\".";
}

changes::ChangeResult turnMacro (const juce::var& document, const MacroTurn& turn)
{
    auto copy = changes::copyDocument (document);
    auto* macros = copy.getProperty ("macros", {}).getArray();
    if (macros == nullptr || turn.index < 0 || turn.index >= macros->size())
        return changes::refuse ("There is no such knob in this patch.");
    auto& macro = macros->getReference (turn.index);
    const auto name = macro.getProperty ("name", {}).toString();
    const auto id = macro.getProperty ("id", {}).toString();
    const double from = knobValue (macro);
    const double to = std::round (juce::jlimit (0.0, 1.0, turn.to) * 1000.0) / 1000.0;

    // A knob turned off that brings a sound source in (a Percussion knob raising a layer's level)
    // leaves that layer at its own level, still heard: off is silent, so the layer's level goes
    // to 0 too, and the knob turned up again brings it back.
    juce::StringArray silenced;
    if (turn.off)
        if (const auto* routes = copy.getProperty ("modulations", {}).getArray())
            for (const auto& r : *routes)
            {
                const auto target = r.getProperty ("to", {}).toString();
                if (r.getProperty ("from", {}).toString() != id || ! target.endsWith (".level"))
                    continue;
                const auto ref = commands::findModule (copy, target.upToFirstOccurrenceOf (".", false, false));
                const auto type = ref.module.getProperty ("type", {}).toString();
                if (! ref.isValid() || ! juce::StringArray { "osc", "wavetable", "noise", "sample", "string", "pipe" }.contains (type)
                    || commands::paramValue (ref, "level") <= 0.0)
                    continue;
                changes::setModuleParam (ref.module, "level", 0.0, {});
                silenced.add (ref.module.getProperty ("id", {}).toString());
            }

    if (std::abs (to - from) < 0.0005 && silenced.isEmpty())
    {
        if (to >= 0.9995)
            return changes::refuse ("The " + name + " knob is already all the way up.");
        if (to <= 0.0005)
            return changes::refuse ("The " + name + " knob is already all the way down.");
        return changes::refuse ("The " + name + " knob is already at " + percentText (to) + ".");
    }
    if (auto* object = macro.getDynamicObject())
        object->setProperty ("value", to);

    const auto moved = movedByKnob (copy, id);

    changes::ChangeResult result;
    result.patch = copy;
    result.title = name + " " + percentText (to);
    result.explanation = "The " + name + " knob under the graph turns from " + percentText (from) + " to " + percentText (to)
                         + (moved.isEmpty() ? juce::String (".") : ": it moves " + changes::listInWords (moved) + ".");
    result.addPath ("macro." + id);
    for (const auto& layer : silenced)
    {
        result.addPath (layer + ".level");
        result.notes.add (displayName (layer) + " is silent: its own level is 0 as well");
    }
    return result;
}

std::optional<ClauseResult> Cascade::macroByOwnName (const juce::String& clause, bool explicitOnly)
{
    const auto turn = findMacroTurn (host->patch(), clause, explicitOnly);
    if (! turn)
        return std::nullopt;
    const auto at = *turn;
    const auto done = runEdit ([at] (const juce::var& document) { return turnMacro (document, at); });
    if (done == ClauseResult::changed)
    {
        // A setting reading that refused before the knob was found is no change to follow up.
        pendingChange.reset();
        pendingKnob = at;
    }
    return done;
}

std::optional<ClauseResult> Cascade::qualityOrKnob (const juce::String& clause, const MacroTurn& turn)
{
    const auto patch = host->patch();
    juce::StringArray knobTargets;
    if (const auto* macros = patch.getProperty ("macros", {}).getArray(); macros != nullptr && turn.index < macros->size())
    {
        // A knob named by a setting's word ("Attack" on a kick) leaves the word its reading: the
        // player may mean the setting or the quality as much as the knob.
        const auto name = toLowerCaseText (macros->getReference (turn.index).getProperty ("name", {}).toString());
        if (auto* names = turn.byItsWay || knobRenamesASetting (patch, turn.index) ? nullptr : languageData().getProperty ("settings", {}).getProperty ("names", {}).getDynamicObject())
            for (const auto& [key, phrases] : names->getProperties())
                if (const auto* list = phrases.getArray(); list != nullptr && list->contains (juce::var (name)))
                    return std::nullopt;
        const auto id = macros->getReference (turn.index).getProperty ("id", {}).toString();
        if (const auto* routes = patch.getProperty ("modulations", {}).getArray())
            for (const auto& r : *routes)
                if (r.getProperty ("from", {}).toString() == id)
                    knobTargets.add (r.getProperty ("to", {}).toString());
    }
    std::optional<commands::Change> parsed;
    const auto done = parsedClause (clause, parsed);
    if (! done || *done != ClauseResult::changed)
    {
        // The quality could not: the knob can still turn.
        const auto refusal = result;
        if (const auto knob = macroByOwnName (clause, false); knob && *knob == ClauseResult::changed)
            return *knob;
        result = refusal;
        return done ? *done : ClauseResult::notUnderstood;
    }
    for (const auto& path : host->lastCommand().changedPaths)
        for (const auto& target : knobTargets)
            if (path == target || path.endsWith ("." + target))
                return *done;
    const auto quality = result;
    if (! host->undo())
        return *done;
    pendingChange.reset();
    if (const auto knob = macroByOwnName (clause, false); knob && *knob == ClauseResult::changed)
        return *knob;
    host->redo();
    result = quality;
    return *done;
}

ClauseResult Cascade::knobBack (const MacroTurn& turn)
{
    const auto patch = host->patch();
    const auto* macros = patch.getProperty ("macros", {}).getArray();
    if (macros == nullptr || turn.index < 0 || turn.index >= macros->size())
        return settled (false, "There is no such knob in this patch.");
    MacroTurn back = turn;
    back.from = knobValue (macros->getReference (turn.index));
    back.to = juce::jlimit (0.0, 1.0, back.from - 0.5 * (turn.to - turn.from));
    return runEdit ([back] (const juce::var& document) { return turnMacro (document, back); });
}
} // namespace kt
