#include "dsp/voice/FilterModule.h"
#include "patch/VoiceParams.h"
#include "dsp/blocks/LadderSteps.h"
#include "core/Avx2Dispatch.h"
#include "core/Lanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <limits>
#include <typeinfo>

namespace kt
{
namespace dsp
{
float LadderFilter::gainOf (float cutoff) const noexcept
{
    return (float) warpedGain (designedCutoff (cutoff, warp) * warp.piOverRate);
}

template <int C, int T>
inline float LadderFilter::step (float x, float driveGain) noexcept
{
    const float uIn = x * driveGain;
    const float G = g, oneMinusG = 1.0f - G;
    const float G2 = G * G, G4 = G2 * G2;
    const float S = G2 * G * oneMinusG * s[0] + G2 * oneMinusG * s[1] + G * oneMinusG * s[2] + oneMinusG * s[3];

    float u;
    if constexpr (C == 1)
    {
        const float kc = 0.9f * k;
        const float in = driveGain > 1.0f ? softClip (uIn) : uIn;
        u = (in - kc * S) / (1.0f + kc * G4);
    }
    else if constexpr (C == 2)
    {
        const float ka = 1.05f * k;
        const float fb = softClip (1.4f * S) / 1.4f;
        u = (uIn - ka * fb) / (1.0f + ka * G4);
        u = 0.12f * u * u + 1.3f * u;
        u = softClip (u);
    }
    else
    {
        u = softClip ((uIn - k * S) / (1.0f + k * G4));
    }

    const float y1 = s[0] + G * (u - s[0]);
    const float y2 = s[1] + G * (y1 - s[1]);
    const float y3 = s[2] + G * (y2 - s[2]);
    const float y4 = s[3] + G * (y3 - s[3]);
    s[0] = 2.0f * y1 - s[0];
    s[1] = 2.0f * y2 - s[1];
    s[2] = 2.0f * y3 - s[2];
    s[3] = 2.0f * y4 - s[3];

    const float comp = 1.0f + 0.5f * k;
    if constexpr (T == lowPass12)
        return y2 * comp;
    else if constexpr (T == lowPass24)
        return y4 * comp;
    else if constexpr (T == highPass12)
        return (u - 2.0f * y1 + y2) * comp;
    else if constexpr (T == bandPass12)
        return 2.0f * (y1 - y2) * comp;
    else if constexpr (T == highPass24)
        return (u - 4.0f * y1 + 6.0f * y2 - 4.0f * y3 + y4) * comp;
    else if constexpr (T == bandPass24)
        return 4.0f * (y2 - 2.0f * y3 + y4) * comp;
    else
        return (u - 2.0f * y1 + 2.0f * y2) * comp; // notch
}

template <int C>
float LadderFilter::processAs (int type, float x, float driveGain) noexcept
{
    switch (type)
    {
        case lowPass12: return step<C, lowPass12> (x, driveGain);
        case lowPass24: return step<C, lowPass24> (x, driveGain);
        case highPass12: return step<C, highPass12> (x, driveGain);
        case bandPass12: return step<C, bandPass12> (x, driveGain);
        case highPass24: return step<C, highPass24> (x, driveGain);
        case bandPass24: return step<C, bandPass24> (x, driveGain);
        default: return step<C, notch> (x, driveGain);
    }
}

float LadderFilter::process (int type, int character, float x, float driveGain) noexcept
{
    switch (character)
    {
        case 1: return processAs<1> (type, x, driveGain); // clean
        case 2: return processAs<2> (type, x, driveGain); // acid
        default: return processAs<0> (type, x, driveGain); // ladder
    }
}
} // namespace dsp

namespace
{
// A band-pass fed at most +-1 stays near +-1; coefficients that jump at audio rate can
// pump its state up without bound, so a band far beyond that starts again from silence.
float runawayGuard (dsp::BiquadStage& band, float y) noexcept
{
    if (std::abs (y) < 16.0f)
        return y;
    band.clearState();
    return 0.0f;
}

// mode choice ("lp24", "lp12", "hp12", "bp12", "hp24", "bp24", "notch") -> ladder response
constexpr int responseOfMode[7] = { 1, 0, 2, 3, 4, 5, 6 };
} // namespace

FilterModule::FilterModule() noexcept = default;

void FilterModule::prepare (double hostRate)
{
    halfRate = hostRate >= 88200.0;
    const double sampleRate = halfRate ? 0.5 * hostRate : hostRate;
    clearHalfRate();
    driven.setSampleRate (sampleRate);
    reference.setSampleRate (sampleRate);
    formantRate = sampleRate;
    formantDesigned = false;
    formantDesignsMade = 0;
    driven.clear();
    reference.clear();
    levelCoef = (float) (1.0 - std::exp (-1.0 / (0.08 * sampleRate)));
    share.params = nullptr;
}

void FilterModule::noteOn (VoiceContext&, const float*, bool, bool fresh)
{
    share.params = nullptr;
    if (! fresh)
        return;
    compensating = false;
    msReference = msDriven = 0.0f;
    formantCountdown = 0;
    clearHalfRate();
    driven.clear();
    reference.clear();
    for (auto& b : formant)
        b.clearState();
}

float FilterModule::compensate (float r, float d) noexcept
{
    msReference += (r * r - msReference) * levelCoef;
    msDriven += (d * d - msDriven) * levelCoef;
    const float gain = std::sqrt ((msReference + 1.0e-12f) / (msDriven + 1.0e-12f));
    return d * std::clamp (gain, 1.0f / 64.0f, 4.0f);
}

float FilterModule::tickAtRate (const float* inputs, const float* p, VoiceContext& ctx) noexcept
{
    const float x = inputs[0];
    share.params = nullptr;

    // 1. Cutoff with key tracking.
    const float cutoff = keyTrack (p[FilterParam::cutoff], p[FilterParam::keytrack], ctx.sources[1]);
    followDrive (p[FilterParam::drive]);

    // 2. Mode, truncated toward zero.
    const float modeValue = p[FilterParam::mode];
    int mode = std::isfinite (modeValue) ? (int) std::clamp (modeValue, -1.0f, 100.0f) : 0;
    if (mode < 0)
        mode = 0;
    if (mode >= 7)
        return formantTick (x, p, cutoff, driveGain);
    const int type = responseOfMode[mode];

    // 3-4. Coefficients and character.
    driven.update (cutoff, p[FilterParam::resonance]);
    const float characterValue = p[FilterParam::character];
    const int character = std::isfinite (characterValue) ? (int) std::clamp (characterValue, 0.0f, 2.0f) : 0;

    // 5-7. Drive, with the level held where the undriven filter would put it.
    if (driveGain <= 1.0f && ! compensating)
        return driven.process (type, character, x, driveGain);
    compensating = true;
    // Same cutoff and resonance as the driven ladder: take its design instead of computing it again.
    reference.g = driven.g;
    reference.k = driven.k;
    reference.cachedCutoff = driven.cachedCutoff;
    reference.cachedResonance = driven.cachedResonance;
    const float r = reference.process (type, character, x, 1.0f);
    const float d = driven.process (type, character, x, driveGain);
    return compensate (r, d);
}

namespace
{
// Four lanes, so that one ladder step is written once for one ladder (float) and for the reference
// and driven ladders side by side (lane 0 the reference, lane 1 the driven ladder), or for four
// voices, one to a lane.
using Lanes = simd::Lanes4;

int modeOf (float modeValue) noexcept
{
    int mode = std::isfinite (modeValue) ? (int) std::clamp (modeValue, -1.0f, 100.0f) : 0;
    return mode < 0 ? 0 : mode;
}

int characterOf (float characterValue) noexcept
{
    return std::isfinite (characterValue) ? (int) std::clamp (characterValue, 0.0f, 2.0f) : 0;
}

uint32_t bitsOf (float v) noexcept
{
    uint32_t b;
    std::memcpy (&b, &v, sizeof (b));
    return b;
}
} // namespace

const FilterModule::FormantDesign* FilterModule::keptFormantDesign (const FilterModule* source,
                                                                   const uint32_t* from) const noexcept
{
    if (source == nullptr || ! (source->formantRate == formantRate))
        return nullptr;
    const int kept = std::min (source->formantDesignsMade, formantDesignsKept);
    for (int n = 1; n <= kept; ++n)
    {
        const FormantDesign& d = source->formantDesigns[(source->formantDesignsMade - n) % formantDesignsKept];
        if (d.from[0] == from[0] && d.from[1] == from[1] && d.from[2] == from[2])
            return &d;
    }
    return nullptr;
}

void FilterModule::designFormants (const float* p, float cutoff) noexcept
{
    const uint32_t from[3] = { bitsOf (p[FilterParam::vowel]), bitsOf (cutoff), bitsOf (p[FilterParam::resonance]) };
    // An envelope or LFO on the vowel moves it on most refreshes, a macro hardly ever: the same values
    // make the same coefficients, so they stay.
    if (formantDesigned && from[0] == formantFrom[0] && from[1] == formantFrom[1] && from[2] == formantFrom[2])
        return;
    formantDesigned = true;
    std::memcpy (formantFrom, from, sizeof (from));

    const FilterModule* twinFilter = twin != nullptr && typeid (*twin) == typeid (FilterModule)
                                         ? static_cast<const FilterModule*> (twin)
                                         : nullptr;
    const FormantDesign* kept = keptFormantDesign (twinFilter, from);
    if (kept == nullptr)
        kept = keptFormantDesign (formantPeer, from);
    FormantDesign& made = formantDesigns[formantDesignsMade % formantDesignsKept];
    if (kept != nullptr)
        made = *kept; // always another filter's design: the twin's or the peer's
    else
    {
        const dsp::VowelFormants v = dsp::vowelAt (p[FilterParam::vowel]);
        float scale = std::sqrt (cutoff / 1000.0f);
        if (cutoff < 100.0f)
            scale = 0.31622776f;
        else if (cutoff > 10000.0f)
            scale = 3.1622777f;
        const float q = 4.0f + 16.0f * std::clamp (p[FilterParam::resonance], 0.0f, 1.0f);
        std::memcpy (made.from, from, sizeof (from));
        for (int i = 0; i < 3; ++i)
        {
            dsp::BiquadStage band;
            dsp::biquadCoefficients (band, dsp::biquadBandPass, formantRate, (double) (scale * v.freq[i]), q, 0.0);
            const float c[5] = { band.b0, band.b1, band.b2, band.a1, band.a2 };
            std::memcpy (made.coefficients[i], c, sizeof (c));
            made.gain[i] = v.level[i];
        }
    }
    // Past a full ring the count stays in [kept, 2 kept): the same slots, and no overflow.
    if (++formantDesignsMade >= 2 * formantDesignsKept)
        formantDesignsMade -= formantDesignsKept;
    for (int i = 0; i < 3; ++i)
    {
        const float* c = made.coefficients[i];
        formant[i].b0 = c[0];
        formant[i].b1 = c[1];
        formant[i].b2 = c[2];
        formant[i].a1 = c[3];
        formant[i].a2 = c[4];
        formantGain[i] = made.gain[i];
    }
}

float FilterModule::formantTick (float x, const float* p, float cutoff, float gainIn) noexcept
{
    if (--formantCountdown <= 0)
    {
        formantCountdown = 16;
        designFormants (p, cutoff);
    }

    const float in = dsp::softClip (x * gainIn);
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i)
        sum += formantGain[i] * runawayGuard (formant[i], formant[i].processLeft (in));
    const float out = 2.0f * sum;

