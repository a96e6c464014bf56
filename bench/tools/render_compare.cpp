// Renders every factory sound's preview phrase and every budget scenario, and either writes the
// samples to a folder or compares them with what an earlier build wrote there. Used to check that
// an optimisation leaves the sound as it was:
//   marlin_render_compare write DIR          (before the change)
//   marlin_render_compare compare DIR [TOL]  (after it; exit status 1 when a render differs by more than TOL)

#include "engine/OfflineRender.h"
#include "patch/Patch.h"
#include "support/PerfScenarios.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct Job
{
    std::string name;
    std::vector<float> samples; // left then right, interleaved by sample
};

std::vector<float> renderBankSound (const juce::File& file)
{
    const auto parse = kt::parsePatch (file.loadFileAsString());
    const auto render = kt::renderPreviewPhrase (parse, parse.preview, 48000.0);
    const int n = render.audio.getNumSamples();
    std::vector<float> out ((size_t) n * 2);
    for (int i = 0; i < n; ++i)
    {
        out[(size_t) i * 2] = render.audio.getSample (0, i);
        out[(size_t) i * 2 + 1] = render.audio.getSample (1, i);
    }
    return out;
}

// Two seconds of a scenario: every note held for one second, then released.
std::vector<float> renderScenario (kt::test::PerfScenario scenario, int blockSize)
{
    constexpr double rate = 48000.0;
    auto engine = kt::test::makePerfEngine (scenario, blockSize, rate);
    std::vector<float> l ((size_t) blockSize), r ((size_t) blockSize);
    std::vector<float> out;
    kt::EngineEvent events[32];
    const int count = kt::test::perfScenarioNoteOns (scenario, events, 32);
    for (int done = 0; done < 2 * (int) rate; done += blockSize)
    {
        const int n = std::min (blockSize, 2 * (int) rate - done);
        int numEvents = 0;
        if (done == 0)
            numEvents = count;
        else if (done <= (int) rate && (int) rate < done + n)
        {
            for (int k = 0; k < count; ++k)
            {
                events[k].type = kt::EngineEvent::noteOffEvent;
                events[k].offset = (uint32_t) ((int) rate - done);
            }
            numEvents = count;
        }
        engine->render (l.data(), r.data(), n, events, numEvents);
        for (int i = 0; i < n; ++i)
        {
            out.push_back (l[(size_t) i]);
            out.push_back (r[(size_t) i]);
        }
    }
    return out;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3 || (std::string (argv[1]) != "write" && std::string (argv[1]) != "compare"))
    {
        std::fprintf (stderr, "usage: %s write|compare DIR [TOLERANCE]\n", argv[0]);
        return 2;
    }
    const bool writing = std::string (argv[1]) == "write";
    const juce::File dir (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    const double tolerance = argc > 3 ? std::atof (argv[3]) : 0.0;
    if (writing)
        dir.createDirectory();

    std::vector<Job> jobs;
    std::vector<juce::File> sounds;
    for (const auto& f : juce::File (MARLIN_BANK_DIR).findChildFiles (juce::File::findFiles, false, "*.json"))
        if (f.getFileName() != "aliases.json" && f.getFileName() != "directions.json")
            sounds.push_back (f);
    std::sort (sounds.begin(), sounds.end());
    for (const auto& f : sounds)
        jobs.push_back ({ "bank_" + f.getFileNameWithoutExtension().toStdString(), {} });
    for (const auto scenario : kt::test::allPerfScenarios)
        for (const int block : { 64, 512 })
            jobs.push_back ({ std::string ("scenario_") + kt::test::perfScenarioName (scenario) + "_" + std::to_string (block), {} });

    std::atomic<size_t> next { 0 };
    auto worker = [&]
    {
        for (size_t k = next++; k < jobs.size(); k = next++)
        {
            if (k < sounds.size())
                jobs[k].samples = renderBankSound (sounds[k]);
            else
            {
                const size_t s = (k - sounds.size()) / 2;
                jobs[k].samples = renderScenario (kt::test::allPerfScenarios[s], (k - sounds.size()) % 2 == 0 ? 64 : 512);
            }
        }
    };
    std::vector<std::thread> threads;
    const unsigned count = std::max (1u, std::min (8u, std::thread::hardware_concurrency()));
    for (unsigned t = 0; t < count; ++t)
        threads.emplace_back (worker);
    for (auto& t : threads)
        t.join();

    int failures = 0;
    for (const auto& job : jobs)
    {
        const auto file = dir.getChildFile (job.name + ".f32");
        if (writing)
        {
            file.replaceWithData (job.samples.data(), job.samples.size() * sizeof (float));
            continue;
        }
        juce::MemoryBlock data;
        if (! file.loadFileAsData (data))
        {
            std::printf ("%-40s missing\n", job.name.c_str());
            ++failures;
            continue;
        }
        const auto* before = static_cast<const float*> (data.getData());
        const size_t nBefore = data.getSize() / sizeof (float);
        double maxDiff = 0.0, peak = 0.0;
        size_t differing = 0;
        for (size_t i = 0; i < std::min (nBefore, job.samples.size()); ++i)
        {
            const double d = std::fabs ((double) before[i] - (double) job.samples[i]);
            if (! (d == 0.0))
                ++differing;
            maxDiff = std::max (maxDiff, std::isnan (d) ? 1.0e30 : d);
            peak = std::max (peak, (double) std::fabs (before[i]));
        }
        const bool sameLength = nBefore == job.samples.size();
        const bool ok = sameLength && maxDiff <= tolerance;
        if (! ok)
            ++failures;
        if (! ok || differing > 0)
            std::printf ("%-40s %s max diff %.3g (%.1f dB below peak), %zu samples differ%s\n", job.name.c_str(),
                         ok ? "ok  " : "FAIL", maxDiff, maxDiff > 0.0 ? 20.0 * std::log10 (peak / maxDiff) : 0.0, differing,
                         sameLength ? "" : ", length differs");
    }
    if (! writing)
        std::printf ("%zu renders, %d outside tolerance %g\n", jobs.size(), failures, tolerance);
    return failures == 0 ? 0 : 1;
}
