/*
 * Runs one voice's module graph, for the main channel and, when there is one, a second graph for
 * the right. buildPlan flattens the graph into ordered steps per channel. From there tick computes
 * one sample through the modules, or a stretch runs module by module over many samples:
 * beginSegment, the steps in plan order, then endSegment. Both channels write the same segmentOut
 * buffers, so the main one must run first; shared steps and shared parameter rows take over what
 * it left there. Working parameters start from the graph's values, are moved by the routes, and
 * are reset when paramVersion changes.
 */
#include "engine/Voice.h"
#include "engine/MixKernels.h"
#include "engine/MixKernelsAvx2.h"
#include "engine/Modulation.h"
#include "core/Avx2Dispatch.h"
#include "dsp/simd/ColumnClampAvx2.h"
#include "dsp/simd/OctavePower.h"
#include "patch/VoiceParams.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <immintrin.h>

namespace kt
{
namespace
{

// out[j * stride] = clampBetween (values[j], min, max) for j < count, eight at a time with AVX2, else four.
inline void clampSpan (const float* values, int count, float min, float max, float* out, size_t stride) noexcept
{
    const __m128 lo = _mm_set1_ps (min), hi = _mm_set1_ps (max);
    int j = 0;
    // min == min is false just for a NaN, which therefore stays out of the eight-wide path. That
    // path returns how far it got, and the two loops below carry on from that index.
    if (simd::avx2() && min == min)
        j = dsp::clampToColumnEight (values, count, min, max, out, stride);
    for (; j + 4 <= count; j += 4)
    {
        const __m128 v = _mm_loadu_ps (values + j);
        // A value under min, or a NaN, becomes min; the second test then holds the result to max,
        // so max wins if min lies above it. With min 20 and max 20000, both 5 and NaN give 20, and
        // 30000 gives 20000.
        const __m128 under = _mm_or_ps (_mm_cmpgt_ps (lo, v), _mm_cmpunord_ps (v, v));
        const __m128 low = _mm_or_ps (_mm_and_ps (under, lo), _mm_andnot_ps (under, v));
        const __m128 over = _mm_or_ps (_mm_cmplt_ps (hi, low), _mm_cmpunord_ps (low, low));
        const __m128 c = _mm_or_ps (_mm_and_ps (over, hi), _mm_andnot_ps (over, low));
        float* o = out + (size_t) j * stride;
        // With stride 1 the four results lie side by side and go out in one store. A wider stride
        // is a column in a table of parameter rows, whose neighbours belong to other parameters,
        // so each lane is stored alone.
        if (stride == 1)
        {
            _mm_storeu_ps (o, c);
            continue;
        }
        _mm_store_ss (o, c);
        _mm_store_ss (o + stride, _mm_shuffle_ps (c, c, _MM_SHUFFLE (1, 1, 1, 1)));
        _mm_store_ss (o + 2 * stride, _mm_movehl_ps (c, c));
        _mm_store_ss (o + 3 * stride, _mm_shuffle_ps (c, c, _MM_SHUFFLE (3, 3, 3, 3)));
    }
    for (; j < count; ++j)
        out[(size_t) j * stride] = clampBetween (values[j], min, max);
}

// Reads and writes back one byte of every cache line of [at, at + bytes).
void warmLines (void* at, size_t bytes) noexcept
{
    constexpr size_t line = 64;
    auto* p = static_cast<volatile char*> (at);
    // Writing back the byte just read leaves the contents alone but makes the page writable, and
    // volatile keeps the compiler from dropping it. Nothing else may be writing this memory
    // meanwhile, or its change could be undone.
    for (size_t i = 0; i < bytes; i += line)
        p[i] = p[i];
    // The block need not start on a line boundary, so steps of 64 can miss the last line. Ten
    // bytes starting 60 bytes into a line get one touch at byte 0, while bytes 4 to 9 lie in the
    // next line; the touch at byte 9 reaches it.
    if (bytes > 0)
        p[bytes - 1] = p[bytes - 1];
}

// Covers the elements in use: neither spare capacity nor memory that an element itself points to.
// An empty vector gives 0 bytes and is not touched.
template <typename Vector>
void warmVector (Vector& v) noexcept
{
    warmLines (v.data(), v.size() * sizeof (typename Vector::value_type));
}
} // namespace

Voice::Voice (double sampleRate)
{
    context.sampleRate = sampleRate;
    context.seed = 1;
    // Steps are per sample, for a gain that moves between 0 and 1. At 48000 Hz, 5 ms is 240
    // samples and the step is 1/240; the steal step below takes 1.5 ms, 72 samples, so 1/72.
    endFadeStep = (float) (1.0 / (0.005 * sampleRate));
    stealStep = (float) (1.0 / (0.0015 * sampleRate));
    // A factor per sample that brings a value down to 1/e in 2 ms: at 48000 Hz that is 96 samples
    // and exp (-1/96), about 0.9896.
    declickDecay = (float) std::exp (-1.0 / (0.002 * sampleRate));
}

// The output module's own pan comes first; without that pointer the pan is parameter 1 of the
// graph's output module. That fallback reads the main channel's working parameters whichever
// channel is running, and gives 0 (centre) when there is no graph, no valid output index or no
// second parameter.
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

namespace
{
// Working parameters of every module from the graph's values, after a graph edit.
void refreshParams (const EngineGraph& g, std::vector<ModuleParams>& working) noexcept
{
    for (size_t m = 0; m < g.modules.size(); ++m)
    {
        const auto& r = g.modules[m];
        const int n = r.numParams();
        float* p = working[m].data();
        // A module without routes takes its values as they stand. One with routes gets them held
        // to the range here, so that its working values are in range before the first route is
        // applied.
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
                // The comparisons are ordered so that max wins when min lies above max, as in
                // clampSpan. With a range of 0 to 1, a value of 1.5 becomes 1.
                if (v < d.min)
                    v = d.min > d.max ? d.max : d.min;
                else if (v > d.max)
                    v = d.max;
                p[k] = v;
            }
        }
    }
}

// The modulated parameters of one module for this sample: base values moved by every route, whose
// sources are the voice's own (moduleOutput (index) gives the output of a module of its graph).
template <typename ModuleOutput>
inline void applyVoiceRoutes (const GraphModule& r, float* p, ModuleOutput&& moduleOutput, const VoiceContext& context,
                              const float* macros) noexcept
{
    applyRoutes (r, p, [&] (const ModRoute& route) noexcept
    {
        // Drift indices wrap at 64, while module, builtin and macro indices are used as they are
        // and must be in range. An unknown kind contributes 0 and so leaves the parameter where it
        // was.
        switch (route.sourceKind)
        {
            case ModRoute::moduleOutput: return moduleOutput (route.sourceIndex);
            case ModRoute::builtinSource: return context.sources[route.sourceIndex];
            case ModRoute::macroSource: return macros[route.sourceIndex];
            case ModRoute::driftSource: return context.randoms[route.sourceIndex % 64];
            default: return 0.0f;
        }
    });
}

