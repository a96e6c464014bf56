#include "assistant/changes/ChangeWords.h"
#include "assistant/commands/ChangeParser.h"
#include "assistant/commands/ClauseSplitter.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/DocumentQueries.h"
#include "assistant/commands/PartWords.h"
#include "assistant/pipeline/Cascade.h"
#include "patch/ModuleDesc.h"
#include "patch/UnicodeText.h"

#include <map>
#include <vector>

// "Brighter but not harsher": the first half runs, and whatever it moved the way the second
// half's quality moves that setting is put back, so the sound never goes where the player said
// it must not. When nothing else is left of the edit, nothing changes and the reply says so.
// A part kept ("shorter, keep the reverb") is put back the same way: every setting of it that the
// other steps moved.

namespace kt
{
namespace
{
// One setting a quality moves, and which way (an added module: `param` empty). A kept part moves
// no way (`way` 0): any setting of its type, or the kept setting of any module (`type` empty).
struct Move
{
    juce::String type, param;
    int way = 0;
};

// Every module of the document, voice and effects, by id, with its side (1: an effect).
std::map<juce::String, std::pair<juce::var, int>> modulesById (const juce::var& document)
{
    std::map<juce::String, std::pair<juce::var, int>> found;
    const auto take = [&found] (const juce::var& list, int side)
    {
        if (const auto* modules = list.getArray())
            for (const auto& m : *modules)
                found[m.getProperty ("id", {}).toString()] = { m, side };
    };
    take (document.getProperty ("modules", {}), 0);
    take (document.getProperty ("fx", {}), 1);
    if (const auto* sends = document.getProperty ("sends", {}).getArray())
        for (const auto& s : *sends)
            take (s.getProperty ("fx", {}), 1);
    return found;
}

double numberOf (const juce::var& stored)
{
    const auto v = stored.isObject() ? stored.getProperty ("value", {}) : stored;
    return v.isDouble() || v.isInt() || v.isInt64() ? (double) v : (v.isBool() ? ((bool) v ? 1.0 : 0.0) : 0.0);
}

bool isNumberValue (const juce::var& stored)
{
    const auto v = stored.isObject() ? stored.getProperty ("value", {}) : stored;
    return v.isDouble() || v.isInt() || v.isInt64() || v.isBool();
}

// The settings the named quality's strategies move, each its way times `way`; the parts its
// plain requests add count only when the quality is meant as said (way > 0).
std::vector<Move> movesOf (const juce::String& quality, int way)
{
    std::vector<Move> moves;
    const auto q = commands::findQuality (quality);
    if (const auto* strategies = q.getProperty ("strategies", {}).getArray())
        for (const auto& strategy : *strategies)
        {
            if (const auto* steps = strategy.getProperty ("steps", {}).getArray())
                for (const auto& step : *steps)
                {
                    const auto by = step.getProperty ("by", {});
                    const auto factor = step.getProperty ("factor", {});
                    const int own = ! by.isVoid() ? ((double) by > 0.0 ? 1 : -1)
                                                  : (! factor.isVoid() ? ((double) factor > 1.0 ? 1 : -1) : 0);
                    if (own != 0)
                        moves.push_back ({ step.getProperty ("type", {}).toString(), step.getProperty ("param", {}).toString(),
                                           own * way });
                }
            const auto command = strategy.getProperty ("command", {}).toString();
            if (way > 0 && command.isNotEmpty())
                if (const auto part = commands::addedPart (command); part.isObject())
                    moves.push_back ({ part.getProperty ("type", {}).toString(), {}, 1 });
        }
    return moves;
}

// Every setting of the parts the request keeps.
std::vector<Move> movesOfKept (const std::vector<commands::KeptPart>& kept)
{
    std::vector<Move> moves;
    for (const auto& k : kept)
        if (k.part.isNotEmpty())
        {
            if (const auto type = commands::findPart (k.part).getProperty ("type", {}).toString(); type.isNotEmpty())
                moves.push_back ({ type, {}, 0 });
        }
        else
            moves.push_back ({ {}, k.setting, 0 });
    return moves;
}

// The quality the words after "but not" name and the way it is meant: "harsher" is harsher
// (+1); "muddy", read through "less muddy", is that quality the other way (-1). A complaint word
// that alone already asks for its remedy ("muddy" alone is a request for less of it) is read the
// same way.
std::pair<juce::String, int> qualityOf (const juce::String& words)
{
    if (const auto alone = commands::parseChange (words); alone && alone->quality)
        if (const auto less = commands::parseChange ("less " + words); less && less->quality && less->target == alone->target)
            return { less->target, less->kind == commands::ChangeKind::less ? 1 : -1 };
    for (const auto& [prefix, way] : { std::pair<const char*, int> { "", 1 }, { "more ", 1 }, { "less ", -1 } })
    {
        const auto change = commands::parseChange (juce::String (prefix) + words);
        if (change && change->quality && change->target.isNotEmpty())
            return { change->target, change->kind == commands::ChangeKind::less ? -way : way };
    }
    return {};
}

// What an edit moved toward the settings a quality moves: each such setting with the value
// to put back (a module the edit added goes back to its catalogue defaults).
struct Toward
{
    juce::StringArray labels;
    std::vector<std::pair<juce::String, std::pair<juce::String, juce::var>>> restore; // id, (param, value)
    std::vector<std::pair<juce::String, juce::var>> sendLevels;                       // send id, level
    std::vector<std::pair<juce::String, juce::var>> routes; // modulation key, route as it was (void: none)
    bool empty() const { return restore.empty() && sendLevels.empty() && routes.empty(); }
};

// A kept effect that sits on a send is heard through the send's level too: "wetter, keep the
// reverb" must not turn up the reverb's send. A send that carries a kept part keeps its level.
void keepSendLevels (Toward& toward, const juce::var& before, const juce::var& after, const std::vector<Move>& kept)
{
    const auto* was = before.getProperty ("sends", {}).getArray();
    const auto* now = after.getProperty ("sends", {}).getArray();
    if (was == nullptr || now == nullptr)
        return;
    for (const auto& send : *now)
    {
        const auto id = send.getProperty ("id", {}).toString();
        bool carriesKept = false;
        if (const auto* fx = send.getProperty ("fx", {}).getArray())
            for (const auto& m : *fx)
                for (const auto& k : kept)
                    carriesKept = carriesKept || (k.way == 0 && k.type.isNotEmpty() && m.getProperty ("type", {}).toString() == k.type);
        if (! carriesKept)
            continue;
        for (const auto& old : *was)
            if (old.getProperty ("id", {}).toString() == id)
            {
                const auto level = old.getProperty ("level_db", {});
                if (isNumberValue (level) && numberOf (level) != numberOf (send.getProperty ("level_db", {})))
                {
                    toward.labels.add ("send." + id + ".level_db");
                    toward.sendLevels.push_back ({ id, level });
                }
            }
    }
}

// A kept part is moved by what modulates it too: "punchier, keep the filter" must not deepen the
// envelope's sweep of the cutoff. Every route into a kept setting goes back as it was (a route
// the edit added goes away, one it took away comes back).
void keepRoutes (Toward& toward, const juce::var& before, const juce::var& after, const std::vector<Move>& kept)
{
    const auto modules = modulesById (after);
    const auto keeps = [&modules, &kept] (const juce::String& to)
    {
        const auto id = to.upToFirstOccurrenceOf (".", false, false);
        const auto param = to.fromFirstOccurrenceOf (".", false, false);
        const auto found = modules.find (id);
        const auto type = found != modules.end() ? found->second.first.getProperty ("type", {}).toString() : juce::String();
        for (const auto& k : kept)
            if (k.way == 0 && (k.type.isEmpty() || k.type == type) && (k.param.isEmpty() || k.param == param))
                return true;
        return false;
    };
    const auto routesOf = [] (const juce::var& document)
    {
        std::map<juce::String, juce::var> found;
        if (const auto* list = document.getProperty ("modulations", {}).getArray())
            for (const auto& r : *list)
                found[commands::modulationKey (r.getProperty ("from", {}).toString(), r.getProperty ("to", {}).toString())] = r;
        return found;
    };
    const auto was = routesOf (before);
    const auto now = routesOf (after);
    for (const auto& [key, route] : now)
    {
        const auto old = was.find (key);
        if (! keeps (route.getProperty ("to", {}).toString()))
            continue;
        if (old == was.end())
            toward.routes.push_back ({ key, {} });
        else if (juce::JSON::toString (old->second) != juce::JSON::toString (route))
            toward.routes.push_back ({ key, juce::JSON::parse (juce::JSON::toString (old->second)) });
        else
            continue;
        toward.labels.add (key);
    }
    for (const auto& [key, route] : was)
        if (now.find (key) == now.end() && keeps (route.getProperty ("to", {}).toString()))
        {
            toward.routes.push_back ({ key, juce::JSON::parse (juce::JSON::toString (route)) });
            toward.labels.add (key);
        }
}

Toward towardOf (const juce::var& before, const juce::var& after, const std::vector<Move>& awayFrom)
{
    Toward toward;
    const auto was = modulesById (before);
    for (const auto& [id, entry] : modulesById (after))
    {
        const auto& [module, side] = entry;
        const auto type = module.getProperty ("type", {}).toString();
        const auto old = was.find (id);
        const auto* desc = findModuleDesc (type, side);
        auto* params = module.getProperty ("params", {}).getDynamicObject();
        if (params == nullptr)
            continue;
        for (const auto& p : params->getProperties())
        {
            const auto name = p.name.toString();
            const auto defaultOf = [desc, &name] (bool frequencies) -> juce::var
            {
                const int at = desc != nullptr ? desc->paramIndex (name) : -1;
                if (at < 0)
                    return {};
                const auto& param = desc->params[(size_t) at];
                return param.kind == ParamKind::Number || (frequencies && param.kind == ParamKind::Frequency)
                           ? juce::var ((double) param.defaultValue) : juce::var();
            };
            juce::var oldValue;
            if (old != was.end())
                oldValue = old->second.first.getProperty ("params", {}).getProperty (p.name, {});
            else
                oldValue = defaultOf (false);
            // A kept part's setting the module did not store played at its catalogue default: it
            // is put back unstored again.
            const bool unstored = oldValue.isVoid();
            const auto compared = unstored ? defaultOf (true) : oldValue;
            if (! isNumberValue (p.value) || ! isNumberValue (compared) || numberOf (p.value) == numberOf (compared))
                continue;
            const int moved = numberOf (p.value) > numberOf (compared) ? 1 : -1;
            for (const auto& m : awayFrom)
                if (m.way == 0 ? (m.type.isEmpty() || m.type == type) && (m.param.isEmpty() || m.param == name)
                               : ! unstored && m.type == type && m.param == name && m.way == moved)
                {
                    toward.labels.add (id + "." + name);
                    toward.restore.push_back ({ id, { name, oldValue } });
                    break;
                }
        }
    }
    keepSendLevels (toward, before, after, awayFrom);
    keepRoutes (toward, before, after, awayFrom);
    return toward;
}

// Puts back the settings of `toward` that the edit recorded since `start` moved, and records
// what is left of it as one undoable step with the note. True when something is left; when
// nothing is, the edit is undone and the patch is as it was.
bool leaveAsItWas (CascadeHost& host, int64_t start, const juce::var& before, const Toward& toward, const juce::String& note)
{
    const auto record = host.lastCommand();
    if (! toward.empty())
    {
        const auto restore = toward.restore;
        const auto sendLevels = toward.sendLevels;
        const auto routes = toward.routes;
        const auto putBack = [restore, sendLevels, routes] (const juce::var& document)
        {
            changes::ChangeResult r;
            r.patch = document;
            auto modules = modulesById (document);
            for (const auto& [id, setting] : restore)
                if (auto* params = modules[id].first.getProperty ("params", {}).getDynamicObject())
                {
                    if (setting.second.isVoid())
                        params->removeProperty (juce::Identifier (setting.first));
                    else
                        params->setProperty (juce::Identifier (setting.first), setting.second);
                    r.addPath (id + "." + setting.first);
                }
            if (const auto* sends = document.getProperty ("sends", {}).getArray())
                for (const auto& [id, level] : sendLevels)
                    for (const auto& send : *sends)
                        if (auto* object = send.getDynamicObject(); object != nullptr && send.getProperty ("id", {}).toString() == id)
                        {
                            object->setProperty ("level_db", level);
                            r.addPath ("send." + id + ".level_db");
                        }
            if (! routes.empty())
            {
                auto list = document.getProperty ("modulations", {});
                if (! list.isArray())
                {
                    list = juce::var (juce::Array<juce::var>());
                    if (auto* object = document.getDynamicObject())
                        object->setProperty ("modulations", list);
                }
                auto* entries = list.getArray();
                for (const auto& [key, route] : routes)
                {
                    int at = -1;
                    for (int i = 0; i < entries->size() && at < 0; ++i)
                        if (commands::modulationKey ((*entries)[i].getProperty ("from", {}).toString(),
                                                     (*entries)[i].getProperty ("to", {}).toString()) == key)
                            at = i;
                    if (route.isVoid() && at >= 0)
                        entries->remove (at);
                    else if (! route.isVoid() && at >= 0)
                        entries->set (at, route);
                    else if (! route.isVoid())
                        entries->add (route);
                    r.addPath (key);
                }
            }
            return r;
        };
        juce::String message;
        host.runEdit (putBack, message);
    }
    juce::StringArray paths;
    for (const auto& p : record.changedPaths)
        if (! toward.labels.contains (p))
            paths.add (p);
    auto notes = record.notes;
    notes.add (note);
    // The card says what is left of the edit, not the settings put back.
    // The master level's own step has a note of its own, as on any card.
    auto text = record.text;
    auto described = paths;
    described.removeString ("master_gain_db");
    if (! toward.empty())
        if (const auto left = changes::describeAddedAndMoved (before, host.patch(), host.patch(), described); left.isNotEmpty())
            text = left;
    host.recordCommand (start, before, record.title, text, notes, paths);
    // A module added with all its moves put back (a flat EQ) is no edit either, nor the master
    // level's step alone: it held the heard level against the moves put back.
    if (! described.isEmpty() && juce::JSON::toString (host.patch()) != juce::JSON::toString (before))
        return true;
    host.undo();
    return false;
}
} // namespace

// Runs one reading of the first half and puts back what it moved toward the ruled-out quality:
// changed when something of the edit is left (as one undoable step), answered when nothing is
// (the patch as it was).
ClauseResult Cascade::runKeptAway (const juce::String& clause, const juce::String& notWords, const juce::String& quality,
                                   int way, const juce::var& before, bool& undone)
{
    const auto awayFrom = movesOf (quality, way);
    const auto start = host->historyPosition();
    keepingAway = true;
    const auto ran = changeBy (clause);
    keepingAway = false;
    if (ran != ClauseResult::changed)
        return ran;
    const auto toward = towardOf (before, host->patch(), awayFrom);
    const auto note = "Not " + notWords + ": " + (toward.labels.isEmpty() ? juce::String ("nothing of this moves toward it")
                                                                          : toward.labels.joinIntoString (", ") + " left as it was");
    if (leaveAsItWas (*host, start, before, toward, note))
        return ClauseResult::changed;
    undone = true;
    return ClauseResult::answered;
}

ClauseResult Cascade::stepsKeepingParts (const juce::String& clause, const juce::StringArray& steps)
{
    const auto parts = commands::keptParts (clause);
    const auto kept = movesOfKept (parts);
    const auto before = host->patch();
    const auto start = host->historyPosition();
    const auto ran = applySteps (steps);
    if (ran != ClauseResult::changed || kept.empty())
        return ran;
    const auto toward = towardOf (before, host->patch(), kept);
    if (toward.empty())
        return ran;
    if (leaveAsItWas (*host, start, before, toward, "Kept as it was: " + toward.labels.joinIntoString (", ")))
        return ClauseResult::changed;
    result.answered = true;
    result.outcome = Outcome::refused;
    juce::StringArray named;
    for (const auto& part : parts)
        named.add ("the " + commands::labelInSentence (part.part.isNotEmpty() ? part.part : part.setting));
    result.reply = "\"" + steps.joinIntoString (", ") + "\" would only change " + named.joinIntoString (" and ")
                   + " here, which you asked to keep, so nothing changed.";
    return ClauseResult::answered;
}

bool Cascade::keepAway (const juce::String& working, const juce::var& before)
{
    const auto text = toLowerCaseText (working);
    juce::String left, right;
    for (const char* separator : { " but not ", " but never ", " mais pas ", " but dont make it ", " but don't make it ",
                                   " but do not make it ", " without making it " })
        if (const int at = text.indexOf (separator); at > 0)
        {
            left = working.substring (0, at).trim();
            right = working.substring (at + juce::String (separator).length()).trim();
            break;
        }
    // "Don't make it darker, just less squelchy", "less squelchy, not darker": the quality ruled
    // out in a clause of its own, before the change or after it, is that same "but not"; run as
    // two clauses, the "not" would be dropped and the quality ruled out made.
    if (left.isEmpty())
        if (const int comma = text.indexOf (","); comma > 0 && text.indexOf (comma + 1, ",") < 0)
        {
            static const char* const openings[] = { "but dont make it ", "but don't make it ", "but do not make it ",
                                                    "dont make it ",     "don't make it ",     "do not make it ",
                                                    "without making it ", "but not ",          "not " };
            const auto ruledOutBy = [] (const juce::String& clause)
            {
                for (const auto* opening : openings)
                    if (clause.startsWith (opening))
                        return juce::String (opening).length();
                return 0;
            };
            const auto first = text.substring (0, comma).trim();
            const auto second = text.substring (comma + 1).trim();
            const int firstOpening = ruledOutBy (first);
            const int secondOpening = ruledOutBy (second);
            // Only a quality is ruled out so: "lfo at 3 hz, not synced" says how the part is set.
            if ((firstOpening > 0) != (secondOpening > 0))
            {
                const auto original = [&working, comma] (bool head)
                { return (head ? working.substring (0, comma) : working.substring (comma + 1)).trim(); };
                const auto ruled = original (firstOpening > 0).substring (juce::jmax (firstOpening, secondOpening)).trim();
                if (qualityOf (ruled).first.isNotEmpty())
                {
                    left = original (firstOpening == 0);
                    right = ruled;
                }
            }
        }
    // A part kept is no quality: "darker but keep the drive" is read as "darker, keep the drive"
    // says it, the first half alone with the kept part put back.
    const auto keepingAPart = [this, &working, &before] (const juce::String& head, const juce::String& kept)
    {
        const auto ran = changeBy (head + ", " + kept);
        if (ran == ClauseResult::changed)
        {
            rememberLastChange (working, before);
            result.handled = true;
        }
        return ran != ClauseResult::notUnderstood;
    };
    // "shorter but leave the reverb alone", "shorter without touching the reverb": the keeping
    // said after the change with no comma before it.
    if (left.isEmpty())
        for (const char* separator : { " but ", " without " })
            if (const int at = text.indexOf (separator); at > 0)
            {
                // A setting that is also a quality ("but keep the bite") is the quality kept, below.
                const auto kept = working.substring (at + 1).trim();
                const auto part = commands::keptPartOf (kept);
                if (part.part.isNotEmpty() || (part.setting.isNotEmpty() && qualityOf (part.setting).first.isEmpty()))
                    return keepingAPart (working.substring (0, at).trim(), kept);
            }
    // "brighter but not the filter": a part ruled out is one kept.
    if (left.isNotEmpty() && commands::keepsAPart ("keep " + right))
        return keepingAPart (left, "keep " + right);
    // "less harsh but keep the bite": a quality kept is one the first half must not lessen.
    juce::String ruledOut = right;
    if (left.isEmpty())
        for (const char* separator : { " but keep the ", " but keep ", " while keeping the ", " but leave the " })
            if (const int at = text.indexOf (separator); at > 0)
            {
                const auto kept = working.substring (at + juce::String (separator).length()).trim();
                if (qualityOf (kept).first.isEmpty())
                    return keepingAPart (working.substring (0, at).trim(), "keep " + kept);
                left = working.substring (0, at).trim();
                right = kept;
                ruledOut = "less " + right;
                break;
            }
    if (left.isEmpty() || right.isEmpty())
        return false;
    const auto [quality, way] = qualityOf (ruledOut);
    if (quality.isEmpty())
        return false;
    bool undone = false;
    auto ran = runKeptAway (left, ruledOut, quality, way, before, undone);
    // A quality's every reading is tried in turn: its plain-request strategies ("more highs" for
    // brighter) may reach it without what the second half rules out.
    if (undone)
        if (const auto change = commands::parseChange (left); change && change->quality)
            if (const auto* strategies = commands::findQuality (change->target).getProperty ("strategies", {}).getArray())
                for (const auto& strategy : *strategies)
                    if (const auto command = strategy.getProperty ("command", {}).toString();
                        command.isNotEmpty() && ran != ClauseResult::changed)
                        ran = runKeptAway (command, ruledOut, quality, way, before, undone);
    if (ran == ClauseResult::notUnderstood && ! undone)
    {
        refuse ("\"" + left + "\" is not a change MARLIN can make.");
        return true;
    }
    if (ran != ClauseResult::changed)
    {
        if (undone)
            refuse ("\"" + left + "\" would also make it " + right + " here, so nothing changed.");
        return true;
    }
    rememberLastChange (working, before);
    result.handled = true;
    result.answered = true;
    result.reply = {};
    result.outcome = Outcome::plain;
    return true;
}
} // namespace kt
