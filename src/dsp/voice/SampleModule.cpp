#include "dsp/voice/SampleModule.h"

#include "dsp/blocks/BuiltinSamples.h"

#include <algorithm>
#include <cmath>

namespace kt
{
namespace
{
// Linear interpolation at a fractional position; 0 outside the buffer.
inline float readAt (const float* s, double n, double m) noexcept
{
    if (! (m >= 0.0))
        return 0.0f;
    const double i = std::floor (m);
    if (! (i + 1.0 < n))
        return 0.0f;
    const auto k = (size_t) i;
    return s[k] + (s[k + 1] - s[k]) * (float) (m - i);
}
} // namespace

void SampleModule::prepare (double rate)
{
    sampleRate = rate;
}

const dsp::SampleBuffer* SampleModule::bufferFor (const float* params) const noexcept
{
    if (sample != nullptr)
        return sample;
    const float sound = params[SampleParam::sound];
    if (! (sound > -1.0f && sound < 60.0f))
        return nullptr;
    return dsp::builtSample ((int32_t) sound);
}

void SampleModule::noteOn (VoiceContext&, const float* params, bool retrigger, bool fresh)
{
    if (! retrigger && ! fresh)
        return;
    const dsp::SampleBuffer* buffer = bufferFor (params);
    if (buffer == nullptr)
        return;
    const float start = params[SampleParam::start], end = params[SampleParam::end];
    playing = std::abs (end - start) >= 0.001f;
    position = (double) buffer->samples.size() * (double) std::min (start, end);
}

float SampleModule::tick (const float*, const float* params, VoiceContext& ctx)
{
    const dsp::SampleBuffer* buffer = bufferFor (params);
    if (buffer == nullptr || ! playing || buffer->samples.size() < 4)
        return 0.0f;

    const float* s = buffer->samples.data();
    const auto n = (double) buffer->samples.size();
    const float start = params[SampleParam::start], end = params[SampleParam::end];
    const double lo = n * std::clamp ((double) std::min (start, end), 0.0, 1.0);
    const double e = std::min (n - 2.0, std::max (lo + 2.0, n * (double) std::max (start, end)));
    const double len = e - lo;

    const double key = params[SampleParam::track] >= 0.5f ? ctx.pitch + ctx.bendSemitones - 60.0 : 0.0;
    const double rate = std::exp2 (((double) params[SampleParam::pitch] + key) / 12.0) * (buffer->sampleRate / sampleRate);

    const bool loop = params[SampleParam::mode] >= 0.5f;
    const double fade = len * (double) (loop ? std::min (params[SampleParam::fade], 0.5f) : params[SampleParam::fade]);

    const double m = position;
    float value = readAt (s, n, m);
    const double next = m + rate;

    auto wrapLoop = [&] (double past) {
        const double span = len - fade;
        return span > 0.0 ? lo + fade + std::fmod (past - e, span) : lo;
    };

    if (fade > 1.0 && m > e - fade)
    {
        const auto t = (float) ((m - (e - fade)) / fade);
        value *= 1.0f - t;
        if (loop)
        {
            value += t * readAt (s, n, m - (e - fade) + lo);
            position = next >= e ? wrapLoop (next) : next;
        }
        else
        {
            position = next;
            if (next >= e)
                playing = false;
        }
    }
    else
    {
        position = next;
        if (next >= e)
        {
            if (loop)
                position = wrapLoop (next);
            else
                playing = false;
        }
    }
    if (! std::isfinite (position))
        playing = false;
    return value * params[SampleParam::level];
}
} // namespace kt