// Reads each source module's latest output. A source that comes later in the order has not run yet
// for this sample, so its previous sample is what the route sees.
inline void applyModuleRoutes (const GraphModule& r, float* p, ModuleList& instances, const VoiceContext& context,
                               const float* macros) noexcept
{
    applyVoiceRoutes (r, p, [&instances] (int32_t m) noexcept { return instances[(size_t) m]->output; }, context, macros);
}
} // namespace

// Twins point one way, from a right module to the main module at the same index. Shared steps copy
// their output through this pointer, so it has to be linked again whenever instances are replaced.
// A right module without a counterpart gets null.
void Voice::linkTwins() noexcept
{
    for (size_t m = 0; m < modules.size(); ++m)
        if (modules[m] != nullptr)
            modules[m]->twin = nullptr;
    for (size_t m = 0; m < modulesRight.size(); ++m)
        if (modulesRight[m] != nullptr)
            modulesRight[m]->twin = m < modules.size() ? modules[m].get() : nullptr;
}

// The order matters: pointInputs, called from planChannel, keeps pointers into segmentOut;
// findSharedModules compares both finished plans; markStepKinds reads the shared flags that search
// sets; and primeParams fills the rows that planChannel has sized. It allocates, unlike the calls
// that run the plan.
void Voice::buildPlan()
{
    linkTwins();
    planGraph = graph;
    // Sized before either plan points into it.
    segmentOut.resize (juce::jmax (modules.size(), modulesRight.size()) * (size_t) maxSegment);
    for (int ch = 0; ch < 2; ++ch)
        planChannel (ch);
    // One stamp per main step, set by routeRows to the stretch in which that step's rows were last
    // worked out.
    rowsStamp.assign (plan[0].size(), 0u);
    findSharedModules();
    for (int ch = 0; ch < 2; ++ch)
        markStepKinds (ch);
    primeParams();
}

// Clears the channel's plan first, so a missing graph or mismatched lists leave it empty, not
// forward and without output. Steps hold raw pointers into the graph, the working parameters and
// the module instances: replacing instances needs refreshPlanInstances, and changing the graph or
// resizing the parameter lists needs a new plan.
void Voice::planChannel (int ch)
{
    auto& steps = plan[ch];
    auto& sizes = planPortSizes[ch];
    auto& sources = planSources[ch];
    auto& sourceModules = planSourceModules[ch];
    steps.clear();
    sizes.clear();
    sources.clear();
    sourceModules.clear();
    planPrograms[ch].clear();
    planRouteIndex[ch].clear();
    planRouteSources[ch].clear();
    routeKeys[ch].clear();
    int32_t rowsSize = 0;
    planForward[ch] = false;
    planOutput[ch] = nullptr;
    ModuleList& instances = ch == 0 ? modules : modulesRight;
    auto& working = ch == 0 ? params : paramsRight;
    if (graph == nullptr || instances.size() != graph->modules.size() || working.size() != graph->modules.size())
        return;
    const auto& g = *graph;
    for (const int32_t t : g.order)
    {
        // A skipped entry leaves the plan shorter than the graph's order. runsForward and
        // canRunSegment both compare these lengths, so such a graph is never run by stretches.
        if (t < 0 || (size_t) t >= instances.size())
            continue;
        const auto& r = g.modules[(size_t) t];
        PlanStep step;
        step.instance = instances[(size_t) t].get();
        step.params = working[(size_t) t].data();
        step.record = &r;
        step.module = t;
        step.firstPort = (int32_t) sizes.size();
        // Ports beyond maxInputPorts are left out of the plan, since the input arrays are that
        // long.
        step.numPorts = (int32_t) juce::jmin (r.ports.size(), (size_t) maxInputPorts);
        step.firstSource = (int32_t) sources.size();
        step.modulated = ! r.modulatedParams.empty();
        if (step.modulated)
        {
            // Two floats per route, the source value and the amount, kept by routesAsKeyed. A
            // module with 3 routes takes 6 floats from this offset on.
            step.routeKey = (int32_t) routeKeys[ch].size();
            routeKeys[ch].resize (routeKeys[ch].size() + 2 * r.routes.size());
        }
        step.sequencer = r.isSequencer;
        for (const auto& route : r.routes)
            step.routesFromModules = step.routesFromModules || route.sourceKind == ModRoute::moduleOutput;
        // Only routes that read modules can change a parameter within a stretch, so only these
        // steps get a table of maxSegment rows. Two such modules with 5 and 3 parameters start at
        // 0 and 5 * maxSegment, and the total is 8 * maxSegment.
        if (step.modulated && step.routesFromModules)
        {
            addParamPrograms (ch, step);
            step.rowStride = juce::jmax (1, r.numParams());
            step.rowsOffset = rowsSize;
            rowsSize += step.rowStride * maxSegment;
        }
        // Sources are stored flat, port after port, with just the count per port. Ports fed by
        // modules {2, 5} and {7} give sizes 2, 1 and sources 2, 5, 7; a reader has to move past
        // each port's count to find the next port's sources.
        for (int32_t j = 0; j < step.numPorts; ++j)
        {
            sizes.push_back ((int32_t) r.ports[(size_t) j].size());
            for (const int32_t src : r.ports[(size_t) j])
            {
                sources.push_back (&instances[(size_t) src]->output);
                sourceModules.push_back (src);
            }
        }
        steps.push_back (step);
    }
    if (g.outputIndex >= 0 && (size_t) g.outputIndex < instances.size())
        planOutput[ch] = &instances[(size_t) g.outputIndex]->output;

    planForward[ch] = runsForward (ch);
    // 0 is the mark of a step without valid route keys, as forgetRouteKey also uses it. Raising
    // the channel's epoch then makes sure that no key from the previous plan is taken for a
    // current one.
    keyEpoch[ch].assign (steps.size(), 0);
    forgetRouteKeys (ch);
    pointInputs (ch);
    // A module may read a whole parameter set past its own count: the last row keeps a full set behind it.
    stepRows[ch].assign ((size_t) rowsSize + (size_t) maxModuleParams, 0.0f);
    // The rows hold zeros for now. routeRows refills them from the working parameters before use,
    // and primeParams does so at once.
    rowsStale[ch] = true;
}

// Sorts a module's routes by the parameter they move, so evaluateRoutes can finish one parameter
// column at a time. With routes 0, 1, 2 on parameters 3, 1, 3 and modulated parameters {1, 3}, the
// route index becomes 1, 0, 2: one route for parameter 1, then two for parameter 3.
void Voice::addParamPrograms (int ch, PlanStep& step)
{
    const auto& r = *step.record;
    auto& sources = planRouteSources[ch];
    step.firstRouteSource = (int32_t) sources.size();
    // Collects each source module once per step, searching only this step's part of the list.
    // routeSourcesHold then scans a buffer once, however many routes read it.
    for (const auto& route : r.routes)
        if (route.sourceKind == ModRoute::moduleOutput
            && std::find (sources.begin() + step.firstRouteSource, sources.end(), route.sourceIndex) == sources.end())
            sources.push_back (route.sourceIndex);
    step.numRouteSources = (int32_t) sources.size() - step.firstRouteSource;
    step.firstProgram = (int32_t) planPrograms[ch].size();
    for (const int32_t k : r.modulatedParams)
    {
        ParamProgram program;
        program.param = k;
        program.firstRoute = (int32_t) planRouteIndex[ch].size();
        // Keeps the graph's route order within a parameter, because float sums depend on the order
        // of adding.
        for (size_t i = 0; i < r.routes.size(); ++i)
            if (r.routes[i].param == k)
            {
                planRouteIndex[ch].push_back ((int32_t) i);
                program.octaveRoutes = program.octaveRoutes || r.routes[i].octaves;
            }
        program.numRoutes = (int32_t) planRouteIndex[ch].size() - program.firstRoute;
        planPrograms[ch].push_back (program);
    }
    step.numPrograms = (int32_t) planPrograms[ch].size() - step.firstProgram;
}

