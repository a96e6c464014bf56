#include "dsp/voice/ResonatorModule.h"
#include "patch/VoiceParams.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define MARLIN_RESONATOR_SSE 1
#else
#define MARLIN_RESONATOR_SSE 0
#endif

#if MARLIN_RESONATOR_SSE && (defined(__x86_64__) || defined(__i386__))
#include "dsp/simd/PhaseStepAvx2.h"
#define MARLIN_RESONATOR_AVX2 1
#else
#define MARLIN_RESONATOR_AVX2 0
#endif

#include "dsp/voice/ResonatorHeld.h"

namespace kt
{
namespace
{
#if MARLIN_RESONATOR_SSE
// The modes four at a time in SSE vectors: every lane makes the scalar loop's operations.
struct SseModes
{
    __m128 re[4], im[4], energy[4];

    void load (const float* r, const float* m) noexcept
    {
        for (int g = 0; g < 4; ++g)
        {
            re[g] = _mm_load_ps (r + 4 * g);
            im[g] = _mm_load_ps (m + 4 * g);
        }
    }

    void store (float* r, float* m) const noexcept
    {
        for (int g = 0; g < 4; ++g)
        {
            _mm_store_ps (r + 4 * g, re[g]);
            _mm_store_ps (m + 4 * g, im[g]);
        }
    }

    [[gnu::always_inline]] void turn (const dsp::ModalBank& bank, float x, float* wet) noexcept
    {
        const __m128 xv = _mm_set1_ps (x);
        __m128 w[4];
        for (int g = 0; g < 4; ++g)
        {
            const __m128 c = _mm_load_ps (bank.rotCos + 4 * g), s = _mm_load_ps (bank.rotSin + 4 * g);
            const __m128 nr = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (c, re[g]), _mm_mul_ps (s, im[g])),
                                          _mm_mul_ps (_mm_load_ps (bank.inputGain + 4 * g), xv));
            const __m128 ni = _mm_add_ps (_mm_mul_ps (s, re[g]), _mm_mul_ps (c, im[g]));
            re[g] = nr;
            im[g] = ni;
            energy[g] = _mm_add_ps (_mm_mul_ps (nr, nr), _mm_mul_ps (ni, ni));
            w[g] = _mm_mul_ps (_mm_load_ps (bank.outGain + 4 * g), ni);
        }
        for (int g = 0; g < 4; ++g)
            _mm_store_ps (wet + 4 * g, w[g]);
    }

    float roughEnergy() const noexcept
    {
        __m128 e4 = _mm_add_ps (_mm_add_ps (energy[0], energy[1]), _mm_add_ps (energy[2], energy[3]));
        e4 = _mm_add_ps (e4, _mm_movehl_ps (e4, e4));
        e4 = _mm_add_ss (e4, _mm_shuffle_ps (e4, e4, 1));
        return _mm_cvtss_f32 (e4);
    }

    void storeEnergy (float* terms) const noexcept
    {
        for (int g = 0; g < 4; ++g)
            _mm_store_ps (terms + 4 * g, energy[g]);
    }

    void scale (float s) noexcept
    {
        const __m128 sv = _mm_set1_ps (s);
        for (int g = 0; g < 4; ++g)
        {
            re[g] = _mm_mul_ps (re[g], sv);
            im[g] = _mm_mul_ps (im[g], sv);
        }
    }

