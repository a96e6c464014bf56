#pragma once

#include "dsp/voice/BasicModules.h"
#include "core/DisplaySnapshot.h"
#include "engine/EngineGraph.h"
#include "core/Module.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace kt
{
using ModuleParams = std::array<float, maxModuleParams>;
using ModuleList = std::vector<std::unique_ptr<VoiceModule>>;

// The equal-power pan law: the cosine (left) and sine (right) of a pan position from -1 (left) to 1 (right).
inline void panLawGains (float pan, float& cosine, float& sine) noexcept
{
    const float theta = (1.0f + pan) * juce::MathConstants<float>::pi / 4.0f;
    cosine = std::cos (theta);
    sine = std::sin (theta);
}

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

    // Resolves the evaluation order of both graphs into flat steps (instance, working parameters,
    // input sources). Called at prepare, once the module lists are filled; not for the audio thread.
    void buildPlan();
    // After instances were swapped in place (same graph): points the plan at the instances now held.
    void refreshPlanInstances() noexcept;

    // Most input ports a module is given.
    static constexpr int maxInputPorts = 16;
    // Longest stretch a segment runs at once.
    static constexpr int maxSegment = maxVoiceStretch;

    // True when both graphs (or the main one, without stereoPair) can run module by module.
    bool canRunSegment (bool stereoPair) const noexcept;
    // A released voice, its controls shared for the stretch: true when some module it reads as a source
    // is sure to stay active over the next count samples, so that the voice cannot finish within them
    // and may run them as one stretch like a held voice.
    bool holdsThrough (int count, const float* macros) noexcept;

    // count (<= maxSegment) samples of one graph, module by module: each module runs over the whole
    // stretch before the next one, reading its sources' outputs of the same sample. Gives the same
    // values as count calls of tick with the context's pitch and beat position set per sample.
    // In parts, so that the engine can run one step of several voices together: beginSegment, then
    // for every step of the plan beginStep, which either does the whole step itself (false) or hands
    // back the module's process call (true: the caller makes that call, or an equivalent one, then
    // endStep), then endSegment, which gives the output module's values. panOut (main graph, may be
    // null) receives the pan of each sample.
    using StepCall = ProcessCall;
    void beginSegment (int channel, int count, const double* pitchAt, const double* beatAt, int probe,
                       const float* macros, bool display, float* panOut) noexcept;
    inline bool beginStep (size_t stepIndex, StepCall& call) noexcept;
    static void endStep (const StepCall& call) noexcept { call.instance->output = call.out[call.count - 1]; }
    // The output module's values of the stretch where the graph left them (they stay until this
    // graph's next stretch), or spare filled with zeros when the graph has no output module.
    const float* endSegment (float* spare) noexcept;
    size_t segmentSteps() const noexcept { return segment.numSteps; }

    // Audio thread, during a hand-over: takes the playing state (note, context, fades, declick history) of
    // the voice of the replaced engine; a mono old voice gives its history to both channels.
    void takePlayingStateFrom (const Voice& old) noexcept;

    // Audio thread, while the voice is silent: reads and writes back every cache line of the memory a
    // note of this voice works in (the voice, its module instances, its stretch buffers and plan), so
    // that this core holds it when the first note comes. The voice is built on another thread, whose
    // core then holds those lines; the block in which notes start would fetch them one by one.
    void warmUp() noexcept;

    // Read-only views of the playing state, for meters and tests: on the audio thread, or on any
    // thread while no render runs.
    bool isActive() const noexcept { return active; }
    bool isReleased() const noexcept { return released; }
    bool isStealing() const noexcept { return stealing; }
    bool hasFinished() const noexcept { return finished; }
    bool isMonitored() const noexcept { return monitored; }
    int playingNote() const noexcept { return note; }
    // The pitch a glide heads for; while stealing, the note waiting for the fade to end (-1 when none) and
    // whether its key went up meanwhile.
    double glideTarget() const noexcept { return targetPitch; }
    int waitingNote() const noexcept { return pendingNote; }
    bool waitingNoteReleased() const noexcept { return pendingReleased; }
    // The engine's count of notes started when this voice's note started (newer voices have higher counts).
    uint32_t startedAt() const noexcept { return startOrder; }
    const VoiceContext& playingContext() const noexcept { return context; }
    const ModuleList& mainInstances() const noexcept { return modules; }
    // The settings prepare gave the voice: its place in the spread, the glide's coefficient per sample and
    // the steps of the end fade, the steal fade and the declick's decay.
    float spreadPosition() const noexcept { return spreadOffset; }
    double glideCoefficient() const noexcept { return glideCoef; }
    float endFadeIncrement() const noexcept { return endFadeStep; }
    float stealIncrement() const noexcept { return stealStep; }
    float declickDecayFactor() const noexcept { return declickDecay; }
    // Per graph module: the second graph takes the main graph's output (empty when nothing is shared).
    const std::vector<char>& sharedModules() const noexcept { return sharedModule; }

private:
    // The engine that owns the pool builds the voice at prepare and drives its playing state on the audio
    // thread (notes, segments, fades, hand-over); the allocator picks and steals voices for it.
    friend class Engine;
    friend class VoiceAllocator;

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
    // The note's per-note randoms are drawn as far as a graph's drift routes read them: how many are,
    // and the generator's state after the last, so that a graph reading more continues the sequence.
    uint32_t randomState = 0;
    int32_t randomsDrawn = 0;
    float history1L = 0.0f, history2L = 0.0f, declickOffsetL = 0.0f;
    float declickDecay = 0.0f;
    float history1R = 0.0f, history2R = 0.0f, declickOffsetR = 0.0f;
    float panCached = -2.0f, panCos = 0.0f, panSin = 0.0f;
    bool declickPending = false;
    bool monitored = false;
    DisplaySnapshot* snapshot = nullptr;
    std::vector<ModuleParams> displayParams;

    // What makes a step more than one process call with its working parameters held still (which
    // of them count in a stretch: SegmentArgs::otherKinds).
    enum StepKind : uint8_t
    {
        stepShared = 1,    // second graph: takes the main graph's output
        stepSummed = 2,    // some port adds several modules
        stepModulated = 4, // routes move its parameters
        stepOutput = 8,    // the output module, whose pan the stretch records
        stepSequencer = 16, // held open while a probe plays
        stepAny = 128       // every step (an empty stretch sends all of them the longer way)
    };

    // One module of the evaluation order, with everything its tick needs already looked up.
    struct PlanStep
    {
        VoiceModule* instance = nullptr;
        float* out = nullptr; // its maxSegment outputs in segmentOut
        float* params = nullptr;
        const GraphModule* record = nullptr;
        int32_t module = 0;
        int32_t firstPort = 0; // into planPortSizes
        int32_t numPorts = 0;
        int32_t firstSource = 0; // into planSources
        bool modulated = false;
        bool routesFromModules = false; // some route reads a module (else the routes hold still over a stretch)
        bool sequencer = false;
        int32_t firstProgram = 0; // into planPrograms: one entry per modulated parameter
        int32_t numPrograms = 0;
        int32_t routeKey = -1;        // into routeKeys: two floats per route (modulated steps)
        int32_t firstRouteSource = 0; // into planRouteSources: the modules the routes read, each once
        int32_t numRouteSources = 0;
        int32_t rowsOffset = -1;  // into stepRows: maxSegment parameter sets, rowStride floats apart
        int32_t rowStride = 0;
        bool shared = false;      // second graph: the main graph's instance gives this module's output
        bool rowsShared = false;  // second graph: the routes read only shared modules, so the main graph's rows serve
        bool summedPorts = false; // some input port is fed by several modules
        uint8_t kinds = 0;        // StepKind bits
    };
    // The routes of one modulated parameter, in route order (indices into the module's routes).
    struct ParamProgram
    {
        int32_t param = 0;
        int32_t firstRoute = 0; // into planRouteIndex
        int32_t numRoutes = 0;
        bool octaveRoutes = false; // some of them add octaves
    };
    std::vector<PlanStep> plan[2];
    std::vector<int32_t> planPortSizes[2];
    // Per input port (indexed like planPortSizes): the stretch buffer the port reads (its source's
    // output, segmentSums for a port fed by several modules, segmentZeros for one nothing feeds).
    std::vector<const float*> planInputs[2];
    std::vector<const float*> planSources[2];
    std::vector<int32_t> planSourceModules[2];
    std::vector<ParamProgram> planPrograms[2];
    std::vector<int32_t> planRouteIndex[2];
    std::vector<int32_t> planRouteSources[2];
    // Per modulated step: the source value and amount of each route when its held parameters were last
    // worked out, valid while the step's keyEpoch equals the graph's routeEpoch. Held parameters
    // that nothing moved since are not worked out again. Whatever else writes the working parameters
    // (a graph edit, ticks, per-sample rows) makes the keys stale.
    std::vector<float> routeKeys[2];
    std::vector<uint64_t> keyEpoch[2]; // 0: stale
    uint64_t routeEpoch[2] { 1, 1 };   // never wraps in practice
    std::vector<float> stepRows[2];   // per-sample parameter sets of the steps whose routes read modules
    bool rowsStale[2] { true, true }; // the unmodulated entries of stepRows need refilling
    std::vector<uint32_t> rowsStamp;  // per main-graph step: the stretch its rows were last computed for
    uint32_t segmentStamp = 0;
    // Per graph module: the module does not depend on the channel (nor does anything it reads), so the
    // second graph takes the main graph's output instead of running its own instance, whose state is
    // then left behind (a hand-over that stops the sharing copies the twin's state into it).
    std::vector<char> sharedModule;
    bool shareChannels = true;
    // maxSegment outputs per module, for both graphs: the second graph runs its stretch after the main
    // graph's, when the main graph's outputs are no longer read (but for the output's, which endSegment
    // moves aside), and the outputs it takes from the main graph are already in place.
    std::vector<float> segmentOut;
    float segmentZeros[maxSegment] {}; // the input of a port nothing feeds
    float segmentSums[maxInputPorts][maxSegment] {}; // inputs of ports fed by several modules
    bool planForward[2] { false, false };
    std::vector<int32_t> planPosition; // scratch of buildPlan
    const float* planOutput[2] { nullptr, nullptr };
    // A held voice's stretch as the engine runs it: pitch of each sample, graph outputs, pans.
    bool segmentHeld = false;
    double segmentPitch[maxSegment] {};
    // The leading samples of segmentPitch known to hold segmentPitchHeld (a held pitch fills them once).
    double segmentPitchHeld = 0.0;
    int segmentPitchFilled = 0;
    float segmentLeft[maxSegment] {}, segmentRight[maxSegment] {}, segmentPan[maxSegment] {};
    // The output module's parameters held still over the stretch: its pan is segmentPan[0] throughout,
    // and only that one is written.
    bool segmentPanHeld = false;
    const float* segmentOutput[2] { segmentLeft, segmentRight }; // of endSegment
    // The stretch being run by beginSegment .. endSegment.
    struct SegmentArgs
    {
        int ch = 0;
        int count = 0;
        const double* pitchAt = nullptr;
        const double* beatAt = nullptr;
        int probe = -1;
        const float* macros = nullptr;
        bool display = false;
        float* panOut = nullptr;
        // Looked up once per stretch for beginStep: the graph's plan, the buffers its ports read, and
        // the step kinds that take the longer way (all of them for an empty stretch).
        const PlanStep* steps = nullptr;
        size_t numSteps = 0;
        const float* const* inputs = nullptr;
        uint8_t otherKinds = 0xff;
        bool secondFollows = false; // the main graph of a pair: its second graph runs this stretch next
    } segment;
    const EngineGraph* planGraph = nullptr;

    // The plan of one graph (ch 0 main, 1 second) and its parts: the route programs of a step whose routes
    // read modules, whether every module reads only modules before it, and the buffers the ports read.
    void planChannel (int ch);
    void addParamPrograms (int ch, PlanStep& step);
    bool runsForward (int ch);
    void pointInputs (int ch);
    // Marks the modules whose second-graph results equal the main graph's (see sharedModule).
    void findSharedModules();
    // Points every second-graph instance at its main-graph twin.
    void linkTwins() noexcept;
    int32_t portSourceCount (int ch, const PlanStep& step) const noexcept;
    // The parameters of every sample of a stretch for a step whose routes read modules: the same
    // values as the per-sample route evaluation, computed parameter by parameter over the stretch.
    void evaluateRoutes (int ch, const PlanStep& step, int count, const float* buffers, const float* macros) noexcept;
    // True when every module the step's routes read gives one value over the whole stretch (an envelope
    // holding its sustain, a source at rest): the routes then give the same parameters on every sample.
    bool routeSourcesHold (const PlanStep& step, int count, const float* buffers) const noexcept;
    // Held routes of a step: true when their sources and amounts are those its working parameters were
    // last worked out for (then they stand as they are); else records them and returns false.
    bool routesAsKeyed (size_t stepIndex, const PlanStep& step, const float* buffers) noexcept;
    void forgetRouteKeys (int ch) noexcept;
    void forgetRouteKey (const PlanStep& step) noexcept;
    void refillRows (int ch) noexcept;
    // Working parameters from the graph's values after a graph edit (rows to be refilled).
    void syncParams (int ch) noexcept;
    // Fills the working parameters and the unmodulated rows of every planned graph from the graph's
    // values, as a voice's first segment would, and caches the pan gains for the output's pan: done
    // when the plan is built, so that the first notes after a load do not pay for it on the audio thread.
    void primeParams() noexcept;

    // The parts of beginStep: the inputs of ports fed by several modules; the process call of a step;
    // a step that ticks sample by sample; a bypassed step (or a sequencer held open for a probe).
    void sumPorts (const PlanStep& step) noexcept;
    // Every step that is not one plain process call (see StepKind, and bypassed modules), and the
    // steps whose only kind is stepModulated.
    bool beginOtherStep (size_t stepIndex, StepCall& call) noexcept;
    bool beginModulatedStep (size_t stepIndex, StepCall& call) noexcept;
    // The parts of a modulated step's call: held routes (worked out again only when their keys moved)
    // and the per-sample rows of routes whose sources move.
    void holdRoutes (size_t stepIndex, const PlanStep& step, const float* buffers) noexcept;
    void applyHeldRoutes (const PlanStep& step, const float* buffers) noexcept;
    const float* routeRows (size_t stepIndex, const PlanStep& step, const float* buffers) noexcept;
    void prepareCall (size_t stepIndex, const PlanStep& step, bool capturePan, StepCall& call) noexcept;
    // The process call of a step over this stretch, with the given parameters.
    inline void fillCall (const PlanStep& step, const float* params, int paramStride, StepCall& call) noexcept;
    // The StepKind bits of every step, once the plan and its shared modules are known.
    void markStepKinds (int ch) noexcept;
    void tickStep (const PlanStep& step, bool capturePan) noexcept;
    void tickOverriddenStep (const PlanStep& step, bool capturePan) noexcept;
    // Shows a step's working parameters while its voice is the one on display.
    void showStepParams (const PlanStep& step) noexcept;

    // The same tick without a plan (a graph whose plan is missing or out of date).
    float tickGeneric (ModuleList& instances, int channel, int probe, const float* macros, bool display) noexcept;

public:
    // The voice in a span of a block (Engine::renderSpan); last, so that the fields every stretch reads
    // keep their places. deferredFrom: while the voice runs ahead of the span's smaller stretches, the
    // first sample it has not rendered yet (notDeferred when it renders with the others).
    static constexpr int32_t notDeferred = -1;
    // The group of the one voice being caught up.
    static constexpr int32_t catchingUp = -2;
    int32_t deferredFrom = notDeferred;
    // While deferred: the first sample it has to reach with the others (a stolen voice's next note starts
    // there, in its order among the block's events).
    int32_t deferredUntil = 0;
    // The sample on which a voice that ran ahead was stolen, until the stretch that holds it is rendered.
    int32_t stolenAt = -1;
    // The samples before its group's stretch that the voice runs with it (it started waiting that much
    // earlier): its own stretch ends with the group's, and modules that take calls of unequal lengths
    // run it with the others from its first sample.
    int32_t segmentLead = 0;
    bool spanMixed = false; // it wrote into its span rows
    // What the voice adds into the samples of a span, summed into the block at its end.
    float spanLeft[maxSegment] {}, spanRight[maxSegment] {};
};

