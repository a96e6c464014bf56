#include "assistant/pipeline/OwnKind.h"

#include "assistant/commands/ChangeParser.h"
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

    auto rest = commands::tokenize (clause);
    bool removed = false;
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
            rest.removeRange (i, kind.size());
            removed = true;
        }
    // The words of the sound's own name are this sound too ("wider section" on Brass Section),
    // where a quality is all that is left.
    for (const auto& w : commands::tokenize (document.getProperty ("name", {}).toString()))
        for (const auto& said : { w, w + "s" })
            if (w.length() >= 4 && rest.size() > 1 && rest.contains (said))
            {
                rest.removeString (said);
                removed = true;
            }
    if (! removed || rest.isEmpty())
        return {};
    const auto text = rest.joinIntoString (" ");
    const auto change = commands::parseChange (text);
    // "Bigger drum" where a knob is called Size: what is left turns the sound's own knob.
    return (change && change->quality) || findMacroTurn (document, text, false) ? text : juce::String();
}
} // namespace kt
