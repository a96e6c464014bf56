/*
 * Upgrades a patch document, held as a juce::var tree, to format 3. migratePatch reads the format
 * and picks the steps: format 1 gets ids renamed that collide with reserved names, formats 1 and 2
 * get semitone routes moved to pitch and millisecond amounts turned into octaves, and repeated
 * routes are merged in all three. Renaming has to come first, because the conversion looks modules
 * up by id. The changes in a bank's directions name routes too, so they are rewritten with them,
 * using the sums recorded while pitch routes were merged. Nested objects are edited in place; the
 * top object is replaced at the end.
 */
#include "patch/PatchMigration.h"
#include "patch/Patch.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kt
{
namespace
{
// Booleans and numeric text do not count, although a juce::var would convert both to a number.
bool isJsonNumber (const juce::var& v) { return v.isInt() || v.isInt64() || v.isDouble(); }

double numberOrZero (const juce::var& v) { return isJsonNumber (v) ? static_cast<double> (v) : 0.0; }

// An item without an id adds an empty string, which cannot match a reserved name.
void collectIds (const juce::var& list, juce::StringArray& ids)
{
    if (auto* items = list.getArray())
        for (auto& item : *items)
            ids.add (item.getProperty ("id", {}).toString());
}

namespace keys
{
const juce::Identifier amount ("amount");
const juce::Identifier from ("from");
const juce::Identifier fx ("fx");
const juce::Identifier id ("id");
const juce::Identifier modules ("modules");
const juce::Identifier modulations ("modulations");
const juce::Identifier sends ("sends");
const juce::Identifier to ("to");
const juce::Identifier type ("type");
} // namespace keys

// The module objects of a document by id, looked up once for all the routes of an upgrade.
// The first of equal ids wins, searched as modules, fx, then the fx of each send.
class ModuleIndex
{
public:
    explicit ModuleIndex (const juce::var& document)
    {
        add (document.getProperty (keys::modules, {}), 0);
        add (document.getProperty (keys::fx, {}), 1);
        if (auto* sends = document.getProperty (keys::sends, {}).getArray())
            for (auto& send : *sends)
                add (send.getProperty (keys::fx, {}), 1);
    }

    // The module object with that id and the side of the catalogue its list belongs to.
    juce::var find (const juce::String& id, int& side) const
    {
        const auto found = byId.find (id);
        // On a miss the side is left as the caller set it, and the void result is what tells the
        // caller.
        if (found == byId.end())
            return {};
        side = found->second.side;
        return found->second.module;
    }

    // The object of that id in the voice's own list of modules.
    juce::var voiceModule (const juce::String& id) const
    {
        // The voice's modules are added before the effects, so an effect with the same id cannot
        // hide one here.
        const auto found = byId.find (id);
        return found != byId.end() && found->second.side == 0 ? found->second.module : juce::var();
    }

private:
    struct Entry
    {
        juce::var module;
        int side = 0;
    };
    std::unordered_map<juce::String, Entry> byId;

    void add (const juce::var& list, int side)
    {
        // Copying a var that holds an object shares that object, so an entry keeps it alive and
        // sees later changes to its properties. The ids, however, are fixed when the index is
        // built, so a rename must happen before that.
        if (auto* items = list.getArray())
            for (auto& item : *items)
                if (item.getDynamicObject() != nullptr)
                    byId.emplace (item.getProperty (keys::id, {}).toString(), Entry { item, side });
    }
};

// A stored parameter value: the plain value, or the "value" of its object form.
juce::var storedParam (const juce::var& module, const juce::String& name)
{
    // A missing params object or a missing name gives void, because getProperty on a void var
    // returns the default it is given.
    auto value = module.getProperty ("params", {}).getProperty (name, {});
    if (value.getDynamicObject() != nullptr)
        value = value.getProperty ("value", {});
    return value;
}

// Tells whether a source swings to both sides of zero. convertAmounts needs this to know if the
// downward half of a route can stand in for the upward one.
bool isBipolarSource (const ModuleIndex& modules, const juce::String& source)
{
    if (source == "key" || source == "random" || source == "bend")
        return true;

    const auto module = modules.voiceModule (source);
    if (module.getDynamicObject() == nullptr)
        return false;

    const auto type = module.getProperty ("type", {}).toString();
    if (type == "lfo")
    {
        auto unipolar = storedParam (module, "unipolar");
        // An LFO that does not store the setting follows the catalogue's default, where a value
        // below 0.5 means off and so bipolar.
        if (unipolar.isVoid())
        {
            if (const auto* desc = findModuleDesc ("lfo", 0))
                if (const auto index = desc->paramIndex ("unipolar"); index >= 0)
                    return desc->params[(size_t) index].defaultValue < 0.5f;
            return true;
        }
        return ! static_cast<bool> (unipolar);
    }

    static const juce::StringArray bipolarTypes { "seq", "osc", "wavetable", "noise", "sample", "string", "pipe" };
    return bipolarTypes.contains (type);
}

// What the merged "semi" and "pitch" routes of one source and module contributed, kept apart. A
// change in the bank replaces only one of the two parts, so the other has to be added back to it.
struct MergedPitch
{
    double semiSum = 0.0;
    double pitchSum = 0.0;
};

// "osc1.semi" and "osc1.pitch" both give "osc1", so the two old routes share one key.
juce::String upToLastDot (const juce::String& text)
{
    const auto dot = text.lastIndexOfChar ('.');
    return dot < 0 ? text : text.substring (0, dot);
}
} // namespace

// Walks the whole tree and rewrites an id where it is defined and where it is referred to. Only
// strings under "id", "from", "to" and "target" are touched, so a name or a why that happens to
// contain the id stays as it is.
void renameIdReferences (juce::var& value, const juce::String& oldId, const juce::String& newId)
{
    if (auto* items = value.getArray())
    {
        for (auto& item : *items)
            renameIdReferences (item, oldId, newId);
        return;
    }

    auto* object = value.getDynamicObject();
    if (object == nullptr)
        return;

    auto& props = object->getProperties();
    for (int i = 0; i < props.size(); ++i)
    {
        const auto name = props.getName (i).toString();
        // Gives a pointer to the stored var, so the assignments below change the document itself
        // and not a copy.
        auto* property = props.getVarPointerAt (i);
        const bool isTarget = name == "target";

        if (property->isString() && (name == "id" || name == "from" || name == "to" || isTarget))
        {
            const auto text = property->toString();
            // Matches the bare id, or the id followed by a dot. The dot matters: renaming "bend"
            // must leave "bender.pitch" alone.
            if (text == oldId)
            {
                *property = newId;
            }
            else if (text.startsWith (oldId + "."))
            {
                *property = newId + text.substring (oldId.length());
            }
            else if (isTarget && text.startsWith ("mod."))
            {
                // A bank target such as "mod.bend>osc1.pitch" can hold the id on either side of
                // the arrow, so both are handled. For the source side, 4 is the length of "mod.":
                // with "bend" renamed to "bend_1", the text from position 8 on is ">osc1.pitch",
                // which gives "mod.bend_1>osc1.pitch".
                auto renamed = text.replace (">" + oldId + ".", ">" + newId + ".");
                if (renamed.startsWith ("mod." + oldId + ">"))
                    renamed = "mod." + newId + renamed.substring (4 + oldId.length());
                *property = renamed;
            }
            else if (isTarget && text.contains (">" + oldId + "."))
            {
                *property = text.replace (">" + oldId + ".", ">" + newId + ".");
            }
        }
        else
        {
            renameIdReferences (*property, oldId, newId);
        }
    }
}

namespace
{
// Converts one route and returns true if it rewrote the target or the amount. On false both are as
// they came in, which covers unknown modules, unknown parameters and parameters that need no
// conversion.
bool convertAmounts (const ModuleIndex& modules, const juce::String& source, juce::String& target, juce::var& amount,
                     juce::String* warning)
{
    const auto dot = target.indexOfChar ('.');
    const auto moduleId = dot < 0 ? target : target.substring (0, dot);
    const auto paramId = dot < 0 ? juce::String() : target.substring (dot + 1);

    int side = 0;
    const auto module = modules.find (moduleId, side);
    if (module.isVoid())
        return false;
    const auto* desc = findModuleDesc (module.getProperty ("type", {}).toString(), side);
    if (desc == nullptr)
        return false;
    const auto index = desc->paramIndex (paramId);
    if (index < 0)
        return false;
    const auto& param = desc->params[(size_t) index];

    // Only the name changes: the amount is kept as it is. The parameter must be whole and the
    // module must have a "pitch" to take the route over.
    if (paramId == "semi" && param.whole && desc->paramIndex ("pitch") >= 0)
    {
        target = moduleId + ".pitch";
        return true;
    }

    if (! isJsonNumber (amount) || param.scale != 1 || ! (param.logOffset > 0.0f))
        return false;

    const auto stored = storedParam (module, paramId);
    // The octaves depend on where the parameter rests, so the stored value is needed, or the
    // default if none is stored. It is limited to the range first, since an out-of-range value
    // would distort the ratio.
    double current = isJsonNumber (stored) ? static_cast<double> (stored) : static_cast<double> (param.defaultValue);
    const auto low = static_cast<double> (param.min);
    const auto high = static_cast<double> (param.max);
    current = juce::jlimit (low, high, current);
    const auto q = static_cast<double> (amount);
    const auto offset = static_cast<double> (param.logOffset);

    // Small amounts are ambiguous, since up to 6 could well be octaves already, so these are
    // converted but mentioned. An amount of 0 means the same in both units.
    if (warning != nullptr && q != 0.0 && std::abs (q) <= 6.0)
        *warning = "modulation " + source + " -> " + target + ": " + juce::String (q, 3)
                 + " was read as milliseconds, as older patches wrote it. If this file counts in octaves, write \"format\": 3 at its top.";

    const auto hi = juce::jlimit (low, high, current + q);
    const auto lo = juce::jlimit (low, high, current - q);

    double octaves = 0.0;
    // The amount is fitted to the swing that the range does not cut. With range 0..150, offset 1,
    // a value of 127 and an amount of 64, the upper end is cut at 150 but the lower one is 63:
    // -log2(64 / 128) = 1 octave. Otherwise the upper end is used: a value of 7 and an amount of
    // 24 give log2(32 / 8) = 2.
    if (isBipolarSource (modules, source) && hi != current + q && lo == current - q)
        octaves = -std::log2 ((lo + offset) / (current + offset));
    else
        octaves = std::log2 ((hi + offset) / (current + offset));

    // A ratio of zero or below has no finite logarithm; such a route gets 0 octaves, not an
    // infinity or a NaN.
    amount = std::isfinite (octaves) ? octaves : 0.0;
    return true;
}

// Routes from one source to one pitch become one route with the sum of their amounts (older
// patches could hold a "semi" and a "pitch" route side by side). The first route of a pair keeps
// the sum; the later ones are merged into it from the last to the first.
void mergePitchRoutes (juce::Array<juce::var>& routes, const std::vector<bool>& fromSemi,
                       std::map<juce::String, MergedPitch>& merged)
{
    // Grouped by source and target after conversion, when former "semi" routes already end in
    // ".pitch". The positions are added in rising order, so the front of a group is its first
    // route.
    std::map<std::pair<juce::String, juce::String>, std::vector<int>> groups;
    for (int i = 0; i < routes.size(); ++i)
    {
        auto* route = routes.getReference (i).getDynamicObject();
        if (route == nullptr)
            continue;
        const auto& to = route->getProperty (keys::to);
        const auto& from = route->getProperty (keys::from);
        if (to.isString() && from.isString() && to.toString().endsWith (".pitch"))
            groups[{ from.toString(), to.toString() }].push_back (i);
    }

    std::vector<bool> removed ((size_t) routes.size(), false);
    for (auto& [ends, members] : groups)
    {
        const auto i = members.front();
        auto* a = routes.getReference (i).getDynamicObject();
        // The index is unsigned, so the loop stops at 1. Groups have at least one member, which
        // keeps size() - 1 from wrapping, and a group of one skips the loop.
        for (auto k = members.size() - 1; k > 0; --k)
        {
            const auto j = members[k];
            auto* b = routes.getReference (j).getDynamicObject();
            // Read again on each turn, because the first route's amount grows as the others are
            // added to it.
            const auto amountA = numberOrZero (a->getProperty (keys::amount));
            const auto amountB = numberOrZero (b->getProperty (keys::amount));
            // Only a mix of the two old kinds is recorded. A "semi" route of 12 beside a "pitch"
            // route of 0.5 leaves one route of 12.5, with 12 in semiSum and 0.5 in pitchSum.
            if (fromSemi[(size_t) i] != fromSemi[(size_t) j])
            {
                auto& record = merged[ends.first + ">" + upToLastDot (ends.second)];
                record.semiSum += fromSemi[(size_t) i] ? amountA : amountB;
                record.pitchSum += fromSemi[(size_t) i] ? amountB : amountA;
            }
            a->setProperty (keys::amount, amountA + amountB);
            removed[(size_t) j] = true;
        }
    }

    if (std::find (removed.begin(), removed.end(), true) == removed.end())
        return;
    juce::Array<juce::var> kept;
    kept.ensureStorageAllocated (routes.size());
    for (int i = 0; i < routes.size(); ++i)
        if (! removed[(size_t) i])
            kept.add (routes.getReference (i));
    routes.swapWith (kept);
}
} // namespace

bool convertLegacyAmounts (const juce::var& document, const juce::String& source, juce::String& target,
                           juce::var& amount, juce::String* warning)
{
    // Builds the index for this single route. migrateLegacyAmounts builds it once and shares it,
    // which suits a whole document.
    return convertAmounts (ModuleIndex (document), source, target, amount, warning);
}

// The order matters: routes are converted, then merged, and only then are the bank's changes
// rewritten, because they need the sums that merging records.
void migrateLegacyAmounts (juce::var& document, juce::StringArray* messages)
{
    std::map<juce::String, MergedPitch> merged;
    const ModuleIndex modules (document);

    // A copied var shares its array, so the pointer taken from this temporary reaches the
    // document's own list, and edits to it land there.
    if (auto* routes = document.getProperty ("modulations", {}).getArray())
    {
        std::vector<bool> fromSemi ((size_t) routes->size(), false);

        for (int i = 0; i < routes->size(); ++i)
        {
            auto& route = routes->getReference (i);
            auto* object = route.getDynamicObject();
            if (object == nullptr || ! object->getProperty (keys::to).isString())
                continue;

            auto to = object->getProperty (keys::to).toString();
            // Noted before the conversion, which turns ".semi" into ".pitch" and so erases the
            // difference that mergePitchRoutes needs.
            fromSemi[(size_t) i] = to.endsWith (".semi");
            // A source that is no text is refused by the reader: nothing to convert.
            if (! object->getProperty (keys::from).isString())
                continue;
            const auto from = object->getProperty (keys::from).toString();
            auto amount = object->getProperty (keys::amount);
            juce::String warning;

            // The conversion works on local copies, which are written back only if it succeeded; a
            // refused route stays exactly as it was.
            if (convertAmounts (modules, from, to, amount, &warning))
            {
                if (messages != nullptr && warning.isNotEmpty())
                    messages->add (warning);
                object->setProperty (keys::to, to);
                object->setProperty (keys::amount, amount);
            }
        }

        mergePitchRoutes (*routes, fromSemi, merged);
    }

    if (auto* directions = document.getProperty ("bank", {}).getProperty ("directions", {}).getArray())
    {
        for (auto& direction : *directions)
        {
            auto* changes = direction.getProperty ("changes", {}).getArray();
            if (changes == nullptr)
                continue;

            for (auto& change : *changes)
            {
                auto* object = change.getDynamicObject();
                if (object == nullptr)
                    continue;
                const auto target = object->getProperty ("target").toString();
                if (! object->getProperty ("target").isString() || ! target.startsWith ("mod.") || ! target.containsChar ('>'))
                    continue;

                const auto arrow = target.indexOfChar ('>');
                // In "mod.lfo1>osc1.semi" the arrow is at 8, so the source is "lfo1" and the route
                // "osc1.semi".
                const auto source = target.substring (4, arrow);
                auto route = target.substring (arrow + 1);
                auto to = object->getProperty ("to");

                const auto found = merged.find (source + ">" + upToLastDot (route));
                // The change sets the amount of one old route, but the merged route now carries
                // both. With 12 from "semi" and 0.5 from "pitch", a change of the "semi" route to
                // 7 becomes 7.5, and a change of the "pitch" route to 1 becomes 13. This must run
                // before the conversion below, which renames ".semi".
                if (found != merged.end() && isJsonNumber (to))
                {
                    if (route.endsWith (".semi"))
                        to = static_cast<double> (to) + found->second.pitchSum;
                    else if (route.endsWith (".pitch"))
                        to = static_cast<double> (to) + found->second.semiSum;
                    // Written here already, since a route that ends in ".pitch" may need no
                    // conversion and would then lose the correction.
                    object->setProperty ("to", to);
                }

                // No warning text is asked for, so changes in the bank add no messages of their
                // own.
                if (convertAmounts (modules, source, route, to, nullptr))
                {
                    object->setProperty ("target", target.substring (0, arrow + 1) + route);
                    object->setProperty ("to", to);
                }
            }
        }
    }
}

namespace
{
// Copies of one route (the same source and target) become the first of them with the sum of
// their amounts, as the legacy upgrade does with its pitch routes: they sound the same, and each
// copy would otherwise cost the engine a route of its own for every voice (thousands of copies
// take a block far past its time). Routes whose ends or amount are not what the reader takes are
// left for it to refuse.
void mergeRepeatedRoutes (juce::var& document, juce::StringArray* messages)
{
    auto* routes = document.getProperty (keys::modulations, {}).getArray();
    if (routes == nullptr || routes->size() < 2)
        return;
    std::map<std::pair<juce::String, juce::String>, int> firstOf;
    std::map<int, int> copies;
    std::vector<bool> removed ((size_t) routes->size(), false);
    for (int i = 0; i < routes->size(); ++i)
    {
        auto* route = routes->getReference (i).getDynamicObject();
        if (route == nullptr)
            continue;
        const auto& from = route->getProperty (keys::from);
        const auto& to = route->getProperty (keys::to);
        const auto& amount = route->getProperty (keys::amount);
        if (! from.isString() || ! to.isString() || ! isJsonNumber (amount))
            continue;
        // The first route of a pair claims the entry; a later one finds it there and gets the
        // position of the first in at->second.
        const auto [at, fresh] = firstOf.try_emplace ({ from.toString(), to.toString() }, i);
        if (fresh)
            continue;
        auto* first = routes->getReference (at->second).getDynamicObject();
        const auto sum = first->getProperty (keys::amount);
        // Whole amounts stay whole: 2 and 3 give the integer 5, while 2 and 0.5 give the double
        // 2.5.
        const bool whole = ! sum.isDouble() && ! amount.isDouble();
        first->setProperty (keys::amount, whole ? juce::var (static_cast<juce::int64> (sum) + static_cast<juce::int64> (amount))
                                                : juce::var (static_cast<double> (sum) + static_cast<double> (amount)));
        removed[(size_t) i] = true;
        // Counts the routes merged away, without the first. Three equal routes give 2 here, and
        // the message adds 1 to name all three.
        ++copies[at->second];
    }
    if (copies.empty())
        return;
    juce::Array<juce::var> kept;
    kept.ensureStorageAllocated (routes->size());
    for (int i = 0; i < routes->size(); ++i)
        if (! removed[(size_t) i])
            kept.add (routes->getReference (i));
    if (messages != nullptr)
    {
        int merged = 0;
        for (const auto& entry : copies)
            merged += entry.second;
        // The keys of copies are positions in the old list, so the message has to be built before
        // the swap below.
        const auto& route = routes->getReference (copies.begin()->first);
        messages->add (copies.size() == 1
                           ? "modulation " + route.getProperty (keys::from, {}).toString() + " -> "
                                 + route.getProperty (keys::to, {}).toString() + ": " + juce::String (merged + 1)
                                 + " copies of one route are one route now, with the sum of their amounts."
                           : juce::String (merged) + " modulations were copies of others (the same source and target): "
                                 "each is merged into the first, with the sum of their amounts.");
    }
    routes->swapWith (kept);
}
} // namespace

// A document that is no object, or whose format is not a whole number from 1 to 3, is returned
// untouched, without a new format written into it.
void migratePatch (juce::var& document, juce::StringArray* messages)
{
    auto* object = document.getDynamicObject();
    if (object == nullptr)
        return;

    // A document without a format counts as the oldest one and gets all the steps.
    int format = 1;
    if (object->hasProperty ("format"))
    {
        const auto value = object->getProperty ("format");
        if (! isJsonNumber (value))
            return;
        const auto number = static_cast<double> (value);
        // Refuses values such as 2.5, 0 and 4. Format 3 passes, as its repeated routes are still
        // merged below.
        if (number != std::trunc (number) || number < 1.0 || number > 3.0)
            return;
        format = static_cast<int> (number);
    }

    if (format == 1)
    {
        juce::StringArray ids;
        collectIds (document.getProperty ("modules", {}), ids);
        collectIds (document.getProperty ("macros", {}), ids);
        collectIds (document.getProperty ("sends", {}), ids);
        collectIds (document.getProperty ("fx", {}), ids);
        if (auto* sends = document.getProperty ("sends", {}).getArray())
            for (auto& send : *sends)
                collectIds (send.getProperty ("fx", {}), ids);

        // Holds the ids of all lists together, since a new name must not collide with a module, a
        // macro, a send or an effect.
        std::unordered_set<juce::String> taken (ids.begin(), ids.end());
        for (auto reserved : { "aftertouch", "expression", "breath", "bend" })
        {
            if (taken.count (reserved) == 0)
                continue;
            juce::String renamed;
            // Takes the first free number: if "bend" and "bend_1" are both in use, "bend" becomes
            // "bend_2". The set is finite, so a free name is found.
            for (int n = 1;; ++n)
            {
                renamed = juce::String (reserved) + "_" + juce::String (n);
                if (taken.count (renamed) == 0)
                    break;
            }
            taken.insert (renamed);
            renameIdReferences (document, reserved, renamed);
        }
    }

    // The legacy step comes before the merge of repeats, which could otherwise add up amounts
    // still in milliseconds; the conversion to octaves is not linear, so the result would differ.
    if (format <= 2)
        migrateLegacyAmounts (document, messages);
    mergeRepeatedRoutes (document, messages);

    // A new object puts "format" first, as properties keep the order in which they are added. The
    // old format is left out of the copy, or it would overwrite the 3.
    auto upgraded = new juce::DynamicObject();
    upgraded->setProperty ("format", 3);
    auto& props = object->getProperties();
    for (int i = 0; i < props.size(); ++i)
        if (props.getName (i) != juce::Identifier ("format"))
            upgraded->setProperty (props.getName (i), props.getValueAt (i));

    // Has to come last: the assignment may release the old top object, and both object and props
    // still point into it until here.
    document = juce::var (upgraded);
}
} // namespace kt
