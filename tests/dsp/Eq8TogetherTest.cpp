// The per-voice EQs of several voices may run their stretches together (processTogether), one lane
// per voice. Whatever they take on, the samples and the state left behind must be bit for bit those
// of separate process calls, with moving bands, bands that come and go in the middle of a stretch,
// and the right-hand EQs of stereo voices that take designs over from their left-hand twins.
#include "support/AllocCounter.h"
#include "support/SameBits.h"
#include "ProcessorTestTools.h"

#include "core/Avx2Dispatch.h"
#include "dsp/voice/Eq8Module.h"

#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using kt::test::sameBits;
using kt::ProcessCall;
using kt::test::Params;

enum Layout
{
    cutsAndBells, // 48 dB cuts at both ends, five bells between (13 stages)
    everyType,    // each band another type (14 stages)
    oneBell,
    allOff // no stage at all: only the output level
};

struct EqGroupCase
{
    const char* name;
    Layout layout;
    int voices;
    std::vector<int> firstTaken; // what each processTogether call of the first left-hand stretch takes on
    bool rows = false;           // parameters per sample: one band's frequency swept (voice 0: band 4, voice 1: band 5 ...)
    bool levelMoves = false;     // with rows: the output level swept too
    bool bandComesAndGoes = false; // with rows: voice 1's band 7 gets an audible gain for a while
    bool oddVoice = false;       // voice 2 has one stage more than the others from the start
    bool stereo = false;         // right-hand EQs too, each with its left-hand twin
    bool rightDiffers = false;   // with stereo and rows: voice 0's right-hand values leave the left-hand path
    int foreignAt = -1;          // a module of another kind among the left-hand calls at this place
    bool inStep = false;         // every voice with voice 0's values, struck at the same sample
    bool heldMoves = false;      // without rows: the values held in each stretch, but moved (sweep and level) for the next
};

void PrintTo (const EqGroupCase& c, std::ostream* os) { *os << c.name; }

void setBand (Params& p, int band, float on, float type, float freq, float gain, float q)
{
    const std::string n = std::to_string (band);
    kt::test::setParam (p, "peq", ("on" + n).c_str(), on);
    kt::test::setParam (p, "peq", ("type" + n).c_str(), type);
    kt::test::setParam (p, "peq", ("freq" + n).c_str(), freq);
    kt::test::setParam (p, "peq", ("gain" + n).c_str(), gain);
    kt::test::setParam (p, "peq", ("q" + n).c_str(), q);
}

Params layoutParams (Layout layout, int voice)
{
    auto p = kt::test::defaultParams ("peq");
    const float shift = 1.0f + 0.07f * (float) voice;
    for (int b = 1; b <= 8; ++b)
        setBand (p, b, 0.0f, 3.0f, 1000.0f, 0.0f, 0.7071f);
    switch (layout)
    {
        case cutsAndBells:
            setBand (p, 1, 1, 1, 60.0f * shift, 0, 0.7071f);
            setBand (p, 2, 1, 3, 150.0f * shift, 3.0f, 1.0f);
            setBand (p, 3, 1, 3, 400.0f * shift, -2.0f, 0.8f);
            setBand (p, 4, 1, 3, 900.0f * shift, 4.0f, 1.5f);
            setBand (p, 5, 1, 3, 2500.0f * shift, -3.0f, 0.7f);
            setBand (p, 6, 1, 3, 6000.0f * shift, 2.0f, 2.0f);
            setBand (p, 7, 1, 3, 9000.0f, 0.0f, 1.0f); // no audible gain: no stage
            setBand (p, 8, 1, 7, 12000.0f / shift, 0, 1.2f);
            break;
        case everyType:
            setBand (p, 1, 1, 0, 40.0f * shift, 0, 0.9f);
            setBand (p, 2, 1, 1, 80.0f * shift, 0, 0.5f);
            setBand (p, 3, 1, 2, 200.0f * shift, 5.0f, 0.7f);
            setBand (p, 4, 1, 3, 700.0f * shift, -6.0f, 3.0f);
            setBand (p, 5, 1, 4, 1800.0f * shift, 0, 4.0f);
            setBand (p, 6, 1, 5, 5000.0f * shift, -4.0f, 0.7f);
            setBand (p, 7, 1, 3, 9000.0f, 0.0f, 1.0f);
            setBand (p, 8, 1, 6, 14000.0f / shift, 0, 0.7f);
            break;
        case oneBell:
            setBand (p, 4, 1, 3, 1200.0f * shift, 9.0f, 4.0f);
            break;
        case allOff:
            break;
    }
    p[0] = -1.5f * (float) voice;
    return p;
}

