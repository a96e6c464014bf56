#pragma once

#include "dsp/BasicModules.h"
#include "engine/DisplaySnapshot.h"
#include "engine/EngineGraph.h"
#include "engine/Module.h"

#include <array>
#include <memory>
#include <vector>

namespace kt
{
using ModuleParams = std::array<float, maxModuleParams>;
using ModuleList = std::vector<std::unique_ptr<VoiceModule>>;

// One voice of the pool: its module graphs, working parameters and playing state.
class Voice
{
public:
    explicit Voice (double sampleRate);

    // One sample of one graph of this voice; returns the output module's value.
    float tick (ModuleList& instances, int channel, int probe, const float* macros, bool display) noexcept;

    // The pan the output module used on its last tick (main graph).
    float outputPan() const noexcept;

    bool hasSecondGraph() const noexcept { return ! modulesRight.empty(); }

    EngineGraph* graph = nullptr;
    ModuleList modules;
    ModuleList modulesRight;
    std::vector<ModuleParams> params;
    std::vector<ModuleParams> paramsRight;
    uint32_t paramVersion[2] { 0, 0 };
    bool paramsReady[2] { false, false };
    OutputModule* outputModule = nullptr; // null when the output kind is served by another class
    OutputModule* outputModuleRight = nullptr;
    VoiceContext context;
    bool active = false;
    bool released = false;
    bool finished = false;
    bool blownUp = false;
    int note = -1;
    float polyPressure = 0.0f;
    uint32_t startOrder = 0;
    double targetPitch = 60.0;
    double glideCoef = 1.0;
    float endFade = 1.0f;
    float endFadeStep = 1.0f;
    float spreadOffset = 0.0f;
    bool stealing = false;
    bool pendingReleased = false;
    float stealGain = 1.0f;
    float stealStep = 1.0f;
    float pendingVelocity = 0.0f;
    int pendingNote = -1;
    float history1L = 0.0f, history2L = 0.0f, declickOffsetL = 0.0f;
    float declickDecay = 0.0f;
    float history1R = 0.0f, history2R = 0.0f, declickOffsetR = 0.0f;
    float panCached = -2.0f, panCos = 0.0f, panSin = 0.0f;
    bool declickPending = false;
    bool monitored = false;
    DisplaySnapshot* snapshot = nullptr;
    std::vector<ModuleParams> displayParams;
};

// Indices of the built-in sources in VoiceContext::sources.
enum BuiltinSourceIndex : int
{
    srcVelocity = 0,
    srcKey = 1,
    srcRandom = 2,
    srcModwheel = 3,
    srcGate = 4,
    srcAftertouch = 5,
    srcExpression = 6,
    srcBreath = 7,
    srcBend = 8
};
} // namespace kt
