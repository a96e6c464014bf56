// The string, the pipe, the comb, the resonator and the sample player over whole stretches (process)
// must give exactly what tick gives sample by sample: the same bits out and the same reported modes
// after, with the parameters held or given per sample, a moving pitch, settings that change between
// stretches (reed to blow, body to bell) and note events between them.
#include "ProcessorTestTools.h"

#include "core/Avx2Dispatch.h"
#include "dsp/voice/ResonatorModule.h"
#include "dsp/blocks/BuiltinSamples.h"
#include "dsp/blocks/Waveguide.h"
#include "patch/SourceParams.h"
#include "support/AllocCounter.h"

#include <bit>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{
using kt::test::Params;

uint32_t bitsOf (float v)
{
    return std::bit_cast<uint32_t> (v);
}

// n: the sample; p: the kind's defaults, to be changed in place.
using ParamsAt = std::function<void (int n, float* p)>;

struct Script
{
    const char* what;
    const char* kind;
    ParamsAt paramsAt;
    bool glide;       // the pitch moves from sample to sample
    bool input;       // a signal at the input (the resonator)
};

void compareStretches (const Script& s, int total, double rate = 48000.0)
{
    SCOPED_TRACE (rate);
    auto ticked = kt::test::makeModule (s.kind, rate);
    auto processed = kt::test::makeModule (s.kind, rate);
    ASSERT_TRUE (ticked && processed);
    kt::VoiceContext ctxT = kt::test::contextFor (rate, 57.0), ctxP = ctxT;
    ctxT.bendSemitones = ctxP.bendSemitones = 0.25;

    const Params defaults = kt::test::defaultParams (s.kind);
    const auto paramsAt = [&] (int n, float* p)
    {
        for (int k = 0; k < kt::maxModuleParams; ++k)
            p[k] = defaults[(size_t) k];
        s.paramsAt (n, p);
    };
    const auto pitchAt = [&] (int n) { return s.glide ? 57.0 + 0.3 * std::sin (0.002 * n) + (n / 700) : 57.0 + (n / 1500); };
    const auto inputAt = [&] (int n) {
        if (! s.input)
            return 0.0f;
        if (n % 3000 > 1200) // silent stretches let the modes ring out to silence
            return n % 11 == 0 ? -0.0f : 0.0f;
        return 0.6f * std::sin (0.031f * (float) n) + (n % 97 == 0 ? 0.8f : 0.0f);
    };
    struct Event
    {
        int at;
        bool fresh, retrigger;
    };
    const Event events[] = { { 0, true, true }, { 2100, false, true }, { 3300, false, false }, { 4400, true, true } };

    constexpr int longest = kt::maxVoiceStretch;
    constexpr int lengths[] = { longest, 1, 37, 64, 13, longest, 97, 65, 2 };
    std::vector<float> rows ((size_t) longest * kt::maxModuleParams), in (longest), out (longest);
    std::vector<double> pitches (longest), beats (longest, 0.0);
    size_t nextEvent = 0;
    int stretch = 0;
    for (int n = 0; n < total; ++stretch)
    {
        while (nextEvent < std::size (events) && events[nextEvent].at <= n)
        {
            const auto& e = events[nextEvent++];
            Params p {};
            paramsAt (n, p.data());
            ctxT.pitch = ctxP.pitch = pitchAt (n);
            ticked->noteOn (ctxT, p.data(), e.retrigger, e.fresh);
            processed->noteOn (ctxP, p.data(), e.retrigger, e.fresh);
        }
        int count = std::min (lengths[stretch % 9], total - n);
        if (nextEvent < std::size (events))
            count = std::min (count, events[nextEvent].at - n);
        const bool perSample = stretch % 3 == 2;
        Params still {};
        paramsAt (n, still.data());
        for (int j = 0; j < count; ++j)
        {
            paramsAt (perSample ? n + j : n, rows.data() + (size_t) j * kt::maxModuleParams);
            in[(size_t) j] = inputAt (n + j);
            pitches[(size_t) j] = pitchAt (n + j);
        }
        const float* inputs[1] = { in.data() };
        processed->process (out.data(), inputs, 1, perSample ? rows.data() : still.data(), perSample ? kt::maxModuleParams : 0,
                            count, pitches.data(), beats.data(), ctxP);
        for (int j = 0; j < count; ++j)
        {
            ctxT.pitch = pitches[(size_t) j];
            const float x[1] = { 0.0f + in[(size_t) j] };
            const float y = ticked->tick (x, rows.data() + (size_t) j * kt::maxModuleParams, ctxT);
            ASSERT_EQ (bitsOf (out[(size_t) j]), bitsOf (y)) << s.what << " sample " << n + j << ": " << out[(size_t) j] << " vs " << y;
        }
        ASSERT_EQ (ctxP.pitch, ctxT.pitch) << s.what;
        float fT[16], gT[16], fP[16], gP[16];
        const int c = ticked->modes (fT, gT, 16);
        ASSERT_EQ (processed->modes (fP, gP, 16), c) << s.what;
        for (int i = 0; i < c; ++i)
        {
            ASSERT_EQ (bitsOf (fT[i]), bitsOf (fP[i])) << s.what << " mode " << i << " at " << n + count;
            ASSERT_EQ (bitsOf (gT[i]), bitsOf (gP[i])) << s.what << " mode " << i << " at " << n + count;
        }
        n += count;
    }
}

