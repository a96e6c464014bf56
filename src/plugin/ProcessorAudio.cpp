#include "plugin/MarlinProcessor.h"

#include <cmath>

namespace kt
{
namespace
{
int64_t microsecondsNow() noexcept
{
    const auto ticks = juce::Time::getHighResolutionTicks();
    const auto perSecond = juce::Time::getHighResolutionTicksPerSecond();
    return (int64_t) ((double) ticks * 1.0e6 / (double) perSecond);
}

void raiseMeter (std::atomic<float>& meter, float value) noexcept
{
    float stored = meter.load();
    while (value > stored && ! meter.compare_exchange_weak (stored, value))
    {
    }
}

// Releases the engine lock on every way out of the block callback.
struct EngineLockRelease
{
    juce::SpinLock& lock;
    ~EngineLockRelease() { lock.exit(); }
};
} // namespace

void MarlinProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    sampleRate = newSampleRate;
    blockSize = juce::jmax (16, maximumExpectedSamplesPerBlock);

    keyboardState.reset();

    keyDown.fill (false);
    latched.fill (false);
    sustained.fill (false);
    sustainPedal = false;

    loadMeasurer.reset (sampleRate, blockSize);
    problems.prepare (sampleRate);
    setLatencySamples ((int) (sampleRate * 0.002));

    const juce::SpinLock::ScopedLockType lock (engineLock);
    if (engine != nullptr)
        engine->prepare (blockSize, sampleRate);
}

bool MarlinProcessor::isHeld (int note) const noexcept
{
    return keyDown[(size_t) note] || sustained[(size_t) note] || (holdActive && latched[(size_t) note]);
}

void MarlinProcessor::addEvent (int offset, int type, int number, float value) noexcept
{
    if (blockEvents.size() >= blockEvents.capacity())
    {
        overflow = true;
        return;
    }
    EngineEvent e;
    e.offset = offset;
    e.type = type;
    e.data = (uint32_t) number;
    e.value = value;
    blockEvents.push_back (e);
}

void MarlinProcessor::releaseUnheldNotes (int offset) noexcept
{
    for (int note = 0; note < 128; ++note)
        if (! isHeld (note))
            addEvent (offset, EngineEvent::noteOffEvent, note, 0.0f);
}

void MarlinProcessor::translateMidi (const uint8_t* data, int size, int offset) noexcept
{
    if (data == nullptr || size < 1)
        return;
    const int status = data[0] & 0xf0;
    const int d1 = size > 1 ? (data[1] & 0x7f) : 0;
    const int d2 = size > 2 ? (data[2] & 0x7f) : 0;

    auto noteOff = [this, offset] (int note)
    {
        keyDown[(size_t) note] = false;
        if (sustainPedal)
        {
            sustained[(size_t) note] = true;
            return;
        }
        if (! (holdActive && latched[(size_t) note]))
            addEvent (offset, EngineEvent::noteOffEvent, note, 0.0f);
    };

    switch (status)
    {
        case 0x90:
            if (size < 3)
                return;
            if (d2 == 0)
            {
                noteOff (d1);
                return;
            }
            if (holdActive)
            {
                bool anyDown = false;
                for (bool down : keyDown)
                    anyDown = anyDown || down;
                if (! anyDown)
                {
                    for (int note = 0; note < 128; ++note)
                    {
                        if (latched[(size_t) note])
                        {
                            latched[(size_t) note] = false;
                            addEvent (offset, EngineEvent::noteOffEvent, note, 0.0f);
                        }
                    }
                }
                latched[(size_t) d1] = true;
            }
            keyDown[(size_t) d1] = true;
            sustained[(size_t) d1] = false;
            addEvent (offset, EngineEvent::noteOnEvent, d1, (float) d2 / 127.0f);
            return;

        case 0x80:
            if (size < 2)
                return;
            noteOff (d1);
            return;

        case 0xb0:
            if (size < 3)
                return;
            if (d1 == 120 || d1 == 123)
            {
                keyDown.fill (false);
                latched.fill (false);
                sustained.fill (false);
                for (int note = 0; note < 128 && ! overflow; ++note)
                    addEvent (offset, EngineEvent::noteOffEvent, note, 0.0f);
                return;
            }
            if (d1 == 64)
            {
                if (d2 >= 64)
                {
                    sustainPedal = true;
                    return;
                }
                sustainPedal = false;
                for (int note = 0; note < 128; ++note)
                {
                    if (! sustained[(size_t) note])
                        continue;
                    sustained[(size_t) note] = false;
                    if (! keyDown[(size_t) note] && ! (holdActive && latched[(size_t) note]))
                        addEvent (offset, EngineEvent::noteOffEvent, note, 0.0f);
                }
                return;
            }
            addEvent (offset, EngineEvent::controllerEvent, d1, (float) d2 / 127.0f);
            return;

        case 0xe0:
            if (size < 3)
                return;
            addEvent (offset, EngineEvent::pitchBendEvent, 0, (float) (((d2 << 7) | d1) - 8192) / 8192.0f);
            return;

        case 0xd0:
            if (size < 2)
                return;
            addEvent (offset, EngineEvent::channelPressureEvent, 0, (float) d1 / 127.0f);
            return;

        case 0xa0:
            if (size < 3)
                return;
            addEvent (offset, EngineEvent::polyPressureEvent, d1, (float) d2 / 127.0f);
            return;

        default:
            return;
    }
}