bool Voice::runsForward (int ch)
{
    // A graph runs module by module over a segment only when every module reads modules that
    // come before it in the order (no loop reads a later module's previous sample).
    const auto& steps = plan[ch];
    const auto& sourceModules = planSourceModules[ch];
    const ModuleList& instances = ch == 0 ? modules : modulesRight;
    auto& position = planPosition;
    // Position in the plan by module index, -1 for a module that is not in it. An order of 2, 0, 1
    // gives positions 1, 2, 0.
    position.assign (instances.size(), -1);
    for (size_t k = 0; k < steps.size(); ++k)
        position[(size_t) steps[k].module] = (int32_t) k;
    bool forward = steps.size() == graph->order.size();
    for (size_t k = 0; k < steps.size() && forward; ++k)
    {
        const auto& step = steps[k];
        for (int32_t c = 0; c < portSourceCount (ch, step) && forward; ++c)
        {
            const int32_t src = sourceModules[(size_t) (step.firstSource + c)];
            // The source must come strictly earlier, so a module that reads itself also rules out
            // running by stretches.
            forward = position[(size_t) src] >= 0 && position[(size_t) src] < (int32_t) k;
        }
        // A route from a module needs the same as a port: its whole stretch must be computed
        // before this module's parameters are.
        for (const auto& route : step.record->routes)
            if (route.sourceKind == ModRoute::moduleOutput)
                forward = forward && route.sourceIndex >= 0 && (size_t) route.sourceIndex < position.size()
                          && position[(size_t) route.sourceIndex] >= 0
                          && position[(size_t) route.sourceIndex] < (int32_t) k;
    }
    return forward;
}

void Voice::pointInputs (int ch)
{
    // Each input port reads its source's stretch buffer, the sums of a port fed by several modules, or zeros.
    const auto& sizes = planPortSizes[ch];
    const auto& sourceModules = planSourceModules[ch];
    // Ports without a source keep this buffer of zeros, so every port has something to read and
    // modules need no test for it.
    planInputs[ch].assign (sizes.size(), segmentZeros);
    for (auto& step : plan[ch])
    {
        // Buffers are placed by module index, not by step: module 3 writes from 3 * maxSegment on
        // in both channels. That is what lets a shared right step leave the main graph's samples
        // where they are.
        step.out = segmentOut.data() + (size_t) step.module * maxSegment;
        const int32_t* src = sourceModules.data() + step.firstSource;
        for (int32_t k = 0; k < step.numPorts; ++k)
        {
            const int32_t c = sizes[(size_t) (step.firstPort + k)];
            if (c == 1)
                planInputs[ch][(size_t) (step.firstPort + k)] = segmentOut.data() + (size_t) *src * maxSegment;
            else if (c > 1)
            {
                // The sum buffer belongs to the port number, not to the module, so the next step
                // with a summed port overwrites it. sumPorts therefore has to run right before the
                // step that reads the sum.
                planInputs[ch][(size_t) (step.firstPort + k)] = segmentSums[k];
                step.summedPorts = true;
            }
            src += c;
        }
    }
}

void Voice::findSharedModules()
{
    sharedModule.clear();
    // Clears both flags before any early return, so a graph that cannot share runs in full on the
    // right.
    for (auto& step : plan[1])
        step.shared = step.rowsShared = false;
    if (graph == nullptr || modulesRight.empty() || ! shareChannels)
        return;
    const auto& g = *graph;
    const size_t count = g.modules.size();
    if (modules.size() != count || modulesRight.size() != count || plan[0].size() != plan[1].size())
        return;
    // The right channel looks up the main channel's rows with its own step index and row offset.
    // Both plans must therefore agree step by step.
    for (size_t k = 0; k < plan[0].size(); ++k)
        if (plan[0][k].module != plan[1][k].module || plan[0][k].rowsOffset != plan[1][k].rowsOffset)
            return;

    // Candidates: kinds that never read the channel and whose state can be handed over whole. Then
    // anything that reads a module outside the set leaves it, until nothing changes (loops included).
    sharedModule.assign (count, 0);
    // With a null destination the call serves as a test of whether the module's state can be
    // copied. Both instances have to pass.
    for (size_t m = 0; m < count; ++m)
        sharedModule[m] = modules[m] != nullptr && modulesRight[m] != nullptr
                          && copyVoiceModuleState (nullptr, *modules[m]) && copyVoiceModuleState (nullptr, *modulesRight[m]);
    const auto readsShared = [&] (int32_t source) { return source >= 0 && (size_t) source < count && sharedModule[(size_t) source] != 0; };
    // Repeats because dropping one module can disqualify those that read it, including ones
    // already visited in the same pass. If 0 reads 1 and 1 reads 2, with 2 not sharable, the first
    // pass drops 1 and the second drops 0. Each repeat follows at least one removal, so the loop
    // ends.
    for (bool changed = true; changed;)
    {
        changed = false;
        for (size_t m = 0; m < count; ++m)
        {
            if (sharedModule[m] == 0)
                continue;
            bool ok = true;
            for (const auto& port : g.modules[m].ports)
                for (const int32_t source : port)
                    ok = ok && readsShared (source);
            for (const auto& route : g.modules[m].routes)
                if (route.sourceKind == ModRoute::moduleOutput)
                    ok = ok && readsShared (route.sourceIndex);
            if (! ok)
            {
                sharedModule[m] = 0;
                changed = true;
            }
        }
    }
    for (auto& step : plan[1])
    {
        // A step that must run on the right can still share its parameter rows when every module
        // its routes read is shared. The other sources, context and macros, do not depend on the
        // channel.
        step.shared = sharedModule[(size_t) step.module] != 0;
        if (step.shared || step.rowsOffset < 0)
            continue;
        bool ok = true;
        for (const auto& route : step.record->routes)
            if (route.sourceKind == ModRoute::moduleOutput)
                ok = ok && readsShared (route.sourceIndex);
        step.rowsShared = ok;
    }
}

// Packs the tests for a step into bits that beginSegment's mask selects from. stepAny is set on
// all steps, so a mask of 0xff catches each of them. The shared and summed flags must be final by
// now.
void Voice::markStepKinds (int ch) noexcept
{
    const int32_t output = graph != nullptr ? graph->outputIndex : -1;
    for (auto& step : plan[ch])
        step.kinds = (uint8_t) (stepAny | (step.shared ? stepShared : 0) | (step.summedPorts ? stepSummed : 0)
                                | (step.modulated ? stepModulated : 0) | (step.module == output ? stepOutput : 0)
                                | (step.sequencer ? stepSequencer : 0));
}