    if (gainIn <= 1.0f && ! compensating)
        return out;
    compensating = true;
    const float ref = dsp::softClip (x);
    float refSum = 0.0f;
    for (int i = 0; i < 3; ++i)
        refSum += formantGain[i] * runawayGuard (formant[i], formant[i].processRight (ref));
    return compensate (2.0f * refSum, out);
}

namespace
{
// The left-hand states and coefficients of the three formant bands, one band to a lane (the fourth
// runs silent): every lane does BiquadStage::processLeft's operations.
struct FormantLanes
{
    Lanes b0, b1, b2, a1, a2, level, z1, z2;
};

FormantLanes formantLanesOf (const dsp::BiquadStage* bands, const float* levels) noexcept
{
    const auto lanes = [bands] (float dsp::BiquadStage::* field) noexcept
    { return Lanes (_mm_setr_ps (bands[0].*field, bands[1].*field, bands[2].*field, 0.0f)); };
    return { lanes (&dsp::BiquadStage::b0), lanes (&dsp::BiquadStage::b1), lanes (&dsp::BiquadStage::b2),
             lanes (&dsp::BiquadStage::a1), lanes (&dsp::BiquadStage::a2), Lanes (_mm_setr_ps (levels[0], levels[1], levels[2], 0.0f)),
             lanes (&dsp::BiquadStage::z1L), lanes (&dsp::BiquadStage::z2L) };
}

void storeFormantStates (const FormantLanes& f, dsp::BiquadStage* bands) noexcept
{
    alignas (16) float z1[4], z2[4];
    f.z1.store (z1);
    f.z2.store (z2);
    for (int i = 0; i < 3; ++i)
    {
        bands[i].z1L = z1[i];
        bands[i].z2L = z2[i];
    }
}

// One sample of the bands before the runaway guard, with the mask of the lanes that stay in range
// (a NaN is out of range).
inline __attribute__ ((always_inline)) Lanes formantBands (FormantLanes& f, float in, simd::Mask4& sane) noexcept
{
    const Lanes x (in);
    const Lanes y = f.b0 * x + f.z1;
    f.z1 = f.b1 * x - f.a1 * y + f.z2;
    f.z2 = f.b2 * x - f.a2 * y;
    sane = simd::abs (y) < Lanes (16.0f);
    return y;
}

// One sample of the bands: what each passes, levelled (band i in lane i, the fourth lane zero).
inline __attribute__ ((always_inline)) Lanes formantStep (FormantLanes& f, dsp::BiquadStage* bands, float in) noexcept
{
    simd::Mask4 sane;
    Lanes y = formantBands (f, in, sane);
    // runawayGuard in every lane: a band far beyond its range (or NaN) starts again from silence.
    if ((simd::maskBits (sane) & 7) != 7) [[unlikely]]
    {
        y = simd::keepWhere (sane, y);
        f.z1 = simd::keepWhere (sane, f.z1);
        f.z2 = simd::keepWhere (sane, f.z2);
        for (int i = 0; i < 3; ++i)
            if (((simd::maskBits (sane) >> i) & 1) == 0)
                bands[i].z1R = bands[i].z2R = 0.0f;
    }
    return f.level * y;
}

// The longest run of samples whose band inputs and outputs are worked out a run at a time.
constexpr int formantRun = maxVoiceStretch;

// The band inputs of a run: softClip ((0 + in) gain) four samples at a time, padded to a whole vector.
void formantInputs (const float* in, int count, float gain, float* clipped) noexcept
{
    alignas (16) float tail[4] {};
    for (int j = 0; j < count; j += 4)
    {
        const float* from = in + j;
        if (count - j < 4)
        {
            std::copy (in + j, in + count, tail);
            from = tail;
        }
        softClipOf ((Lanes (0.0f) + Lanes::loadu (from)) * gain).store (clipped + j);
    }
}

// The outputs of a run from its levelled band values (terms[4 j + i] of band i at sample j): twice
// ((0 + band 0) + band 1) + band 2, as formantTick adds them up, for four samples at a time.
void formantSums (const float* terms, int count, float* out) noexcept
{
    for (int j = 0; j < count; j += 4)
    {
        __m128 r0 = _mm_load_ps (terms + 4 * j), r1 = _mm_load_ps (terms + 4 * j + 4), r2 = _mm_load_ps (terms + 4 * j + 8),
               r3 = _mm_load_ps (terms + 4 * j + 12);
        _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
        const Lanes sum = ((Lanes (0.0f) + Lanes (r0)) + Lanes (r1)) + Lanes (r2);
        alignas (16) float v[4];
        (2.0f * sum).store (v);
        std::copy (v, v + std::min (4, count - j), out + j);
    }
}
} // namespace

