#pragma once

#include "../changes/DispatchFixtures.h"
#include "Conversation.h"
#include "assistant/SearchIndex.h"

#include <cmath>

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

// The level of the send of that id, in dB; NaN when the patch has none.
inline double sendLevel (const juce::var& patch, const juce::String& id)
{
    if (const auto* sends = patch.getProperty ("sends", {}).getArray())
        for (const auto& send : *sends)
            if (send.getProperty ("id", {}).toString() == id)
                return (double) send.getProperty ("level_db", {});
    return std::nan ("");
}

// The id of the mod wheel's macro in the patch; empty when there is none.
inline juce::String wheelMacro (const juce::var& patch)
{
    if (const auto* macros = patch.getProperty ("macros", {}).getArray())
        for (const auto& m : *macros)
            if ((bool) m.getProperty ("wheel", false))
                return m.getProperty ("id", {}).toString();
    return {};
}

// The position of the patch's knob of that id, 0 to 1; -1 when it has none.
inline double knobOf (const juce::var& patch, const juce::String& id)
{
    if (const auto* macros = patch.getProperty ("macros", {}).getArray())
        for (const auto& m : *macros)
            if (m.getProperty ("id", {}).toString() == id)
                return (double) m.getProperty ("value", {});
    return -1.0;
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

    // Indexes the bank's own sounds too, as the program does, so that a request for another
    // sound can be told where to find one.
    void indexWholeBank()
    {
        std::vector<BankSound> sounds;
        for (const auto& file : juce::File (MARLIN_BANK_DIR).findChildFiles (juce::File::findFiles, false, "*.json"))
            if (file.getFileName() != "directions.json" && file.getFileName() != "aliases.json")
                sounds.push_back ({ file.getFileNameWithoutExtension(), file.loadFileAsString() });
        const auto bank = juce::File (MARLIN_BANK_DIR);
        buildSearchIndex (index, sounds, bank.getChildFile ("directions.json").loadFileAsString(),
                          bank.getChildFile ("aliases.json").loadFileAsString());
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

// The wording leaves the patch as the plain request does on that sound, and the plain request does
// change it: two refusals, or two requests that move nothing, would compare equal and prove nothing.
inline void expectSaidAsPlain (BankConversation& t, const juce::String& sound, const juce::String& plain, const juce::String& wording,
                               const juce::String& first = {})
{
    SCOPED_TRACE (sound + ": \"" + wording + "\" as \"" + plain + "\"" + (first.isEmpty() ? juce::String() : " after \"" + first + "\""));
    // Said after a first request, the wording is a follow-up to it.
    const auto steps = [&first] (const juce::String& last)
    { return first.isEmpty() ? juce::StringArray { last } : juce::StringArray { first, last }; };
    juce::String start = juce::JSON::toString (loadedSound (sound), true);
    if (first.isNotEmpty())
    {
        t.play (sound, { first });
        start = juce::JSON::toString (t.host.patch(), true);
    }
    t.play (sound, steps (plain));
    ASSERT_NE (t.answer.outcome, Outcome::refused) << t.answer.reply;
    const auto expected = juce::JSON::toString (t.host.patch(), true);
    ASSERT_NE (expected, start) << "the plain request changed nothing: " << t.answer.reply;
    t.play (sound, steps (wording));
    EXPECT_NE (t.answer.outcome, Outcome::refused) << t.answer.reply;
    EXPECT_EQ (juce::JSON::toString (t.host.patch(), true), expected) << t.answer.reply;
}

// "aenv.decay" in the patch, the value the catalogue gives when the patch leaves it out as 0.
inline double valueAt (const juce::var& patch, const juce::String& path)
{
    return (double) paramIn (patch, path.upToFirstOccurrenceOf (".", false, false),
                             path.fromFirstOccurrenceOf (".", false, false));
}

// "macro.<id>" is a knob's position, "route.<from>><to>" a route's amount, "send.<id>" a send's
// level in dB, "<id>.<param>" a setting; `missing` where the patch leaves the setting out. A setting that is a word reads as
// that word's hash, so that what it became can be compared.
inline double pathValue (const juce::var& patch, const juce::String& path, double missing = std::nan (""))
{
    const auto head = path.upToFirstOccurrenceOf (".", false, false);
    const auto rest = path.fromFirstOccurrenceOf (".", false, false);
    if (head == "macro")
    {
        if (const auto* macros = patch.getProperty ("macros", {}).getArray())
            for (const auto& m : *macros)
                if (m.getProperty ("id", {}).toString() == rest)
                    return (double) m.getProperty ("value", {});
        return std::nan ("");
    }
    if (head == "route")
        return routeAmount (patch, rest.upToFirstOccurrenceOf (">", false, false), rest.fromFirstOccurrenceOf (">", false, false));
    if (head == "send")
        return sendLevel (patch, rest);
    const auto v = paramIn (patch, head, rest);
    if (v.isVoid())
        return missing;
    return v.isString() ? (double) v.toString().hashCode() : (double) v;
}

// How many modules the voice and the effects chain hold together.
inline int partCount (const juce::var& patch)
{
    int n = 0;
    for (const char* list : { "modules", "fx" })
        if (const auto* parts = patch.getProperty (list, {}).getArray())
            n += parts->size();
    return n;
}

// How many modules of the type the patch's voice holds.
inline int modulesOfType (const juce::var& patch, const juce::String& type)
{
    int n = 0;
    if (const auto* modules = patch.getProperty ("modules", {}).getArray())
        for (const auto& m : *modules)
            n += m.getProperty ("type", {}).toString() == type ? 1 : 0;
    return n;
}

// A request on a factory sound with the settings it must move and the ones it must leave as loaded.
struct MovedAndKeptCase
{
    const char* sound;
    const char* request;
    std::vector<const char*> moved; // must change
    std::vector<const char*> kept;  // must stay as loaded
};

inline void expectMovedAndKept (const MovedAndKeptCase& c, const juce::var& after)
{
    const auto before = loadedSound (c.sound);
    for (const auto* path : c.moved)
        EXPECT_NE (valueAt (after, path), valueAt (before, path)) << path << " did not move";
    for (const auto* path : c.kept)
        EXPECT_EQ (valueAt (after, path), valueAt (before, path)) << path << " moved";
}

// Plays each case's request on its sound as loaded and checks what it moved and what it kept.
inline void playEachMovedAndKept (BankConversation& conversation, const std::vector<MovedAndKeptCase>& cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        conversation.play (c.sound, { c.request });
        ASSERT_TRUE (conversation.answer.handled) << conversation.answer.reply;
        expectMovedAndKept (c, conversation.host.patch());
    }
}
// A request and the lever it must move on a factory sound, the way the player asked for it.
struct Lever
{
    const char* sound;
    const char* request;
    const char* title; // contained in the card's title; empty: not checked
    const char* path;  // as pathValue reads it: "<id>.<param>", or "send.<id>" for a send's level
    int way;           // +1 up, -1 down
};

// The request is heard as typed (no refusal, no correction into another word) and moves its lever.
inline void expectLever (BankConversation& t, const Lever& c)
{
    SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
    t.play (c.sound, { c.request });
    EXPECT_NE (t.answer.outcome, Outcome::refused) << t.answer.reply;
    if (t.answer.outcome == Outcome::refused)
        return;
    EXPECT_FALSE (t.answer.reply.contains ("Understood")) << t.answer.reply;
    if (juce::String (c.title).isNotEmpty())
    {
        EXPECT_TRUE (t.host.record.title.contains (c.title)) << t.host.record.title;
    }
    const double before = pathValue (loadedSound (c.sound), c.path, 0.0);
    const double after = pathValue (t.host.patch(), c.path, 0.0);
    EXPECT_GT ((after - before) * c.way, 0.0) << t.host.record.title << ": " << before << " -> " << after;
}
} // namespace kt::test