// Loud peaks and signed zeros; every voice gets its own signal.
float signalAt (int voice, int i)
{
    if (i % 97 == 11)
        return -0.0f;
    return (float) (0.7 * std::sin (i * (0.031 + 0.017 * voice)) + 0.3 * std::sin (i * 0.83 + voice)
                    + (i % 301 < 25 ? 1.5 + voice : 0.0));
}


// What an EQ must give, made the plain way: every band designed afresh from the values of every
// 16th sample, the stages run one after the other. A process call feeds 0 + x (no negative zero).
struct EqModel
{
    kt::dsp::EqBandBank bank;
    int countdown = 0;
    float gain = 1.0f;

    void design (const float* values)
    {
        for (int b = 0; b < kt::dsp::EqBandBank::numBands; ++b)
            kt::dsp::setupEqBand (bank, b, values, 48000.0);
        gain = kt::dsp::dbToGain (values[0]);
    }
    void noteOn (const float* values)
    {
        bank.clearState();
        design (values);
    }
    float step (float x, const float* values, bool viaProcess)
    {
        if (countdown-- <= 1)
        {
            countdown = 16;
            design (values);
        }
        return kt::dsp::processEqBankLeft (bank, viaProcess ? 0.0f + x : x) * gain;
    }
};

// One voice's EQs: left-hand, and right-hand when stereo.
struct EqSet
{
    std::vector<std::unique_ptr<kt::VoiceModule>> left, right;
    std::vector<kt::VoiceContext> leftCtx, rightCtx;
};

// Each case with the AVX2 kernels where the processor has them, and with the baseline ones.
class EqGroup : public testing::TestWithParam<std::tuple<EqGroupCase, bool>>
{
};

