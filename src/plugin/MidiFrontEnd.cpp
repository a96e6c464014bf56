#include "plugin/MidiFrontEnd.h"

#include <cstdint>
#include <cstring>

namespace kt
{
MidiFrontEnd::MidiFrontEnd()
{
    blockEvents.reserve ((size_t) eventCapacity);
    // Per event: its time, its size and up to three bytes; the keyboard state adds a few of its own.
    keyboardInput.ensureSize ((size_t) (keyboardInputCapacity + 256) * (sizeof (juce::int32) + sizeof (juce::uint16) + 3));
    subBlockEvents.reserve ((size_t) eventCapacity);
}

void MidiFrontEnd::prepare()
{
    keyboardState.reset();
    forgetKeys();
}

void MidiFrontEnd::forgetKeys() noexcept
{
    keyDown.fill (false);
    latched.fill (false);
    sustained.fill (false);
    sustainPedal = false;
}

bool MidiFrontEnd::isHeld (int note) const noexcept
{
    return keyDown[(size_t) note] || sustained[(size_t) note] || (holdActive && latched[(size_t) note]);
}

int MidiFrontEnd::notesDown() const noexcept
{
    // Every block asks: the keys are bytes of 0 or 1, so one multiplication sums eight of them
    // into the top byte.
    static_assert (sizeof (bool) == 1 && std::tuple_size_v<decltype (keyDown)> % 8 == 0);
    int notes = holdActive ? 1 : 0;
    for (size_t i = 0; i < keyDown.size(); i += 8)
    {
        uint64_t eight = 0;
        std::memcpy (&eight, keyDown.data() + i, sizeof (eight));
        notes += (int) ((eight * 0x0101010101010101ull) >> 56);
    }
    return notes;
}

void MidiFrontEnd::addEvent (int offset, int type, int number, float value) noexcept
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

void MidiFrontEnd::releaseUnheldNotes (int offset) noexcept
{
    for (int note = 0; note < 128; ++note)
        if (! isHeld (note))
            addEvent (offset, EngineEvent::noteOffEvent, note, 0.0f);
}

void MidiFrontEnd::followHoldSwitch() noexcept
{
    const bool hold = holdNotes.load();
    if (hold == holdActive)
        return;
    holdActive = hold;
    if (hold)
    {
        latched = keyDown;
        return;
    }
    for (int note = 0; note < 128; ++note)
    {
        if (latched[(size_t) note] && ! keyDown[(size_t) note])
        {
            latched[(size_t) note] = false;
            addEvent (0, EngineEvent::noteOffEvent, note, 0.0f);
        }
    }
}

bool MidiFrontEnd::readBlock (const juce::MidiBuffer& midi, int n, std::span<const ShortMidiMessage> atStart) noexcept
{
    // The keyboard state turns every message it sees into a framework message, which copies a
    // long one (SysEx) to the heap: it sees the channel messages only, copied into room made up
    // front. Messages beyond that room are dropped, as the engine's own event list would.
    keyboardInput.clear();
    int copied = 0;
    for (const auto& message : atStart)
    {
        if (message.size < 1 || message.size > 3 || ++copied > keyboardInputCapacity)
            break;
        keyboardInput.addEvent (message.bytes.data(), message.size, 0);
    }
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
        forgetKeys();

    blockEvents.clear();
    overflow = false;

    followHoldSwitch();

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
    return stopTaken;
}

void MidiFrontEnd::deferToNextBlock (bool stopTaken) noexcept
{
    releaseUnheldPending = true;
    if (stopTaken)
        stopAllRequested.store (true);
}

const std::vector<EngineEvent>& MidiFrontEnd::eventsWithin (int start, int length) noexcept
{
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
    return subBlockEvents;
}

void MidiFrontEnd::translateMidi (const uint8_t* data, int size, int offset) noexcept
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
            translateController (d1, d2, offset);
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

void MidiFrontEnd::translateController (int d1, int d2, int offset) noexcept
{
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
}
} // namespace kt
