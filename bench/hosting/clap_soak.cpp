// States loaded while the CLAP deliverable plays (not a test: it prints one line per run). An audio
// thread renders a held chord in real time, block after block at the block's own pace, while the
// main thread either waits (control) or loads one state after another (loads), as a host does when
// a project is reverted or a preset browser is scrolled while playing. Each line counts the blocks
// that took longer than their own duration, longer than half of it, and the blocks that came out
// silent although notes were held (the block gave up waiting for the engine). Alternate the two
// modes over several runs and compare the counts pair by pair: the machine's own load moves both.
//
// Over-budget blocks are told apart by where their time went (see BlockCounts). Two modes load
// no state, to tell the load path from the machine: busy spins on the main thread for as long as
// a load takes, churn writes and frees megabytes of fresh memory each time; reloads loads
// the sound that plays again and again, so that its blocks cost what the control's cost.
//
//   marlin_clap_soak MARLIN.clap control|loads|reloads|busy|churn [seconds] [block] [per second] [ms or MB]
#include "plugin/clap/ClapTestHost.h"
#include "plugin/clap/PresetAbi.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    // Each over-budget block by where its time went, from the thread's own accounting: it slept
    // inside process() (a lock or a fault that waited), it stood runnable while another thread had
    // its core, it was neither running nor waiting (the hypervisor ran something else on the core:
    // this kernel counts interrupts as the thread's own time and leaves the stolen time out), or
    // it ran on the core the whole time (the work itself was slow: caches, memory, page tables).
    // A block can count in more than one.
    long slept = 0, queued = 0, lost = 0, ranSlow = 0, moved = 0, faulted = 0;
    long overNearLoad = 0; // the over-budget blocks that ran while a state loaded or right after
    // The time spent inside process(), in blocks: the chance that the hypervisor takes the core
    // in the middle of a block grows with it, so a costlier sound is caught more often.
    double insideBlocks = 0.0;
    // The blocks of any length that lost a tenth of a block or more that way: the same events,
    // counted often enough to compare runs.
    long losingBlocks = 0;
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

// The thread's time on a core and waiting for one, in nanoseconds, from the scheduler's own counts.
// The time on a core comes from the clock, which brings the count up to date when read (the
// schedstat file's first figure moves only at ticks and switches); with the hypervisor's steal
// accounted, neither figure includes the time the core was taken from this machine.
struct SchedTimes
{
    long long onCore = 0, waiting = 0;
};