TEST_P (EqGroup, RunsExactlyAsSeparateCalls)
{
    const auto& test = std::get<0> (GetParam());
    const kt::simd::BaselineOnly baseline (! std::get<1> (GetParam()));
    const int n = test.voices;
    const int stride = test.rows ? kt::maxModuleParams : 0;

    std::vector<Params> base;
    for (int i = 0; i < n; ++i)
    {
        base.push_back (layoutParams (test.layout, test.inStep ? 0 : i));
        if (test.oddVoice && i == 2)
            kt::test::setParam (base.back(), "peq", "gain7", 4.0f);
    }
    // The values of voice i at sample t (right: those of the right-hand EQ).
    const auto valuesAt = [&] (int voice, int t, bool right)
    {
        const int i = test.inStep ? 0 : voice;
        Params p = base[(size_t) i];
        if (! test.rows && ! test.heldMoves)
            return p;
        const std::string freq = "freq" + std::to_string (1 + (i + 3) % 8);
        float swept = p[(size_t) kt::test::paramIndex ("peq", freq.c_str())] * (1.0f + 0.4f * (float) std::sin (0.013 * t + i));
        if (right && test.rightDiffers && voice == 0)
            swept *= 1.001f;
        kt::test::setParam (p, "peq", freq.c_str(), swept);
        if (test.levelMoves)
            p[0] = -3.0f + 2.0f * (float) std::sin (0.02 * t + 2 * i);
        if (test.bandComesAndGoes && voice == 1 && t >= 84 && t < 175)
            kt::test::setParam (p, "peq", "gain7", 5.0f);
        return p;
    };

    EqSet together, apart;
    std::vector<EqModel> models[2];
    for (auto& m : models)
        m.resize ((size_t) n);
    for (EqSet* set : { &together, &apart })
        for (int i = 0; i < n; ++i)
        {
            set->left.push_back (kt::test::makeModule ("peq", 48000.0));
            set->leftCtx.push_back (kt::test::contextFor (48000.0, 48.0 + i));
            if (test.stereo)
            {
                set->right.push_back (kt::test::makeModule ("peq", 48000.0));
                set->right.back()->twin = set->left.back().get();
                set->rightCtx.push_back (kt::test::contextFor (48000.0, 48.0 + i));
            }
        }
    // Every voice starts at another sample, so their designs fall at different samples of a stretch.
    int start = 0;
    for (EqSet* set : { &together, &apart })
        for (int i = 0; i < n; ++i)
        {
            const Params p = valuesAt (i, 0, false);
            set->left[(size_t) i]->noteOn (set->leftCtx[(size_t) i], p.data(), false, true);
            if (test.stereo)
                set->right[(size_t) i]->noteOn (set->rightCtx[(size_t) i], p.data(), false, true);
            for (int t = 0; t < (test.inStep ? 0 : 3 * i); ++t)
            {
                const float x = signalAt (i, t);
                set->left[(size_t) i]->tick (&x, p.data(), set->leftCtx[(size_t) i]);
                if (test.stereo)
                    set->right[(size_t) i]->tick (&x, p.data(), set->rightCtx[(size_t) i]);
            }
        }
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < n; ++i)
        {
            const Params p = valuesAt (i, 0, false);
            models[side][(size_t) i].noteOn (p.data());
            for (int t = 0; t < (test.inStep ? 0 : 3 * i); ++t)
                models[side][(size_t) i].step (signalAt (i, t), p.data(), false);
        }

    auto foreign = kt::test::makeModule ("vca", 48000.0);
    auto foreignCtx = kt::test::contextFor (48000.0, 60.0);
    const Params foreignParams = kt::test::defaultParams ("vca");
    std::vector<float> foreignOut (kt::maxVoiceStretch);

    bool firstStretch = true;
    for (const int count : { kt::maxVoiceStretch, 37, 1, 64, 16, 97, 50, 64 })
    {
        std::vector<double> pitchAt ((size_t) count), beatAt ((size_t) count);
        for (int j = 0; j < count; ++j)
        {
            pitchAt[(size_t) j] = 60.0 + 0.001 * (start + j);
            beatAt[(size_t) j] = 0.01 * (start + j);
        }
        for (const bool right : { false, true })
        {
            if (right && ! test.stereo)
                continue;
            std::vector<std::vector<float>> in ((size_t) n), rows ((size_t) n), outTogether ((size_t) n),
                outApart ((size_t) n);
            std::vector<ProcessCall> calls;
            for (int i = 0; i < n; ++i)
            {
                auto& r = rows[(size_t) i];
                r.assign ((size_t) (test.rows ? count : 1) * kt::maxModuleParams, 0.0f);
                for (int j = 0; j < (test.rows ? count : 1); ++j)
                {
                    const Params p = valuesAt (i, start + j, right);
                    std::copy (p.begin(), p.end(), r.begin() + (ptrdiff_t) j * kt::maxModuleParams);
                }
                in[(size_t) i].resize ((size_t) count);
                for (int j = 0; j < count; ++j)
                    in[(size_t) i][(size_t) j] = signalAt (i + (right ? 5 : 0), start + j);
                outTogether[(size_t) i].assign ((size_t) count, 1.0f);
                outApart[(size_t) i].assign ((size_t) count, 2.0f);

                const float* inputs[1] { in[(size_t) i].data() };
                auto& a = right ? apart.right[(size_t) i] : apart.left[(size_t) i];
                a->process (outApart[(size_t) i].data(), inputs, 1, r.data(), stride, count, pitchAt.data(), beatAt.data(),
                            right ? apart.rightCtx[(size_t) i] : apart.leftCtx[(size_t) i]);

                if (! right && i == test.foreignAt)
                {
                    ProcessCall f;
                    f.instance = foreign.get();
                    f.out = foreignOut.data();
                    f.inputs[0] = in[(size_t) i].data();
                    f.numInputs = 1;
                    f.params = foreignParams.data();
                    f.count = count;
                    f.pitchAt = pitchAt.data();
                    f.beatAt = beatAt.data();
                    f.context = &foreignCtx;
                    calls.push_back (f);
                }
                ProcessCall c;
                c.instance = right ? together.right[(size_t) i].get() : together.left[(size_t) i].get();
                c.out = outTogether[(size_t) i].data();
                c.inputs[0] = in[(size_t) i].data();
                c.numInputs = 1;
                c.params = r.data();
                c.paramStride = stride;
                c.count = count;
                c.pitchAt = pitchAt.data();
                c.beatAt = beatAt.data();
                c.context = right ? &together.rightCtx[(size_t) i] : &together.leftCtx[(size_t) i];
                calls.push_back (c);
            }

            // As the engine does: a group call, else one call on its own.
            std::vector<int> taken;
            taken.reserve ((size_t) n + 1);
            const int m = (int) calls.size();
            kt::test::AllocGuard guard;
            for (int k = 0; k < m;)
            {
                int done = calls[(size_t) k].instance->processTogether (calls.data() + k, m - k);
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
            EXPECT_EQ (guard.count(), 0u) << "the stretches allocated";
            if (firstStretch && ! right)
            {
                EXPECT_EQ (taken, test.firstTaken);
            }

            for (int i = 0; i < n; ++i)
            {
                for (int j = 0; j < count; ++j)
                    ASSERT_TRUE (sameBits (outTogether[(size_t) i][(size_t) j], outApart[(size_t) i][(size_t) j]))
                        << (right ? "right" : "left") << " voice " << i << " sample " << start + j << ": "
                        << outTogether[(size_t) i][(size_t) j] << " vs " << outApart[(size_t) i][(size_t) j];
                auto& model = models[right ? 1 : 0][(size_t) i];
                for (int j = 0; j < count; ++j)
                {
                    const float y = model.step (in[(size_t) i][(size_t) j], rows[(size_t) i].data() + (ptrdiff_t) j * stride, true);
                    ASSERT_TRUE (sameBits (outTogether[(size_t) i][(size_t) j], y))
                        << (right ? "right" : "left") << " voice " << i << " sample " << start + j << " (model): "
                        << outTogether[(size_t) i][(size_t) j] << " vs " << y;
                }
                const auto& a = right ? together.rightCtx[(size_t) i] : together.leftCtx[(size_t) i];
                const auto& b = right ? apart.rightCtx[(size_t) i] : apart.leftCtx[(size_t) i];
                EXPECT_EQ (a.pitch, b.pitch);
                EXPECT_EQ (a.beatPosition, b.beatPosition);
            }
        }
        firstStretch = false;
        start += count;
    }

    // The stages left behind are the same, and so are the samples of the ticks from here.
    for (int side = 0; side < (test.stereo ? 2 : 1); ++side)
        for (int i = 0; i < n; ++i)
        {
            auto& a = side == 1 ? together.right[(size_t) i] : together.left[(size_t) i];
            auto& b = side == 1 ? apart.right[(size_t) i] : apart.left[(size_t) i];
            const auto& bankA = static_cast<const kt::Eq8Module&> (*a).bands();
            const auto& bankB = static_cast<const kt::Eq8Module&> (*b).bands();
            EXPECT_EQ (0, std::memcmp (&bankA, &bankB, sizeof (bankA))) << "side " << side << " voice " << i;
            const Params p = valuesAt (i, start, side == 1);
            for (int j = 0; j < 40; ++j)
            {
                const float x = signalAt (i, start + j);
                const float ya = a->tick (&x, p.data(), side == 1 ? together.rightCtx[(size_t) i] : together.leftCtx[(size_t) i]);
                const float yb = b->tick (&x, p.data(), side == 1 ? apart.rightCtx[(size_t) i] : apart.leftCtx[(size_t) i]);
                const float ym = models[side][(size_t) i].step (x, p.data(), false);
                ASSERT_TRUE (sameBits (ya, yb)) << "side " << side << " voice " << i << " after, sample " << j;
                ASSERT_TRUE (sameBits (ya, ym)) << "side " << side << " voice " << i << " after, sample " << j << " (model)";
            }
        }
}