    // Four modes at a time, each lane the same operations as the scalar form of refreshDisplay.
    bool refresh (dsp::ModalBank& bank) noexcept
    {
        const __m128 tiny = _mm_set1_ps (1.0e-24f), zero = _mm_setzero_ps(), one = _mm_set1_ps (1.0f);
        int loud = 0;
        for (int g = 0; g < 4; ++g)
        {
            const __m128 r = re[g], m = im[g];
            const __m128 e = _mm_add_ps (_mm_mul_ps (r, r), _mm_mul_ps (m, m));
            const __m128 q = _mm_cmplt_ps (e, tiny);
            const __m128 og = _mm_load_ps (bank.outGain + 4 * g);
            const __m128 v = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (_mm_set1_ps (4.0f), og), og), e);
            const __m128i bits = _mm_castps_si128 (v);
            const __m128i ex = _mm_and_si128 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (0xff));
            const __m128 mant = _mm_castsi128_ps (
                _mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi32 (0x007fffff)), _mm_set1_epi32 (0x3f800000)));
            const __m128 poly =
                _mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_set1_ps (-0.34484842f), mant), _mm_set1_ps (2.0246658f)), mant);
            const __m128 lg = _mm_sub_ps (_mm_add_ps (_mm_cvtepi32_ps (_mm_sub_epi32 (ex, _mm_set1_epi32 (128))), poly),
                                          _mm_set1_ps (0.6748776f));
            const __m128 level =
                _mm_add_ps (one, _mm_div_ps (_mm_mul_ps (_mm_set1_ps (3.0102999f), lg), _mm_set1_ps (48.0f)));
            const __m128 below = _mm_cmplt_ps (level, zero), above = _mm_cmplt_ps (one, level);
            const __m128 held = _mm_andnot_ps (below, _mm_or_ps (_mm_and_ps (above, one), _mm_andnot_ps (above, level)));
            _mm_store_ps (bank.modeLevel + 4 * g, _mm_andnot_ps (q, held));
            re[g] = _mm_andnot_ps (q, r);
            im[g] = _mm_andnot_ps (q, m);
            loud |= ~_mm_movemask_ps (q) & 0xf;
        }
        return loud != 0;
    }
};
#endif

#if ! MARLIN_RESONATOR_SSE
// log2 by the exponent bits and a second-order fit of the mantissa.
float quickLog2 (float v) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &v, sizeof bits);
    const int e = (int) ((bits >> 23) & 0xff);
    const uint32_t mBits = (bits & 0x007fffffu) | 0x3f800000u;
    float m;
    std::memcpy (&m, &mBits, sizeof m);
    return (float) (e - 128) + (-0.34484842f * m + 2.0246658f) * m - 0.6748776f;
}
#endif
} // namespace

void ResonatorModule::prepare (double sampleRate)
{
    bank.sampleRate = sampleRate;
    bank.rateGain = (float) (48000.0 / sampleRate);
    bank.resetState();
}

void ResonatorModule::noteOn (VoiceContext&, const float*, bool, bool fresh)
{
    if (fresh)
        bank.resetState();
}

void ResonatorModule::refreshDisplay() noexcept
{
#if MARLIN_RESONATOR_SSE
    SseModes k;
    k.load (bank.re, bank.im);
    if (! k.refresh (bank))
        bank.silent = true;
    k.store (bank.re, bank.im);
#else
    bool allQuiet = true;
    for (int i = 0; i < dsp::ModalBank::maxModes; ++i)
    {
        const float e = bank.re[i] * bank.re[i] + bank.im[i] * bank.im[i];
        if (e < 1.0e-24f)
        {
            bank.re[i] = bank.im[i] = 0.0f;
            bank.modeLevel[i] = 0.0f;
            continue;
        }
        allQuiet = false;
        const float L = 3.0102999f * quickLog2 (4.0f * bank.outGain[i] * bank.outGain[i] * e);
        bank.modeLevel[i] = std::clamp (1.0f + L / 48.0f, 0.0f, 1.0f);
    }
    if (allQuiet)
        bank.silent = true;
#endif
}