void FilterModule::processFormant (float* out, const float* in, const float* params, int paramStride, int count,
                                   const double* pitchAt, const double* beatAt, VoiceContext& ctx) noexcept
{
    const float key = ctx.sources[1];
    const auto row = [params, paramStride] (int j) noexcept { return params + (size_t) j * (size_t) paramStride; };
    FormantLanes lanes = formantLanesOf (formant, formantGain);
    for (int j = 0; j < count;)
    {
        const float* p = row (j);
        followDrive (p[FilterParam::drive]);
        if (modeOf (p[FilterParam::mode]) < 7 || ! (driveGain <= 1.0f && ! compensating))
        {
            storeFormantStates (lanes, formant);
            ctx.pitch = pitchAt[j];
            ctx.beatPosition = beatAt[j];
            const float x = 0.0f + in[j];
            out[j] = tickAtRate (&x, p, ctx);
            lanes = formantLanesOf (formant, formantGain);
            ++j;
            continue;
        }
        // The samples from here whose mode and drive keep these bits run the bands alone (the drive
        // gain then stays, and so does the mode).
        int end = count;
        if (paramStride != 0)
        {
            const uint32_t modeBits = bitsOf (p[FilterParam::mode]), driveBits = bitsOf (p[FilterParam::drive]);
            end = j + 1;
            while (end < count && bitsOf (row (end)[FilterParam::mode]) == modeBits && bitsOf (row (end)[FilterParam::drive]) == driveBits)
                ++end;
        }
        const float gain = driveGain;
        while (j < end)
        {
            // The inputs of the run first and the sums last, each four samples at a time: only the
            // bands run sample by sample.
            const int run = std::min (end - j, formantRun);
            alignas (16) float clipped[formantRun];
            alignas (16) float terms[4 * (formantRun + 3)];
            formantInputs (in + j, run, gain, clipped);
            for (int k = 0; k < run;)
            {
                // formantTick's countdown: the sample that takes it to zero designs the bands first.
                if (formantCountdown <= 1)
                {
                    formantCountdown = 16;
                    const float* q = row (j + k);
                    designFormants (q, keyTrack (q[FilterParam::cutoff], q[FilterParam::keytrack], key));
                    const FormantLanes designed = formantLanesOf (formant, formantGain);
                    lanes = { designed.b0, designed.b1, designed.b2, designed.a1, designed.a2, designed.level, lanes.z1, lanes.z2 };
                    formantStep (lanes, formant, clipped[k]).store (terms + 4 * k);
                    ++k;
                    continue;
                }
                const int n = std::min (run - k, formantCountdown - 1);
                formantCountdown -= n;
                // The samples up to the next design without the guard's test and branch each sample;
                // should a band leave its range among them, they run again from where they started
                // with the guard.
                const Lanes z1 = lanes.z1, z2 = lanes.z2;
                simd::Mask4 allSane = simd::allLanes4();
                for (int i = k; i < k + n; ++i)
                {
                    simd::Mask4 sane;
                    const Lanes y = formantBands (lanes, clipped[i], sane);
                    allSane = allSane & sane;
                    (lanes.level * y).store (terms + 4 * i);
                }
                if ((simd::maskBits (allSane) & 7) != 7) [[unlikely]]
                {
                    lanes.z1 = z1;
                    lanes.z2 = z2;
                    for (int i = k; i < k + n; ++i)
                        formantStep (lanes, formant, clipped[i]).store (terms + 4 * i);
                }
                k += n;
            }
            for (int k = run; k < ((run + 3) & ~3); ++k)
                Lanes (0.0f).store (terms + 4 * k);
            formantSums (terms, run, out + j);
            j += run;
        }
    }
    storeFormantStates (lanes, formant);
    ctx.pitch = pitchAt[count - 1];
    ctx.beatPosition = beatAt[count - 1];
}

// A stretch whose parameters hold still, in the response and character of the loop: one design,
// then the bare ladder (or the reference and driven ladders side by side).
void FilterModule::followDrive (float driveDb) noexcept
{
    if (driveDb < lastDriveDb || driveDb > lastDriveDb)
    {
        lastDriveDb = driveDb;
        driveGain = dsp::dbToGain (driveDb);
    }
}

bool FilterModule::prepareHeld (const float* p, const VoiceContext& ctx) noexcept
{
    share.params = nullptr;
    const float cutoff = keyTrack (p[FilterParam::cutoff], p[FilterParam::keytrack], ctx.sources[1]);
    followDrive (p[FilterParam::drive]);
    driven.update (cutoff, p[FilterParam::resonance]);
    return driveGain <= 1.0f && ! compensating;
}

template <int C, int T>
__attribute__ ((optimize ("no-tree-slp-vectorize"))) void
FilterModule::processLadderHeld (float* out, const float* in, const float* p, int count, VoiceContext& ctx) noexcept
{
    const bool paired = ! prepareHeld (p, ctx);
    if (paired)
    {
        compensating = true;
        reference.g = driven.g;
        reference.k = driven.k;
        reference.cachedCutoff = driven.cachedCutoff;
        reference.cachedResonance = driven.cachedResonance;
    }
    const dsp::AlongLadders held { nullptr, nullptr, count, in, out, driveGain, levelCoef, &reference, &driven, &msReference, &msDriven };
    if (simd::avx2())
        dsp::runAlongWide (C, T, paired, true, held);
    else if (paired)
        runHeldAlong<C, T, true> (held);
    else
        runHeldAlong<C, T, false> (held);
}

