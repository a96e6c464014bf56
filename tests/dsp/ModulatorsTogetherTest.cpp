// Envelopes, LFOs and outputs of several voices may run their stretches together (processTogether).
// Whatever they take on, the samples and the state left behind must be bit for bit those of
// separate process calls, through note starts, releases and retriggers inside a stretch.
#include "ProcessorTestTools.h"
#include "support/SameBits.h"

#include "core/Avx2Dispatch.h"
#include "dsp/voice/BasicModules.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{
using kt::test::sameBits;
using kt::ProcessCall;
using kt::test::Params;

using Values = std::vector<std::pair<const char*, float>>;

// One voice of a case: its parameters (type defaults, then these), its note context and what
// happens to it before a given stretch.
struct VoiceSpec
{
    // All arguments have defaults, so {} is a plain voice that starts with the first stretch. An
    // event set to -1 never happens, since it is compared with stretch numbers that start at 0. In
    // the cases, { quickEnv, 0.8f, 1, 0, 5 } reads as velocity 0.8, seed 1, start before stretch 0
    // and release before stretch 5.
    VoiceSpec (Values values_ = {}, float velocity_ = 0.8f, uint32_t seed_ = 1, int startAt_ = 0, int releaseAt_ = -1,
               int retrigAt_ = -1, bool rows_ = false, Values later_ = {}, int laterAt_ = -1)
        : values (std::move (values_)), velocity (velocity_), seed (seed_), startAt (startAt_), releaseAt (releaseAt_),
          retrigAt (retrigAt_), rows (rows_), later (std::move (later_)), laterAt (laterAt_)
    {
    }

    // Applied in order, so a repeated id takes its last value. The ids are bare pointers and must
    // lead to text that outlives the case, as string literals do.
    Values values;
    float velocity;
    uint32_t seed;
    int startAt;   // stretch before which its note starts (fresh)
    int releaseAt; // stretch before which its note is released
    int retrigAt;  // stretch before which it is retriggered (legato off: not fresh)
    bool rows;     // parameters per sample (equal rows), which no group takes on
    Values later;  // values that replace some of the above ...
    int laterAt;   // ... from this stretch on
};

// The voices are offered in the order listed, and a group is a run of neighbours, so the order
// decides which voices can run together.
struct TogetherCase
{
    const char* name;
    const char* type;
    std::vector<VoiceSpec> voices;
    // A 0 stands for one voice that ran on its own. { 2, 0, 2 } means two together, one alone, two
    // together: five voices in all.
    std::vector<int> firstTaken; // what each processTogether call of the first stretch takes on
    double beatsPerSample = 2.0 / 48000.0;
    bool fourLanes = false; // outputs: the four-lane form even where AVX2 runs
    // Samples between the voices' first samples (notes started one after another): voice i's stretches
    // are shorter by apart * i (one sample at least) and end with the others'.
    int apart = 0;
};

// googletest finds this by argument type and prints the case's name in messages instead of its raw
// bytes.
void PrintTo (const TogetherCase& c, std::ostream* os) { *os << c.name; }


// Every voice its own signal, with -0 now and then (the module must see it as +0, as tick does).
float signalAt (int voice, int i)
{
    if (i % 53 == 5)
        return -0.0f;
    // The frequencies and the offset depend on the voice, so a group that mixed up two voices'
    // inputs would give other samples.
    return (float) (0.7 * std::sin (i * (0.031 + 0.017 * voice)) + 0.3 * std::sin (i * 0.41 + voice) + 0.2 * (voice % 3));
}

class ModulatorsTogether : public testing::TestWithParam<TogetherCase>
{
};