// Used when module instances were replaced but the graph is the same: only pointers to instances
// and their outputs change, while parameters, buffers and sharing stay. Twins are linked in any
// case; a plan made for another graph is left alone, as its indices would not fit.
void Voice::refreshPlanInstances() noexcept
{
    linkTwins();
    if (planGraph != graph || graph == nullptr)
        return;
    for (int ch = 0; ch < 2; ++ch)
    {
        ModuleList& instances = ch == 0 ? modules : modulesRight;
        for (auto& step : plan[ch])
            if ((size_t) step.module < instances.size())
                step.instance = instances[(size_t) step.module].get();
        auto& sources = planSources[ch];
        const auto& sourceModules = planSourceModules[ch];
        for (size_t i = 0; i < sources.size() && i < sourceModules.size(); ++i)
            if ((size_t) sourceModules[i] < instances.size())
                sources[i] = &instances[(size_t) sourceModules[i]]->output;
        const int32_t out = graph->outputIndex;
        planOutput[ch] = out >= 0 && (size_t) out < instances.size() && ! plan[ch].empty() ? &instances[(size_t) out]->output
                                                                                        : nullptr;
    }
}

void Voice::refillRows (int ch) noexcept
{
    rowsStale[ch] = false;
    for (const auto& step : plan[ch])
    {
        if (step.rowsOffset < 0)
            continue;
        // Writes the whole set into each row, since evaluateRoutes only overwrites the modulated
        // columns. Parameters without a route reach the module from here.
        const int n = step.record->numParams();
        float* rows = stepRows[ch].data() + step.rowsOffset;
        for (int j = 0; j < maxSegment; ++j)
            for (int k = 0; k < n; ++k)
                rows[(size_t) j * (size_t) step.rowStride + (size_t) k] = step.params[k];
    }
}

// Does ahead of time what syncParams would do in the first block, and fills the rows as well. A
// channel without steps is skipped and stays unmarked.
void Voice::primeParams() noexcept
{
    if (graph == nullptr)
        return;
    for (int ch = 0; ch < 2; ++ch)
    {
        if (plan[ch].empty())
            continue;
        paramVersion[ch] = graph->paramVersion;
        paramsReady[ch] = true;
        refreshParams (*graph, ch == 1 ? paramsRight : params);
        forgetRouteKeys (ch);
        refillRows (ch);
    }
    // The pan the voice will start at and its gains, so that its first block mixes in the plain loops
    // (a pan that moves is still caught sample by sample).
    panCached = juce::jlimit (-1.0f, 1.0f, outputPan() + spreadOffset);
    // The gains are stored with the pan they belong to, limited to -1 to 1; for instance a pan of
    // 0.8 with a spread offset of 0.5 is cached as 1.
    panLawGains (panCached, panCos, panSin);
}

// Writes one column of the row table for each modulated parameter: linear routes are added to the
// base, octave routes multiply the result, then come the range and rounding. A frequency with base
// 440 and one octave route of amount 1 whose source reads 0.5 becomes 440 * 2^0.5, about 622.3.
// All source modules must already have run over this stretch.
void Voice::evaluateRoutes (int ch, const PlanStep& step, int count, const float* buffers, const float* macros) noexcept
{
    const auto& r = *step.record;
    const auto& d = r.desc->params;
    const size_t stride = (size_t) step.rowStride;
    float* rows = stepRows[ch].data() + step.rowsOffset;
    const ParamProgram* programs = planPrograms[ch].data() + step.firstProgram;
    const int32_t* routeIndex = planRouteIndex[ch].data();
    float* p = step.params;
    if (count <= 0)
        return;
    const bool wide = simd::avx2();

    for (int32_t q = 0; q < step.numPrograms; ++q)
    {
        const auto& program = programs[q];
        const int32_t k = program.param;
        // The linear sum in the parameter's own units and the octave sum, each added in route order:
        // base + a + b + ... and a + b + ... (0 + a is a but for the sign of a zero sum, which no
        // factor sees). The first route of each sum starts it.
        float value[maxSegment], octaves[maxSegment];
        // Starts from the graph's value, not the working parameter, which still holds the previous
        // stretch's last result. The range comes after all routes, so a sum may leave it and come
        // back.
        const float base = r.values[(size_t) k];
        bool valueStarted = false, octavesStarted = false;
        // Until a route from a module output comes, every sample gets the same sums: only the first is
        // worked out.
        int n = 1;
        for (int32_t i = 0; i < program.numRoutes; ++i)
        {
            const auto& route = r.routes[(size_t) routeIndex[program.firstRoute + i]];
            const bool toOctaves = route.octaves;
            float* sum = toOctaves ? octaves : value;
            bool& started = toOctaves ? octavesStarted : valueStarted;
            const float start = toOctaves ? 0.0f : base;
            const float amount = route.amount;
            if (route.sourceKind == ModRoute::moduleOutput)
            {
                const float* source = buffers + (size_t) route.sourceIndex * maxSegment;
                // The first route from a module makes the sums vary by sample. Whatever was added
                // before is one value in slot 0 and has to be copied to the other slots before the
                // source is added.
                if (n < count)
                {
                    // Sums so far held one value each: spread them over the segment first.
                    if (valueStarted)
                        for (int j = 1; j < count; ++j)
                            value[j] = value[0];
                    if (octavesStarted)
                        for (int j = 1; j < count; ++j)
                            octaves[j] = octaves[0];
                    n = count;
                }
                if (wide)
                {
                    // The first route of a sum writes the buffer instead of adding to it, as the
                    // array is uninitialised until then. Octave sums start from 0, linear sums
                    // from the base.
                    if (started)
                        mix::addScaledEight (sum, source, amount, count);
                    else if (toOctaves)
                        mix::scaleIntoEight (sum, source, amount, count);
                    else
                        mix::scaleOntoEight (sum, start, source, amount, count);
                }
                else if (started)
                    mix::addScaled (sum, source, amount, count);
                else if (toOctaves)
                    mix::scaleInto (sum, source, amount, count);
                else
                    mix::scaleOnto (sum, start, source, amount, count);
            }
            else
            {
                float v = 0.0f;
                switch (route.sourceKind)
                {
                    case ModRoute::builtinSource: v = context.sources[route.sourceIndex]; break;
                    case ModRoute::macroSource: v = macros[route.sourceIndex]; break;
                    case ModRoute::driftSource: v = context.randoms[route.sourceIndex % 64]; break;
                    default: break;
                }
                // These sources hold one value for the whole stretch. The loops below cover n
                // slots: one while no module route has come, all of them afterwards.
                const float w = v * amount;
                if (! started)
                {
                    const float first = toOctaves ? w : start + w;
                    for (int j = 0; j < n; ++j)
                        sum[j] = first;
                }
                else
                    for (int j = 0; j < n; ++j)
                        sum[j] += w;
            }
            started = true;
        }
        const auto& pd = d[(size_t) k];
        const bool octaveSum = program.octaveRoutes && octavesStarted;
        // A frequency that only octave routes move is base * factor: no need to fill it first.
        const bool scaledBase = ! valueStarted && octaveSum && pd.kind == Frequency && r.hasOctaveRoute;
        // Without a linear route nothing has written value yet, so the base goes in, unless the
        // octave branch below computes base * factor directly.
        if (! valueStarted && ! scaledBase)
            for (int j = 0; j < n; ++j)
                value[j] = base;

        float* out = rows + (size_t) k;
        // The octave factor (without octave routes the octave sum is 0: no factor, whatever the kind).
        if (octaveSum && pd.kind == Frequency)
        {
            if (r.hasOctaveRoute)
            {
                // value * 2^0 is value itself, so the sums of 0 need no exception.
                float factor[maxSegment];
                dsp::octaveFactors (octaves, factor, n);
                if (scaledBase)
                    for (int j = 0; j < n; ++j)
                        value[j] = base * factor[j];
                else
                    for (int j = 0; j < n; ++j)
                        value[j] *= factor[j];
            }
        }
        else if (octaveSum && pd.logOffset > 0.0f)
        {
            // Around -offset, and only where the sum is not 0: (v + o) - o need not give v back.
            const float o = pd.logOffset;
            // The offset lets octaves move a value of 0, which plain scaling would leave there.
            // With value 0, offset 0.01 and a sum of 1 octave, (0 + 0.01) * 2 - 0.01 gives 0.01.
            float factor[maxSegment];
            dsp::octaveFactors (octaves, factor, n);
            for (int j = 0; j < n; ++j)
            {
                const float scaled = (value[j] + o) * factor[j] - o;
                value[j] = octaves[j] != 0.0f ? scaled : value[j];
            }
        }
        // Then the range, and whole numbers.
        const float low = pd.min, high = pd.max;
        // No module route took part, so one result is limited, rounded if needed and copied down
        // the column. A stretch of one sample takes the branches below instead, with the same
        // result.
        if (n < count)
        {
            float v = clampBetween (value[0], low, high);
            if (pd.whole)
                v = std::round (v);
            for (int j = 0; j < count; ++j)
                out[(size_t) j * stride] = v;
        }
        else if (pd.whole)
            for (int j = 0; j < count; ++j)
                out[(size_t) j * stride] = std::round (clampBetween (value[j], low, high));
        else
            clampSpan (value, count, low, high, out, stride);
        // The working parameter ends on the last sample's value, which showStepParams displays.
        p[k] = out[(size_t) (count - 1) * stride];
    }
}

