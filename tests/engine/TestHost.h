/*
 * Lets tests play, edit and replace one engine behind a single lock. Edits and patch changes spin
 * until they get the lock, while processBlock tries it once and gives silence if it is held, so
 * rendering never waits. Until installPatch has supplied an engine, blocks are zeros and the
 * setters return false. Tests write tempo, transport and macros straight into public fields before
 * a block and read the meters from others after it.
 */
#pragma once

// Drives an Engine the way the plug-in's processor does: builds and swaps engines under a
// spin lock, renders in sub-blocks no larger than the prepared size with event offsets
// counted from each sub-block, sets tempo, transport, beat position and macros before each
// render, reads and clears the meters after each block, and edits the running graph live.

#include "TestModules.h"
#include "engine/Engine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

namespace kt::test
{
class TestHost
{
public:
    explicit TestHost (int blockSize = 64, double sampleRate = 48000.0, bool useTestModules = true, bool withSnapshot = true)
        : blockSize (blockSize), sampleRate (sampleRate), testModules (useTestModules)
    {
        if (withSnapshot)
            snapshot = std::make_unique<DisplaySnapshot>();
        scratch.reserve (4096);
    }

    // Engines get a raw pointer to snapshot through installPatch, so the current one is destroyed
    // ahead of it.
    ~TestHost() { engine.reset(); }

    // The engine comes back neither prepared nor loaded. Test modules take precedence over
    // effectFactory, and with neither the engine keeps its own factories.
    std::unique_ptr<Engine> makeEngine() const
    {
        auto e = std::make_unique<Engine>();
        if (testModules)
        {
            e->setModuleFactories (&makeTestVoiceModule, &makeTestFxModule);
        }
        else if (effectFactory != nullptr)
        {
            e->setModuleFactories (&makeVoiceModule, effectFactory);
        }
        return e;
    }

    // Builds, prepares and loads a new engine, then lets it take over and swaps it in.
    void installPatch (const Patch& patch)
    {
        // Building happens outside the lock, so processBlock can go on with the old engine
        // meanwhile.
        auto fresh = makeEngine();
        fresh->setDisplay (snapshot.get());
        fresh->prepare (blockSize, sampleRate);
        fresh->load (patch);

        lock();
        if (engine != nullptr && engine->compiledGraph() != nullptr && fresh->compiledGraph() != nullptr)
            fresh->takeOverFrom (*engine);
        std::swap (engine, fresh);
        unlock();
        // After the swap this holds the previous engine, which is destroyed here so that the lock
        // is not held during it.
        fresh.reset();
    }

    void prepareToPlay (double rate, int size)
    {
        sampleRate = rate;
        blockSize = size;
        lock();
        if (engine != nullptr)
            engine->prepare (blockSize, sampleRate);
        unlock();
    }

    // Renders n samples; event offsets count from the start of this call.
    void processBlock (float* left, float* right, int n, const std::vector<EngineEvent>& events = {}) noexcept
    {
        // A held lock costs this call its sound: the output is zeros, its events are lost and
        // hostBeat stays put.
        if (! tryLock())
        {
            std::fill (left, left + n, 0.0f);
            std::fill (right, right + n, 0.0f);
            return;
        }
        if (stopAll && engine != nullptr)
        {
            engine->reset();
            stopAll = false;
        }
        // With n 150 and blockSize 64 the pieces are 64, 64 and 22 samples; blockSize has to be
        // above zero or the loop would not advance.
        for (int start = 0; start < n; start += blockSize)
        {
            const int len = std::min (blockSize, n - start);
            if (engine == nullptr)
            {
                std::fill (left + start, left + start + len, 0.0f);
                std::fill (right + start, right + start + len, 0.0f);
                continue;
            }
            scratch.clear();
            for (const auto& e : events)
            {
                const bool first = start == 0;
                if ((e.offset >= start && e.offset < start + len) || (first && e.offset < 0))
                {
                    // push_back below capacity cannot reallocate, so a full scratch drops the
                    // remaining events of this piece instead of growing.
                    if (scratch.size() == scratch.capacity())
                        break;
                    auto moved = e;
                    // Offset 70 with blockSize 64 lands in the second piece as 6; a negative
                    // offset becomes 0 in the first.
                    moved.offset = std::max (0, e.offset - start);
                    scratch.push_back (moved);
                }
            }
            engine->setHostTransport (std::isfinite (hostTempo) && hostTempo > 0.0 ? hostTempo : 120.0, playing, hostBeat);
            if (driveMacros)
                for (int m = 0; m < 8; ++m)
                    engine->setMacro (m, std::clamp (macroParams[(size_t) m], 0.0f, 1.0f));
            engine->render (left + start, right + start, len, scratch.data(), (int) scratch.size());
            // Moved on after rendering, so the engine was given the beat at the piece's start: 64
            // samples at 120 BPM and 48000 Hz add about 0.00267 beats.
            if (playing)
                hostBeat += len * hostTempo / 60.0 / sampleRate;

            const EngineMeters m = engine->takeBlockMeters();
            // blowUps takes the latest piece's value, while the levels below keep their maximum
            // across pieces and calls until clearMeters.
            blowUps = m.blowUps;
            voicePeak = std::max (voicePeak, m.voicePeak);
            voicesSum = std::max (voicesSum, m.voicesSum);
            for (size_t i = 0; i < 6; ++i)
                afterFx[i] = std::max (afterFx[i], m.afterFx[i]);
            beforeLimiter = std::max (beforeLimiter, m.beforeLimiter);
        }
        unlock();
    }