// Keeps two sets of equal modules and feeds both the same notes, parameters and inputs. One set
// runs through group calls, the other through a process call per voice. After each stretch the
// outputs, contexts and display values must agree, and at the end both sets are ticked on to
// compare the state that no output has shown yet.
TEST_P (ModulatorsTogether, RunsExactlyAsSeparateCalls)
{
    const auto& test = GetParam();
    const int n = (int) test.voices.size();
    // Only outputs read an input here; envelopes and LFOs are called with numInputs 0.
    const bool hasInput = std::string (test.type) == "output";
    std::vector<std::unique_ptr<kt::VoiceModule>> together, apart;
    std::vector<kt::VoiceContext> togetherCtx, apartCtx;
    std::vector<Params> params;
    for (int i = 0; i < n; ++i)
    {
        const auto& v = test.voices[(size_t) i];
        together.push_back (kt::test::makeModule (test.type, 48000.0));
        apart.push_back (kt::test::makeModule (test.type, 48000.0));
        auto ctx = kt::test::contextFor (48000.0, 48.0 + 5 * i);
        ctx.sources[0] = v.velocity;
        ctx.seed = v.seed;
        ctx.moduleIndex = 3;
        ctx.beatsPerSample = test.beatsPerSample;
        togetherCtx.push_back (ctx);
        // Each side has its own context, because the runs leave pitch and beat position in it and
        // those are compared after every stretch.
        apartCtx.push_back (ctx);
        auto p = kt::test::defaultParams (test.type);
        for (const auto& [id, value] : v.values)
            kt::test::setParam (p, test.type, id, value);
        params.push_back (p);
    }

    // State carries over from one stretch to the next, and the lengths include 1, 3 and others
    // that neither four nor eight divides, so leftover samples after full lanes are covered as
    // well.
    const std::vector<int> counts { kt::maxVoiceStretch, 17, 1, 64, 40, 97, 64, 3, 64, kt::maxVoiceStretch, 64, 30, 65 };
    int start = 0;
    for (int s = 0; s < (int) counts.size(); ++s)
    {
        const int count = counts[(size_t) s];
        // With apart 17 and a stretch of 64, voice 2 runs 64 - 34 = 30 samples, while voice 5
        // would get -21 and is held at 1.
        const auto countOf = [&] (int i) { return std::max (1, count - test.apart * i); };
        for (int i = 0; i < n; ++i)
        {
            const auto& v = test.voices[(size_t) i];
            // The new values are written into params for good, so they hold for all later
            // stretches, and they are in place before this stretch's note events.
            if (s == v.laterAt)
                for (const auto& [id, value] : v.later)
                    kt::test::setParam (params[(size_t) i], test.type, id, value);
            // Both sides get the same events in the same order. A voice whose start is still to
            // come is processed all the same, so groups also hold modules that have had no note
            // yet.
            for (auto* side : { &together, &apart })
            {
                auto& m = *(*side)[(size_t) i];
                auto& ctx = side == &together ? togetherCtx[(size_t) i] : apartCtx[(size_t) i];
                if (s == v.startAt)
                    m.noteOn (ctx, params[(size_t) i].data(), false, true);
                if (s == v.retrigAt)
                    m.noteOn (ctx, params[(size_t) i].data(), true, false);
                if (s == v.releaseAt)
                    m.noteOff();
            }
        }

        std::vector<std::vector<float>> in ((size_t) n), rows ((size_t) n), outTogether ((size_t) n),
            outApart ((size_t) n);
        // One pair of position arrays serves all the voices. The values rise through start + j
        // across stretches, so a context left with the position of a wrong sample would show.
        std::vector<double> pitchAt ((size_t) count), beatAt ((size_t) count);
        for (int j = 0; j < count; ++j)
        {
            pitchAt[(size_t) j] = 60.0 + 0.001 * (start + j);
            beatAt[(size_t) j] = 0.01 * (start + j);
        }
        std::vector<ProcessCall> calls ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            const auto& v = test.voices[(size_t) i];
            // A shorter voice skips the first lead samples and ends with the others: with 30 of 64
            // samples, lead is 34 and it covers samples 34 to 63. Its signal and positions are
            // shifted by the same amount.
            const int own = countOf (i), lead = count - own;
            in[(size_t) i].resize ((size_t) own);
            for (int j = 0; j < own; ++j)
                in[(size_t) i][(size_t) j] = signalAt (i, start + lead + j);
            // One copy of the parameters per sample. The rows are all equal, so the result is that
            // of held parameters, but the stride is no longer 0 and the voice has to run alone.
            for (int j = 0; j < own; ++j)
                rows[(size_t) i].insert (rows[(size_t) i].end(), params[(size_t) i].begin(), params[(size_t) i].end());
            // The two buffers start with different values, so a sample that one side, or both,
            // failed to write cannot pass as equal.
            outTogether[(size_t) i].assign ((size_t) own, 1.0f);
            outApart[(size_t) i].assign ((size_t) own, 2.0f);
            // Taken only after the rows are complete, because growing the vector may move its
            // memory.
            const float* p = v.rows ? rows[(size_t) i].data() : params[(size_t) i].data();
            const int stride = v.rows ? kt::maxModuleParams : 0;
            // The call only points at the buffers, parameters and context, which therefore have to
            // stay in place until the group calls below are done.
            auto& c = calls[(size_t) i];
            c.instance = together[(size_t) i].get();
            c.out = outTogether[(size_t) i].data();
            c.inputs[0] = in[(size_t) i].data();
            c.numInputs = hasInput ? 1 : 0;
            c.params = p;
            c.paramStride = stride;
            c.count = own;
            c.pitchAt = pitchAt.data() + lead;
            c.beatAt = beatAt.data() + lead;
            c.context = &togetherCtx[(size_t) i];

            const float* inputs[1] { in[(size_t) i].data() };
            apart[(size_t) i]->process (outApart[(size_t) i].data(), inputs, c.numInputs, p, stride, own, c.pitchAt, c.beatAt,
                                        apartCtx[(size_t) i]);
        }

        // As the engine does: a group call, else one call on its own.
        std::vector<int> taken;
        // Each turn offers all remaining calls and moves on by the number taken. With a result of
        // 0 the first of them runs by itself and counts as one, so the loop always advances. For {
        // 2, 0, 2 }, k goes 0, 2, 3, 5.
        for (int k = 0; k < n;)
        {
            // The direct call with false asks for the four-lane form; processTogether is left to
            // choose the width itself.
            int done = test.fourLanes ? kt::OutputModule::runTogether (calls.data() + k, n - k, false)
                                      : calls[(size_t) k].instance->processTogether (calls.data() + k, n - k);
            taken.push_back (done);
            if (done <= 0)
            {
                const auto& c = calls[(size_t) k];
                c.instance->process (c.out, c.inputs, c.numInputs, c.params, c.paramStride, c.count, c.pitchAt, c.beatAt,
                                     *c.context);
                done = 1;
            }
            k += done;
        }
        // Only the first stretch has its grouping pinned. Later ones may split in any way, as long
        // as the samples agree.
        if (s == 0)
        {
            EXPECT_EQ (taken, test.firstTaken);
        }

        for (int i = 0; i < n; ++i)
        {
            // Bits are compared because == would take -0 for +0 and would reject two equal NaNs.
            for (int j = 0; j < countOf (i); ++j)
                ASSERT_TRUE (sameBits (outTogether[(size_t) i][(size_t) j], outApart[(size_t) i][(size_t) j]))
                    << "voice " << i << " sample " << start + j << ": " << outTogether[(size_t) i][(size_t) j] << " vs "
                    << outApart[(size_t) i][(size_t) j];
            EXPECT_EQ (togetherCtx[(size_t) i].pitch, apartCtx[(size_t) i].pitch);
            EXPECT_EQ (togetherCtx[(size_t) i].beatPosition, apartCtx[(size_t) i].beatPosition);
            float a1, b1, a2, b2;
            together[(size_t) i]->displayValues (a1, b1);
            apart[(size_t) i]->displayValues (a2, b2);
            EXPECT_TRUE (sameBits (a1, a2) && sameBits (b1, b2)) << "voice " << i << " display after stretch " << s;
            // Pan is a member of outputs only. The other side can be cast without a check, since
            // both modules were made from the same type name.
            if (const auto* o = dynamic_cast<const kt::OutputModule*> (together[(size_t) i].get()))
            {
                EXPECT_TRUE (sameBits (o->pan, static_cast<const kt::OutputModule&> (*apart[(size_t) i]).pan)) << "voice " << i;
            }
        }
        // Advances by the full stretch, not by a voice's own count, so the signals stay on one
        // common time line.
        start += count;
    }

    // The state left behind: the same ticks from here give the same samples. For LFOs the random
    // shapes follow, so a generator left at another draw shows.
    for (int i = 0; i < n; ++i)
    {
        // A copy, so that the switch to shape 5 half-way through does not touch the stored
        // parameters. The first 200 samples still run with the voice's own shape.
        Params p = params[(size_t) i];
        for (int j = 0; j < 400; ++j)
        {
            if (std::string (test.type) == "lfo" && j == 200)
                kt::test::setParam (p, "lfo", "shape", 5.0f);
            const float x = signalAt (i, start + j);
            const float a = together[(size_t) i]->tick (&x, p.data(), togetherCtx[(size_t) i]);
            const float b = apart[(size_t) i]->tick (&x, p.data(), apartCtx[(size_t) i]);
            ASSERT_TRUE (sameBits (a, b)) << "voice " << i << " after, sample " << j;
        }
    }
}

