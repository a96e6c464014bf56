// A slice of the assistant's request corpus, end to end: a factory sound loaded on a processor
// with the program's vocabulary and the dispatcher the processor installs, each request typed
// into the pipeline, and the edit a sound designer expects checked on the patch. The whole corpus
// on several sounds is measured by marlin_assistant_eval and scripts/assistant-quality.py.

#include "ProcessorTestSupport.h"
#include "assistant/changes/ChangeResult.h"
#include "assistant/pipeline/Cascade.h"
#include "plugin/ProcessorCascadeHost.h"

#include <map>

namespace kt
{
namespace
{
juce::Array<juce::var> modulesOf (const juce::var& patch)
{
    juce::Array<juce::var> found;
    auto addAll = [&found] (const juce::var& list) {
        if (const auto* items = list.getArray())
            found.addArray (*items);
    };
    addAll (patch.getProperty ("modules", {}));
    addAll (patch.getProperty ("fx", {}));
    if (const auto* sends = patch.getProperty ("sends", {}).getArray())
        for (const auto& send : *sends)
            addAll (send.getProperty ("fx", {}));
    return found;
}

int countOf (const juce::var& patch, const juce::String& type)
{
    int n = 0;
    for (const auto& m : modulesOf (patch))
        n += m.getProperty ("type", {}).toString() == type ? 1 : 0;
    return n;
}

// The values of "type.param" by module id, of a top-level path ("master_gain_db", "voice.glide_ms"),
// of "macro.<id or name>", a macro knob's position, or of a send's setting by the send's id.
std::map<juce::String, juce::var> valuesOf (const juce::var& patch, const juce::String& spec)
{
    std::map<juce::String, juce::var> values;
    const auto type = spec.upToFirstOccurrenceOf (".", false, false);
    const auto param = spec.fromFirstOccurrenceOf (".", false, false);
    if (type == "macro")
    {
        if (const auto* macros = patch.getProperty ("macros", {}).getArray())
            for (const auto& m : *macros)
                if (m.getProperty ("id", {}).toString() == param || m.getProperty ("name", {}).toString() == param)
                    values[spec] = m.getProperty ("value", {});
        return values;
    }
    // A send's own setting, "send.level_db" or "send.<id or *>.level_db", by the send's id.
    if (type == "send")
    {
        const auto which = param.containsChar ('.') ? param.upToFirstOccurrenceOf (".", false, false) : juce::String ("*");
        const auto name = param.fromLastOccurrenceOf (".", false, false);
        if (const auto* sends = patch.getProperty ("sends", {}).getArray())
            for (const auto& send : *sends)
                if (which == "*" || send.getProperty ("id", {}).toString() == which)
                    values[send.getProperty ("id", {}).toString()] = send.getProperty (juce::Identifier (name), {});
        return values;
    }
    if (param.isEmpty() || type == "voice")
    {
        auto node = patch;
        for (const auto& key : juce::StringArray::fromTokens (spec, ".", ""))
            node = node.getProperty (juce::Identifier (key), {});
        values[spec] = node;
        return values;
    }
    for (const auto& m : modulesOf (patch))
        if (type == "*" || m.getProperty ("type", {}).toString() == type)
        {
            auto v = m.getProperty ("params", {}).getProperty (juce::Identifier (param), {});
            values[m.getProperty ("id", {}).toString()] = v.isObject() ? v.getProperty ("value", {}) : v;
        }
    return values;
}

double numberOr0 (const juce::var& v)
{
    return v.isDouble() || v.isInt() || v.isInt64() ? (double) v : 0.0;
}

// True when one of the "a.x|b.y" alternatives moved the given way (+1 up, -1 down).
bool movedWay (const juce::var& before, const juce::var& after, const juce::String& specs, int way)
{
    for (const auto& spec : juce::StringArray::fromTokens (specs, "|", ""))
    {
        const auto old = valuesOf (before, spec);
        for (const auto& [id, now] : valuesOf (after, spec))
        {
            const auto it = old.find (id);
            const double from = it != old.end() ? numberOr0 (it->second) : 0.0;
            if (! now.isVoid() && (numberOr0 (now) - from) * way > 1.0e-9)
                return true;
        }
    }
    return false;
}

struct Step
{
    Outcome outcome = Outcome::plain;
    juce::String reply, quality;
};

// Empty when the expectation holds, otherwise what failed.
juce::String failureOf (const juce::var& expect, const Step& step, const juce::var& before, const juce::var& after,
                        const juce::var& loaded)
{
    const bool same = toJsonText (before) == toJsonText (after);
    if (step.outcome == Outcome::refused && step.reply.contains (" already ") && same)
        return {};
    if (const auto reply = expect.getProperty ("reply", {}); reply.isString() && ! step.reply.startsWith (reply.toString()))
        return "reply \"" + step.reply + "\"";
    if (expect.getProperty ("refused", false))
        return step.outcome == Outcome::refused || same ? juce::String() : "not refused";
    if (const auto* any = expect.getProperty ("any", {}).getArray())
    {
        juce::StringArray failures;
        for (const auto& one : *any)
            if (const auto f = failureOf (one, step, before, after, loaded); f.isEmpty())
                return {};
            else
                failures.add (f);
        return failures.joinIntoString (" or ");
    }
    if (expect.hasProperty ("quality")
        && ! juce::StringArray::fromTokens (expect.getProperty ("quality", {}).toString(), "|", "").contains (step.quality))
        return "quality \"" + step.quality + "\"";
    for (const auto& [member, way] : { std::pair<const char*, int> { "up", 1 }, { "down", -1 } })
        if (const auto* specs = expect.getProperty (member, {}).getArray())
            for (const auto& spec : *specs)
                if (! movedWay (before, after, spec.toString(), way))
                    return spec.toString() + " not " + member;
    if (auto* set = expect.getProperty ("set", {}).getDynamicObject())
        for (const auto& [name, want] : set->getProperties())
        {
            bool found = false;
            for (const auto& [id, v] : valuesOf (after, name.toString()))
                found = found || (want.isString() ? v.toString() == want.toString()
                                                  : std::abs (numberOr0 (v) - (double) want) <= std::abs ((double) want) * 0.01 + 1.0e-9);
            if (! found)
                return name.toString() + " not set";
        }
    if (const auto* types = expect.getProperty ("kept", {}).getArray())
        for (const auto& type : *types)
            if (countOf (before, type) != countOf (after, type))
                return "kept " + type.toString() + " failed";
    for (const auto& [member, sign] : { std::pair<const char*, int> { "present", 0 }, { "added", 1 }, { "removed", -1 } })
        if (const auto* types = expect.getProperty (member, {}).getArray())
            for (const auto& type : *types)
            {
                const int was = countOf (before, type), now = countOf (after, type);
                if (sign == 0 ? (now == 0 || same) : (now - was) * sign <= 0)
                    return juce::String (member) + " " + type.toString() + " failed";
            }
    if (expect.hasProperty ("changed") && (bool) expect.getProperty ("changed", {}) == same)
        return same ? "patch unchanged" : "patch changed";
    if (expect.getProperty ("loaded", false) && toJsonText (after) != toJsonText (loaded))
        return "not the patch as loaded";
    return {};
}

struct RequestCorpus : public test::ProcessorFixture
{
    std::unique_ptr<ProcessorCascadeHost> host;
    std::unique_ptr<Cascade> cascade;

