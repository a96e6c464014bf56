/*
 * Stress test that builds 41 requests per sound, 18 for qualities and 23 for settings, and applies
 * each one on its own to the sound as loaded, so edits never pile up. A result that reports a
 * change is written to text, parsed again and rendered, while a refusal only adds to the total.
 * The bank is sorted and dealt out by index over the parameterised slices, which share nothing but
 * that order. The two vocabularies have to be installed before a request runs, because the lookups
 * of qualities and settings depend on them.
 */
#include "ChangeFixtures.h"

#include "assistant/changes/Qualities.h"
#include "assistant/changes/SettingRequests.h"
#include "assistant/commands/LanguageData.h"
#include "engine/OfflineRender.h"
#include "patch/Patch.h"

#include <gtest/gtest.h>

#include <cmath>

// Every quality and setting operation of a small vocabulary over every factory sound: whatever
// an operation writes reads back without error or warning and plays finite samples.

namespace kt::changes
{
namespace
{
using fixtures::request;
using fixtures::setNumber;

// Step recipes of the real shapes, pushed hard by the strength of the requests below.
const char* const qualityVocabulary = R"({"qualities": [
    {"name": "brighter", "label": "Brighter", "strategies": [{"name": "open", "steps": [
        {"type": "filter", "param": "cutoff", "factor": 1.3, "limit": 18000, "modes": ["lp24", "lp12", "bp12", "bp24", "formant"]},
        {"type": "eq", "param": "high_gain", "by": 1.5, "limit": 9}, {"type": "noise", "param": "tone", "factor": 1.3},
        {"type": "osc", "param": "fm_depth", "factor": 1.2, "limit": 8, "when": {"param": "fm_depth", "above": 0.05}},
        {"type": "string", "param": "damping", "by": -0.08, "limit": 0}, {"type": "reverb", "param": "damping", "by": -0.08, "extra": true}]}]},
    {"name": "darker", "label": "Darker", "strategies": [{"name": "close", "steps": [
        {"type": "filter", "param": "cutoff", "factor": 0.75, "limit": 80}, {"type": "delay", "param": "tone", "factor": 0.75, "sends": true},
        {"type": "pipe", "param": "damping", "by": 0.08}]}]},
    {"name": "wider", "label": "Wider", "strategies": [{"name": "spread", "steps": [
        {"type": "voice", "param": "spread", "by": 0.2}, {"type": "osc", "param": "detune", "factor": 1.3, "floor": 8},
        {"type": "osc", "param": "unison", "by": 1, "role": "main"}, {"type": "chorus", "param": "mix", "by": 0.1, "domain": "fx"}]}]},
    {"name": "more_movement", "label": "More movement", "strategies": [{"name": "deeper", "steps": [
        {"type": "modulation", "from": ["lfo", "ramp", "shapes", "seq"], "factor": 1.5}, {"type": "lfo", "param": "rate", "factor": 1.2}]}]},
    {"name": "punchier", "label": "Punchier", "strategies": [{"name": "snap", "steps": [
        {"type": "env", "param": "attack", "factor": 0.6, "role": "vca"}, {"type": "env", "param": "decay", "factor": 0.8},
        {"type": "modulation", "to_param": "cutoff", "factor": 1.3}, {"type": "compressor", "param": "ratio", "by": 1}]}]},
    {"name": "wetter", "label": "Wetter", "strategies": [{"name": "wet", "steps": [
        {"type": "send", "by": 3, "limit": 0}, {"type": "reverb", "param": "mix", "by": 0.1, "sends": true},
        {"type": "delay", "param": "feedback", "by": 0.1}]}]},
    {"name": "louder", "label": "Louder", "strategies": [{"name": "up", "steps": [{"type": "master", "by": 2, "limit": 6},
                                                                                 {"type": "vca", "param": "gain", "factor": 1.2}]}]},
    {"name": "choppier", "label": "Choppier", "strategies": [{"name": "gates", "steps": [
        {"type": "shapes", "swap": {"decay": "gate", "swell": "gate", "ramp down": "gate"}}, {"type": "voice", "param": "glide_ms", "factor": 0.5}]}]},
    {"name": "longer", "label": "Longer", "strategies": [{"name": "tail", "steps": [
        {"type": "env", "param": "release", "factor": 1.5, "floor": 50}, {"type": "reverb", "param": "size", "by": 0.1},
        {"type": "voice", "param": "polyphony", "by": 2}]}]}
]})";