// Stretches: 64, 17, 1, 64, 40, 64, 64, 3, 64, 64, 64, 30, 64 (starts 0, 64, 81, 82, 146, 186, 250,
// 314, 317, 381, 445, 509, 539). Attack 1 ms = 48 samples and decay 2 ms end inside the first
// stretches; releases of 1.5 ms end inside theirs.
const Values quickEnv { { "attack", 1.0f }, { "decay", 2.0f }, { "sustain", 0.6f },
                                                             { "release", 1.5f }, { "curve", 0.5f } };

// The additions go after the base values and so win over them: quickEnv with curve 0 sets the
// curve to 0.5 first and then to 0.
Values with (Values base, const Values& more)
{
    base.insert (base.end(), more.begin(), more.end());
    return base;
}

// An envelope group may mix velocities, curves, times and note stages, which is why most first
// stretches are taken whole. What ends a group is a voice with a row of parameters per sample; a
// lone voice is not taken at all, and neither are stretches of unequal length, hence { 0, 0, 0 }
// for three voices a sample apart.
INSTANTIATE_TEST_SUITE_P (
    Envelopes, ModulatorsTogether,
    testing::Values (
        TogetherCase { "env_struck_together_released_together",
                       "env",
                       { { quickEnv, 0.8f, 1, 0, 5 }, { quickEnv, 0.5f, 2, 0, 5 }, { quickEnv, 0.9f, 3, 0, 5 },
                         { quickEnv, 0.1f, 4, 0, 5 } },
                       { 4 } },
        TogetherCase { "env_staggered_starts_and_releases",
                       "env",
                       { { quickEnv, 0.8f, 1, 0, 4 }, { quickEnv, 0.8f, 1, 1, 6 }, { quickEnv, 0.8f, 1, 0, 8, 3 },
                         { quickEnv, 0.8f, 1, 3, 9 }, { quickEnv, 0.8f, 1, 0, 4 } },
                       { 5 } },
        // Both reach the same sustain and release together, but were struck at different times.
        TogetherCase { "env_later_start_same_sustain",
                       "env",
                       { { quickEnv, 0.8f, 1, 0, 9 }, { quickEnv, 0.8f, 1, 1, 9 }, { quickEnv, 0.8f, 1, 0, 9 } },
                       { 3 } },
        TogetherCase { "env_velocity_amount_splits_the_pairs",
                       "env",
                       { { with (quickEnv, { { "velocity", 1.0f } }), 0.8f, 1, 0, 5 },
                         { with (quickEnv, { { "velocity", 1.0f } }), 0.3f, 1, 0, 5 },
                         { with (quickEnv, { { "velocity", 1.0f } }), 0.8f, 1, 0, 7 },
                         { with (quickEnv, { { "velocity", 1.0f } }), 0.3f, 1, 0, 5 } },
                       { 4 } },
        TogetherCase { "env_other_times_and_curves",
                       "env",
                       { { quickEnv, 0.8f, 1, 0, 5 }, { with (quickEnv, { { "curve", 0.0f } }), 0.8f, 1, 0, 5 },
                         { with (quickEnv, { { "curve", -0.7f } }), 0.8f, 1, 0, 5 },
                         { with (quickEnv, { { "attack", 0.0f }, { "decay", 0.5f } }), 0.8f, 1, 0, 2 },
                         { quickEnv, 0.8f, 1, 0, 5 } },
                       { 5 } },
        TogetherCase { "env_rows_end_the_group",
                       "env",
                       { { quickEnv, 0.8f, 1, 0, 5 }, { quickEnv, 0.8f, 1, 0, 5 }, { quickEnv, 0.8f, 1, 0, 5, -1, true },
                         { quickEnv, 0.8f, 1, 0, 5 }, { quickEnv, 0.8f, 1, 0, 5 } },
                       { 2, 0, 2 } },
        TogetherCase { "env_sustain_and_curve_move_for_some",
                       "env",
                       { { quickEnv, 0.8f, 1, 0, 9 }, { quickEnv, 0.8f, 1, 0, 9, -1, false, { { "sustain", 0.3f } }, 4 },
                         { quickEnv, 0.8f, 1, 0, 9 }, { quickEnv, 0.8f, 1, 0, 9, -1, false, { { "curve", -0.4f } }, 2 },
                         { quickEnv, 0.8f, 1, 0, 9, -1, false, { { "release", 40.0f } }, 5 } },
                       { 5 } },
        TogetherCase { "env_alone_is_not_taken", "env", { { quickEnv, 0.8f, 1, 0, 5 } }, { 0 } },
        // Stretches of unequal lengths (voices started a sample apart) each run on their own.
        TogetherCase { "env_a_sample_apart",
                       "env",
                       { { quickEnv, 0.8f, 1, 0, 5 }, { quickEnv, 0.8f, 1, 0, 5 }, { quickEnv, 0.5f, 2, 0, 6 } },
                       { 0, 0, 0 },
                       2.0 / 48000.0,
                       false,
                       1 }));