// True when each module that the routes read gave one value throughout the stretch, so that its
// first sample stands for all. The test is on bits: a change from 0 to -0 counts as movement,
// while a repeated identical NaN does not.
[[gnu::always_inline]] inline bool Voice::routeSourcesHold (const PlanStep& step, int count, const float* buffers) const noexcept
{
    const int32_t* source = planRouteSources[segment.ch].data() + step.firstRouteSource;
    const bool wide = simd::avx2();
    for (int32_t i = 0; i < step.numRouteSources; ++i)
    {
        const float* values = buffers + (size_t) source[i] * maxSegment;
        if (! (wide ? mix::allSameBitsEight (values, count) : mix::allSameBits (values, count)))
            return false;
    }
    return true;
}

int32_t Voice::portSourceCount (int ch, const PlanStep& step) const noexcept
{
    int32_t count = 0;
    for (int32_t j = 0; j < step.numPorts; ++j)
        count += planPortSizes[ch][(size_t) (step.firstPort + j)];
    return count;
}

// Resets the working parameters to the graph's values once per channel and paramVersion. The rows
// are only marked stale, so a channel that needs none does not pay for a refill. Route keys must
// go too, because the results they stood for have just been overwritten.
inline void Voice::syncParams (int ch) noexcept
{
    const auto& g = *graph;
    if (paramsReady[ch] && paramVersion[ch] == g.paramVersion)
        return;
    paramVersion[ch] = g.paramVersion;
    paramsReady[ch] = true;
    refreshParams (g, ch == 1 ? paramsRight : params);
    rowsStale[ch] = true;
    forgetRouteKeys (ch);
}

// Raising the epoch makes all the channel's keys out of date at once, without a loop over the
// steps.
void Voice::forgetRouteKeys (int ch) noexcept
{
    ++routeEpoch[ch];
}

// For a step whose working parameters now follow another sample than the one its key describes.
// The index comes from the step's address, so this needs a reference into the channel's plan, not
// a copy.
inline void Voice::forgetRouteKey (const PlanStep& step) noexcept
{
    const int ch = segment.ch;
    keyEpoch[ch][(size_t) (&step - plan[ch].data())] = 0;
}

// Tells whether every source value and amount is the same as when the working parameters were last
// worked out, and stores the current ones. A key of (0.5, 2) still matches at 0.5 and 2, but an
// amount of 2.1 asks for new parameters. Base values are not in the key: syncParams raises the
// epoch when they change.
inline bool Voice::routesAsKeyed (size_t stepIndex, const PlanStep& step, const float* buffers) noexcept
{
    const int ch = segment.ch;
    const auto& routes = step.record->routes;
    float* key = routeKeys[ch].data() + step.routeKey;
    bool same = keyEpoch[ch][stepIndex] == routeEpoch[ch];
    // Runs to the end even after a mismatch, because all the keys have to be replaced by the
    // values the caller is about to apply.
    for (size_t i = 0; i < routes.size(); ++i)
    {
        const auto& route = routes[i];
        float v = 0.0f;
        switch (route.sourceKind)
        {
            case ModRoute::moduleOutput: v = buffers[(size_t) route.sourceIndex * maxSegment]; break;
            case ModRoute::builtinSource: v = context.sources[route.sourceIndex]; break;
            case ModRoute::macroSource: v = segment.macros[route.sourceIndex]; break;
            case ModRoute::driftSource: v = context.randoms[route.sourceIndex % 64]; break;
            default: break;
        }
        same = same && std::bit_cast<uint32_t> (v) == std::bit_cast<uint32_t> (key[2 * i])
               && std::bit_cast<uint32_t> (route.amount) == std::bit_cast<uint32_t> (key[2 * i + 1]);
        key[2 * i] = v;
        key[2 * i + 1] = route.amount;
    }
    keyEpoch[ch][stepIndex] = routeEpoch[ch];
    return same;
}

// Asks whether some main-channel module that serves as a source stays active for count more
// samples. Modules whose routes read other modules are passed over, since their parameters over
// the stretch are not known yet, so false can also mean that nothing could be said.
bool Voice::holdsThrough (int count, const float* macros) noexcept
{
    if (graph == nullptr || modules.size() != graph->modules.size())
        return false;
    syncParams (0);
    const auto& g = *graph;
    for (size_t m = 0; m < modules.size(); ++m)
    {
        const auto& r = g.modules[m];
        if (! r.usedAsSource)
            continue;
        // The parameters the module's stretch will run with, when no route can move them within it.
        bool readsModules = false;
        for (const auto& route : r.routes)
            readsModules = readsModules || route.sourceKind == ModRoute::moduleOutput;
        if (readsModules)
            continue;
        // Works on a copy, so that looking ahead leaves the working parameters and their route
        // keys in step.
        ModuleParams p = params[m];
        // The function for module outputs is never called here, as modules with such routes were
        // skipped above.
        if (! r.modulatedParams.empty())
            applyVoiceRoutes (r, p.data(), [] (int32_t) noexcept { return 0.0f; }, context, macros);
        if (modules[m]->staysActiveFor (p.data(), count))
            return true;
    }
    return false;
}

