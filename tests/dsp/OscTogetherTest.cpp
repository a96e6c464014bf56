// Oscillators of several voices may run their stretches together (processTogether). Whatever a
// batch takes on, the samples, the state left behind and what a right-graph twin takes over must be
// bit for bit those of separate process calls.
#include "dsp/voice/OscModule.h"
#include "support/SameBits.h"
#include "core/Avx2Dispatch.h"

#include "SourcesTestUtil.h"
#include "support/AllocCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace kt
{
namespace
{
using kt::test::sameBits;
using test::Params;

// The case table fills this struct by position, so a field's place is part of every row. In { 0,
// 2, 0.5f, 54.0, false, false, false, 0.0f, 0.0f, true } the last three values are depth, vibrato
// and glide. A field added in the middle would shift the later values without a compile error in
// many rows, so new fields belong at the end with a default.
struct VoiceSetup
{
    // The case names tie wave to a shape: 0 is a saw, 1 a square, 2 a triangle, 3 a sine. pw makes
    // a difference to batching for squares, where a width outside 0..1 has to run alone.
    float wave, unison, pw;
    double note;
    bool fm = false;   // phase modulation in every stretch (never held)
    bool sync = false; // sync edges in every third stretch, a residue carried into the next
    bool rows = false; // one parameter set per sample
    float depth = 0.0f; // phase modulation depth without phase modulation (an infinite depth still moves)
    float vibrato = 0.0f; // semitones the pitch parameter swings by, moved on every sample (one set per sample)
    bool glide = false;   // the voice's pitch moves on every sample, its parameters held
};

// One parameter set per sample: a moving pulse width, or a vibrato on the pitch.
int strideOf (const VoiceSetup& s)
{
    // A stride of 0 makes every sample read the first row of the buffer, so the parameters count
    // as held. A glide stays at 0 because it moves the pitch passed per sample, not a parameter.
    return s.rows || s.vibrato != 0.0f ? maxModuleParams : 0;
}

// Also filled by position: name, channel, voices, expected split, then optionally batches and
// apart. To give apart, a row has to spell out batches first.
struct TogetherCase
{
    const char* what;
    int channel; // -1 single graph, 0 left graph with a right twin
    std::vector<VoiceSetup> voices;
    // A 0 stands for one voice that was refused and ran through process, so each 0 counts as one
    // voice and each other entry as that many. For six voices, { 0, 0, 0, 0, 2 } is four voices
    // alone and then a pair.
    std::vector<int> firstTaken; // on AVX2: what each processTogether call of the first stretch takes on
    // This covers all stretches, not just the first. The sync cases expect only zeros in
    // firstTaken and still leave this true, because their later stretches hold the sync input
    // still and can be batched.
    bool batches = true;         // on AVX2: some stretch runs in a batch
    // Samples between the voices' first samples (notes started one after another): voice i's stretches
    // are shorter by apart * i (one sample at least) and end with the others'.
    int apart = 0;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in its messages
// instead of a dump of the struct's bytes.
void PrintTo (const TogetherCase& c, std::ostream* os) { *os << c.what; }

std::vector<VoiceSetup> uniform (int voices, float wave, float unison)
{
    // Each voice gets its own note and pulse width, so a batch that mixed up two voices would
    // change the samples. Voice 4 has note 69.2 and width 0.5. The width passes 1 at the sixteenth
    // voice (0.3 + 0.75 = 1.05), which would make a square run alone, so keep square cases below
    // that number of voices.
    std::vector<VoiceSetup> v;
    for (int i = 0; i < voices; ++i)
        v.push_back ({ wave, unison, 0.3f + 0.05f * (float) i, 40.0 + 7.3 * i });
    return v;
}

std::vector<VoiceSetup> vibrato (int voices, float wave, float unison)
{
    auto v = uniform (voices, wave, unison);
    // The swing starts at 0.2 and grows by 0.1 per voice. It is never 0, so strideOf gives each of
    // these voices one parameter row per sample.
    for (int i = 0; i < voices; ++i)
        v[(size_t) i].vibrato = 0.2f + 0.1f * (float) i;
    return v;
}

std::vector<VoiceSetup> gliding (int voices, float wave, float unison)
{
    auto v = uniform (voices, wave, unison);
    for (auto& s : v)
        s.glide = true;
    return v;
}

// A batch takes leading calls that fit together, and a voice with no fitting neighbour is refused
// as well. In the phase modulation case voice 0 has nothing moving, yet its entry is 0 because
// voice 1 is modulated; voice 2 is likewise stopped by voice 3's sample rows. Only voices 4 and 5
// stand side by side and make the final 2. The waveform case splits into { 3, 2 } where the
// squares end and the triangles begin.
const TogetherCase togetherCases[] = {
    { "eight single saws", -1, uniform (8, 0, 1), { 8 } },
    { "sixteen saws, unison 7, left", 0, uniform (16, 0, 7), { 16 } },
    { "five squares, unison 7, left (a partly filled vector)", 0, uniform (5, 1, 7), { 5 } },
    { "three triangles, unison 3", -1, uniform (3, 2, 3), { 3 } },
    { "six squares, unison 2, left", 0, uniform (6, 1, 2), { 6 } },
    { "sines run one by one", -1, uniform (4, 3, 2), { 0, 0, 0, 0 }, false },
    { "a copy count change splits the batch", 0,
      { { 0, 4, 0.5f, 50.0 }, { 0, 4, 0.5f, 55.0 }, { 0, 5, 0.5f, 60.0 }, { 0, 5, 0.5f, 61.0 } }, { 2, 2 } },
    { "a waveform change splits the batch", -1,
      { { 1, 3, 0.2f, 50.0 }, { 1, 3, 0.7f, 52.0 }, { 1, 3, 0.9f, 54.0 }, { 2, 3, 0.5f, 56.0 }, { 2, 3, 0.5f, 57.0 } },
      { 3, 2 } },
    { "phase modulation and sample rows run alone", 0,
      { { 0, 3, 0.5f, 50.0 }, { 0, 3, 0.5f, 51.0, true }, { 0, 3, 0.5f, 52.0 }, { 0, 3, 0.5f, 53.0, false, false, true },
        { 0, 3, 0.5f, 54.0 }, { 0, 3, 0.5f, 55.0 } },
      { 0, 0, 0, 0, 2 } },
    { "an infinite depth on an open input runs alone; a finite one does not stop a batch", -1,
      { { 0, 2, 0.5f, 50.0, false, false, false, INFINITY }, { 0, 2, 0.5f, 52.0, false, false, false, 3.0f },
        { 0, 2, 0.5f, 54.0, false, false, false, -0.0f } },
      { 0, 2 } },
    { "sync residues carried into held stretches", -1,
      { { 0, 2, 0.5f, 60.0, false, true }, { 1, 2, 0.4f, 62.0, false, true }, { 1, 2, 0.6f, 64.0, false, true },
        { 1, 2, 0.5f, 66.0 } },
      // In the first stretch only the voice without sync has nothing moving.
      { 0, 0, 0, 0 } },
    { "pulse widths outside 0..1 run alone; 0 and 1 and a capped increment together", 0,
      { { 1, 7, -0.5f, 140.0 }, { 1, 7, 1.5f, 20.0 }, { 1, 7, 0.0f, 60.0 }, { 1, 7, 1.0f, 150.0 } }, { 0, 0, 2 } },
    { "sixteen saws a sample apart, unison 7, left", 0, uniform (16, 0, 7), { 16 }, true, 1 },
    { "five squares three samples apart, unison 7 (a partly filled vector)", -1, uniform (5, 1, 7), { 5 }, true, 3 },
    { "six triangles seventeen samples apart, unison 2, left", 0, uniform (6, 2, 2), { 6 }, true, 17 },
    { "sync residues taken on each voice's own first sample", -1,
      { { 0, 2, 0.5f, 60.0, false, true }, { 1, 2, 0.4f, 62.0 }, { 1, 2, 0.6f, 64.0, false, true }, { 1, 2, 0.5f, 66.0 },
        { 1, 2, 0.5f, 67.0, false, true } },
      { 0, 0, 0, 0, 0 }, true, 2 },
    // Increments that move with the note on every sample.
    { "sixteen saws with vibrato, unison 7, left", 0, vibrato (16, 0, 7), { 16 } },
    { "single saws with vibrato", -1, vibrato (8, 0, 1), { 8 } },
    { "squares with vibrato a sample apart, unison 5", -1, vibrato (6, 1, 5), { 6 }, true, 1 },
    { "saws with vibrato three samples apart, unison 4, left (a partly filled vector)", 0, vibrato (7, 0, 4), { 7 }, true, 3 },
    { "triangles gliding seventeen samples apart, unison 3, left", 0, gliding (5, 2, 3), { 5 }, true, 17 },
    { "held, vibrato and gliding notes side by side, two samples apart, left", 0,
      { { 0, 2, 0.5f, 50.0 }, { 0, 2, 0.5f, 52.0, false, false, false, 0.0f, 0.5f }, { 0, 2, 0.5f, 54.0, false, false, false, 0.0f, 0.0f, true },
        { 0, 2, 0.5f, 56.0 }, { 0, 2, 0.5f, 58.0 }, { 0, 2, 0.5f, 60.0, false, false, false, 0.0f, 0.3f } },
      { 6 }, true, 2 },
    { "a moving pulse width among vibratos runs alone", -1,
      { { 1, 3, 0.5f, 50.0, false, false, false, 0.0f, 0.4f }, { 1, 3, 0.5f, 51.0, false, false, false, 0.0f, 0.4f },
        { 1, 3, 0.5f, 52.0, false, false, true, 0.0f, 0.4f }, { 1, 3, 0.5f, 53.0, false, false, false, 0.0f, 0.4f },
        { 1, 3, 0.5f, 54.0, false, false, false, 0.0f, 0.4f } },
      { 2, 0, 2 } },
    { "phase modulation and a copy count change among vibratos", 0,
      { { 0, 3, 0.5f, 50.0, true, false, false, 0.0f, 0.4f }, { 0, 3, 0.5f, 51.0, false, false, false, 0.0f, 0.4f },
        { 0, 3, 0.5f, 52.0, false, false, false, 0.0f, 0.4f }, { 0, 6, 0.5f, 53.0, false, false, false, 0.0f, 0.4f },
        { 0, 6, 0.5f, 54.0, false, false, false, 0.0f, 0.4f } },
      { 0, 2, 2 } },
    { "sync residues with vibrato, taken on each voice's own first sample", -1,
      { { 0, 2, 0.5f, 60.0, false, true, false, 0.0f, 0.3f }, { 0, 2, 0.4f, 62.0, false, false, false, 0.0f, 0.3f },
        { 0, 2, 0.6f, 64.0, false, true, false, 0.0f, 0.3f }, { 0, 2, 0.5f, 66.0, false, false, false, 0.0f, 0.3f } },
      { 0, 0, 0, 0 }, true, 1 },
};

// One voice of the test: its oscillators (left or single, and right twin) and its buffers.
struct TestVoice
{
    // The right oscillator keeps a pointer to main, and a ProcessCall keeps pointers to main, ctx
    // and the buffers. A TestVoice must therefore stay at one address once set up, which is why
    // the tests hold it through unique_ptr and not directly in a vector that may grow.
    OscModule main, right;
    VoiceContext ctx, rightCtx;
    Params params;
    std::vector<float> rows, fm, sync, out, rightOut;
    std::vector<double> pitch, beat;
};

class OscTogether : public testing::TestWithParam<TogetherCase>
{
};

void setUp (TestVoice& v, const VoiceSetup& s, int channel, int index)
{
    // All values depend only on the setup, the channel and the index. Two voices set up with the
    // same arguments start out identical, and the comparison of grouped with separate runs rests
    // on that.
    v.params = test::defaultParams ("osc");
    v.params[OscParam::wave] = s.wave;
    v.params[OscParam::unison] = s.unison;
    v.params[OscParam::pw] = s.pw;
    v.params[OscParam::detune] = 17.0f + (float) index;
    v.params[OscParam::spread] = 0.3f + 0.1f * (float) (index % 5);
    v.params[OscParam::level] = 0.6f + 0.05f * (float) index;
    // depth counts only when fm is false; a modulated voice has a fixed depth of 0.8.
    v.params[OscParam::fm_depth] = s.fm ? 0.8f : s.depth;
    for (auto* m : { &v.main, &v.right })
        m->prepare (48000.0);
    // Linked whatever the channel is, but the right oscillator is only run by the tests for
    // channel 0.
    v.right.twin = &v.main;
    // Both contexts share the note and the number 100 + index and differ in the channel alone, so
    // the two oscillators play the same note for different sides.
    v.ctx = test::makeContext (48000.0, s.note, 100u + (uint32_t) index, channel);
    v.rightCtx = test::makeContext (48000.0, s.note, 100u + (uint32_t) index, 1);
    v.main.noteOn (v.ctx, v.params.data(), false, true);
    v.right.noteOn (v.rightCtx, v.params.data(), false, true);
}

// The inputs of stretch s (count samples) of voice i.
void fillStretch (TestVoice& v, const VoiceSetup& s, int i, int stretch, int count, double& t)
{
    // Assigning and resizing may move the buffers, so pointers into them must be taken after this
    // call, and again for each stretch.
    const auto n = (size_t) count;
    v.fm.assign (n, 0.0f);
    v.sync.assign (n, 0.0f);
    v.rows.resize (n * (size_t) maxModuleParams);
    v.pitch.assign (n, s.note);
    // The glide reads t as it stands at the start of the stretch, so it has to be filled before
    // the loop below moves t on. The pitch rises by 0.0021 per sample, 0.21 after 100 samples, and
    // goes on without a jump into the next stretch.
    if (s.glide)
        for (size_t j = 0; j < n; ++j)
            v.pitch[j] = s.note + 0.0021 * (t + (double) j);
    // The beat is held within a stretch and steps by 0.25 between stretches: stretch 3 has 0.75
    // throughout.
    v.beat.assign (n, 0.25 * stretch);
    v.out.assign (n, 0.0f);
    v.rightOut.assign (n, 0.0f);
    // t counts the samples this voice has had over all stretches, so the moving inputs run on
    // smoothly whatever the stretch lengths are. The sync input follows the stretch number
    // instead: for voice 2 stretch 0 stays at -0.9 and ends on 0.8, then stretches 1 and 2 hold
    // 0.5 and have no edge of their own. A stretch of one sample has just the 0.8.
    for (size_t j = 0; j < n; ++j, t += 1.0)
    {
        if (s.fm)
            v.fm[j] = (float) std::sin (t * 0.017 + i);
        // An edge on the last sample of every third stretch leaves a residue for the next one.
        if (s.sync)
            v.sync[j] = stretch % 3 != 0 ? 0.5f : j + 1 == n ? 0.8f : -0.7f - 0.1f * (float) i;
        // Every row starts as the voice's own parameters and only the moving one is overwritten
        // after that. With neither rows nor vibrato the first row stays untouched, which is the
        // row a stride of 0 reads.
        std::copy (v.params.begin(), v.params.end(), v.rows.begin() + (std::ptrdiff_t) (j * (size_t) maxModuleParams));
        if (s.rows)
            v.rows[j * (size_t) maxModuleParams + OscParam::pw] = 0.5f + 0.3f * (float) std::sin (t * 0.01);
        if (s.vibrato != 0.0f)
            v.rows[j * (size_t) maxModuleParams + OscParam::pitch] = s.vibrato * (float) std::sin (t * 0.004 + i);
    }
}

ProcessCall callOf (TestVoice& v, const VoiceSetup& s, const float* const* inputs, int count)
{
    // Needs a filled stretch: the call borrows the voice's buffers and is good only until the next
    // fillStretch. The inputs come as a pair, phase modulation first and sync second, the order in
    // which the separate process calls pass them too.
    ProcessCall c;
    c.instance = &v.main;
    c.out = v.out.data();
    c.inputs[0] = inputs[0];
    c.inputs[1] = inputs[1];
    c.numInputs = 2;
    c.params = v.rows.data();
    c.paramStride = strideOf (s);
    c.count = count;
    c.pitchAt = v.pitch.data();
    c.beatAt = v.beat.data();
    c.context = &v.ctx;
    return c;
}


TEST_P (OscTogether, RunsExactlyAsSeparateCalls)
{
    // Two identical sets of voices get identical inputs. One set goes through processTogether with
    // process as the fallback, the other through process alone, and after each stretch the samples
    // and contexts are compared. State carries over from stretch to stretch, so a wrong state left
    // by a batch can show up in later samples.
    const auto& tc = GetParam();
    const int voices = (int) tc.voices.size();
    std::vector<std::unique_ptr<TestVoice>> grouped, alone;
    for (int i = 0; i < voices; ++i)
    {
        grouped.push_back (std::make_unique<TestVoice>());
        alone.push_back (std::make_unique<TestVoice>());
        setUp (*grouped.back(), tc.voices[(size_t) i], tc.channel, i);
        setUp (*alone.back(), tc.voices[(size_t) i], tc.channel, i);
    }
    // The 48 stretches go through this list four times. Its length is a multiple of three, so the
    // sync edges fall on the same entries each time (the first, 4, 64 and 5), and their residues
    // enter stretches of 1, 63, 3 and the maximum length.
    const int lengths[] = { kt::maxVoiceStretch, 1, 37, 4, 63, 16, 64, 3, 100, 5, kt::maxVoiceStretch, 65 };
    int mismatches = 0, rightMismatches = 0, takenTogether = 0;
    // Each set has its own clocks because fillStretch advances the one it is given. A shared clock
    // would feed the two sets different inputs.
    std::vector<double> tGrouped ((size_t) voices, 0.0), tAlone ((size_t) voices, 0.0);
    for (int s = 0; s < 48; ++s)
    {
        const int longest = lengths[s % 12];
        // With apart at 17 and a longest stretch of 64, voice 2 gets 30 samples and voice 4, at 64
        // - 68, is raised to 1.
        const auto countOf = [&] (int i) { return std::max (1, longest - tc.apart * i); };
        std::vector<ProcessCall> calls;
        std::vector<const float*> inputs ((size_t) voices * 2);
        for (int i = 0; i < voices; ++i)
        {
            const auto& setup = tc.voices[(size_t) i];
            fillStretch (*grouped[(size_t) i], setup, i, s, countOf (i), tGrouped[(size_t) i]);
            fillStretch (*alone[(size_t) i], setup, i, s, countOf (i), tAlone[(size_t) i]);
            inputs[(size_t) i * 2] = grouped[(size_t) i]->fm.data();
            inputs[(size_t) i * 2 + 1] = grouped[(size_t) i]->sync.data();
        }
        for (int i = 0; i < voices; ++i)
            calls.push_back (callOf (*grouped[(size_t) i], tc.voices[(size_t) i], inputs.data() + 2 * i, countOf (i)));

        // As the engine makes them: a batch takes the leading calls it can, the rest run on their own.
        std::vector<int> taken;
        // A result of 0 or less means nothing was processed, so the first call left runs alone and
        // counts as one. The loop thus always moves on. For a split of { 2, 0, 2 }, k goes 0, 2,
        // 3, 5.
        for (int k = 0; k < voices;)
        {
            int done = calls[(size_t) k].instance->processTogether (calls.data() + k, voices - k);
            taken.push_back (done);
            if (done <= 0)
            {
                const auto& c = calls[(size_t) k];
                c.instance->process (c.out, c.inputs, c.numInputs, c.params, c.paramStride, c.count, c.pitchAt, c.beatAt,
                                     *c.context);
                done = 1;
            }
            // Only batches of two or more voices count as taken together.
            takenTogether += done > 1 ? done : 0;
            k += done;
        }
        // The expected split describes the first stretch only, since later ones differ in what
        // moves. Without AVX2 the split is not checked, but the samples still are.
        if (s == 0 && kt::simd::avx2())
        {
            EXPECT_EQ (taken, tc.firstTaken);
        }

        for (int i = 0; i < voices; ++i)
        {
            const int count = countOf (i);
            auto& a = *alone[(size_t) i];
            const auto& setup = tc.voices[(size_t) i];
            const float* in[2] = { a.fm.data(), a.sync.data() };
            a.main.process (a.out.data(), in, 2, a.rows.data(), strideOf (setup), count, a.pitch.data(),
                            a.beat.data(), a.ctx);
            auto& g = *grouped[(size_t) i];
            // A batch has to leave each voice's context as process does, not just write the same
            // samples.
            EXPECT_EQ (g.ctx.pitch, a.ctx.pitch);
            EXPECT_EQ (g.ctx.beatPosition, a.ctx.beatPosition);
            for (int j = 0; j < count; ++j)
                mismatches += sameBits (g.out[(size_t) j], a.out[(size_t) j]) ? 0 : 1;
        }
        // The right graphs run after all the main graphs, each taking over its twin's work when it can.
        if (tc.channel == 0)
            for (int i = 0; i < voices; ++i)
            {
                const int count = countOf (i);
                const auto& setup = tc.voices[(size_t) i];
                for (auto* v : { grouped[(size_t) i].get(), alone[(size_t) i].get() })
                {
                    // The right oscillator gets the very inputs, rows and pitches its main one was
                    // given for this stretch; only the context and the output differ.
                    const float* in[2] = { v->fm.data(), v->sync.data() };
                    v->right.process (v->rightOut.data(), in, 2, v->rows.data(), strideOf (setup), count,
                                      v->pitch.data(), v->beat.data(), v->rightCtx);
                }
                for (int j = 0; j < count; ++j)
                    rightMismatches += sameBits (grouped[(size_t) i]->rightOut[(size_t) j], alone[(size_t) i]->rightOut[(size_t) j])
                                           ? 0
                                           : 1;
            }
    }
    EXPECT_EQ (mismatches, 0);
    EXPECT_EQ (rightMismatches, 0);
    if (kt::simd::avx2())
    {
        // Checked both ways: a case with batches set to false fails if any of its 48 stretches ran
        // two voices together.
        EXPECT_EQ (takenTogether > 0, tc.batches) << "batches run";
    }
}

INSTANTIATE_TEST_SUITE_P (Batches, OscTogether, testing::ValuesIn (togetherCases));

// A right twin computed by a batch gives what a right graph computes on its own (not through its twin).
TEST (OscTogetherTwin, RightGraphsMatchLoneRightGraphs)
{
    constexpr int voices = 6, count = 64;
    std::vector<std::unique_ptr<TestVoice>> v;
    std::vector<std::unique_ptr<OscModule>> loneRight;
    std::vector<VoiceContext> loneCtx;
    const auto setups = uniform (voices, 1, 7);
    for (int i = 0; i < voices; ++i)
    {
        v.push_back (std::make_unique<TestVoice>());
        setUp (*v.back(), setups[(size_t) i], 0, i);
        // No twin is set here, so this oscillator has nothing to take over and must compute every
        // sample itself. That makes it the reference for the twins.
        loneRight.push_back (std::make_unique<OscModule>());
        loneRight.back()->prepare (48000.0);
        // The arguments must match those setUp uses for rightCtx, or the two right oscillators
        // would play different notes.
        loneCtx.push_back (test::makeContext (48000.0, setups[(size_t) i].note, 100u + (uint32_t) i, 1));
        loneRight.back()->noteOn (loneCtx.back(), v.back()->params.data(), false, true);
    }
    int mismatches = 0;
    std::vector<double> t ((size_t) voices, 0.0);
    for (int s = 0; s < 20; ++s)
    {
        std::vector<ProcessCall> calls;
        std::vector<const float*> inputs ((size_t) voices * 2);
        for (int i = 0; i < voices; ++i)
        {
            fillStretch (*v[(size_t) i], setups[(size_t) i], i, s, count, t[(size_t) i]);
            inputs[(size_t) i * 2] = v[(size_t) i]->fm.data();
            inputs[(size_t) i * 2 + 1] = v[(size_t) i]->sync.data();
            calls.push_back (callOf (*v[(size_t) i], setups[(size_t) i], inputs.data() + 2 * i, count));
        }
        int done = calls[0].instance->processTogether (calls.data(), voices);
        if (kt::simd::avx2())
        {
            EXPECT_EQ (done, voices);
        }
        // Runs whatever the batch did not take, which is all voices when it returned 0. Each main
        // oscillator must be done with the stretch before its right twin runs below.
        for (int k = done; k < voices; ++k)
            calls[(size_t) k].instance->process (calls[(size_t) k].out, calls[(size_t) k].inputs, 2, calls[(size_t) k].params, 0,
                                                 count, calls[(size_t) k].pitchAt, calls[(size_t) k].beatAt, *calls[(size_t) k].context);
        for (int i = 0; i < voices; ++i)
        {
            auto& tv = *v[(size_t) i];
            const float* in[2] = { tv.fm.data(), tv.sync.data() };
            std::vector<float> lone ((size_t) count);
            tv.right.process (tv.rightOut.data(), in, 2, tv.rows.data(), 0, count, tv.pitch.data(), tv.beat.data(), tv.rightCtx);
            loneRight[(size_t) i]->process (lone.data(), in, 2, tv.rows.data(), 0, count, tv.pitch.data(), tv.beat.data(),
                                            loneCtx[(size_t) i]);
            for (int j = 0; j < count; ++j)
                mismatches += sameBits (tv.rightOut[(size_t) j], lone[(size_t) j]) ? 0 : 1;
        }
    }
    EXPECT_EQ (mismatches, 0);
}

TEST (OscTogetherTwin, BatchDoesNotAllocate)
{
    constexpr int voices = 8, count = 64;
    std::vector<std::unique_ptr<TestVoice>> v;
    const auto setups = uniform (voices, 0, 7);
    std::vector<ProcessCall> calls;
    std::vector<const float*> inputs ((size_t) voices * 2);
    // One clock serves all voices, so each starts 64 samples after the one before. That has no
    // effect here, as these setups have no input that depends on t.
    double t = 0.0;
    for (int i = 0; i < voices; ++i)
    {
        v.push_back (std::make_unique<TestVoice>());
        setUp (*v.back(), setups[(size_t) i], 0, i);
        fillStretch (*v.back(), setups[(size_t) i], i, 1, count, t);
        inputs[(size_t) i * 2] = v.back()->fm.data();
        inputs[(size_t) i * 2 + 1] = v.back()->sync.data();
        calls.push_back (callOf (*v.back(), setups[(size_t) i], inputs.data() + 2 * i, count));
    }
    // Starts only after the voices, buffers and calls are built, since their allocations would be
    // counted too.
    test::AllocGuard guard;
    int done = 0;
    // The same calls are used again each time: the inputs stay as they are and the outputs are
    // overwritten.
    for (int n = 0; n < 50; ++n)
        done += calls[0].instance->processTogether (calls.data(), voices);
    EXPECT_EQ (guard.count(), 0u);
    // With AVX2 each of the 50 rounds must take all eight voices, 400 in total. This keeps the
    // allocation check from passing because no batch ran.
    EXPECT_EQ (done, kt::simd::avx2() ? 50 * voices : 0);
}
} // namespace
} // namespace kt
