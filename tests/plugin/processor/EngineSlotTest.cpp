// A new engine going in while blocks run on another thread: no block waits for the thread that
// installs it, the new engine takes over the playing notes, and the audio thread allocates nothing.
#include "plugin/EngineSlot.h"
#include "support/AllocCounter.h"

#include "patch/Patch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kt
{
namespace
{
// The patch of the first engine, and of the odd-numbered installs in the forty-change test. Both
// patches route env1 to amp.gain, so a held key keeps its voice sounding in whichever of them is
// playing.
const char* const padText = R"({"name": "Slot Pad", "modules": [
  {"id": "osc1", "type": "osc", "params": {"wave": "saw"}},
  {"id": "flt1", "type": "filter", "params": {"cutoff": 900}},
  {"id": "env1", "type": "env", "params": {"attack": 5, "release": 300}},
  {"id": "amp", "type": "vca"}, {"id": "out", "type": "output"}],
 "connections": [{"from": "osc1", "to": "flt1"}, {"from": "flt1", "to": "amp"}, {"from": "amp", "to": "out"}],
 "modulations": [{"from": "env1", "to": "amp.gain", "amount": 1}],
 "fx": [{"id": "rv", "type": "reverb"}]})";

const char* const leadText = R"({"name": "Slot Lead", "modules": [
  {"id": "osc1", "type": "osc", "params": {"wave": "square"}},
  {"id": "osc2", "type": "osc", "params": {"wave": "saw", "detune": 7}},
  {"id": "env1", "type": "env", "params": {"attack": 1, "release": 200}},
  {"id": "amp", "type": "vca"}, {"id": "out", "type": "output"}],
 "connections": [{"from": "osc1", "to": "amp"}, {"from": "osc2", "to": "amp"}, {"from": "amp", "to": "out"}],
 "modulations": [{"from": "env1", "to": "amp.gain", "amount": 1}],
 "fx": [{"id": "rv", "type": "reverb"}]})";

// Parses the text, prepares the engine for 64-sample blocks at 48 kHz and only then loads the
// patch. A parse error is reported with EXPECT_TRUE, so the test goes on with whatever state was
// read. The caller owns the engine.
std::unique_ptr<Engine> engineOf (const char* text)
{
    PatchState state;
    juce::StringArray errors, warnings;
    EXPECT_TRUE (readPatchState (state, text, errors, warnings)) << errors.joinIntoString ("\n");
    auto engine = std::make_unique<Engine>();
    engine->prepare (64, 48000.0);
    engine->load (state.patch);
    return engine;
}

// Blocks of 64 samples, one after another on a thread of their own, each asking for the lock
// with no patience at all (a block of one sample's worth): any wait for another thread that holds
// it loses the block.
class BlockThread
{
public:
    // Returns only after ten blocks have completed, so an install made afterwards meets a slot
    // that another thread is already using.
    explicit BlockThread (EngineSlot& s) : slot (s)
    {
        thread = std::thread ([this]
        {
            float left[64], right[64];
            // Opened before the loop and read after it, so the count also covers the blocks that
            // put a new engine in.
            const test::AllocGuard guard;
            while (! stop.load())
            {
                // One sample at 48 kHz is about 21 microseconds, which is the whole time budget
                // this block claims to have.
                if (! slot.tryAcquireForBlock (1, 48000.0))
                {
                    // Nothing was acquired, so the loop skips the release as well as the
                    // rendering, and the block is not counted in blocks.
                    ++lost;
                    continue;
                }
                // Comes after the acquire and before acquiredEngine(), so a block that takes an
                // offered engine renders with that engine and not the one it replaced.
                taken += slot.takeOffered() ? 1 : 0;
                if (auto* engine = slot.acquiredEngine())
                    engine->render (left, right, 64, nullptr, 0);
                slot.releaseAfterBlock();
                ++blocks;
            }
            // A plain size_t written by the audio thread as it ends; read it only after finish()
            // has joined the thread.
            allocations = guard.count();
        });
        while (blocks.load() < 10)
            std::this_thread::yield();
    }

    void finish()
    {
        // The flag has to be set before the join, or the loop would not end. The joinable() test
        // lets the destructor call this again after a test has already done so.
        stop = true;
        if (thread.joinable())
            thread.join();
    }