TEST (PhysicalStretches, StringMatchesTicks)
{
    const auto bowed = [] (float damping, float position, float stiffness, float pressure) {
        return [=] (int n, float* p) {
            p[2] = damping;
            p[5] = pressure;
            p[6] = position;
            p[7] = stiffness;
            if (n > 2500 && n < 3000)
                p[4] = 0.0f; // the bow stops and the string rings
        };
    };
    const Script scripts[] = {
        { "string, defaults", "string", bowed (0.25f, 0.0f, 0.0f, 0.4f), false, false },
        { "string, dark, stiff, bowed near the middle", "string", bowed (0.8f, 0.4f, 0.35f, 0.7f), true, false },
        { "string played by an envelope on the bow", "string",
          [] (int n, float* p) { p[4] = (n % 1500) < 900 ? 0.7f * std::min (1.0f, (float) (n % 1500) / 300.0f) : 0.0f; }, false,
          false },
        { "string, moving bow and damping", "string",
          [] (int n, float* p) {
              p[4] = 0.5f + 0.4f * std::sin (0.003f * (float) n);
              p[2] = (n / 400) % 2 == 0 ? 0.6f : 0.1f;
              p[7] = (n / 900) % 2 == 0 ? 0.0f : 0.25f;
          },
          true, false },
        { "string, a vibrato on the tune and an envelope on the bow", "string",
          [] (int n, float* p) {
              p[0] = 0.2f * std::sin (0.004f * (float) n);
              p[4] = 0.6f * std::min (1.0f, (float) (n % 2000) / 400.0f);
              p[7] = 0.05f;
          },
          true, false },
        // A slow vibrato on a slightly dark string: the filter holds over most samples and retunes
        // now and then, as a bowed patch plays it.
        { "string, slightly dark, a slow vibrato on the tune", "string",
          [] (int n, float* p) {
              p[0] = 0.3f * std::sin (0.0007f * (float) n);
              p[2] = 0.35f;
              p[4] = 0.6f;
          },
          false, false },
    };
    // Both builds of the held loop: AVX2 where the processor allows, the baseline one otherwise.
    for (const bool wide : { true, false })
    {
        const kt::simd::BaselineOnly baseline (! wide);
        SCOPED_TRACE (wide ? "AVX2 loop" : "baseline loop");
        if (wide && ! kt::simd::avx2())
            continue;
        // At 44.1 and 96 kHz the engine's samples (at 48 kHz) are read at the rate, in stretches as tick by tick.
        for (const double rate : { 48000.0, 44100.0, 96000.0 })
            for (const auto& s : scripts)
                compareStretches (s, 6000, rate);
    }
}

