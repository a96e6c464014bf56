#pragma once

#include <atomic>
#include <cstdint>

namespace kt
{
// The fixed-size live view the audio thread writes and the editor reads.
// Every value is a relaxed atomic: a reader sees each value old or new, never torn. The write
// positions of the scope rings are published with release after the samples they cover, so a
// reader that loads a position with acquire sees every sample written before it.
struct DisplaySnapshot
{
    static constexpr int maxModules = 64;
    static constexpr int maxParams = 48;
    static constexpr int maxModes = 16;
    static constexpr int maxMeters = 8;
    static constexpr int scopeCount = 16;
    static constexpr int ringSize = 8192;

    template <typename T>
    struct Cell
    {
        std::atomic<T> v { T {} };
        void store (T x) noexcept { v.store (x, std::memory_order_relaxed); }
        T load() const noexcept { return v.load (std::memory_order_relaxed); }
        T exchange (T x) noexcept { return v.exchange (x, std::memory_order_relaxed); }
        void publish (T x) noexcept { v.store (x, std::memory_order_release); }
        T acquire() const noexcept { return v.load (std::memory_order_acquire); }
    };

    struct Scope
    {
        Cell<int32_t> owner;
        Cell<float> ring[ringSize];
        Cell<float> slowRing[ringSize];
        Cell<int32_t> writePos;
        Cell<int32_t> slowWritePos;
        Cell<int32_t> countdown;

        // One sample into the full ring, every 16th into the slow ring.
        void push (float x) noexcept
        {
            const int w = writePos.load();
            ring[w].store (x);
            writePos.publish ((w + 1) % ringSize);
            const int c = countdown.load();
            if (c + 1 > 15)
            {
                countdown.store (0);
                const int s = slowWritePos.load();
                slowRing[s].store (x);
                slowWritePos.publish ((s + 1) % ringSize);
            }
            else
            {
                countdown.store (c + 1);
            }
        }
    };

    Cell<float> voiceParams[maxModules][maxParams];
    Cell<float> fxParams[maxModules][maxParams];
    Cell<uint8_t> voiceActive;
    Cell<float> noteHz;
    Cell<int32_t> currentStep[maxModules];
    Cell<float> moduleOutput[maxModules];
    Cell<float> displayA[maxModules];
    Cell<float> displayB[maxModules];
    Cell<float> modeHz[maxModules][maxModes];
    Cell<float> modeGain[maxModules][maxModes];
    Cell<int32_t> modeCount[maxModules];
    Cell<int32_t> probe;
    Cell<float> fxMeters[maxModules][maxMeters];
    Scope scopes[scopeCount];

    DisplaySnapshot() noexcept
    {
        probe.store (-1);
        for (auto& s : scopes)
            s.owner.store (-1);
    }

    DisplaySnapshot (const DisplaySnapshot&) = delete;
    DisplaySnapshot& operator= (const DisplaySnapshot&) = delete;
};
} // namespace kt