int FilterModule::designRun (const float* params, int paramStride, int first, int count, float key, float* gs,
                             float* ks) noexcept
{
    const auto row = [params, paramStride] (int j) noexcept { return params + (size_t) j * (size_t) paramStride; };
    const float* p0 = row (first);
    const uint32_t modeBits = bitsOf (p0[FilterParam::mode]), characterBits = bitsOf (p0[FilterParam::character]),
                   driveBits = bitsOf (p0[FilterParam::drive]);

    // One sample as update makes it; false where mode, character or drive leave the bits of the first.
    const auto designOne = [&] (int i) noexcept
    {
        const float* p = row (first + i);
        if (bitsOf (p[FilterParam::mode]) != modeBits || bitsOf (p[FilterParam::character]) != characterBits
            || bitsOf (p[FilterParam::drive]) != driveBits)
            return false;
        const float cutoff = keyTrack (p[FilterParam::cutoff], p[FilterParam::keytrack], key);
        driven.update (cutoff, p[FilterParam::resonance]);
        gs[i] = driven.g;
        ks[i] = driven.k;
        return true;
    };
    // Whole groups of samples side by side (designAlong); a group they leave goes sample by sample,
    // which ends the run where mode, character or drive moved, or takes the tracker's new power.
    const uint32_t same[3] = { modeBits, characterBits, driveBits };
    const bool wide = simd::avx2();
    const int group = wide ? 8 : 4;
    int n = 0;
    while (n < count)
    {
        const float* from = row (first + n);
        n += wide ? dsp::designAlongWide (from, paramStride, count - n, key, same, driven, keyTrack, gs + n, ks + n)
                  : designAlong<Lanes> (from, (size_t) paramStride, count - n, key, same, driven, keyTrack, gs + n, ks + n);
        const int end = std::min (count, n + group);
        while (n < end && designOne (n))
            ++n;
        if (n < end)
            break; // mode, character or drive moved
    }
    for (int i = n; i < ((n + 3) & ~3); ++i)
        gs[i] = ks[i] = 0.0f;
    return n;
}

// The leading samples [first, first + count) of a stretch of per-sample parameters, as long as mode,
// character and drive stay those of sample `first` (which must be this loop's): the designs of all
// of them first, their constants four samples at a time, then the ladder alone. Returns how many
// samples it did.
template <int C, int T>
int FilterModule::processLadderRun (float* out, const float* in, const float* params, int paramStride, int first,
                                    int count, float key) noexcept
{
    constexpr int maxRun = maxStretch;
    count = std::min (count, maxRun);
    const float* p0 = params + (size_t) first * (size_t) paramStride;
    const int mode0 = modeOf (p0[FilterParam::mode]);
    if (count <= 0 || mode0 >= 7 || responseOfMode[mode0] != T || characterOf (p0[FilterParam::character]) != C)
        return 0;
    // Designs, sample by sample.
    alignas (16) float gs[maxRun + 4], ks[maxRun + 4];
    const int n = designRun (params, paramStride, first, count, key, gs, ks);

    // Then the ladder alone, or the reference and driven ladders side by side.
    followDrive (p0[FilterParam::drive]);
    const bool paired = ! (driveGain <= 1.0f && ! compensating);
    compensating = paired;
    const dsp::AlongLadders along { gs, ks, n, in + first, out + first, driveGain, levelCoef, &reference, &driven, &msReference, &msDriven };
    if (simd::avx2())
        dsp::runAlongWide (C, T, paired, false, along);
    else if (paired)
        runAlong<C, T, true> (along);
    else
        runAlong<C, T, false> (along);
    if (! paired)
        return n;
    reference.g = driven.g;
    reference.k = driven.k;
    reference.cachedCutoff = driven.cachedCutoff;
    reference.cachedResonance = driven.cachedResonance;
    return n;
}

// tick over a stretch of per-sample parameters for one character and response: samples whose mode
// or character differ (or the formant modes) go through tick itself.
template <int C, int T>
__attribute__ ((optimize ("no-tree-slp-vectorize"))) void FilterModule::processLadder (float* out, const float* in, const float* params, int paramStride, int count,
                                  const double* pitchAt, const double* beatAt, VoiceContext& ctx) noexcept
{
    if (paramStride == 0)
    {
        processLadderHeld<C, T> (out, in, params, count, ctx);
        ctx.pitch = pitchAt[count - 1];
        ctx.beatPosition = beatAt[count - 1];
        return;
    }

    const float key = ctx.sources[1];
    int start = 0;
    while (start < count)
    {
        const int want = std::min (count - start, maxStretch);
        const int done = processLadderRun<C, T> (out, in, params, paramStride, start, want, key);
        start += done;
        if (done < want)
            break;
    }
    if (start == count)
    {
        ctx.pitch = pitchAt[count - 1];
        ctx.beatPosition = beatAt[count - 1];
        return;
    }

    // The rest sample by sample.
    uint32_t modeBits = bitsOf (params[(size_t) start * (size_t) paramStride]) ^ 1u, characterBits = 0;
    bool mine = false; // the mode and character of modeBits / characterBits are those of this loop

    LadderConsts<float> q;
    LadderConsts<Lanes> qv;
    const float coef = levelCoef;
    // Until the compensation starts the driven ladder runs alone (sd); from then on the pair does.
    LadderState<float> sd = stateOf (driven);
    LadderPair pr {};
    bool paired = compensating;
    if (paired)
        pr = pairFrom (reference, driven, msReference, msDriven);
    // The constants of the current design, for the ladder that runs.
    const auto refreshConsts = [&]
    {
        if (paired)
            qv = ladderConsts<C, Lanes> (driven.g, driven.k);
        else
            q = ladderConsts<C, float> (driven.g, driven.k);
    };
    refreshConsts();
    bool copyDesign = false;
    const auto copyDesignToReference = [&]
    {
        if (! copyDesign)
            return;
        reference.g = driven.g;
        reference.k = driven.k;
        reference.cachedCutoff = driven.cachedCutoff;
        reference.cachedResonance = driven.cachedResonance;
        copyDesign = false;
    };

    for (int j = start; j < count; ++j)
    {
        const float* p = params + (size_t) j * (size_t) paramStride;
        const float x = 0.0f + in[j];

        if (bitsOf (p[FilterParam::mode]) != modeBits || bitsOf (p[FilterParam::character]) != characterBits)
        {
            modeBits = bitsOf (p[FilterParam::mode]);
            characterBits = bitsOf (p[FilterParam::character]);
            const int mode = modeOf (p[FilterParam::mode]);
            mine = mode < 7 && responseOfMode[mode] == T && characterOf (p[FilterParam::character]) == C;
        }
        if (! mine)
        {
            if (paired)
                pairTo (pr, reference, driven, msReference, msDriven);
            else
                storeState (driven, sd);
            copyDesignToReference();
            ctx.pitch = pitchAt[j];
            ctx.beatPosition = beatAt[j];
            out[j] = tickAtRate (&x, p, ctx);
            paired = compensating;
            if (paired)
                pr = pairFrom (reference, driven, msReference, msDriven);
            else
                sd = stateOf (driven);
            refreshConsts();
            continue;
        }

        const float cutoff = keyTrack (p[FilterParam::cutoff], p[FilterParam::keytrack], key);

        followDrive (p[FilterParam::drive]);

        const float resonance = p[FilterParam::resonance];
        if (driven.update (cutoff, resonance))
            refreshConsts();

        if (driveGain <= 1.0f && ! compensating)
        {
            out[j] = ladderStep<C, T, float> (q, sd, x, driveGain);
            continue;
        }
        if (! paired)
        {
            storeState (driven, sd);
            pr = pairFrom (reference, driven, msReference, msDriven);
            paired = true;
            refreshConsts();
        }
        compensating = true;
        copyDesign = true;
        out[j] = pairStep<C, T> (qv, pr, x, pairOf (1.0f, driveGain), coef);
    }

    if (paired)
        pairTo (pr, reference, driven, msReference, msDriven);
    else
        storeState (driven, sd);
    copyDesignToReference();
    ctx.pitch = pitchAt[count - 1];
    ctx.beatPosition = beatAt[count - 1];
}