// To be asked before beginSegment, which does not check the plan itself. A stereo pair needs both
// channels forward and complete, since the right graph runs over the same stretch.
bool Voice::canRunSegment (bool stereoPair) const noexcept
{
    if (planGraph != graph || graph == nullptr || ! planForward[0] || plan[0].size() != graph->order.size())
        return false;
    if (stereoPair && (! planForward[1] || plan[1].size() != graph->order.size()))
        return false;
    return true;
}

void Voice::beginSegment (int channel, int count, const double* pitchAt, const double* beatAt, int probe,
                          const float* macros, bool display, float* panOut) noexcept
{
    const int ch = channel == 1 ? 1 : 0;
    context.channel = channel;
    syncParams (ch);
    // A new stamp for each stretch of the main channel. The right channel keeps it, so in
    // routeRows an equal stamp proves that the main rows belong to this very stretch.
    if (ch == 0)
        ++segmentStamp;
    if (panOut != nullptr)
        segmentPanHeld = false;
    // A module reading a port fed by several modules, or reading a route, takes the longer way; so does
    // the output module when its pan is recorded, and a sequencer while a probe plays.
    uint8_t other = stepShared | stepSummed | stepModulated;
    if (panOut != nullptr)
        other |= stepOutput;
    if (probe >= 0)
        other |= stepSequencer;
    // An empty stretch sets all mask bits, which sends each step to beginOtherStep, where count is
    // tested before a call is prepared. The last field says that a right graph follows: only
    // channel 0 sets it, while a value other than 0 or 1 also runs the main graph but with nothing
    // after it.
    segment = { ch, count, pitchAt, beatAt, probe, macros, display, panOut, plan[ch].data(), plan[ch].size(),
                planInputs[ch].data(), count > 0 ? other : (uint8_t) 0xff, channel == 0 };
}

void Voice::showStepParams (const PlanStep& step) noexcept
{
    if (! segment.display || displayParams.empty())
        return;
    const int n = step.record->numParams();
    auto& shown = displayParams[(size_t) step.module];
    for (int k = 0; k < n; ++k)
        shown[(size_t) k] = step.params[k];
}

// Kept out of beginStep, which runs for every step of every voice: inlined, its loop's registers make
// the common path save and restore more of them on every call.
[[gnu::noinline]] void Voice::sumPorts (const PlanStep& step) noexcept
{
    const int ch = segment.ch;
    const int count = segment.count;
    const int32_t* portSizes = planPortSizes[ch].data();
    const float* buffers = segmentOut.data();
    const int32_t* src = planSourceModules[ch].data() + step.firstSource;
    for (int32_t k = 0; k < step.numPorts; ++k)
    {
        // Ports with one source or none need no work, as pointInputs aimed them straight at a
        // buffer. src still moves past their sources to stay in line with the next port.
        const int32_t c = portSizes[step.firstPort + k];
        if (c > 1)
        {
            // Several modules into one port: their sum, added in the same order as tick does.
            float* sum = segmentSums[k];
            const float* o0 = buffers + (size_t) src[0] * maxSegment;
            const float* o1 = buffers + (size_t) src[1] * maxSegment;
            const bool wide = simd::avx2();
            if (wide)
                mix::sumIntoEight (sum, o0, o1, count);
            else
                mix::sumInto (sum, o0, o1, count);
            // The first two sources are already in the sum, so for four sources this adds the
            // third and the fourth.
            for (int32_t i = 2; i < c; ++i)
            {
                const float* o = buffers + (size_t) src[i] * maxSegment;
                if (wide)
                    mix::addIntoEight (sum, o, count);
                else
                    mix::addInto (sum, o, count);
            }
        }
        src += c;
    }
}

// Held routes of a modulated step: its working parameters stand while the route keys match, else the
// first sample's sources give them.
[[gnu::always_inline]] inline void Voice::holdRoutes (size_t stepIndex, const PlanStep& step, const float* buffers) noexcept
{
    // Keys are compared and stored in the same call, so applyHeldRoutes must follow each mismatch;
    // otherwise the next stretch would match keys whose parameters were never worked out.
    if (! routesAsKeyed (stepIndex, step, buffers))
        applyHeldRoutes (step, buffers);
    if (segment.display)
        showStepParams (step);
}

// Reads slot 0 of each source buffer, which is enough because the caller has found the sources
// still over the stretch.
[[gnu::noinline]] void Voice::applyHeldRoutes (const PlanStep& step, const float* buffers) noexcept
{
    applyVoiceRoutes (*step.record, step.params, [buffers] (int32_t m) noexcept { return buffers[(size_t) m * maxSegment]; },
                      context, segment.macros);
}

// The per-sample parameter sets of a step whose routes read modules that move over the stretch: the
// routes first (they read modules that ran before this one), then the module.
[[gnu::always_inline]] inline const float* Voice::routeRows (size_t stepIndex, const PlanStep& step, const float* buffers) noexcept
{
    const int ch = segment.ch;
    const float* rows;
    // The right channel takes the main channel's rows if they were made in this stretch. The main
    // channel may have held its parameters instead, and then the stamp is old and the rows are
    // worked out here.
    if (ch == 1 && step.rowsShared && rowsStamp[stepIndex] == segmentStamp)
    {
        rows = stepRows[0].data() + step.rowsOffset;
    }
    else
    {
        // Stale rows have to be refilled before the routes are evaluated, as a refill overwrites
        // all columns, the modulated ones included.
        if (rowsStale[ch])
            refillRows (ch);
        evaluateRoutes (ch, step, segment.count, buffers, segment.macros);
        keyEpoch[ch][stepIndex] = 0; // its held keys no longer stand for its working parameters
        rows = stepRows[ch].data() + step.rowsOffset;
        if (ch == 0)
            rowsStamp[stepIndex] = segmentStamp;
    }
    if (segment.display)
        showStepParams (step);
    return rows;
}

// Chooses between one parameter set for the whole stretch, passed with stride 0, and a row per
// sample. When the pan is recorded it is taken from the same parameters that the module will run
// with.
[[gnu::always_inline]] inline void Voice::prepareCall (size_t stepIndex, const PlanStep& step, bool capturePan,
                                                      StepCall& call) noexcept
{
    const int count = segment.count;
    float* panOut = segment.panOut;
    float* buffers = segmentOut.data();
    float* p = step.params;

    if (! step.modulated || ! step.routesFromModules || routeSourcesHold (step, count, buffers))
    {
        // Routes from sources that hold still over the stretch (note values, macros, drift, and modules
        // whose output stays one value throughout) give the same parameters on every sample: the first
        // sample's, and the module runs with parameters held still.
        if (step.modulated)
            holdRoutes (stepIndex, step, buffers);
        if (capturePan)
        {
            panOut[0] = p[OutputParam::pan];
            // If the caller passed the voice's own segmentPan, one value and this flag are enough.
            // Any other buffer gets the value on every sample.
            segmentPanHeld = panOut == segmentPan;
            if (! segmentPanHeld)
                for (int j = 1; j < count; ++j)
                    panOut[j] = panOut[0];
        }
        fillCall (step, p, 0, call);
        return;
    }
    const float* rows = routeRows (stepIndex, step, buffers);
    if (capturePan)
        for (int j = 0; j < count; ++j)
            panOut[j] = rows[(size_t) j * (size_t) step.rowStride + 1];
    fillCall (step, rows, step.rowStride, call);
}

