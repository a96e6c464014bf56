/*
 * Sends single value words such as "legato", "24 db" or "saw" through the setting request and
 * checks the reply. Each row parses its own small patch, applies the change to a working copy,
 * then compares message, title, changed paths and the value found in the resulting patch. The
 * vocabulary has to be in place before the first change runs, so it is created at the top of the
 * test and held to its end.
 */
#include "ChangeFixtures.h"

#include "assistant/changes/SettingRequests.h"
#include "assistant/changes/WordValues.h"
#include "assistant/commands/LanguageData.h"

#include <gtest/gtest.h>

namespace kt::changes
{
namespace
{
using fixtures::parse;

// Builds a set request whose value is a name instead of a number. With the default item the list
// stays empty, which stands for a request that names no module.
Change word (const char* value, const ChangeItem& item = {})
{
    auto c = fixtures::request (ChangeKind::set, {}, [value] (Change& r) { r.valueKind = ValueKind::named; r.value = value; });
    // Text alone is enough: an item that counts as empty but carries words is still passed on.
    if (! item.isEmpty() || item.text.isNotEmpty())
        c.items.push_back (item);
    return c;
}

TEST (WordValues, ModesKindsAndSlopes)
{
    const ScopedLanguageData vocabulary (fixtures::settingsVocabulary());
    const auto voice = [] (const char* mode) { return juce::String (R"({"voice": {"mode": ")") + mode + R"("}})"; };
    const auto filter = [] (const char* mode)
    { return juce::String (R"({"modules": [{"id": "f1", "type": "filter", "params": {"mode": ")") + mode + R"("}}]})"; };
    // Both the oscillator and the LFO can take "saw". Unnamed, the word goes to the oscillator's
    // wave; with the LFO named it becomes that module's ramp_down shape.
    const auto synth = R"({"modules": [{"id": "osc1", "type": "osc", "params": {"wave": "square"}}, {"id": "lfo1", "type": "lfo"},
                                       {"id": "f1", "type": "filter"}],
                           "connections": [{"from": "osc1", "to": "f1"}, {"from": "f1", "to": "out"}]})";
    // A row expects either a title with a path and a written value, or a message with those three
    // left empty.
    struct Case
    {
        juce::String patch;
        Change change;
        const char* title;
        const char* message;
        const char* path;
        const char* written;
    };
    // A slope word keeps the filter's kind, so bp12 with "24 db" gives bp24. A kind word does not
    // keep the slope: lp24 with "band pass" gives bp12.
    const Case cases[] = {
        { voice ("poly"), word ("legato"), "Legato", "", "voice.mode", "legato" },
        { voice ("legato"), word ("legato"), "", "It is already legato.", "", "" },
        { voice ("mono"), word ("poly"), "Polyphonic", "", "voice.mode", "poly" },
        { voice ("legato"), word ("mono"), "",
          "Already one note at a time (legato: tied notes slide). To restart the attack on every note, type \"turn off legato\".", "", "" },
        { voice ("poly"), word ("retrigger"), "", "It is not legato: every note already restarts its attack.", "", "" },
        { voice ("legato"), word ("retrigger"), "Mono", "", "voice.mode", "mono" },
        { filter ("bp12"), word ("24 db"), "Mode BP24", "", "f1.mode", "bp24" },
        { filter ("lp24"), word ("24 db"), "", "The filter already has a 24 dB slope.", "", "" },
        { filter ("notch"), word ("24 db"), "", "A notch or vocal filter has no slope to change: say a kind, for example \"low pass\".", "", "" },
        { filter ("lp24"), word ("band pass"), "Mode BP12", "", "f1.mode", "bp12" },
        { filter ("bp12"), word ("band pass"), "", "It is already a band pass.", "", "" },
        { synth, word ("saw"), "Wave Saw", "", "osc1.wave", "saw" },
        // Named: only the entry of the named module's kind counts.
        { synth, word ("saw", fixtures::moduleItem ("lfo")), "Shape Ramp down", "", "lfo1.shape", "ramp_down" },
        { synth, word ("saw", fixtures::moduleItem ("filter")), "", "F 1 cannot be a saw.", "", "" },
        { synth, word ("saw", fixtures::moduleItem ("string")), "", "There is no string in this patch.", "", "" },
        { synth, word ("random"), "", "Nothing in this patch can be a random.", "", "" },
    };
    for (const auto& c : cases)
    {
        const auto original = parse (c.patch.toRawUTF8());
        // Through the setting request, as the dispatcher calls it.
        const auto r = changeSetting (fixtures::working (original), c.change);
        EXPECT_EQ (r.message, c.message) << c.patch << " " << c.change.value;
        EXPECT_EQ (r.title, c.title) << c.patch << " " << c.change.value;
        // Joined into one string, a second changed path would show up too, and an empty
        // expectation means that no path was reported.
        EXPECT_EQ (r.changedPaths.joinIntoString (","), c.path);
        if (juce::String (c.written).isNotEmpty())
        {
            // A path such as "osc1.wave" splits at its first dot into module id and parameter.
            // Voice settings belong to no module, so they are read straight from the document.
            const juce::String path (c.path);
            const auto where = path.startsWith ("voice.") ? r.patch["voice"]["mode"]
                                                          : findModule (r.patch, path.upToFirstOccurrenceOf (".", false, false))
                                                                .module["params"][path.fromFirstOccurrenceOf (".", false, false).toRawUTF8()];
            EXPECT_EQ (where.toString(), c.written);
        }
    }
    const auto legato = changeModeSetting (fixtures::working (parse (voice ("poly").toRawUTF8())), word ("legato"));
    EXPECT_EQ (legato.explanation, "Tied notes slide.");
}
} // namespace
} // namespace kt::changes