namespace
{
// The loop of the held, undriven ladder for up to four filters of other voices at once, one per lane:
// every lane does exactly the single ladder's arithmetic.
template <int C, int T>
void runLadderLanes (FilterModule* const* filters, dsp::LadderFilter* const* ladders, int lanes, float* const* outs,
                     const float* const* ins, int count) noexcept
{
    alignas (16) float g[4], k[4], gain[4], s[4][4];
    for (int i = 0; i < 4; ++i)
    {
        const int from = i < lanes ? i : 0; // spare lanes repeat the first filter; their results are dropped
        g[i] = ladders[from]->g;
        k[i] = ladders[from]->k;
        gain[i] = filters[from]->heldDriveGain();
        for (int m = 0; m < 4; ++m)
            s[m][i] = ladders[from]->s[m];
    }
    const auto q = ladderConsts<C, Lanes> (Lanes (_mm_load_ps (g)), Lanes (_mm_load_ps (k)));
    LadderState<Lanes> st { Lanes (_mm_load_ps (s[0])), Lanes (_mm_load_ps (s[1])), Lanes (_mm_load_ps (s[2])),
                            Lanes (_mm_load_ps (s[3])) };
    const Lanes gains (_mm_load_ps (gain));
    const Lanes zero (0.0f);
    const float* in0 = ins[0];
    const float* in1 = ins[lanes > 1 ? 1 : 0];
    const float* in2 = ins[lanes > 2 ? 2 : 0];
    const float* in3 = ins[lanes > 3 ? 3 : 0];
    alignas (16) float y[4];
    for (int j = 0; j < count; ++j)
    {
        const Lanes x = zero + Lanes (_mm_setr_ps (in0[j], in1[j], in2[j], in3[j]));
        _mm_store_ps (y, ladderStep<C, T> (q, st, x, gains).v);
        for (int i = 0; i < lanes; ++i)
            outs[i][j] = y[i];
    }
    _mm_store_ps (s[0], st.s0.v);
    _mm_store_ps (s[1], st.s1.v);
    _mm_store_ps (s[2], st.s2.v);
    _mm_store_ps (s[3], st.s3.v);
    for (int i = 0; i < lanes; ++i)
        for (int m = 0; m < 4; ++m)
            ladders[i]->s[m] = s[m][i];
}
} // namespace

namespace
{
// The ladder loop of a stretch of per-sample designs for filters of several voices at once. Bare:
// up to four undriven ladders, one per lane. Paired: two voices' reference and driven ladders
// (lanes 0, 1 the first voice's, 2, 3 the second's), each voice with its own level compensation.
template <int C, int T, bool paired>
void runRowLanes (FilterModule* const* filters, int voices, float* const* outs, const float* const* ins,
                  const float (*gs)[FilterModule::maxStretch + 4], const float (*ks)[FilterModule::maxStretch + 4], int count) noexcept
{
    // Which voice each lane belongs to (spare lanes repeat a voice; their results are dropped).
    int of[4];
    for (int l = 0; l < 4; ++l)
        of[l] = paired ? std::min (l / 2, voices - 1) : std::min (l, voices - 1);
    alignas (16) float s[4][4], ms[4] {}, gain[4], coefs[4];
    for (int l = 0; l < 4; ++l)
    {
        auto& f = *filters[of[l]];
        const dsp::LadderFilter& ladder = paired && (l % 2 == 0) ? f.referenceLadder() : f.drivenLadder();
        for (int m = 0; m < 4; ++m)
            s[m][l] = ladder.s[m];
        coefs[l] = f.compensationCoef();
        if constexpr (paired)
        {
            ms[l] = l % 2 == 0 ? f.referenceLevel() : f.drivenLevel();
            gain[l] = l % 2 == 0 ? 1.0f : f.heldDriveGain();
        }
        else
        {
            gain[l] = f.heldDriveGain();
        }
    }
    LadderState<Lanes> st { Lanes (_mm_load_ps (s[0])), Lanes (_mm_load_ps (s[1])), Lanes (_mm_load_ps (s[2])),
                            Lanes (_mm_load_ps (s[3])) };
    Lanes level (_mm_load_ps (ms));
    const Lanes gains (_mm_load_ps (gain));
    const Lanes coef (_mm_load_ps (coefs));
    const Lanes zero (0.0f);
    const float* in[4] = { ins[of[0]], ins[of[1]], ins[of[2]], ins[of[3]] };
    const float* g[4] = { gs[of[0]], gs[of[1]], gs[of[2]], gs[of[3]] };
    const float* k[4] = { ks[of[0]], ks[of[1]], ks[of[2]], ks[of[3]] };
    alignas (16) float y[4], m[4];
    for (int j = 0; j < count; ++j)
    {
        const auto q = ladderConsts<C, Lanes> (Lanes (_mm_setr_ps (g[0][j], g[1][j], g[2][j], g[3][j])),
                                                 Lanes (_mm_setr_ps (k[0][j], k[1][j], k[2][j], k[3][j])));
        const Lanes x = zero + Lanes (_mm_setr_ps (in[0][j], in[1][j], in[2][j], in[3][j]));
        const Lanes out = ladderStep<C, T> (q, st, x, gains);
        _mm_store_ps (y, out.v);
        if constexpr (paired)
        {
            level = level + (out * out - level) * coef;
            _mm_store_ps (m, level.v);
            for (int v = 0; v < voices; ++v)
            {
                const float msRef = m[2 * v], msDrv = m[2 * v + 1];
                const float gainNow = std::sqrt ((msRef + 1.0e-12f) / (msDrv + 1.0e-12f));
                outs[v][j] = y[2 * v + 1] * std::clamp (gainNow, 1.0f / 64.0f, 4.0f);
            }
        }
        else
        {
            for (int v = 0; v < voices; ++v)
                outs[v][j] = y[v];
        }
    }
    _mm_store_ps (s[0], st.s0.v);
    _mm_store_ps (s[1], st.s1.v);
    _mm_store_ps (s[2], st.s2.v);
    _mm_store_ps (s[3], st.s3.v);
    _mm_store_ps (ms, level.v);
    for (int l = 0; l < (paired ? 2 * voices : voices); ++l)
    {
        auto& f = *filters[of[l]];
        dsp::LadderFilter& ladder = paired && (l % 2 == 0) ? f.referenceLadder() : f.drivenLadder();
        for (int mIndex = 0; mIndex < 4; ++mIndex)
            ladder.s[mIndex] = s[mIndex][l];
        if constexpr (paired)
            (l % 2 == 0 ? f.referenceLevel() : f.drivenLevel()) = ms[l];
    }
}
} // namespace

void FilterModule::designState (float* to) const noexcept
{
    to[0] = driven.g;
    to[1] = driven.k;
    to[2] = driven.cachedCutoff;
    to[3] = driven.cachedResonance;
}

void FilterModule::setDesignState (const float* from) noexcept
{
    driven.g = from[0];
    driven.k = from[1];
    driven.cachedCutoff = from[2];
    driven.cachedResonance = from[3];
}

