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

TEST (EffectStorage, RoomIsMadeOnlyForAValueTheEffectCannotPlay)
{
    TestHost host (512, 48000.0, false);
    host.installPatch (reverbPatch (1.0f, 0.0f));
    const auto& e = *host.engine;
    EXPECT_NE (e.roomForValue (1, 0, 0, ReverbParam::type, 0.0f), nullptr);   // hall asked for the plate
    EXPECT_NE (e.roomForValue (2, 0, 0, ReverbParam::type, 1.0f), nullptr);   // plate asked for the hall
    EXPECT_NE (e.roomForValue (1, 0, 0, ReverbParam::type, -5.0f), nullptr);  // clamped to the plate
    EXPECT_EQ (e.roomForValue (1, 0, 0, ReverbParam::type, 1.0f), nullptr);   // its own type
    EXPECT_EQ (e.roomForValue (1, 0, 0, ReverbParam::size, 1.0f), nullptr);   // another parameter
    EXPECT_EQ (e.roomForValue (0, 0, 0, 0, 1.0f), nullptr);                   // a voice module
    EXPECT_EQ (e.roomForValue (1, 0, 5, ReverbParam::type, 0.0f), nullptr);   // no effect there
    EXPECT_EQ (e.roomForValue (2, 3, 0, ReverbParam::type, 0.0f), nullptr);   // no such send

    // The room made is a reverb holding what the value needs and nothing it does not.
    const auto room = e.roomForValue (1, 0, 0, ReverbParam::type, 0.0f);
    const auto* reverb = dynamic_cast<const ReverbFx*> (room.get());
    ASSERT_NE (reverb, nullptr);
    EXPECT_TRUE (reverb->holdsPlate());
    EXPECT_FALSE (reverb->holdsHall());
}
