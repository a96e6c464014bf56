#pragma once

#include "../changes/DispatchFixtures.h"
#include "Conversation.h"
#include "assistant/SearchIndex.h"

namespace kt::test
{
inline juce::var loadedSound (const juce::String& stem)
{
    return changes::dispatch::factorySound ((stem + ".json").toRawUTF8());
}

inline juce::var paramIn (const juce::var& patch, const juce::String& id, const juce::String& name)
{
    return changes::dispatch::param (changes::dispatch::moduleById (patch, id), name);
}

// The amount of the route from `from` to `to`; 0 when the patch has none.
inline double routeAmount (const juce::var& patch, const juce::String& from, const juce::String& to)
{
    if (const auto* routes = patch.getProperty ("modulations", {}).getArray())
        for (const auto& r : *routes)
            if (r.getProperty ("from", {}).toString() == from && r.getProperty ("to", {}).toString() == to)
                return (double) r.getProperty ("amount", {});
    return 0.0;
}

// A conversation on factory sounds through the real dispatcher, with the bank's direction
// phrases read by words alone, as without the search model: the nearest-direction fallback is
// there to take a request the parser misses.
struct BankConversation : public Conversation
{
    SearchIndex index;
    Cascade withBank { &host, &index };

    BankConversation()
    {
        buildSearchIndex (index, {}, juce::File (MARLIN_BANK_DIR).getChildFile ("directions.json").loadFileAsString(), "");
        host.dispatch = [] (const juce::var& document, const commands::Change& change)
        { return changes::dispatchChange (document, change); };
    }

    // Loads the sound and says each step in turn; `answer` holds what the last one came to.
    void play (const juce::String& stem, const juce::StringArray& steps)
    {
        host.load (loadedSound (stem), stem);
        host.changes.clear();
        host.moves.clear();
        for (const auto& s : steps)
        {
            host.calls.clear();
            answer = withBank.handleRequest (s);
        }
    }
};
} // namespace kt::test
