#include "plugin/MarlinProcessor.h"

#include "core/FlushDenormals.h"
#include "plugin/BlockClock.h"

#include <cmath>
#include <cstring>

namespace kt
{
namespace
{
// Releases the engine lock on every way out of the block callback.
struct EngineLockRelease
{
    EngineSlot& slot;
    ~EngineLockRelease() { slot.releaseAfterBlock(); }
};
} // namespace

void MarlinProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    sampleRate = newSampleRate;
    blockSize = juce::jmax (16, maximumExpectedSamplesPerBlock);

    midiInput.prepare();

    loadMeasurer.reset (sampleRate, blockSize);
    lastBlockQuiet = false;
    // The rings only while captures are switched on; the timer makes them when that comes later.
    problems.prepare (sampleRate, capturesSwitchedOn (diagnosticsFolder()));
    setLatencySamples ((int) (sampleRate * 0.002));

    buildsOnInstall.store (true);
    // The patch installed before the first prepare gets its engine now, at this rate and size:
    // fresh, it needs no reset.
    if (engineWaits.exchange (false))
    {
        if (buildEngine (session.current().patch))
        {
            blocksSincePrepare.store (false, std::memory_order_release);
            return;
        }
        engineWaits.store (true);
    }

    const EngineSlot::Edit edit (engineSlot);
    if (auto* engine = edit.engine())
    {
        // With nothing rendered since the engine was built at this rate and block size (asked for
        // before the first prepare, or prepared again at the same settings), a rebuild would make
        // the same voices and effects again, so a reset gives what the host expects of a prepare
        // at a fraction of it.
        const bool asBuilt = ! blocksSincePrepare.load (std::memory_order_acquire)
                             && engine->compiledGraph() != nullptr
                             && engine->preparedSampleRate() == sampleRate
                             && engine->preparedBlockSize() == blockSize;
        if (asBuilt)
            engine->reset();
        else
            engine->prepare (blockSize, sampleRate);
    }
    blocksSincePrepare.store (false, std::memory_order_release);
}

void MarlinProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const FlushDenormals noDenormals;
    const int n = buffer.getNumSamples();
    const bool quiet = lastBlockQuiet && midi.isEmpty();
    lastBlockQuiet = false;
    BlockTimer timer (loadMeasurer, n, &blockTiming, quiet);

    const int fromHost = controllers != nullptr ? controllers->takeChanges (controllerMessages) : 0;
    const bool stopTaken = midiInput.readBlock (midi, n, std::span (controllerMessages.data(), (size_t) fromHost));

    if (! engineSlot.tryAcquireForBlock (n, sampleRate, timer.start()))
    {
        midiInput.deferToNextBlock (stopTaken);
        if (! buffer.hasBeenCleared())
            buffer.clear();
        return;
    }
    const EngineLockRelease release { engineSlot };
    blocksSincePrepare.store (true, std::memory_order_relaxed);
    if (engineSlot.takeOffered())
        liveLevels.forget(); // published for the engine just replaced
    auto* engine = engineSlot.acquiredEngine();

    if (stopTaken && engine != nullptr)
        engine->reset();

    if (engine == nullptr || buffer.getNumChannels() < 2)
    {
        if (! buffer.hasBeenCleared())
            buffer.clear();
        return;
    }

    auto& e = *engine;
    // The host's play head is asked only for a block that may read its transport.
    if (! (e.transportUnusedUntilEvent() && midiInput.events().empty()))
        passHostTransport (e);
    liveLevels.applyTo (e);

    handMacros (e);

    const bool silent = renderBlock (e, buffer, n);
    macroReport.blockRendered();

    for (int ch = 2; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, n);

    const int voices = e.activeVoiceCount();
    outputMeters.setActiveVoices (voices);

    // One pass over the output for the meters and the recorder; none over silence the engine knew of.
    const BlockPeaks peaks = silent ? BlockPeaks {} : measureBlockPeaks (buffer.getReadPointer (0), buffer.getReadPointer (1), n);
    // An untimed quiet block reads no clock for the recorder either, unless captures keep every
    // block's record with its gap: the next reading measures the gap over the blocks in between.
    // The engine's meters are read in place and then cleared: a copy of them made through memory
    // and read back at once stalls the block on the copy.
    // A silent one of them makes no record at all.
    if (problems.isPrepared())
    {
        if (timer.timed() || problems.hasRings())
            recordBlock (buffer, n, voices, e.meters(), peaks, timer.end());
        else if (silent)
            problems.pushSilence (buffer.getReadPointer (0), buffer.getReadPointer (1), n, e.meters().blowUps);
        else
            recordBlock (buffer, n, voices, e.meters(), peaks, ProblemRecorder::unread);
    }
    e.clearBlockPeaks();

    if (n > 0)
        outputMeters.raisePeaks (peaks.left, peaks.right);
    lastBlockQuiet = silent && voices == 0;
}