const FilterModule::DesignShare* FilterModule::twinDesigns (const float* params, int count, int stride,
                                                            float key) const noexcept
{
    // The same rows (the same memory, written once for both graphs), key, rate and design to start
    // from give the same designs sample by sample.
    if (twin == nullptr || typeid (*twin) != typeid (FilterModule))
        return nullptr;
    const auto& t = static_cast<const FilterModule&> (*twin);
    const DesignShare& s = t.share;
    if (s.params == nullptr || s.params != params || s.count != count || s.stride != stride || bitsOf (s.key) != bitsOf (key)
        || ! (t.driven.sampleRate == driven.sampleRate))
        return nullptr;
    float now[4];
    designState (now);
    for (int i = 0; i < 4; ++i)
        if (bitsOf (now[i]) != bitsOf (s.before[i]))
            return nullptr;
    return &s;
}

bool FilterModule::takeTwinDesignsWide (const dsp::WideDesign& d, FilterModule* const* filters, float (*gs)[8],
                                        float (*ks)[8], bool& redesigned) noexcept
{
    const DesignShare* shares[8] {};
    int moved = 0;
    for (int v = 0; v < d.lanes; ++v)
    {
        if ((shares[v] = filters[v]->twinDesigns (d.params[v], d.count, d.stride, d.key[v])) == nullptr)
            return false;
        moved += shares[v]->redesigned ? 1 : 0;
    }
    // Designs that held still kept no rows: every row is the design each ladder has. A mix of both is
    // worked out again.
    if (moved == 0)
    {
        alignas (16) float g[8], k[8];
        for (int l = 0; l < 8; ++l)
        {
            const dsp::LadderFilter& f = filters[l < d.lanes ? l : 0]->driven;
            g[l] = f.g;
            k[l] = f.k;
        }
        for (int j = 0; j < d.count; ++j)
            for (int l = 0; l < 8; ++l)
            {
                gs[j][l] = g[l];
                ks[j][l] = k[l];
            }
        redesigned = false;
        return true;
    }
    if (moved != d.lanes)
        return false;
    redesigned = true;
    // Spare lanes repeat voice 0, as the designs would.
    const float* g[8];
    const float* k[8];
    for (int l = 0; l < 8; ++l)
    {
        const DesignShare& s = *shares[l < d.lanes ? l : 0];
        g[l] = s.g;
        k[l] = s.k;
    }
    dsp::rowsFromSignals (g, d.count, gs);
    dsp::rowsFromSignals (k, d.count, ks);
    for (int v = 0; v < d.lanes; ++v)
        filters[v]->setDesignState (shares[v]->after);
    return true;
}

int FilterModule::designEachWide (const dsp::WideDesign& d, FilterModule* const* filters, float (*gs)[8], float (*ks)[8],
                                  bool& redesigned) noexcept
{
    alignas (16) float g[designEachMost][maxStretch + 4], k[designEachMost][maxStretch + 4];
    const int lanes = std::min (d.lanes, designEachMost);
    uint32_t moved = 0; // the bits of any row that differ from the design before
    int taken = 0;
    for (; taken < lanes; ++taken)
    {
        FilterModule& f = *filters[taken];
        const uint32_t g0 = bitsOf (f.driven.g), k0 = bitsOf (f.driven.k);
        if (f.designRun (d.params[taken], d.stride, 0, d.count, d.key[taken], g[taken], k[taken]) != d.count)
        {
            // Its mode, character or drive moved: it keeps its design, as do the voices after it.
            f.setDesignState (f.share.before);
            break;
        }
        for (int j = 0; j < d.count; ++j)
            moved |= (bitsOf (g[taken][j]) ^ g0) | (bitsOf (k[taken][j]) ^ k0);
    }
    redesigned = moved != 0;
    if (taken == 0 || ! redesigned)
        return taken;
    // Spare lanes repeat voice 0.
    const float* gFrom[8];
    const float* kFrom[8];
    for (int l = 0; l < 8; ++l)
    {
        gFrom[l] = g[l < taken ? l : 0];
        kFrom[l] = k[l < taken ? l : 0];
    }
    dsp::rowsFromSignals (gFrom, d.count, gs);
    dsp::rowsFromSignals (kFrom, d.count, ks);
    return taken;
}

void FilterModule::keepDesignsWide (FilterModule* const* filters, const ProcessCall* calls, int voices,
                                    const float (*gs)[8], const float (*ks)[8], bool redesigned) noexcept
{
    float* g[8];
    float* k[8];
    int kept = 0;
    for (int v = 0; v < voices; ++v)
    {
        auto& f = *filters[v];
        f.share.params = nullptr;
        if (calls[v].context->channel != 0 || kept != v)
            continue;
        g[kept] = f.share.g;
        k[kept] = f.share.k;
        ++kept;
    }
    if (kept == 0)
        return;
    if (redesigned)
    {
        dsp::signalsFromRows (gs, calls[0].count, g, kept);
        dsp::signalsFromRows (ks, calls[0].count, k, kept);
    }
    for (int v = 0; v < kept; ++v)
    {
        auto& f = *filters[v];
        const auto& c = calls[v];
        f.share.redesigned = redesigned;
        f.share.params = c.params;
        f.share.count = c.count;
        f.share.stride = c.paramStride;
        f.share.key = c.context->sources[1];
        f.designState (f.share.after);
    }
}

// After a grouped run of per-sample designs: a driven pair's reference ladder takes the design its
// driven ladder ended with, and each voice's context the pitch and beat of its last sample.
void FilterModule::finishRows (FilterModule* const* filters, const ProcessCall* calls, int voices, bool paired) noexcept
{
    for (int v = 0; v < voices; ++v)
    {
        auto& f = *filters[v];
        if (paired)
        {
            f.reference.g = f.driven.g;
            f.reference.k = f.driven.k;
            f.reference.cachedCutoff = f.driven.cachedCutoff;
            f.reference.cachedResonance = f.driven.cachedResonance;
        }
        const auto& c = calls[v];
        c.context->pitch = c.pitchAt[c.count - 1];
        c.context->beatPosition = c.beatAt[c.count - 1];
    }
}

