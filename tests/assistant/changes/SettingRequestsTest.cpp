/*
 * Checks requests that change settings: pitch moves, plain values, more or less of something, and
 * faster or longer movement. The run helper parses a patch, makes a working document of it and
 * calls changeSetting; check then compares message, title, changed paths and notes as joined
 * texts. The patches are cut down to the modules a request needs, and the vocabulary has to be in
 * place before a request is run. The last test swaps the apply function of the services, through
 * which changeSetting asks for a missing modulator to be added.
 */
#include "ChangeFixtures.h"

#include "assistant/changes/SettingRequests.h"
#include "assistant/commands/LanguageData.h"

#include <gtest/gtest.h>

namespace kt::changes
{
namespace
{
using fixtures::parse;
using fixtures::request;
using fixtures::setNumber;

// The empty defaults let a row name only what it expects. They are compared as well, so an
// unexpected note or path fails the check.
struct Expected
{
    const char* title;
    const char* message = "";
    const char* paths = "";
    const char* notes = "";
};

// Takes a raw pointer, which is enough for callers that pass stringAt (...).toRawUTF8(): the
// temporary string lives until the whole call is finished.
ChangeResult run (const char* patch, const Change& change, const ChangeServices& services = dispatcherServices())
{
    return changeSetting (fixtures::working (parse (patch)), change, services);
}

void check (const ChangeResult& r, const Expected& e, const juce::String& context)
{
    EXPECT_EQ (r.message, e.message) << context;
    EXPECT_EQ (r.title, e.title) << context;
    EXPECT_EQ (r.changedPaths.joinIntoString (","), e.paths) << context;
    EXPECT_EQ (r.notes.joinIntoString ("|"), e.notes) << context;
    // Ties the two outcomes together: a result counts as changed exactly when it has no message.
    EXPECT_EQ (r.changed(), juce::String (e.message).isEmpty()) << context;
}

// Takes the request by value and returns the extended copy, so the caller can use the same request
// again without the item.
Change withItem (Change c, const ChangeItem& item)
{
    c.items.push_back (item);
    return c;
}

const char* const oneOsc = R"({"modules": [{"id": "osc1", "type": "osc"}, {"id": "out", "type": "output"}],
                               "connections": [{"from": "osc1", "to": "out"}]})";
// Not valid JSON until stringAt has put a number in place of %TUNE%.
const char* const stringOnly = R"({"modules": [{"id": "str", "type": "string", "params": {"tune": %TUNE%}}, {"id": "out", "type": "output"}],
                                   "connections": [{"from": "str", "to": "out"}]})";

juce::String stringAt (double tune)
{
    return juce::String (stringOnly).replace ("%TUNE%", juce::String (tune));
}

TEST (SettingRequests, PitchRequestsMoveResonatorsThatSetTheNote)
{
    const ScopedLanguageData vocabulary (fixtures::settingsVocabulary());
    // The last argument is the direction, 1 for up and -1 for down. The same request changes
    // octave on an oscillator but tune on a string, where one octave counts as 12 semitones.
    const auto upOctave = setNumber ("octave", 1, "oct", 1);
    check (run (oneOsc, upOctave), { "One octave up", "", "osc1.octave" }, "osc");

    const auto up = run (stringAt (0).toRawUTF8(), upOctave);
    check (up, { "One octave up", "", "str.tune" }, "string");
    EXPECT_EQ ((double) up.patch["modules"][0]["params"]["tune"], 12.0);
    EXPECT_EQ (up.explanation, "The pitch of what sets the note in this patch: Str.");

    // 18 + 12 would be 30, so the tuning stops at 24. Part of the way still counts as a change;
    // only a string already at 24 is refused, as the next check shows.
    const auto capped = run (stringAt (18).toRawUTF8(), upOctave);
    EXPECT_EQ ((double) capped.patch["modules"][0]["params"]["tune"], 24.0);
    check (run (stringAt (24).toRawUTF8(), upOctave), { "", "Str is already tuned as far as it goes that way (two octaves)." }, "at the top");

    const auto cents = run (stringAt (0).toRawUTF8(), setNumber ("fine", 11, "ct", -1));
    check (cents, { "11 cents down", "", "str.tune" }, "cents");
    // Tune is in semitones, so 11 cents down is -0.11, compared with a small tolerance because it
    // is a computed fraction.
    EXPECT_NEAR ((double) cents.patch["modules"][0]["params"]["tune"], -0.11, 1e-9);
    check (run (stringAt (0).toRawUTF8(), setNumber ("semi", 0)), { "", "That leaves the pitch where it is." }, "nothing");

    // An oscillator and a tuned string move together.
    const auto both = R"({"modules": [{"id": "osc1", "type": "osc"}, {"id": "str", "type": "string"}, {"id": "out", "type": "output"}],
                          "connections": [{"from": "osc1", "to": "out"}, {"from": "str", "to": "out"}]})";
    // Each module moves through its own setting, semi on the oscillator and tune on the string.
    // The note names the string because moving it goes beyond the oscillators.
    check (run (both, setNumber ("semi", 7, "st", 1)), { "7 semitones up", "", "osc1.semi,str.tune", "With Str, which sets the note too" },
           "both");
}