    void SetUp() override
    {
        test::ProcessorFixture::SetUp();
        host = std::make_unique<ProcessorCascadeHost> (*processor);
        cascade = std::make_unique<Cascade> (host.get(), &processor->searchService()->index);
    }

    // Loads the sound, types the case's steps and gives what failed (empty when the case holds).
    juce::String runCase (const juce::var& c, const juce::String& soundFile)
    {
        const auto patchText = juce::File (MARLIN_BANK_DIR).getChildFile (soundFile).loadFileAsString();
        if (! processor->loadPatchText (patchText, {}, true))
            return "could not load " + soundFile;
        cascade = std::make_unique<Cascade> (host.get(), &processor->searchService()->index);
        const auto loaded = cloneVar (processor->currentPatch().document);
        const auto* steps = c.getProperty ("steps", {}).getArray();
        if (steps == nullptr || steps->isEmpty())
            return "no steps";
        Step last;
        juce::var before;
        for (const auto& request : *steps)
        {
            before = cloneVar (processor->currentPatch().document);
            last = say (request.toString());
        }
        const auto after = cloneVar (processor->currentPatch().document);
        const auto expect = c.getProperty ("expect", {});
        const bool notUnderstood = last.outcome == Outcome::refused
                                   && (last.reply.startsWith ("Not a change MARLIN") || last.reply.contains ("was not understood"));
        if (notUnderstood && ! (bool) expect.getProperty ("refused", false))
            return "not understood: " + last.reply;
        const auto failure = failureOf (expect, last, before, after, loaded);
        return failure.isEmpty() ? failure : "\"" + steps->getLast().toString() + "\": " + failure + " (" + last.reply + ")";
    }