float ResonatorModule::tick (const float* inputs, const float* p, VoiceContext& ctx)
{
    const float x = inputs[0];
    const float mix = p[ResonatorParam::mix];

    // 1-3. Model, tuning and the body settings.
    const float modelValue = p[ResonatorParam::model];
    const int model = std::isfinite (modelValue) ? (int) std::clamp (std::lround (modelValue), 0L, 5L) : 0;
    const double note = p[ResonatorParam::track] >= 0.5f ? ctx.pitch + ctx.bendSemitones : 60.0;
    const double semis = (double) p[ResonatorParam::tune] + note - 69.0;
    if (semis != lastSemitones)
    {
        lastSemitones = semis;
        tunedFrequency = (float) (440.0 * std::exp2 (semis / 12.0));
    }
    const double frequency = std::min (0.45 * bank.sampleRate, std::max ((double) tunedFrequency, 10.0));
    const float size = std::clamp (p[ResonatorParam::size], 0.5f, 2.0f);
    const float decay = std::clamp (p[ResonatorParam::decay], 10.0f, 10000.0f);
    const float damping = std::clamp (p[ResonatorParam::damping], 0.0f, 1.0f);
    const float bright = std::clamp (p[ResonatorParam::bright], 0.0f, 1.0f);

    bank.setModel (model);

    // 4. What moved marks the coefficients to recompute.
    if (bank.modeSet->absolute)
    {
        if (size != bank.size)
            bank.frequenciesDirty = bank.levelsDirty = true;
    }
    else if (frequency != bank.baseFrequency)
    {
        bank.frequenciesDirty = true;
    }
    if (decay != bank.decayMs || damping != bank.damping || bright != bank.bright)
        bank.levelsDirty = true;
    bank.size = size;
    bank.decayMs = decay;
    bank.damping = damping;
    bank.bright = bright;
    bank.baseFrequency = frequency;

    // 5. At most one coefficient update per 16 samples.
    const bool dirty = bank.frequenciesDirty || bank.levelsDirty;
    if (bank.updateCounter > 15)
    {
        if (dirty)
            bank.updateCoefficients();
    }
    else if (++bank.updateCounter == 16 && dirty)
    {
        bank.updateCoefficients();
    }

    // 6. A silent bank with silent input costs nothing.
    if (bank.silent)
    {
        if (x == 0.0f)
            return x + (0.0f - x) * mix;
        bank.silent = false;
    }

    // 7. Every mode turns as a damped rotation struck by the input.
    float energy = 0.0f, y = 0.0f;
    for (int i = 0; i < dsp::ModalBank::maxModes; ++i)
    {
        const float r = bank.re[i], m = bank.im[i];
        const float nr = bank.rotCos[i] * r - bank.rotSin[i] * m + bank.inputGain[i] * x;
        const float ni = bank.rotSin[i] * r + bank.rotCos[i] * m;
        bank.re[i] = nr;
        bank.im[i] = ni;
        energy += nr * nr + ni * ni;
        y += bank.outGain[i] * ni;
    }

    // 8. Energy ceiling.
    if (energy > bank.energyLimit)
    {
        const float scale = std::sqrt (bank.energyLimit / energy);
        for (int i = 0; i < dsp::ModalBank::maxModes; ++i)
        {
            bank.re[i] *= scale;
            bank.im[i] *= scale;
        }
        y *= scale;
        ++bank.clampCount;
    }

    // 9. Display levels every 16 samples.
    if (bank.displayCounter == 15)
    {
        bank.displayCounter = 0;
        refreshDisplay();
    }
    else
    {
        ++bank.displayCounter;
    }

    return x + (y - x) * mix;
}

int ResonatorModule::modes (float* freqs, float* gains, int maxCount) const
{
    const int n = std::min (maxCount, bank.modeSet->count);
    for (int i = 0; i < n; ++i)
    {
        freqs[i] = bank.modeFrequency[i];
        gains[i] = bank.modeLevel[i];
    }
    return std::max (n, 0);
}

void ResonatorModule::process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride,
                               int count, const double* pitchAt, const double* beatAt, VoiceContext& ctx)
{
#if MARLIN_RESONATOR_SSE
    if (paramStride == 0 && numInputs >= 1 && count > 0)
    {
#if MARLIN_RESONATOR_AVX2
        if (wideModes())
            processHeldAvx2 (out, inputs[0], params, count, pitchAt, ctx);
        else
#endif
            processHeld (out, inputs[0], params, count, pitchAt, ctx);
        ctx.pitch = pitchAt[count - 1];
        ctx.beatPosition = beatAt[count - 1];
        return;
    }
#endif
    processByTicks (*this, out, inputs, numInputs, params, paramStride, count, pitchAt, beatAt, ctx);
}

bool ResonatorModule::wideModes() noexcept
{
#if MARLIN_RESONATOR_AVX2
    return dsp::cpuHasAvx2 && wideAllowed.load (std::memory_order_relaxed);
#else
    return false;
#endif
}

void ResonatorModule::processHeld (float* out, const float* in, const float* p, int count, const double* pitchAt,
                                   const VoiceContext& ctx) noexcept
{
#if MARLIN_RESONATOR_SSE
    runHeld<SseModes> (out, in, p, count, pitchAt, ctx);
#else
    juce::ignoreUnused (out, in, p, count, pitchAt, ctx);
#endif
}
} // namespace kt
