// process over whole stretches must give exactly what tick gives sample by sample: the same bits
// out, the same state after (display values, pan, activity), with parameters held still or given
// per sample, and across note events.
#include "core/Avx2Dispatch.h"
#include "dsp/voice/BasicModules.h"
#include "dsp/voice/EnvModule.h"
#include "dsp/voice/LfoModule.h"
#include "dsp/voice/NoiseModule.h"
#include "dsp/voice/RampModule.h"
#include "dsp/voice/ShapesModule.h"

#include "SourcesTestUtil.h"
#include "support/AllocCounter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace kt
{
namespace
{
using test::Params;

// Compares floats by bit pattern, since == would let -0.0f pass as 0.0f and would fail two
// identical NaNs.
uint32_t bitsOf (float v) { return std::bit_cast<uint32_t> (v); }

// One pair of instances fed the same notes, parameters and input, one through tick and one through
// process. They share a single context, so seed, sources and tempo cannot differ between them;
// whatever a test sets in ctx reaches both.
struct Lane
{
    std::unique_ptr<VoiceModule> ticked, processed;
    VoiceContext ctx;
};

// Lists of these must be sorted by at, because the comparison walks them with one index that only
// moves forward. Events at or past the total length never fire.
struct Event
{
    // Sample index on which the event takes effect: it is applied before that sample is rendered.
    int at;
    enum Kind
    {
        // The kinds map to noteOn's last two flags: freshNote gives true, true; retriggerNote
        // true, false; legatoNote false, false. A release calls noteOff instead.
        freshNote,
        retriggerNote,
        legatoNote,
        release
    } kind;
};

using ParamsAt = std::function<void (size_t lane, int sample, float* p)>;
using InputAt = std::function<float (size_t lane, int sample)>;
using PortInputAt = std::function<float (size_t lane, int port, int sample)>;
using PitchAt = std::function<double (int sample)>;

// Runs every lane through the same events, the processed instance in stretches of varied length
// (every third with parameters per sample), the ticked one sample by sample, and compares them.
// ports inputs are connected (tick reads those left open as 0). The voice's pitch holds at 60
// unless pitchAt gives it for each sample.
void compareStretchesOnPorts (std::vector<Lane>& lanes, const std::vector<Event>& events, int total, const ParamsAt& paramsAt,
                              int ports, const PortInputAt& inputAt, const char* what, double sampleRate = 48000.0,
                              const PitchAt& pitchOf = {})
{
    constexpr int maxPorts = 2;
    for (auto& lane : lanes)
    {
        // Preparing here rather than in makeLanes lets the caller choose the sample rate.
        // ctx.beatsPerSample is left as it is, so a test at another rate keeps the beat step its
        // lanes came with.
        lane.ticked->prepare (sampleRate);
        lane.processed->prepare (sampleRate);
    }
    // Whole stretches, short ones and ones just past the usual 64.
    constexpr int longest = maxVoiceStretch;
    // The eight lengths and the every-third parameter rule below have no common factor, so over 24
    // stretches each length comes up both with held and with per-sample parameters, unless an
    // event or the end of the run cuts it short.
    constexpr int lengths[] = { longest, 1, 37, 64, 13, longest, 97, 65 };
    std::vector<float> rows ((size_t) longest * maxModuleParams);
    std::vector<float> in ((size_t) longest * maxPorts), out (longest);
    std::vector<double> pitchAt (longest, 60.0), beatAt (longest, 0.0);
    size_t nextEvent = 0;
    int stretch = 0;
    for (int n = 0; n < total;)
    {
        // Several events may fall due at once, so this drains the list up to n. Afterwards the
        // next event lies strictly beyond n, which keeps count below at 1 or more and the outer
        // loop moving.
        while (nextEvent < events.size() && events[nextEvent].at <= n)
        {
            const auto kind = events[nextEvent++].kind;
            for (size_t l = 0; l < lanes.size(); ++l)
            {
                // Zeroed first, so parameters that paramsAt does not write read as 0. Both
                // instances then start the note from the same row, the one for sample n.
                Params p {};
                paramsAt (l, n, p.data());
                for (VoiceModule* m : { lanes[l].ticked.get(), lanes[l].processed.get() })
                {
                    if (kind == Event::release)
                        m->noteOff();
                    else
                        m->noteOn (lanes[l].ctx, p.data(), kind != Event::legatoNote, kind == Event::freshNote);
                }
            }
        }
        // The stretch is cut at the end of the run and at the next event, so an event always falls
        // between two stretches, never inside one. With releases at 2600 and 2601, the stretch
        // starting at 2600 is one sample long.
        int count = std::min (lengths[stretch % 8], total - n);
        if (nextEvent < events.size())
            count = std::min (count, events[nextEvent].at - n);
        // True for stretches 2, 5, 8 and so on. The others hold the row of their first sample, so
        // a moving parameter then changes only from one stretch to the next.
        const bool perSample = stretch % 3 == 2;
        for (size_t l = 0; l < lanes.size(); ++l)
        {
            auto& lane = lanes[l];
            Params still {};
            paramsAt (l, n, still.data());
            for (int j = 0; j < count; ++j)
            {
                // The ticked instance reads these rows in either mode. In a held stretch each row
                // is a copy of the one for sample n, matching the single row that process gets.
                paramsAt (l, perSample ? n + j : n, rows.data() + (size_t) j * maxModuleParams);
                for (int k = 0; k < ports; ++k)
                    in[(size_t) (k * 64 + j)] = inputAt (l, k, n + j);
                // Worked out from the absolute sample rather than summed up, so the beat does not
                // depend on how the run is cut into stretches. It also runs on through note events
                // without going back to 0.
                beatAt[(size_t) j] = (n + j) * lane.ctx.beatsPerSample;
                pitchAt[(size_t) j] = pitchOf ? pitchOf (n + j) : 60.0;
            }
            const float* inputs[maxPorts] = { in.data(), in.data() + 64 };
            // A parameter stride of 0 goes with the single held row; a stride of maxModuleParams
            // steps through rows, one per sample. Pitch and beat go in as arrays, because ctx
            // still carries the values of the last tick before this stretch.
            lane.processed->process (out.data(), inputs, ports, perSample ? rows.data() : still.data(), perSample ? maxModuleParams : 0,
                                     count, pitchAt.data(), beatAt.data(), lane.ctx);
            for (int j = 0; j < count; ++j)
            {
                // Zeroed for each sample, so ports past the connected ones reach tick as 0.
                float x[maxPorts] {};
                for (int k = 0; k < ports; ++k)
                    x[k] = 0.0f + in[(size_t) (k * 64 + j)];
                // tick takes pitch and beat from the context, so both must be set before each
                // call, from the same arrays process was given.
                lane.ctx.pitch = pitchAt[(size_t) j];
                lane.ctx.beatPosition = beatAt[(size_t) j];
                const float y = lane.ticked->tick (x, rows.data() + (size_t) j * maxModuleParams, lane.ctx);
                // A mismatch leaves only this function, at the first differing sample. The calling
                // test goes on with its next case, so one run can report several failing cases.
                ASSERT_EQ (bitsOf (out[(size_t) j]), bitsOf (y))
                    << what << " lane " << l << " sample " << n + j << ": " << out[(size_t) j] << " vs " << y;
            }
            // Equal output is not enough: state that has drifted might be heard only later. So
            // after each stretch the values left behind are compared too, at the point where both
            // instances have rendered the same samples.
            float a1, b1, a2, b2;
            lane.ticked->displayValues (a1, b1);
            lane.processed->displayValues (a2, b2);
            ASSERT_EQ (bitsOf (a1), bitsOf (a2)) << what << " lane " << l << " at " << n + count;
            ASSERT_EQ (bitsOf (b1), bitsOf (b2)) << what << " lane " << l << " at " << n + count;
            ASSERT_EQ (lane.ticked->isActive(), lane.processed->isActive()) << what;
            // Only OutputModule has pan and lastOut to compare. Both instances of a lane are made
            // as the same type, so once this cast succeeds the one for the ticked instance does
            // too.
            if (auto* o = dynamic_cast<OutputModule*> (lane.processed.get()))
            {
                const auto* t = dynamic_cast<OutputModule*> (lane.ticked.get());
                ASSERT_EQ (bitsOf (o->pan), bitsOf (t->pan)) << what << " at " << n + count;
                ASSERT_EQ (bitsOf (o->lastOut), bitsOf (t->lastOut)) << what << " at " << n + count;
            }
        }
        n += count;
        ++stretch;
    }
}

// The same with input 0 alone.
void compareStretches (std::vector<Lane>& lanes, const std::vector<Event>& events, int total, const ParamsAt& paramsAt,
                       const InputAt& inputAt, const char* what, double sampleRate = 48000.0, const PitchAt& pitchOf = {})
{
    compareStretchesOnPorts (
        lanes, events, total, paramsAt, 1, [&inputAt] (size_t lane, int, int n) { return inputAt (lane, n); }, what, sampleRate,
        pitchOf);
}

// Makes one lane per velocity, each with two separate instances of M and a context of its own. The
// velocity goes into sources[0]. The beat step amounts to 120 beats per minute at 48 kHz, or 24000
// samples a beat, so tests that need shorter beats overwrite it.
template <typename M>
std::vector<Lane> makeLanes (std::initializer_list<float> velocities)
{
    std::vector<Lane> lanes;
    for (float v : velocities)
    {
        Lane lane { std::make_unique<M>(), std::make_unique<M>(), test::makeContext() };
        lane.ctx.sources[0] = v;
        lane.ctx.beatsPerSample = 2.0 / 48000.0;
        // The lane owns its modules through unique_ptr, so it has to be moved into the vector.
        lanes.push_back (std::move (lane));
    }
    return lanes;
}

// Covers a retrigger 300 samples into a release, a legato note while one is held, a second release
// one sample after the first, and a fresh note released after only 200 samples. A run of 3000
// samples stops before the last two events.
const std::vector<Event> noteScript { { 0, Event::freshNote },
                                      { 1500, Event::release },
                                      { 1800, Event::retriggerNote },
                                      { 2300, Event::legatoNote },
                                      { 2600, Event::release },
                                      { 2601, Event::release },
                                      { 4100, Event::freshNote },
                                      { 4300, Event::release } };

TEST (ModuleStretches, EnvelopeMatchesTicks)
{
    struct Case
    {
        float attack, decay, sustain, release, curve, velocity;
        bool moving; // sustain, decay and curve move from sample to sample
    };
    // The set includes the edges: attack, decay, sustain and release at 0, sustain at 1, curves at
    // 0, at 1 and just off 0, and both signs of curve.
    const Case cases[] = {
        { 5.0f, 20.0f, 0.5f, 10.0f, 0.5f, 0.0f, false }, { 0.0f, 1.0f, 0.6f, 1.0f, 0.0f, 1.0f, false },
        { 3.0f, 8.0f, 0.2f, 4.0f, -0.7f, 0.5f, true },   { 2.0f, 3.0f, 1.0f, 2.0f, 1.0f, 0.0f, true },
        { 0.01f, 0.0f, 0.0f, 0.0f, 0.0001f, 1.0f, false },
        // Stages longer than a stretch: most of their stretches run without looking for their end.
        { 13.0f, 9.7f, 0.35f, 6.1f, 0.3f, 0.2f, false },
        // Stages of thousands of samples: their positions cross many powers of two, and between them
        // a whole stretch's positions are made at once.
        { 20.0f, 61.0f, 0.4f, 33.0f, -0.45f, 0.0f, false },
    };
    for (const auto& c : cases)
    {
        // The lanes differ only in velocity, as paramsAt ignores the lane index.
        auto lanes = makeLanes<EnvModule> ({ 0.8f, 0.3f });
        const auto paramsAt = [&c] (size_t, int n, float* p)
        {
            p[EnvParam::attack] = c.attack;
            p[EnvParam::decay] = c.decay;
            p[EnvParam::sustain] = c.sustain;
            p[EnvParam::release] = c.release;
            p[EnvParam::curve] = c.curve;
            p[EnvParam::velocity] = c.velocity;
            if (c.moving)
            {
                // The factor runs from 0.5 to 1, so the sustain never rises above the case's own
                // value: 0.2 moves between 0.1 and 0.2.
                p[EnvParam::sustain] = c.sustain * (0.75f + 0.25f * std::sin (0.01f * (float) n));
                p[EnvParam::decay] = c.decay * (1.0f + 0.5f * std::sin (0.003f * (float) n));
                // The curve jumps to the opposite sign for 100 samples in every 400, first at 300
                // to 399, so it changes abruptly as well as the other two changing smoothly.
                if ((n / 100) % 4 == 3)
                    p[EnvParam::curve] = -c.curve;
            }
        };
        compareStretches (lanes, noteScript, 5000, paramsAt, [] (size_t, int) { return 0.0f; }, "env");
    }
}

TEST (ModuleStretches, LfoMatchesTicks)
{
    struct Case
    {
        float shape, rate, sync, retrig, phase, unipolar, fadeIn;
        bool moving; // the rate moves from sample to sample
    };
    // Shapes -3 and 9.5 lie outside the 0 to 6 used by the other cases, so both paths must also
    // agree on what they do with a shape out of range.
    const Case cases[] = {
        { 0.0f, 37.0f, 0.0f, 1.0f, 0.25f, 0.0f, 0.0f, false }, { 1.0f, 23.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, true },
        { 2.0f, 41.0f, 0.0f, 0.0f, 0.5f, 0.0f, 20.0f, false }, { 3.0f, 19.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, false },
        { 4.0f, 50.0f, 0.0f, 1.0f, 0.9f, 1.0f, 5.0f, false },  { 5.0f, 45.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, true },
        { 6.0f, 31.0f, 1.0f, 0.0f, 0.1f, 0.0f, 30.0f, false }, { -3.0f, 12.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, false },
        { 9.5f, 40.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, false },
        // the smooth random shape at more phases: fast, moving, and from phase 0 on every retrigger
        { 6.0f, 397.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, true },  { 6.0f, 173.0f, 0.0f, 1.0f, 0.75f, 0.0f, 0.0f, false },
    };
    // The kernels at both widths: AVX2 where the processor has it, then the baseline ones.
    for (const bool wide : { true, false })
    {
        // Needs a name: an unnamed temporary would be gone before the cases ran. It is destroyed
        // at the end of each pass, so the choice does not carry over into later tests.
        const simd::BaselineOnly baseline (! wide);
        SCOPED_TRACE (wide ? "AVX2 where available" : "baseline");
        for (const auto& c : cases)
        {
            auto lanes = makeLanes<LfoModule> ({ 1.0f, 1.0f });
            lanes[1].ctx.seed = 99; // other random levels
            const auto paramsAt = [&c] (size_t, int n, float* p)
            {
                p[LfoParam::shape] = c.shape;
                // The moving rate swings between half and one and a half times the case's rate: 23
                // runs from 11.5 to 34.5.
                p[LfoParam::rate] = c.moving ? c.rate * (1.0f + 0.5f * std::sin (0.002f * (float) n)) : c.rate;
                p[LfoParam::sync] = c.sync;
                p[LfoParam::division] = 2.0f;
                p[LfoParam::retrig] = c.retrig;
                p[LfoParam::phase] = c.phase;
                p[LfoParam::unipolar] = c.unipolar;
                p[LfoParam::fade_in] = c.fadeIn;
            };
            compareStretches (lanes, noteScript, 5000, paramsAt, [] (size_t, int) { return 0.0f; }, "lfo");
        }
    }
}

TEST (ModuleStretches, NoiseMatchesTicks)
{
    struct Case
    {
        const char* what;
        float color, follow;
        bool moving;  // tone, width and follow move from sample to sample (the follow through 0)
        bool gliding; // the pitch moves on every sample for a while, then holds
        // Goes to prepare only.
        double rate;
    };
    const Case cases[] = {
        { "white", 0.0f, 0.0f, false, false, 48000.0 },
        { "pink", 1.0f, 0.0f, true, false, 48000.0 },
        { "brown", 2.0f, 0.4f, false, true, 48000.0 },
        { "crackle", 3.0f, 0.0f, true, false, 48000.0 },
        { "band, follow", 4.0f, 0.7f, false, true, 48000.0 },
        { "band moving", 4.2f, 0.8f, true, true, 48000.0 },
        { "band at 96 kHz", 4.0f, 0.5f, true, false, 96000.0 },
        { "pink at 96 kHz, follow", 1.0f, 1.0f, false, true, 96000.0 },
        { "colour moving", -1.0f, 0.3f, false, true, 48000.0 },
        { "white at 44.1 kHz", 0.0f, 0.0f, false, false, 44100.0 },
        { "brown at 44.1 kHz, follow", 2.0f, 0.6f, true, true, 44100.0 },
        { "colour moving at 44.1 kHz", -1.0f, 0.3f, false, true, 44100.0 },
    };
    // The kernels at both widths: AVX2 where the processor has it, then the baseline ones.
    for (const bool wide : { true, false })
    {
        const simd::BaselineOnly baseline (! wide);
        SCOPED_TRACE (wide ? "AVX2 where available" : "baseline");
        for (const auto& c : cases)
        {
            auto lanes = makeLanes<NoiseModule> ({ 1.0f, 0.5f });
            lanes[0].ctx.seed = 7;
            lanes[1].ctx.seed = 1234;
            // Lane 1 also gets a pitch bend and a non-zero second source, so the lanes differ in
            // more than their random seed.
            lanes[1].ctx.bendSemitones = -1.5;
            lanes[1].ctx.sources[1] = 0.75f;
            const auto paramsAt = [&c] (size_t, int n, float* p)
            {
                // A negative color in the table means stepping through 0 to 4, one step every 300
                // samples: sample 900 gives 3, and sample 1500 is back at 0.
                p[NoiseParam::color] = c.color >= 0.0f ? c.color : (float) ((n / 300) % 5);
                p[NoiseParam::tone] = 1500.0f;
                p[NoiseParam::width] = 0.6f;
                p[NoiseParam::keytrack] = 1.0f;
                p[NoiseParam::follow] = c.follow;
                // Rises from 0.25 to just under 0.75 and drops back every 500 samples, so even the
                // cases that are not marked as moving have a changing level.
                p[NoiseParam::level] = 0.25f + 0.001f * (float) (n % 500);
                if (c.moving)
                {
                    p[NoiseParam::tone] = 1500.0f * (1.0f + 0.5f * std::sin (0.004f * (float) n));
                    // Switches between two widths every 200 samples instead of gliding. This and
                    // the follow below replace the values set above, so a moving case does not use
                    // its own follow from the table.
                    p[NoiseParam::width] = (n / 200) % 2 == 0 ? 0.6f : 2.0f;
                    p[NoiseParam::follow] = 0.8f * std::sin (0.01f * (float) n);
                }
            };
            // The glide falls from 65 towards 60 and has reached about 60.18 by sample 2999. At
            // 3000 the pitch jumps to 62 and stays there, so a sudden step is covered as well as
            // the glide and the hold.
            const auto pitchAt = [&c] (int n) { return c.gliding && n < 3000 ? 60.0 + 5.0 * std::exp (-n / 900.0) : 62.0; };
            compareStretches (lanes, noteScript, 5000, paramsAt, [] (size_t, int) { return 0.0f; }, c.what, c.rate, pitchAt);
        }
    }
}

TEST (ModuleStretches, ShapesMatchTicks)
{
    using S = ShapesModule;
    struct Case
    {
        const char* what;
        std::vector<int> shapes;
        float division, smooth, retrig;
        bool moving; // a level and the smoothing move from sample to sample
    };
    // Ties appear in the middle of a pattern, twice in a row, before an off step, and with no
    // shape before them at all.
    const Case cases[] = {
        { "every shape, smoothed", { S::rampDown, S::decay, S::rampUp, S::swell, S::triangle, S::gate, S::sCurve, S::flat },
          3.0f, 0.3f, 1.0f, false },
        { "ties, unsmoothed", { S::decay, S::tie, S::tie, S::rampUp, S::tie, S::off }, 4.0f, 0.0f, 1.0f, false },
        { "all ties", { S::tie, S::tie, S::tie }, 2.0f, 1.0f, 1.0f, false },
        { "song position", { S::triangle, S::decay, S::tie, S::gate }, 3.0f, 0.5f, 0.0f, false },
        { "one decay step", { S::decay }, 5.0f, 0.05f, 1.0f, false },
        { "moving rows", { S::swell, S::decay, S::tie, S::sCurve }, 3.0f, 0.4f, 1.0f, true },
    };
    // The kernels at both widths: AVX2 where the processor has it, then the baseline ones.
    for (const bool wide : { true, false })
    {
        const simd::BaselineOnly baseline (! wide);
        SCOPED_TRACE (wide ? "AVX2 where available" : "baseline");
        for (const auto& c : cases)
        {
            // Steps a few hundred samples long, so that many stretches hold a step change.
            auto lanes = makeLanes<ShapesModule> ({ 1.0f, 1.0f });
            // A beat lasts 1200 samples here and about 842 in lane 1, so the two lanes change step
            // at different places within the stretches.
            lanes[0].ctx.beatsPerSample = 40.0 / 48000.0;
            lanes[1].ctx.beatsPerSample = 57.0 / 48000.0;
            const auto paramsAt = [&c] (size_t, int n, float* p)
            {
                p[ShapesParam::steps] = (float) c.shapes.size();
                p[ShapesParam::division] = c.division;
                p[ShapesParam::smooth] = c.moving ? c.smooth * (1.0f + 0.5f * std::sin (0.01f * (float) n)) : c.smooth;
                p[ShapesParam::retrig] = c.retrig;
                for (size_t k = 0; k < c.shapes.size(); ++k)
                {
                    // Relies on the shape parameters having consecutive indices, and the level
                    // parameters likewise. Levels climb by 0.1 a step, from 0.3 up to 1.0 for
                    // eight steps, so a level taken from the wrong step would show.
                    p[ShapesParam::shape1 + k] = (float) c.shapes[k];
                    p[ShapesParam::level1 + k] = 0.3f + 0.1f * (float) k;
                }
                // Comes after the loop to override the second step's level, which then swings
                // between 0.1 and 0.9. In the moving case that step is a decay followed by a tie.
                if (c.moving)
                    p[ShapesParam::level1 + 1] = 0.5f + 0.4f * std::sin (0.003f * (float) n);
            };
            compareStretches (lanes, noteScript, 5000, paramsAt, [] (size_t, int) { return 0.0f; }, c.what);
        }
    }
}

TEST (ModuleStretches, RampMatchesTicks)
{
    struct Case
    {
        float time, curve, sync, length;
        bool moving; // the time and the curve move from sample to sample
    };
    // The last two cases turn sync on, one with a time of 0 and one with time and curve both
    // moving.
    const Case cases[] = {
        { 30.0f, 0.0f, 0.0f, 0.0f, false }, { 25.0f, 0.6f, 0.0f, 0.0f, false }, { 40.0f, -0.8f, 0.0f, 0.0f, true },
        { 0.0f, 0.3f, 1.0f, 5.0f, false },  { 10.0f, 1.0f, 1.0f, 2.0f, true },
    };
    // The kernels at both widths: AVX2 where the processor has it, then the baseline ones.
    for (const bool wide : { true, false })
    {
        const simd::BaselineOnly baseline (! wide);
        SCOPED_TRACE (wide ? "AVX2 where available" : "baseline");
        for (const auto& c : cases)
        {
            auto lanes = makeLanes<RampModule> ({ 1.0f, 1.0f });
            // Three and a half times the beat step of lane 0, so a length counted in beats takes a
            // different number of samples in each lane.
            lanes[1].ctx.beatsPerSample = 7.0 / 48000.0;
            const auto paramsAt = [&c] (size_t, int n, float* p)
            {
                p[RampParam::time] = c.moving ? c.time * (1.0f + 0.5f * std::sin (0.01f * (float) n)) : c.time;
                // In moving cases the curve changes sign every 300 samples, while the time glides
                // between half and one and a half times its value.
                p[RampParam::curve] = c.moving && (n / 300) % 2 == 1 ? -c.curve : c.curve;
                p[RampParam::sync] = c.sync;
                p[RampParam::length] = c.length;
            };
            compareStretches (lanes, noteScript, 5000, paramsAt, [] (size_t, int) { return 0.0f; }, "ramp");
        }
    }
}

TEST (ModuleStretches, VcaAndOutputMatchTicks)
{
    // Inputs with negative zeros, gains and levels across their edges (not positive, NaN, the -60 dB floor).
    const auto inputAt = [] (size_t lane, int n) { return n % 5 == 0 ? -0.0f : std::sin (0.05f * (float) (n + 7 * (int) lane)) + 0.3f; };
    const auto gainAt = [] (size_t, int n, float* p)
    {
        // The pattern repeats every 97 samples: NaN at 3, 100, 197 and so on, -0.5 on the rest of
        // the first 20, then a sine between -0.4 and 1.4. The gain thus crosses zero both by jumps
        // and gradually.
        const int k = n % 97;
        p[0] = k == 3 ? std::nanf ("") : (k < 20 ? -0.5f : 0.9f * std::sin (0.01f * (float) n) + 0.5f);
    };
    const auto levelAt = [] (size_t, int n, float* p)
    {
        // Sits at -60 for 50 samples out of every 150 and otherwise lies between -12 and about -5,
        // so the level keeps entering and leaving the floor. p[1] meanwhile sweeps from -1 to 1.
        p[0] = (n / 50) % 3 == 0 ? -60.0f : -12.0f + 0.01f * (float) (n % 700);
        p[1] = std::sin (0.02f * (float) n);
    };
    auto vcas = makeLanes<VcaModule> ({ 1.0f, 1.0f }); // two lanes: two different inputs
    compareStretches (vcas, noteScript, 3000, gainAt, inputAt, "vca");
    auto outputs = makeLanes<OutputModule> ({ 1.0f, 1.0f });
    compareStretches (outputs, noteScript, 5000, levelAt, inputAt, "output");
}

TEST (ModuleStretches, RingAndScopeMatchTicks)
{
    // Negative zeros on both inputs, mixes past 0..1 and not a number, and ports left open.
    const auto inputAt = [] (size_t lane, int port, int n)
    {
        // Port 0 gets its negative zero at samples 0, 7, 14 and port 1 at 6, 13, 20, so this
        // function never gives it to both ports on the same sample.
        if ((n + port) % 7 == 0)
            return -0.0f;
        return port == 0 ? std::sin (0.05f * (float) (n + 5 * (int) lane)) : 1.5f * std::sin (0.013f * (float) n + (float) lane);
    };
    const auto mixAt = [] (size_t, int n, float* p)
    {
        const int k = n % 89;
        // The sine part runs from -0.9 to 1.5, past both ends of the mix range. NaN and infinity
        // each come once every 89 samples.
        p[RingParam::mix] = k == 4 ? std::nanf ("") : (k == 9 ? INFINITY : 1.2f * std::sin (0.007f * (float) n) + 0.3f);
    };
    for (int ports = 0; ports <= 2; ++ports)
    {
        SCOPED_TRACE (testing::Message() << ports << " ports");
        auto rings = makeLanes<RingModule> ({ 1.0f, 1.0f });
        compareStretchesOnPorts (rings, noteScript, 3000, mixAt, ports, inputAt, "ring");
        auto scopes = makeLanes<ScopeModule> ({ 1.0f });
        // At 1000 samples only the first note of the script fires, so the scope is compared while
        // one note is held.
        compareStretchesOnPorts (scopes, noteScript, 1000, mixAt, ports, inputAt, "scope");
    }
}

TEST (ModuleStretches, ProcessDoesNotAllocate)
{
    EnvModule env;
    LfoModule lfo;
    VcaModule vca;
    OutputModule output;
    NoiseModule noise;
    ShapesModule shapes;
    Params pe = test::defaultParams ("env"), pl = test::defaultParams ("lfo"), pn = test::defaultParams ("noise"),
           ps = test::defaultParams ("shapes");
    ps[ShapesParam::shape1] = (float) ShapesModule::decay;
    pn[NoiseParam::color] = 4.0f;
    pn[NoiseParam::follow] = 0.5f;
    const float pv[2] = { 0.5f, 0.0f };
    // The order must match params below, since the loops pair the two arrays by index.
    VoiceModule* all[] = { &env, &lfo, &vca, &output, &noise, &shapes };
    const float* params[] = { pe.data(), pl.data(), pv, pv, pn.data(), ps.data() };
    auto ctx = test::makeContext();
    for (auto* m : all)
        m->prepare (48000.0);
    float in[64] {}, out[64];
    double pitchAt[64] {}, beatAt[64] {};
    const float* inputs[1] = { in };
    // Created after prepare, which may allocate, so the count covers noteOn and process only.
    // Anything that allocates in the test itself has to stay above this line.
    test::AllocGuard guard;
    for (size_t k = 0; k < std::size (all); ++k)
        all[k]->noteOn (ctx, params[k], true, true);
    // Each module renders 6400 samples from one held parameter row.
    for (int block = 0; block < 100; ++block)
        for (size_t k = 0; k < std::size (all); ++k)
            all[k]->process (out, inputs, 1, params[k], 0, 64, pitchAt, beatAt, ctx);
    EXPECT_EQ (guard.count(), 0u);
}
} // namespace
} // namespace kt