    ~BlockThread() { finish(); }

    std::atomic<long> blocks { 0 }, lost { 0 }, taken { 0 };
    size_t allocations = 0;

private:
    EngineSlot& slot;
    std::atomic<bool> stop { false };
    std::thread thread;
};

// The first engine, playing a held note.
Engine* installPlaying (EngineSlot& slot)
{
    auto first = engineOf (padText);
    // The note starts and one block is rendered before the hand-over, so the slot receives an
    // engine with a voice already sounding.
    first->noteOn (60, 0.8f);
    float left[64], right[64];
    first->render (left, right, 64, nullptr, 0);
    // Taken before the move, which empties first. The slot owns the engine from then on; the raw
    // pointer serves for comparison and for reading the voice count.
    auto* playing = first.get();
    EXPECT_EQ (slot.install (std::move (first)), nullptr);
    return playing;
}

TEST (EngineSlot, WhileBlocksRunTheAudioThreadPutsEachNewEngineInAndNoBlockWaits)
{
    EngineSlot slot;
    Engine* playing = installPlaying (slot);
    BlockThread blocks (slot);
    // The slot starts with the pad, so lead on even and pad on odd rounds makes each install
    // change the patch. Round 39 leaves the pad playing.
    for (int i = 0; i < 40; ++i)
    {
        auto fresh = engineOf (i % 2 == 0 ? leadText : padText);
        auto* next = fresh.get();
        // The replaced engine is destroyed on this thread at the end of the round, so playing must
        // move on to next before then or it would dangle.
        const auto replaced = slot.install (std::move (fresh));
        EXPECT_EQ (replaced.get(), playing) << "install " << i << " hands back the engine it replaced";
        playing = next;
        EXPECT_EQ (slot.peek(), playing) << "and returns with the new one playing";
    }
    // Joining first makes the counters final and allows activeVoiceCount() to be read without a
    // block rendering at the same time.
    blocks.finish();
    EXPECT_EQ (blocks.lost.load(), 0) << "of " << blocks.blocks.load() << " blocks";
    EXPECT_EQ (blocks.taken.load(), 40) << "the audio thread made every change";
    EXPECT_EQ (blocks.allocations, 0u);
    EXPECT_GE (playing->activeVoiceCount(), 1) << "the note held through forty changes";
}

TEST (EngineSlot, WithoutBlocksElsewhereInstallMakesTheChangeItself)
{
    struct Case
    {
        const char* what;
        bool blocksOnThisThread, blocksStopped;
    };
    for (const auto& c : { Case { "no block has run", false, false }, Case { "blocks ran on this thread", true, false },
                           Case { "the block thread has stopped", false, true } })
    {
        SCOPED_TRACE (c.what);
        EngineSlot slot;
        Engine* playing = installPlaying (slot);
        // Here the blocks run on the very thread that installs, so an install that waited for
        // another block to take the engine would wait for itself.
        if (c.blocksOnThisThread)
        {
            ASSERT_TRUE (slot.tryAcquireForBlock (64, 48000.0));
            EXPECT_FALSE (slot.takeOffered());
            slot.releaseAfterBlock();
        }
        long taken = 0;
        if (c.blocksStopped)
        {
            // The first engine was already in the slot before this thread started, so its blocks
            // find nothing on offer and taken stays 0.
            BlockThread blocks (slot);
            blocks.finish();
            taken = blocks.taken.load();
        }
        auto fresh = engineOf (leadText);
        auto* next = fresh.get();
        const auto replaced = slot.install (std::move (fresh));
        EXPECT_EQ (replaced.get(), playing);
        EXPECT_EQ (slot.peek(), next);
        EXPECT_EQ (taken, 0);
        EXPECT_GE (next->activeVoiceCount(), 1) << "the new engine took the held note over";
        // One more block after the install shows that the change was completed there and not also
        // left for the next block to make.
        ASSERT_TRUE (slot.tryAcquireForBlock (64, 48000.0));
        EXPECT_FALSE (slot.takeOffered()) << "nothing is left on offer";
        slot.releaseAfterBlock();
    }
}
} // namespace
} // namespace kt