bool MarlinProcessor::tryEngineLock (int numSamples) noexcept
{
    if (engineLock.tryEnter())
        return true;
    const double limit = juce::jmin ((double) numSamples * 0.1 / sampleRate, 0.0002);
    const int64_t deadline = microsecondsNow() + (int64_t) (limit * 1.0e6);
    for (;;)
    {
        for (int i = 0; i < 64; ++i)
            if (engineLock.tryEnter())
                return true;
        if (microsecondsNow() >= deadline)
            return false;
    }
}

void MarlinProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();
    const juce::AudioProcessLoadMeasurer::ScopedTimer timer (loadMeasurer, n);

    // The keyboard state turns every message it sees into a framework message, which copies a
    // long one (SysEx) to the heap: it sees the channel messages only, copied into room made up
    // front. Messages beyond that room are dropped, as the engine's own event list would.
    keyboardInput.clear();
    int copied = 0;
    for (const auto meta : midi)
    {
        if (meta.numBytes > 3 || meta.numBytes < 1 || (meta.data[0] & 0xf0) == 0xf0)
            continue;
        if (++copied > keyboardInputCapacity)
            break;
        keyboardInput.addEvent (meta.data, meta.numBytes, meta.samplePosition);
    }
    keyboardState.processNextMidiBuffer (keyboardInput, 0, n, true);

    const bool stopTaken = stopAllRequested.exchange (false);
    if (stopTaken)
    {
        keyDown.fill (false);
        latched.fill (false);
        sustained.fill (false);
        sustainPedal = false;
    }

    double tempo = defaultTempo;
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

    blockEvents.clear();
    overflow = false;

    const bool hold = holdNotes.load();
    if (hold != holdActive)
    {
        holdActive = hold;
        if (hold)
        {
            latched = keyDown;
        }
        else
        {
            for (int note = 0; note < 128; ++note)
            {
                if (latched[(size_t) note] && ! keyDown[(size_t) note])
                {
                    latched[(size_t) note] = false;
                    addEvent (0, EngineEvent::noteOffEvent, note, 0.0f);
                }
            }
        }
    }

    if (releaseUnheldPending)
    {
        releaseUnheldPending = false;
        releaseUnheldNotes (0);
    }

    if (n > 0)
        for (const auto meta : keyboardInput)
            translateMidi (meta.data, meta.numBytes, juce::jmin (juce::jmax (meta.samplePosition, 0), n - 1));

    if (overflow)
    {
        const auto keep = blockEvents.size() > 128 ? blockEvents.size() - 128 : 0;
        blockEvents.resize (keep);
        overflow = false;
        releaseUnheldNotes (juce::jmax (0, n - 1));
    }

    if (! tryEngineLock (n))
    {
        releaseUnheldPending = true;
        if (stopTaken)
            stopAllRequested.store (true);
        if (! buffer.hasBeenCleared())
            buffer.clear();
        return;
    }
    const EngineLockRelease release { engineLock };

    if (stopTaken && engine != nullptr)
        engine->reset();

    if (engine == nullptr || buffer.getNumChannels() < 2)
    {
        if (! buffer.hasBeenCleared())
            buffer.clear();
        return;
    }

    auto& e = *engine;
    if (std::isfinite (tempo) && tempo > 0.0)
        e.tempo = juce::jlimit (20.0, 999.0, tempo);
    e.transportPlaying = positionKnown;
    if (positionKnown)
        e.beatPosition = position;

    for (size_t i = 0; i < 8; ++i)
        e.macros[i] = macroValues[i] != nullptr ? juce::jlimit (0.0f, 1.0f, macroValues[i]->load()) : 0.0f;

    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);
    for (int start = 0; start < n; start += blockSize)
    {
        const int length = juce::jmin (blockSize, n - start);
        subBlockEvents.clear();
        for (const auto& ev : blockEvents)
        {
            if (ev.offset >= start && ev.offset < start + length)
            {
                auto moved = ev;
                moved.offset -= start;
                subBlockEvents.push_back (moved);
            }
        }
        std::fill (left + start, left + start + length, 0.0f);
        std::fill (right + start, right + start + length, 0.0f);
        if (e.graph != nullptr)
            e.render (left + start, right + start, length, subBlockEvents);
    }

    for (int ch = 2; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, n);

    const int voices = e.activeVoiceCount();
    activeVoiceCount.exchange (voices);

    engineStats.voicePeak = std::exchange (e.voicePeak, 0.0f);
    engineStats.voicesSum = std::exchange (e.voicesSum, 0.0f);
    for (size_t i = 0; i < 6; ++i)
        engineStats.afterFx[i] = std::exchange (e.afterFx[i], 0.0f);
    engineStats.beforeLimiter = std::exchange (e.beforeLimiter, 0.0f);
    engineStats.blowUps = e.blowUps;

    if (problems.isPrepared())
        recordBlock (buffer, n, voices);

    if (n > 0)
    {
        raiseMeter (peakLeft, buffer.getMagnitude (0, 0, n));
        raiseMeter (peakRight, buffer.getMagnitude (1, 0, n));
    }
}

