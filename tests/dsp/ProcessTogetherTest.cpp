// Filters of several voices may run their stretches together (processTogether). Whatever they take
// on, the samples and the state left behind must be bit for bit those of separate process calls.
#include "ProcessorTestTools.h"
#include "support/SameBits.h"
#include "core/Avx2Dispatch.h"
#include "dsp/voice/FilterModule.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>
#include <string>
#include <vector>

namespace
{
using kt::test::sameBits;
using kt::ProcessCall;
using kt::test::Params;

struct VoiceSetup
{
    float mode, character, cutoff, resonance, keytrack, drive, note;
};

struct GroupCase
{
    const char* name;
    std::vector<VoiceSetup> voices;
    std::vector<int> firstTaken;     // what each processTogether call of the first stretch takes on (four lanes)
    std::vector<int> firstTakenWide; // the same with eight lanes (AVX2)
    bool rows = false;               // parameters per sample: the cutoff swept, as by an envelope or LFO
    int driveMovesAt = -1;           // with rows: the second voice's drive changes at this sample of each stretch
    // Every voice also has a right-hand filter pointed at its left one as its twin, run after all the
    // left ones as the engine runs them; its cutoff leaves the left one's on some samples.
    bool stereo = false;
    // With rows: the resonance moves in steps, and the first voice's cutoff is NaN on a few samples.
    bool wild = false;
    double rate = 48000.0;
    // With rows: every voice's cutoff follows one sweep, as a chord's voices follow one free-running LFO.
    bool inStep = false;
    // With rows: the cutoffs hold still (the right-hand ones still leave them on some samples).
    bool stillCutoff = false;
};

void PrintTo (const GroupCase& c, std::ostream* os) { *os << c.name; }

// Runs the group on eight lanes or on four, whatever the processor would choose, and restores the choice.
struct LaneWidth
{
    explicit LaneWidth (bool wide) : baseline (! wide) {}
    kt::simd::BaselineOnly baseline;
};

Params filterParams (const VoiceSetup& v)
{
    auto p = kt::test::defaultParams ("filter");
    kt::test::setParam (p, "filter", "mode", v.mode);
    kt::test::setParam (p, "filter", "character", v.character);
    kt::test::setParam (p, "filter", "cutoff", v.cutoff);
    kt::test::setParam (p, "filter", "resonance", v.resonance);
    kt::test::setParam (p, "filter", "keytrack", v.keytrack);
    kt::test::setParam (p, "filter", "drive", v.drive);
    return p;
}

// Loud peaks reach the clipping paths; every voice gets its own signal.
float signalAt (int voice, int i)
{
    if (i % 89 == 7)
        return -0.0f;
    return (float) (0.8 * std::sin (i * (0.021 + 0.013 * voice)) + 0.4 * std::sin (i * 0.57 + voice)
                    + (i % 257 < 30 ? 2.0 + voice : 0.0));
}


class FilterGroup : public testing::TestWithParam<std::tuple<GroupCase, bool>>
{
};

TEST_P (FilterGroup, RunsExactlyAsSeparateCalls)
{
    const auto& test = std::get<0> (GetParam());
    const bool wide = std::get<1> (GetParam());
    const LaneWidth width (wide);
    if (wide && ! kt::simd::avx2())
        GTEST_SKIP() << "no AVX2 on this processor";

    const int n = (int) test.voices.size();
    const int channels = test.stereo ? 2 : 1;
    // Instance i + n * channel; right-hand instances (channel 1) point at their left twins.
    std::vector<std::unique_ptr<kt::VoiceModule>> together, apart;
    std::vector<kt::VoiceContext> togetherCtx, apartCtx;
    std::vector<Params> params;
    for (int ch = 0; ch < channels; ++ch)
        for (const auto& v : test.voices)
        {
            together.push_back (kt::test::makeModule ("filter", test.rate));
            apart.push_back (kt::test::makeModule ("filter", test.rate));
            togetherCtx.push_back (kt::test::contextFor (test.rate, v.note));
            apartCtx.push_back (kt::test::contextFor (test.rate, v.note));
            params.push_back (filterParams (v));
        }
    const int instances = n * channels;
    for (int i = n; i < instances; ++i)
    {
        together[(size_t) i]->twin = together[(size_t) (i - n)].get();
        apart[(size_t) i]->twin = apart[(size_t) (i - n)].get();
    }
    for (int i = 0; i < instances; ++i)
    {
        together[(size_t) i]->noteOn (togetherCtx[(size_t) i], params[(size_t) i].data(), false, true);
        apart[(size_t) i]->noteOn (apartCtx[(size_t) i], params[(size_t) i].data(), false, true);
    }

    // With rows, a set of parameters for every sample.
    std::vector<std::vector<float>> rows ((size_t) instances);
    const auto fillRows = [&] (int start, int count)
    {
        for (int i = 0; i < instances; ++i)
        {
            const int voice = i % n;
            const bool right = i >= n;
            const auto& setup = test.voices[(size_t) voice];
            auto& r = rows[(size_t) i];
            r.assign ((size_t) count * kt::maxModuleParams, 0.0f);
            for (int j = 0; j < count; ++j)
            {
                const int t = start + j;
                Params row = params[(size_t) i];
                float cutoff = test.stillCutoff ? setup.cutoff
                                                : setup.cutoff * (1.0f + 0.5f * (float) std::sin (0.05 * t + (test.inStep ? 0 : voice)));
                if (right && t % 5 == 0)
                    cutoff *= 1.01f;
                if (test.wild && voice == 0 && t % 23 >= 3 && t % 23 <= 5)
                    cutoff = std::numeric_limits<float>::quiet_NaN();
                kt::test::setParam (row, "filter", "cutoff", cutoff);
                if (test.wild)
                    kt::test::setParam (row, "filter", "resonance",
                                        setup.resonance * (1.0f + 0.3f * (float) std::sin (0.9 * (t / 8) + voice)));
                if (voice == 1 && test.driveMovesAt >= 0 && j >= test.driveMovesAt)
                    kt::test::setParam (row, "filter", "drive", setup.drive + 3.0f);
                std::copy (row.begin(), row.end(), r.begin() + (ptrdiff_t) j * kt::maxModuleParams);
            }
        }
    };
    const auto paramsOf = [&] (int i) { return test.rows ? rows[(size_t) i].data() : params[(size_t) i].data(); };
    const int stride = test.rows ? kt::maxModuleParams : 0;

    int start = 0;
    bool firstStretch = true;
    // The first stretch (whose groups are checked) as long as a voice runs them.
    for (const int count : { kt::maxVoiceStretch, 17, 1, 64, 40, 100, 9, 64, 97, kt::maxVoiceStretch })
    {
        std::vector<std::vector<float>> in ((size_t) instances), outTogether ((size_t) instances),
            outApart ((size_t) instances);
        std::vector<double> pitchAt ((size_t) count), beatAt ((size_t) count);
        for (int j = 0; j < count; ++j)
        {
            pitchAt[(size_t) j] = 60.0 + 0.001 * (start + j);
            beatAt[(size_t) j] = 0.01 * (start + j);
        }
        std::vector<ProcessCall> calls ((size_t) instances);
        if (test.rows)
            fillRows (start, count);
        for (int i = 0; i < instances; ++i)
        {
            in[(size_t) i].resize ((size_t) count);
            for (int j = 0; j < count; ++j)
                in[(size_t) i][(size_t) j] = signalAt (i, start + j);
            outTogether[(size_t) i].assign ((size_t) count, 1.0f);
            outApart[(size_t) i].assign ((size_t) count, 2.0f);
            auto& c = calls[(size_t) i];
            c.instance = together[(size_t) i].get();
            c.out = outTogether[(size_t) i].data();
            c.inputs[0] = in[(size_t) i].data();
            c.numInputs = 1;
            c.params = paramsOf (i);
            c.paramStride = stride;
            c.count = count;
            c.pitchAt = pitchAt.data();
            c.beatAt = beatAt.data();
            c.context = &togetherCtx[(size_t) i];

            // One by one, each right-hand filter just after its twin.
            const float* inputs[1] { in[(size_t) i].data() };
            apart[(size_t) i]->process (outApart[(size_t) i].data(), inputs, 1, paramsOf (i), stride, count,
                                        pitchAt.data(), beatAt.data(), apartCtx[(size_t) i]);
        }

        // As the engine does: the left filters, then the right ones; a group call, else one call on its own.
        std::vector<int> taken;
        for (int ch = 0; ch < channels; ++ch)
            for (int k = ch * n; k < (ch + 1) * n;)
            {
                int done = calls[(size_t) k].instance->processTogether (calls.data() + k, (ch + 1) * n - k);
                taken.push_back (done);
                if (done <= 0)
                {
                    const auto& c = calls[(size_t) k];
                    c.instance->process (c.out, c.inputs, c.numInputs, c.params, c.paramStride, c.count, c.pitchAt,
                                         c.beatAt, *c.context);
                    done = 1;
                }
                k += done;
            }
        if (firstStretch)
        {
            EXPECT_EQ (taken, wide ? test.firstTakenWide : test.firstTaken);
        }
        firstStretch = false;

        for (int i = 0; i < instances; ++i)
        {
            for (int j = 0; j < count; ++j)
                ASSERT_TRUE (sameBits (outTogether[(size_t) i][(size_t) j], outApart[(size_t) i][(size_t) j]))
                    << "filter " << i << " sample " << start + j << ": " << outTogether[(size_t) i][(size_t) j] << " vs "
                    << outApart[(size_t) i][(size_t) j];
            EXPECT_EQ (togetherCtx[(size_t) i].pitch, apartCtx[(size_t) i].pitch);
            EXPECT_EQ (togetherCtx[(size_t) i].beatPosition, apartCtx[(size_t) i].beatPosition);
        }
        start += count;
    }

    // The state left behind: the same ticks from here give the same samples.
    for (int i = 0; i < instances; ++i)
        for (int j = 0; j < 32; ++j)
        {
            const float x = signalAt (i, start + j);
            const float a = together[(size_t) i]->tick (&x, params[(size_t) i].data(), togetherCtx[(size_t) i]);
            const float b = apart[(size_t) i]->tick (&x, params[(size_t) i].data(), apartCtx[(size_t) i]);
            ASSERT_TRUE (sameBits (a, b)) << "filter " << i << " after, sample " << j;
        }
}

// mode: 0 lp24, 1 lp12, 2 hp12, 3 bp12, 4 hp24, 5 bp24, 6 notch, 7.. formants; character 0 ladder, 1 clean, 2 acid.
INSTANTIATE_TEST_SUITE_P (
    Lanes, FilterGroup,
    testing::Combine (testing::Values (
        GroupCase { "four_ladders", { { 0, 0, 800, 0.3f, 0, 0, 48 }, { 0, 0, 1200, 0.7f, 0.5f, 0, 55 },
                                      { 0, 0, 300, 0.95f, 1, 0, 60 }, { 0, 0, 5000, 0, 0, 0, 72 } },
                    { 4 }, { 4 } },
        GroupCase { "two_clean_highpasses", { { 2, 1, 400, 0.5f, 0, 0, 50 }, { 2, 1, 900, 0.2f, 0, 0, 62 } }, { 2 }, { 2 } },
        GroupCase { "three_acid_bandpasses", { { 3, 2, 700, 0.9f, 0, 0, 40 }, { 3, 2, 1500, 1, 0, 0, 52 },
                                               { 3, 2, 200, 0.6f, 0.3f, 0, 64 } },
                    { 3 }, { 3 } },
        GroupCase { "five_notches_take_four_then_one",
                    { { 6, 0, 600, 0.4f, 0, 0, 40 }, { 6, 0, 700, 0.4f, 0, 0, 41 }, { 6, 0, 800, 0.4f, 0, 0, 42 },
                      { 6, 0, 900, 0.4f, 0, 0, 43 }, { 6, 0, 1000, 0.4f, 0, 0, 44 } },
                    { 4, 0 }, { 5 } },
        GroupCase { "another_response_ends_the_group",
                    { { 0, 0, 800, 0.3f, 0, 0, 48 }, { 0, 0, 900, 0.3f, 0, 0, 50 }, { 4, 0, 800, 0.3f, 0, 0, 52 },
                      { 0, 0, 800, 0.3f, 0, 0, 54 } },
                    { 2, 0, 0 }, { 2, 0, 0 } },
        GroupCase { "drive_runs_alone", { { 1, 0, 800, 0.5f, 0, 12, 48 }, { 1, 0, 800, 0.5f, 0, 0, 50 }, { 1, 0, 900, 0.5f, 0, 0, 52 } },
                    { 0, 2 }, { 0, 2 } },
        // Formant filters run one after another, each taking the designs of the one before when they match.
        GroupCase { "formants_one_after_another", { { 7, 0, 800, 0.5f, 0, 0, 48 }, { 7, 0, 800, 0.5f, 0, 0, 50 } }, { 2 }, { 2 } },
        GroupCase { "formant_rows_in_step_in_stereo",
                    { { 7, 0, 800, 0.5f, 0, 0, 48 }, { 8, 0, 800, 0.5f, 0, 0, 50 }, { 7, 0, 800, 0.6f, 0, 0, 52 },
                      { 7, 0, 800, 0.5f, 0.5f, 0, 55 }, { 7, 0, 800, 0.5f, 0, 0, 60 }, { 0, 0, 800, 0.5f, 0, 0, 62 },
                      { 7, 0, 800, 0.5f, 0, 6, 64 }, { 7, 0, 800, 0.5f, 0, 0, 67 } },
                    { 5, 0, 2, 5, 0, 2 }, { 5, 0, 2, 5, 0, 2 }, true, -1, true, false, 48000.0, true },
        GroupCase { "formant_rows_in_step_drive_moving_inside_the_stretch",
                    { { 7, 0, 800, 0.5f, 0, 0, 48 }, { 7, 0, 800, 0.5f, 0, 0, 50 }, { 7, 0, 800, 0.5f, 0, 0, 52 } },
                    { 3 }, { 3 }, true, 10, false, false, 48000.0, true },
        GroupCase { "rows_four_bare_ladders",
                    { { 0, 0, 800, 0.3f, 0, 0, 48 }, { 0, 0, 1200, 0.7f, 0.5f, 0, 55 }, { 0, 0, 300, 0.95f, 1, 0, 60 },
                      { 0, 0, 5000, 0, 0, 0, 72 } },
                    { 4 }, { 4 }, true },
        GroupCase { "rows_driven_pairs",
                    { { 0, 0, 800, 0.4f, 0, 12, 48 }, { 0, 0, 1500, 0.6f, 0, 6, 52 }, { 0, 0, 600, 0.3f, 0.5f, 18, 55 },
                      { 0, 0, 2000, 0.8f, 0, 12, 60 }, { 0, 0, 900, 0.5f, 0, 9, 64 } },
                    { 2, 2, 0 }, { 5 }, true },
        GroupCase { "rows_acid_driven_pair", { { 5, 2, 700, 0.9f, 0, 10, 40 }, { 5, 2, 1100, 1, 0, 14, 47 } }, { 2 }, { 2 }, true },
        GroupCase { "rows_drive_moving_inside_the_stretch",
                    { { 0, 0, 800, 0.3f, 0, 0, 48 }, { 0, 0, 900, 0.3f, 0, 0, 50 }, { 0, 0, 1000, 0.3f, 0, 0, 52 } },
                    { 0, 0, 0 }, { 1, 0, 0 }, true, 10 },
        GroupCase { "eight_held_ladders_and_a_ninth",
                    { { 1, 0, 500, 0.2f, 0, 0, 40 }, { 1, 0, 600, 0.3f, 0, 0, 42 }, { 1, 0, 700, 0.4f, 0.5f, 0, 44 },
                      { 1, 0, 800, 0.5f, 0, 0, 46 }, { 1, 0, 900, 0.6f, 0, 0, 48 }, { 1, 0, 1000, 0.7f, 1, 0, 50 },
                      { 1, 0, 1100, 0.8f, 0, 0, 52 }, { 1, 0, 1200, 0.9f, 0, 0, 54 }, { 1, 0, 1300, 1, 0, 0, 56 } },
                    { 4, 4, 0 }, { 8, 0 } },
        GroupCase { "rows_nine_driven_pairs_in_stereo",
                    { { 0, 0, 800, 0.4f, 0, 12, 40 }, { 0, 0, 1500, 0.6f, 0, 6, 43 }, { 0, 0, 600, 0.3f, 0.5f, 18, 46 },
                      { 0, 0, 2000, 0.8f, 0, 12, 49 }, { 0, 0, 900, 0.5f, 0, 9, 52 }, { 0, 0, 300, 0.9f, 1, 3, 55 },
                      { 0, 0, 5000, 0.1f, 0, 24, 58 }, { 0, 0, 1200, 0.7f, 0, 12, 61 }, { 0, 0, 700, 0.2f, 0, 15, 64 } },
                    { 2, 2, 2, 2, 0, 2, 2, 2, 2, 0 }, { 8, 0, 8, 0 }, true, -1, true },
        GroupCase { "rows_eight_clean_bare_ladders_key_tracked_in_stereo",
                    { { 4, 1, 800, 0.4f, 0.5f, 0, 40 }, { 4, 1, 1500, 0.6f, 1, 0, 43 }, { 4, 1, 600, 0.3f, 0, 0, 46 },
                      { 4, 1, 2000, 0.8f, 0.25f, 0, 49 }, { 4, 1, 900, 0.5f, 0, 0, 52 }, { 4, 1, 300, 0.9f, 1, 0, 55 },
                      { 4, 1, 5000, 0.1f, 0.75f, 0, 58 }, { 4, 1, 1200, 0.7f, 0, 0, 61 } },
                    { 4, 4, 4, 4 }, { 8, 8 }, true, -1, true },
        GroupCase { "rows_wild_values_driven_acid",
                    { { 6, 2, 800, 0.9f, 0, 12, 48 }, { 6, 2, 1000, 0.5f, 0, 6, 50 }, { 6, 2, 1500, 1, 0.5f, 9, 52 } },
                    { 2, 0 }, { 3 }, true, -1, false, true },
        GroupCase { "rows_wild_values_bare_in_stereo",
                    { { 1, 0, 800, 0.9f, 0, 0, 48 }, { 1, 0, 1000, 0.5f, 0, 0, 50 }, { 1, 0, 1500, 1, 0.5f, 0, 52 },
                      { 1, 0, 400, 0.2f, 0, 0, 54 }, { 1, 0, 3000, 0.6f, 0, 0, 56 } },
                    { 4, 0, 4, 0 }, { 5, 5 }, true, -1, true, true },
        // A few voices design each along its own samples: designs that hold still on the left, and move
        // now and then on the right.
        GroupCase { "rows_two_still_ladders_in_stereo", { { 0, 0, 800, 0.3f, 0, 0, 48 }, { 0, 0, 1200, 0.7f, 0.5f, 0, 55 } },
                    { 2, 2 }, { 2, 2 }, true, -1, true, false, 48000.0, false, true },
        GroupCase { "rows_three_driven_pairs_in_stereo",
                    { { 1, 0, 800, 0.4f, 0, 12, 48 }, { 1, 0, 1500, 0.6f, 0.5f, 6, 52 }, { 1, 0, 600, 0.3f, 0, 18, 55 } },
                    { 2, 0, 2, 0 }, { 3, 3 }, true, -1, true },
        // At a low rate the swept and key-tracked cutoffs pass the highest the ladder designs for.
        GroupCase { "rows_past_the_highest_cutoff_at_a_low_rate",
                    { { 0, 0, 9000, 0.3f, 0, 0, 48 }, { 0, 0, 15000, 0.5f, 1, 0, 72 }, { 0, 0, 7000, 0.6f, 0, 0, 60 } },
                    { 3 }, { 3 }, true, -1, false, false, 22050.0 },
        // At 96 kHz the filters run at half the rate: the same groups, of the samples at the lower rate.
        GroupCase { "half_rate_eight_held_ladders_and_a_ninth",
                    { { 1, 0, 500, 0.2f, 0, 0, 40 }, { 1, 0, 6000, 0.3f, 0, 0, 42 }, { 1, 0, 700, 0.4f, 0.5f, 0, 44 },
                      { 1, 0, 800, 0.5f, 0, 0, 46 }, { 1, 0, 12000, 0.6f, 0, 0, 48 }, { 1, 0, 1000, 0.7f, 1, 0, 50 },
                      { 1, 0, 1100, 0.8f, 0, 0, 52 }, { 1, 0, 16000, 0.9f, 0, 0, 54 }, { 1, 0, 1300, 1, 0, 0, 56 } },
                    { 4, 4, 0 }, { 8, 0 }, false, -1, false, false, 96000.0 },
        GroupCase { "half_rate_rows_nine_driven_pairs_in_stereo",
                    { { 0, 0, 800, 0.4f, 0, 12, 40 }, { 0, 0, 1500, 0.6f, 0, 6, 43 }, { 0, 0, 600, 0.3f, 0.5f, 18, 46 },
                      { 0, 0, 2000, 0.8f, 0, 12, 49 }, { 0, 0, 900, 0.5f, 0, 9, 52 }, { 0, 0, 300, 0.9f, 1, 3, 55 },
                      { 0, 0, 5000, 0.1f, 0, 24, 58 }, { 0, 0, 1200, 0.7f, 0, 12, 61 }, { 0, 0, 700, 0.2f, 0, 15, 64 } },
                    { 2, 2, 2, 2, 0, 2, 2, 2, 2, 0 }, { 8, 0, 8, 0 }, true, -1, true, false, 96000.0 },
        GroupCase { "half_rate_formant_rows_in_step_in_stereo",
                    { { 7, 0, 800, 0.5f, 0, 0, 48 }, { 8, 0, 800, 0.5f, 0, 0, 50 }, { 7, 0, 800, 0.6f, 0, 0, 52 },
                      { 7, 0, 800, 0.5f, 0.5f, 0, 55 }, { 7, 0, 800, 0.5f, 0, 0, 60 }, { 0, 0, 800, 0.5f, 0, 0, 62 },
                      { 7, 0, 800, 0.5f, 0, 6, 64 }, { 7, 0, 800, 0.5f, 0, 0, 67 } },
                    { 5, 0, 2, 5, 0, 2 }, { 5, 0, 2, 5, 0, 2 }, true, -1, true, false, 96000.0, true }),
                      testing::Bool()),
    [] (const testing::TestParamInfo<std::tuple<GroupCase, bool>>& info)
    { return std::string (std::get<0> (info.param).name) + (std::get<1> (info.param) ? "_eight_lanes" : "_four_lanes"); });
} // namespace
