// What every factory sound costs to play: 3 and 8 notes of a C major stack, struck together (a
// chord) and strummed (staggeredNoteGap samples apart), at 48 kHz in 512-sample blocks. Each cost is
// the thread's CPU time over the audio time from the block that starts the notes on, held for
// SECONDS (default 2), in percent of one core; the median of REPEATS fresh engines (default 3).
// Prints one row per sound, then the bank's median and its five costliest sounds for each column.
// NAMES (optional, comma-separated) keeps only the sounds whose name contains one of them, for profiling.
//   taskset -c 13 build/bench/marlin_bank_cost [SECONDS [REPEATS [NAMES]]]

#include "support/PerfScenarios.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

struct Column
{
    int notes;
    bool strummed;
    const char* title;
};

constexpr Column columns[] { { 3, false, "3 chord" }, { 3, true, "3 strum" }, { 8, false, "8 chord" }, { 8, true, "8 strum" } };
constexpr int columnCount = (int) std::size (columns);

struct SoundCost
{
    std::string name;
    double cpuPct[columnCount] {};
    int voices[columnCount] {}; // the most voices sounding at once
};

double threadCpuSeconds() noexcept
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1.0e-9 * (double) ts.tv_nsec;
}

double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : 0.5 * (values[mid - 1] + values[mid]);
}

// One fresh engine: loaded, a tenth of a second of silence (what a host plays before the first
// note), then the notes started and held for `seconds`, timed from the block that starts them.
double measureOnce (const kt::Patch& patch, const Column& column, double seconds, int& mostVoices)
{
    kt::Engine engine;
    engine.prepare (blockSize, rate);
    engine.load (patch);
    std::vector<float> l ((size_t) blockSize), r ((size_t) blockSize);
    for (int b = 0; b < (int) (0.1 * rate) / blockSize + 1; ++b)
        engine.render (l.data(), r.data(), blockSize, nullptr, 0);

    kt::EngineEvent noteOns[kt::test::maxBankChordNotes];
    const int count = kt::test::bankChordNoteOns (column.notes, noteOns, kt::test::maxBankChordNotes);
    const int blocks = (int) (seconds * rate / blockSize + 0.5);
    int rendered = 0;
    const double start = threadCpuSeconds();
    if (column.strummed)
    {
        kt::test::startStaggeredNotes (engine, noteOns, count, l.data(), r.data(), blockSize);
        rendered = (count - 1) * kt::test::staggeredNoteGap / blockSize + 1;
    }
    else
    {
        engine.render (l.data(), r.data(), blockSize, noteOns, count);
        rendered = 1;
    }
    mostVoices = std::max (mostVoices, engine.activeVoiceCount());
    for (; rendered < blocks; ++rendered)
    {
        engine.render (l.data(), r.data(), blockSize, nullptr, 0);
        mostVoices = std::max (mostVoices, engine.activeVoiceCount());
    }
    const double cpu = threadCpuSeconds() - start;
    return 100.0 * cpu / ((double) rendered * blockSize / rate);
}

bool chosen (const std::string& name, const std::string& names)
{
    if (names.empty())
        return true;
    size_t from = 0;
    while (from <= names.size())
    {
        const size_t comma = std::min (names.find (',', from), names.size());
        const std::string part = names.substr (from, comma - from);
        if (! part.empty() && name.find (part) != std::string::npos)
            return true;
        from = comma + 1;
    }
    return false;
}

// False when the sound is not among `names`.
bool measureSound (const juce::File& file, double seconds, int repeats, const std::string& names, SoundCost& cost)
{
    const auto patch = kt::parsePatch (file.loadFileAsString());
    cost.name = patch.name.isNotEmpty() ? patch.name.toStdString() : file.getFileNameWithoutExtension().toStdString();
    if (! patch.errors.isEmpty())
    {
        std::fprintf (stderr, "%s does not load: %s\n", file.getFileName().toRawUTF8(), patch.errors[0].toRawUTF8());
        std::exit (1);
    }
    if (! chosen (cost.name, names))
        return false;
    for (int c = 0; c < columnCount; ++c)
    {
        std::vector<double> runs;
        for (int k = 0; k < repeats; ++k)
            runs.push_back (measureOnce (patch, columns[c], seconds, cost.voices[c]));
        cost.cpuPct[c] = median (runs);
    }
    return true;
}

void printSummary (const std::vector<SoundCost>& costs)
{
    std::printf ("\n%-24s", "median");
    for (int c = 0; c < columnCount; ++c)
    {
        std::vector<double> column;
        for (const auto& s : costs)
            column.push_back (s.cpuPct[c]);
        std::printf (" %9.3f", median (column));
    }
    std::printf ("\n\nfive costliest (%% of one core):\n");
    for (int c = 0; c < columnCount; ++c)
    {
        std::vector<const SoundCost*> order;
        for (const auto& s : costs)
            order.push_back (&s);
        std::sort (order.begin(), order.end(), [c] (const auto* a, const auto* b) { return a->cpuPct[c] > b->cpuPct[c]; });
        std::printf ("  %-8s", columns[c].title);
        for (size_t k = 0; k < std::min<size_t> (5, order.size()); ++k)
            std::printf ("%s %s %.3f", k == 0 ? "" : ",", order[k]->name.c_str(), order[k]->cpuPct[c]);
        std::printf ("\n");
    }
}
} // namespace

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof (argv[1]) : 2.0;
    const int repeats = argc > 2 ? std::atoi (argv[2]) : 3;
    const std::string names = argc > 3 ? argv[3] : "";
    if (argc > 4 || ! (seconds > 0.0 && seconds <= 60.0) || repeats < 1 || repeats > 50)
    {
        std::fprintf (stderr, "usage: %s [SECONDS (0..60, default 2) [REPEATS (1..50, default 3) [NAMES (a,b,..)]]]\n", argv[0]);
        return 2;
    }

    std::printf ("factory sounds, %% of one core at 48 kHz, %d-sample blocks, notes held %g s, median of %d runs;"
                 " voices: most sounding at once (3 notes / 8 notes)\n\n",
                 blockSize, seconds, repeats);
    std::printf ("%-24s", "sound");
    for (const auto& column : columns)
        std::printf (" %9s", column.title);
    std::printf ("  voices\n");

    std::vector<SoundCost> costs;
    for (const auto& file : kt::test::factorySoundFiles())
    {
        SoundCost cost;
        if (! measureSound (file, seconds, repeats, names, cost))
            continue;
        costs.push_back (cost);
        const auto& s = costs.back();
        std::printf ("%-24s", s.name.c_str());
        for (int c = 0; c < columnCount; ++c)
            std::printf (" %9.3f", s.cpuPct[c]);
        std::printf ("  %d/%d\n", std::max (s.voices[0], s.voices[1]), std::max (s.voices[2], s.voices[3]));
        std::fflush (stdout);
    }
    printSummary (costs);
    return 0;
}