int FilterModule::processRowsTogether (const ProcessCall* calls, int count) noexcept
{
    // Stretches of per-sample parameters (a modulated cutoff) whose mode, character and drive hold
    // still: each voice makes its designs, then the ladders run side by side.
    const auto rowsResponse = [] (const ProcessCall& c, int& character) -> int
    {
        if (c.paramStride == 0 || c.numInputs < 1 || c.count <= 0 || c.count > maxStretch || c.instance == nullptr
            || typeid (*c.instance) != typeid (FilterModule))
            return -1;
        const int mode = modeOf (c.params[FilterParam::mode]);
        if (mode >= 7)
            return -1;
        character = characterOf (c.params[FilterParam::character]);
        return responseOfMode[mode];
    };
    int character = 0;
    const int response = rowsResponse (calls[0], character);
    if (response < 0)
        return 0;
    if (simd::avx2())
        return processRowsWide (calls, count, character, response);

    alignas (16) float gs[4][maxStretch + 4], ks[4][maxStretch + 4];
    FilterModule* filters[4];
    float* outs[4];
    const float* ins[4];
    int voices = 0;
    bool paired = false;
    const int stretch = calls[0].count;
    for (; voices < 4 && voices < count; ++voices)
    {
        const auto& c = calls[voices];
        int otherCharacter = 0;
        if (rowsResponse (c, otherCharacter) != response || otherCharacter != character || c.count != stretch)
            break;
        auto* f = static_cast<FilterModule*> (c.instance);
        f->share.params = nullptr; // nothing kept for a twin on this path
        // What its own process would do first (and then find done): the drive gain and the designs
        // (independent of each other).
        f->followDrive (c.params[FilterParam::drive]);
        const bool pairs = ! (f->driveGain <= 1.0f && ! f->compensating);
        if (voices == 0)
            paired = pairs;
        if (pairs != paired || (paired && voices == 2))
            break;
        if (f->designRun (c.params, c.paramStride, 0, stretch, c.context->sources[1], gs[voices], ks[voices]) != stretch)
            break;
        filters[voices] = f;
        outs[voices] = c.out;
        ins[voices] = c.inputs[0];
    }
    if (voices < 2)
        return 0;

    if (paired)
        for (int v = 0; v < voices; ++v)
            filters[v]->compensating = true;
    using Run = void (*) (FilterModule* const*, int, float* const*, const float* const*, const float (*)[maxStretch + 4],
                          const float (*)[maxStretch + 4], int) noexcept;
    static constexpr Run bare[3][7] {
        { &runRowLanes<0, 0, false>, &runRowLanes<0, 1, false>, &runRowLanes<0, 2, false>, &runRowLanes<0, 3, false>,
          &runRowLanes<0, 4, false>, &runRowLanes<0, 5, false>, &runRowLanes<0, 6, false> },
        { &runRowLanes<1, 0, false>, &runRowLanes<1, 1, false>, &runRowLanes<1, 2, false>, &runRowLanes<1, 3, false>,
          &runRowLanes<1, 4, false>, &runRowLanes<1, 5, false>, &runRowLanes<1, 6, false> },
        { &runRowLanes<2, 0, false>, &runRowLanes<2, 1, false>, &runRowLanes<2, 2, false>, &runRowLanes<2, 3, false>,
          &runRowLanes<2, 4, false>, &runRowLanes<2, 5, false>, &runRowLanes<2, 6, false> }
    };
    static constexpr Run pairs[3][7] {
        { &runRowLanes<0, 0, true>, &runRowLanes<0, 1, true>, &runRowLanes<0, 2, true>, &runRowLanes<0, 3, true>,
          &runRowLanes<0, 4, true>, &runRowLanes<0, 5, true>, &runRowLanes<0, 6, true> },
        { &runRowLanes<1, 0, true>, &runRowLanes<1, 1, true>, &runRowLanes<1, 2, true>, &runRowLanes<1, 3, true>,
          &runRowLanes<1, 4, true>, &runRowLanes<1, 5, true>, &runRowLanes<1, 6, true> },
        { &runRowLanes<2, 0, true>, &runRowLanes<2, 1, true>, &runRowLanes<2, 2, true>, &runRowLanes<2, 3, true>,
          &runRowLanes<2, 4, true>, &runRowLanes<2, 5, true>, &runRowLanes<2, 6, true> }
    };
    (paired ? pairs : bare)[character][response](filters, voices, outs, ins, gs, ks, stretch);
    finishRows (filters, calls, voices, paired);
    return voices;
}


int FilterModule::processRowsWide (const ProcessCall* calls, int count, int character, int response) noexcept
{
    // As processRowsTogether, up to eight voices a vector: the designs of all of them side by side,
    // then their ladders (pairs of reference and driven ladders for four voices a vector).
    dsp::WideDesign d;
    dsp::WideLadders w;
    FilterModule* filters[8];
    const int stretch = calls[0].count;
    int voices = 0;
    bool paired = false;
    for (; voices < 8 && voices < count; ++voices)
    {
        const auto& c = calls[voices];
        if (c.paramStride == 0 || c.numInputs < 1 || c.count != stretch || c.instance == nullptr
            || typeid (*c.instance) != typeid (FilterModule))
            break;
        const int mode = modeOf (c.params[FilterParam::mode]);
        if (mode >= 7 || responseOfMode[mode] != response || characterOf (c.params[FilterParam::character]) != character)
            break;
        auto* f = static_cast<FilterModule*> (c.instance);
        if (voices > 0 && ! (f->driven.sampleRate == filters[0]->driven.sampleRate))
            break;
        // What its own process would do first: the drive gain.
        f->followDrive (c.params[FilterParam::drive]);
        const bool pairs = ! (f->driveGain <= 1.0f && ! f->compensating);
        if (voices == 0)
            paired = pairs;
        if (pairs != paired)
            break;
        // Nothing kept for a twin until this stretch's designs are.
        f->share.params = nullptr;
        f->designState (f->share.before);
        d.params[voices] = c.params;
        d.ladder[voices] = &f->driven;
        d.key[voices] = c.context->sources[1];
        w.reference[voices] = &f->reference;
        w.driven[voices] = &f->driven;
        w.msReference[voices] = &f->msReference;
        w.msDriven[voices] = &f->msDriven;
        w.driveGain[voices] = f->driveGain;
        w.coef[voices] = f->levelCoef;
        w.in[voices] = c.inputs[0];
        w.out[voices] = c.out;
        filters[voices] = f;
    }
    if (voices < 2)
        return 0;
    d.lanes = voices;
    d.count = stretch;
    d.stride = calls[0].paramStride;
    d.warp = filters[0]->driven.warp;
    for (int v = 1; v < voices; ++v)
        if (calls[v].paramStride != d.stride)
        {
            d.lanes = v;
            break;
        }
    if (d.lanes < 2)
        return 0;

    alignas (32) float gs[maxStretch][8], ks[maxStretch][8];
    bool redesigned = true;
    const int taken = takeTwinDesignsWide (d, filters, gs, ks, redesigned) ? d.lanes
                      : d.lanes <= designEachMost                      ? designEachWide (d, filters, gs, ks, redesigned)
                                                                       : dsp::designWide (d, gs, ks, redesigned);
    if (taken <= 0)
        return 0;
    keepDesignsWide (filters, calls, taken, gs, ks, redesigned);
    w.voices = taken;
    w.count = stretch;
    if (paired)
        for (int v = 0; v < taken; ++v)
            filters[v]->compensating = true;
    // Designs that held still over the stretch: each ladder runs with its own held design (the
    // same constants that every row would give).
    if (! paired && ! redesigned)
        dsp::runWideHeld (character, response, w);
    else
        dsp::runWideRows (character, response, paired, w, gs, ks);
    finishRows (filters, calls, taken, paired);
    return taken;
}

int FilterModule::processHeldWide (const ProcessCall* calls, int count, int character, int response) noexcept
{
    // As processTogether, up to eight voices a vector.
    dsp::WideLadders w;
    int lanes = 0;
    for (; lanes < 8 && lanes < count; ++lanes)
    {
        const auto& c = calls[lanes];
        if (c.paramStride != 0 || c.numInputs < 1 || c.count != calls[0].count || c.instance == nullptr
            || typeid (*c.instance) != typeid (FilterModule))
            break;
        const int mode = modeOf (c.params[FilterParam::mode]);
        if (mode >= 7 || responseOfMode[mode] != response || characterOf (c.params[FilterParam::character]) != character)
            break;
        auto* f = static_cast<FilterModule*> (c.instance);
        // Only the design and drive of the call (what its own process does first, and would find done).
        if (! f->prepareHeld (c.params, *c.context))
            break;
        w.driven[lanes] = &f->driven;
        w.driveGain[lanes] = f->driveGain;
        w.in[lanes] = c.inputs[0];
        w.out[lanes] = c.out;
    }
    if (lanes < 2)
        return 0;
    w.voices = lanes;
    w.count = calls[0].count;
    dsp::runWideHeld (character, response, w);
    for (int i = 0; i < lanes; ++i)
    {
        const auto& c = calls[i];
        c.context->pitch = c.pitchAt[c.count - 1];
        c.context->beatPosition = c.beatAt[c.count - 1];
    }
    return lanes;
}

