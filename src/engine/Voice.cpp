#include "engine/Voice.h"

#include <cmath>

namespace kt
{
namespace
{
constexpr int maxInputPorts = 16;

inline float clampToRange (float value, const ParamDesc& d) noexcept
{
    return std::fmin (d.max, std::fmax (d.min, value));
}
} // namespace

Voice::Voice (double sampleRate)
{
    context.sampleRate = sampleRate;
    context.seed = 1;
    endFadeStep = (float) (1.0 / (0.005 * sampleRate));
    stealStep = (float) (1.0 / (0.0015 * sampleRate));
    declickDecay = (float) std::exp (-1.0 / (0.002 * sampleRate));
}

float Voice::outputPan() const noexcept
{
    if (outputModule != nullptr)
        return outputModule->pan;
    if (graph == nullptr || graph->outputIndex < 0 || (size_t) graph->outputIndex >= params.size())
        return 0.0f;
    if (graph->modules[(size_t) graph->outputIndex].numParams() < 2)
        return 0.0f;
    return params[(size_t) graph->outputIndex][1];
}

float Voice::tick (ModuleList& instances, int channel, int probe, const float* macros, bool display) noexcept
{
    context.channel = channel;
    const int ch = channel == 1 ? 1 : 0;
    auto& working = ch == 1 ? paramsRight : params;
    auto& g = *graph;

    if (! paramsReady[ch] || paramVersion[ch] != g.paramVersion)
    {
        paramVersion[ch] = g.paramVersion;
        paramsReady[ch] = true;
        for (size_t m = 0; m < g.modules.size(); ++m)
        {
            const auto& r = g.modules[m];
            const int n = r.numParams();
            float* p = working[m].data();
            if (r.routes.empty())
            {
                for (int k = 0; k < n; ++k)
                    p[k] = r.values[(size_t) k];
            }
            else
            {
                for (int k = 0; k < n; ++k)
                {
                    const auto& d = r.desc->params[(size_t) k];
                    float v = r.values[(size_t) k];
                    if (v < d.min)
                        v = d.min > d.max ? d.max : d.min;
                    else if (v > d.max)
                        v = d.max;
                    p[k] = v;
                }
            }
        }
    }

    for (const int32_t t : g.order)
    {
        const auto& r = g.modules[(size_t) t];
        float* p = working[(size_t) t].data();
        const auto& d = r.desc->params;

        if (! r.modulatedParams.empty())
        {
            float octaveSum[maxModuleParams];
            for (const int32_t k : r.modulatedParams)
            {
                p[k] = r.values[(size_t) k];
                octaveSum[k] = 0.0f;
            }

            for (const auto& route : r.routes)
            {
                float v = 0.0f;
                switch (route.sourceKind)
                {
                    case ModRoute::moduleOutput: v = instances[(size_t) route.sourceIndex]->output; break;
                    case ModRoute::builtinSource: v = context.sources[route.sourceIndex]; break;
                    case ModRoute::macroSource: v = macros[route.sourceIndex]; break;
                    case ModRoute::driftSource: v = context.randoms[route.sourceIndex % 64]; break;
                    default: break;
                }
                const float w = v * route.amount;
                if (route.octaves)
                    octaveSum[route.param] += w;
                else
                    p[route.param] += w;
            }

            for (const int32_t k : r.modulatedParams)
            {
                const auto& pd = d[(size_t) k];
                const float s = octaveSum[k];
                const float m = juce::jlimit (-20.0f, 20.0f, s);
                if (pd.kind == Frequency)
                {
                    if (r.hasOctaveRoute && m != 0.0f)
                        p[k] *= std::exp2 (m);
                }
                else if (pd.logOffset > 0.0f && s != 0.0f)
                {
                    p[k] = (p[k] + pd.logOffset) * std::exp2 (m) - pd.logOffset;
                }
                float v = clampToRange (p[k], pd);
                if (pd.whole)
                    v = std::round (v);
                p[k] = v;
            }
        }

        if (display && ! displayParams.empty())
        {
            const int n = r.numParams();
            auto& shown = displayParams[(size_t) t];
            for (int k = 0; k < n; ++k)
                shown[(size_t) k] = p[k];
        }

        float inputs[maxInputPorts];
        const size_t numPorts = juce::jmin (r.ports.size(), (size_t) maxInputPorts);
        for (size_t j = 0; j < numPorts; ++j)
        {
            float sum = 0.0f;
            for (const int32_t src : r.ports[j])
                sum += instances[(size_t) src]->output;
            inputs[j] = sum;
        }
        for (size_t j = numPorts; j < 2; ++j)
            inputs[j] = 0.0f;

        auto& instance = *instances[(size_t) t];
        instance.output = instance.tick (inputs, p, context);

        if (r.bypass)
        {
            if (r.firstInputIsIn)
                instance.output = inputs[0];
            else if (r.drivesGain)
                instance.output = context.sources[srcGate];
            else
                instance.output = 0.0f;
        }

        if (probe >= 0 && r.isSequencer)
            instance.output = r.drivesGain ? 1.0f : 0.0f;
    }

    if (display && snapshot != nullptr)
    {
        const size_t taps = juce::jmin (g.displayTaps.size(), (size_t) DisplaySnapshot::scopeCount);
        for (size_t i = 0; i < taps; ++i)
            snapshot->scopes[i].push (instances[(size_t) g.displayTaps[i]]->output);
    }

    if (g.outputIndex < 0)
        return 0.0f;
    return instances[(size_t) g.outputIndex]->output;
}
} // namespace kt