INSTANTIATE_TEST_SUITE_P (
    Lanes, EqGroup,
    testing::Combine (testing::Values (
        EqGroupCase { "cuts_and_bells_held", cutsAndBells, 4, { 4 } },
        EqGroupCase { "held_values_move_between_stretches", cutsAndBells, 4, { 4 }, false, true, false, false, false, false,
                      -1, false, true },
        EqGroupCase { "held_values_move_between_stretches_in_stereo", everyType, 3, { 3 }, false, true, false, false, true,
                      false, -1, false, true },
        EqGroupCase { "cuts_and_bells_swept", cutsAndBells, 8, { 8 }, true },
        EqGroupCase { "sixteen_voices_take_eight_at_a_time", cutsAndBells, 16, { 8, 8 }, true, true },
        EqGroupCase { "every_type_swept_with_level", everyType, 5, { 5 }, true, true },
        EqGroupCase { "one_bell_three_voices", oneBell, 3, { 3 }, true },
        EqGroupCase { "no_stage_only_the_level", allOff, 6, { 6 }, true, true },
        EqGroupCase { "a_band_comes_and_goes_mid_stretch", cutsAndBells, 6, { 6 }, true, false, true },
        EqGroupCase { "one_voice_with_another_layout", everyType, 4, { 4 }, true, false, false, true },
        EqGroupCase { "stereo_right_takes_twin_designs", cutsAndBells, 8, { 8 }, true, true, false, false, true },
        EqGroupCase { "stereo_right_leaves_the_twin_path", cutsAndBells, 5, { 5 }, true, false, true, false, true, true },
        EqGroupCase { "another_kind_ends_the_group", cutsAndBells, 5, { 2, 0, 3 }, true, false, false, false, false, false,
                      2 },
        EqGroupCase { "a_lone_call_is_left_to_process", oneBell, 1, { 0 }, true },
        EqGroupCase { "voices_in_step_share_designs", cutsAndBells, 8, { 8 }, true, true, false, false, false, false, -1,
                      true },
        EqGroupCase { "stereo_voices_in_step", everyType, 6, { 6 }, true, false, true, false, true, true, -1, true }),
                      testing::Bool()));
} // namespace