TEST (PhysicalStretches, PipeMatchesTicks)
{
    const Script scripts[] = {
        { "reed, defaults", "pipe", [] (int, float*) {}, false, false },
        { "hard reed, noisy", "pipe",
          [] (int, float* p) {
              p[5] = 0.9f;
              p[6] = 0.8f;
          },
          true, false },
        { "soft reed switching to blow and back", "pipe",
          [] (int n, float* p) {
              p[5] = 0.2f;
              p[8] = (n / 1000) % 2 == 0 ? 0.0f : 1.0f;
          },
          false, false },
        { "reed played by an envelope on the breath", "pipe",
          [] (int n, float* p) {
              p[4] = (n % 1700) < 1000 ? 0.8f * std::min (1.0f, (float) (n % 1700) / 200.0f) : 0.0f;
              p[5] = 0.3f;
          },
          false, false },
        { "blow, jet past the octave, moving breath", "pipe",
          [] (int n, float* p) {
              p[8] = 1.0f;
              p[5] = 0.9f;
              p[4] = 0.6f + 0.3f * std::sin (0.004f * (float) n);
          },
          true, false },
        { "hard reed, a vibrato on the tune, moving breath", "pipe",
          [] (int n, float* p) {
              p[0] = 0.08f * std::sin (0.003f * (float) n);
              p[4] = 0.7f + 0.2f * std::sin (0.005f * (float) n);
              p[5] = 0.7f;
          },
          false, false },
        { "reed just past the middle, a slow vibrato on the tune", "pipe",
          [] (int n, float* p) {
              p[0] = 0.3f * std::sin (0.0007f * (float) n);
              p[4] = 0.7f;
              p[5] = 0.55f;
          },
          false, false },
        { "blow with a vibrato on the tune, untracked", "pipe",
          [] (int n, float* p) {
              p[0] = (n / 1100) % 2 == 0 ? 0.3f * std::sin (0.002f * (float) n) : 0.0f;
              p[4] = 0.5f;
              p[7] = 0.0f;
              p[8] = 1.0f;
          },
          true, false },
    };
    // Both builds of the held loop: AVX2 where the processor allows, the baseline one otherwise.
    for (const bool wide : { true, false })
    {
        const kt::simd::BaselineOnly baseline (! wide);
        SCOPED_TRACE (wide ? "AVX2 loop" : "baseline loop");
        if (wide && ! kt::simd::avx2())
            continue;
        for (const auto& s : scripts)
            compareStretches (s, 6000);
    }
}

TEST (PhysicalStretches, CombMatchesTicks)
{
    const Script scripts[] = {
        { "comb, defaults, struck", "comb", [] (int, float*) {}, false, true },
        { "comb at a held pitch, picked through the weights and right at the bridge", "comb",
          [] (int n, float* p) {
              p[2] = 0.4f;
              p[6] = (n / 1000) % 2 == 0 ? 0.2f : 0.003f;
          },
          false, true },
        { "comb, stiff, damped, picked near the end, gliding", "comb",
          [] (int, float* p) {
              p[1] = 3000.0f;
              p[2] = 0.6f;
              p[5] = 0.5f;
              p[6] = 0.1f;
          },
          true, true },
        { "comb, untracked, tune and mix moving", "comb",
          [] (int n, float* p) {
              p[0] = (n / 900) % 2 == 0 ? 7.0f : -5.0f;
              p[3] = 0.5f + 0.4f * std::sin (0.002f * (float) n);
              p[4] = 0.0f;
          },
          false, true },
    };
    // Both builds of the held loop: AVX2 where the processor allows, the baseline one otherwise.
    for (const bool wide : { true, false })
    {
        const kt::simd::BaselineOnly baseline (! wide);
        SCOPED_TRACE (wide ? "AVX2 loop" : "baseline loop");
        if (wide && ! kt::simd::avx2())
            continue;
        for (const auto& s : scripts)
            compareStretches (s, 6000);
    }
}

