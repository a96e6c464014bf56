// The first block in which notes start runs the render's deepest calls for the first time on its
// thread; the stack pages those calls reach must already be mapped by then (a page fault costs
// microseconds in the one block that has least time to spare). A thread with a stack of its own, never
// written, plays a silent block and then a burst of notes: the burst may take no page faults.

#include "engine/Engine.h"
#include "support/PerfScenarios.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <vector>

using namespace kt;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 64;

struct Burst
{
    Engine* engine = nullptr;
    EngineEvent* noteOns = nullptr;
    int count = 0;
    long faults = -1;
};

long threadFaults() noexcept
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

void* silenceThenBurst (void* arg)
{
    auto& b = *static_cast<Burst*> (arg);
    float left[block], right[block];
    b.engine->render (left, right, block, nullptr, 0);
    const long before = threadFaults();
    b.engine->render (left, right, block, b.noteOns, b.count);
    b.faults = threadFaults() - before;
    return nullptr;
}
} // namespace

TEST (AudioThreadStack, TheFirstNoteBurstOnAThreadTakesNoPageFaults)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers map shadow memory as the render first reaches it and give every frame red
    // zones, so their builds fault pages that a release build never touches.
    GTEST_SKIP() << "page faults are counted on builds without a sanitizer";
#endif
    for (const auto& file : test::factorySoundFiles())
    {
        const auto sound = file.getFileNameWithoutExtension();
        SCOPED_TRACE (sound.toStdString());
        const auto patch = test::loadFactorySound (sound);
        ASSERT_TRUE (patch.errors.isEmpty());
        Engine engine;
        engine.prepare (block, rate);
        engine.load (patch);

        EngineEvent noteOns[test::maxBankChordNotes], noteOffs[test::maxBankChordNotes];
        const int count = test::bankChordNoteOns (test::maxBankChordNotes, noteOns, test::maxBankChordNotes);
        for (int i = 0; i < count; ++i)
        {
            noteOns[i].offset = i; // one sample apart, as a host delivers a chord
            noteOffs[i] = noteOns[i];
            noteOffs[i].type = EngineEvent::noteOffEvent;
        }
        // The same burst once on this thread, so that the code and the engine's memory are mapped and
        // only the new thread's stack is new; then the notes are let go and the voices freed.
        std::vector<float> l (block), r (block);
        engine.render (l.data(), r.data(), block, noteOns, count);
        engine.render (l.data(), r.data(), block, noteOffs, count);
        engine.reset();
        for (int b = 0; b < 8; ++b)
            engine.render (l.data(), r.data(), block, nullptr, 0);

        // A stack no thread has used: mapped, but none of its pages touched.
        constexpr size_t stackBytes = 1u << 20;
        void* stack = mmap (nullptr, stackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE (stack, MAP_FAILED);
        pthread_attr_t attr;
        pthread_attr_init (&attr);
        pthread_attr_setstack (&attr, stack, stackBytes);
        Burst burst { &engine, noteOns, count };
        pthread_t thread;
        ASSERT_EQ (pthread_create (&thread, &attr, silenceThenBurst, &burst), 0);
        pthread_join (thread, nullptr);
        pthread_attr_destroy (&attr);
        munmap (stack, stackBytes);

        if (engine.arpActive())
            continue; // the arpeggiator starts its notes on its own clock, later
        EXPECT_GT (engine.activeVoiceCount(), 0) << "the burst should start voices";
        EXPECT_EQ (burst.faults, 0) << "page faults in the note-on block";
    }
}
