#include "engine/Engine.h"
#include "engine/MagnitudeBits.h"
#include "engine/MixKernels.h"
#include "engine/MixKernelsAvx2.h"
#include "core/Avx2Dispatch.h"
#include "core/FlushDenormals.h"
#include "engine/Modulation.h"
#include "engine/SendDucking.h"
#include "dsp/blocks/RepeatedSum.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace kt
{
namespace
{
inline bool isFiniteValue (float x) noexcept { return std::isfinite (x); }

constexpr float sqrt2 = 1.41421356f;

inline int32_t topBitsOf (const float* left, const float* right, int n, bool skipNaN) noexcept
{
    return simd::avx2() ? mix::topMagnitudeBitsEight (left, right, n, skipNaN) : mix::topMagnitudeBits (left, right, n, skipNaN);
}

// The largest magnitude of the block, NaN left out (as maxOf leaves it out).
float blockPeak (const float* left, const float* right, int n) noexcept
{
    return fromMagnitudeBits (topBitsOf (left, right, n, true));
}

// The bits of the block's largest magnitude, NaN counted above infinity.
int32_t blockTopBits (const float* left, const float* right, int n) noexcept { return topBitsOf (left, right, n, false); }

// Parameters of an effect for this block: base values moved by its routes, of which only macros reach
// an effect (it has no voice to give note sources or module outputs). A routed effect also has its
// other parameters kept in range and whole.
void effectParams (const GraphModule& record, const float* macros, float* out) noexcept
{
    for (int k = 0; k < maxModuleParams; ++k)
        out[k] = record.values[(size_t) k];
    if (record.routes.empty())
        return;

    const int n = record.numParams();
    for (int k = 0; k < n; ++k)
    {
        const auto& d = record.desc->params[(size_t) k];
        const float v = clampBetween (out[k], d.min, d.max);
        out[k] = d.whole ? std::round (v) : v;
    }
    applyRoutes (record, out, [macros] (const ModRoute& r) noexcept
                 { return r.sourceKind == ModRoute::macroSource ? macros[r.sourceIndex] : 0.0f; });
}
// A sleeping chain over silence: the block stays the exact silence it is; only free-running modulation
// moves on.
void skipSleepingChain (std::vector<std::unique_ptr<FxModule>>& chain, const std::vector<GraphModule>& records, int n) noexcept
{
    const size_t count = juce::jmin (chain.size(), records.size());
    for (size_t i = 0; i < count; ++i)
        if (! records[i].bypass)
            chain[i]->skip (n);
}
} // namespace

void Engine::processFxChain (std::vector<std::unique_ptr<FxModule>>& chain, std::vector<GraphModule>& records,
                             float* left, float* right, int n, int sendIndex, FxChainRest& rest) noexcept
{
    const size_t count = juce::jmin (chain.size(), records.size());
    const bool silentInput = dsp::isSilentBlock (left, right, n);
    if (rest.asleep && silentInput)
    {
        skipSleepingChain (chain, records, n);
        return;
    }
    rest.asleep = false;

    for (size_t i = 0; i < count; ++i)
    {
        const auto& record = records[i];
        if (record.bypass)
            continue;

        float p[maxModuleParams];
        effectParams (record, macros.data(), p);

        const int slot = sendIndex < 0 ? (int) i : 16 + 8 * sendIndex + (int) i;
        const bool published = snapshot != nullptr && slot < DisplaySnapshot::maxModules;
        if (published && ! record.routes.empty())
        {
            const int np = record.numParams();
            for (int k = 0; k < np; ++k)
                snapshot->fxParams[slot][k].store (p[k]);
        }

        chain[i]->process (left, right, n, p, host.tempo);

        if (published)
        {
            float meterValues[64] {};
            const int reported = chain[i]->meters (meterValues);
            const int shown = juce::jlimit (0, DisplaySnapshot::maxMeters, reported);
            for (int m = 0; m < shown; ++m)
                snapshot->fxMeters[slot][m].store (meterValues[m]);
        }

        if (sendIndex < 0 && i < meter.afterFx.size())
            meter.afterFx[i] = maxOf (meter.afterFx[i], blockPeak (left, right, n));
    }

    // A sample that is NaN, infinite or above 64 means the chain has blown up.
    const int32_t topBits = blockTopBits (left, right, n);
    if (topBits > magnitudeBits (64.0f))
    {
        for (auto& fx : chain)
            fx->reset();
        ++meter.blowUps;
        std::fill (left, left + n, 0.0f);
        std::fill (right, right + n, 0.0f);
        rest.quietSamples = 0;
        return;
    }

    const float peak = fromMagnitudeBits (topBits);
    constexpr float restLevel = 1.0e-6f; // -120 dBFS
    if (! silentInput || ! (peak < restLevel))
    {
        rest.quietSamples = 0;
        return;
    }
    rest.quietSamples += n;
    // At least a tenth of a second, for the effects that hold nothing but ring (filters, envelopes).
    int64_t hold = (int64_t) (0.1 * sampleRate);
    bool settled = true;
    for (size_t i = 0; i < count; ++i)
        if (! records[i].bypass)
        {
            hold = juce::jmax (hold, (int64_t) chain[i]->holdSamples());
            settled = settled && chain[i]->atRest();
        }
    rest.asleep = settled && rest.quietSamples > hold;
}

void Engine::publishDisplay() noexcept
{
    if (snapshot == nullptr)
        return;
    if (monitoredVoice == nullptr)
    {
        snapshot->voiceActive.store (0);
        return;
    }
    auto& v = *monitoredVoice;
    snapshot->voiceActive.store (v.active ? 1 : 0);
    if (! v.active)
        return;

    snapshot->noteHz.store ((float) (440.0 * std::exp2 ((v.context.pitch + v.context.bendSemitones - 69.0) / 12.0)));

    const auto& g = *graph;
    const size_t count = juce::jmin (g.modules.size(), v.modules.size(), (size_t) DisplaySnapshot::maxModules);
    for (size_t i = 0; i < count; ++i)
    {
        const auto& m = *v.modules[i];
        snapshot->currentStep[i].store (m.currentStep());
        float a = -1.0f, b = -1.0f;
        m.displayValues (a, b);
        snapshot->displayA[i].store (a);
        snapshot->displayB[i].store (b);
        snapshot->moduleOutput[i].store (m.output);
        float hz[DisplaySnapshot::maxModes] {}, gains[DisplaySnapshot::maxModes] {};
        const int modes = juce::jlimit (0, DisplaySnapshot::maxModes, m.modes (hz, gains, DisplaySnapshot::maxModes));
        snapshot->modeCount[i].store (modes);
        for (int k = 0; k < modes; ++k)
        {
            snapshot->modeHz[i][k].store (hz[k]);
            snapshot->modeGain[i][k].store (gains[k]);
        }
        if (! g.modules[i].routes.empty() && i < v.displayParams.size())
        {
            const int np = g.modules[i].numParams();
            for (int k = 0; k < np; ++k)
                snapshot->voiceParams[i][k].store (v.displayParams[i][(size_t) k]);
        }
    }
}

void Engine::runLeads (ProcessCall* calls, const int* leads, int count) noexcept
{
    // A module whose batched path needs calls of one length runs a leading voice's first samples on its
    // own, the same call a catch-up would make, and joins the others for the rest of the stretch.
    for (int k = 0; k < count; ++k)
    {
        const int lead = leads[k];
        ProcessCall& c = calls[k];
        if (lead <= 0 || c.instance->joinsUnequalCounts())
            continue;
        c.instance->process (c.out, c.inputs, c.numInputs, c.params, c.paramStride, lead, c.pitchAt, c.beatAt, *c.context);
        c.out += lead;
        for (int p = 0; p < c.numInputs; ++p)
            c.inputs[p] += lead;
        c.params += (size_t) lead * (size_t) c.paramStride;
        c.count -= lead;
        c.pitchAt += lead;
        c.beatAt += lead;
    }
}

void Engine::runHeldGraphs (int count, const double* beatAt, int probe) noexcept
{
    // Voices are independent, so the order in which their graphs run does not matter; only the mix,
    // which follows, keeps the voice order. The main graphs run first, then the second graphs (which
    // may take over what their main twins have just computed).
    constexpr int batch = (int) std::tuple_size_v<decltype (heldCalls)>;
    Voice* held[batch];
    int leads[batch];
    ProcessCall* const calls = heldCalls.data();
    const bool stereo = graph != nullptr && graph->stereo;
    const bool wide = simd::avx2();
    // The monitored voice's values are gathered only for a display to read.
    const bool showing = snapshot != nullptr;
    const auto& voices = allocator.pool();
    for (int pass = 0; pass < 2; ++pass)
    {
        size_t next = 0;
        while (next < voices.size())
        {
            int n = 0;
            for (; next < voices.size() && n < batch; ++next)
            {
                auto& v = *voices[next];
                const bool pair = stereo && v.hasSecondGraph();
                if (v.segmentHeld && (pass == 0 || pair))
                    held[n++] = &v;
            }
            if (n == 0)
                continue;

            size_t steps = 0;
            bool leading = false;
            for (int i = 0; i < n; ++i)
            {
                auto& v = *held[i];
                const bool pair = stereo && v.hasSecondGraph();
                const int channel = pass == 1 ? 1 : (pair ? 0 : -1);
                const int lead = v.segmentLead;
                leading = leading || lead > 0;
                v.beginSegment (channel, count + lead, v.segmentPitch, beatAt - lead, probe, macros.data(),
                                pass == 0 && showing && &v == monitoredVoice, pass == 0 ? v.segmentPan : nullptr);
                steps = juce::jmax (steps, v.segmentSteps());
            }
            for (size_t step = 0; step < steps; ++step)
            {
                int m = 0;
                for (int i = 0; i < n; ++i)
                    if (step < held[i]->segmentSteps() && held[i]->beginStep (step, calls[m]))
                    {
                        if (leading)
                            leads[m] = held[i]->segmentLead;
                        ++m;
                    }
                if (leading)
                    runLeads (calls, leads, m);
                for (int k = 0; k < m;)
                {
                    // A call with none after it to join runs on its own (processTogether could only make
                    // it alone, with the same results).
                    int done = k + 1 < m ? calls[k].instance->processTogether (calls + k, m - k) : 0;
                    if (done <= 0)
                    {
                        const auto& c = calls[k];
                        c.instance->process (c.out, c.inputs, c.numInputs, c.params, c.paramStride, c.count, c.pitchAt,
                                             c.beatAt, *c.context);
                        done = 1;
                    }
                    k += done;
                }
                if (wide)
                    mix::settleUpperLanes();
                for (int k = 0; k < m; ++k)
                    Voice::endStep (calls[k]);
            }
            for (int i = 0; i < n; ++i)
                held[i]->segmentOutput[pass] = held[i]->endSegment (pass == 0 ? held[i]->segmentLeft : held[i]->segmentRight);
        }
    }
}

// What follows a voice's graphs on each sample: declick, end and steal fades, pan, the guards and
// the sum into the block.
inline void Engine::finishSample (Voice& v, float* left, float* right, int j, float outL, float outR, float panValue) noexcept
{
    const auto& g = *graph;
    if (! isFiniteValue (outL) || ! isFiniteValue (outR) || std::fabs (outL) > 100.0f || std::fabs (outR) > 100.0f)
    {
        v.active = false;
        ++meter.blowUps;
        meter.voicePeak = 1.0e9f;
        return;
    }

    if (v.declickPending)
    {
        v.declickPending = false;
        v.declickOffsetL = 2.0f * v.history1L - v.history2L - outL;
        if (v.hasSecondGraph())
            v.declickOffsetR = 2.0f * v.history1R - v.history2R - outR;
    }
    outL += v.declickOffsetL;
    v.declickOffsetL *= v.declickDecay;
    v.history2L = v.history1L;
    v.history1L = outL;
    if (v.hasSecondGraph())
    {
        outR += v.declickOffsetR;
        v.declickOffsetR *= v.declickDecay;
        v.history2R = v.history1R;
        v.history1R = outR;
    }
    else
    {
        outR = outL;
    }

    if (v.released && ! v.finished)
    {
        bool holding = false;
        for (size_t m = 0; m < v.modules.size() && ! holding; ++m)
            holding = g.modules[m].usedAsSource && v.modules[m]->isActive();
        v.finished = ! holding;
    }
    if (v.finished)
    {
        v.endFade -= v.endFadeStep;
        if (v.endFade <= 0.0f)
        {
            v.active = false;
            return;
        }
        outL *= v.endFade;
        outR *= v.endFade;
    }

    if (v.stealing)
    {
        v.stealGain = maxOf (0.0f, v.stealGain - v.stealStep);
        outL *= v.stealGain;
        outR *= v.stealGain;
    }

    const float pan = juce::jlimit (-1.0f, 1.0f, panValue + v.spreadOffset);
    if (pan != v.panCached)
    {
        v.panCached = pan;
        panLawGains (pan, v.panCos, v.panSin);
    }
    const float L = v.panCos * sqrt2 * outL;
    const float R = v.panSin * sqrt2 * outR;

    if (! isFiniteValue (L + R))
    {
        v.active = false;
        v.stealing = false;
        ++meter.blowUps;
        meter.voicePeak = 1.0e9f;
        return;
    }
    const float level = maxOf (std::fabs (L), std::fabs (R));
    if (level > 16.0f)
    {
        v.active = false;
        v.stealing = false;
        ++meter.blowUps;
        meter.voicePeak = level;
        return;
    }
    meter.voicePeak = maxOf (meter.voicePeak, level);

    if (v.stealing && v.stealGain <= 0.0f)
        restartVoice (v);

    left[j] += L;
    right[j] += R;
}

inline void Engine::keepMixState (Voice& v, bool second, float h1L, float h2L, float offL, float h1R, float h2R, float offR,
                                  float panCached, float panCos, float panSin) noexcept
{
    v.history1L = h1L;
    v.history2L = h2L;
    v.declickOffsetL = offL;
    if (second)
    {
        v.history1R = h1R;
        v.history2R = h2R;
        v.declickOffsetR = offR;
    }
    v.panCached = panCached;
    v.panCos = panCos;
    v.panSin = panSin;
}

// finishSample over the samples of a voice being stolen (not released, finished or declicking), from
// sample `from` of the stretch, with its running state kept in locals: the same steps in the same order.
// Stops before the sample that ends the fade (the voice restarts there) and before any sample the guards
// would stop it on, which finishSample then takes; returns that sample (count when it finished them all).
int Engine::finishStolenRun (Voice& v, float* left, float* right, int start, int from, int count, const float* outLs,
                             const float* outRs, const float* pans, bool panHeld) noexcept
{
    if (v.released || v.finished || v.declickPending || ! v.active)
        return from;
    const bool second = v.hasSecondGraph();
    float h1L = v.history1L, h2L = v.history2L, offL = v.declickOffsetL;
    float h1R = v.history1R, h2R = v.history2R, offR = v.declickOffsetR;
    const float decay = v.declickDecay, spread = v.spreadOffset, step = v.stealStep;
    float gain = v.stealGain;
    float panCached = v.panCached, panCos = v.panCos, panSin = v.panSin;
    float peak = meter.voicePeak;
    int k = from;
    // The usual case: the declick tail has died away and the pan holds still. Only the fade's gain then
    // runs from sample to sample; it is taken first, up to the sample that ends the fade, and the rest
    // runs as one vector pass that commits nothing when any value would stop the voice (the loop below
    // then takes the stretch as before). A zero offset stays the same zero under a decay in 0..1.
    if (count - from >= 2 && offL == 0.0f && (! second || offR == 0.0f) && decay >= 0.0f && decay <= 1.0f
        && juce::jlimit (-1.0f, 1.0f, pans[panHeld ? 0 : from] + spread) == panCached)
    {
        constexpr int most = 256;
        float fades[most];
        const int end = juce::jmin (count, from + most);
        float g = gain;
        int n = from;
        for (; n < end; ++n)
        {
            const float next = g - step; // above zero, maxOf (0, next) is next itself
            if (! (next > 0.0f))
                break;
            fades[n - from] = next;
            g = next;
        }
        const int run = n - from;
        const bool wide = simd::avx2();
        const float* inR = second ? outRs : outLs;
        const float oR = second ? offR : offL;
        if (run > 0
            && (panHeld || (wide ? mix::allEqualEight (pans + from, run, pans[from]) : mix::allEqual (pans + from, run, pans[from])))
            && (wide ? mix::allWithinEight (outLs + from, outRs + from, run, 100.0f) : mix::allWithin (outLs + from, outRs + from, run, 100.0f))
            && (wide ? mix::mixFadingEight (outLs + from, inR + from, fades, run, offL, oR, panCos * sqrt2, panSin * sqrt2, 16.0f,
                                            left + start + from, right + start + from, peak)
                     : mix::mixFading (outLs + from, inR + from, fades, run, offL, oR, panCos * sqrt2, panSin * sqrt2, 16.0f,
                                       left + start + from, right + start + from, peak)))
        {
            h2L = run >= 2 ? outLs[n - 2] + offL : h1L;
            h1L = outLs[n - 1] + offL;
            if (second)
            {
                h2R = run >= 2 ? outRs[n - 2] + offR : h1R;
                h1R = outRs[n - 1] + offR;
            }
            gain = g;
            k = n;
        }
    }
    for (; k < count; ++k)
    {
        const float inL = outLs[k], inR = outRs[k];
        if (! (std::fabs (inL) <= 100.0f && std::fabs (inR) <= 100.0f))
            break;
        const float g = maxOf (0.0f, gain - step);
        if (g <= 0.0f)
            break;
        const float outL = inL + offL;
        const float outR = second ? inR + offR : outL;
        const float pan = juce::jlimit (-1.0f, 1.0f, pans[panHeld ? 0 : k] + spread);
        float c = panCos, sn = panSin;
        if (pan != panCached)
            panLawGains (pan, c, sn);
        const float L = c * sqrt2 * (outL * g);
        const float R = sn * sqrt2 * (outR * g);
        const float level = maxOf (std::fabs (L), std::fabs (R));
        if (! isFiniteValue (L + R) || level > 16.0f)
            break;
        offL *= decay;
        h2L = h1L;
        h1L = outL;
        if (second)
        {
            offR *= decay;
            h2R = h1R;
            h1R = outR;
        }
        gain = g;
        panCached = pan;
        panCos = c;
        panSin = sn;
        peak = maxOf (peak, level);
        left[start + k] += L;
        right[start + k] += R;
    }
    keepMixState (v, second, h1L, h2L, offL, h1R, h2R, offR, panCached, panCos, panSin);
    v.stealGain = gain;
    meter.voicePeak = peak;
    return k;
}

// finishSample over a stretch of a held voice (not finished or stealing, and if released sure not to
// finish within it): the same steps with the voice's running state kept in locals.
[[gnu::always_inline]] inline void Engine::finishHeldSegment (Voice& v, float* left, float* right, int start, int count, const float* outLs,
                                const float* outRs, const float* pans, bool panHeld) noexcept
{
    const bool second = v.hasSecondGraph();
    float h1L = v.history1L, h2L = v.history2L, offL = v.declickOffsetL;
    float h1R = v.history1R, h2R = v.history2R, offR = v.declickOffsetR;
    const float decay = v.declickDecay;
    const float spread = v.spreadOffset;
    float panCached = v.panCached, panCos = v.panCos, panSin = v.panSin;
    float peak = meter.voicePeak;
    bool alive = true;
    const bool wide = simd::avx2();
    // A graph output beyond +-100 or not finite kills the voice at that sample, before it is mixed.
    int good = count;
    {
        if (! (wide ? mix::allWithinEight (outLs, outRs, count, 100.0f) : mix::allWithin (outLs, outRs, count, 100.0f)))
        {
            good = 0;
            while (good < count && std::fabs (outLs[good]) <= 100.0f && std::fabs (outRs[good]) <= 100.0f)
                ++good;
        }
    }
    if (good > 0 && v.declickPending)
    {
        v.declickPending = false;
        offL = 2.0f * h1L - h2L - outLs[0];
        if (second)
            offR = 2.0f * h1R - h2R - outRs[0];
    }
    float gainL = panCos * sqrt2, gainR = panSin * sqrt2;
    int k = 0;
    // The usual case: the declick tail has died away, the pan holds still and nothing runs away. The
    // same arithmetic then runs as plain loops over the stretch.
    bool steady = good == count && count >= 2 && offL == 0.0f && (! second || offR == 0.0f)
                  && juce::jlimit (-1.0f, 1.0f, pans[0] + spread) == panCached;
    if (steady)
        steady = panHeld || (wide ? mix::allEqualEight (pans, count, pans[0]) : mix::allEqual (pans, count, pans[0]));
    if (steady
        && (wide ? mix::mixSteadyEight (outLs, second ? outRs : outLs, count, offL, second ? offR : offL, gainL, gainR, 16.0f,
                                        left + start, right + start, peak)
                 : mix::mixSteady (outLs, second ? outRs : outLs, count, offL, second ? offR : offL, gainL, gainR, 16.0f,
                                   left + start, right + start, peak)))
    {
        h2L = outLs[count - 2] + offL;
        h1L = outLs[count - 1] + offL;
        if (second)
        {
            h2R = outRs[count - 2] + offR;
            h1R = outRs[count - 1] + offR;
        }
        k = count; // offL and offR are zeros and stay so
    }
    for (; k < good; ++k)
    {
        float outL = outLs[k] + offL;
        offL *= decay;
        h2L = h1L;
        h1L = outL;
        float outR = outL;
        if (second)
        {
            outR = outRs[k] + offR;
            offR *= decay;
            h2R = h1R;
            h1R = outR;
        }

        const float pan = juce::jlimit (-1.0f, 1.0f, pans[panHeld ? 0 : k] + spread);
        if (pan != panCached)
        {
            panCached = pan;
            panLawGains (pan, panCos, panSin);
            gainL = panCos * sqrt2;
            gainR = panSin * sqrt2;
        }
        const float L = gainL * outL;
        const float R = gainR * outR;
        const float levelL = std::fabs (L), levelR = std::fabs (R);
        if (! (levelL <= 16.0f && levelR <= 16.0f))
        {
            // Runaway or not finite: the voice stops here.
            ++meter.blowUps;
            peak = isFiniteValue (L + R) ? maxOf (levelL, levelR) : 1.0e9f;
            alive = false;
            break;
        }
        peak = maxOf (peak, levelL > levelR ? levelL : levelR);
        left[start + k] += L;
        right[start + k] += R;
    }
    if (alive && good < count)
    {
        ++meter.blowUps;
        peak = 1.0e9f;
        alive = false;
    }
    keepMixState (v, second, h1L, h2L, offL, h1R, h2R, offR, panCached, panCos, panSin);
    meter.voicePeak = peak;
    if (! alive)
    {
        v.active = false;
        v.stealing = false;
    }
}

void Engine::followWheel() noexcept
{
    const auto& g = *graph;
    for (int m = 0; m < 8; ++m)
        if (g.macroFollowsWheel[(size_t) m])
            macros[(size_t) m] = juce::jlimit (0.0f, 1.0f, controls.modWheel);
}

void Engine::monitorNewestVoice() noexcept
{
    Voice* newest = nullptr;
    for (auto& v : allocator.pool())
        if (v->active && (newest == nullptr || v->startOrder > newest->startOrder))
            newest = v.get();
    if (newest != monitoredVoice)
    {
        if (monitoredVoice != nullptr)
            monitoredVoice->monitored = false;
        if (newest != nullptr)
            newest->monitored = true;
        monitoredVoice = newest;
    }
}

void Engine::applyEvent (const EngineEvent& e) noexcept
{
    switch (e.type)
    {
        case EngineEvent::noteOnEvent:
            if (e.data <= 127u)
                noteOn ((int) e.data, juce::jlimit (0.0f, 1.0f, e.value));
            break;
        case EngineEvent::noteOffEvent:
            if (e.data > 127u)
                break;
            if (arpActive())
                arp.noteOff ((int) e.data, *this);
            else
                releaseNote ((int) e.data);
            break;
        case EngineEvent::controllerEvent:
            if (e.data == 1)
            {
                controls.modWheel = e.value;
                controls.wheelMoved = true;
                followWheel();
            }
            else if (e.data == 2)
                controls.breath = juce::jlimit (0.0f, 1.0f, e.value);
            else if (e.data == 11)
                controls.expression = juce::jlimit (0.0f, 1.0f, e.value);
            break;
        case EngineEvent::pitchBendEvent: controls.pitchBend = juce::jlimit (-1.0f, 1.0f, e.value); break;
        case EngineEvent::channelPressureEvent: controls.channelPressure = juce::jlimit (0.0f, 1.0f, e.value); break;
        case EngineEvent::polyPressureEvent:
            for (auto& v : allocator.pool())
                if (v->active && v->note == (int) e.data)
                    v->polyPressure = juce::jlimit (0.0f, 1.0f, e.value);
            break;
        default: break;
    }
}

int Engine::segmentEnd (int at, int n, const EngineEvent* nextEvent) noexcept
{
    int end = juce::jmin (n, at + Voice::maxSegment);
    // The arpeggiator's clock runs first on every sample; a sample where it ends a gate or plays a step
    // starts a stretch (its notes change before the voices run), so a stretch holds at most one such tick.
    const bool arpeggiating = arpActive();
    if (arpeggiating)
    {
        const auto& g = *graph;
        const ArpClock clock { g.modules[(size_t) g.arpModuleIndex], macros.data(), host.tempo, sampleRate, host.beatPosition,
                               host.playing };
        arp.tick (clock, *this);
    }
    if (nextEvent != nullptr)
        end = juce::jmin (end, juce::jmax (at + 1, (int) nextEvent->offset));
    // A voice that finishes being stolen starts its next note in the middle of the loop: the
    // note reads the engine's clock and start counter, which must be those of its own sample. The
    // stretch ends before that sample, and the sample runs alone.
    const int before = allocator.samplesBeforeRestart (end - at);
    if (before == 0)
        return at + 1;
    end = at + before;
    // The stretch goes on over the samples whose ticks only count down, and ends before the next one that acts.
    if (arpeggiating)
        end = at + 1 + arp.skipQuietTicks (end - at - 1);
    return end;
}

inline void Engine::shareControls (Voice& voice, double beatsPerSample, float bend) const noexcept
{
    auto& c = voice.context;
    c.beatsPerSample = beatsPerSample;
    c.bendSemitones = bend;
    c.sources[srcModwheel] = controls.modWheel;
    c.sources[srcAftertouch] = maxOf (voice.polyPressure, controls.channelPressure);
    c.sources[srcExpression] = controls.expression;
    c.sources[srcBreath] = controls.breath;
    c.sources[srcBend] = controls.pitchBend;
}

inline bool Engine::markHeldVoices (int count, double beatsPerSample, float bend, int32_t group) noexcept
{
    const bool stereo = graph->stereo;
    int heldCount = 0;
    for (auto& vp : allocator.pool())
    {
        auto& v = *vp;
        if (v.deferredFrom != group)
        {
            v.segmentHeld = false;
            continue;
        }
        const bool pair = stereo && v.hasSecondGraph();
        // A voice being stolen runs its graph over the stretch too: its pending note cannot start inside
        // it (segmentEnd ends the stretch before), and its fade is applied sample by sample below.
        // A released voice runs the stretch too when it cannot finish within it (finishSample would
        // otherwise see it finish, and start its end fade, on some sample of the stretch).
        // A short stretch goes the per-sample way, which costs less: a stretch pays for every module's
        // set-up (route rows, unison spread, filter design) once, whatever its length, and that outweighs
        // the per-sample calls up to a few samples. A lone sample of a voice in step with the others,
        // and up to tickedCatchUp samples of a voice catching up to them (the notes of a chord a sample
        // apart, the later ones having the shortest way to go), take the per-sample way.
        const int ticked = group == Voice::catchingUp ? tickedCatchUp : 1;
        v.segmentHeld = count > ticked && v.active && ! v.finished && v.canRunSegment (pair);
        if (! v.segmentHeld)
            continue;
        // Its own stretch: with a lead (a span's group of waiting voices), from that much earlier.
        const int own = group >= 0 ? count + v.segmentLead : count;
        shareControls (v, beatsPerSample, bend);
        if (v.released && ! v.holdsThrough (own, macros.data()))
        {
            v.segmentHeld = false;
            continue;
        }
        ++heldCount;
        double pitch = v.context.pitch;
        if (pitch == v.targetPitch)
        {
            // Arrived (or no glide): every step adds exactly nothing. The stretch before mostly held
            // the same pitch, and its samples are still there.
            if (std::bit_cast<uint64_t> (pitch) != std::bit_cast<uint64_t> (v.segmentPitchHeld) || own > v.segmentPitchFilled)
            {
                for (int k = 0; k < own; ++k)
                    v.segmentPitch[k] = pitch;
                v.segmentPitchHeld = pitch;
                v.segmentPitchFilled = own;
            }
        }
        else
        {
            v.segmentPitchFilled = 0;
            for (int k = 0; k < own; ++k)
            {
                pitch += v.glideCoef * (v.targetPitch - pitch);
                v.segmentPitch[k] = pitch;
            }
        }
    }
    return heldCount > 0;
}

int Engine::deferrable (Voice& v, int count, double beatsPerSample, float bend) noexcept
{
    // As markHeldVoices holds a voice for a stretch; a voice being stolen waits no further than the first
    // sample on which its next note may start, which must come in its order among the events.
    if (count < 2 || ! v.active || ! v.canRunSegment (graph->stereo && v.hasSecondGraph()))
        return 0;
    if (v.stealing)
    {
        const int run = VoiceAllocator::samplesBeforeRestartOf (v, count);
        return run >= 2 ? run : 0;
    }
    if (v.finished)
        return 0;
    if (! v.released)
        return count;
    shareControls (v, beatsPerSample, bend);
    return v.holdsThrough (count, macros.data()) ? count : 0;
}

void Engine::tickVoice (Voice& v, float* left, float* right, int start, int count, const double* beatAt, int probe,
                        double beatsPerSample, float bend) noexcept
{
    // The monitored voice's values are gathered only for a display to read.
    const bool isMonitored = snapshot != nullptr && &v == monitoredVoice;
    const bool pair = graph->stereo && v.hasSecondGraph();
    for (int j = start; j < start + count; ++j)
    {
        if (! v.active)
        {
            if (v.stealing)
                restartVoice (v);
            continue;
        }

        auto& ctx = v.context;
        shareControls (v, beatsPerSample, bend);
        ctx.beatPosition = beatAt[j - start];
        ctx.pitch += v.glideCoef * (v.targetPitch - ctx.pitch);

        float outL, outR;
        if (pair)
        {
            outL = v.tick (v.modules, 0, probe, macros.data(), isMonitored);
            outR = v.tick (v.modulesRight, 1, probe, macros.data(), false);
        }
        else
        {
            outL = v.tick (v.modules, -1, probe, macros.data(), isMonitored);
            outR = outL;
        }

        finishSample (v, left, right, j, outL, outR, v.outputPan());
    }
}

void Engine::renderSegment (float* left, float* right, int groupStart, int groupCount, const double* groupBeatAt, int probe,
                            double beatsPerSample, int32_t group, Span* span) noexcept
{
    const float bend = graph->bendRange * controls.pitchBend;
    // Held voices (nothing can release, steal or fade them before the next event; a released one whose
    // envelopes cannot end within the segment counts as held) run their graphs
    // module by module over the segment, all voices one step at a time so that a module kind can
    // take several voices' step together; the per-sample work follows on the outputs, voice by
    // voice in order, as for every other voice.
    if (markHeldVoices (groupCount, beatsPerSample, bend, group))
        runHeldGraphs (groupCount, groupBeatAt, probe);

    const bool stereo = graph->stereo;
    for (auto& vp : allocator.pool())
    {
        auto& v = *vp;
        if (v.deferredFrom != group)
            continue;
        // A voice with a lead is active: it started waiting active, and nothing renders it before this.
        jassert (v.segmentHeld || v.active || v.stealing || v.segmentLead == 0);
        if (! v.segmentHeld && ! v.active && ! v.stealing)
            continue; // nothing for the sample loop to do
        // The voice's own stretch: its lead before the group's (only a span's group of waiting voices
        // has leads), then the group's.
        int lead = 0;
        if (group >= 0)
        {
            lead = v.segmentLead;
            v.segmentLead = 0;
        }
        const int start = groupStart - lead;
        const int count = groupCount + lead;
        const double* const beatAt = groupBeatAt - lead;
        // In a span each voice adds into rows of its own, which renderSpan sums in the pool's order.
        float* const vl = span != nullptr ? v.spanLeft : left;
        float* const vr = span != nullptr ? v.spanRight : right;
        const int vs = span != nullptr ? start - span->start : start;
        v.spanMixed = v.spanMixed || span != nullptr;
        if (! v.segmentHeld)
        {
            int k = 0;
            if (v.stealing && v.stolenAt > start)
            {
                // Stolen on a later sample of the stretch (it ran ahead in a span): until then it is not.
                k = juce::jmin (count, v.stolenAt - start);
                v.stealing = false;
                tickVoice (v, vl, vr, vs, k, beatAt, probe, beatsPerSample, bend);
                v.stealing = true;
            }
            if (v.stolenAt <= start + count)
                v.stolenAt = -1;
            tickVoice (v, vl, vr, vs + k, count - k, beatAt + k, probe, beatsPerSample, bend);
            continue;
        }
        v.segmentHeld = false;
        // Where per-sample ticks would leave the voice's clock and pitch.
        v.context.pitch = v.segmentPitch[count - 1];
        v.context.beatPosition = beatAt[count - 1];
        const bool pair = stereo && v.hasSecondGraph();
        const float* outLs = v.segmentOutput[0];
        const float* outRs = pair ? v.segmentOutput[1] : v.segmentOutput[0];
        if (v.stealing)
        {
            // The voice runs sample by sample from k on, its pending note starting on sample k, reading that
            // sample's clock.
            const auto tickFrom = [&] (int k) noexcept
            {
                const double beat = host.beatPosition;
                host.beatPosition = beatAt[k];
                tickVoice (v, vl, vr, vs + k, count - k, beatAt + k, probe, beatsPerSample, bend);
                host.beatPosition = beat;
            };
            int k = 0;
            if (v.stolenAt > start)
            {
                // Stolen on a later sample of the stretch (it ran ahead in a span): until then it sounds as
                // a held voice.
                k = juce::jmin (count, v.stolenAt - start);
                finishHeldSegment (v, vl, vr, vs, k, outLs, outRs, v.segmentPan, v.segmentPanHeld);
                if (! v.active)
                {
                    // Stopped by the guard before: its pending note still starts.
                    v.stealing = true;
                    if (k < count)
                        tickFrom (k);
                    k = count;
                }
            }
            if (v.stolenAt <= start + count)
                v.stolenAt = -1; // else the steal comes in a later stretch
            k = finishStolenRun (v, vl, vr, vs, k, count, outLs, outRs, v.segmentPan, v.segmentPanHeld);
            for (; k < count; ++k)
            {
                finishSample (v, vl, vr, vs + k, outLs[k], outRs[k], v.segmentPanHeld ? v.segmentPan[0] : v.segmentPan[k]);
                if (v.active)
                    continue;
                // Stopped by the guard while being stolen: its pending note starts on the next sample, and
                // the voice runs the rest of the stretch sample by sample.
                if (v.stealing && k + 1 < count)
                    tickFrom (k + 1);
                break;
            }
            continue;
        }
        finishHeldSegment (v, vl, vr, vs, count, outLs, outRs, v.segmentPan, v.segmentPanHeld);
    }
}

void Engine::renderVoices (float* left, float* right, int n, const EngineEvent* events, int numEvents) noexcept
{
    const int probe = snapshot != nullptr ? snapshot->probe.load() : -1;
    const double beatsPerSample = host.tempo / 60.0 / sampleRate;
    int nextEvent = 0;

    // The block runs in segments that no event splits; within a segment each voice renders all of its
    // samples before the next voice starts, so that one voice's modules stay in cache. Voices add into
    // the block in the pool's order, sample by sample (in a span, the voices that ran ahead add after
    // the others, which moves the sums by rounding only). While the
    // arpeggiator runs, its clock may start or end notes on any sample: a segment then also ends before
    // the next sample where the clock acts.
    int at = 0;
    while (at < n)
    {
        while (nextEvent < numEvents && events[nextEvent].offset <= at)
            applyEvent (events[nextEvent++]);

        // Notes starting or ending within the next stretch cut it only for the voices they touch.
        if (const int end = spanEnd (at, n, events + nextEvent, numEvents - nextEvent); end > at)
        {
            Span span { left, right, at, end, probe, beatsPerSample, {} };
            nextEvent = renderSpan (span, events, nextEvent, numEvents);
            at = end;
            continue;
        }

        const int end = segmentEnd (at, n, nextEvent < numEvents ? events + nextEvent : nullptr);
        double beatAt[Voice::maxSegment];
        const double beatAfter = fillClock (beatAt, end - at, host.beatPosition, beatsPerSample);

        renderSegment (left, right, at, end - at, beatAt, probe, beatsPerSample);

        host.beatPosition = beatAfter;
        at = end;
    }
}

double Engine::fillClock (double* beatAt, int length, double beat, double beatsPerSample) noexcept
{
    // The clock of each sample, one addition after another (four a turn, to spend less on the loop).
    int k = 0;
    for (; k + 4 <= length; k += 4)
    {
        beatAt[k] = beat;
        beat += beatsPerSample;
        beatAt[k + 1] = beat;
        beat += beatsPerSample;
        beatAt[k + 2] = beat;
        beat += beatsPerSample;
        beatAt[k + 3] = beat;
        beat += beatsPerSample;
    }
    for (; k < length; ++k)
    {
        beatAt[k] = beat;
        beat += beatsPerSample;
    }
    return beat;
}

void Engine::feedSends (const float* left, const float* right, int n) noexcept
{
    const auto& g = *graph;
    for (size_t s = 0; s < sends.size() && s < g.sends.size(); ++s)
    {
        auto& bus = sends[s];
        const auto& gs = g.sends[s];
        const auto releaseCoefficient = [this, &gs]
        { return (float) (1.0 - std::exp (-1.0 / (maxOf (1.0e-3f, gs.duckReleaseMs) * 0.001 * sampleRate))); };
        const int count = juce::jmin (n, (int) bus.bufferL.size());
        if (dsp::isSilentBlock (left, right, count))
        {
            // Silence in: the follower falls as the sample loop would take it (a follower at zero stays
            // there), and the bus gets silence.
            if (bus.duckEnvelope != 0.0f)
                bus.duckEnvelope *= std::pow (1.0f - releaseCoefficient(), (float) count);
            if (bus.duckEnvelope < 1.0e-30f)
                bus.duckEnvelope = 0.0f;
            std::fill (bus.bufferL.begin(), bus.bufferL.begin() + count, 0.0f);
            std::fill (bus.bufferR.begin(), bus.bufferR.begin() + count, 0.0f);
        }
        else
        {
            const float attack = (float) (1.0 - std::exp (-1.0 / (0.002 * sampleRate)));
            const float release = releaseCoefficient();
            duckSend (left, right, bus.bufferL.data(), bus.bufferR.data(), count, gs.duck, attack, release, bus.duckEnvelope);
        }
        processFxChain (bus.fx, graph->sends[s].fx, bus.bufferL.data(), bus.bufferR.data(), count, (int) s, bus.rest);
    }
}

void Engine::addSends (float* left, float* right, int n) const noexcept
{
    const auto& g = *graph;
    for (size_t s = 0; s < sends.size() && s < g.sends.size(); ++s)
    {
        const auto& bus = sends[s];
        if (bus.rest.asleep)
            continue; // its buffers hold silence
        const float level = g.sends[s].level;
        const int count = juce::jmin (n, (int) bus.bufferL.size());
        for (int i = 0; i < count; ++i)
        {
            left[i] += level * bus.bufferL[(size_t) i];
            right[i] += level * bus.bufferR[(size_t) i];
        }
    }
}

void Engine::render (float* left, float* right, int n, const EngineEvent* events, int numEvents) noexcept
{
    const FlushDenormals noDenormals;
    renderFlushed (left, right, n, events, numEvents);
}

void Engine::renderFlushed (float* left, float* right, int n, const EngineEvent* events, int numEvents) noexcept
{
    silentOutput = true;
    transportUnused = false;
    if (n <= 0)
        return;
    stack.ready();
    std::fill (left, left + n, 0.0f);
    std::fill (right, right + n, 0.0f);
    if (graph == nullptr)
        return;
    auto& g = *graph;

    if (controls.wheelMoved)
        followWheel();

    // Nothing since the last block can have woken the chains or started a voice: the block stays the
    // silence it was filled with.
    if (chainsAsleep && numEvents == 0 && voicesKnownIdle && monitoredVoice == nullptr && ! arpActive())
    {
        restAsleep (g, left, right, n);
        return;
    }
    chainsAsleep = false;

    // With no event, no voice playing or being stolen and no arpeggiator to start one, the voices'
    // loop would only move the beat clock on: it is moved as that loop's additions would leave it,
    // and the block stays the silence it is.
    bool voicesBusy = numEvents > 0 || arpActive();
    // After a block that found every voice idle, with none started, stolen or taken over since (each
    // of those clears the mark), the pool is idle still: it is not looked through again.
    if (! voicesKnownIdle)
        for (const auto& v : allocator.pool())
            voicesBusy = voicesBusy || v->active || v->stealing;
    // With no voice playing there is no newest one to monitor: the pool is not searched again for it.
    if (voicesBusy || monitoredVoice != nullptr)
        monitorNewestVoice();
    bool anyActive = false;
    voicesKnownIdle = ! voicesBusy;
    if (voicesBusy)
    {
        renderVoices (left, right, n, events, numEvents);
        for (auto& v : allocator.pool())
            anyActive = anyActive || v->active;
        meter.voicesSum = maxOf (meter.voicesSum, blockPeak (left, right, n));
    }
    else
    {
        if (voicesCold)
        {
            for (auto& v : allocator.pool())
                v->warmUp();
            voicesCold = false;
        }
        moveIdleBeat (n);
        meter.voicesSum = maxOf (meter.voicesSum, 0.0f);
    }
    idleSamples = anyActive ? 0.0 : idleSamples + n;

    // Silence into chains that all sleep, with no ducking follower left to fall: each chain only moves
    // its modulation on, as feeding it the silence would. A sleeping bus's buffers are not read until
    // it is fed again.
    bool allAsleep = ! voicesBusy && masterRest.asleep;
    const size_t busCount = juce::jmin (sends.size(), g.sends.size());
    for (size_t s = 0; s < busCount; ++s)
        allAsleep = allAsleep && sends[s].rest.asleep && sends[s].duckEnvelope == 0.0f;
    if (allAsleep)
    {
        for (size_t s = 0; s < busCount; ++s)
            skipSleepingChain (sends[s].fx, g.sends[s].fx, juce::jmin (n, (int) sends[s].bufferL.size()));
        skipSleepingChain (masterFx, g.masterFx, n);
        publishDisplay();
    }
    else
    {
        feedSends (left, right, n);
        processFxChain (masterFx, g.masterFx, left, right, n, -1, masterRest);
        publishDisplay();
        addSends (left, right, n);
    }

    // Silent voices into sleeping chains leave the block the zeros it was filled with.
    const bool stillSilent = monoBelow.process (left, right, n, g.monoBelowHz, allAsleep) && allAsleep;
    silentOutput = limiter.process (left, right, n, g.masterGain, meter.beforeLimiter, meter.maxReduction, stillSilent);
    // As noteOn decides to start the beat afresh; allAsleep has no voice busy and no arpeggiator.
    transportUnused = allAsleep && beatStartsAfresh();
    chainsAsleep = stillSilent;
    if (chainsAsleep)
        gatherSleepingEffects (g);
}

void Engine::moveIdleBeat (int n) noexcept
{
    if (beatStartsAfresh())
        return;
    if (host.tempo != idleBeatTempo || sampleRate != idleBeatRate)
    {
        idleBeatTempo = host.tempo;
        idleBeatRate = sampleRate;
        idleBeatStep = host.tempo / 60.0 / sampleRate;
    }
    host.beatPosition = dsp::addRepeatedly (host.beatPosition, idleBeatStep, n);
}

void Engine::gatherSleepingEffects (const EngineGraph& g) noexcept
{
    sleepingEffects.clear();
    const auto gather = [this] (const std::vector<std::unique_ptr<FxModule>>& chain, const std::vector<GraphModule>& records, int most)
    {
        const size_t count = juce::jmin (chain.size(), records.size());
        for (size_t i = 0; i < count; ++i)
            if (! records[i].bypass && sleepingEffects.size() < sleepingEffects.capacity())
                sleepingEffects.push_back ({ chain[i].get(), most });
    };
    const size_t busCount = juce::jmin (sends.size(), g.sends.size());
    for (size_t s = 0; s < busCount; ++s)
        gather (sends[s].fx, g.sends[s].fx, (int) sends[s].bufferL.size());
    gather (masterFx, g.masterFx, std::numeric_limits<int>::max());
}

void Engine::skipSleepingEffects (int n) noexcept
{
    for (const auto& e : sleepingEffects)
        e.fx->skip (juce::jmin (n, e.most));
}

void Engine::restAsleep (const EngineGraph& g, float* left, float* right, int n) noexcept
{
    // The full render's idle path in its order, less what chainsAsleep already answers: the voices are
    // warm (the block that set it warmed them), the chains and sends still sleep with no ducking
    // follower (only running them wakes them), and the mono-below filter leaves silence as it is.
    moveIdleBeat (n);
    meter.voicesSum = maxOf (meter.voicesSum, 0.0f);
    idleSamples += n;
    skipSleepingEffects (n);
    publishDisplay();
    silentOutput = limiter.process (left, right, n, g.masterGain, meter.beforeLimiter, meter.maxReduction, true);
    transportUnused = beatStartsAfresh();
}
} // namespace kt