void MarlinProcessor::recordBlock (const juce::AudioBuffer<float>& buffer, int n, int voices) noexcept
{
    auto& rec = problems;
    const float load = juce::jlimit (0.0f, 1.0f, (float) loadMeasurer.getLoadAsProportion());

    int notes = holdActive ? 1 : 0;
    for (bool down : keyDown)
        notes += down ? 1 : 0;

    const float* left = buffer.getReadPointer (0);
    const float* right = buffer.getReadPointer (1);
    const size_t ringLength = rec.left.size();
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const float l = left[i];
        const float r = right[i];
        rec.left[rec.writePos] = l;
        rec.right[rec.writePos] = r;
        rec.writePos = rec.writePos + 1 >= ringLength ? 0 : rec.writePos + 1;
        const float pairPeak = std::isfinite (l + r) ? juce::jmax (std::abs (l), std::abs (r)) : 99.0f;
        peak = juce::jmax (peak, pairPeak);
    }

    const int64_t now = microsecondsNow();
    const double gapMs = rec.lastTicks != 0 ? (double) (now - rec.lastTicks) / 1000.0 : 0.0;
    rec.lastTicks = now;

    auto& slot = rec.blocks[rec.nextBlock];
    slot.timeS = (double) rec.samplesRecorded / rec.sampleRate;
    slot.gapMs = gapMs;
    slot.samples = n;
    slot.voices = voices;
    slot.notesDown = notes;
    slot.blowUps = engineStats.blowUps;
    slot.peak = peak;
    slot.load = load;
    slot.voicePeak = engineStats.voicePeak;
    slot.voicesSum = engineStats.voicesSum;
    slot.afterFx = engineStats.afterFx;
    slot.beforeLimiter = engineStats.beforeLimiter;
    rec.nextBlock = (rec.nextBlock + 1) % ProblemRecorder::statsSlots;
    rec.samplesRecorded += n;

    const char* text = nullptr;
    if (peak > 0.5f && voices == 0 && notes == 0)
        text = problemText::loudWithoutVoices;
    else if (engineStats.blowUps != rec.lastBlowUps)
        text = problemText::nonFinite;
    else if (gapMs > 4.0 * ((double) n * 1000.0 / rec.sampleRate) + 20.0)
        text = problemText::dropout;

    if (text != nullptr)
    {
        rec.lastBlowUps = engineStats.blowUps;
        rec.raise (text);
    }
}
} // namespace kt
