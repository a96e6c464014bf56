#pragma once

#include "engine/EngineGraph.h"
#include "engine/FloatOrder.h"
#include "dsp/simd/OctavePower.h"

#include <cmath>

namespace kt
{
// The one rule by which routes move a module's parameters, for voice modules and effects alike.
// Each modulated parameter starts from its base value; a linear route adds source * amount in the
// parameter's own units; octave routes add up and are applied once: a frequency is scaled by 2^sum, a
// parameter with a log offset is scaled around -offset. The octave sum is held to +-20 (by
// dsp::octaveFactor, the same 2^x the per-sample routes use). The result is kept in range and rounded
// when the parameter is whole. Parameters no route reaches are left as they are in p. sourceOf
// (route) gives the current value of the route's source.
template <typename SourceOf>
inline void applyRoutes (const GraphModule& r, float* p, SourceOf&& sourceOf) noexcept
{
    const auto& d = r.desc->params;
    float octaveSum[maxModuleParams];
    for (const int32_t k : r.modulatedParams)
    {
        p[k] = r.values[(size_t) k];
        octaveSum[k] = 0.0f;
    }

    for (const auto& route : r.routes)
    {
        const float w = sourceOf (route) * route.amount;
        if (route.octaves)
            octaveSum[route.param] += w;
        else
            p[route.param] += w;
    }

    for (const int32_t k : r.modulatedParams)
    {
        const auto& pd = d[(size_t) k];
        const float s = octaveSum[k];
        if (pd.kind == Frequency)
        {
            if (r.hasOctaveRoute && s != 0.0f)
                p[k] *= dsp::octaveFactor (s);
        }
        else if (pd.logOffset > 0.0f && s != 0.0f)
        {
            p[k] = (p[k] + pd.logOffset) * dsp::octaveFactor (s) - pd.logOffset;
        }
        float v = clampBetween (p[k], pd.min, pd.max);
        if (pd.whole)
            v = std::round (v);
        p[k] = v;
    }
}
} // namespace kt
