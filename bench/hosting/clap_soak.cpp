// States loaded while the CLAP deliverable plays (not a test: it prints one line per run). An audio
// thread renders a held chord in real time, block after block at the block's own pace, while the
// main thread either waits (control) or loads one state after another (loads), as a host does when
// a project is reverted or a preset browser is scrolled while playing. Each line counts the blocks
// that took longer than their own duration, longer than half of it, and the blocks that came out
// silent although notes were held (the block gave up waiting for the engine). Alternate the two
// modes over several runs and compare the counts pair by pair: the machine's own load moves both.
//
//   marlin_clap_soak MARLIN.clap loads|control [seconds] [block] [loads per second]
#include "plugin/clap/ClapTestHost.h"
#include "plugin/clap/PresetAbi.h"

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace
{
using namespace kt::test::clap;
using Clock = std::chrono::steady_clock;

struct BlockCounts
{
    long blocks = 0, overBudget = 0, overHalf = 0, silent = 0;
    // Page faults the audio thread took inside process(), and the blocks that took any: each
    // waits for the kernel, and for the address space's lock while another thread maps or unmaps.
    long faults = 0, faultingBlocks = 0;
    double worstShare = 0.0; // the slowest block's time over its duration
    // Each block's time over its duration, apart for the blocks that ran while a state loaded or
    // right after one (the first on the new engine): what a load costs the audio thread itself.
    std::vector<double> nearLoad, apart;
};

// Which loads have begun and ended, for the audio thread to tell the blocks near one.
struct LoadClock
{
    std::atomic<long> begun { 0 }, ended { 0 };
};

double quantile (std::vector<double> v, double q)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    return v[(size_t) std::min ((double) v.size() - 1, q * (double) (v.size() - 1) + 0.5)];
}

// The state of a factory sound, as a host saves it after choosing the preset.
std::vector<uint8_t> stateOfPreset (const Module& module, Host& host, const char* key)
{
    Instance helper (module, host);
    const auto* load = helper.ok() ? static_cast<const kt::clap::abi::PluginPresetLoad*> (
                                         helper.plugin->get_extension (helper.plugin, kt::clap::abi::presetLoadId))
                                   : nullptr;
    if (load == nullptr || ! load->from_location (helper.plugin, kt::clap::abi::locationPlugin, nullptr, key))
        return {};
    return helper.save();
}