// Audio thread: the macro parameters' values into the engine, when they or the engine's copy may have changed.
void MarlinProcessor::handMacros (Engine& e) noexcept
{
    const uint32_t edits = macroEdits.count.load (std::memory_order_acquire);
    if (macrosEverHanded && edits == macroEditsHanded
        && std::memcmp (e.macroValues().data(), macrosHanded.data(), sizeof (macrosHanded)) == 0)
        return;
    for (int i = 0; i < 8; ++i)
        e.setMacro (i, macroValues[(size_t) i] != nullptr ? juce::jlimit (0.0f, 1.0f, macroValues[(size_t) i]->load()) : 0.0f);
    macroEditsHanded = edits;
    macrosHanded = e.macroValues();
    macrosEverHanded = true;
}

// Audio thread: the host's tempo (or the standalone one) and, while its transport plays, its position.
void MarlinProcessor::passHostTransport (Engine& e)
{
    double tempo = tempoWithoutHost.load (std::memory_order_relaxed);
    bool positionKnown = false;
    double position = 0.0;
    if (auto* playHead = getPlayHead())
    {
        if (const auto info = playHead->getPosition())
        {
            if (const auto bpm = info->getBpm())
                tempo = *bpm;
            if (info->getIsPlaying())
            {
                if (const auto ppq = info->getPpqPosition())
                {
                    positionKnown = true;
                    position = *ppq;
                }
            }
        }
    }
    e.setHostTransport (tempo, positionKnown, position);
}

// Renders in slices of at most the prepared block size, each with its own events. Audio thread,
// inside processBlock's FlushDenormals only.
bool MarlinProcessor::renderBlock (Engine& e, juce::AudioBuffer<float>& buffer, int n) noexcept
{
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);
    bool silent = true;
    for (int start = 0; start < n; start += blockSize)
    {
        const int length = juce::jmin (blockSize, n - start);
        const auto& events = midiInput.eventsWithin (start, length);
        if (e.compiledGraph() != nullptr)
        {
            // The engine clears the slice itself before it mixes into it. processBlock holds the
            // block's FlushDenormals, so the engine need not read the control register again.
            e.renderFlushed (left + start, right + start, length, events.data(), (int) events.size());
            silent = silent && e.renderedSilence();
        }
        else
        {
            std::fill (left + start, left + start + length, 0.0f);
            std::fill (right + start, right + start + length, 0.0f);
        }
    }
    return silent;
}

void MarlinProcessor::recordBlock (const juce::AudioBuffer<float>& buffer, int n, int voices, const EngineMeters& meters,
                                   const BlockPeaks& peaks, int64_t endMicroseconds) noexcept
{
    // The record is made where the recorder takes it, not copied there.
    problems.pushBlock (buffer.getReadPointer (0), buffer.getReadPointer (1), n, peaks, blockStats (meters, voices), endMicroseconds);
}

BlockStats MarlinProcessor::blockStats (const EngineMeters& meters, int voices) const noexcept
{
    BlockStats record;
    record.voices = voices;
    record.notesDown = midiInput.notesDown();
    record.load = juce::jlimit (0.0f, 1.0f, (float) loadMeasurer.getLoadAsProportion());
    record.voicePeak = meters.voicePeak;
    record.voicesSum = meters.voicesSum;
    record.afterFx = meters.afterFx;
    record.beforeLimiter = meters.beforeLimiter;
    record.blowUps = meters.blowUps;
    return record;
}
} // namespace kt