bool Voice::beginModulatedStep (size_t stepIndex, StepCall& call) noexcept
{
    // As prepareCall for a step that is not the output module.
    const PlanStep& step = segment.steps[stepIndex];
    const float* buffers = segmentOut.data();
    if (! step.routesFromModules || routeSourcesHold (step, segment.count, buffers))
    {
        holdRoutes (stepIndex, step, buffers);
        fillCall (step, step.params, 0, call);
    }
    else
        fillCall (step, routeRows (stepIndex, step, buffers), step.rowStride, call);
    // True means that call is filled in and the module still has to run; beginOtherStep returns
    // false for steps it has finished itself.
    return true;
}

// Runs a step sample by sample, for an output module whose pan cannot be read from its parameters
// and for an empty stretch. Input sums must already be in place.
inline void Voice::tickStep (const PlanStep& step, bool capturePan) noexcept
{
    const int ch = segment.ch;
    const int count = segment.count;
    float* buffers = segmentOut.data();
    const auto& r = *step.record;
    float* p = step.params;
    auto& instance = *step.instance;
    float* mine = buffers + (size_t) step.module * maxSegment;
    const float* const* portBuffer = planInputs[ch].data() + step.firstPort;

    float inputs[maxInputPorts];
    for (int k = 0; k < maxInputPorts; ++k)
        inputs[k] = 0.0f;
    const int32_t numPorts = step.numPorts;
    const bool modulated = step.modulated;
    if (modulated)
        forgetRouteKey (step); // its parameters follow the routes sample by sample
    for (int j = 0; j < count; ++j)
    {
        context.pitch = segment.pitchAt[j];
        context.beatPosition = segment.beatAt[j];
        if (modulated)
            applyVoiceRoutes (
                r, p, [buffers, j] (int32_t m) noexcept { return buffers[(size_t) m * maxSegment + (size_t) j]; },
                context, segment.macros);
        // Adding 0 turns -0 into +0, as the sums in tick do by starting from 0, so the module gets
        // the same input bits either way.
        for (int32_t k = 0; k < numPorts; ++k)
            inputs[k] = 0.0f + portBuffer[k][j];
        mine[j] = instance.tick (inputs, p, context);
        // Read after the module's tick, so that a pan which the module sets itself is the one of
        // this sample.
        if (capturePan)
            segment.panOut[j] = outputPan();
    }
    // The output field keeps the last sample, where tick and a module reading a previous sample
    // expect it. An empty stretch leaves it as it was.
    if (count > 0)
        instance.output = mine[count - 1];
    if (modulated)
        showStepParams (step);
}

// Runs a step whose output is replaced, by bypass or by a playing probe. It adds up its inputs
// from the source buffers itself, in plan order, and does not use the sums from sumPorts.
void Voice::tickOverriddenStep (const PlanStep& step, bool capturePan) noexcept
{
    const int ch = segment.ch;
    const int count = segment.count;
    const int32_t* portSizes = planPortSizes[ch].data();
    const int32_t* sourceIndex = planSourceModules[ch].data();
    float* buffers = segmentOut.data();
    const auto& r = *step.record;
    float* p = step.params;
    auto& instance = *step.instance;
    float* mine = buffers + (size_t) step.module * maxSegment;
    if (step.modulated)
        forgetRouteKey (step);

    for (int j = 0; j < count; ++j)
    {
        context.pitch = segment.pitchAt[j];
        context.beatPosition = segment.beatAt[j];

        if (step.modulated)
            applyVoiceRoutes (
                r, p, [buffers, j] (int32_t m) noexcept { return buffers[(size_t) m * maxSegment + (size_t) j]; },
                context, segment.macros);

        float inputs[maxInputPorts];
        inputs[0] = 0.0f;
        inputs[1] = 0.0f;
        const int32_t* src = sourceIndex + step.firstSource;
        for (int32_t k = 0; k < step.numPorts; ++k)
        {
            float sum = 0.0f;
            for (int32_t c = portSizes[step.firstPort + k]; c > 0; --c)
                sum += buffers[(size_t) *src++ * maxSegment + (size_t) j];
            inputs[k] = sum;
        }

        // The module is ticked although its result may be discarded, so its state moves on through
        // the bypass.
        float y = instance.tick (inputs, p, context);
        // A bypassed module passes its first input on if that is its signal input, gives the
        // note's gate if it drives a gain, and is silent otherwise.
        if (r.bypass)
        {
            if (r.firstInputIsIn)
                y = inputs[0];
            else if (r.drivesGain)
                y = context.sources[srcGate];
            else
                y = 0.0f;
        }
        // Comes after the bypass so that the probe has the last word: a sequencer that drives a
        // gain is held at 1, any other at 0.
        if (segment.probe >= 0 && step.sequencer)
            y = r.drivesGain ? 1.0f : 0.0f;
        instance.output = y;
        mine[j] = y;

        if (capturePan)
            segment.panOut[j] = outputPan();
    }

    if (step.modulated)
        showStepParams (step);
}

// Takes the steps that beginSegment's mask picks out. It returns true with call filled in when the
// module is still to run, and false when the step's output is already in its buffer.
bool Voice::beginOtherStep (size_t stepIndex, StepCall& call) noexcept
{
    const int ch = segment.ch;
    const auto& step = plan[ch][stepIndex];

    // Only the output field is copied; the right module is not run and its inner state does not
    // advance. This relies on the main graph having run the same stretch.
    if (step.shared)
    {
        // The main graph has just computed exactly these samples, and left them where this graph reads them.
        step.instance->output = step.instance->twin->output;
        return false;
    }

    // Before any branch that reads the step's inputs, since the sum buffers still hold those of an
    // earlier step.
    if (step.summedPorts)
        sumPorts (step);

    const auto& r = *step.record;
    const bool capturePan = step.module == graph->outputIndex && segment.panOut != nullptr;
    // A bypassed module, or a sequencer held open while a probe plays, gives another output than its own.
    if (r.bypass || (segment.probe >= 0 && step.sequencer))
    {
        tickOverriddenStep (step, capturePan);
        return false;
    }

    // The common case: the module runs over the whole stretch at once (its process), after the routes of
    // every sample when they read other modules. The pan of the output module is then its pan parameter of
    // each sample; an output module of another class ticks sample by sample.
    const bool panFromParams = capturePan && outputModule != nullptr
                               && static_cast<VoiceModule*> (outputModule) == step.instance && r.numParams() >= 2;
    if ((! capturePan || panFromParams) && segment.count > 0)
    {
        prepareCall (stepIndex, step, capturePan, call);
        return true;
    }
    tickStep (step, capturePan);
    return false;
}

