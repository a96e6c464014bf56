// Renders every factory sound's preview phrase and every budget scenario, and either writes the
// samples to a folder or compares them with what an earlier build wrote there. Used to check that
// an optimisation leaves the sound as it was:
//   marlin_render_compare write DIR          (before the change)
//   marlin_render_compare compare DIR [TOL]  (after it; exit status 1 when a render differs by more than TOL)
// Options of compare:
//   --tolerance-db DB  judge each render by its largest difference relative to the reference's peak,
//                      in dB (e.g. -90), instead of an absolute difference, and list every render
//   --high-pass        high-pass both renders at 10 Hz before comparing (judges a change that removes
//                      a DC offset by what it does above the offset)
// The level a difference is measured against is the reference's peak, not its RMS: the peak is where
// the listener's gain is set and does not depend on how much of a render is tail or silence, so one
// threshold means the same for a drum hit and for a pad.
// The factory-sound scenarios came after the reference renders of the first optimisation work: a
// reference folder without them says so and does not fail; a missing render of any other kind fails.

#include "engine/OfflineRender.h"
#include "patch/Patch.h"
#include "support/PerfScenarios.h"
#include "support/RenderDifference.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double highPassHz = 10.0;

struct Job
{
    std::string name;
    std::vector<float> samples;    // left then right, interleaved by sample
    bool mayLackReference = false; // added after the first reference renders were taken
};

struct Options
{
    bool writing = false;
    juce::String dir;
    double tolerance = 0.0;            // largest absolute sample difference allowed
    std::optional<double> toleranceDb; // when set, judges relative to the reference's peak instead
    bool highPass = false;
};

std::optional<Options> readOptions (int argc, char** argv)
{
    if (argc < 3 || (std::string (argv[1]) != "write" && std::string (argv[1]) != "compare"))
        return std::nullopt;
    Options o;
    o.writing = std::string (argv[1]) == "write";
    o.dir = argv[2];
    bool absoluteGiven = false;
    for (int i = 3; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--tolerance-db" && i + 1 < argc)
        {
            char* end = nullptr;
            const double db = std::strtod (argv[++i], &end);
            if (end == argv[i] || *end != 0 || std::isnan (db))
                return std::nullopt;
            o.toleranceDb = db;
        }
        else if (a == "--high-pass")
            o.highPass = true;
        else if (! absoluteGiven && ! a.empty() && a[0] != '-')
        {
            o.tolerance = std::atof (a.c_str());
            absoluteGiven = true;
        }
        else
            return std::nullopt;
    }
    if (absoluteGiven && o.toleranceDb)
        return std::nullopt; // one rule at a time
    return o;
}

// "-95.3 dB re peak", or what an infinite figure means.
std::string formatDb (double db)
{
    if (std::isinf (db))
        return db < 0.0 ? "identical" : "reference silent";
    char text[40];
    std::snprintf (text, sizeof text, "%.1f dB re peak", db);
    return text;
}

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
    const auto options = readOptions (argc, argv);
    if (! options)
    {
        std::fprintf (stderr, "usage: %s write DIR\n       %s compare DIR [TOLERANCE | --tolerance-db DB] [--high-pass]\n", argv[0],
                      argv[0]);
        return 2;
    }
    const bool writing = options->writing;
    const juce::File dir (juce::File::getCurrentWorkingDirectory().getChildFile (options->dir));
    if (writing)
        dir.createDirectory();

    std::vector<Job> jobs;
    const auto sounds = kt::test::factorySoundFiles();
    for (const auto& f : sounds)
        jobs.push_back ({ "bank_" + f.getFileNameWithoutExtension().toStdString(), {} });
    std::vector<kt::test::PerfScenario> scenarios (std::begin (kt::test::allPerfScenarios), std::end (kt::test::allPerfScenarios));
    const size_t handBuilt = scenarios.size();
    scenarios.insert (scenarios.end(), std::begin (kt::test::bankPerfScenarios), std::end (kt::test::bankPerfScenarios));
    for (size_t s = 0; s < scenarios.size(); ++s)
        for (const int block : { 64, 512 })
            jobs.push_back ({ std::string ("scenario_") + kt::test::perfScenarioName (scenarios[s]) + "_" + std::to_string (block), {},
                              s >= handBuilt });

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
                jobs[k].samples = renderScenario (scenarios[s], (k - sounds.size()) % 2 == 0 ? 64 : 512);
            }
        }
    };
    std::vector<std::thread> threads;
    const unsigned count = std::max (1u, std::min (8u, std::thread::hardware_concurrency()));
    for (unsigned t = 0; t < count; ++t)
        threads.emplace_back (worker);
    for (auto& t : threads)
        t.join();

    const bool byLevel = options->toleranceDb.has_value();
    int failures = 0, compared = 0;
    std::vector<std::string> unreferenced;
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
            if (job.mayLackReference)
            {
                unreferenced.push_back (job.name);
                continue;
            }
            ++compared;
            std::printf ("%-40s missing\n", job.name.c_str());
            ++failures;
            continue;
        }
        ++compared;
        const auto* stored = static_cast<const float*> (data.getData());
        std::vector<float> before (stored, stored + data.getSize() / sizeof (float));
        std::vector<float> after = job.samples;
        if (options->highPass)
        {
            kt::test::highPassInterleaved (before, 48000.0, highPassHz);
            kt::test::highPassInterleaved (after, 48000.0, highPassHz);
        }
        const auto diff = kt::test::compareRenders (before.data(), before.size(), after.data(), after.size());
        const double db = diff.relativeDb();
        const bool within = byLevel ? db <= *options->toleranceDb : diff.largest <= options->tolerance;
        const bool ok = diff.sameLength && within;
        if (! ok)
            ++failures;
        if (! ok || diff.differing > 0 || byLevel)
            std::printf ("%-40s %s max diff %.3g (%s), %zu samples differ%s\n", job.name.c_str(), ok ? "ok  " : "FAIL",
                         diff.largest, formatDb (db).c_str(), diff.differing, diff.sameLength ? "" : ", length differs");
    }
    if (! writing)
    {
        if (byLevel)
            std::printf ("%d renders, %d outside tolerance %g dB%s\n", compared, failures, *options->toleranceDb,
                         options->highPass ? " (both high-passed at 10 Hz)" : "");
        else
            std::printf ("%d renders, %d outside tolerance %g%s\n", compared, failures, options->tolerance,
                         options->highPass ? " (both high-passed at 10 Hz)" : "");
        if (! unreferenced.empty())
        {
            std::printf ("%zu renders have no reference yet (write a new reference to include them):", unreferenced.size());
            for (const auto& name : unreferenced)
                std::printf (" %s", name.c_str());
            std::printf ("\n");
        }
    }
    return failures == 0 ? 0 : 1;
}
