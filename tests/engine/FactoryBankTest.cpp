// Checks over the whole factory bank in resources/bank: every sound reads cleanly, its directions
// apply, its preview phrase plays at the bank's common level without leaning on the limiter, and
// the bank as a whole plays every module and effect kind.

#include "BankFiles.h"
#include "assistant/NearestDirection.h"
#include "assistant/SearchIndex.h"
#include "engine/Engine.h"
#include "engine/OfflineRender.h"
#include "engine/RenderLevel.h"
#include "patch/BankDirections.h"
#include "patch/JsonReader.h"
#include "patch/ModuleDesc.h"
#include "patch/Patch.h"
#include "patch/ValuePaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace kt;

namespace
{
// Gated level every bank sound's preview phrase should reach, and how far it may stray, in dB.
// The sounds are matched by perceived loudness (the voicing checks hold each within 1.5 LU of the
// bank's loudness); between a sub bass and a hi-hat that costs up to 7 dB of plain power, so the
// power level only keeps a sound from being set plainly wrong.
constexpr double bankLevelDb = -20.0;
constexpr double levelToleranceDb = 3.0;
// The limiter may shave a stray sample, never carry a sound.
constexpr float maxLimiterReductionDb = 0.5f;
constexpr double renderRate = 24000.0;
// The power level is measured at the rate hosts usually run at: below 44.1 kHz white noise keeps
// its power per sample, not per hertz, so a filtered noise (a clap, a snare's snap) read 2 dB
// hotter at 24 kHz than a host plays it.
constexpr double powerRate = 48000.0;

using bankfiles::bankFolder;
using bankfiles::soundNames;
using bankfiles::soundText;

juce::var readJsonFile (const juce::String& fileName)
{
    return juce::JSON::parse (bankFolder().getChildFile (fileName).loadFileAsString());
}

const juce::StringArray& pairedDirectionNames()
{
    static const juce::StringArray names { "brighter", "darker", "more_aggressive", "softer", "punchier", "slower_attack",
                                           "shorter", "longer", "wetter", "drier", "wider", "narrower",
                                           "more_movement", "static", "deeper", "lighter", "more_resonant", "less_resonant" };
    return names;
}

class FactorySound : public ::testing::TestWithParam<std::string>
{
};
} // namespace

TEST (FactoryBank, HoldsSixtySoundsAndTheDefault)
{
    const auto names = soundNames();
    EXPECT_GE (names.size(), 60u);
    EXPECT_NE (std::find (names.begin(), names.end(), "supersaw_lead"), names.end());
    for (const auto& n : names)
        for (const char c : n)
            EXPECT_TRUE ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') << n;
}

TEST_P (FactorySound, ReadsWithoutErrorsOrWarnings)
{
    const auto text = soundText (GetParam());
    const auto parse = parsePatch (text);
    EXPECT_TRUE (parse.errors.isEmpty()) << parse.errors.joinIntoString ("\n");
    EXPECT_TRUE (parse.warnings.isEmpty()) << parse.warnings.joinIntoString ("\n");
    EXPECT_TRUE (parse.name.isNotEmpty());

    const auto document = juce::JSON::parse (text);
    EXPECT_EQ ((int) document.getProperty ("format", 0), 3);
    ASSERT_TRUE (document.getProperty ("preview", {}).isObject()) << "no preview settings";

    // A saved state or project writes the patch with the file format's precision: a sound whose
    // values are finer than that would come back from a reopened project as another sound, and
    // undoing an edit would not give the sound as loaded.
    juce::var read;
    ASSERT_TRUE (readJson (text, read).isEmpty());
    juce::var written;
    ASSERT_TRUE (readJson (toJsonText (read), written).isEmpty());
    EXPECT_TRUE (juce::JSON::toString (written) == juce::JSON::toString (read))
        << "values finer than a saved patch keeps";

    // Every macro has a name and moves something.
    EXPECT_FALSE (parse.macros.empty());
    for (const auto& macro : parse.macros)
    {
        EXPECT_NE (macro.name, macro.id) << macro.id << " has no name of its own";
        int routes = 0;
        for (const auto& m : parse.modulations)
            routes += m.from == macro.id ? 1 : 0;
        EXPECT_GT (routes, 0) << "macro " << macro.id << " modulates nothing";
    }
}

