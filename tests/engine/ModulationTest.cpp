/*
 * Checks how modulation routes move a parameter, first through applyRoutes on a hand-built module
 * record, then through a whole engine with an effect. Octave routes are summed and applied as one
 * power of two, linear ones add in the parameter's own units, and both results are held to the
 * parameter's range.
 */
#include "PatchBuilder.h"
#include "TestHost.h"
#include "TestModules.h"
#include "engine/Modulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

using namespace kt;
using namespace kt::test;

namespace
{
// One parameter of a catalogue kind moved by routes whose sources hold the given values.
struct RouteCase
{
    const char* name;
    const char* kind;
    const char* param;
    float base;
    std::vector<std::pair<float, float>> routes; // source value, amount
    float expected;
};

// Builds the smallest record applyRoutes needs and returns the moved value; a missing kind records
// a failure and returns 0 instead of dereferencing null.
float routed (const RouteCase& c)
{
    const auto* desc = findModuleDesc (c.kind, 1);
    EXPECT_NE (desc, nullptr) << c.kind;
    if (desc == nullptr)
        return 0.0f;
    GraphModule record;
    record.desc = desc;
    const int k = desc->paramIndex (c.param);
    EXPECT_GE (k, 0) << c.param;
    record.values[(size_t) k] = c.base;
    const auto& pd = desc->params[(size_t) k];
    std::vector<float> sources;
    for (const auto& [value, amount] : c.routes)
    {
        ModRoute r;
        r.param = k;
        r.sourceKind = ModRoute::macroSource;
        // The index is taken before the value is pushed, so it names this route's own slot in
        // sources.
        r.sourceIndex = (int32_t) sources.size();
        r.amount = amount;
        r.octaves = pd.scale == 1;
        r.offset = pd.logOffset;
        record.routes.push_back (r);
        record.hasOctaveRoute = record.hasOctaveRoute || r.octaves;
        sources.push_back (value);
    }
    record.modulatedParams = { k };
    float p[maxModuleParams] {};
    applyRoutes (record, p, [&sources] (const ModRoute& r) { return sources[(size_t) r.sourceIndex]; });
    return p[k];
}
} // namespace

TEST (Modulation, RoutesMoveAParameterByItsScale)
{
    // Traced: 1*1 + 0.5*2 = 2 octaves, so 0.5 * 4 = 2. For the delay time, an offset of 10 gives
    // (375 + 10) * 2 - 10 = 760.
    const RouteCase cases[] = {
        { "octave routes add up, then scale once", "chorus", "rate", 0.5f, { { 1.0f, 1.0f }, { 0.5f, 2.0f } }, 2.0f },
        { "a frequency stays in range", "chorus", "rate", 0.5f, { { 1.0f, 6.0f } }, 5.0f },
        { "a source at 0 leaves the value", "chorus", "rate", 0.5f, { { 0.0f, 3.0f } }, 0.5f },
        { "a time with a log offset scales around -offset", "delay", "time", 375.0f, { { 1.0f, 1.0f } }, 760.0f },
        { "a time falls no lower than its minimum", "delay", "time", 375.0f, { { 1.0f, -12.0f } }, 1.0f },
        { "a linear parameter adds in its units", "chorus", "depth", 0.3f, { { 1.0f, 0.2f } }, 0.5f },
        { "a linear parameter stays in range", "chorus", "depth", 0.3f, { { 1.0f, 0.5f }, { 1.0f, 0.5f } }, 1.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (routed (c), c.expected, 1e-4f * std::max (1.0f, c.expected)) << c.name;
}

TEST (Modulation, EffectsFollowMacrosOnlyWithTheVoiceRule)
{
    // Two macro routes onto one effect frequency add their octaves, as they would on a voice module;
    // a route from a note source has no voice to read on an effect and leaves its parameter alone.
    TestLog::get().clear();
    TestHost host;
    auto b = PatchBuilder::simpleSynth();
    b.fx ("chorus", "ch", { { "rate", 0.5f }, { "depth", 0.3f } }).macro ("m", 1.0f).macro ("n", 0.5f);
    b.mod ("m", "ch", "rate", 1.0f).mod ("n", "ch", "rate", 2.0f).mod ("velocity", "ch", "depth", 0.5f);
    host.installPatch (b.patch);
    std::vector<float> l, r;
    host.run (l, r, 64, { TestHost::on (0, 60) });
    auto* chorus = as<TestFx> (host.engine->masterEffects()[0]);
    ASSERT_NE (chorus, nullptr);
    // Macros at 1 and 0.5 with amounts 1 and 2 give two octaves: 0.5 * 4 = 2.
    EXPECT_FLOAT_EQ (chorus->lastParams[0], 2.0f);
    EXPECT_FLOAT_EQ (chorus->lastParams[1], 0.3f);
}