    // Renders `total` samples into the two vectors in blocks of `callSize`.
    void run (std::vector<float>& left, std::vector<float>& right, int total, const std::vector<EngineEvent>& events = {},
              int callSize = 0)
    {
        if (callSize <= 0)
            callSize = blockSize;
        left.assign ((size_t) total, 0.0f);
        right.assign ((size_t) total, 0.0f);
        std::vector<EngineEvent> local;
        for (int start = 0; start < total; start += callSize)
        {
            const int len = std::min (callSize, total - start);
            local.clear();
            for (auto e : events)
                if ((e.offset >= start && e.offset < start + len) || (start == 0 && e.offset < 0))
                {
                    // Offsets are made relative twice: with callSize 128 and blockSize 64, 200
                    // becomes 72 here and 8 inside processBlock.
                    e.offset = std::max (0, e.offset - start);
                    local.push_back (e);
                }
            processBlock (left.data() + start, right.data() + start, len, local);
        }
    }

    void renderSilence (int total)
    {
        std::vector<float> l, r;
        run (l, r, total);
    }

    // As the processor does: room the value needs is made between two holds of the lock.
    bool setParameterValue (int chain, int sendIndex, int moduleIndex, int paramIndex, float value)
    {
        std::unique_ptr<FxModule> room;
        // Each pass asks again with the room made so far, because the engine may have changed
        // while the lock was free. The value is set under the same hold in which no more room was
        // asked for.
        for (;;)
        {
            lock();
            const auto request = engine != nullptr ? engine->takeRoomFor (chain, sendIndex, moduleIndex, paramIndex, value, room.get())
                                                   : Engine::RoomRequest {};
            if (! request)
            {
                const bool ok = engine != nullptr && engine->setParameterValue (chain, sendIndex, moduleIndex, paramIndex, value);
                unlock();
                return ok;
            }
            unlock();
            room = request.make();
        }
    }
    bool setModuleBypass (int chain, int sendIndex, int moduleIndex, bool bypass)
    {
        lock();
        const bool ok = engine != nullptr && engine->setModuleBypass (chain, sendIndex, moduleIndex, bypass);
        unlock();
        return ok;
    }
    bool setModulationAmount (int index, float amount)
    {
        lock();
        const bool ok = engine != nullptr && engine->setModulationAmount (index, amount);
        unlock();
        return ok;
    }

    void clearMeters()
    {
        voicePeak = voicesSum = beforeLimiter = 0.0f;
        afterFx = {};
    }

    static EngineEvent on (int offset, int note, float velocity = 1.0f)
    {
        return { offset, EngineEvent::noteOnEvent, (uint32_t) note, velocity };
    }
    static EngineEvent off (int offset, int note) { return { offset, EngineEvent::noteOffEvent, (uint32_t) note, 0.0f }; }
    static EngineEvent cc (int offset, int controller, float value)
    {
        return { offset, EngineEvent::controllerEvent, (uint32_t) controller, value };
    }

    int blockSize;
    double sampleRate;
    bool testModules;
    // With the catalogue's modules (testModules false): the effects, when not the catalogue's.
    Engine::FxFactory effectFactory = nullptr;
    std::unique_ptr<DisplaySnapshot> snapshot;
    std::unique_ptr<Engine> engine;
    double hostTempo = 120.0;
    bool playing = false;
    double hostBeat = 0.0;
    bool driveMacros = false;
    std::array<float, 8> macroParams {};
    // One-shot request: the next processBlock that gets the lock and has an engine resets it and
    // clears this.
    bool stopAll = false;

    int blowUps = 0;
    float voicePeak = 0.0f, voicesSum = 0.0f, beforeLimiter = 0.0f;
    std::array<float, 6> afterFx {};

private:
    // Spins until the flag was clear. The lock is not recursive, so code holding it must not call
    // a method that takes it. Acquire here pairs with release in unlock, which makes one holder's
    // writes visible to the next.
    void lock() noexcept
    {
        while (engineLock.test_and_set (std::memory_order_acquire))
        {
        }
    }
    bool tryLock() noexcept { return ! engineLock.test_and_set (std::memory_order_acquire); }
    void unlock() noexcept { engineLock.clear (std::memory_order_release); }

    std::atomic_flag engineLock = ATOMIC_FLAG_INIT;
    std::vector<EngineEvent> scratch;
};
} // namespace kt::test