TEST (SettingRequests, TitlesAndNotes)
{
    const ScopedLanguageData vocabulary (fixtures::settingsVocabulary());
    const auto filter = R"({"modules": [{"id": "osc1", "type": "osc"}, {"id": "f1", "type": "filter", "params": {"cutoff": 500}}],
                            "connections": [{"from": "osc1", "to": "f1"}, {"from": "f1", "to": "out"}]})";
    const auto twoOscs = R"({"modules": [{"id": "osc1", "type": "osc"}, {"id": "osc2", "type": "osc"}],
                             "connections": [{"from": "osc1", "to": "out"}, {"from": "osc2", "to": "out"}]})";
    const auto fmOnly = R"({"modules": [{"id": "osc1", "type": "osc", "params": {"fm_depth": 1}}], "connections": [{"from": "osc1", "to": "out"}]})";
    const auto glideOn = R"({"voice": {"glide_ms": 80}})";

    // This request has a number and a unit but no setting name. Together with a filter, 800 Hz can
    // be read as its cutoff; alone, it leads to a question back. withItem copies it, so the second
    // row still sees it without an item.
    auto bare = setNumber ("", 800, "hz");
    // What a request does depends on the patch: adding glide where there is some already means
    // more of it, and more level without a module named goes to both oscillators. Without a
    // filter, more cutoff turns to the FM depth if the oscillator has one set, and is refused if
    // there is none.
    const std::tuple<const char*, Change, Expected> cases[] = {
        { filter, withItem (bare, fixtures::moduleItem ("filter")), { "Cutoff 800 Hz", "", "f1.cutoff" } },
        { filter, bare, { "", "Say which setting, for example \"cutoff 800 Hz\"." } },
        { "{}", request (ChangeKind::add, "glide"), { "Added glide", "", "voice.glide_ms" } },
        { glideOn, request (ChangeKind::add, "glide"), { "More glide", "", "voice.glide_ms" } },
        { glideOn, request (ChangeKind::remove, "glide"), { "No glide", "", "voice.glide_ms" } },
        { filter, request (ChangeKind::less, "cutoff"), { "Less cutoff", "", "f1.cutoff" } },
        { filter, setNumber ("cutoff", 500), { "", "Cutoff is already 500 Hz." } },
        { twoOscs, request (ChangeKind::more, "level"), { "More level", "", "osc1.level,osc2.level", "On Osc 1 and Osc 2" } },
        { twoOscs, withItem (request (ChangeKind::more, "level"), fixtures::moduleItem ("osc", 2)),
          { "More level", "", "osc2.level", "On Osc 2" } },
        { fmOnly, request (ChangeKind::more, "cutoff"),
          { "More fm depth", "", "osc1.fm_depth", "No filter in this patch: its brightness comes from the FM depth." } },
        { oneOsc, request (ChangeKind::more, "cutoff"), { "", "Nothing in this patch has a cutoff." } },
    };
    for (const auto& [patch, change, expected] : cases)
        check (run (patch, change), expected, patch + juce::String (" ") + change.setting);
}

TEST (SettingRequests, FasterAndLonger)
{
    const ScopedLanguageData vocabulary (fixtures::settingsVocabulary());
    const auto patch = R"({"modules": [{"id": "lfo1", "type": "lfo", "params": {"sync": true, "division": "1/8"}},
                                       {"id": "ramp1", "type": "ramp", "params": {"sync": true, "length": "1 bar"}},
                                       {"id": "env1", "type": "env", "params": {"decay": 100, "release": 200}},
                                       {"id": "osc1", "type": "osc"}]})";
    // Builds a request without a setting name: only the aspect, speed or length, and the module
    // say what is meant, so changeSetting has to find the setting for each kind of module.
    const auto aspect = [] (const char* which, ChangeKind kind, const ChangeItem& item)
    {
        auto c = request (kind, {}, [which] (Change& r) { r.aspect = which; });
        c.items.push_back (item);
        return c;
    };
    // The LFO and the ramp are synced, so their note lengths change and not a rate or a time. A
    // longer envelope means its decay and release. The last row passes an item without a module,
    // which asks for a question back.
    const std::tuple<Change, Expected> cases[] = {
        { aspect ("speed", ChangeKind::more, fixtures::moduleItem ("lfo")), { "Faster LFO 1", "", "lfo1.division" } },
        { aspect ("speed", ChangeKind::less, fixtures::moduleItem ("ramp")), { "Slower Ramp 1", "", "ramp1.length" } },
        { aspect ("length", ChangeKind::more, fixtures::moduleItem ("env")), { "Longer Env 1", "", "env1.decay,env1.release" } },
        { aspect ("speed", ChangeKind::more, fixtures::moduleItem ("osc")), { "", "Osc 1 has no speed." } },
        { aspect ("speed", ChangeKind::more, fixtures::moduleItem ("delay")), { "", "There is no delay in this patch." } },
        { aspect ("speed", ChangeKind::more, ChangeItem {}), { "", "Say what should be faster or longer." } },
    };
    // Reading items[0] is valid because every row carries an item, even if it is an empty one.
    for (const auto& [change, expected] : cases)
        check (run (patch, change), expected, change.items[0].module);
    // Title and path would look the same if the step went the wrong way, so the value is checked
    // too: faster means from 1/8 to 1/16.
    EXPECT_EQ (run (patch, std::get<0> (cases[0])).patch["modules"][0]["params"]["division"].toString(), "1/16");
}