TEST_P (FactorySound, BankRecordIsSearchable)
{
    const auto document = juce::JSON::parse (soundText (GetParam()));
    juce::StringArray messages;
    const auto info = readBankDirections (document, messages);
    EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("\n");
    EXPECT_GE (info.description.length(), 20);
    EXPECT_GE (info.tags.size(), 2);
    EXPECT_TRUE (document["bank"]["family"].toString().isNotEmpty());
    EXPECT_GE (info.directions.size(), 3u);
    EXPECT_LE (info.directions.size(), 6u);

    std::set<juce::String> seen;
    for (const auto& d : info.directions)
    {
        EXPECT_TRUE (pairedDirectionNames().contains (d.name)) << d.name;
        EXPECT_TRUE (seen.insert (d.name).second) << d.name << " twice";
        EXPECT_TRUE (d.why.isNotEmpty()) << d.name;
        EXPECT_FALSE (d.phrases.isEmpty()) << d.name;
    }
}

// The bank's program list reads each sound once with the strict patch reader and lists it from
// that document; the list must come out as the lenient reading of the text gives it, down to the
// type and bits of every value a direction sets.
TEST_P (FactorySound, StrictDocumentListsTheSoundLikeItsText)
{
    const auto text = soundText (GetParam());
    juce::var document;
    ASSERT_TRUE (readJson (text, document).isEmpty());
    const auto fromText = readListedSound (GetParam(), text);
    const auto fromDocument = readListedSound (GetParam(), document);
    EXPECT_EQ (fromDocument.listed, fromText.listed);
    EXPECT_EQ (fromDocument.name, fromText.name);
    EXPECT_EQ (fromDocument.info.description, fromText.info.description);
    EXPECT_EQ (fromDocument.info.tags, fromText.info.tags);
    ASSERT_EQ (fromDocument.info.directions.size(), fromText.info.directions.size());
    for (size_t d = 0; d < fromText.info.directions.size(); ++d)
    {
        const auto& a = fromDocument.info.directions[d];
        const auto& b = fromText.info.directions[d];
        EXPECT_EQ (a.name, b.name);
        EXPECT_EQ (a.why, b.why);
        EXPECT_EQ (a.phrases, b.phrases);
        ASSERT_EQ (a.changes.size(), b.changes.size()) << b.name;
        for (size_t c = 0; c < b.changes.size(); ++c)
        {
            const auto& x = a.changes[c].value;
            const auto& y = b.changes[c].value;
            EXPECT_EQ (a.changes[c].target, b.changes[c].target);
            EXPECT_EQ (juce::JSON::toString (x, true), juce::JSON::toString (y, true)) << b.name;
            EXPECT_EQ (x.isDouble(), y.isDouble()) << b.name;
            EXPECT_EQ (x.isInt(), y.isInt()) << b.name;
            if (x.isDouble() && y.isDouble())
                EXPECT_EQ ((double) x, (double) y) << b.name; // exactly, not within a tolerance
        }
    }
}

TEST_P (FactorySound, DirectionsApplyCleanlyAndChangeTheSound)
{
    const auto document = juce::JSON::parse (soundText (GetParam()));
    juce::StringArray messages;
    const auto info = readBankDirections (document, messages);
    const auto before = toJsonText (document);

    for (const auto& d : info.directions)
    {
        juce::StringArray applyMessages;
        const auto moved = applyDirection (document, d, applyMessages, 1.0f);
        EXPECT_TRUE (applyMessages.isEmpty()) << d.name << ": " << applyMessages.joinIntoString ("\n");
        const auto after = toJsonText (moved);
        EXPECT_NE (after, before) << d.name << " changes nothing";
        const auto parse = parsePatch (after);
        EXPECT_TRUE (parse.errors.isEmpty()) << d.name << ": " << parse.errors.joinIntoString ("\n");
        EXPECT_TRUE (parse.warnings.isEmpty()) << d.name << ": " << parse.warnings.joinIntoString ("\n");

        // The opposite direction, when the sound has it, must move at least one shared value the other way.
        const auto opposite = oppositeDirection (d.name);
        for (const auto& o : info.directions)
            if (o.name == opposite)
            {
                const auto back = applyDirection (document, o, applyMessages, 1.0f);
                EXPECT_NE (toJsonText (back), after) << d.name << " and " << o.name << " land on the same sound";
            }
    }
}

