/*
 * Runs a long list of change requests against the sounds of the bank and judges what comes back: a
 * refusal is accepted, while a success has to parse, have no dangling cable or route, and render
 * finite audio. Each request goes through dispatch and its result through check, which queues the
 * ones that pass in a Pending; renderAll empties that queue after each sound. Both steps share one
 * failure counter, and reporting stops once it passes 20. Language data has to be installed before
 * the list of requests is built, because part of the list is read from it.
 */
#include "StructureFixtures.h"

#include "assistant/commands/DocumentQueries.h"
#include "engine/OfflineRender.h"
#include "patch/ModuleDesc.h"
#include "patch/Patch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

// Every structural operation of the fixture vocabulary, applied to every factory sound and to a
// sample of the results of a first operation, must leave a patch that reads without errors,
// whose cables and routes name modules and ports that exist, and that renders finite samples.

namespace kt::changes
{
namespace
{
using namespace structure;

// The two skipped names share folder and extension with the sounds. Subfolders are not searched,
// and a missing or empty folder gives an empty list instead of an error, so the caller has to
// check the count.
std::vector<juce::var> factorySounds()
{
    std::vector<juce::var> sounds;
    for (const auto& file : juce::File (MARLIN_BANK_DIR).findChildFiles (juce::File::findFiles, false, "*.json"))
        if (file.getFileName() != "aliases.json" && file.getFileName() != "directions.json")
            sounds.push_back (juce::JSON::parse (file));
    return sounds;
}

// In the list below, placement 5 goes with items that name what a modulator or shape sequencer
// acts on; 0 is the default when the request names no place.
Change op (ChangeKind kind, const juce::String& part, int placement = 0, std::vector<ChangeItem> items = {})
{
    auto c = partRequest (kind, part);
    c.placement = placement;
    c.items = std::move (items);
    return c;
}

// Five requests for each installed part, then 34 written by hand: with the 28 parts of the fixture
// vocabulary that makes 28 x 5 + 34 = 174. If the language data has no parts, the first group is
// empty and the hand-written ones remain.
std::vector<Change> everyOperation()
{
    std::vector<Change> ops;
    if (const auto* parts = languageData()["parts"].getArray())
        for (const auto& part : *parts)
        {
            const auto name = part["name"].toString();
            for (auto kind : { ChangeKind::add, ChangeKind::more, ChangeKind::less, ChangeKind::remove })
                ops.push_back (op (kind, name));
            auto another = op (ChangeKind::add, name);
            another.another = true;
            ops.push_back (another);
        }

    // From here on the requests carry neighbours, targets and flags that the loop above leaves
    // unset. A part name the installed vocabulary lacks is refused by dispatch; that is no
    // failure, but it lowers the number of successes applyEverywhere asks for.
    ops.push_back (op (ChangeKind::add, "filter", 1, { item ("osc") }));
    ops.push_back (op (ChangeKind::add, "drive", 2, { item ("output") }));
    ops.push_back (op (ChangeKind::add, "drive", 3, { item ("filter"), item ("vca") }));
    ops.push_back (op (ChangeKind::add, "ring", 1, { item ("osc", {}, 1) }));
    ops.push_back (op (ChangeKind::add, "noise", 4, { item ("filter") }));
    auto onSend = op (ChangeKind::add, "reverb");
    onSend.parallel = true;
    ops.push_back (onSend);
    ops.push_back (op (ChangeKind::add, "lfo", 5, { item ("osc", "pitch") }));
    ops.push_back (op (ChangeKind::add, "lfo", 5, { item ({}, "timbre") }));
    ops.push_back (op (ChangeKind::add, "envelope", 5, { item ("filter", "resonance") }));
    ops.push_back (op (ChangeKind::add, "lfo", 5, { item ({}, "cutoff") }));
    auto invert = op (ChangeKind::add, "lfo");
    invert.invert = true;
    ops.push_back (invert);
    ops.push_back (op (ChangeKind::remove, "lfo", 5, { item ({}, "cutoff") }));
    auto mute = op (ChangeKind::remove, "osc");
    mute.mute = true;
    ops.push_back (mute);
    ops.push_back (op (ChangeKind::move, "filter", 1, { item ("osc", {}, 1) }));
    ops.push_back (op (ChangeKind::move, "filter", 2, { item ("vca") }));
    ops.push_back (op (ChangeKind::move, "reverb", 2, { item ("chorus") }));
    ops.push_back (op (ChangeKind::move, "delay", 1, { item ("reverb") }));
    auto toSend = op (ChangeKind::move, "reverb");
    toSend.parallel = true;
    ops.push_back (toSend);
    auto back = op (ChangeKind::move, "reverb");
    back.chain = true;
    ops.push_back (back);
    ops.push_back (op (ChangeKind::move, "lfo", 5, { item ("osc", "pitch") }));
    ops.push_back (op (ChangeKind::add, "shapes", 5, { item ({}, "cutoff") }));
    ops.push_back (op (ChangeKind::add, "shapes", 5, { item ("noise") }));
    ops.push_back (op (ChangeKind::add, "shapes", 5, { item ("osc", "pitch") }));
    for (const auto& [old, by] : { std::pair { "osc", "wavetable" }, std::pair { "osc", "noise" }, std::pair { "wavetable", "osc" },
                                   std::pair { "filter", "drive" }, std::pair { "reverb", "delay" }, std::pair { "chorus", "phaser" } })
    {
        auto replace = op (ChangeKind::replace, {});
        replace.items = { item (old) };
        replace.newPart = by;
        ops.push_back (replace);
    }
    // A replace without a new part: the second item, a setting, takes the place of the part named
    // in the loop above.
    auto retarget = op (ChangeKind::replace, {});
    retarget.items = { item ("lfo"), item ("osc", "pitch") };
    ops.push_back (retarget);
    ops.push_back (op (ChangeKind::add, "macro", 0, { item ("filter", "cutoff") }));
    ops.push_back (op (ChangeKind::add, "macro", 0, { item ("reverb", "mix") }));
    ops.push_back (op (ChangeKind::add, "macro", 0, { item ("osc", "octave") }));
    ops.push_back (op (ChangeKind::remove, "macro", 0, { [] { ChangeItem i; i.ordinal = -1; return i; }() }));
    return ops;
}

// Cables run between voice modules into inputs their kinds have; routes come from a module, a
// macro or a built-in source and go to a number parameter of a module or an effect.
juce::StringArray danglingEnds (const juce::var& document)
{
    // A document without a cable or route list has nothing to dangle, so a missing list adds no
    // problem.
    juce::StringArray problems;
    const auto ids = moduleIds (document);
    if (const auto* cables = document["connections"].getArray())
        for (const auto& cable : *cables)
        {
            const auto from = findModule (document, cable["from"].toString());
            const auto to = cable["to"].toString();
            // The target is cut at its first dot; without a dot the whole text is the module id.
            // "osc1.fm" gives osc1 and fm, while "env1" gives env1 and an empty input.
            const auto target = findModule (document, to.upToFirstOccurrenceOf (".", false, false));
            const auto* desc = target.isValid() ? findModuleDesc (target.module["type"].toString(), target.side) : nullptr;
            const auto input = to.containsChar ('.') ? to.fromFirstOccurrenceOf (".", false, false) : juce::String();
            // Both ends must be on side 0. A named input must be one the module's kind lists; an
            // empty one needs a kind with at least one input, so a bare "env1" is reported and a
            // bare output module passes. The null test on desc comes before its inputs are read,
            // as desc is null when the target module is unknown.
            if (! from.isValid() || from.side != 0 || desc == nullptr || target.side != 0
                || (input.isEmpty() ? desc->inputs.isEmpty() : ! desc->inputs.contains (input)))
                problems.add ("cable " + cable["from"].toString() + " -> " + to);
        }
    if (const auto* routes = document["modulations"].getArray())
        for (const auto& route : *routes)
        {
            const auto from = route["from"].toString();
            const auto to = route["to"].toString();
            const auto target = findModule (document, to.upToFirstOccurrenceOf (".", false, false));
            const auto* param = target.isValid() ? findParamDesc (target.module["type"].toString(), to.fromFirstOccurrenceOf (".", false, false), target.side)
                                                 : nullptr;
            const bool sourceKnown = ids.contains (from) || builtinSourceNames().contains (from);
            // A module id is accepted as a source whatever the module's type. A parameter of
            // another kind, such as an oscillator's wave, is reported. A missing amount converts
            // to 0 and passes; NaN and infinity do not.
            if (! sourceKnown || param == nullptr || (param->kind != Number && param->kind != Frequency)
                || ! std::isfinite ((double) route["amount"]))
                problems.add ("route " + from + " -> " + to);
        }
    return problems;
}

// A short note through a fresh engine; every sample finite.
bool rendersFinite (const Patch& patch)
{
    const auto render = renderOffline (patch, { PreviewNote { 0.0, 0.1, 48, 0.8f } }, 120.0, 24000.0);
    // Leaves at the first NaN or infinity. A render without samples counts as finite.
    for (int ch = 0; ch < render.audio.getNumChannels(); ++ch)
    {
        const auto* samples = render.audio.getReadPointer (ch);
        for (int i = 0; i < render.audio.getNumSamples(); ++i)
            if (! std::isfinite (samples[i]))
                return false;
    }
    return true;
}

// Results read and checked, waiting to be rendered.
struct Pending
{
    // The two lists run in parallel: where[i] names the origin of patches[i]. Append to both or to
    // neither, or failures are reported under the wrong name.
    std::vector<PatchParse> patches;
    juce::StringArray where;
};

// Checks one result; the failure text names the sound and the operations. A result that reads
// cleanly is kept for rendering.
void check (const ChangeResult& result, const juce::String& where, Pending& pending, int& failures)
{
    // The counter passes 20 with the 21st failure. After that, results are neither checked nor
    // queued, so one broken operation cannot fill the log with thousands of entries.
    if (failures > 20)
        return;
    if (! result.refused() && ! result.patch.isObject())
    {
        ADD_FAILURE() << where << ": success without a document";
        ++failures;
        return;
    }
    if (result.refused())
        return;
    // The document is written to text and read back, so the errors are those of its serialised
    // form, while danglingEnds walks the document tree itself.
    auto parse = parsePatch (toJsonText (result.patch));
    const auto dangling = danglingEnds (result.patch);
    if (! parse.errors.isEmpty() || ! dangling.isEmpty())
    {
        ADD_FAILURE() << where << ": " << parse.errors.joinIntoString ("; ") << " " << dangling.joinIntoString ("; ");
        ++failures;
        return;
    }
    pending.patches.push_back (std::move (parse));
    pending.where.add (where);
}

// Renders the waiting patches on a few threads (each render has an engine of its own).
void renderAll (Pending& pending, int& failures)
{
    // One char per patch, not vector<bool>: that packs several flags into one word, and threads
    // writing neighbouring flags would race. Separate chars may be written at the same time.
    std::vector<char> finite (pending.patches.size(), 1);
    // Each fetch-and-increment hands an index to exactly one worker, so slow renders do not hold
    // up the others and no patch is rendered twice.
    std::atomic<size_t> next { 0 };
    auto work = [&]
    {
        for (size_t i = next++; i < pending.patches.size(); i = next++)
            finite[i] = rendersFinite (pending.patches[i]) ? 1 : 0;
    };
    std::vector<std::thread> threads;
    // hardware_concurrency may return 0 when the number is unknown; the clamp then still starts
    // one thread, and on large machines no more than four.
    const auto count = std::clamp (std::thread::hardware_concurrency(), 1u, 4u);
    for (unsigned t = 0; t < count; ++t)
        threads.emplace_back (work);
    // The workers hold references to finite, next and pending, so they must have ended before the
    // flags are read and pending is cleared.
    for (auto& thread : threads)
        thread.join();
    for (size_t i = 0; i < finite.size() && failures <= 20; ++i)
        if (finite[i] == 0)
        {
            ADD_FAILURE() << pending.where[(int) i] << ": renders non-finite samples";
            ++failures;
        }
    pending = {};
}

juce::String describe (const Change& c)
{
    // An LFO request on the oscillator pitch ends in ":lfo@5/osc.pitch", after the number of its
    // kind. Only the first item is shown, and parallel, mute, invert and chain are left out, so a
    // plain reverb add and the one on a send read alike.
    return juce::String ((int) c.kind) + ":" + c.target + c.newPart + (c.another ? "+" : "") + "@" + juce::String (c.placement)
           + (c.items.empty() ? juce::String() : "/" + c.items.front().module + "." + c.items.front().setting);
}

TEST (StructuralOperations, TheEndCheckCatchesWhatARemovalCanLeaveBehind)
{
    // Each document breaks one rule: unknown cable source, unknown input, module without inputs,
    // unknown route source, parameter that is no number, unknown route target. The expected count
    // of exactly 1 also shows that the rest of the document is not reported.
    const char* const broken[] = {
        R"({"modules": [{"id": "osc1", "type": "osc"}], "connections": [{"from": "gone", "to": "osc1.fm"}]})",
        R"({"modules": [{"id": "osc1", "type": "osc"}], "connections": [{"from": "osc1", "to": "osc1.mod"}]})",
        R"({"modules": [{"id": "osc1", "type": "osc"}, {"id": "env1", "type": "env"}], "connections": [{"from": "osc1", "to": "env1"}]})",
        R"({"modules": [{"id": "osc1", "type": "osc"}], "modulations": [{"from": "lfo9", "to": "osc1.pitch", "amount": 1}]})",
        R"({"modules": [{"id": "osc1", "type": "osc"}], "modulations": [{"from": "velocity", "to": "osc1.wave", "amount": 1}]})",
        R"({"modules": [{"id": "lfo1", "type": "lfo"}], "modulations": [{"from": "lfo1", "to": "gone.cutoff", "amount": 1}]})",
    };
    for (const auto* json : broken)
        EXPECT_EQ (danglingEnds (juce::JSON::parse (juce::String (json))).size(), 1) << json;
    // The counterpart without faults: a checker that reported everything would pass the loop above
    // but fail here.
    EXPECT_TRUE (danglingEnds (juce::JSON::parse (juce::String (R"({"modules": [{"id": "osc1", "type": "osc"}, {"id": "o", "type": "output"}],
        "connections": [{"from": "osc1", "to": "o"}], "modulations": [{"from": "velocity", "to": "osc1.pitch", "amount": 1}]})"))).isEmpty());
}

// Applies every operation to every factory sound and `secondLevel` further operations, chosen by a
// fixed stride so that every operation follows many others across the bank, to each result.
void applyEverywhere (const std::vector<Change>& ops, size_t secondLevel, const ChangeServices& seams)
{
    const auto sounds = factorySounds();
    // With a wrong folder the list would be empty and the loop below would check nothing.
    ASSERT_GE (sounds.size(), 60u);
    // Only first-level successes are counted. With 60 sounds and 174 operations, more than 60 x
    // 174 / 3 = 3480 are needed at the end.
    int failures = 0, successes = 0;
    for (size_t s = 0; s < sounds.size(); ++s)
    {
        const auto name = sounds[s]["name"].toString();
        // The sound has to be clean before any change; otherwise a fault already in the bank would
        // be blamed on the operations.
        ASSERT_TRUE (parsePatch (toJsonText (sounds[s])).errors.isEmpty()) << name;
        ASSERT_TRUE (danglingEnds (sounds[s]).isEmpty()) << name << ": " << danglingEnds (sounds[s]).joinIntoString ("; ");
        // One queue per sound keeps the parsed patches in memory bounded: at most ops.size() x (1
        // + secondLevel), or 348 for 174 operations and one further step.
        Pending pending;
        for (size_t i = 0; i < ops.size(); ++i)
        {
            const auto first = dispatch (sounds[s], ops[i], seams);
            check (first, name + " / " + describe (ops[i]), pending, failures);
            if (first.refused())
                continue;
            ++successes;
            for (size_t j = 0; j < secondLevel; ++j)
            {
                // For 174 operations the factor 7 shares no divisor with the length, so within one
                // sound i = 0, 1, 2 pick different followers (1, 8, 15 for the first sound) and
                // none repeats for a fixed j. The term in s shifts the pairing: the second sound
                // starts at 14. Changing the number of operations to a multiple of 7 would make
                // followers repeat.
                const auto& next = ops[(i * 7 + j * 31 + s * 13 + 1) % ops.size()];
                check (dispatch (first.patch, next, seams), name + " / " + describe (ops[i]) + " / " + describe (next), pending, failures);
            }
        }
        renderAll (pending, failures);
    }
    // Most operations apply to most sounds; a suite where nearly everything refuses tests nothing.
    EXPECT_GT (successes, (int) (sounds.size() * ops.size() / 3));
}

TEST (StructuralOperations, ADocumentThatIsNoObjectIsRefused)
{
    // Has to exist before everyOperation runs, which reads the installed parts.
    const Installed installed;
    for (const auto& change : everyOperation())
        for (const juce::var& document : { juce::var(), juce::var ("text"), juce::var (juce::Array<juce::var>()) })
        {
            // A refusal must also hand back no document, so a caller cannot mistake a half-edited
            // one for a result.
            const auto r = dispatch (document, change, installed.seams);
            EXPECT_TRUE (r.refused() && r.patch.isVoid()) << describe (change);
        }
}

TEST (StructuralOperations, EveryResultReadsCleanlyAndRendersFinite)
{
    const Installed installed;
    // One further operation on each first result: the full product (sounds x operations x
    // operations, some two million renders) would take hours.
    applyEverywhere (everyOperation(), 1, installed.seams);
}

// The same with the shipped vocabulary's parts, first level only.
TEST (StructuralOperations, TheShippedPartsToo)
{
    const auto folder = juce::File (MARLIN_BANK_DIR).getSiblingFile ("commands");
    // Installed would bring in the fixture vocabulary, so the shipped data is put in place
    // directly and paired with the same services. The list of requests is built after this, from
    // the shipped parts.
    const ScopedLanguageData language (folder.getChildFile ("language.json").loadFileAsString(),
                                       folder.getChildFile ("marlin.json").loadFileAsString());
    applyEverywhere (everyOperation(), 0, services());
}
} // namespace
} // namespace kt::changes
