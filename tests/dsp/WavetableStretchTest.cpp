// The wavetable oscillator's stretch path (process) must give, sample for sample and bit for bit,
// what the same number of ticks gives, and leave the same state behind.
#include "dsp/blocks/Wavetable.h"
#include "support/SameBits.h"
#include "dsp/voice/WavetableModule.h"
#include "core/Avx2Dispatch.h"
#include "SourcesTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace kt
{
namespace
{
using kt::test::sameBits;
using test::Params;

struct StretchCase
{
    const char* what;
    int table;
    float warp, amount, unison, spread;
    int channel;
    bool fm;        // a phase-modulating signal on the FM input (depth 1.3), switched off now and then
    bool rows;      // one parameter set per sample: position, warp amount, level and pitch offset move
    bool glide;     // the played pitch moves every sample (tracked)
    bool switching; // rows where the table becomes unplayable, the copy count and warp change
    bool reset = false; // phases reset to the start phase 0 (the first copy starts exactly at 0)
    float swing = 1.0f; // semitones the pitch offset of the rows swings by
    float semi = 0.0f;  // semitones above the played note
};

const StretchCase cases[] = {
    { "off, one copy", 0, 0, 0, 1, 0, -1, false, false, false, false },
    { "sync unison 7", 1, 2, 0.5f, 7, 0, -1, false, false, false, false },
    { "sync from phase 0", 1, 2, 0.5f, 7, 0, -1, false, false, false, false, true },
    { "mirror from phase 0", 6, 4, 1.0f, 3, 0, -1, false, false, false, false, true },
    { "bend unison 3", 8, 1, 0.4f, 3, 0, -1, false, false, false, false },
    { "fold unison 5 left", 32, 3, 0.3f, 5, 0.6f, 0, false, false, false, false },
    { "mirror unison 7 right", 24, 4, 0.7f, 7, 0.8f, 1, false, false, false, false },
    { "sync full amount, rows", 17, 2, 1.0f, 6, 0.4f, 0, false, true, false, false },
    { "warp 7 reads as off", 3, 7, 0.5f, 2, 0, -1, false, false, false, false },
    { "sync beyond 32-bit reach", 1, 2, 6.0e8f, 4, 0, -1, false, false, false, false },
    { "mirror, rows and glide", 12, 4, 0.25f, 4, 0, -1, false, true, true, false },
    { "off with fm", 5, 0, 0, 3, 0, -1, true, false, false, false },
    { "fold, fm and rows", 32, 3, 0.1f, 7, 0.5f, 1, true, true, false, false },
    { "switching rows", 2, 2, 0.5f, 7, 0, -1, false, true, false, true },
    { "bend, rows", 9, 1, 0.6f, 5, 0.3f, 0, false, true, false, false },
    { "fold, rows", 33, 3, 0.15f, 3, 0, -1, false, true, false, false },
    // Notes that move within a run: a glide under held parameters, and pitch offsets wide enough to
    // carry the copies across mip levels inside a run.
    { "off, glide", 4, 0, 0, 3, 0.5f, 0, false, false, true, false },
    { "sync, glide", 1, 2, 0.5f, 5, 0, -1, false, false, true, false },
    { "off, rows across levels", 7, 0, 0, 7, 0.6f, 1, false, true, false, false, false, 30.0f },
    { "bend, rows across levels and glide", 9, 1, 0.6f, 2, 0, -1, false, true, true, false, false, 30.0f },
    { "fold, rows across levels", 33, 3, 0.15f, 4, 0, -1, false, true, false, false, false, 30.0f },
    { "mirror, rows across levels", 12, 4, 0.25f, 6, 0.3f, 0, false, true, false, false, false, 30.0f },
    { "sync, notes beyond the increment limit", 2, 2, 0.5f, 3, 0, -1, false, true, false, false, false, 60.0f },
    // Held notes high enough to wrap the phases many times within a run, up to the increment limit
    // (the copies step between wraps without looking for them).
    { "off, one copy, three octaves up", 0, 0, 0, 1, 0, -1, false, false, false, false, false, 1.0f, 36.0f },
    { "off, two copies, five octaves up", 5, 0, 0, 2, 0.3f, 0, false, false, false, false, false, 1.0f, 60.0f },
    { "off, one copy at the increment limit", 0, 0, 0, 1, 0, -1, false, false, false, false, false, 1.0f, 84.0f },
};


Params caseParams (const StretchCase& c)
{
    Params p = test::defaultParams ("wavetable");
    p[WavetableParam::table] = (float) c.table;
    p[WavetableParam::position] = 0.4f;
    p[WavetableParam::warp] = c.warp;
    p[WavetableParam::warp_amount] = c.amount;
    p[WavetableParam::unison] = c.unison;
    p[WavetableParam::detune] = 23.0f;
    p[WavetableParam::spread] = c.spread;
    p[WavetableParam::fm_depth] = c.fm ? 1.3f : 0.0f;
    p[WavetableParam::track] = 1.0f;
    p[WavetableParam::phase] = c.reset ? 1.0f : 0.0f;
    p[WavetableParam::start_phase] = 0.0f;
    p[WavetableParam::semi] = c.semi;
    return p;
}

// The inputs, parameter rows and pitches of one stretch; t counts samples across stretches.
struct Stretch
{
    int count = 0;
    std::vector<float> fm, rows;
    std::vector<double> pitch, beat;
};

Stretch makeStretch (const StretchCase& c, const Params& base, int count, double& pitch, double& t)
{
    Stretch st;
    st.count = count;
    const auto n = (size_t) count;
    st.fm.resize (n);
    st.rows.resize (n * (size_t) maxModuleParams);
    st.pitch.resize (n);
    st.beat.resize (n);
    for (size_t j = 0; j < n; ++j, t += 1.0)
    {
        const auto k = (long) t;
        st.fm[j] = c.fm && (k / 90) % 3 != 0 ? (float) std::sin (t * 0.013) : 0.0f;
        if (c.glide)
            pitch += 0.01 * (48.0 - pitch);
        st.pitch[j] = pitch;
        st.beat[j] = 0.001 * t;
        float* row = st.rows.data() + j * (size_t) maxModuleParams;
        std::copy (base.begin(), base.end(), row);
        if (c.rows)
        {
            // Held for a while, then moving every sample.
            const double u = (k / 100) % 2 == 0 ? (double) (k / 100) : t;
            row[WavetableParam::position] = 0.5f + 0.45f * (float) std::sin (u * 0.004);
            row[WavetableParam::level] = 0.6f + 0.2f * (float) std::sin (t * 0.003);
            row[WavetableParam::pitch] = c.swing * (float) std::sin (u * 0.002);
            row[WavetableParam::warp_amount] = c.amount * (1.0f + 0.3f * (float) std::sin (t * 0.003));
            if (k % 173 == 11)
                row[WavetableParam::position] = std::numeric_limits<float>::quiet_NaN();
        }
        if (c.switching)
        {
            if ((k / 40) % 5 == 2)
                row[WavetableParam::table] = 40.0f;
            row[WavetableParam::unison] = (float) (1 + (k / 70) % 7);
            row[WavetableParam::warp] = (float) ((k / 110) % 5);
        }
    }
    return st;
}

// Stretches of 1..64 samples (and one longer than a run) with held or per-sample parameters.
TEST (WavetableStretch, ProcessGivesTheSamplesOfTick)
{
    // Both forms of the kernels: AVX2 where the processor has it, then the baseline ones.
    for (const bool wide : { true, false })
    {
        const kt::simd::BaselineOnly baseline (! wide);
        SCOPED_TRACE (wide ? "AVX2 where available" : "baseline");
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            dsp::buildWavetable (c.table);
            const Params base = caseParams (c);
            WavetableModule byStretch, byTick;
            byStretch.prepare (48000.0);
            byTick.prepare (48000.0);
            auto ctxA = test::makeContext (48000.0, 57.0, 7, c.channel);
            auto ctxB = ctxA;
            byStretch.noteOn (ctxA, base.data(), false, true);
            byTick.noteOn (ctxB, base.data(), false, true);

            double pitch = 57.0, t = 0.0;
            for (int s = 0; s < 48; ++s)
            {
                const int count = s == 20 ? 150 : 1 + (s * 37 + 63) % 64; // 64, 37, 10, ... 1 at s = 45
                const Stretch st = makeStretch (c, base, count, pitch, t);
                const int stride = c.rows || c.switching ? maxModuleParams : 0;
                std::vector<float> out ((size_t) count);
                const float* inputs[1] = { st.fm.data() };
                byStretch.process (out.data(), inputs, 1, st.rows.data(), stride, count, st.pitch.data(), st.beat.data(), ctxA);
                for (int j = 0; j < count; ++j)
                {
                    ctxB.pitch = st.pitch[(size_t) j];
                    ctxB.beatPosition = st.beat[(size_t) j];
                    const float in = 0.0f + st.fm[(size_t) j];
                    const float y = byTick.tick (&in, st.rows.data() + (size_t) (stride == 0 ? 0 : j) * maxModuleParams, ctxB);
                    ASSERT_TRUE (sameBits (y, out[(size_t) j]))
                        << "stretch " << s << " sample " << j << ": tick " << y << ", process " << out[(size_t) j];
                }
                EXPECT_EQ (ctxA.pitch, ctxB.pitch);
                EXPECT_EQ (ctxA.beatPosition, ctxB.beatPosition);
            }

            // The state left behind: both go on by ticks.
            const float silence = 0.0f;
            for (int j = 0; j < 64; ++j)
                ASSERT_TRUE (sameBits (byStretch.tick (&silence, base.data(), ctxA), byTick.tick (&silence, base.data(), ctxB)))
                    << "tick " << j << " after the stretches";
        }
    }
}

// In a stereo voice the right instance takes the left one's right-channel samples when it is in
// exactly the same situation; where its parameters or input differ it must compute its own.
TEST (WavetableStretch, RightInstanceMatchesItsOwnTicks)
{
    struct TwinCase
    {
        const char* what;
        int caseIndex;
        bool differ; // the right graph's position (rows) or FM input (held) differs now and then
    };
    const TwinCase twinCases[] = {
        { "held, same", 1, false },         { "held, fm, partly other input", 11, true },
        { "rows, same", 7, false },         { "rows, fm, partly other position and input", 12, true },
        { "rows and glide, same", 10, false }, { "switching rows, same", 13, false },
    };
    for (const auto& tc : twinCases)
    {
        const StretchCase& c = cases[tc.caseIndex];
        SCOPED_TRACE (std::string (tc.what) + ": " + c.what);
        dsp::buildWavetable (c.table);
        Params base = caseParams (c);
        base[WavetableParam::spread] = 0.7f;
        WavetableModule left, right, reference;
        for (auto* m : { &left, &right, &reference })
            m->prepare (48000.0);
        right.twin = &left;
        auto ctxL = test::makeContext (48000.0, 57.0, 7, 0);
        auto ctxR = test::makeContext (48000.0, 57.0, 7, 1);
        auto ctxT = ctxR;
        left.noteOn (ctxL, base.data(), false, true);
        right.noteOn (ctxR, base.data(), false, true);
        reference.noteOn (ctxT, base.data(), false, true);

        double pitch = 57.0, t = 0.0;
        for (int s = 0; s < 48; ++s)
        {
            const int count = s == 20 ? 150 : 1 + (s * 37 + 63) % 64;
            const Stretch st = makeStretch (c, base, count, pitch, t);
            Stretch other = st;
            if (tc.differ && s % 3 == 1)
            {
                // From the middle of the stretch on.
                for (int j = count / 2; j < count; ++j)
                {
                    other.fm[(size_t) j] += 0.25f;
                    other.rows[(size_t) j * maxModuleParams + WavetableParam::position] += 0.01f;
                }
            }
            const int stride = c.rows || c.switching ? maxModuleParams : 0;
            std::vector<float> outL ((size_t) count), outR ((size_t) count);
            const float* inL[1] = { st.fm.data() };
            const float* inR[1] = { other.fm.data() };
            left.process (outL.data(), inL, 1, st.rows.data(), stride, count, st.pitch.data(), st.beat.data(), ctxL);
            right.process (outR.data(), inR, 1, other.rows.data(), stride, count, other.pitch.data(), other.beat.data(), ctxR);
            for (int j = 0; j < count; ++j)
            {
                ctxT.pitch = other.pitch[(size_t) j];
                const float in = 0.0f + other.fm[(size_t) j];
                const float y = reference.tick (&in, other.rows.data() + (size_t) (stride == 0 ? 0 : j) * maxModuleParams, ctxT);
                ASSERT_TRUE (sameBits (y, outR[(size_t) j]))
                    << "stretch " << s << " sample " << j << ": tick " << y << ", right " << outR[(size_t) j];
            }
        }
        const float silence = 0.0f;
        for (int j = 0; j < 64; ++j)
            ASSERT_TRUE (sameBits (right.tick (&silence, base.data(), ctxR), reference.tick (&silence, base.data(), ctxT)))
                << "tick " << j << " after the stretches";
    }
}

// Without a cabled FM input (no input pointers) the module reads zero, as tick does with 0.
TEST (WavetableStretch, NoInputReadsAsZero)
{
    dsp::buildWavetable (1);
    Params p = caseParams (cases[1]);
    p[WavetableParam::fm_depth] = 2.0f;
    WavetableModule a, b;
    a.prepare (48000.0);
    b.prepare (48000.0);
    auto ctxA = test::makeContext (48000.0, 60.0, 3);
    auto ctxB = ctxA;
    a.noteOn (ctxA, p.data(), false, true);
    b.noteOn (ctxB, p.data(), false, true);
    std::vector<double> pitch (64, 60.0), beat (64, 0.0);
    std::vector<float> out (64);
    a.process (out.data(), nullptr, 0, p.data(), 0, 64, pitch.data(), beat.data(), ctxA);
    const float zero = 0.0f;
    for (int j = 0; j < 64; ++j)
        ASSERT_TRUE (sameBits (out[(size_t) j], b.tick (&zero, p.data(), ctxB))) << j;
}
} // namespace
} // namespace kt
