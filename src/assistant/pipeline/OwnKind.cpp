#include "assistant/pipeline/OwnKind.h"

#include "assistant/commands/ChangeParser.h"
#include "assistant/commands/DocumentQueries.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/Words.h"
#include "assistant/pipeline/MacroTurns.h"

#include <algorithm>
#include <vector>

namespace kt
{
namespace
{
// The words the sound says of itself: its name, its family and its tags.
juce::StringArray ownWords (const juce::var& document)
{
    juce::StringArray own;
    const auto add = [&own] (const juce::var& text)
    {
        for (const auto& w : commands::tokenize (text.toString()))
            own.addIfNotAlreadyThere (w);
    };
    const auto bank = document.getProperty ("bank", {});
    add (document.getProperty ("name", {}));
    add (bank.getProperty ("family", {}));
    if (const auto* tags = bank.getProperty ("tags", {}).getArray())
        for (const auto& tag : *tags)
            add (tag);
    return own;
}

// Each word of the kind is one the sound says, alone or as its plural ("drum" of "drums").
bool saysKind (const juce::StringArray& own, const juce::StringArray& kind)
{
    return std::all_of (kind.begin(), kind.end(), [&own] (const juce::String& w) { return own.contains (w) || own.contains (w + "s"); });
}
} // namespace

juce::String withoutOwnKind (const juce::var& document, const juce::String& clause)
{
    const auto own = ownWords (document);
    if (own.isEmpty())
        return {};
    std::vector<juce::StringArray> kinds;
    if (const auto* names = languageData().getProperty ("sound_kinds", {}).getProperty ("names", {}).getArray())
        for (const auto& name : *names)
            if (auto kind = commands::tokenize (name.toString()); ! kind.isEmpty() && saysKind (own, kind))
                kinds.push_back (std::move (kind));
    // The longest kind first: "kick drum" goes whole, not as "kick" and a "drum" left over.
    std::stable_sort (kinds.begin(), kinds.end(), [] (const auto& a, const auto& b) { return a.size() > b.size(); });

    // The sound's whole name is this sound as well ("on the music box" on Music Box), before its
    // words one by one.
    if (auto name = commands::tokenize (document.getProperty ("name", {}).toString()); name.size() > 1)
        kinds.insert (kinds.begin(), std::move (name));

    auto rest = commands::tokenize (clause);
    bool removed = false;
    // A kind that is also a module's own id ("keys" on Lo-Fi Keys) may be that part: a setting
    // said with it is left to the part's name.
    const auto ids = commands::moduleIds (document);
    bool partNamed = false;
    // "slower attack on the strings": the words that tied the kind to the change go with it, or
    // the change is left ending in "on the" and is read as nothing.
    const auto removeWithTie = [&rest] (int at, int length)
    {
        static const juce::StringArray determiners { "the", "this", "these", "my", "that" };
        static const juce::StringArray ties { "on", "for", "of", "in", "to" };
        int from = at;
        if (from > 0 && determiners.contains (rest[from - 1]))
            --from;
        if (from > 0 && ties.contains (rest[from - 1]) && from - 1 > 0)
            --from;
        rest.removeRange (from, at + length - from);
        return from;
    };
    for (const auto& kind : kinds)
        for (int i = 0; i + kind.size() <= rest.size();)
        {
            bool here = true;
            for (int k = 0; k < kind.size() && here; ++k)
                here = rest[i + k] == kind[k];
            if (! here)
            {
                ++i;
                continue;
            }
            i = removeWithTie (i, kind.size());
            removed = true;
            partNamed = partNamed || ids.contains (kind.joinIntoString ("_"));
        }
    // The words of the sound's own name are this sound too ("wider section" on Brass Section).
    for (const auto& w : commands::tokenize (document.getProperty ("name", {}).toString()))
        for (const auto& said : { w, w + "s" })
            if (const int at = rest.indexOf (said); w.length() >= 4 && rest.size() > 1 && at >= 0)
            {
                removeWithTie (at, 1);
                removed = true;
            }
    if (! removed || rest.isEmpty())
        return {};
    const auto text = rest.joinIntoString (" ");
    const auto change = commands::parseChange (text);
    // What is left is a quality, a setting of this sound ("shorter release on the pad") or one of its
    // own knobs ("bigger drum" where a knob is called Size).
    return (change && (change->quality || (change->setting.isNotEmpty() && ! partNamed)))
                   || findMacroTurn (document, text, false)
               ? text
               : juce::String();
}
} // namespace kt