// The result is the returned pointer, which may be a buffer inside segmentOut or spare. spare must
// have room for count samples.
const float* Voice::endSegment (float* spare) noexcept
{
    const int ch = segment.ch;
    auto& g = *graph;
    ModuleList& instances = ch == 1 ? modulesRight : modules;
    const float* buffers = segmentOut.data();
    const int32_t outputIndex = g.outputIndex;
    if (segment.display && snapshot != nullptr)
    {
        const size_t taps = juce::jmin (g.displayTaps.size(), (size_t) DisplaySnapshot::scopeCount);
        for (int j = 0; j < segment.count; ++j)
            for (size_t i = 0; i < taps; ++i)
                snapshot->scopes[i].push (buffers[(size_t) g.displayTaps[i] * maxSegment + (size_t) j]);
    }

    if (outputIndex >= 0 && (size_t) outputIndex < instances.size())
    {
        const float* out = buffers + (size_t) outputIndex * maxSegment;
        // With nothing following, the module's buffer can be returned as it is; it stays valid
        // until the next stretch writes there.
        if (! segment.secondFollows)
            return out;
        // The second graph runs next in the same buffers: the main graph's output moves out of its way.
        std::memcpy (spare, out, sizeof (float) * (size_t) segment.count);
        return spare;
    }
    // Without a valid output module the stretch is silence.
    for (int j = 0; j < segment.count; ++j)
        spare[j] = 0.0f;
    return spare;
}

// Computes one sample through the plan. A port or route that reads a later module sees its output
// from the previous sample, which is how loops work here.
float Voice::tick (ModuleList& instances, int channel, int probe, const float* macros, bool display) noexcept
{
    const int ch = channel == 1 ? 1 : 0;
    auto& g = *graph;
    // The plan holds pointers to particular instances, so it is used only for the graph and the
    // module list it was built from. Anything else goes through tickGeneric.
    if (planGraph != graph || plan[ch].size() != g.order.size() || (ch == 0 ? &modules : &modulesRight) != &instances)
        return tickGeneric (instances, channel, probe, macros, display);

    context.channel = channel;
    syncParams (ch);
    forgetRouteKeys (ch); // every modulated module's parameters follow its routes on this sample

    const bool showParams = display && ! displayParams.empty();
    const int32_t* portSizes = planPortSizes[ch].data();
    const float* const* sources = planSources[ch].data();

    for (const auto& step : plan[ch])
    {
        const auto& r = *step.record;
        float* p = step.params;

        if (step.shared)
        {
            // The main graph must already have been ticked for this sample; its output stands in
            // for the right module's.
            step.instance->output = step.instance->twin->output;
            continue;
        }

        if (step.modulated)
        {
            applyModuleRoutes (r, p, instances, context, macros);
            // Only routed modules' values are shown while they move.
            if (showParams)
            {
                const int n = r.numParams();
                auto& shown = displayParams[(size_t) step.module];
                for (int k = 0; k < n; ++k)
                    shown[(size_t) k] = p[k];
            }
        }

        // The first two inputs are cleared because a module may have fewer ports than the inputs
        // it reads.
        float inputs[maxInputPorts];
        inputs[0] = 0.0f;
        inputs[1] = 0.0f;
        const float* const* src = sources + step.firstSource;
        for (int32_t j = 0; j < step.numPorts; ++j)
        {
            float sum = 0.0f;
            // Walks the flat source list port by port; src carries on from one port to the next.
            for (int32_t c = portSizes[step.firstPort + j]; c > 0; --c)
                sum += **src++;
            inputs[j] = sum;
        }

        auto& instance = *step.instance;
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

        // After the bypass, as in tickOverriddenStep, so that both ways of running a voice give
        // the same output.
        if (probe >= 0 && step.sequencer)
            instance.output = r.drivesGain ? 1.0f : 0.0f;
    }

    if (display && snapshot != nullptr)
    {
        const size_t taps = juce::jmin (g.displayTaps.size(), (size_t) DisplaySnapshot::scopeCount);
        for (size_t i = 0; i < taps; ++i)
            snapshot->scopes[i].push (instances[(size_t) g.displayTaps[i]]->output);
    }

    return planOutput[ch] != nullptr ? *planOutput[ch] : 0.0f;
}

// The same sample as tick, read from the graph without the plan. It shares nothing between
// channels, and it displays the parameters of all modules, where tick shows just the modulated
// ones.
float Voice::tickGeneric (ModuleList& instances, int channel, int probe, const float* macros, bool display) noexcept
{
    context.channel = channel;
    const int ch = channel == 1 ? 1 : 0;
    auto& working = ch == 1 ? paramsRight : params;
    auto& g = *graph;

    syncParams (ch);
    forgetRouteKeys (ch);

    for (const int32_t t : g.order)
    {
        const auto& r = g.modules[(size_t) t];
        float* p = working[(size_t) t].data();

        if (! r.modulatedParams.empty())
            applyModuleRoutes (r, p, instances, context, macros);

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

// Copies the note, the fades, the random state and the output history, but not the modules,
// working parameters or plan, which this voice keeps as its own.
void Voice::takePlayingStateFrom (const Voice& o) noexcept
{
    context = o.context;
    active = o.active;
    released = o.released;
    finished = o.finished;
    note = o.note;
    polyPressure = o.polyPressure;
    targetPitch = o.targetPitch;
    startOrder = o.startOrder;
    endFade = o.endFade;
    stealing = o.stealing;
    pendingReleased = o.pendingReleased;
    stealGain = o.stealGain;
    pendingNote = o.pendingNote;
    pendingVelocity = o.pendingVelocity;
    randomState = o.randomState;
    randomsDrawn = o.randomsDrawn;
    declickPending = o.declickPending;
    monitored = o.monitored;
    history1L = o.history1L;
    history2L = o.history2L;
    declickOffsetL = o.declickOffsetL;
    // A voice with a single graph has no right history of its own, so its left one is used for
    // both sides. The right side then carries on from the same value instead of jumping.
    if (o.hasSecondGraph())
    {
        history1R = o.history1R;
        history2R = o.history2R;
        declickOffsetR = o.declickOffsetR;
    }
    else
    {
        history1R = o.history1L;
        history2R = o.history2L;
        declickOffsetR = o.declickOffsetL;
    }
}

// Touches the memory the voice will use, so that page faults and cache misses happen here and not
// in its first block. No other thread may write to the voice meanwhile, as each touched byte is
// read and written back.
void Voice::warmUp() noexcept
{
    warmLines (this, sizeof (*this));
    for (auto* list : { &modules, &modulesRight })
        for (auto& m : *list)
            if (m != nullptr)
                warmLines (m.get(), voiceModuleBytes (*m));
    warmVector (params);
    warmVector (paramsRight);
    warmVector (rowsStamp);
    warmVector (sharedModule);
    for (int ch = 0; ch < 2; ++ch)
    {
        warmVector (plan[ch]);
        warmVector (planPortSizes[ch]);
        warmVector (planInputs[ch]);
        warmVector (planSources[ch]);
        warmVector (planSourceModules[ch]);
        warmVector (planPrograms[ch]);
        warmVector (planRouteIndex[ch]);
        warmVector (planRouteSources[ch]);
        warmVector (routeKeys[ch]);
        warmVector (keyEpoch[ch]);
        warmVector (stepRows[ch]);
    }
    warmVector (segmentOut);
}
} // namespace kt