int FilterModule::processFormantsTogether (const ProcessCall* calls, int count) noexcept
{
    const auto formantCall = [] (const ProcessCall& c) noexcept
    {
        return c.numInputs >= 1 && c.count > 0 && c.instance != nullptr && typeid (*c.instance) == typeid (FilterModule)
               && modeOf (c.params[FilterParam::mode]) >= 7;
    };
    int n = 0;
    while (n < count && formantCall (calls[n]))
        ++n;
    if (n < 2)
        return 0;
    const FilterModule* before = nullptr;
    for (int i = 0; i < n; ++i)
    {
        const auto& c = calls[i];
        auto* f = static_cast<FilterModule*> (c.instance);
        f->formantPeer = before;
        f->processAtRate (c.out, c.inputs, c.numInputs, c.params, c.paramStride, c.count, c.pitchAt, c.beatAt, *c.context);
        f->formantPeer = nullptr;
        before = f;
    }
    return n;
}

int FilterModule::processTogetherAtRate (const ProcessCall* calls, int count) noexcept
{
    if (calls[0].numInputs >= 1 && calls[0].count > 0 && modeOf (calls[0].params[FilterParam::mode]) >= 7)
        return processFormantsTogether (calls, count);
    if (calls[0].paramStride != 0)
        return processRowsTogether (calls, count);

    // Filters of several voices whose parameters hold still, with the same response and character
    // and no drive compensation, run their ladders side by side: a ladder is one long chain of
    // dependent steps, so four of them take hardly longer than one.
    const auto heldResponse = [] (const ProcessCall& c, int& character) -> int
    {
        if (c.paramStride != 0 || c.numInputs < 1 || c.count <= 0 || c.instance == nullptr
            || typeid (*c.instance) != typeid (FilterModule))
            return -1;
        const float modeValue = c.params[FilterParam::mode];
        int mode = std::isfinite (modeValue) ? (int) std::clamp (modeValue, -1.0f, 100.0f) : 0;
        if (mode < 0)
            mode = 0;
        if (mode >= 7)
            return -1;
        const float characterValue = c.params[FilterParam::character];
        character = std::isfinite (characterValue) ? (int) std::clamp (characterValue, 0.0f, 2.0f) : 0;
        return responseOfMode[mode];
    };
    int character = 0;
    const int response = heldResponse (calls[0], character);
    if (response < 0)
        return 0;
    if (simd::avx2())
        return processHeldWide (calls, count, character, response);

    FilterModule* filters[4];
    dsp::LadderFilter* ladders[4];
    float* outs[4];
    const float* ins[4];
    int lanes = 0;
    for (; lanes < 4 && lanes < count; ++lanes)
    {
        const auto& c = calls[lanes];
        int otherCharacter = 0;
        if (heldResponse (c, otherCharacter) != response || otherCharacter != character || c.count != calls[0].count)
            break;
        auto* f = static_cast<FilterModule*> (c.instance);
        // Only the design and drive of the call (what its own process does first, and would find done).
        if (! f->prepareHeld (c.params, *c.context))
            break;
        filters[lanes] = f;
        ladders[lanes] = &f->driven;
        outs[lanes] = c.out;
        ins[lanes] = c.inputs[0];
    }
    if (lanes < 2)
        return 0;

    using Run = void (*) (FilterModule* const*, dsp::LadderFilter* const*, int, float* const*, const float* const*, int) noexcept;
    static constexpr Run runs[3][7] {
        { &runLadderLanes<0, 0>, &runLadderLanes<0, 1>, &runLadderLanes<0, 2>, &runLadderLanes<0, 3>, &runLadderLanes<0, 4>,
          &runLadderLanes<0, 5>, &runLadderLanes<0, 6> },
        { &runLadderLanes<1, 0>, &runLadderLanes<1, 1>, &runLadderLanes<1, 2>, &runLadderLanes<1, 3>, &runLadderLanes<1, 4>,
          &runLadderLanes<1, 5>, &runLadderLanes<1, 6> },
        { &runLadderLanes<2, 0>, &runLadderLanes<2, 1>, &runLadderLanes<2, 2>, &runLadderLanes<2, 3>, &runLadderLanes<2, 4>,
          &runLadderLanes<2, 5>, &runLadderLanes<2, 6> }
    };
    runs[character][response](filters, ladders, lanes, outs, ins, calls[0].count);
    for (int i = 0; i < lanes; ++i)
    {
        const auto& c = calls[i];
        c.context->pitch = c.pitchAt[c.count - 1];
        c.context->beatPosition = c.beatAt[c.count - 1];
    }
    return lanes;
}

void FilterModule::processAtRate (float* out, const float* const* inputs, int numInputs, const float* params,
                                  int paramStride, int count, const double* pitchAt, const double* beatAt,
                                  VoiceContext& ctx) noexcept
{
    share.params = nullptr;
    if (numInputs < 1 || count <= 0)
    {
        processByTicks (*this, out, inputs, numInputs, params, paramStride, count, pitchAt, beatAt, ctx);
        return;
    }
    float local[maxModuleParams];
    const float* p = params;
    if (paramStride == 0)
    {
        for (int k = 0; k < maxModuleParams; ++k)
            local[k] = params[k];
        p = local;
    }
    // Response and character of the first sample pick the loop.
    const int mode = modeOf (p[FilterParam::mode]);
    if (mode >= 7)
    {
        processFormant (out, inputs[0], p, paramStride, count, pitchAt, beatAt, ctx);
        return;
    }
    const int character = characterOf (p[FilterParam::character]);

    using Run = void (FilterModule::*) (float*, const float*, const float*, int, int, const double*, const double*,
                                        VoiceContext&) noexcept;
    static constexpr Run runs[3][7] {
        { &FilterModule::processLadder<0, 0>, &FilterModule::processLadder<0, 1>, &FilterModule::processLadder<0, 2>,
          &FilterModule::processLadder<0, 3>, &FilterModule::processLadder<0, 4>, &FilterModule::processLadder<0, 5>,
          &FilterModule::processLadder<0, 6> },
        { &FilterModule::processLadder<1, 0>, &FilterModule::processLadder<1, 1>, &FilterModule::processLadder<1, 2>,
          &FilterModule::processLadder<1, 3>, &FilterModule::processLadder<1, 4>, &FilterModule::processLadder<1, 5>,
          &FilterModule::processLadder<1, 6> },
        { &FilterModule::processLadder<2, 0>, &FilterModule::processLadder<2, 1>, &FilterModule::processLadder<2, 2>,
          &FilterModule::processLadder<2, 3>, &FilterModule::processLadder<2, 4>, &FilterModule::processLadder<2, 5>,
          &FilterModule::processLadder<2, 6> }
    };
    (this->*runs[character][responseOfMode[mode]]) (out, inputs[0], p, paramStride, count, pitchAt, beatAt, ctx);
}
} // namespace kt
