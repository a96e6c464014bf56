// The quality executor: the slowest quality of the shipped vocabulary on the heaviest factory
// sound, with the level kept by two offline renders and without.
#include "assistant/changes/Qualities.h"
#include "assistant/commands/LanguageData.h"
#include "engine/OfflineRender.h"
#include "patch/Patch.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
using namespace kt;
using namespace kt::changes;

// The folder above the sound bank, from which the "commands" folder with the vocabulary files is
// reached.
juce::File sourceFolder()
{
    return juce::File (MARLIN_BANK_DIR).getParentDirectory();
}

// The quality with every strategy's "keep_level" set as asked.
juce::var withKeepLevel (const juce::var& quality, bool keep)
{
    // Writing the JSON out and parsing it again gives a deep copy. A plain copy of a juce::var
    // shares the object it refers to, so setting a property on it would also change the loaded
    // vocabulary.
    auto copy = juce::JSON::parse (juce::JSON::toString (quality, true));
    copy.getDynamicObject()->setProperty ("keep_level", keep);
    if (auto* strategies = copy["strategies"].getArray())
        for (auto& s : *strategies)
            s.getDynamicObject()->setProperty ("keep_level", keep);
    return copy;
}

// The request that asks for more of this quality, with the quality's name as both target and
// words.
Change requestFor (const juce::var& quality)
{
    Change c;
    c.kind = ChangeKind::more;
    c.quality = true;
    c.target = quality["name"].toString();
    c.words = c.target;
    return c;
}

// The outcome of the choice in subject(), shared by both benchmarks. It owns the vocabulary, so
// that this stays alive as long as the quality taken from it.
struct Subject
{
    std::unique_ptr<ScopedLanguageData> vocabulary;
    juce::var sound;
    juce::String soundName;
    juce::var quality;
};

// The heaviest sound is the one whose offline render takes longest; the slowest quality the one
// that takes longest on it without level keeping. Both chosen once, by measurement.
const Subject& subject()
{
    // A function-local static, so the measuring runs once, at the first call. run() makes that
    // call before its timed loop, and both benchmarks then work on the same sound and quality.
    static const Subject chosen = []
    {
        Subject s;
        const auto commands = sourceFolder().getChildFile ("commands");
        // Made before languageData() is read further down, which is where the list of qualities
        // comes from.
        s.vocabulary = std::make_unique<ScopedLanguageData> (commands.getChildFile ("language.json").loadFileAsString(),
                                                             commands.getChildFile ("marlin.json").loadFileAsString());
        using Clock = std::chrono::steady_clock;
        // A measured time is zero or more, so the first sound beats -1 and the choice cannot stay
        // empty once a file has been rendered.
        double slowest = -1.0;
        for (const auto& f : juce::File (MARLIN_BANK_DIR).findChildFiles (juce::File::findFiles, false, "*.json"))
        {
            if (f.getFileName() == "aliases.json" || f.getFileName() == "directions.json")
                continue;
            const auto text = f.loadFileAsString();
            const auto parse = parsePatch (text);
            // The clock starts after the file is read and parsed, so disk speed has no say in
            // which sound is the heaviest.
            const auto start = Clock::now();
            renderOffline (parse, { { 0.0, 2.0, 48, 0.9f } }, 120.0, 24000.0);
            const double seconds = std::chrono::duration<double> (Clock::now() - start).count();
            if (seconds > slowest)
            {
                slowest = seconds;
                // Parsed a second time as plain JSON, since applyQuality works on the document and
                // not on the parsed patch.
                s.sound = juce::JSON::parse (text);
                s.soundName = f.getFileNameWithoutExtension();
            }
        }
        // Starts the second contest afresh. Otherwise a quality would have to take longer than the
        // heaviest sound's render to be chosen.
        slowest = -1.0;
        if (const auto* qualities = languageData()["qualities"].getArray())
            for (const auto& q : *qualities)
            {
                const auto plain = withKeepLevel (q, false);
                const auto start = Clock::now();
                // Five calls are timed together to even out a single slow one. The sum is not
                // divided, as only the ranking matters.
                for (int i = 0; i < 5; ++i)
                    benchmark::DoNotOptimize (applyQuality (s.sound, plain, requestFor (q)));
                const double seconds = std::chrono::duration<double> (Clock::now() - start).count();
                if (seconds > slowest)
                {
                    slowest = seconds;
                    // Kept with its own "keep_level" values; run() sets them on a copy for each
                    // benchmark.
                    s.quality = q;
                }
            }
        return s;
    }();
    return chosen;
}

void run (benchmark::State& state, bool keep)
{
    // The choice, the copy of the quality and the request are all made before the loop, so only
    // applyQuality is timed.
    const auto& s = subject();
    const auto quality = withKeepLevel (s.quality, keep);
    const auto request = requestFor (s.quality);
    for (auto _ : state)
        benchmark::DoNotOptimize (applyQuality (s.sound, quality, request));
    // The subject is chosen by measurement and may differ between machines, so the label tells
    // which pair the numbers belong to.
    state.SetLabel ((s.quality["name"].toString() + " on " + s.soundName).toStdString());
}

void BM_SlowestQualityOnHeaviestSound (benchmark::State& state) { run (state, false); }
void BM_SlowestQualityOnHeaviestSoundKeepingLevel (benchmark::State& state) { run (state, true); }

BENCHMARK (BM_SlowestQualityOnHeaviestSound)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SlowestQualityOnHeaviestSoundKeepingLevel)->Unit (benchmark::kMillisecond);
} // namespace