SchedTimes readSchedTimes (int fd)
{
    char text[128] {};
    SchedTimes t;
    long long ranAtSwitches = 0;
    if (fd >= 0 && pread (fd, text, sizeof (text) - 1, 0) > 0)
        std::sscanf (text, "%lld %lld", &ranAtSwitches, &t.waiting);
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    t.onCore = (long long) now.tv_sec * 1000000000LL + now.tv_nsec;
    return t;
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
    const int schedStat = open ("/proc/thread-self/schedstat", O_RDONLY);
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
        const SchedTimes schedBefore = readSchedTimes (schedStat);
        const int coreBefore = sched_getcpu();
        const auto start = Clock::now();
        p.plugin->process (p.plugin, &process);
        const auto wall = Clock::now() - start;
        const int coreAfter = sched_getcpu();
        const SchedTimes schedAfter = readSchedTimes (schedStat);
        const double share = std::chrono::duration<double> (wall) / blockTime;
        getrusage (RUSAGE_THREAD, &after);
        const long blockFaults = (after.ru_minflt - before.ru_minflt) + (after.ru_majflt - before.ru_majflt);
        out.events.clear();
        // The first half second is the chord's attack; the main thread starts loading after it.
        if ((double) b * frames >= p.sampleRate / 2)
        {
            started = true;
            ++counts.blocks;
            counts.overBudget += share > 1.0;
            // The reads of the counters around process() are inside the scheduler's figures, a few
            // microseconds against a block's 1,333 at 64 samples.
            const double blockNs = std::chrono::duration<double, std::nano> (blockTime).count();
            const double onCore = (double) (schedAfter.onCore - schedBefore.onCore) / blockNs;
            const double waiting = (double) (schedAfter.waiting - schedBefore.waiting) / blockNs;
            const bool slept = after.ru_nvcsw > before.ru_nvcsw;
            const double lost = slept ? 0.0 : share - onCore - waiting;
            counts.losingBlocks += lost > 0.1;
            if (share > 1.0)
            {
                counts.slept += slept;
                counts.queued += waiting > 0.25;
                counts.lost += lost > 0.25;
                counts.ranSlow += onCore > 0.75;
                counts.moved += coreBefore != coreAfter;
                counts.faulted += blockFaults > 0;
                counts.overNearLoad += near;
            }
            counts.overHalf += share > 0.5;
            counts.worstShare = std::max (counts.worstShare, share);
            counts.insideBlocks += share;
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
    if (schedStat >= 0)
        close (schedStat);
}

// The time the system's cores stood stolen by the hypervisor, in hundredths of a second.
long long stolenTicks()
{
    long long user = 0, nice = 0, system = 0, idle = 0, io = 0, irq = 0, soft = 0, steal = 0;
    if (FILE* f = std::fopen ("/proc/stat", "r"))
    {
        if (std::fscanf (f, "cpu %lld %lld %lld %lld %lld %lld %lld %lld", &user, &nice, &system, &idle, &io, &irq, &soft, &steal) != 8)
            steal = 0;
        std::fclose (f);
    }
    return steal;
}

double loadAverage()
{
    double one = 0.0;
    return getloadavg (&one, 1) == 1 ? one : -1.0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s MARLIN.clap control|loads|reloads|busy|churn [seconds] [block] [per second] [ms or MB]\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[2];
    if (mode != "control" && mode != "loads" && mode != "reloads" && mode != "busy" && mode != "churn")
    {
        std::fprintf (stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    const bool loads = mode == "loads" || mode == "reloads";
    const double seconds = argc > 3 ? std::atof (argv[3]) : 20.0;
    const uint32_t frames = argc > 4 ? (uint32_t) std::atoi (argv[4]) : 256;
    const double rate = argc > 5 ? std::atof (argv[5]) : 35.0;
    const double amount = argc > 6 ? std::atof (argv[6]) : (mode == "busy" ? 20.0 : 32.0);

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
    const long long stolenBefore = stolenTicks();
    std::atomic<bool> started { false };
    LoadClock clock;
    std::thread audio ([&] { render (p, frames, seconds, started, clock, counts); });
    sched_param priority { sched_get_priority_min (SCHED_FIFO) };
    // As hosts run audio, where the system allows it.
    const bool realTime = pthread_setschedparam (audio.native_handle(), SCHED_FIFO, &priority) == 0;

    long loaded = 0;
    double workSeconds = 0.0;
    std::vector<char*> held;
    const auto end = Clock::now() + std::chrono::duration<double> (seconds);
    while (! started.load())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    auto next = Clock::now();
    while (Clock::now() < end)
    {
        const auto workStart = Clock::now();
        ++clock.begun;
        if (loads)
        {
            const bool other = mode == "loads" && loaded % 2 == 0;
            loaded += p.load (states[other ? 1 : 0]) ? 1 : 0;
        }
        else if (mode == "busy")
        {
            const auto until = workStart + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double, std::milli> (amount));
            while (Clock::now() < until)
            {
            }
        }
        else if (mode == "churn")
        {
            // Blocks of 1 MB, each mapped and unmapped on its own as the allocator does past its
            // threshold; the last period's are freed after this period's are written, as a load frees
            // the engine it replaced after building the new one.
            std::vector<char*> fresh;
            for (int i = 0; i < (int) amount; ++i)
            {
                auto* block = static_cast<char*> (std::malloc (1 << 20));
                if (block != nullptr)
                    std::memset (block, i, 1 << 20);
                fresh.push_back (block);
            }
            for (auto* block : held)
                std::free (block);
            held = std::move (fresh);
        }
        ++clock.ended;
        workSeconds += std::chrono::duration<double> (Clock::now() - workStart).count();
        next += std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (1.0 / rate));
        std::this_thread::sleep_until (next);
    }
    for (auto* block : held)
        std::free (block);
    audio.join();
    const long long stolen = stolenTicks() - stolenBefore;
    std::printf ("%s%s: %ld blocks of %u, %ld state loads, main thread working %.1f%%, over budget %ld, over half %ld, silent %ld, worst %.2f of a block;"
                 " page faults %ld in %ld blocks; near a load %zu blocks, median %.4f p99 %.4f; apart %zu blocks, median %.4f p99 %.4f;"
                 " over budget: near a load %ld, slept %ld, queued %ld, lost %ld, ran slow %ld, moved %ld, faulted %ld; inside process() %.1f blocks, losing a tenth %ld; machine: load %.1f, stolen %.2f core-s\n",
                 mode.c_str(), realTime ? "" : " (not real-time)", counts.blocks, frames, loaded, 100.0 * workSeconds / seconds, counts.overBudget, counts.overHalf, counts.silent,
                 counts.worstShare, counts.faults, counts.faultingBlocks, counts.nearLoad.size(), quantile (counts.nearLoad, 0.5), quantile (counts.nearLoad, 0.99),
                 counts.apart.size(), quantile (counts.apart, 0.5), quantile (counts.apart, 0.99), counts.overNearLoad, counts.slept, counts.queued, counts.lost,
                 counts.ranSlow, counts.moved, counts.faulted, counts.insideBlocks, counts.losingBlocks, loadAverage(), (double) stolen / (double) sysconf (_SC_CLK_TCK));
    p.deactivate();
    return 0;
}