// Inline: the engine calls it for every step of every held voice. The usual step (no routes, one
// module per port, not the output) is one process call with the working parameters; a step with
// routes and nothing else to it takes a shorter way than the rest.
inline bool Voice::beginStep (size_t stepIndex, StepCall& call) noexcept
{
    const PlanStep& step = segment.steps[stepIndex];
    const uint8_t kinds = step.kinds & segment.otherKinds;
    if (! step.record->bypass)
    {
        if (kinds == 0)
        {
            fillCall (step, step.params, 0, call);
            return true;
        }
        if (kinds == stepModulated)
            return beginModulatedStep (stepIndex, call);
    }
    return beginOtherStep (stepIndex, call);
}

[[gnu::always_inline]] inline void Voice::fillCall (const PlanStep& step, const float* params, int paramStride,
                                                   StepCall& call) noexcept
{
    const float* const* portBuffer = segment.inputs + step.firstPort;
    for (int32_t k = 0; k < step.numPorts; ++k)
        call.inputs[k] = portBuffer[k];
    call.instance = step.instance;
    call.out = step.out;
    call.numInputs = step.numPorts;
    call.params = params;
    call.paramStride = paramStride;
    call.count = segment.count;
    call.pitchAt = segment.pitchAt;
    call.beatAt = segment.beatAt;
    call.context = &context;
}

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