TEST (PhysicalStretches, SampleMatchesTicks)
{
    using kt::SampleParam;
    // The default sound, built here: the modules play it without a sample of their own.
    kt::dsp::buildSample (0);
    const auto* sound = kt::dsp::builtSample (0);
    ASSERT_TRUE (sound != nullptr && sound->samples.size() > 1000);
    const Script scripts[] = {
        { "one-shot that stops and stays silent", "sample",
          [] (int, float* p) {
              p[SampleParam::start] = 0.0f;
              p[SampleParam::end] = 0.02f;
          },
          false, false },
        { "loop with a crossfade, tracking a moving pitch", "sample",
          [] (int, float* p) {
              p[SampleParam::start] = 0.2f;
              p[SampleParam::end] = 0.25f;
              p[SampleParam::mode] = 1.0f;
              p[SampleParam::fade] = 0.3f;
              p[SampleParam::track] = 1.0f;
          },
          true, false },
        { "loop, pitch and level moving, untracked", "sample",
          [] (int n, float* p) {
              p[SampleParam::start] = 0.1f;
              p[SampleParam::end] = 0.15f;
              p[SampleParam::mode] = 1.0f;
              p[SampleParam::track] = 0.0f;
              p[SampleParam::pitch] = 5.0f * std::sin (0.003f * (float) n);
              p[SampleParam::level] = (n / 300) % 2 == 0 ? 0.5f : 0.9f;
          },
          false, false },
        { "one-shot fading out over its last half, played backwards from its end marker", "sample",
          [] (int, float* p) {
              p[SampleParam::start] = 0.03f;
              p[SampleParam::end] = 0.01f;
              p[SampleParam::fade] = 0.5f;
          },
          false, false },
        { "short loop without a fade, a fifth up", "sample",
          [] (int, float* p) {
              p[SampleParam::start] = 0.3f;
              p[SampleParam::end] = 0.302f;
              p[SampleParam::mode] = 1.0f;
              p[SampleParam::fade] = 0.0f;
              p[SampleParam::pitch] = 7.0f;
          },
          false, false },
    };
    for (const auto& s : scripts)
        compareStretches (s, 6000);
}

TEST (PhysicalStretches, ResonatorMatchesTicks)
{
    const Script scripts[] = {
        { "violin body", "resonator",
          [] (int, float* p) {
              p[0] = 4.0f;
              p[4] = 300.0f;
          },
          false, true },
        { "bell following a moving pitch", "resonator",
          [] (int, float* p) {
              p[0] = 1.0f;
              p[4] = 2000.0f;
          },
          true, true },
        { "body to plate, size and bright moving, half mix", "resonator",
          [] (int n, float* p) {
              p[0] = (n / 1300) % 2 == 0 ? 5.0f : 2.4f;
              p[3] = 1.0f + 0.5f * std::sin (0.001f * (float) n);
              p[6] = (n / 200) % 3 == 0 ? 0.2f : 0.7f;
              p[7] = 0.5f;
          },
          true, true },
        { "a strong input held at the energy limit", "resonator",
          [] (int, float* p) {
              p[0] = 0.0f;
              p[4] = 5000.0f;
              p[1] = -9.0f;
          },
          false, true },
    };
    // Both widths of the held loop: eight modes to a vector where the processor allows, four otherwise.
    for (const bool wide : { true, false })
    {
        const kt::simd::BaselineOnly baseline (! wide);
        SCOPED_TRACE (wide ? "wide modes" : "four-wide modes");
        if (wide && ! kt::simd::avx2())
            continue;
        for (const auto& s : scripts)
            compareStretches (s, 6000);
    }
}