void render (Instance& p, uint32_t frames, double seconds, std::atomic<bool>& started, const LoadClock& loads, BlockCounts& counts)
{
    onAudioThread() = true;
    std::vector<float> left (frames), right (frames);
    float* channels[2] = { left.data(), right.data() };
    clap_audio_buffer_t output {};
    output.data32 = channels;
    output.channel_count = 2;
    InputEvents chord, none;
    for (int key : { 48, 55, 60, 64, 67 })
        chord.note (CLAP_EVENT_NOTE_ON, 0, key, 0.8);
    OutputEvents out;
    out.events.reserve (1 << 16);

    const auto blockTime = std::chrono::duration<double> ((double) frames / p.sampleRate);
    const long total = (long) (seconds * p.sampleRate / frames);
    counts.nearLoad.reserve ((size_t) total);
    counts.apart.reserve ((size_t) total);
    long endedBefore = 0;
    auto next = Clock::now();
    for (long b = 0; b < total; ++b)
    {
        clap_process_t process {};
        process.steady_time = b * (int64_t) frames;
        process.frames_count = frames;
        process.audio_outputs = &output;
        process.audio_outputs_count = 1;
        process.in_events = b == 0 ? chord.get() : none.get();
        process.out_events = out.get();
        const long begun = loads.begun.load(), ended = loads.ended.load();
        const bool near = begun != ended || ended != endedBefore;
        endedBefore = ended;
        rusage before {}, after {};
        getrusage (RUSAGE_THREAD, &before);
        const auto start = Clock::now();
        p.plugin->process (p.plugin, &process);
        const double share = std::chrono::duration<double> (Clock::now() - start) / blockTime;
        getrusage (RUSAGE_THREAD, &after);
        const long blockFaults = (after.ru_minflt - before.ru_minflt) + (after.ru_majflt - before.ru_majflt);
        out.events.clear();
        // The first half second is the chord's attack; the main thread starts loading after it.
        if ((double) b * frames >= p.sampleRate / 2)
        {
            started = true;
            ++counts.blocks;
            counts.overBudget += share > 1.0;
            counts.overHalf += share > 0.5;
            counts.worstShare = std::max (counts.worstShare, share);
            counts.faults += blockFaults;
            counts.faultingBlocks += blockFaults > 0;
            (near ? counts.nearLoad : counts.apart).push_back (share);
            float peak = 0.0f;
            for (uint32_t i = 0; i < frames; ++i)
                peak = std::max ({ peak, std::abs (left[i]), std::abs (right[i]) });
            counts.silent += peak == 0.0f;
        }
        next += std::chrono::duration_cast<Clock::duration> (blockTime);
        std::this_thread::sleep_until (next);
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s MARLIN.clap loads|control [seconds] [block] [loads per second]\n", argv[0]);
        return 2;
    }
    const bool loads = std::string (argv[2]) == "loads";
    const double seconds = argc > 3 ? std::atof (argv[3]) : 20.0;
    const uint32_t frames = argc > 4 ? (uint32_t) std::atoi (argv[4]) : 256;
    const double rate = argc > 5 ? std::atof (argv[5]) : 35.0;

    Module module (argv[1]);
    if (module.factory == nullptr)
    {
        std::fprintf (stderr, "cannot load %s: %s\n", argv[1], module.error.c_str());
        return 1;
    }
    Host host;
    // Two sounds to swap between: a pad that holds the chord and a lead of another shape.
    const std::vector<std::vector<uint8_t>> states { stateOfPreset (module, host, "air_pad"), stateOfPreset (module, host, "supersaw_lead") };
    if (states[0].empty() || states[1].empty())
    {
        std::fprintf (stderr, "the factory sounds did not load\n");
        return 1;
    }
    Instance p (module, host);
    if (! p.ok() || ! p.load (states[0]) || ! p.activate (48000.0, frames))
    {
        std::fprintf (stderr, "the instance did not start\n");
        return 1;
    }

    BlockCounts counts;
    std::atomic<bool> started { false };
    LoadClock clock;
    std::thread audio ([&] { render (p, frames, seconds, started, clock, counts); });
    sched_param priority { sched_get_priority_min (SCHED_FIFO) };
    // As hosts run audio, where the system allows it.
    const bool realTime = pthread_setschedparam (audio.native_handle(), SCHED_FIFO, &priority) == 0;

    long loaded = 0;
    const auto end = Clock::now() + std::chrono::duration<double> (seconds);
    while (! started.load())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    auto next = Clock::now();
    while (Clock::now() < end)
    {
        if (loads)
        {
            ++clock.begun;
            loaded += p.load (states[(size_t) (loaded % 2 == 0 ? 1 : 0)]) ? 1 : 0;
            ++clock.ended;
        }
        next += std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (1.0 / rate));
        std::this_thread::sleep_until (next);
    }
    audio.join();
    std::printf ("%s%s: %ld blocks of %u, %ld state loads, over budget %ld, over half %ld, silent %ld, worst %.2f of a block;"
                 " page faults %ld in %ld blocks; near a load %zu blocks, median %.4f p99 %.4f; apart %zu blocks, median %.4f p99 %.4f\n",
                 loads ? "loads" : "control", realTime ? "" : " (not real-time)", counts.blocks, frames, loaded, counts.overBudget, counts.overHalf, counts.silent,
                 counts.worstShare, counts.faults, counts.faultingBlocks, counts.nearLoad.size(), quantile (counts.nearLoad, 0.5), quantile (counts.nearLoad, 0.99),
                 counts.apart.size(), quantile (counts.apart, 0.5), quantile (counts.apart, 0.99));
    p.deactivate();
    return 0;
}
