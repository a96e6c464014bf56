// What one instance of every module kind costs the engine, for the table the engine foresees a
// patch's cost with (src/engine/RenderCost.cpp). Each kind is measured as COPIES unconnected
// instances added to a plain saw voice (the engine runs every module of a patch, wired or not):
// voice kinds with 8 notes held, effect kinds in the master chain. The printed figure is the
// median over REPEATS fresh engines of (CPU time with the copies − CPU time without) / copies, in
// nanoseconds per sample — per voice for voice kinds, per chain for effects. Then the foresight
// against the measured cost for a few heavy patches, so the table's worth can be seen.
//   taskset -c 13 build/bench/marlin_module_cost [SECONDS [REPEATS [COPIES]]]

#include "engine/Engine.h"
#include "engine/RenderCost.h"
#include "patch/ModuleDesc.h"
#include "patch/Patch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int notes = 8;

double threadCpuSeconds() noexcept
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1.0e-9 * (double) ts.tv_nsec;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : 0.5 * (values[mid - 1] + values[mid]);
}

kt::PatchModule instance (const kt::ModuleDesc& desc, const juce::String& id)
{
    kt::PatchModule m;
    m.id = id;
    m.type = desc.type;
    m.desc = &desc;
    for (size_t k = 0; k < desc.params.size() && k < (size_t) kt::maxModuleParams; ++k)
        m.values[k] = desc.params[k].defaultValue;
    return m;
}

// A saw through an envelope-opened amplifier, eight voices.
kt::Patch plainVoice()
{
    kt::Patch patch;
    patch.name = "cost";
    patch.voice.polyphony = notes;
    auto add = [&patch] (const char* type, const char* id)
    {
        patch.modules.push_back (instance (*kt::findModuleDesc (type, 0), id));
    };
    add ("osc", "osc1");
    add ("env", "env1");
    add ("vca", "vca1");
    add ("output", "out");
    patch.connections.push_back ({ "osc1", "vca1", "in", {} });
    patch.connections.push_back ({ "vca1", "out", "in", {} });
    kt::PatchModulation gain;
    gain.from = "env1";
    gain.module = "vca1";
    gain.param = "gain";
    gain.amount = 1.0f;
    patch.modulations.push_back (gain);
    return patch;
}

// Seconds of one core per second of audio, with every voice sounding.
double coreShare (const kt::Patch& patch, double seconds)
{
    kt::Engine engine;
    engine.prepare (blockSize, rate);
    engine.load (patch);
    std::vector<float> l ((size_t) blockSize), r ((size_t) blockSize);
    kt::EngineEvent on[notes];
    for (int n = 0; n < notes; ++n)
    {
        on[n] = { 0, kt::EngineEvent::noteOnEvent, (uint32_t) (48 + 3 * n), 0.8f };
    }
    engine.render (l.data(), r.data(), blockSize, on, notes);
    const int blocks = (int) (seconds * rate / blockSize + 0.5);
    const double start = threadCpuSeconds();
    for (int b = 0; b < blocks; ++b)
        engine.render (l.data(), r.data(), blockSize, nullptr, 0);
    return (threadCpuSeconds() - start) / ((double) blocks * blockSize / rate);
}

double measured (const kt::Patch& patch, double seconds, int repeats)
{
    std::vector<double> runs;
    for (int i = 0; i < repeats; ++i)
        runs.push_back (coreShare (patch, seconds));
    return median (runs);
}
} // namespace

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof (argv[1]) : 0.5;
    const int repeats = argc > 2 ? std::atoi (argv[2]) : 3;
    const int copies = argc > 3 ? std::atoi (argv[3]) : 16;

    const auto base = plainVoice();
    const double baseShare = measured (base, seconds, repeats);
    std::printf ("plain voice, %d notes: %.2f %% of a core\n", notes, 100.0 * baseShare);
    std::printf ("%-14s %-6s %12s %12s\n", "kind", "side", "ns/sample", "table");
    for (const auto& desc : kt::moduleDescs())
    {
        if (desc.type == "output")
            continue;
        auto patch = base;
        for (int c = 0; c < copies; ++c)
        {
            auto m = instance (desc, "k" + juce::String (c));
            (desc.side == 0 ? patch.modules : patch.fx).push_back (m);
        }
        const double extra = measured (patch, seconds, repeats) - baseShare;
        const double perInstance = extra / copies / rate * 1.0e9 / (desc.side == 0 ? notes : 1);
        std::printf ("%-14s %-6s %12.2f %12.2f\n", desc.type.toRawUTF8(), desc.side == 0 ? "voice" : "effect",
                     perInstance, kt::moduleNanosecondsPerSample (desc));
    }

    std::printf ("\n%-40s %10s %10s\n", "patch", "foreseen", "measured");
    auto heavy = [&] (const char* title, const char* type, int count, int polyphony = notes)
    {
        auto patch = base;
        patch.voice.polyphony = polyphony;
        const auto* desc = kt::findModuleDesc (type, 0);
        const bool voice = desc != nullptr;
        if (desc == nullptr)
            desc = kt::findModuleDesc (type, 1);
        for (int c = 0; c < count; ++c)
            (voice ? patch.modules : patch.fx).push_back (instance (*desc, "h" + juce::String (c)));
        std::printf ("%-40s %9.2fx %9.2fx\n", title, kt::foreseeRenderCost (patch, rate).coreShare,
                     measured (patch, seconds, 1));
    };
    heavy ("plain voice + 256 oscillators", "osc", 256);
    heavy ("plain voice + 64 filters", "filter", 64);
    heavy ("plain voice + 200 reverbs", "reverb", 200);
    heavy ("plain voice + 100 delays", "delay", 100);
    heavy ("plain voice + 2,000 reverbs", "reverb", 2000);
    heavy ("plain voice + 4,096 oscillators", "osc", 4096, 16);

    // Routes: one lfo onto each parameter of many filters (distinct targets, so none is merged).
    auto routed = base;
    routed.modules.push_back (instance (*kt::findModuleDesc ("lfo", 0), "lfo1"));
    for (int c = 0; c < 64; ++c)
    {
        routed.modules.push_back (instance (*kt::findModuleDesc ("filter", 0), "f" + juce::String (c)));
        for (const char* param : { "cutoff", "resonance" })
        {
            kt::PatchModulation m;
            m.from = "lfo1";
            m.module = "f" + juce::String (c);
            m.param = param;
            m.amount = 0.3f;
            routed.modulations.push_back (m);
        }
    }
    auto unrouted = routed;
    unrouted.modulations.resize (1);
    const double routeNs = (measured (routed, seconds, repeats) - measured (unrouted, seconds, repeats))
                           / (double) (routed.modulations.size() - 1) / rate * 1.0e9 / notes;
    std::printf ("\none route per voice: %.2f ns/sample (table %.2f)\n", routeNs, kt::routeNanosecondsPerSample());
    return 0;
}
