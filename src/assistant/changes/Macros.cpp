/*
 * Turns a request into a macro knob on a setting, takes such a knob away again, and clears out
 * modulators and macros that another edit left idle. Making a macro stores the setting at the low
 * end of a range and adds a route as wide as that range, with the knob placed so that the two add
 * up to the value heard before. Removing one does that sum a last time and stores the outcome in
 * the setting before the knob goes. The result's patch is the same juce object tree as the
 * document passed in, so an edit through a module found in one shows in the other.
 */
#include "assistant/changes/Macros.h"

#include "assistant/changes/Cables.h"
#include "assistant/changes/ModuleEdits.h"
#include "assistant/changes/ModuleQueries.h"
#include "assistant/changes/RouteEdits.h"
#include "assistant/changes/SettingValues.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/PartWords.h"
#include "assistant/commands/Words.h"
#include "patch/DisplayNames.h"
#include "patch/PatchEdits.h"
#include "patch/UnicodeText.h"

#include <cmath>

namespace kt::changes
{
namespace
{
constexpr int maxMacros = 8;

// Settings whose bare label would not say which module's knob it is.
bool needsModuleName (const juce::String& setting)
{
    static const juce::StringArray names { "mix", "level", "rate", "depth", "width", "time", "feedback", "drive",
                                           "decay", "attack", "release", "sustain", "tone", "size", "damping" };
    return names.contains (setting);
}

juce::String lower (const juce::String& text) { return toLowerCaseText (text); }

// Round half to even, as the position note shows it.
int roundHalfEven (double value)
{
    // Used for percentages from 0 to 100: 12.5 gives 12 and 13.5 gives 14, where rounding half
    // away from zero would give 13 and 14.
    const auto low = std::floor (value);
    const auto diff = value - low;
    if (diff > 0.5 || (diff == 0.5 && std::fmod (low, 2.0) != 0.0))
        return (int) (low + 1.0);
    return (int) low;
}

// Width is in octaves for a logarithmic setting and in the setting's own units otherwise; position
// is the knob's share of the width, from 0 to 1, at which the current value is reached.
struct MacroRange
{
    double low = 0.0, high = 0.0, width = 0.0, position = 0.0;
};

// Centres the range on the current value v and, near a limit of the setting, slides it inward
// instead of shortening it; the knob's position then leaves the middle to make up for the slide.
MacroRange macroRange (const ParamDesc& d, double v, const juce::String& type, const juce::String& setting,
                       double strength)
{
    const auto spans = languageData()["settings"]["macro_spans"];
    const auto table = kindParamValue (spans, type, setting);
    const bool logarithmic = d.scale == 1;
    const double min = d.min, max = d.max, o = d.logOffset;
    // Without a number in the language data the width is 3 octaves on a logarithmic scale, or half
    // the setting's range. A positive strength scales it, so 0.5 makes 1.5 octaves of 3; zero or
    // less leaves it as it is.
    double w0 = isNumber (table) ? (double) table : (logarithmic ? 3.0 : (max - min) / 2.0);
    if (strength > 0.0)
        w0 *= strength;

    MacroRange r;
    if (logarithmic)
    {
        r.width = std::min (w0, d.span());
        // Half the octaves go below v and half above: with no offset, 1000 and a width of 3 give a
        // low of about 354 and a position of 0.5. With a maximum of 20000, a v of 16000 would
        // overshoot, so low is held at 20000 / 8 = 2500 and the position becomes log2 (6.4) / 3,
        // about 0.89.
        r.low = (v + o) / std::exp2 (r.width / 2.0) - o;
        if (r.low < min)
            r.low = min;
        else if (r.low > (max + o) / std::exp2 (r.width) - o)
            r.low = (max + o) / std::exp2 (r.width) - o;
        r.position = r.width > 0.0 ? std::log2 ((v + o) / (r.low + o)) / r.width : 0.0;
        r.high = d.shifted (r.low, r.width);
    }
    else if (! d.whole)
    {
        r.width = std::min (w0, max - min);
        // The same slide in plain units: on a range of 0 to 1 with width 0.5, a value of 0.1 gives
        // a low of 0, a high of 0.5 and a position of 0.2.
        r.low = v - r.width / 2.0;
        if (r.low < min)
            r.low = min;
        else if (r.low > max - r.width)
            r.low = max - r.width;
        r.high = r.low + r.width;
        r.position = r.width > 0.0 ? (v - r.low) / r.width : 0.0;
    }
    else
    {
        r.width = roundHalfAway (std::min (w0, max - min));
        double half = r.width / 2.0;
        // A whole-number setting needs at least one full step, or the knob would move nothing and
        // the division for the position would be by zero.
        if (r.width <= 1.0)
        {
            r.width = 1.0;
            half = 0.5;
        }
        // The inner maximum keeps the limits in order when the forced width of 1 is more than the
        // setting's range.
        r.low = juce::jlimit (min, std::max (min, max - r.width), v - half);
        // An odd width puts low on a half: a value of 3 with width 5 gives 0.5, floored to 0, so
        // the range is 0 to 5 and the position 0.6. The limit is applied again because flooring
        // can fall below a minimum that is not whole.
        r.low = std::floor (r.low);
        r.low = juce::jlimit (min, std::max (min, max - r.width), r.low);
        r.high = r.low + r.width;
        r.position = (v - r.low) / r.width;
    }
    // A stored value outside the setting's limits gives a position outside 0 to 1, and the
    // logarithm of a value that is not positive gives no finite number; neither may reach the
    // patch as a knob value.
    if (! std::isfinite (r.position) || r.position < 0.0)
        r.position = 0.0;
    else if (r.position > 1.0)
        r.position = 1.0;
    return r;
}

// The player's own words become the name, with a capital first letter, unless they merely repeat
// the setting. Otherwise the setting's label is used, preceded by the module's name when the label
// is too general or the patch has several modules of that type.
juce::String macroLabel (const juce::var& document, const Change& change, const SettingTarget& target)
{
    const auto words = change.words.trim();
    const auto setting = target.name;
    if (words.isNotEmpty() && words.replaceCharacter (' ', '_') != setting)
        return juce::String::charToString (foldToUpper (words[0])) + words.substring (1);
    const auto moduleId = objectId (target.module);
    if (needsModuleName (setting) || modulesOfType (document, objectType (target.module)).size() > 1)
        return displayName (moduleId) + " " + lower (paramLabel (setting));
    return paramLabel (setting);
}

juce::String macroId (const juce::var& document, const juce::String& setting)
{
    const auto base = setting + "_macro";
    const auto ids = moduleIds (document);
    auto candidate = base;
    // The first id carries no number, so a second macro on the same setting counts from 2:
    // "cutoff_macro", then "cutoff_macro2".
    for (int n = 2; ids.contains (candidate); ++n)
        candidate = base + juce::String (n);
    return candidate;
}

// The macro the item names: by its words, by the setting it moves, by its number; -1 when none.
int chooseMacro (const juce::var& document, const ChangeItem& item)
{
    const auto* macros = documentArray (document, "macros");
    if (macros == nullptr)
        return -1;
    const auto words = item.text;
    if (words.isNotEmpty())
    {
        // A number in the request may belong to the macro's name and not be its place in the list,
        // so it is tried in every gap between the words: "big drive" with 2 also tries "2 big
        // drive", "big 2 drive" and "big drive 2".
        juce::StringArray candidates { words };
        if (item.ordinal > 0)
        {
            auto split = juce::StringArray::fromTokens (words, " ", {});
            split.removeEmptyStrings();
            for (int at = 0; at <= split.size(); ++at)
            {
                auto with = split;
                with.insert (at, juce::String (item.ordinal));
                candidates.add (with.joinIntoString (" "));
            }
        }
        int best = -1;
        int bestLength = -1;
        for (int i = 0; i < macros->size(); ++i)
        {
            const auto n = normalizedWords ((*macros)[i].getProperty ("name", {}).toString());
            if (candidates.contains (n))
                return i;
            // An exact name returns at once, even after a partial match was noted. Among partial
            // matches the longest name wins: "filter cutoff sweep" prefers "filter cutoff" to
            // "cutoff". On equal length the earlier macro stays.
            if (n.isNotEmpty() && (n.contains (words) || words.contains (n)))
            {
                const auto length = (int) n.length();
                if (length > bestLength)
                {
                    best = i;
                    bestLength = length;
                }
            }
        }
        if (best >= 0)
            return best;
    }
    // Reached when no name matched: the first macro, in document order, with a route to a
    // parameter of this name on whichever module.
    if (item.setting.isNotEmpty())
    {
        if (const auto* routes = documentArray (document, "modulations"))
            for (int i = 0; i < macros->size(); ++i)
                for (const auto& route : *routes)
                    if (route.getProperty ("from", {}).toString() == objectId ((*macros)[i])
                        && route.getProperty ("to", {}).toString().endsWith ("." + item.setting))
                        return i;
    }
    // Ordinals count from 1, and a negative one means the last. A number beyond the list finds
    // nothing instead of falling back to the nearest macro.
    if (item.ordinal > 0 && item.ordinal <= macros->size())
        return item.ordinal - 1;
    if (item.ordinal < 0 && ! macros->isEmpty())
        return macros->size() - 1;
    // With no number given, the patch's sole macro is taken even if the words matched nothing.
    if (item.ordinal == 0 && macros->size() == 1)
        return 0;
    return -1;
}
} // namespace

bool isLevelEnvelopeTarget (const juce::var& document, const SettingTarget& target)
{
    return target.kind == SettingKind::moduleParam && objectType (target.module) == "env"
           && findLevelRoute (document, objectId (target.module));
}

// Every refusal comes before the macro is added and the setting lowered, so a refused request
// leaves neither a knob without a route nor a setting at its low end.
ChangeResult makeMacro (const juce::var& document, const Change& change)
{
    if (document.getDynamicObject() == nullptr) // also an array, which isObject() accepts
        return refuse ({});
    ChangeResult result;
    // Assigning a juce::var that holds an object shares the object. The targets below are resolved
    // from the document, and the change made through them reaches the result's patch because of
    // this.
    result.patch = document;
    if (change.kind == ChangeKind::more || change.kind == ChangeKind::less)
        return refuse ("The macro is a knob under the graph: turn it to hear more or less of what it does.");
    auto* macros = editableArray (document, "macros");
    if (macros != nullptr && macros->size() > maxMacros - 1)
        return refuse ("All " + juce::String (maxMacros) + " macros are used: remove one first.");
    if (change.items.empty())
        return refuse ("Say what the macro should move, for example \"make a macro for the cutoff\".");

    auto setting = change.items.front().setting;
    // A request that names just a module gets the default setting listed for that module's type.
    // An empty type is looked up as "?", since a juce::Identifier must not be built from an empty
    // string.
    if (setting.isEmpty())
    {
        const auto found = resolveTargets (document, change.items.front());
        if (! found.empty())
            setting = languageData()["settings"]["default_of"][juce::Identifier (objectType (found.front().module).isEmpty() ? "?" : objectType (found.front().module))].toString();
    }
    if (setting.isEmpty())
        return refuse ("Say which setting, for example \"a macro for the reverb mix\".");

    // The setting is handed over as an argument of its own, so it is emptied in a copy of the
    // request and the caller's change stays intact.
    auto request = change;
    request.items.front().setting = {};
    juce::String refusal;
    const auto targets = resolveSetting (document, request, setting, refusal);
    if (targets.empty())
        return refuse (refusal);

    // Among several envelopes the one that drives a level is preferred; if none does, the first
    // target stands.
    auto target = targets.front();
    if (objectType (target.module) == "env" && target.kind == SettingKind::moduleParam)
        for (const auto& t : targets)
            if (isLevelEnvelopeTarget (document, t))
            {
                target = t;
                break;
            }

    // Tested ahead of the general refusal below, so that the player is told where these settings
    // are found.
    if (target.kind == SettingKind::moduleParam && objectType (target.module) == "arp")
        return refuse ("The arpeggiator's settings are set in the Playing bar, where nothing can move them: set them there.");
    // Choices and toggles have no span to sweep. This also guarantees a descriptor for the
    // dereference that follows.
    if (target.kind != SettingKind::moduleParam || target.desc == nullptr || target.desc->kind == Choice
        || target.desc->kind == Toggle)
        return refuse ("A macro moves the settings of a module that turn: not " + lower (settingLabel (target)) + ".");

    const auto& d = *target.desc;
    const auto current = settingValue (document, target);
    // A setting with no number stored is taken to be at its default.
    const double v = isNumber (current) ? (double) current : (double) d.defaultValue;
    const auto range = macroRange (d, v, objectType (target.module), target.name, change.strength);

    const auto label = macroLabel (document, change, target);
    const auto id = macroId (document, target.name);
    const auto moduleId = objectId (target.module);
    const auto lowText = formatValue (d, (float) range.low);
    const auto highText = formatValue (d, (float) range.high);

    auto* macro = new juce::DynamicObject();
    macro->setProperty ("id", id);
    macro->setProperty ("name", label);
    macro->setProperty ("value", range.position);
    macro->setProperty ("why", "Turns " + displayName (moduleId) + " " + lower (paramLabel (target.name)) + " from "
                                   + lowText + " to " + highText + ".");
    editableArray (result.patch, "macros")->add (juce::var (macro));
    // The old value must have been read by now. Lowering the setting is what keeps the sound: a
    // whole-number setting at 3 is stored as 0, and the knob at 0.6 with an amount of 5 adds the 3
    // back.
    setModuleParam (target.module, target.name, range.low, {});

    const auto to = settingPath (result.patch, target);
    auto* route = new juce::DynamicObject();
    route->setProperty ("from", id);
    route->setProperty ("to", to);
    route->setProperty ("amount", 0.0);
    route->setProperty ("why", "Moved by the " + label + " macro.");
    // The var takes over the reference-counted object; the amount of 0 written above gives way to
    // the range's width, in octaves for a logarithmic setting.
    const juce::var routeVar (route);
    setAmount (routeVar, range.width);
    editableArray (result.patch, "modulations")->add (routeVar);

    result.addPath (modulationKey (id, to));
    result.notes.add ("New knob under the graph: " + lowText + " to " + highText);
    result.notes.add ("At " + juce::String (roundHalfEven (range.position * 100.0)) + " %, the sound is as before");
    result.title = "Macro: " + label;
    result.explanation = findPart ("macro").getProperty ("why", {}).toString();
    return result;
}

// Stores in each numeric setting the value the knob was giving it, then deletes the macro. The
// routes have to be read first, because the deletion edits the same tree they live in.
ChangeResult removeMacro (const juce::var& document, const Change& change)
{
    if (document.getDynamicObject() == nullptr) // also an array, which isObject() accepts
        return refuse ({});
    ChangeResult result;
    result.patch = document;
    const auto* macros = documentArray (document, "macros");
    if (macros == nullptr || macros->isEmpty())
        return refuse ("This patch has no macro.");

    const ChangeItem item = change.items.empty() ? ChangeItem {} : change.items.front();
    const int index = chooseMacro (document, item);
    if (index < 0)
    {
        // The refusal spells out one complete request per macro, ready to be said back.
        juce::StringArray suggestions;
        for (const auto& macro : *macros)
            suggestions.add ("\"remove the " + lower (macro.getProperty ("name", {}).toString()) + " macro\"");
        return refuse ("Say which macro: " + suggestions.joinIntoString (", ") + ".");
    }

    const auto macro = (*macros)[index];
    const auto id = objectId (macro);
    const auto stored = macro.getProperty ("value", {});
    // A macro with no number stored counts as standing in the middle.
    const double p = isNumber (stored) ? (double) stored : 0.5;
    if (const auto* routes = documentArray (document, "modulations"))
        for (const auto& route : *routes)
        {
            if (route.getProperty ("from", {}).toString() != id)
                continue;
            const auto to = route.getProperty ("to", {}).toString();
            const auto ref = findModule (document, endpointModule (to));
            const auto param = to.fromFirstOccurrenceOf (".", false, false);
            // Routes to a module or parameter that cannot be found, or to one that is neither a
            // number nor a frequency, are passed over and their stored value is left alone.
            if (! ref.isValid())
                continue;
            const auto* d = findParamDesc (objectType (ref.module), param, ref.side);
            if (d == nullptr || (d->kind != Number && d->kind != Frequency))
                continue;
            const auto amount = route.getProperty ("amount", {});
            // Low end plus the knob's share of the amount: 0 with the knob at 0.6 and an amount of
            // 5 gives 3. The stored value is read anew for each route, so two routes from this
            // macro to one setting add up.
            double value = d->shifted (paramValue (ref, param), p * (isNumber (amount) ? (double) amount : 0.0));
            // Limited first, since the sum may pass the setting's range, then rounded for settings
            // that take whole numbers.
            value = juce::jlimit ((double) d->min, (double) d->max, value);
            if (d->whole)
                value = roundHalfAway (value);
            setModuleParam (ref.module, param, value, {});
            result.addPath (to);
        }

    const auto name = macro.getProperty ("name", {}).toString();
    auto handle = result.patch;
    // The kt:: is needed: inside kt::changes the bare name would find the function being defined
    // here, not the patch edit.
    kt::removeMacro (handle, index);
    result.title = "Removed macro " + name;
    result.explanation = "What it moved keeps the value it gave it.";
    return result;
}

// Taken before an edit and given to removeMacros after it, this list spares the macros that moved
// nothing to begin with, as they are not in it.
juce::StringArray usedMacros (const juce::var& document)
{
    juce::StringArray ids;
    if (const auto* macros = documentArray (document, "macros"))
        for (const auto& macro : *macros)
            if (isUsedAsSource (document, objectId (macro)))
                ids.add (objectId (macro));
    return ids;
}

void removeMacros (ChangeResult& result, const juce::StringArray& moduleIds,
                   const juce::StringArray& macroIds, const juce::String& reason)
{
    auto& patch = result.patch;
    // Modules go before macros, so that the test for idle macros sees the patch without them. Each
    // id is tested once, in list order, against what the earlier removals left.
    for (const auto& id : moduleIds)
    {
        const auto ref = findModule (patch, id);
        // Modules on another side or on a send are left in place even when they feed nothing.
        if (ref.isValid() && ref.side == 0 && ref.send < 0 && ! isUsedAsSource (patch, id))
        {
            kt::removeModule (patch, id);
            result.notes.add ("Removed " + displayName (id) + ", " + reason);
        }
    }
    // Walked from the end, so that deleting one macro does not shift the indices still to be
    // visited; the notes therefore name the last macro first.
    if (const auto* macros = documentArray (patch, "macros"))
        for (int i = macros->size() - 1; i >= 0; --i)
        {
            const auto macro = (*macros)[i];
            const auto id = objectId (macro);
            if (macroIds.contains (id) && ! isUsedAsSource (patch, id))
            {
                result.notes.add ("Removed the " + macro.getProperty ("name", {}).toString() + " macro, " + reason);
                kt::removeMacro (patch, i);
            }
        }
}
} // namespace kt::changes
