#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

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
        // The sample storage of one scope. An instance whose editor never opens never needs it,
        // so it may come later than the scope (see allocateScopeRings).
        struct Rings
        {
            Cell<float> ring[ringSize];
            Cell<float> slowRing[ringSize];
        };

        Cell<int32_t> owner;
        Cell<int32_t> writePos;
        Cell<int32_t> slowWritePos;
        Cell<int32_t> countdown;

        // The full and the slow ring, or null while the scope has no storage.
        const Cell<float>* ring() const noexcept
        {
            const auto* r = rings.load (std::memory_order_acquire);
            return r != nullptr ? r->ring : nullptr;
        }
        const Cell<float>* slowRing() const noexcept
        {
            const auto* r = rings.load (std::memory_order_acquire);
            return r != nullptr ? r->slowRing : nullptr;
        }

        // One sample into the full ring, every 16th into the slow ring; nothing without storage.
        void push (float x) noexcept
        {
            auto* r = rings.load (std::memory_order_acquire);
            if (r == nullptr)
                return;
            const int w = writePos.load();
            r->ring[w].store (x);
            writePos.publish ((w + 1) % ringSize);
            const int c = countdown.load();
            if (c + 1 > 15)
            {
                countdown.store (0);
                const int s = slowWritePos.load();
                r->slowRing[s].store (x);
                slowWritePos.publish ((s + 1) % ringSize);
            }
            else
            {
                countdown.store (c + 1);
            }
        }

    private:
        friend struct DisplaySnapshot;
        // Set once, with release, by the snapshot that owns the storage; never taken back.
        std::atomic<Rings*> rings { nullptr };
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

    // When the scopes get their sample storage (1 MB in all): at once, or when an editor first
    // asks for it.
    enum class ScopeRings
    {
        now,
        whenAsked
    };

    explicit DisplaySnapshot (ScopeRings when = ScopeRings::now)
    {
        probe.store (-1);
        for (auto& s : scopes)
            s.owner.store (-1);
        if (when == ScopeRings::now)
            allocateScopeRings();
    }

    // Message thread (any thread but the audio thread): gives every scope its storage, the first
    // time it is called. The writer starts filling a scope at its next sample after that; the
    // storage stays until the snapshot goes.
    void allocateScopeRings()
    {
        std::call_once (ringsOnce, [this] {
            ringStore = std::make_unique<Scope::Rings[]> ((size_t) scopeCount);
            for (int i = 0; i < scopeCount; ++i)
                scopes[i].rings.store (&ringStore[(size_t) i], std::memory_order_release);
        });
    }

    // Any thread: whether the scopes have their storage.
    bool hasScopeRings() const noexcept { return scopes[0].rings.load (std::memory_order_acquire) != nullptr; }

    DisplaySnapshot (const DisplaySnapshot&) = delete;
    DisplaySnapshot& operator= (const DisplaySnapshot&) = delete;

private:
    std::once_flag ringsOnce;
    std::unique_ptr<Scope::Rings[]> ringStore;
};
} // namespace kt