TEST_P (FactorySound, PreviewPlaysAtTheBankLevel)
{
    const auto parse = parsePatch (soundText (GetParam()));
    ASSERT_TRUE (parse.errors.isEmpty());

    const auto render = renderPreviewPhrase (parse, parse.preview, powerRate);
    ASSERT_GT (render.audio.getNumSamples(), 0);

    bool finite = true;
    for (int ch = 0; ch < render.audio.getNumChannels(); ++ch)
        for (int i = 0; i < render.audio.getNumSamples(); ++i)
            finite = finite && std::isfinite (render.audio.getSample (ch, i));
    EXPECT_TRUE (finite);

    const auto level = measureRenderLevel (render);
    std::printf ("[bank level] %-24s level %7.2f dB  peak %7.2f dBFS  limiter %5.2f dB\n", GetParam().c_str(),
                 level.level, level.peak, (double) render.maxReduction);

    EXPECT_GT (level.level, -60.0) << "silent";
    EXPECT_NEAR (level.level, bankLevelDb, levelToleranceDb);
    EXPECT_LT (render.maxReduction, maxLimiterReductionDb);
    // The peak the sound would reach without the limiter stays under its ceiling.
    EXPECT_LT (level.peak + render.maxReduction, 20.0 * std::log10 ((double) Engine::ceiling));
}

