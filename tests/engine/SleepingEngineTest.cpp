// Once every chain sleeps and no voice plays, a block with nothing in it passes by without the checks of
// a full render. Whatever comes after such a stretch must sound, sample for sample, as it does from an
// engine that went through every check in every block: the reference gets an event that changes nothing
// (an unassigned controller) in each of its blocks, which keeps it on the full path.

#include "PatchBuilder.h"
#include "TestHost.h"
#include "patch/EffectParams.h"
#include "support/AllocCounter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace kt;
using namespace kt::test;

namespace
{
Patch sleepingPatch()
{
    auto b = PatchBuilder::simpleSynth();
    b.module ("arp", "arp", { { "octaves", 2.0f } })
        .bypass ("arp")
        .fx ("chorus", "chorus")
        .fx ("delay", "delay", { { "mix", 0.3f } })
        .fx ("reverb", "hall", { { "type", 1.0f }, { "size", 0.6f }, { "mix", 0.4f } })
        .send ("room", -6.0f)
        .sendFx ("reverb", "plate", { { "type", 0.0f }, { "size", 0.4f }, { "mix", 1.0f } })
        .macro ("wet", 0.1f, true)
        .mod ("wet", "hall", "mix", 0.5f)
        .master (-3.0f, 120.0f);
    return b.patch;
}

// Index of the arpeggiator among the voice modules, and of the hall among the master effects.
constexpr int arpIndex = 4;
constexpr int hallIndex = 2;

struct Rig
{
    explicit Rig (bool reference) : host (64, 48000.0, false), keepAwake (reference)
    {
        host.installPatch (sleepingPatch());
    }

    // Renders n samples in 64-sample blocks, events counted from the first; the reference adds its
    // controller to each block.
    void render (int n, std::vector<EngineEvent> events = {})
    {
        std::vector<float> l (64), r (64);
        for (int start = 0; start < n; start += 64)
        {
            std::vector<EngineEvent> block;
            if (keepAwake)
                block.push_back (TestHost::cc (0, 3, 0.5f));
            for (auto e : events)
                if (e.offset >= start && e.offset < start + 64)
                {
                    e.offset -= start;
                    block.push_back (e);
                }
            host.processBlock (l.data(), r.data(), 64, block);
            left.insert (left.end(), l.begin(), l.end());
            right.insert (right.end(), r.begin(), r.end());
            // An event moves the beat on where an idle block lets it stand, so only a playing
            // transport's beat (the one notes read) is compared.
            if (host.playing)
                beats.push_back (host.engine->transport().beatPosition);
        }
    }

    TestHost host;
    bool keepAwake;
    std::vector<float> left, right;
    std::vector<double> beats;
};

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}
} // namespace

TEST (SleepingEngine, WakesAsAnEngineThatCheckedEveryBlock)
{
    struct Case
    {
        const char* name;
        // What happens while the engine sleeps, applied to both rigs alike.
        std::function<void (Rig&)> meanwhile;
    };
    const Case cases[] = {
        { "nothing: a note after the sleep", [] (Rig&) {} },
        { "the mod wheel moves", [] (Rig& rig) { rig.render (64, { TestHost::cc (10, 1, 0.8f) }); } },
        { "the arpeggiator comes in", [] (Rig& rig) { ASSERT_TRUE (rig.host.setModuleBypass (0, 0, arpIndex, false)); } },
        { "the host's transport starts",
          [] (Rig& rig)
          {
              rig.host.playing = true;
              rig.host.hostBeat = 7.25;
          } },
        { "the hall's size is edited", [] (Rig& rig) { ASSERT_TRUE (rig.host.setParameterValue (1, 0, hallIndex, (int) ReverbParam::size, 0.9f)); } },
        { "the chorus is bypassed for a while",
          [] (Rig& rig)
          {
              ASSERT_TRUE (rig.host.setModuleBypass (1, 0, 0, true));
              rig.render (64 * 9);
              ASSERT_TRUE (rig.host.setModuleBypass (1, 0, 0, false));
          } },
        { "the engine is reset", [] (Rig& rig) { rig.host.engine->reset(); } },
        { "the engine is prepared again", [] (Rig& rig) { rig.host.prepareToPlay (48000.0, 64); } },
        { "the patch is loaded again", [] (Rig& rig) { rig.host.installPatch (sleepingPatch()); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig fast (false), full (true);
        for (Rig* rig : { &fast, &full })
        {
            // A chord, then long enough for the hall's and the plate's tails to die and every chain to sleep.
            rig->render (24000, { TestHost::on (0, 48), TestHost::on (0, 55), TestHost::off (12000, 48), TestHost::off (12000, 55) });
            rig->render (48000 * 14);
            ASSERT_TRUE (rig->host.engine->renderedSilence());
            ASSERT_EQ (rig->host.engine->activeVoiceCount(), 0);
            rig->render (64 * 37); // past a batch of owed modulation, into the next
            c.meanwhile (*rig);
            rig->render (64 * 5);
            rig->render (48000, { TestHost::on (100, 60), TestHost::off (24000, 60) });
            rig->render (48000 * 2);
        }
        EXPECT_TRUE (sameBits (fast.left, full.left));
        EXPECT_TRUE (sameBits (fast.right, full.right));
        EXPECT_EQ (fast.beats, full.beats);
    }
}

TEST (SleepingEngine, SleepsAndWakesWithoutAllocating)
{
    Rig rig (false);
    rig.render (24000, { TestHost::on (0, 48), TestHost::off (12000, 48) });
    rig.render (48000 * 14);
    ASSERT_TRUE (rig.host.engine->renderedSilence());
    float l[64], r[64];
    const std::vector<EngineEvent> none, note { TestHost::on (3, 60) };
    test::AllocGuard guard;
    for (int b = 0; b < 40; ++b)
        rig.host.processBlock (l, r, 64, none);
    ASSERT_TRUE (rig.host.setModuleBypass (1, 0, 0, true));
    for (int b = 0; b < 40; ++b)
        rig.host.processBlock (l, r, 64, b == 20 ? note : none);
    EXPECT_EQ (guard.count(), 0u);
}
