/*
 * Edits the patch document, a tree of shared juce::var objects, in place. Most edits fetch a list
 * through getOrCreateArray, check the index or look for an id, then change the list and drop the
 * links that the change would leave dangling. New ids come from uniqueId, which asks idExists
 * about the whole document. Only setModulePos also updates the typed patch in a PatchState; after
 * the other edits that patch still shows the earlier state until the document is read into it
 * again. Bad indices and documents that are not objects are mostly ignored silently, while
 * functions that return text report through it.
 */
#include "patch/PatchEdits.h"
#include "patch/UnicodeText.h"

#include <cmath>

namespace kt
{
namespace
{
// Gives an empty string for an element that is not an object or has no id.
juce::String idOf (const juce::var& element) { return element.getProperty ("id", {}).toString(); }

// Nearest whole number, halves to the even neighbour.
int roundHalfEven (float value)
{
    // Examples: 2.5 has an even floor and stays 2, 3.5 has an odd floor and becomes 4, and -1.5
    // has floor -2 and becomes -2. NaN and infinities give 0.
    const auto x = static_cast<double> (value);
    if (! std::isfinite (x))
        return 0;
    // The limits lie just inside the int range, so the cast at the end cannot overflow.
    const auto clamped = juce::jlimit (-2147483000.0, 2147483000.0, x);
    const auto low = std::floor (clamped);
    const auto diff = clamped - low;
    auto result = low;
    if (diff > 0.5 || (diff == 0.5 && std::fmod (low, 2.0) != 0.0))
        result = low + 1.0;
    return static_cast<int> (result);
}

// Covers the ASCII blanks and the Unicode space separators, including the no-break space U+00A0
// and the ideographic space U+3000.
bool isSpace (juce::juce_wchar c)
{
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A)
        || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

juce::String trimSpaces (const juce::String& text)
{
    // Advancing the pointer skips leading spaces without a copy; the String built from it then
    // holds the rest, which is shortened from the end.
    auto start = text.getCharPointer();
    while (! start.isEmpty() && isSpace (*start))
        ++start;
    juce::String out (start);
    while (out.isNotEmpty() && isSpace (out.getLastCharacter()))
        out = out.dropLastCharacters (1);
    return out;
}

// Accepts a null list, so callers can pass the result of getOrCreateArray unchecked.
void removeWhere (juce::Array<juce::var>* list, const std::function<bool (const juce::var&)>& test)
{
    if (list == nullptr)
        return;
    // Runs from the end because a removal shifts the later elements down; going forwards would
    // skip the one after each removed element.
    for (int i = list->size() - 1; i >= 0; --i)
        if (test (list->getReference (i)))
            list->remove (i);
}

// Takes the module id out of a link target: "vca1.in" gives "vca1", and a text without a dot comes
// back whole.
juce::String beforeFirstDot (const juce::String& text)
{
    const auto dot = text.indexOfChar ('.');
    return dot < 0 ? text : text.substring (0, dot);
}
} // namespace

// Returns null for an unknown chain, send or module index. The pointer leads into a vector of the
// patch, so it must not be kept across a change to that list.
const PatchModule* findModule (const PatchState& state, const ParamTarget& target)
{
    const std::vector<PatchModule>* list = nullptr;
    const auto& patch = state.patch;
    if (target.chain == 0)
        list = &patch.modules;
    else if (target.chain == 1)
        list = &patch.fx;
    else if (target.chain == 2 && target.send >= 0 && target.send < (int) patch.sends.size())
        list = &patch.sends[(size_t) target.send].fx;

    if (list == nullptr || target.module < 0 || target.module >= (int) list->size())
        return nullptr;
    return &(*list)[(size_t) target.module];
}

PatchModule* findModule (PatchState& state, const ParamTarget& target)
{
    // The static_cast selects the const overload; without it this function would call itself
    // forever. Casting const away is allowed because the caller's state is not const.
    return const_cast<PatchModule*> (findModule (static_cast<const PatchState&> (state), target));
}

// The document's counterpart of findModule, with the same addressing. A bad address gives a void
// var. The returned var shares its object with the document, so setting a property through it
// changes the document.
juce::var chainVar (const juce::var& document, const ParamTarget& target)
{
    juce::var list;
    if (target.chain == 0)
        list = document.getProperty ("modules", {});
    else if (target.chain == 1)
        list = document.getProperty ("fx", {});
    else if (target.chain == 2)
    {
        auto* sends = document.getProperty ("sends", {}).getArray();
        if (sends == nullptr || target.send < 0 || target.send >= sends->size())
            return {};
        list = sends->getReference (target.send).getProperty ("fx", {});
    }

    auto* items = list.getArray();
    if (items == nullptr || target.module < 0 || target.module >= items->size())
        return {};
    return items->getReference (target.module);
}

// Null means that the document is not an object or the key is empty. Otherwise the list exists
// afterwards: a missing property, or one holding something other than an array, is replaced by an
// empty array. Calling this is therefore a write, even when the caller only wants to read.
juce::Array<juce::var>* getOrCreateArray (juce::var& document, const juce::String& key)
{
    auto* object = document.getDynamicObject();
    if (object == nullptr || key.isEmpty())
        return nullptr;

    const juce::Identifier name (key);
    if (! object->getProperty (name).isArray())
        object->setProperty (name, juce::var (juce::Array<juce::var>()));
    // The pointer refers to the array held by the document, so it lasts only while that property
    // keeps the same array.
    return object->getProperty (name).getArray();
}

// The document stores positions as whole numbers: the point (12.5, 7.6) becomes [12, 8].
juce::var posVar (juce::Point<float> point)
{
    juce::Array<juce::var> xy;
    xy.add (roundHalfEven (point.x));
    xy.add (roundHalfEven (point.y));
    return xy;
}

// Lists the voice modules first, then the master effects, then the effects of each send in order.
// Missing lists are created on the way, and sends that are not objects are skipped, so no entry is
// null.
std::vector<juce::Array<juce::var>*> moduleLists (juce::var& document)
{
    std::vector<juce::Array<juce::var>*> lists;
    if (document.getDynamicObject() == nullptr)
        return lists;

    lists.push_back (getOrCreateArray (document, "modules"));
    lists.push_back (getOrCreateArray (document, "fx"));
    if (auto* sends = document.getProperty ("sends", {}).getArray())
        for (auto& send : *sends)
            if (send.getDynamicObject() != nullptr)
                lists.push_back (getOrCreateArray (send, "fx"));
    return lists;
}

// Modules, effects, macros and sends share one set of names, so an id taken by any of them is
// taken for the rest. Built-in source names are not covered. The search goes through moduleLists
// and may therefore add empty lists to the document.
bool idExists (juce::var& document, const juce::String& id)
{
    for (auto* list : moduleLists (document))
        for (auto& element : *list)
            if (idOf (element) == id)
                return true;

    for (auto key : { "macros", "sends" })
        if (auto* list = document.getProperty (key, {}).getArray())
            for (auto& element : *list)
                if (idOf (element) == id)
                    return true;

    return false;
}

juce::String uniqueId (juce::var& document, const juce::String& stem)
{
    auto base = stem;
    // The underscore keeps the counter apart from a stem ending in a digit: "macro" gives
    // "macro1", but "osc2" gives "osc2_1" rather than "osc21".
    if (base.isNotEmpty() && base.getLastCharacter() >= '0' && base.getLastCharacter() <= '9')
        base += "_";

    // Takes the lowest free number, so gaps are filled: with "macro1" and "macro3" present the
    // result is "macro2". The loop ends because a document holds a finite number of ids.
    for (int n = 1;; ++n)
    {
        const auto candidate = base + juce::String (n);
        if (! idExists (document, candidate))
            return candidate;
    }
}

void setExpressionPos (juce::var& document, bool hasPos, juce::Point<float> pos)
{
    auto* object = document.getDynamicObject();
    if (object == nullptr)
        return;
    auto expression = new juce::DynamicObject();
    if (hasPos)
        expression->setProperty ("pos", posVar (pos));
    // The var takes ownership of the new object. Without a position, an empty object is still
    // stored, so the property remains present.
    object->setProperty ("expression", juce::var (expression));
}

void setModulePos (PatchState& state, const juce::String& id, juce::Point<float> point)
{
    // This reserved id stands for the expression block, which is not in the module list and keeps
    // its position in fields of its own.
    if (id == "@expression")
    {
        state.patch.hasExpression = true;
        state.patch.expressionPos = std::array<float, 2> { point.x, point.y };
        setExpressionPos (state.document, true, point);
        return;
    }

    for (auto& m : state.patch.modules)
    {
        if (m.id == id)
        {
            // The typed patch keeps the exact floats, while the document gets them rounded by
            // posVar, so the two may differ by up to half a unit.
            m.pos[0] = point.x;
            m.pos[1] = point.y;
            m.hasPos = true;
        }
    }

    if (auto* modules = state.document.getProperty ("modules", {}).getArray())
    {
        for (auto& element : *modules)
        {
            if (idOf (element) == id)
            {
                if (auto* object = element.getDynamicObject())
                    object->setProperty ("pos", posVar (point));
                break;
            }
        }
    }
}

void setModuleFile (juce::var& document, const juce::String& id, const juce::String& path)
{
    if (auto* modules = document.getProperty ("modules", {}).getArray())
        for (auto& element : *modules)
            if (auto* object = element.getDynamicObject(); object != nullptr && idOf (element) == id)
            {
                // An empty path removes the property instead of storing an empty string.
                if (path.isNotEmpty())
                    object->setProperty ("file", path);
                else
                    object->removeProperty ("file");
            }
}

juce::String addMacro (juce::var& document, float value)
{
    auto* macros = getOrCreateArray (document, "macros");
    if (macros == nullptr)
        return {};

    const auto id = uniqueId (document, "macro");
    // Fetched again because uniqueId may have added lists to the document in the meantime.
    macros = getOrCreateArray (document, "macros");
    auto macro = new juce::DynamicObject();
    macro->setProperty ("id", id);
    // The name counts the macros while the id fills gaps, so their numbers can differ: if only
    // "macro2" is left, the new macro has the id "macro1" and the name "Macro 2".
    macro->setProperty ("name", "Macro " + juce::String (macros->size() + 1));
    macro->setProperty ("value", static_cast<double> (value));
    macros->add (juce::var (macro));
    return id;
}

juce::String addSend (juce::var& document)
{
    if (getOrCreateArray (document, "sends") == nullptr)
        return {};

    // The id is chosen before the send is appended, and the new bus starts at -6 dB with an empty
    // effect list.
    const auto id = uniqueId (document, "send");
    auto send = new juce::DynamicObject();
    send->setProperty ("id", id);
    send->setProperty ("level_db", -6);
    send->setProperty ("fx", juce::var (juce::Array<juce::var>()));
    getOrCreateArray (document, "sends")->add (juce::var (send));
    return id;
}

// Returns an empty string on success, also when the name already fits, and otherwise a message for
// the user. The document keeps its old id on failure.
juce::String renameSend (juce::var& document, int index, const juce::String& typedName)
{
    auto* sends = getOrCreateArray (document, "sends");
    if (sends == nullptr || index < 0 || index >= sends->size() || sends->getReference (index).getDynamicObject() == nullptr)
        return "No such send bus.";

    const auto trimmed = trimSpaces (typedName);
    juce::String id;
    // Letters and digits are folded to lower case, and each run of other characters after the
    // first letter or digit becomes one underscore: "My  Verb!" gives "my_verb_", and the loop
    // below strips the last underscore. A typed dot cannot reach the id, which matters because a
    // dot separates id and input in link targets.
    for (auto p = trimmed.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = foldToLower (p.getAndAdvance());
        if (isLetterOrDigit (c))
            id += juce::String::charToString (c);
        else if (id.isNotEmpty() && ! id.endsWithChar ('_'))
            id += "_";
    }
    while (id.endsWithChar ('_'))
        id = id.dropLastCharacters (1);

    if (id.isEmpty())
        return "A send bus needs a name.";

    auto send = sends->getReference (index);
    // Must come before the duplicate check, since idExists would find this very send and refuse
    // its own name.
    if (idOf (send) == id)
        return {};

    if (idExists (document, id) || builtinSourceNames().contains (id))
        return "\"" + trimmed + "\" is already the name of something in this patch.";

    // The local var is a copy, but it shares the object with the list, so this changes the
    // document.
    send.getDynamicObject()->setProperty ("id", id);
    return {};
}

// The main input "in" is written as the bare module id, other inputs as "id.input". An existing
// cable between the same ends makes the call do nothing.
void addConnection (juce::var& document, const juce::String& from, const juce::String& to, const juce::String& input)
{
    auto* cables = getOrCreateArray (document, "connections");
    if (cables == nullptr)
        return;

    const auto fullTarget = to + "." + input;
    for (auto& cable : *cables)
    {
        if (cable.getProperty ("from", {}).toString() != from)
            continue;
        const auto cableTo = cable.getProperty ("to", {}).toString();
        // A cable to "in" may be present in either spelling, so for "vca1" and "in" both "vca1.in"
        // and "vca1" count as the same target.
        if (cableTo == fullTarget || (input == "in" && cableTo == to))
            return;
    }

    auto cable = new juce::DynamicObject();
    cable->setProperty ("from", from);
    cable->setProperty ("to", input == "in" ? to : fullTarget);
    cables->add (juce::var (cable));
}

void removeMacro (juce::var& document, int index)
{
    auto* macros = getOrCreateArray (document, "macros");
    if (macros == nullptr || index < 0 || index >= macros->size())
        return;

    // The id is copied before the removal, because it is needed afterwards to drop the routes that
    // start from this macro.
    const auto id = idOf (macros->getReference (index));
    macros->remove (index);
    removeWhere (getOrCreateArray (document, "modulations"),
                 [&] (const juce::var& m) { return m.getProperty ("from", {}).toString() == id; });
}

void removeModule (juce::var& document, const juce::String& id)
{
    for (auto* list : moduleLists (document))
        removeWhere (list, [&] (const juce::var& m) { return idOf (m) == id; });

    auto touches = [&] (const juce::var& link)
    {
        // A source is compared whole, a target only up to its first dot. The same test therefore
        // serves cables ("vca1" or "vca1.in") and modulation routes ("vca1.param").
        return link.getProperty ("from", {}).toString() == id || beforeFirstDot (link.getProperty ("to", {}).toString()) == id;
    };
    removeWhere (getOrCreateArray (document, "connections"), touches);
    removeWhere (getOrCreateArray (document, "modulations"), touches);
}

void removeModulation (juce::var& document, int index)
{
    auto* routes = getOrCreateArray (document, "modulations");
    if (routes != nullptr && index >= 0 && index < routes->size())
        routes->remove (index);
}

void moveModule (juce::var& document, const juce::String& id, int delta)
{
    for (auto* list : moduleLists (document))
    {
        for (int i = 0; i < list->size(); ++i)
        {
            if (idOf (list->getReference (i)) != id)
                continue;
            // Computed in 64 bits so that a large delta cannot overflow. A target outside the list
            // leaves the order as it was, and a module never moves to another list.
            const auto j = static_cast<juce::int64> (i) + delta;
            // Swaps two places rather than shifting those between: moving a by 2 in a, b, c, d
            // gives c, b, a, d.
            if (j >= 0 && j < list->size())
                list->swap (i, static_cast<int> (j));
            return;
        }
    }
}

void removeExpression (juce::var& document)
{
    auto* object = document.getDynamicObject();
    if (object == nullptr)
        return;
    object->removeProperty ("expression");
    const auto& names = builtinSourceNames();
    // Routes from built-in sources go too, since Patch::usesBuiltinSources is true for such a
    // route even without an expression object.
    removeWhere (getOrCreateArray (document, "modulations"),
                 [&] (const juce::var& m) { return names.contains (m.getProperty ("from", {}).toString()); });
}

void setVoiceValue (juce::var& document, const juce::String& key, const juce::var& value)
{
    auto* object = document.getDynamicObject();
    if (object == nullptr || key.isEmpty())
        return;
    // A missing "voice", or one that is not an object, is replaced by an empty object first, so
    // the chained call below cannot meet null.
    if (object->getProperty ("voice").getDynamicObject() == nullptr)
        object->setProperty ("voice", juce::var (new juce::DynamicObject()));
    object->getProperty ("voice").getDynamicObject()->setProperty (key, value);
}

// Unlike setVoiceValue this creates nothing: a missing list, a bad index or a send that is not an
// object leaves the document unchanged.
void setSendValue (juce::var& document, int index, const juce::String& key, const juce::var& value)
{
    auto* sends = document.getProperty ("sends", {}).getArray();
    if (sends == nullptr || index < 0 || index >= sends->size() || key.isEmpty())
        return;
    if (auto* send = sends->getReference (index).getDynamicObject())
        send->setProperty (key, value);
}

void setTopLevelValue (juce::var& document, const juce::String& key, const juce::var& value)
{
    if (auto* object = document.getDynamicObject(); object != nullptr && key.isNotEmpty())
        object->setProperty (key, value);
}

void setModulation (juce::var& document, const juce::String& source, const juce::String& moduleId,
                    const juce::String& param, double amount)
{
    auto* routes = getOrCreateArray (document, "modulations");
    if (routes == nullptr)
        return;
    const auto to = moduleId + "." + param;
    for (const auto& route : *routes)
        if (route.getProperty ("from", {}).toString() == source && route.getProperty ("to", {}).toString() == to)
            return;
    auto* route = new juce::DynamicObject();
    route->setProperty ("from", source);
    route->setProperty ("to", to);
    // Rounds to thousandths: 0.12345 becomes 123.45, then 123, then 0.123. Halves go away from
    // zero here, unlike in roundHalfEven.
    route->setProperty ("amount", std::round (amount * 1000.0) / 1000.0);
    routes->add (juce::var (route));
}
} // namespace kt