namespace
{
// Energy of the first difference over the energy of the signal: rises with the share of high frequencies.
double brightness (const OfflineRender& render)
{
    double diff = 0.0, total = 0.0;
    for (int ch = 0; ch < render.audio.getNumChannels(); ++ch)
    {
        const float* x = render.audio.getReadPointer (ch);
        for (int i = 1; i < render.audio.getNumSamples(); ++i)
        {
            diff += ((double) x[i] - x[i - 1]) * ((double) x[i] - x[i - 1]);
            total += (double) x[i] * x[i];
        }
    }
    return diff / std::max (total, 1.0e-12);
}

// One note of a sound, held one beat (or the seconds asked), measured: how long it lasts (its whole energy counted in its loudest
// 10 ms, in seconds) and how its energy after the key is let go (room and echo) compares with the
// energy while the key is held.
struct NoteMeasure
{
    double length = 0.0;
    double tailRatio = 0.0;
    double early = 0.0; // share of the held energy that comes in the first 200 ms
};

NoteMeasure measureNote (const juce::var& document, const BankDirection* direction, double holdSeconds = 0.0)
{
    juce::StringArray messages;
    const auto moved = direction != nullptr ? applyDirection (document, *direction, messages, 1.0f) : document;
    const auto parse = parsePatch (toJsonText (moved));
    // A faint far note only keeps the render going for the tail; the measure stops before it.
    const double beat = 60.0 / parse.preview.bpm;
    const double tailBeats = std::ceil (6.0 / beat);
    const double hold = std::max (1.0, std::ceil (holdSeconds / beat));
    const auto render = renderOffline (parse, { { 0.0, hold, parse.preview.root, 0.9f }, { tailBeats + hold, 0.01, 0, 0.01f } },
                                       parse.preview.bpm, renderRate);
    const int window = (int) (0.01 * renderRate);
    const int end = std::min (render.audio.getNumSamples(), (int) ((tailBeats + hold) * beat * renderRate));
    const int release = (int) ((hold * beat + 0.05) * renderRate);
    std::vector<double> windows;
    double loudest = 0.0, total = 0.0, tail = 0.0;
    for (int start = 0; start + window <= end; start += window)
    {
        double sum = 0.0;
        for (int ch = 0; ch < render.audio.getNumChannels(); ++ch)
            for (int i = start; i < start + window; ++i)
                sum += (double) render.audio.getSample (ch, i) * render.audio.getSample (ch, i);
        windows.push_back (sum);
        loudest = std::max (loudest, sum);
        total += sum;
        tail += start >= release ? sum : 0.0;
    }
    double early = 0.0;
    for (size_t k = 0; k < windows.size() && k < 20; ++k)
        early += windows[k];
    return { total / std::max (loudest, 1.0e-12) * 0.01, tail / std::max (total - tail, 1.0e-12),
             early / std::max (total - tail, 1.0e-12) };
}

// Energy of the side signal over the energy of the mid signal.
double width (const OfflineRender& render)
{
    double side = 0.0, mid = 0.0;
    for (int i = 0; i < render.audio.getNumSamples(); ++i)
    {
        const double l = render.audio.getSample (0, i), r = render.audio.getSample (1, i);
        side += (l - r) * (l - r);
        mid += (l + r) * (l + r);
    }
    return side / std::max (mid, 1.0e-12);
}

// Renders the first two beats of the sound's own phrase, after a direction when one is given.
OfflineRender renderAfter (const juce::var& document, const BankDirection* direction)
{
    juce::StringArray messages;
    const auto moved = direction != nullptr ? applyDirection (document, *direction, messages, 1.0f) : document;
    const auto parse = parsePatch (toJsonText (moved));
    // The first two beats of the sound's own phrase are enough to hear its tone.
    auto preview = parse.preview;
    preview.bars = 1;
    std::vector<PreviewNote> notes;
    for (auto note : buildPreviewPhrase (preview))
        if (note.start < 2.0)
        {
            note.length = std::min (note.length, 2.0 - note.start);
            notes.push_back (note);
        }
    return renderOffline (parse, notes, preview.bpm, renderRate);
}

const BankDirection* findDirection (const BankDirections& info, const char* name)
{
    for (const auto& d : info.directions)
        if (d.name == name)
            return &d;
    return nullptr;
}
} // namespace

