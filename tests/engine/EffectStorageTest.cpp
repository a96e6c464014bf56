#include "PatchBuilder.h"
#include "TestHost.h"
#include "dsp/effects/ReverbFx.h"
#include "patch/EffectParams.h"
#include "support/AllocCounter.h"
#include "support/SameBits.h"

#include <gtest/gtest.h>

#include <span>

using namespace kt;
using namespace kt::test;

namespace
{
// A reverb holding both networks whatever it is built for, as every reverb did before effects held
// only the storage their values reach: the reference the limited engine must sound like.
struct EveryNetworkReverb : ReverbFx
{
    void limitStorageTo (const float*, std::span<const int32_t>) override {}
};

std::unique_ptr<FxModule> everyNetworkEffects (const ModuleDesc& desc)
{
    if (desc.type == "reverb")
        return std::make_unique<EveryNetworkReverb>();
    return makeFxModule (desc);
}

// A master reverb "rv" and a reverb "sr" on a send; with typeOnMacro, macro m1 moves the master's type
// (plate at 0, hall at 1 from a plate base).
Patch reverbPatch (float masterType, float sendType, bool typeOnMacro = false)
{
    auto b = PatchBuilder::simpleSynth();
    b.fx ("reverb", "rv", { { "type", masterType }, { "mix", 0.5f }, { "size", 0.7f } })
        .send ("s", -6.0f)
        .sendFx ("reverb", "sr", { { "type", sendType }, { "mix", 1.0f } });
    if (typeOnMacro)
        b.macro ("m1", 0.0f).mod ("m1", "rv", "type", 1.0f);
    return b.patch;
}

const ReverbFx& masterReverb (const TestHost& host)
{
    return *dynamic_cast<const ReverbFx*> (host.engine->masterEffects()[0].get());
}

const ReverbFx& sendReverb (const TestHost& host)
{
    return *dynamic_cast<const ReverbFx*> (host.engine->sendBuses()[0].fx[0].get());
}

struct Step
{
    enum Kind
    {
        liveType,   // a live edit of the type: chain 1 the master reverb, 2 the send's
        install,    // a new version of the patch (hand-over)
        moveMacro   // macro m1, moved on the audio thread
    };
    Kind kind;
    int chain = 1;
    float value = 0.0f;
    float masterType = 1.0f, sendType = 1.0f;
    bool typeOnMacro = false;
};

struct Scenario
{
    const char* what;
    float masterType, sendType;
    std::vector<Step> steps;
};
} // namespace

// Each reverb is built with the network of its type alone, and gets the other one when an edit or a
// new version of the patch first plays it: a chord sounds bit for bit as it does with reverbs that
// hold both networks from the start, and the render allocates nothing.
TEST (EffectStorage, AReverbTakesItsOtherNetworkWhenFirstPlayedAndSoundsAsBefore)
{
    const Scenario scenarios[] = {
        { "master hall edited to plate and back", 1.0f, 1.0f,
          { { Step::liveType, 1, 0.0f }, { Step::liveType, 1, 1.0f } } },
        { "master plate edited to hall", 0.0f, 0.0f, { { Step::liveType, 1, 1.0f } } },
        { "send hall edited to plate", 1.0f, 1.0f, { { Step::liveType, 2, 0.0f } } },
        { "a new version plays the other types", 1.0f, 0.0f,
          { { Step::install, 1, 0.0f, 0.0f, 1.0f } } },
        { "a new version routes the type, the macro moves it", 1.0f, 1.0f,
          { { Step::install, 1, 0.0f, 0.0f, 1.0f, true }, { Step::moveMacro, 1, 1.0f }, { Step::moveMacro, 1, 0.0f } } },
    };
    const int block = 512;
    const std::vector<EngineEvent> chord { TestHost::on (0, 60), TestHost::on (0, 64), TestHost::on (0, 67) };
    const std::vector<EngineEvent> none;
    for (const auto& sc : scenarios)
    {
        SCOPED_TRACE (sc.what);
        TestHost limited (block, 48000.0, false), reference (block, 48000.0, false);
        reference.effectFactory = &everyNetworkEffects;
        for (auto* host : { &limited, &reference })
        {
            host->driveMacros = true;
            host->installPatch (reverbPatch (sc.masterType, sc.sendType));
        }
        EXPECT_EQ (masterReverb (limited).holdsPlate(), sc.masterType == 0.0f);
        EXPECT_EQ (masterReverb (limited).holdsHall(), sc.masterType != 0.0f);
        EXPECT_EQ (sendReverb (limited).holdsPlate(), sc.sendType == 0.0f);
        EXPECT_EQ (sendReverb (limited).holdsHall(), sc.sendType != 0.0f);

        std::vector<float> al (block), ar (block), bl (block), br (block);
        auto render = [&] (int blocks, const std::vector<EngineEvent>& first)
        {
            for (int b = 0; b < blocks; ++b)
            {
                const auto& events = b == 0 ? first : none;
                {
                    AllocGuard guard;
                    limited.processBlock (al.data(), ar.data(), block, events);
                    EXPECT_EQ (guard.count(), 0u);
                }
                reference.processBlock (bl.data(), br.data(), block, events);
                for (int i = 0; i < block; ++i)
                    ASSERT_TRUE (sameBits (al[(size_t) i], bl[(size_t) i]) && sameBits (ar[(size_t) i], br[(size_t) i]))
                        << "block " << b << ", sample " << i;
            }
        };
        render (24, chord);
        for (const auto& step : sc.steps)
        {
            for (auto* host : { &limited, &reference })
            {
                if (step.kind == Step::liveType)
                    ASSERT_TRUE (host->setParameterValue (step.chain, 0, 0, ReverbParam::type, step.value));
                else if (step.kind == Step::install)
                    host->installPatch (reverbPatch (step.masterType, step.sendType, step.typeOnMacro));
                else
                    host->macroParams[0] = step.value;
            }
            render (24, none);
        }
    }
}

