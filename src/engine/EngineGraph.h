#pragma once

#include "core/SampleBuffer.h"
#include "patch/ModuleDesc.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kt
{
// One modulation route onto one parameter of a compiled module.
struct ModRoute
{
    enum SourceKind : int32_t
    {
        moduleOutput = 0,
        builtinSource = 1,
        macroSource = 2,
        driftSource = 3
    };

    int32_t param = 0;
    int32_t sourceKind = moduleOutput;
    int32_t sourceIndex = 0;
    float amount = 0.0f;
    bool octaves = false; // summed in octaves and applied as a factor
    float offset = 0.0f;  // logOffset of the target parameter
};

// One compiled voice module or effect.
struct GraphModule
{
    const ModuleDesc* desc = nullptr;
    std::array<float, maxModuleParams> values {};
    std::vector<std::vector<int32_t>> ports;
    std::vector<ModRoute> routes;
    std::vector<int32_t> modulatedParams;
    bool hasOctaveRoute = false;
    bool isSequencer = false;
    bool drivesGain = false;
    bool bypass = false;
    bool firstInputIsIn = false;
    bool usedAsSource = false;
    std::shared_ptr<dsp::SampleBuffer> importedSample;
    juce::String id;
    uint64_t identityHash = 0;

    int numParams() const noexcept { return desc != nullptr ? juce::jmin ((int) desc->params.size(), maxModuleParams) : 0; }
};

// Lets a live edit reach the amount of one patch modulation.
struct RouteRef
{
    GraphModule* module = nullptr;
    int64_t index = 0;
};

struct GraphSend
{
    float level = 1.0f;
    float duck = 0.0f;
    float duckReleaseMs = 150.0f;
    std::vector<GraphModule> fx;
};

// The flat, index-based form of one patch that the engine runs.
struct EngineGraph
{
    std::vector<GraphModule> modules;
    std::vector<GraphModule> masterFx;
    std::vector<GraphSend> sends;
    std::vector<RouteRef> routeRefs;
    std::vector<int32_t> order;
    std::vector<int32_t> displayTaps;
    int32_t outputIndex = -1;
    int32_t arpModuleIndex = -1;
    bool stereo = false;
    uint32_t paramVersion = 0;
    int32_t mode = 0; // 0 poly, 1 mono, 2 legato
    int32_t polyphony = 8;
    float glideMs = 0.0f;
    float bendRange = 2.0f;
    float spread = 0.0f;
    float drift = 0.0f;
    int32_t driftRandoms = 0; // how many of a voice's per-note randoms the drift routes read
    float masterGain = 1.0f;
    float monoBelowHz = 0.0f;
    std::array<bool, 8> macroFollowsWheel {};
};
} // namespace kt