TEST (SettingRequests, FasterModulationOfASettingFindsOrAddsWhatMovesIt)
{
    const ScopedLanguageData vocabulary (fixtures::settingsVocabulary());
    // Asks for a faster LFO on the cutoff. The routes decide which module is meant, and the LFO in
    // the request matters as the thing to add when nothing moves the cutoff.
    const auto faster = [] ()
    {
        auto c = request (ChangeKind::more, "cutoff", [] (Change& r) { r.aspect = "speed"; });
        c.items.push_back (fixtures::moduleItem ("lfo"));
        return c;
    };
    // lfo1 comes first but has no route, so picking simply the first LFO would fail here.
    const auto byLfo = R"({"modules": [{"id": "f1", "type": "filter"}, {"id": "lfo1", "type": "lfo"}, {"id": "lfo2", "type": "lfo", "params": {"rate": 1}}],
                           "modulations": [{"from": "lfo2", "to": "f1.cutoff", "amount": 1}]})";
    check (run (byLfo, faster()), { "Faster LFO 2", "", "lfo2.rate" }, "the LFO on the cutoff");

    // A ramp does the work, although the request speaks of an LFO. It is sped up instead of adding
    // a second modulator, and a note explains the difference. Its sync is off, so its time changes
    // and not its length.
    const auto byRamp = R"({"modules": [{"id": "f1", "type": "filter"}, {"id": "ramp1", "type": "ramp", "params": {"sync": false, "time": 1000}}],
                            "modulations": [{"from": "ramp1", "to": "f1.cutoff", "amount": 1}]})";
    check (run (byRamp, faster()), { "Faster Ramp 1", "", "ramp1.time", "Ramp 1 is what moves the cutoff here." }, "the ramp");

    const auto nothing = R"({"modules": [{"id": "f1", "type": "filter"}]})";
    {
        ChangeServices addsNothing = dispatcherServices();
        // Stands in for a dispatcher that returns the document unchanged. The lack of a new
        // modulator has to be noticed and end in a message.
        addsNothing.apply = [] (const juce::var& document, const Change&, const ChangeServices&)
        {
            ChangeResult same;
            same.patch = copyDocument (document);
            return same;
        };
        check (run (nothing, faster(), addsNothing), { "", "Could not add an LFO." }, "a dispatcher that adds nothing");
    }

    ChangeServices services = dispatcherServices();
    // Plays the dispatcher's part and checks the request it receives on the way: an LFO aimed at
    // the cutoff. It then returns a patch with the LFO and its route, as changeSetting needs both
    // to find what it should speed up.
    services.apply = [] (const juce::var& document, const Change& change, const ChangeServices&)
    {
        EXPECT_EQ (change.target, "lfo");
        EXPECT_EQ (change.placement, 5);
        EXPECT_EQ (change.items.at (0).setting, "cutoff");
        ChangeResult added;
        added.patch = copyDocument (document);
        added.patch["modules"].getArray()->add (parse (R"({"id": "lfo1", "type": "lfo", "params": {"rate": 2}})"));
        // The patch has no modulations list yet, so the whole property is set; there is no array
        // to append to.
        added.patch.getDynamicObject()->setProperty ("modulations", parse (R"([{"from": "lfo1", "to": "f1.cutoff", "amount": 1}])"));
        added.title = "Added LFO";
        added.addPath ("lfo1");
        return added;
    };
    // Both steps show in one result: the path from adding comes before the changed rate, and the
    // title of the adding step turns into a note under the title of the actual request.
    check (run (nothing, faster(), services), { "Faster LFO 1", "", "lfo1,lfo1.rate", "Added LFO: nothing moved the cutoff yet." }, "added");
}
} // namespace
} // namespace kt::changes