// Rate 900 Hz: several cycles (and random draws) in a stretch.
INSTANTIATE_TEST_SUITE_P (
    Lfos, ModulatorsTogether,
    testing::Values (
        TogetherCase { "lfo_sines_struck_together_with_own_seeds",
                       "lfo",
                       { { { { "rate", 900.0f } }, 0.8f, 11 }, { { { "rate", 900.0f } }, 0.8f, 12 },
                         { { { "rate", 900.0f } }, 0.8f, 13 }, { { { "rate", 900.0f } }, 0.8f, 14, 2 } },
                       { 4 } },
        TogetherCase { "lfo_every_shape_twice",
                       "lfo",
                       { { { { "shape", 1.0f }, { "rate", 700.0f } }, 0.8f, 5 }, { { { "shape", 1.0f }, { "rate", 700.0f } }, 0.8f, 6 },
                         { { { "shape", 2.0f }, { "rate", 700.0f } }, 0.8f, 5 }, { { { "shape", 2.0f }, { "rate", 700.0f } }, 0.8f, 6 },
                         { { { "shape", 3.0f }, { "rate", 700.0f } }, 0.8f, 5 }, { { { "shape", 3.0f }, { "rate", 700.0f } }, 0.8f, 5 },
                         { { { "shape", 4.0f }, { "rate", 700.0f } }, 0.8f, 5 }, { { { "shape", 4.0f }, { "rate", 700.0f } }, 0.8f, 7 },
                         { { { "shape", 5.0f }, { "rate", 700.0f } }, 0.8f, 5 }, { { { "shape", 5.0f }, { "rate", 700.0f } }, 0.8f, 7 },
                         { { { "shape", 5.0f }, { "rate", 700.0f } }, 0.8f, 5 }, { { { "shape", 6.0f }, { "rate", 700.0f } }, 0.8f, 5 },
                         { { { "shape", 6.0f }, { "rate", 700.0f } }, 0.8f, 8 }, { { { "shape", 6.0f }, { "rate", 700.0f } }, 0.8f, 5 } },
                       { 14 } },
        TogetherCase { "lfo_fade_unipolar_and_restarts",
                       "lfo",
                       { { { { "rate", 300.0f }, { "fade_in", 3.0f }, { "unipolar", 1.0f } }, 0.8f, 1 },
                         { { { "rate", 300.0f }, { "fade_in", 3.0f }, { "unipolar", 1.0f } }, 0.8f, 2, 0, -1, 4 },
                         { { { "rate", 300.0f }, { "fade_in", 3.0f }, { "unipolar", 1.0f } }, 0.8f, 3, 1 },
                         { { { "rate", 300.0f }, { "fade_in", 3.0f }, { "unipolar", 0.0f } }, 0.8f, 4 } },
                       { 4 } },
        TogetherCase { "lfo_synced_free_running",
                       "lfo",
                       { { { { "sync", 1.0f }, { "division", 0.0f }, { "retrig", 0.0f } }, 0.8f, 1 },
                         { { { "sync", 1.0f }, { "division", 0.0f }, { "retrig", 0.0f } }, 0.8f, 2 },
                         { { { "sync", 1.0f }, { "division", 0.0f }, { "retrig", 0.0f }, { "phase", 0.25f } }, 0.8f, 3 } },
                       { 3 },
                       90.0 },
        TogetherCase { "lfo_held_phase_other_fades_and_rates",
                       "lfo",
                       { { { { "rate", 0.0f }, { "fade_in", 3.0f }, { "phase", 0.25f } }, 0.8f, 1 },
                         { { { "rate", 0.0f }, { "fade_in", 3.0f }, { "phase", 0.25f } }, 0.8f, 1, 1 },
                         { { { "rate", 0.0f }, { "fade_in", 3.0f }, { "phase", 0.25f } }, 0.8f, 1, 0, -1, -1, false, { { "rate", 500.0f } }, 3 },
                         { { { "rate", 0.0f }, { "fade_in", 3.0f }, { "phase", 0.25f } }, 0.8f, 1 } },
                       { 4 } },
        TogetherCase { "lfo_rows_end_the_group",
                       "lfo",
                       { { { { "rate", 900.0f } }, 0.8f, 1 }, { { { "rate", 900.0f } }, 0.8f, 2, 0, -1, -1, true },
                         { { { "rate", 900.0f } }, 0.8f, 3 }, { { { "rate", 900.0f } }, 0.8f, 4 } },
                       { 0, 0, 2 } }));