// The directions are heard: "brighter" raises the share of highs and "darker" lowers it; "wider"
// raises the side signal and "narrower" lowers it; "longer" makes a note last longer and "shorter"
// less long; "wetter" leaves more of a note ringing after the key is let go and "drier" less;
// "slower_attack" leaves less of a held note in its first 200 ms.
TEST_P (FactorySound, DirectionsAreHeard)
{
    const auto document = juce::JSON::parse (soundText (GetParam()));
    juce::StringArray messages;
    const auto info = readBankDirections (document, messages);
    const auto* brighter = findDirection (info, "brighter");
    const auto* darker = findDirection (info, "darker");
    if (brighter != nullptr || darker != nullptr)
    {
        const auto base = brightness (renderAfter (document, nullptr));
        if (brighter != nullptr)
        {
            EXPECT_GT (brightness (renderAfter (document, brighter)), base * 1.05) << "brighter";
        }
        if (darker != nullptr)
        {
            EXPECT_LT (brightness (renderAfter (document, darker)), base / 1.05) << "darker";
        }
    }

    const auto* wider = findDirection (info, "wider");
    const auto* narrower = findDirection (info, "narrower");
    if (wider != nullptr || narrower != nullptr)
    {
        const auto base = width (renderAfter (document, nullptr));
        if (wider != nullptr)
        {
            EXPECT_GT (width (renderAfter (document, wider)), base * 1.1) << "wider";
        }
        if (narrower != nullptr)
        {
            EXPECT_LT (width (renderAfter (document, narrower)), base / 1.1) << "narrower";
        }
    }

    const auto* longer = findDirection (info, "longer");
    const auto* shorter = findDirection (info, "shorter");
    const auto* wetter = findDirection (info, "wetter");
    const auto* drier = findDirection (info, "drier");
    const auto* slower = findDirection (info, "slower_attack");
    if (longer != nullptr || shorter != nullptr || wetter != nullptr || drier != nullptr || slower != nullptr)
    {
        const auto base = measureNote (document, nullptr);
        // A note held for three seconds shows the whole of a slow attack.
        const double held = 3.0;
        if (slower != nullptr)
        {
            EXPECT_LT (measureNote (document, slower, held).early, measureNote (document, nullptr, held).early / 1.3)
                << "slower_attack";
        }
        if (longer != nullptr)
        {
            EXPECT_GT (measureNote (document, longer).length, base.length * 1.1) << "longer";
        }
        if (shorter != nullptr)
        {
            EXPECT_LT (measureNote (document, shorter).length, base.length / 1.1) << "shorter";
        }
        if (wetter != nullptr)
        {
            EXPECT_GT (measureNote (document, wetter).tailRatio, base.tailRatio * 1.1) << "wetter";
        }
        if (drier != nullptr)
        {
            EXPECT_LT (measureNote (document, drier).tailRatio, base.tailRatio / 1.1) << "drier";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Bank, FactorySound, ::testing::ValuesIn (soundNames()),
                          [] (const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST (FactoryBank, PlaysEveryModuleAndEffectKind)
{
    std::set<std::pair<juce::String, int>> used;
    for (const auto& name : soundNames())
    {
        const auto parse = parsePatch (soundText (name));
        for (const auto& m : parse.modules)
            used.insert ({ m.type, 0 });
        for (const auto& m : parse.fx)
            used.insert ({ m.type, 1 });
        for (const auto& s : parse.sends)
            for (const auto& m : s.fx)
                used.insert ({ m.type, 1 });
    }
    for (const auto& desc : moduleDescs())
        EXPECT_TRUE (used.count ({ desc.type, desc.side }) > 0)
            << desc.type << (desc.side == 0 ? " (voice)" : " (effect)") << " is played by no sound";
}

TEST (FactoryBank, DirectionsFileNamesThePairsWithLabelsAndPhrases)
{
    const auto list = readJsonFile ("directions.json")["directions"];
    ASSERT_TRUE (list.isArray());
    juce::StringArray names;
    for (const auto& d : *list.getArray())
    {
        const auto name = d["name"].toString();
        names.add (name);
        EXPECT_TRUE (pairedDirectionNames().contains (name)) << name;
        EXPECT_TRUE (d["label"].toString().isNotEmpty()) << name;
        ASSERT_TRUE (d["phrases"].isArray()) << name;
        EXPECT_GE (d["phrases"].getArray()->size(), 3) << name;
    }
    for (const auto& n : pairedDirectionNames())
    {
        EXPECT_TRUE (names.contains (n)) << n << " missing";
        // The same nine pairs the search turns negated requests around with.
        EXPECT_TRUE (pairedDirectionNames().contains (oppositeDirection (n))) << n;
        EXPECT_NE (oppositeDirection (n), n);
    }
}

TEST (FactoryBank, AliasesNameBankSounds)
{
    const auto aliases = readJsonFile ("aliases.json")["aliases"];
    auto* object = aliases.getDynamicObject();
    ASSERT_NE (object, nullptr);
    const auto names = soundNames();
    for (const auto& p : object->getProperties())
    {
        const auto resource = p.name.toString().toStdString();
        EXPECT_NE (std::find (names.begin(), names.end(), resource), names.end()) << resource << " is no bank sound";
        ASSERT_TRUE (p.value.isArray()) << resource;
        EXPECT_FALSE (p.value.getArray()->isEmpty()) << resource;
    }
    EXPECT_GE (object->getProperties().size(), 30);
}

TEST (FactoryBank, SearchFindsSoundsByTheirWordsAndDirectionsByTheirPhrases)
{
    std::vector<BankSound> sounds;
    for (const auto& name : soundNames())
        sounds.push_back ({ juce::String (name), soundText (name) });
    const auto directionsText = bankFolder().getChildFile ("directions.json").loadFileAsString();
    const auto aliasesText = bankFolder().getChildFile ("aliases.json").loadFileAsString();

    SearchIndex index;
    buildSearchIndex (index, sounds, directionsText, aliasesText);
    ASSERT_EQ (index.sounds.size(), sounds.size()) << "some sound has no description or does not parse";

    // What a player types, and the sound that must come first by keywords.
    const std::vector<std::pair<const char*, const char*>> queries {
        { "acid squelch", "acid_bass" },      { "supersaw trance", "supersaw_lead" }, { "wooden flute", "pipe_flute" },
        { "cowbell", "metal_cowbell" },       { "hammond", "drawbar_organ" },         { "choir", "choir_pad" },
        { "cello", "bowed_cello" },           { "rain", "rain_texture" },             { "808", "boom_808" },
        { "wobble dubstep", "wobble_bass" },  { "rhodes", "tine_keys" },              { "marimba", "marimba" },
        { "riser", "noise_riser" },           { "clarinet", "reed_clarinet" },        { "hi-hat", "closed_hats" },
    };
    for (const auto& [query, expected] : queries)
    {
        const auto words = splitSearchWords (query);
        size_t best = 0;
        float bestScore = -1.0f;
        for (size_t i = 0; i < index.sounds.size(); ++i)
            if (const auto score = keywordScore (index, i, words); score > bestScore)
            {
                bestScore = score;
                best = i;
            }
        EXPECT_EQ (index.sounds[best].resource, juce::String (expected)) << query;
    }

    // Without the model, each direction's own label and phrases lead back to it.
    for (const auto& name : pairedDirectionNames())
    {
        float score = 0.0f;
        EXPECT_EQ (nearestDirection (index, index.phraseFor (name), pairedDirectionNames(), score), name);
    }
}

namespace
{
// Period of the strongest repetition of the left channel between two sample positions, in samples.
int strongestPeriod (const OfflineRender& render, int from, int length, int maxLag)
{
    const float* x = render.audio.getReadPointer (0);
    double best = -1.0e30;
    int bestLag = 0;
    for (int lag = 16; lag < maxLag; ++lag)
    {
        double sum = 0.0;
        for (int i = 0; i < length; ++i)
            sum += (double) x[from + i] * x[from + i + lag];
        if (sum > best)
        {
            best = sum;
            bestLag = lag;
        }
    }
    return bestLag;
}
} // namespace

// A held A3 on the bank's pitched sounds repeats at a whole number of 220 Hz periods: the
// oscillators, waveguides and comb follow the keys in tune.
TEST (FactoryBank, PitchedSoundsPlayInTune)
{
    const char* pitched[] = { "sub_bass", "acid_bass", "fm_bass", "supersaw_lead", "square_lead", "sync_lead", "whistle_lead",
                              "warm_pad", "string_ensemble", "soft_pluck", "nylon_pluck", "acoustic_pluck", "tine_keys",
                              "poly_keys", "bowed_cello", "solo_violin", "pipe_flute", "reed_clarinet", "pan_pipes",
                              "brass_section", "drawbar_organ", "church_organ", "vibraphone" };
    constexpr double rate = 24000.0;
    const double period = rate / 220.0;
    for (const auto* name : pitched)
    {
        const auto parse = parsePatch (soundText (name));
        ASSERT_TRUE (parse.errors.isEmpty()) << name;
        const auto render = renderOffline (parse, { { 0.0, 2.0, 57, 0.9f } }, 120.0, rate);
        ASSERT_GT (render.audio.getNumSamples(), 6000 + 2400 + 400) << name;
        const int lag = strongestPeriod (render, 6000, 2400, 400);
        const double cycles = std::round (lag / period);
        EXPECT_GE (cycles, 1.0) << name;
        EXPECT_NEAR (lag, cycles * period, 0.6 + 0.004 * cycles * period) << name << ": repeats every " << lag << " samples";
    }
}