TEST (EffectStorage, RoomIsAskedForOnlyForAValueTheEffectCannotPlay)
{
    TestHost host (512, 48000.0, false);
    host.installPatch (reverbPatch (1.0f, 0.0f));
    auto& e = *host.engine;
    struct Case
    {
        const char* what;
        int chain, send, module, param;
        float value;
        bool asks;
    };
    const Case cases[] = {
        { "hall asked for the plate", 1, 0, 0, ReverbParam::type, 0.0f, true },
        { "plate asked for the hall", 2, 0, 0, ReverbParam::type, 1.0f, true },
        { "a value clamped to the plate", 1, 0, 0, ReverbParam::type, -5.0f, true },
        { "its own type", 1, 0, 0, ReverbParam::type, 1.0f, false },
        { "another parameter", 1, 0, 0, ReverbParam::size, 1.0f, false },
        { "a voice module", 0, 0, 0, 0, 1.0f, false },
        { "no effect there", 1, 0, 5, ReverbParam::type, 0.0f, false },
        { "no such send", 2, 3, 0, ReverbParam::type, 0.0f, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ ((bool) e.takeRoomFor (c.chain, c.send, c.module, c.param, c.value, nullptr), c.asks) << c.what;

    // The room made holds what the value needs and nothing else; offered back, it is taken.
    const auto request = e.takeRoomFor (1, 0, 0, ReverbParam::type, 0.0f, nullptr);
    ASSERT_TRUE (request);
    EXPECT_EQ (request.sampleRate, 48000.0);
    const auto room = request.make();
    const auto* made = dynamic_cast<const ReverbFx*> (room.get());
    ASSERT_NE (made, nullptr);
    EXPECT_TRUE (made->holdsPlate());
    EXPECT_FALSE (made->holdsHall());
    {
        AllocGuard guard;
        EXPECT_FALSE (e.takeRoomFor (1, 0, 0, ReverbParam::type, 0.0f, room.get()));
        EXPECT_EQ (guard.count(), 0u);
    }
    EXPECT_TRUE (masterReverb (host).holdsPlate());
    EXPECT_FALSE (made->holdsPlate()) << "the room keeps the empty place";

    // A room made before a prepare at another rate is not taken: it is asked for again at the new rate.
    const auto early = e.takeRoomFor (2, 0, 0, ReverbParam::type, 1.0f, nullptr).make();
    host.prepareToPlay (44100.0, 512);
    const auto again = e.takeRoomFor (2, 0, 0, ReverbParam::type, 1.0f, early.get());
    EXPECT_TRUE (again);
    EXPECT_EQ (again.sampleRate, 44100.0);
    EXPECT_FALSE (sendReverb (host).holdsHall());
    EXPECT_TRUE (host.setParameterValue (2, 0, 0, ReverbParam::type, 1.0f));
    EXPECT_TRUE (sendReverb (host).holdsHall());
}
