// Heap held by each plug-in instance: creates processors one after another, each prepared at
// 48 kHz / 512 and played for a second (a chord held, then released), and prints how much heap
// each one adds (glibc's count of bytes in use, mmapped blocks included), split into what making
// it (the processor, its patch and the engine built for it), preparing it (the engine rebuilt at
// the host's rate and block: voices and effect storage) and playing it added. The first instance
// also pays for what the process shares; the ones after it show the cost of one more instance.
// Resident memory is printed beside it (it also counts code and stacks touched for the first time).
// The last line tells how much of an instance its engine holds. The processor alone: a plug-in host
// adds its own cost and the plug-in format wrapper's on top.
//   build/bench/marlin_instance_memory [INSTANCES [SOUND]]   (default 4 instances of the default sound;
//                                                            SOUND is a factory resource name, e.g. metal_drone)

#include "plugin/MarlinProcessor.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace
{
double heapMegabytes()
{
    const auto info = mallinfo2();
    return (double) (info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

double residentMegabytes()
{
    long pages = 0, resident = 0;
    if (auto* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

void play (kt::MarlinProcessor& processor)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 94; ++block)
    {
        midi.clear();
        for (const int note : { 48, 55, 60, 64, 67, 71, 74, 79 })
        {
            if (block == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
            if (block == 47)
                midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
        }
        processor.processBlock (buffer, midi);
    }
}
} // namespace

int main (int argc, char** argv)
{
    const int instances = argc > 1 ? std::max (2, std::atoi (argv[1])) : 4;
    const juce::String sound = argc > 2 ? juce::String (argv[2]) : juce::String();
    juce::ScopedJuceInitialiser_GUI juce;
    std::vector<std::unique_ptr<kt::MarlinProcessor>> made;
    double heapBefore = heapMegabytes(), residentBefore = residentMegabytes();
    double heapAfterFirst = 0.0, residentAfterFirst = 0.0;
    for (int i = 0; i < instances; ++i)
    {
        made.push_back (std::make_unique<kt::MarlinProcessor>());
        auto& processor = *made.back();
        if (sound.isNotEmpty() && ! processor.loadSoundByName (sound))
        {
            std::fprintf (stderr, "no factory sound \"%s\"\n", sound.toRawUTF8());
            return 1;
        }
        const double heapMade = heapMegabytes();
        processor.prepareToPlay (48000.0, 512);
        const double heapPrepared = heapMegabytes();
        play (processor);
        const double heap = heapMegabytes(), resident = residentMegabytes();
        std::printf ("instance %d adds %8.2f MB of heap (made %.2f, prepared %+.2f, played %+.2f), %8.2f MB resident\n", i + 1,
                     heap - heapBefore, heapMade - heapBefore, heapPrepared - heapMade, heap - heapPrepared,
                     resident - residentBefore);
        if (i == 0)
        {
            heapAfterFirst = heap;
            residentAfterFirst = resident;
        }
        heapBefore = heap;
        residentBefore = resident;
    }
    std::printf ("each instance after the first adds %.2f MB of heap, %.2f MB resident, on average\n",
                 (heapBefore - heapAfterFirst) / (instances - 1), (residentBefore - residentAfterFirst) / (instances - 1));
    // The engine's part of it (voices, effect chains, their buffers), from the last instance, which
    // is done with.
    made.back()->removeEngineForTesting();
    std::printf ("of which its engine (voices and effect chains) holds %.2f MB of heap\n", heapBefore - heapMegabytes());
    return 0;
}