// The held resonator turns the modes a vector of samples at a time where it can, skipping the groups
// of modes that cannot sound, and falls back to one sample at a time near the energy ceiling or at an
// input that is not finite; there the wet and the energy sums of a sample are made in one run. Each
// case runs shifted by 0 to 7 samples, so that whatever it is about lands inside a block at some
// shift; tick, sample by sample, is the reference (the same bits out, display levels and clamps).
TEST (PhysicalStretches, ResonatorBlocksMatchTicks)
{
    struct Case
    {
        const char* what;
        void (*paramsAt) (int n, float* p);
        double (*pitchAt) (int n);
        float (*inputAt) (int n);
        bool atCeiling = false; // scaled back at many samples, not at many others
    };
    const auto quietBurst = [] (int n) { return n < 400 ? 0.05f * std::sin (0.07f * (float) n) : 0.0f; };
    const auto heldPitch = [] (int) { return 57.0; };
    const Case cases[] = {
        { "bar: the groups past its six modes never sound",
          [] (int, float* p) { p[0] = 0.0f; p[4] = 1500.0f; }, heldPitch, quietBurst },
        // A mode faded out above the top takes no input but rings on, so its group must keep turning;
        // back at the first pitch it is heard again.
        { "bell whose upper modes all fade out on a pitch leap while they ring, and back",
          [] (int, float* p) {
              p[0] = 1.0f;
              p[1] = 48.0f;
              p[4] = 3000.0f;
          },
          [] (int n) { return n >= 1000 && n < 1600 ? 76.0 : 57.0; }, quietBurst },
        // A NaN turns even the modes that take no input into NaN; the plate after the bar shows them.
        { "one NaN at the input while a bar rings, then a plate",
          [] (int n, float* p) {
              p[0] = n < 1600 ? 0.0f : 2.0f;
              p[4] = 2000.0f;
          },
          heldPitch,
          [] (int n) { return n == 1000 ? std::numeric_limits<float>::quiet_NaN() : (n < 400 ? 0.05f * std::sin (0.07f * (float) n) : 0.0f); } },
        // Strikes that take the bank to its ceiling now and then: blocks that reach it are redone.
        { "a guitar body struck up to its energy ceiling",
          [] (int, float* p) { p[0] = 5.0f; p[4] = 2000.0f; },
          heldPitch, [] (int n) { return n % 700 == 350 ? 3000.0f : 0.0f; } },
        { "violin body under a moving pitch",
          [] (int, float* p) { p[0] = 4.0f; },
          [] (int n) { return 57.0 + 0.3 * std::sin (0.002 * n); }, quietBurst },
        // Driven without a pause, a bank sits at its ceiling: many samples are scaled back and the
        // rest come close to it, so the exact energy and the wet sums are made sample after sample.
        { "a bell driven without a pause, held at its ceiling",
          [] (int, float* p) { p[0] = 1.0f; p[4] = 2500.0f; p[5] = 0.2f; p[6] = 0.7f; p[7] = 0.6f; },
          heldPitch, [] (int n) { return 0.06f * std::sin (0.0329f * (float) n) + 0.02f * std::sin (0.1f * (float) n); },
          true },
        { "a violin body bowed at its ceiling",
          [] (int, float* p) { p[0] = 4.0f; p[4] = 3000.0f; },
          heldPitch, [] (int n) { return 20.0f * std::sin (0.0229f * (float) n); }, true },
    };
    constexpr int total = 2400, call = 64;
    const Params defaults = kt::test::defaultParams ("resonator");
    for (const bool wide : { true, false })
    {
        const kt::simd::BaselineOnly baseline (! wide);
        if (wide && ! kt::simd::avx2())
            continue;
        for (const auto& c : cases)
            for (int shift = 0; shift < 8; ++shift)
            {
                SCOPED_TRACE (testing::Message() << c.what << (wide ? ", wide" : ", four-wide") << ", shifted by " << shift);
                auto ticked = kt::test::makeModule ("resonator", 48000.0);
                auto processed = kt::test::makeModule ("resonator", 48000.0);
                kt::VoiceContext ctxT = kt::test::contextFor (48000.0, 57.0), ctxP = ctxT;
                Params p = defaults;
                c.paramsAt (0, p.data());
                ticked->noteOn (ctxT, p.data(), true, true);
                processed->noteOn (ctxP, p.data(), true, true);
                float in[call], out[call];
                double pitches[call], beats[call] {};
                for (int n = 0; n < total; n += call)
                {
                    p = defaults;
                    c.paramsAt (n, p.data());
                    for (int j = 0; j < call; ++j)
                    {
                        in[j] = n + j < shift ? 0.0f : c.inputAt (n + j - shift);
                        pitches[j] = c.pitchAt (n + j);
                    }
                    const float* inputs[1] = { in };
                    processed->process (out, inputs, 1, p.data(), 0, call, pitches, beats, ctxP);
                    for (int j = 0; j < call; ++j)
                    {
                        ctxT.pitch = pitches[j];
                        const float x[1] = { 0.0f + in[j] };
                        const float y = ticked->tick (x, p.data(), ctxT);
                        ASSERT_EQ (bitsOf (out[j]), bitsOf (y)) << "sample " << n + j << ": " << out[j] << " vs " << y;
                    }
                    float fT[16], gT[16], fP[16], gP[16];
                    const int m = ticked->modes (fT, gT, 16);
                    ASSERT_EQ (processed->modes (fP, gP, 16), m);
                    for (int i = 0; i < m; ++i)
                        ASSERT_EQ (bitsOf (gT[i]), bitsOf (gP[i])) << "mode " << i << " at " << n + call;
                }
                const auto& held = dynamic_cast<kt::ResonatorModule&> (*processed).modalBank();
                const auto& ticks = dynamic_cast<kt::ResonatorModule&> (*ticked).modalBank();
                EXPECT_EQ (held.clampCount, ticks.clampCount);
                if (c.atCeiling)
                {
                    // Both sides of the ceiling are met many times.
                    EXPECT_GT (held.clampCount, total / 4);
                    EXPECT_LT (held.clampCount, total - total / 4);
                }
            }
    }
}