// Gives 9 names times 2 strengths, 18 requests. The names must match those in qualityVocabulary,
// since the test looks up the recipe by the request's target; a quality added to the table is not
// exercised until it is listed here too.
std::vector<Change> qualityRequests()
{
    std::vector<Change> out;
    for (const char* name : { "brighter", "darker", "wider", "more_movement", "punchier", "wetter", "louder", "choppier", "longer" })
        for (const double strength : { 1.0, 6.0 })
        {
            Change c;
            c.kind = ChangeKind::more;
            c.quality = true;
            c.target = name;
            c.words = name;
            // Strength 1 is the plain request and 6 the exaggerated one, which pushes values
            // towards the limits and floors of the steps.
            c.strength = strength;
            out.push_back (c);
        }
    return out;
}

// Covers the different ways a setting can be asked for: relative steps, absolute numbers with a
// unit, signed offsets, an extreme, an aspect such as speed or length, and bare value words. The
// amounts are large on purpose, so that results are forced against the range of a setting.
std::vector<Change> settingRequests()
{
    // These helpers take the request by value and return the altered copy, so they can be nested
    // inside the list below.
    const auto strong = [] (Change c, double s) { c.strength = s; return c; };
    const auto on = [] (Change c, const ChangeItem& item) { c.items.push_back (item); return c; };
    // An aspect request leaves the setting empty; which parameter it means is left to the
    // vocabulary's speed_of and length_of tables, for example "rate" for an lfo and "time" for a
    // ramp.
    const auto aspect = [] (const char* which, ChangeKind kind, double strength)
    { return request (kind, {}, [which, strength] (Change& c) { c.aspect = which; c.strength = strength; }); };
    // A word request carries only a value, with no setting. Its named value kind is also what the
    // test later uses to permit the idle modulation warning.
    const auto word = [] (const char* value)
    { return request (ChangeKind::set, {}, [value] (Change& c) { c.valueKind = ValueKind::named; c.value = value; }); };
    return {
        strong (request (ChangeKind::more, "cutoff"), 8), strong (request (ChangeKind::less, "cutoff"), 8),
        setNumber ("cutoff", 30, "khz"), strong (request (ChangeKind::more, "resonance"), 12),
        setNumber ("octave", 9, "oct", 1), setNumber ("semi", 30, "st", -1), setNumber ("fine", 11, "ct", -1),
        strong (request (ChangeKind::more, "glide_ms"), 20), setNumber ("polyphony", 40), setNumber ("mono_below_hz", 141),
        strong (request (ChangeKind::less, "master_gain_db"), 10), strong (request (ChangeKind::more, "send_level"), 8),
        request (ChangeKind::set, "attack", [] (Change& c) { c.valueKind = ValueKind::extreme; }),
        strong (request (ChangeKind::more, "release"), 10), strong (request (ChangeKind::add, "keytrack"), 3),
        on (strong (request (ChangeKind::more, "rate"), 9), fixtures::moduleItem ("lfo")),
        strong (aspect ("speed", ChangeKind::more, 6), 6), on (aspect ("speed", ChangeKind::less, 6), fixtures::moduleItem ("lfo")),
        on (aspect ("length", ChangeKind::more, 6), fixtures::moduleItem ("env")),
        word ("legato"), word ("24 db"), word ("band pass"), word ("saw"),
    };
}

juce::File bankFolder()
{
    return juce::File (MARLIN_BANK_DIR);
}

std::vector<juce::File> factorySounds()
{
    std::vector<juce::File> files;
    // The search stays in the top folder, and the two JSON files excluded here are not treated as
    // sounds.
    for (const auto& f : bankFolder().findChildFiles (juce::File::findFiles, false, "*.json"))
        if (f.getFileName() != "aliases.json" && f.getFileName() != "directions.json")
            files.push_back (f);
    // Directory order is not guaranteed, and slices may run in separate processes. Without one
    // fixed order, the same index could mean different files, so a sound could be tested twice or
    // not at all.
    std::sort (files.begin(), files.end());
    return files;
}