// Nine voices are one more than eight lanes and two fours hold, so both widths have a voice left
// over, and all nine must still be taken. Unlike envelopes, outputs also group stretches of
// unequal length: nine voices a sample apart give { 9 }, and six voices 17 apart give { 6 }.
// Per-sample rows still end a group: voice 0 is left with no partner, voice 1 runs alone and the
// last three go together, hence { 0, 0, 3 }.
INSTANTIATE_TEST_SUITE_P (
    Outputs, ModulatorsTogether,
    testing::Values (
        TogetherCase { "output_nine_voices_levels_and_pans",
                       "output",
                       { { { { "level", 0.0f } } }, { { { "level", -6.0f }, { "pan", 0.3f } } }, { { { "level", 3.0f } } },
                         { { { "level", -12.5f } } }, { { { "level", 0.0f }, { "pan", -1.0f } } }, { { { "level", -1.0f } } },
                         { { { "level", -40.0f } } }, { { { "level", 6.0f } } }, { { { "level", -3.0f } } } },
                       { 9 } },
        TogetherCase { "output_nine_voices_four_lanes",
                       "output",
                       { { { { "level", 0.0f } } }, { { { "level", -6.0f }, { "pan", 0.3f } } }, { { { "level", 3.0f } } },
                         { { { "level", -12.5f } } }, { { { "level", 0.0f }, { "pan", -1.0f } } }, { { { "level", -1.0f } } },
                         { { { "level", -40.0f } } }, { { { "level", 6.0f } } }, { { { "level", -3.0f } } } },
                       { 9 },
                       2.0 / 48000.0,
                       true },
        TogetherCase { "output_two_voices_restarted_four_lanes", "output", { { {} }, { {}, 0.8f, 1, 2 } }, { 2 }, 2.0 / 48000.0, true },
        TogetherCase { "output_two_voices_restarted", "output", { { {} }, { {}, 0.8f, 1, 2 } }, { 2 } },
        TogetherCase { "output_rows_end_the_group",
                       "output",
                       { { {} }, { {}, 0.8f, 1, 0, -1, -1, true }, { {} }, { {} }, { {} } },
                       { 0, 0, 3 } },
        TogetherCase { "output_nine_voices_a_sample_apart",
                       "output",
                       { { { { "level", 0.0f } } }, { { { "level", -6.0f }, { "pan", 0.3f } } }, { { { "level", 3.0f } } },
                         { { { "level", -12.5f } } }, { { { "level", 0.0f }, { "pan", -1.0f } } }, { { { "level", -1.0f } } },
                         { { { "level", -40.0f } } }, { { { "level", 6.0f } } }, { { { "level", -3.0f } } } },
                       { 9 },
                       2.0 / 48000.0,
                       false,
                       1 },
        TogetherCase { "output_six_voices_seventeen_apart_four_lanes",
                       "output",
                       { { {} }, { { { "level", -6.0f } } }, { {}, 0.8f, 1, 2 }, { { { "level", 2.0f } } }, { {} }, { {} } },
                       { 6 },
                       2.0 / 48000.0,
                       true,
                       17 }));
} // namespace

