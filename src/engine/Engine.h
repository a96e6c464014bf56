#pragma once

#include "core/DisplaySnapshot.h"
#include "engine/Arpeggiator.h"
#include "engine/EngineGraph.h"
#include "engine/MonoBelow.h"
#include "engine/OutputLimiter.h"
#include "engine/StackReserve.h"
#include "core/Module.h"
#include "engine/Voice.h"
#include "engine/VoiceAllocator.h"
#include "patch/Patch.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kt
{
// One timed event of a render call.
struct EngineEvent
{
    enum Type : int32_t
    {
        noteOnEvent = 0,
        noteOffEvent = 1,
        controllerEvent = 2,
        pitchBendEvent = 3,
        channelPressureEvent = 4,
        polyPressureEvent = 5
    };

    int32_t offset = 0;
    int32_t type = 0;
    uint32_t data = 0;
    float value = 0.0f;
};
static_assert (sizeof (EngineEvent) == 16);

// Whether an effect chain sleeps. It does once its input has been exact silence, and its output below
// -120 dBFS, for longer than any of its effects can hold a signal; asleep, it is not run and passes its
// silent input on, until input arrives and it resumes from its decayed state.
// A chain that has just been made or reset holds nothing, so it counts as having been quiet for as long
// as any hold: over silence it falls asleep as soon as its effects have settled, instead of running the
// longest hold (seconds, for a hall) on silence first.
struct FxChainRest
{
    static constexpr int64_t longQuiet = int64_t { 1 } << 60;
    int64_t quietSamples = longQuiet;
    bool asleep = false;
};

// One send bus at run time.
struct SendBus
{
    std::vector<std::unique_ptr<FxModule>> fx;
    FxChainRest rest;
    std::vector<float> bufferL;
    std::vector<float> bufferR;
    float duckEnvelope = 0.0f;
};

// The MIDI controllers as the engine's events left them.
struct EngineControllers
{
    float modWheel = 0.0f;
    // Set by the first mod wheel message. Until then a macro that follows the wheel keeps the value
    // it was voiced at (or the host wrote): a wheel that has not been touched has no position to give.
    bool wheelMoved = false;
    float pitchBend = 0.0f;
    float channelPressure = 0.0f;
    float expression = 1.0f;
    float breath = 0.0f;
};

// The host's transport as the engine last took it.
struct HostTransport
{
    double tempo = 120.0;
    double beatPosition = 0.0;
    bool playing = false;
};

// What render measured: raised on the audio thread, read by the engine's owner between renders.
struct EngineMeters
{
    int32_t blowUps = 0;         // voices or chains that ran away, counted over the engine's life
    float voicePeak = 0.0f;      // loudest voice
    float voicesSum = 0.0f;      // the voices summed, before the effects
    std::array<float, 6> afterFx {}; // after each of the first master effects
    float beforeLimiter = 0.0f;
    float maxReduction = 0.0f;   // the limiter's deepest reduction in dB, since the last reset
};

// The runnable form of one patch: compiled graph, voice pool, effect chains and render state.
class Engine
{
public:
    using VoiceFactory = std::unique_ptr<VoiceModule> (*) (const ModuleDesc&);
    using FxFactory = std::unique_ptr<FxModule> (*) (const ModuleDesc&);

    Engine();
    ~Engine();
    Engine (const Engine&) = delete;
    Engine& operator= (const Engine&) = delete;

    // Message thread, while no render runs: load compiles the patch and prepares; prepare builds the voices,
    // effects and buffers (both allocate).
    void prepare (int newBlockSize, double newSampleRate);
    void load (const Patch& patch);
    // Audio thread.
    void reset() noexcept;
    void takeOverFrom (Engine& old) noexcept;
    void render (float* left, float* right, int n, const EngineEvent* events, int numEvents) noexcept;
    void render (float* left, float* right, int n, const std::vector<EngineEvent>& events) noexcept
    {
        render (left, right, n, events.data(), (int) events.size());
    }
    // Audio thread: render for a caller that already holds a FlushDenormals around the whole block (the
    // processor, which renders a host block in slices), so the control register is read once a block
    // and not again for every slice.
    void renderFlushed (float* left, float* right, int n, const EngineEvent* events, int numEvents) noexcept;
    // Audio thread, after a render: true when the block it left is exact silence, known without
    // looking at it (no voice, every chain asleep, the limiter settled), so that meters may pass it by.
    bool renderedSilence() const noexcept { return silentOutput; }
    // Audio thread, after a render: true when a block that brings no event would read nothing of the
    // host's transport (setHostTransport): no voice plays or is held for the arpeggiator, every chain
    // sleeps, and the voices have been idle so long that the next note starts the beat afresh
    // (noteOn), whatever tempo and position the host had meanwhile.
    bool transportUnusedUntilEvent() const noexcept { return transportUnused; }
    // Audio thread: true when the next note starts the beat afresh (noteOn): the transport stopped,
    // the voices idle for over two seconds and no key held for the arpeggiator. Until then nothing
    // reads the beat, so an idle block leaves it where it is.
    bool beatStartsAfresh() const noexcept
    {
        return ! host.playing && idleSamples > 2.0 * sampleRate && arp.heldKeys().empty();
    }

    // Note handling (audio thread). noteOn goes through the arpeggiator when it is active; playNote and
    // releaseNote reach the voices directly (the arpeggiator plays its steps with them).
    void noteOn (int note, float velocity) noexcept;
    void playNote (int note, float velocity) noexcept;
    void releaseNote (int note) noexcept;

    // The arpeggiator plays the keys while the patch has one that is not bypassed.
    bool arpActive() const noexcept;
    const Arpeggiator& arpeggiator() const noexcept { return arp; }

    // Live edits of the running graph, made by the owner under its engine lock.
    // chain: 0 voice modules, 1 master effects, 2 the effects of send sendIndex.
    bool setParameterValue (int chain, int sendIndex, int moduleIndex, int paramIndex, float value) noexcept;
    // An effect may hold storage for the values it was built for alone (FxModule::limitStorageTo). Room
    // for another value is made outside the lock (it allocates) from what takeRoomFor asks for, and
    // handed to takeRoomFor under the lock before the value is set.
    struct RoomRequest
    {
        FxFactory factory = nullptr;
        const ModuleDesc* desc = nullptr;
        std::array<float, maxModuleParams> values {};
        int blockSize = 0;
        double sampleRate = 0.0;

        explicit operator bool() const noexcept { return desc != nullptr; }
        // An instance of the effect prepared for the values (the owner's thread, outside the lock).
        std::unique_ptr<FxModule> make() const;
    };
    // Under the lock, without allocating: moves into the effect at that place what offered (made from an
    // earlier request; may be null) holds and the effect lacks, then tells what the value still needs:
    // nothing (false) when the effect can play it or the place is no effect, a request otherwise (also
    // when offered was made at a rate the engine has since left).
    RoomRequest takeRoomFor (int chain, int sendIndex, int moduleIndex, int paramIndex, float value,
                             FxModule* offered) noexcept;
    bool setModuleBypass (int chain, int sendIndex, int moduleIndex, bool bypass) noexcept;
    bool setModulationAmount (int modulationIndex, float amount) noexcept;

    // Which voices are sounding, for meters and tests.
    int activeVoiceCount() const noexcept;
    // The voice pool and the keys a mono patch holds, for meters and tests.
    const VoiceAllocator::Pool& voices() const noexcept { return allocator.pool(); }
    const std::vector<int32_t>& heldNotes() const noexcept { return allocator.heldKeys(); }
    uint32_t startCount() const noexcept { return allocator.startCount(); }
    // Where the count of notes started goes on from (seeds follow it; tests reach its wrap-around).
    void setStartCount (uint32_t count) noexcept { allocator.restartCount (count); }

    // Message thread, before prepare: the snapshot the audio thread publishes into (may stay null).
    void setDisplay (DisplaySnapshot* display) noexcept { snapshot = display; }
    // Message thread, before load: where voice modules and effects come from (the catalogue's unless replaced).
    void setModuleFactories (VoiceFactory voices, FxFactory effects) noexcept;
    // Message thread, before prepare: stereo voices let the second graph take the main graph's results for the
    // modules that do not depend on the channel (off only to check that sharing changes nothing).
    void setShareStereoWork (bool share) noexcept { shareStereoWork = share; }

    // Audio thread, before a render: the host's transport. A tempo that is not a positive number keeps the
    // last one; the position is taken only while the host plays (else the engine's own clock runs on).
    void setHostTransport (double bpm, bool playing, double beat) noexcept;
    // Audio thread, before a render (or the message thread while none runs): one macro's value, 0..1.
    void setMacro (int index, float value) noexcept
    {
        // Inline: the processor sets all eight before every block.
        if (index >= 0 && index < (int) macros.size())
            macros[(size_t) index] = value;
    }
    // Audio thread, before a render (or the message thread while none runs): the master gain and one send's
    // level in dB, set while a knob turns and before its gesture edits the patch; they hold until the next load.
    void setMasterGainDb (float db) noexcept;
    void setSendLevelDb (int sendIndex, float db) noexcept;

    // Audio thread between renders, or any thread while none runs: the meters render raised.
    const EngineMeters& meters() const noexcept { return meter; }
    // Audio thread, between renders: this block's meters; clears the peaks (the counts and the limiter's
    // deepest reduction keep adding up).
    EngineMeters takeBlockMeters() noexcept;
    // Audio thread, between renders: clears the peaks as takeBlockMeters does, for a caller that has read
    // them from meters() in place.
    void clearBlockPeaks() noexcept;
    // Counts one blow-up as render does, so that the processor's problem report can be exercised.
    void countBlowUpForTesting() noexcept { ++meter.blowUps; }

    // Read-only views for the owner (under its engine lock or on the audio thread) and for tests.
    // The compiled graph (null before load); the live edits above change its values.
    const EngineGraph* compiledGraph() const noexcept { return graph.get(); }
    const std::vector<std::unique_ptr<FxModule>>& masterEffects() const noexcept { return masterFx; }
    const std::vector<SendBus>& sendBuses() const noexcept { return sends; }
    double preparedSampleRate() const noexcept { return sampleRate; }
    int preparedBlockSize() const noexcept { return (int) blockSize; }
    const HostTransport& transport() const noexcept { return host; }
    const std::array<float, 8>& macroValues() const noexcept { return macros; }

    static constexpr float ceiling = OutputLimiter::ceiling;

    // The output stage, for tests and meters.
    const OutputLimiter& outputLimiter() const noexcept { return limiter; }

    // The controllers, the pitch of the last note started (glides start there; -1 before any) and the
    // voice whose values the display shows (the newest), for tests.
    const EngineControllers& controllers() const noexcept { return controls; }
    double lastNotePitch() const noexcept { return lastNote; }
    const Voice* monitored() const noexcept { return monitoredVoice; }

private:
    // Built by load; the live edits change its values under the owner's engine lock.
    std::unique_ptr<EngineGraph> graph;
    // Set by the owner before prepare; the audio thread publishes into it.
    DisplaySnapshot* snapshot = nullptr;
    // Built by prepare; run by render.
    std::vector<std::unique_ptr<FxModule>> masterFx;
    FxChainRest masterRest;
    std::vector<SendBus> sends;
    double sampleRate = 48000.0;
    int32_t blockSize = 512;
    // Written on the audio thread before a render (setHostTransport, setMacro); render moves the beat on and
    // macros that follow the wheel.
    HostTransport host;
    std::array<float, 8> macros {};
    // Raised by render.
    EngineMeters meter;
    // Set on the message thread before load or prepare.
    VoiceFactory voiceFactory = &makeVoiceModule;
    FxFactory fxFactory = &makeFxModule;
    bool shareStereoWork = true;

    // Audio thread: render and the note calls read and write all of these; prepare and load rebuild
    // them while the engine is not rendering.
    VoiceAllocator allocator;
    EngineControllers controls;
    double lastNote = -1.0;
    double idleSamples = 1.0e12;
    Voice* monitoredVoice = nullptr;
    // Set by a render that found every voice idle and started none, so that neither the count asked
    // for after each block nor the next idle block looks through the pool again; whatever starts,
    // steals or takes over a voice clears it.
    bool voicesKnownIdle = false;
    // The idle block's beat step (tempo / 60 / rate) and the tempo and rate it was worked out for: the
    // same quotient every idle block, and its two divisions are most of what moving the beat costs.
    double idleBeatStep = 0.0, idleBeatTempo = -1.0, idleBeatRate = -1.0;
    // Scratch of takeOverFrom, reserved by load.
    std::vector<int32_t> moduleMatch;
    // Scratch of runHeldGraphs: the process calls of one step of up to this many voices.
    std::array<ProcessCall, 32> heldCalls {};
    Arpeggiator arp;
    MonoBelow monoBelow;
    OutputLimiter limiter;
    StackReserve stack;
    // Set by prepare, which builds the voices off the audio thread: the first render with no voice
    // sounding brings their memory to the audio thread's core (Voice::warmUp).
    bool voicesCold = true;
    bool silentOutput = true;
    bool transportUnused = false;
    // Set by a render that left every chain asleep and the mono-below filter at rest on silence; until
    // the next render that runs them (or a prepare, reset or hand-over), both stay so. A block with no
    // event, no voice to look at and no arpeggiator then needs none of the checks that found it.
    bool chainsAsleep = false;
    // The effects that every chain asleep moves on in a block, in the order the chains are skipped, each
    // with the most samples it takes at once (a send's buffers bound its chain's block). Reserved by
    // prepare for every effect; gathered by the render that sets chainsAsleep, and good until a bypass
    // changes or the chains are built again (both clear chainsAsleep).
    struct SleepingEffect
    {
        FxModule* fx = nullptr;
        int most = 0;
    };
    std::vector<SleepingEffect> sleepingEffects;

    void startVoice (Voice& voice, int note, bool retrigger, float velocity) noexcept;
    void restartVoice (Voice& voice) noexcept;
    static void drawRandoms (Voice& voice, int count) noexcept;
    void releaseVoice (Voice& voice) noexcept;
    void processFxChain (std::vector<std::unique_ptr<FxModule>>& chain, std::vector<GraphModule>& records,
                         float* left, float* right, int n, int sendIndex, FxChainRest& rest) noexcept;
    void publishDisplay() noexcept;
    // The rest of a block while chainsAsleep holds and nothing can start a voice: what moves on in
    // silence (beat, idle time, the chains' modulation, the limiter's ring) moves as the full render's
    // idle path moves it.
    void restAsleep (const EngineGraph& g, float* left, float* right, int n) noexcept;
    void moveIdleBeat (int n) noexcept;
    void gatherSleepingEffects (const EngineGraph& g) noexcept;
    void skipSleepingEffects (int n) noexcept;
    void computeNoteOnValues (const Voice& voice, const GraphModule& module, float* out) const noexcept;
    void startModules (Voice& voice, bool retrigger, bool fresh) noexcept;
    void dropPendingNotes() noexcept;
    void releaseAllForArpChange() noexcept;
    std::unique_ptr<VoiceModule> createVoiceModule (const GraphModule& record) const;
    std::unique_ptr<FxModule> createFxModule (const GraphModule& record) const;
    // One voice of the pool (index of count), its instances prepared.
    std::unique_ptr<Voice> buildVoice (int index, int count) const;
    // Gives the display snapshot's scope rings to the modules and effects that draw into them.
    void handOutDisplays();
    void buildChain (std::vector<std::unique_ptr<FxModule>>& chain, const std::vector<GraphModule>& records);
    // The running effect instance at a place of the graph (chain 1 or 2), or null.
    FxModule* effectAt (int chain, int sendIndex, int moduleIndex) const noexcept;
    // The steps of a hand-over (takeOverFrom).
    void continueClockAndControls (const Engine& old) noexcept;
    // moduleMatch: for each module of this graph, the index of the same module (id and kind) in og, or -1.
    void matchModules (const EngineGraph& og) noexcept;
    void takeVoices (Engine& old) noexcept;
    void takeInstances (Voice& nv, Voice& o) noexcept;
    void carryInstances (Voice& nv, ModuleList& mine, ModuleList& theirs, bool right) noexcept;

    // The steps of a render call, in the order it takes them (all on the audio thread).
    void followWheel() noexcept;
    void monitorNewestVoice() noexcept;
    void renderVoices (float* left, float* right, int n, const EngineEvent* events, int numEvents) noexcept;
    void applyEvent (const EngineEvent& e) noexcept;
    // Where the segment that starts at sample `at` ends (nextEvent: the first event still to come, or null);
    // runs the arpeggiator's clock for sample `at` and for the samples of the segment after it, where it only
    // counts down (a segment ends before the clock's next gate end or step).
    int segmentEnd (int at, int n, const EngineEvent* nextEvent) noexcept;
    // A span being rendered: the block, its samples [start, end), and the clock of each of its samples as
    // the stretches reach them (a deferred voice reads those of its samples when it catches up).
    struct Span
    {
        float* left;
        float* right;
        int start;
        int end;
        int probe;
        double beatsPerSample;
        double beats[Voice::maxSegment];
    };
    // group: the voices whose deferredFrom it holds (Voice::notDeferred: those running with the block's
    // stretches). In a span, the voices add into their own rows instead of the block; a voice with a
    // segmentLead runs from that many samples before start (beatAt then reaches back as far).
    void renderSegment (float* left, float* right, int start, int count, const double* beatAt, int probe,
                        double beatsPerSample, int32_t group = Voice::notDeferred, Span* span = nullptr) noexcept;
    // Where a span that starts at sample `at` ends, or 0 for none: a span holds note events (and no other
    // event, nor a running arpeggiator) after its first sample; the voices no event touches run it whole.
    int spanEnd (int at, int n, const EngineEvent* events, int numEvents) const noexcept;
    // Writes the clock of `length` samples from `beat` on; returns the clock after them.
    static double fillClock (double* beatAt, int length, double beat, double beatsPerSample) noexcept;
    // Renders a span; returns the index of the first event after it.
    int renderSpan (Span& span, const EngineEvent* events, int nextEvent, int numEvents) noexcept;
    // Renders what a deferred voice has not rendered yet, up to (not including) sample upTo.
    void catchUp (Span& span, Voice& voice, int upTo) noexcept;
    // Catches up the voices an event is about to touch; returns a voice running ahead that the event is
    // about to steal (it keeps running ahead), or null.
    Voice* catchUpTouched (Span& span, const EngineEvent& e, int at) noexcept;
    // How many of the next `count` samples the voice can run ahead of the others (0 or at least 2), cut
    // by nothing but an event that touches it.
    int deferrable (Voice& voice, int count, double beatsPerSample, float bend) noexcept;
    // What every playing voice reads of the controllers in this segment.
    void shareControls (Voice& voice, double beatsPerSample, float bend) const noexcept;
    // Marks the voices whose graphs can run the segment module by module (segmentHeld) and gives them
    // the pitch of each sample; false when there are none.
    // Most samples a voice catching up to the others runs the per-sample way: below four, the calls of
    // every sample cost less than one stretch's set-up of every module, on each factory sound.
    static constexpr int tickedCatchUp = 3;
    bool markHeldVoices (int count, double beatsPerSample, float bend, int32_t group) noexcept;
    // The graphs of every voice marked segmentHeld over count samples (and its segmentLead before them),
    // step by step across voices.
    void runHeldGraphs (int count, const double* beatAt, int probe) noexcept;
    // Of one step's calls, those of voices with a lead (leads[k] samples) to a module that takes calls of
    // one length only: runs each lead on its own and leaves the call with the rest of the stretch.
    static void runLeads (ProcessCall* calls, const int* leads, int count) noexcept;
    void finishHeldSegment (Voice& v, float* left, float* right, int start, int count, const float* outLs,
                            const float* outRs, const float* pans, bool panHeld) noexcept;
    // Puts back the running mix state (declick history and offsets, pan gains) that a stretch kept in locals.
    static void keepMixState (Voice& v, bool second, float h1L, float h2L, float offL, float h1R, float h2R, float offR,
                              float panCached, float panCos, float panSin) noexcept;
    // finishSample over a stretch of a voice being stolen, from sample `from`; returns the first sample left
    // to finishSample.
    int finishStolenRun (Voice& v, float* left, float* right, int start, int from, int count, const float* outLs,
                         const float* outRs, const float* pans, bool panHeld) noexcept;
    // A voice that is not held, sample by sample.
    void tickVoice (Voice& v, float* left, float* right, int start, int count, const double* beatAt, int probe,
                    double beatsPerSample, float bend) noexcept;
    void finishSample (Voice& v, float* left, float* right, int j, float outL, float outR, float panValue) noexcept;
    void feedSends (const float* left, const float* right, int n) noexcept;
    void addSends (float* left, float* right, int n) const noexcept;
};
} // namespace kt