    Step say (const juce::String& text)
    {
        const auto answer = cascade->handleRequest (text);
        const auto& record = answer.record;
        return { answer.outcome, answer.reply,
                 ! record ? juce::String() : record->quality.isNotEmpty() ? record->quality : record->name == "command" ? juce::String() : record->name };
    }
};

std::map<juce::String, juce::var> corpusById()
{
    std::map<juce::String, juce::var> cases;
    juce::StringArray lines;
    juce::File (MARLIN_TEST_DATA_DIR).getChildFile ("assistant/requests.jsonl").readLines (lines);
    for (const auto& line : lines)
        if (const auto c = juce::JSON::parse (line); c.isObject())
            cases[c.getProperty ("id", {}).toString()] = c;
    return cases;
}
} // namespace

TEST_F (RequestCorpus, ASliceOfEveryCategoryOnAFactorySound)
{
    // The change operations reach the real parser, dispatcher and level meter.
    ASSERT_TRUE (static_cast<bool> (changes::dispatcherServices().apply));
    ASSERT_TRUE (static_cast<bool> (changes::dispatcherServices().parse));
    ASSERT_TRUE (static_cast<bool> (changes::dispatcherServices().measureLevel));

    const auto corpus = corpusById();
    ASSERT_GE (corpus.size(), 250u);
    const char* const ids[] = {
        "golden-quality-001", "golden-quality-019", "golden-add-001", "golden-remove-001", "golden-amount-007",
        "golden-set-001", "golden-set-007", "golden-set-031", "golden-nonsense-001", "golden-nonsense-002",
        "synonyms-010", "synonyms-039", "typos-001", "typos-003", "typos-004", "politeness-006", "politeness-007",
        "intensity-001", "intensity-011", "negation-001", "negation-014", "settings-001", "settings-009",
        "follow-ups-003", "follow-ups-004", "follow-ups-005", "follow-ups-011", "multi-step-002",
        "french-001", "french-009", "french-022", "golden-other-001",
    };
    for (const auto* id : ids)
    {
        const auto it = corpus.find (id);
        ASSERT_NE (it, corpus.end()) << id;
        EXPECT_EQ (runCase (it->second, "warm_pad.json"), juce::String()) << id;
    }
}

// Requests as musicians type them, each on the factory sound its row names (a filtered bass and
// pad, FM sounds without a filter, a physical pipe, a kick): words the assistant cannot place are
// refused rather than moved to a direction, cards and edits follow what the sound is.
// The cases run in slices, so that the suite's runners can spread them over cores (each request
// goes through the whole processor, and under the thread sanitizer the whole set takes minutes).
constexpr int corpusSlices = 8;

struct MusiciansRequests : public RequestCorpus, public ::testing::WithParamInterface<int>
{
};

TEST_P (MusiciansRequests, OnSoundsOfEveryBuild)
{
    int run = 0, index = 0;
    for (const auto& [id, c] : corpusById())
    {
        if (c.getProperty ("category", {}).toString() != "musician" || index++ % corpusSlices != GetParam())
            continue;
        const auto sound = c.getProperty ("sound", {}).toString();
        ASSERT_TRUE (sound.isNotEmpty()) << id << ": a musician's case names its sound";
        EXPECT_EQ (runCase (c, sound + ".json"), juce::String()) << id << " on " << sound;
        ++run;
    }
    EXPECT_GE (run, 7);
}

INSTANTIATE_TEST_SUITE_P (RequestCorpus, MusiciansRequests, ::testing::Range (0, corpusSlices));

// A change that takes the heard level away with no filter mode changed (a route sweeping a
// band-pass away from the sound, an octave moved) holds the level: the master comes up, as far
// as the limiter leaves room, and the card says so. A sweep of a low-pass is heard as movement,
// not as a level lost, and takes no hold.
TEST_F (RequestCorpus, TheHeardLevelIsHeldWhereAChangeTakesItAway)
{
    const auto holdNote = "The heard level fell: the master level comes up to hold it.";
    const auto master = [this] { return (double) processor->currentPatch().document.getProperty ("master_gain_db", 0.0); };
    const std::tuple<const char*, const char*, double> cases[] = {
        { "air_pad", "add a slow lfo on the filter cutoff", 2.0 },
        { "rubber_bass", "octave down", 0.5 },
        { "warm_pad", "add a slow lfo on the filter cutoff", 0.0 },
    };
    for (const auto& [sound, request, raised] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        ASSERT_TRUE (processor->loadPatchText (juce::File (MARLIN_BANK_DIR).getChildFile (juce::String (sound) + ".json").loadFileAsString(), {}, true));
        cascade = std::make_unique<Cascade> (host.get(), &processor->searchService()->index);
        const double before = master();
        const auto answer = say (request);
        EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
        const auto notes = processor->lastCommand().notes;
        if (raised > 0.0)
        {
            EXPECT_GE (master() - before, raised);
            EXPECT_TRUE (notes.contains (holdNote)) << notes.joinIntoString ("|");
        }
        else
        {
            EXPECT_EQ (master(), before);
            EXPECT_FALSE (notes.contains (holdNote)) << notes.joinIntoString ("|");
        }
    }
}

// More reverb on a hit that runs hot: the plate's tail lifted the peak, and the master came down
// 2.4 dB to keep 3 dB under the limiter, so the dry hit, already lower in the mix, got quieter
// again. A space raised keeps the master unless the loudest moment or the peaks need it.
TEST_F (RequestCorpus, MoreSpaceKeepsTheMasterLevel)
{
    const auto master = [this] { return (double) processor->currentPatch().document.getProperty ("master_gain_db", 0.0); };
    const std::pair<const char*, juce::StringArray> cases[] = {
        { "snare_crack", { "more reverb", "more" } },
        { "hand_clap", { "more reverb" } },
        { "snare_crack", { "wetter", "wetter" } },
    };
    for (const auto& [sound, steps] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + steps.joinIntoString (" | "));
        ASSERT_TRUE (processor->loadPatchText (juce::File (MARLIN_BANK_DIR).getChildFile (juce::String (sound) + ".json").loadFileAsString(), {}, true));
        cascade = std::make_unique<Cascade> (host.get(), &processor->searchService()->index);
        const double before = master();
        const auto loaded = toJsonText (processor->currentPatch().document);
        for (const auto& step : steps)
        {
            const auto answer = say (step);
            EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
        }
        EXPECT_NE (toJsonText (processor->currentPatch().document), loaded);
        EXPECT_GE (master(), before - 1.0);
    }
}
} // namespace kt