// Reads back without errors or warnings and plays one short note with finite samples. A request
// that picks another wave or filter kind may leave a modulation idle (a pulse width on a saw);
// the lint says so, and that one warning is the user's choice, not a fault of the operation.
void expectSound (const juce::var& document, const juce::String& context, bool choiceChanged)
{
    // Going through text checks what a reader of the written document would get, not just the
    // state of the object in memory.
    const auto parse = parsePatch (toJsonText (document));
    // A fatal assertion leaves only this helper, so the remaining requests still run; it also
    // keeps a patch with errors from being rendered.
    ASSERT_TRUE (parse.errors.isEmpty()) << context << ": " << parse.errors.joinIntoString ("; ");
    juce::StringArray warnings;
    for (const auto& w : parse.warnings)
        if (! (choiceChanged && w.startsWith ("modulation ") && w.contains (" does nothing: ")))
            warnings.add (w);
    EXPECT_TRUE (warnings.isEmpty()) << context << ": " << warnings.joinIntoString ("; ");
    const auto render = renderOffline (parse, { { 0.0, 0.25, 48, 0.9f } }, 120.0, 12000.0);
    for (int ch = 0; ch < render.audio.getNumChannels(); ++ch)
    {
        const auto* samples = render.audio.getReadPointer (ch);
        for (int i = 0; i < render.audio.getNumSamples(); ++i)
            if (! std::isfinite (samples[i]))
            {
                // One report per render is enough: a single bad value tends to spread through the
                // following samples and would flood the log.
                ADD_FAILURE() << context << ": sample " << i << " is not finite";
                return;
            }
    }
}

// The sounds run in slices, so that the suite's runners can spread them over cores (under the
// address sanitizer the whole bank takes minutes).
constexpr int soundSlices = 8;

// The parameter is the slice number, from 0 to soundSlices - 1.
struct ChangeProperties : public ::testing::TestWithParam<int>
{
};

TEST_P (ChangeProperties, EveryOperationOnEveryFactorySoundStaysPlayable)
{
    // Has to be a named local, so that it lives until the end of the test; a temporary would be
    // destroyed at the end of this statement.
    const ScopedLanguageData vocabulary (fixtures::settingsVocabulary(), qualityVocabulary);
    // No level measure here: the keep-level path has a test of its own with the real render.
    ChangeServices services = dispatcherServices();
    services.measureLevel = [] (const juce::var&, const juce::var&, double) { return 0.0; };

    const auto sounds = factorySounds();
    // With at least 60 sounds, a slice gets 7 or more, so none passes on an empty share.
    ASSERT_GE (sounds.size(), 60u);
    int changed = 0, total = 0, index = 0;
    for (const auto& file : sounds)
    {
        // The index advances for skipped sounds too. Slice 3 of 8 therefore takes sounds 3, 11, 19
        // and so on.
        if (index++ % soundSlices != GetParam())
            continue;
        const auto document = juce::JSON::parse (file.loadFileAsString());
        // Kept as text because copies of a juce::var share the same underlying object: a var kept
        // for comparison would change along with the document.
        const auto before = juce::JSON::toString (document, true);
        const auto check = [&] (const ChangeResult& r, const juce::String& what, bool choiceChanged = false)
        {
            ++total;
            // Checked before the early return, so a refused request must leave the document
            // untouched as well.
            EXPECT_EQ (juce::JSON::toString (document, true), before) << file.getFileName() << " " << what << ": the caller's document changed";
            if (! r.changed())
                return;
            ++changed;
            expectSound (r.patch, file.getFileName() + " " + what, choiceChanged);
        };
        for (const auto& q : qualityRequests())
            check (applyQuality (document, findQuality (q.target), q, services), q.target + " x" + juce::String (q.strength));
        // Unlike the quality call, this one works on a result holding a copy of the document. The
        // comparison in check still looks at the original, so it also shows that the copy is
        // separate.
        for (const auto& s : settingRequests())
            check (changeSetting (fixtures::working (document), s, services),
                   "setting " + s.setting + s.aspect + s.value + " x" + juce::String (s.strength), s.valueKind == ValueKind::named);
    }
    // The recipes reach most sounds: a vocabulary that matched nothing would prove nothing.
    EXPECT_GT (changed, total / 2);
}

// Range leaves out its end value, giving 0 to 7. It must use the same constant as the modulo in
// the test, or some sounds would never be run.
INSTANTIATE_TEST_SUITE_P (Bank, ChangeProperties, ::testing::Range (0, soundSlices));
} // namespace
} // namespace kt::changes