namespace
{
// The amplifier's gain as the only parameter of each row (stride 1, as a routed vca gets it) and
// held still: every stretch length gives tick's samples, with gains not above 0, NaN and -0 inputs.
TEST (VcaStretch, GainRowsOfOneMatchTicks)
{
    // Stride 1 gives each sample its own gain; stride 0 reads the first gain for the whole
    // stretch. Counts 7, 1 and 13 leave samples over after full lanes of either width.
    struct Case
    {
        int stride;
        int count;
    };
    // Both widths of the kernel: eight lanes where the processor allows, and the four-lane baseline.
    for (const bool wide : { true, false })
    for (const auto c : { Case { 1, 64 }, Case { 1, 7 }, Case { 1, 1 }, Case { 0, 64 }, Case { 0, 13 } })
    {
        // Lives until the end of this loop pass, so everything below runs at the chosen width;
        // passing true holds the kernel to four lanes.
        const kt::simd::BaselineOnly baseline (! wide);
        SCOPED_TRACE (wide ? "eight lanes" : "four lanes");
        // One module per form, so that neither run can affect the state of the other.
        kt::VcaModule processed, ticked;
        auto ctx = kt::test::contextFor (48000.0, 60.0);
        // Prefilled with 5 so that a sample process did not write stands out against the ticked
        // one.
        std::vector<float> in ((size_t) c.count), gains ((size_t) c.count), out ((size_t) c.count, 5.0f);
        std::vector<double> pitchAt ((size_t) c.count, 60.0), beatAt ((size_t) c.count, 0.0);
        for (int j = 0; j < c.count; ++j)
        {
            in[(size_t) j] = j % 3 == 0 ? -0.0f : std::sin (0.3f * (float) j) - 0.2f;
            // The tests run from left to right, so the first match wins: NaN at 2, 13 and 24,
            // -0.25 at 1, 6 and 11, -0 at 4. Sample 46 fits both of the first two rules and gets
            // NaN.
            gains[(size_t) j] = j % 11 == 2 ? std::nanf ("") : (j % 5 == 1 ? -0.25f : (j % 7 == 4 ? -0.0f : 0.1f * (float) j));
        }
        // The pattern above gives 0 for sample 0, and held for the whole stretch that would
        // silence it and hide differences in the input.
        if (c.stride == 0)
            gains[0] = 0.7f;
        const float* inputs[1] { in.data() };
        processed.process (out.data(), inputs, 1, gains.data(), c.stride, c.count, pitchAt.data(), beatAt.data(), ctx);
        for (int j = 0; j < c.count; ++j)
        {
            // Adding +0 turns -0 into +0 and changes no other number. The tick thus gets the input
            // in the form process has to bring it to by itself.
            const float x = 0.0f + in[(size_t) j];
            // With stride 0 this stays on the first gain; with stride 1 it moves to the gain of
            // sample j.
            const float y = ticked.tick (&x, gains.data() + (size_t) j * (size_t) c.stride, ctx);
            ASSERT_TRUE (sameBits (out[(size_t) j], y)) << "stride " << c.stride << " count " << c.count << " sample " << j;
        }
    }
}
} // namespace