// The check that lets a stretch tune once for a held pitch: any difference, in a pair or in the
// odd sample at the end, and any NaN after the first sample must show.
TEST (PhysicalStretches, HeldThroughoutFindsEveryChange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double nextUp = std::nextafter (440.0, 1000.0);
    const auto changedAt = [] (int n, int at, double value)
    {
        std::vector<double> v ((size_t) n, 440.0);
        v[(size_t) at] = value;
        return v;
    };
    struct Case
    {
        const char* what;
        std::vector<double> values;
        bool held;
    };
    const Case cases[] = {
        { "empty", {}, true },
        { "one value", { 440.0 }, true },
        { "one NaN", { nan }, true },
        { "five the same", { 440.0, 440.0, 440.0, 440.0, 440.0 }, true },
        { "the odd last one differs", { 440.0, 440.0, 440.0, 440.0, nextUp }, false },
        { "the second of a pair differs", { 440.0, 440.0, 440.0, nextUp, 440.0, 440.0 }, false },
        { "the first of a pair differs", { 440.0, 440.0, nextUp, 440.0 }, false },
        { "the first differs from the rest", { nextUp, 440.0, 440.0 }, false },
        { "NaNs", { nan, nan }, false },
        { "a NaN later", { 440.0, 440.0, nan, 440.0 }, false },
        { "zeros of both signs", { 0.0, -0.0, 0.0 }, true },
        // Past eight values the groups of eight are looked at first, then the pairs and the odd one.
        { "nineteen the same", std::vector<double> (19, 440.0), true },
        { "a change in the second group of eight", changedAt (19, 13, nextUp), false },
        { "a change in the pairs after the groups", changedAt (19, 16, nextUp), false },
        { "a change in the odd one after the groups", changedAt (19, 18, nextUp), false },
        { "a NaN first among many", changedAt (19, 0, nan), false },
        { "a NaN in the first group of eight", changedAt (64, 7, nan), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (kt::dsp::heldThroughout (c.values.data(), (int) c.values.size()), c.held) << c.what;
}

TEST (PhysicalStretches, ProcessDoesNotAllocate)
{
    const char* kinds[] = { "string", "pipe", "comb", "resonator" };
    for (const char* kind : kinds)
    {
        auto m = kt::test::makeModule (kind, 48000.0);
        Params p = kt::test::defaultParams (kind);
        kt::VoiceContext ctx = kt::test::contextFor (48000.0, 60.0);
        float in[64], out[64];
        for (int j = 0; j < 64; ++j)
            in[j] = 0.1f * (float) (j % 7);
        double pitchAt[64], beatAt[64] {};
        for (int j = 0; j < 64; ++j)
            pitchAt[j] = 60.0;
        const float* inputs[1] = { in };
        kt::test::AllocGuard guard;
        m->noteOn (ctx, p.data(), true, true);
        for (int block = 0; block < 50; ++block)
            m->process (out, inputs, 1, p.data(), 0, 64, pitchAt, beatAt, ctx);
        EXPECT_EQ (guard.count(), 0u) << kind;
    }
}
} // namespace
