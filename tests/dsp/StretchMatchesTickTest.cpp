// The stretch path (process) of the EQ, the filter and the drive must give, sample for sample and bit for bit,
// what the same number of ticks gives, and leave the same state behind.
#include "ProcessorTestTools.h"
#include "core/Avx2Dispatch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

namespace
{
using kt::maxModuleParams;
using kt::test::Params;

// Sets the values of one sample on top of the base values.
using RowFn = std::function<void (int sample, Params& row)>;

uint32_t bitsOf (float v)
{
    uint32_t b;
    std::memcpy (&b, &v, sizeof (b));
    return b;
}

// A test signal with loud peaks (to reach the clipping paths), a few negative zeros and
// otherwise a busy spectrum.
float signalAt (int i)
{
    if (i % 97 == 13)
        return -0.0f;
    return (float) (0.7 * std::sin (i * 0.031) + 0.5 * std::sin (i * 0.47 + 1.0) + (i % 301 < 40 ? 2.5 : 0.0));
}

struct StretchRun
{
    const char* type;
    Params base;
    RowFn rowAt;
    bool perSampleRows; // else one row per stretch, taken at its first sample
    std::vector<int> counts;
};

// Runs `run` through tick on one instance and through process on another (after a twin, when
// given, has processed the same stretches with twinRowAt) and expects identical bits throughout,
// then 64 more ticks on both to compare the state left behind.
void expectStretchesMatchTicks (const std::string& what, const StretchRun& run, const RowFn* twinRowAt = nullptr)
{
    SCOPED_TRACE (what);
    auto ticked = kt::test::makeModule (run.type, 48000.0);
    auto stretched = kt::test::makeModule (run.type, 48000.0);
    auto twin = twinRowAt != nullptr ? kt::test::makeModule (run.type, 48000.0) : nullptr;
    ASSERT_TRUE (ticked && stretched);
    if (twin)
        stretched->twin = twin.get();

    auto c1 = kt::test::contextFor (48000.0, 67.0), c2 = c1, c3 = c1;
    Params first = run.base;
    run.rowAt (0, first);
    ticked->noteOn (c1, first.data(), false, true);
    stretched->noteOn (c2, first.data(), false, true);
    if (twin)
        twin->noteOn (c3, first.data(), false, true);

    std::vector<float> rows, twinRows, in, out, twinOut;
    std::vector<double> pitchAt, beatAt;
    int start = 0;
    for (int count : run.counts)
    {
        rows.assign ((size_t) count * maxModuleParams, 0.0f);
        twinRows = rows;
        in.resize ((size_t) count);
        out.assign ((size_t) count, 0.0f);
        twinOut = out;
        pitchAt.assign ((size_t) count, 0.0);
        beatAt.assign ((size_t) count, 0.0);
        for (int j = 0; j < count; ++j)
        {
            const int at = run.perSampleRows ? start + j : start;
            Params r = run.base;
            run.rowAt (at, r);
            std::copy (r.begin(), r.end(), rows.begin() + (ptrdiff_t) j * maxModuleParams);
            if (twinRowAt != nullptr)
            {
                Params t = run.base;
                (*twinRowAt) (at, t);
                std::copy (t.begin(), t.end(), twinRows.begin() + (ptrdiff_t) j * maxModuleParams);
            }
            in[(size_t) j] = signalAt (start + j);
            pitchAt[(size_t) j] = 67.0 + 0.001 * (start + j);
            beatAt[(size_t) j] = 0.01 * (start + j);
        }
        const int stride = run.perSampleRows ? maxModuleParams : 0;
        const float* inPtr = in.data();
        if (twin)
            twin->process (twinOut.data(), &inPtr, 1, twinRows.data(), stride, count, pitchAt.data(), beatAt.data(), c3);
        stretched->process (out.data(), &inPtr, 1, rows.data(), stride, count, pitchAt.data(), beatAt.data(), c2);
        for (int j = 0; j < count; ++j)
        {
            c1.pitch = pitchAt[(size_t) j];
            c1.beatPosition = beatAt[(size_t) j];
            const float x = 0.0f + in[(size_t) j];
            const float y = ticked->tick (&x, rows.data() + (size_t) (run.perSampleRows ? j : 0) * maxModuleParams, c1);
            ASSERT_EQ (bitsOf (y), bitsOf (out[(size_t) j])) << "sample " << start + j << ": tick " << y << ", stretch "
                                                             << out[(size_t) j];
        }
        EXPECT_EQ (c1.pitch, c2.pitch);
        EXPECT_EQ (c1.beatPosition, c2.beatPosition);
        start += count;
    }

    Params last = run.base;
    run.rowAt (start, last);
    for (int j = 0; j < 64; ++j)
    {
        const float x = signalAt (start + j);
        const float a = ticked->tick (&x, last.data(), c1);
        const float b = stretched->tick (&x, last.data(), c2);
        ASSERT_EQ (bitsOf (a), bitsOf (b)) << "tick " << j << " after the stretches";
    }
}

const std::vector<int> stretchLengths { 64, 64, 1, 15, 16, 17, 63, 100, 200, 3, 64, 48 };

// ---- EQ ("peq"): output, then on/type/freq/gain/q for each band at 1 + 5 * band.
int eqIndex (int band, int field) { return 1 + 5 * band + field; }
enum EqField { eqOn = 0, eqType = 1, eqFreq = 2, eqGain = 3, eqQ = 4 };

Params steepEq()
{
    Params p = kt::test::defaultParams ("peq");
    p[(size_t) eqIndex (0, eqOn)] = 1.0f;
    p[(size_t) eqIndex (0, eqType)] = 1.0f; // low cut 48
    p[(size_t) eqIndex (0, eqFreq)] = 60.0f;
    for (int b = 1; b <= 5; ++b)
        p[(size_t) eqIndex (b, eqGain)] = (b % 2 == 0 ? -2.0f : 3.0f) + (float) b;
    p[(size_t) eqIndex (7, eqOn)] = 1.0f;
    p[(size_t) eqIndex (7, eqType)] = 7.0f; // high cut 48
    p[(size_t) eqIndex (7, eqFreq)] = 12000.0f;
    return p;
}

TEST (StretchMatchesTick, VoiceEq)
{
    const Params steep = steepEq();
    Params allOff = kt::test::defaultParams ("peq");
    for (int b = 0; b < 8; ++b)
        allOff[(size_t) eqIndex (b, eqOn)] = 0.0f;

    const StretchRun runs[] {
        { "peq", steep, [] (int, Params&) {}, false, stretchLengths },
        { "peq", steep,
          [] (int j, Params& p)
          {
              p[(size_t) eqIndex (3, eqFreq)] = 600.0f * (float) std::exp2 (std::sin (j * 0.003));
              p[(size_t) eqIndex (0, eqFreq)] = 60.0f + (float) ((j / 40) % 5);
              p[(size_t) eqIndex (7, eqQ)] = 0.7f + 0.1f * (float) ((j / 70) % 4);
          },
          true, stretchLengths },
        { "peq", steep,
          [] (int j, Params& p)
          {
              // a bell that drops out at 0 dB, a band switching between bell and 48 dB cut, a band
              // switched on and off, a moving level and a NaN now and then
              p[(size_t) eqIndex (1, eqGain)] = (j / 37) % 2 == 0 ? 0.0f : 3.0f;
              p[(size_t) eqIndex (4, eqType)] = (j / 50) % 2 == 0 ? 3.0f : 1.0f;
              p[(size_t) eqIndex (6, eqOn)] = (j / 90) % 2 == 0 ? 1.0f : 0.0f;
              p[(size_t) eqIndex (6, eqType)] = 3.0f;
              p[(size_t) eqIndex (6, eqGain)] = 5.0f;
              p[0] = -6.0f + 0.05f * (float) (j % 200);
              if (j % 211 == 5)
                  p[(size_t) eqIndex (2, eqGain)] = std::numeric_limits<float>::quiet_NaN();
              p[(size_t) eqIndex (5, eqFreq)] = 3000.0f + (float) (j % 400);
          },
          true, stretchLengths },
        { "peq", steep,
          [] (int j, Params& p)
          {
              p[(size_t) eqIndex (2, eqType)] = (float) ((j / 64) % 8);
              p[(size_t) eqIndex (0, eqOn)] = (j / 128) % 2 == 0 ? 1.0f : 0.0f;
              p[0] = (float) (j % 7) - 3.0f;
          },
          false, stretchLengths },
        { "peq", allOff, [] (int j, Params& p) { p[0] = -12.0f + 0.01f * (float) j; }, true, stretchLengths },
    };
    int n = 0;
    for (const auto& r : runs)
        expectStretchesMatchTicks ("eq run " + std::to_string (n++), r);
}

// The second graph's EQ copies designs from its twin; where the twin's values differ it must design
// its own (bands switching type included, so that the stages a design writes differ).
TEST (StretchMatchesTick, VoiceEqWithATwin)
{
    const RowFn moving = [] (int j, Params& p)
    {
        p[(size_t) eqIndex (3, eqFreq)] = 600.0f * (float) std::exp2 (std::sin (j * 0.003));
        p[(size_t) eqIndex (0, eqType)] = (j / 100) % 2 == 0 ? 1.0f : 0.0f;
    };
    const RowFn partlyOther = [moving] (int j, Params& p)
    {
        moving (j, p);
        if ((j / 16) % 3 == 0)
            p[(size_t) eqIndex (3, eqFreq)] *= 1.01f;
        if ((j / 150) % 2 == 1)
            p[(size_t) eqIndex (0, eqType)] = 7.0f;
    };
    const StretchRun run { "peq", steepEq(), moving, true, stretchLengths };
    expectStretchesMatchTicks ("same values", run, &moving);
    expectStretchesMatchTicks ("partly other values", run, &partlyOther);
}

// ---- drive: mode, drive, mix, output.
TEST (StretchMatchesTick, VoiceDriveEveryMode)
{
    for (int mode = 0; mode < 5; ++mode)
    {
        Params p = kt::test::defaultParams ("drive");
        p[0] = (float) mode;
        p[1] = 12.0f;
        p[2] = 0.7f;
        p[3] = -3.0f;
        const StretchRun runs[] {
            { "drive", p, [] (int, Params&) {}, false, stretchLengths },
            { "drive", p,
              [] (int j, Params& q)
              {
                  // the drive swept, the level in steps, the mix moving, a NaN drive now and then
                  q[1] = 18.0f + 18.0f * (float) std::sin (j * 0.003);
                  q[3] = (j / 50) % 2 == 0 ? -3.0f : 2.0f;
                  q[2] = 0.5f + 0.5f * (float) std::sin (j * 0.01);
                  if (j % 97 == 11)
                      q[1] = std::numeric_limits<float>::quiet_NaN();
              },
              true, stretchLengths },
        };
        int n = 0;
        for (const auto& r : runs)
            expectStretchesMatchTicks ("drive mode " + std::to_string (mode) + " run " + std::to_string (n++), r);
    }
}

// ---- filter: mode, cutoff, resonance, drive, keytrack, character, vowel.
TEST (StretchMatchesTick, FilterEveryModeAndCharacterHeld)
{
    // The held ladder runs on the baseline and in the AVX2 unit (where the processor has it).
    for (const bool baseline : { true, false })
    {
        const kt::simd::BaselineOnly width (baseline);
        for (int mode = 0; mode < 8; ++mode)
            for (int character = 0; character < 3; ++character)
                for (float drive : { 0.0f, 9.0f, -6.0f })
                {
                    Params p = kt::test::defaultParams ("filter");
                    p[0] = (float) mode;
                    p[1] = 900.0f;
                    p[2] = 0.7f;
                    p[3] = drive;
                    p[5] = (float) character;
                    const StretchRun run { "filter", p, [] (int, Params&) {}, false, { 64, 37, 100, 1, 128, 64 } };
                    expectStretchesMatchTicks (std::string (baseline ? "baseline" : "widest") + " mode " + std::to_string (mode)
                                                   + " character " + std::to_string (character) + " drive " + std::to_string (drive),
                                               run);
                }
    }
}

const RowFn movingFilter = [] (int j, Params& p)
{
    p[1] = 300.0f + 2500.0f * (float) (0.5 + 0.5 * std::sin (j * 0.002));
    p[2] = 0.2f + 0.7f * (float) ((j / 100) % 2);
};

TEST (StretchMatchesTick, FilterModulatedEverySample)
{
    Params driven = kt::test::defaultParams ("filter");
    driven[3] = 12.0f;
    Params tracked = kt::test::defaultParams ("filter");
    tracked[4] = 0.5f;
    tracked[5] = 2.0f;

    const StretchRun runs[] {
        { "filter", driven, movingFilter, true, stretchLengths },
        { "filter", tracked, movingFilter, true, stretchLengths },
        { "filter", driven,
          [] (int j, Params& p)
          {
              // mode (formant included), character and drive switching inside stretches, and a NaN
              // cutoff now and then
              movingFilter (j, p);
              p[0] = (float) ((j / 23) % 8);
              p[5] = (float) ((j / 41) % 3);
              p[3] = (j / 57) % 3 == 0 ? 0.0f : 6.0f;
              p[6] = 0.001f * (float) (j % 1000);
              if (j % 151 == 7)
                  p[1] = std::numeric_limits<float>::quiet_NaN();
          },
          true, stretchLengths },
        { "filter", kt::test::defaultParams ("filter"),
          [] (int j, Params& p)
          {
              // undriven until the drive comes in: compensation starts inside a stretch
              movingFilter (j, p);
              p[3] = j < 300 ? 0.0f : 3.0f;
          },
          true, stretchLengths },
        // The designs are made several samples at a time where nothing but cutoff and resonance moves:
        // a cutoff that holds for a few samples and jumps (some samples of a group move, some not), one
        // that moves and then holds, or goes back and forth, one past the limits (held at the limit
        // while the value moves), a resonance between -0 and +0, a NaN resonance or cutoff now and
        // then, and a keytrack that keeps changing (a new power of two).
        { "filter", kt::test::defaultParams ("filter"),
          [] (int j, Params& p)
          {
              p[1] = 200.0f + 37.0f * (float) (j / 3 % 50);
              p[2] = (j / 5) % 2 == 0 ? -0.0f : 0.0f;
              if (j % 190 > 150)
                  p[2] = 0.3f;
          },
          true, stretchLengths },
        { "filter", kt::test::defaultParams ("filter"),
          [] (int j, Params& p)
          {
              // moving for 20 samples, then held for 17 (every phase against the groups), and now and
              // then a cutoff that goes back and forth between two values
              const int phase = j % 37;
              p[1] = 300.0f + 10.0f * (float) std::min (phase, 20) + 3.0f * (float) (j / 37);
              if (j % 300 < 40)
                  p[1] = j % 2 == 0 ? 500.0f : 900.0f;
              p[2] = 0.4f;
          },
          true, stretchLengths },
        { "filter", driven,
          [] (int j, Params& p)
          {
              movingFilter (j, p);
              if (j % 230 < 40)
                  p[1] = j % 2 == 0 ? 25000.0f + (float) j : 5.0f - (float) j;
              if (j % 173 == 11)
                  p[2] = std::numeric_limits<float>::quiet_NaN();
              if (j % 131 == 5)
                  p[1] = std::numeric_limits<float>::quiet_NaN();
          },
          true, stretchLengths },
        { "filter", tracked,
          [] (int j, Params& p)
          {
              movingFilter (j, p);
              p[4] = 0.25f * (float) ((j / 6) % 5) - 0.5f;
          },
          true, stretchLengths },
    };
    // The designs go four or eight samples at a time: the baseline and the AVX2 form (where the
    // processor has it) each against tick.
    for (const bool baseline : { true, false })
    {
        const kt::simd::BaselineOnly width (baseline);
        int n = 0;
        for (const auto& r : runs)
            expectStretchesMatchTicks (std::string (baseline ? "baseline" : "widest") + " filter run " + std::to_string (n++), r);
    }
}

// The formant modes run their three bands side by side; ladder samples and driven ones among them go
// through tick, and a design stays while vowel, cutoff and resonance hold.
TEST (StretchMatchesTick, FormantModes)
{
    Params formant = kt::test::defaultParams ("filter");
    formant[0] = 7.0f;
    formant[1] = 1000.0f;
    formant[2] = 0.4f;
    formant[6] = 0.3f;
    Params tracked = formant;
    tracked[4] = 0.5f;

    const StretchRun runs[] {
        // vowel and cutoff swept every sample
        { "filter", formant,
          [] (int j, Params& p)
          {
              p[6] = 0.5f + 0.6f * (float) std::sin (j * 0.004);
              p[1] = 600.0f + 500.0f * (float) std::sin (j * 0.0011);
          },
          true, stretchLengths },
        // key-tracked, the vowel in steps: most refreshes find the last design
        { "filter", tracked, [] (int j, Params& p) { p[6] = 0.2f * (float) ((j / 90) % 6); }, true, stretchLengths },
        // drive coming in inside a stretch (compensation from then on), the resonance moving
        { "filter", formant,
          [] (int j, Params& p)
          {
              p[6] = 0.001f * (float) (j % 1000);
              p[2] = 0.3f + 0.6f * (float) ((j / 70) % 2);
              p[3] = j < 250 ? 0.0f : 9.0f;
          },
          true, stretchLengths },
        // formant and ladder modes taking turns, a mode number beyond 7, NaNs in vowel and cutoff
        { "filter", formant,
          [] (int j, Params& p)
          {
              p[0] = (j / 19) % 3 == 0 ? (float) ((j / 57) % 7) : ((j / 19) % 3 == 1 ? 7.0f : 12.5f);
              p[6] = 0.002f * (float) (j % 600);
              if (j % 131 == 3)
                  p[6] = std::numeric_limits<float>::quiet_NaN();
              if (j % 173 == 9)
                  p[1] = std::numeric_limits<float>::quiet_NaN();
          },
          true, stretchLengths },
        // cutoff and vowel leaping at full resonance: bands run away and start again from silence
        { "filter", formant,
          [] (int j, Params& p)
          {
              p[2] = 1.0f;
              p[1] = (j / 16) % 2 == 0 ? 20000.0f : 20.0f;
              p[6] = (j / 32) % 2 == 0 ? 0.0f : 1.0f;
          },
          true, stretchLengths },
        // held values, one row a stretch
        { "filter", tracked, [] (int j, Params& p) { p[6] = 0.25f * (float) ((j / 64) % 5); }, false, stretchLengths },
    };
    int n = 0;
    for (const auto& r : runs)
        expectStretchesMatchTicks ("formant run " + std::to_string (n++), r);
}

// The second graph's filter borrows designs from its twin; where the twin's cutoff differs it must
// design its own.
// A formant filter takes its twin's designs when vowel, cutoff and resonance have the same bits, and
// designs for itself where they part.
TEST (StretchMatchesTick, FormantWithATwin)
{
    Params formant = kt::test::defaultParams ("filter");
    formant[0] = 7.0f;
    formant[1] = 1000.0f;
    formant[2] = 0.4f;
    const RowFn sweep = [] (int j, Params& p)
    {
        p[6] = 0.5f + 0.6f * (float) std::sin (j * 0.004);
        p[1] = 600.0f + 500.0f * (float) std::sin (j * 0.0011);
    };
    const StretchRun run { "filter", formant, sweep, true, stretchLengths };
    const RowFn partlyOther = [sweep] (int j, Params& p)
    {
        sweep (j, p);
        if ((j / 40) % 3 == 0)
            p[6] += 0.01f;
        if ((j / 50) % 4 == 1)
            p[2] = 0.7f;
    };
    // The twin a few samples ahead: its designs are of other samples, so most are not the ones wanted.
    const RowFn ahead = [sweep] (int j, Params& p) { sweep (j + 5, p); };
    expectStretchesMatchTicks ("same rows", run, &sweep);
    expectStretchesMatchTicks ("partly other rows", run, &partlyOther);
    expectStretchesMatchTicks ("rows of other samples", run, &ahead);
}

TEST (StretchMatchesTick, FilterWithATwin)
{
    Params driven = kt::test::defaultParams ("filter");
    driven[3] = 12.0f;
    const StretchRun run { "filter", driven, movingFilter, true, stretchLengths };
    const RowFn same = movingFilter;
    const RowFn partlyOther = [] (int j, Params& p)
    {
        movingFilter (j, p);
        if ((j / 10) % 3 == 0)
            p[1] *= 1.01f;
    };
    expectStretchesMatchTicks ("same cutoffs", run, &same);
    expectStretchesMatchTicks ("partly other cutoffs", run, &partlyOther);
}
} // namespace
