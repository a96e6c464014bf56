#include "plugin/MidiFrontEnd.h"

#include <cstdint>
#include <cstring>

namespace kt
{
namespace
{
// The front end whose incoming notes this thread is playing into its keyboard state: the keyboard
// state reports them to the listeners like presses, and they must not go back to the audio thread.
thread_local const MidiFrontEnd* showingIncomingNotesOf = nullptr;

struct ShowingIncomingNotes
{
    explicit ShowingIncomingNotes (const MidiFrontEnd* f) noexcept { showingIncomingNotesOf = f; }
    ~ShowingIncomingNotes() { showingIncomingNotesOf = nullptr; }
    ShowingIncomingNotes (const ShowingIncomingNotes&) = delete;
    ShowingIncomingNotes& operator= (const ShowingIncomingNotes&) = delete;
};

// Per message in a MIDI buffer: its time, its size and up to three bytes.
constexpr size_t midiBufferBytesPerMessage = sizeof (juce::int32) + sizeof (juce::uint16) + 3;
} // namespace

MidiFrontEnd::MidiFrontEnd()
{
    blockEvents.reserve ((size_t) eventCapacity);
    keyboardInput.ensureSize ((size_t) (keyboardInputCapacity + screenKeyCapacity) * midiBufferBytesPerMessage);
    subBlockEvents.reserve ((size_t) eventCapacity);
    // The incoming notes, then a note-off for every key and channel when they are let go.
    shownInput.ensureSize ((size_t) (incomingNoteCapacity + 128 * 16) * midiBufferBytesPerMessage);
    keyboardState.addListener (this);
}

MidiFrontEnd::~MidiFrontEnd()
{
    keyboardState.removeListener (this);
}

void MidiFrontEnd::prepare()
{
    keyboardState.reset();
    forgetKeys();
    // No block runs, so this thread may read the audio thread's end of the queue: keys pressed
    // before are let go with the keyboard state's.
    screenKeyQueue.finishedRead (screenKeyQueue.getNumReady());
    // The message thread owns the shown keys; the next block tells it to let them go.
    forgetShownKeys.store (true);
}

void MidiFrontEnd::handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity)
{
    if (showingIncomingNotesOf != this)
        queueScreenKey (juce::MidiMessage::noteOn (midiChannel, midiNoteNumber, velocity));
}

void MidiFrontEnd::handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float)
{
    if (showingIncomingNotesOf != this)
        queueScreenKey (juce::MidiMessage::noteOff (midiChannel, midiNoteNumber));
}

void MidiFrontEnd::queueScreenKey (const juce::MidiMessage& message) noexcept
{
    const int size = message.getRawDataSize();
    if (size < 1 || size > 3)
        return;
    // Nothing is written when the queue is full: the blocks have stopped taking keys.
    screenKeyQueue.write (1).forEach ([&] (int i)
    {
        auto& slot = screenKeys[(size_t) i];
        std::memcpy (slot.message.bytes.data(), message.getRawData(), (size_t) size);
        slot.message.size = size;
        slot.timeMs = juce::Time::getMillisecondCounter();
    });
}

void MidiFrontEnd::takeScreenKeys() noexcept
{
    // Most blocks find no key: the queue's read and its closing store are not made for none.
    const int ready = screenKeyQueue.getNumReady();
    if (ready == 0)
        return;
    const auto keys = screenKeyQueue.read (ready);
    if (keys.blockSize1 + keys.blockSize2 == 0)
        return;
    // Keys pressed while no block ran are played only from the last half second before the
    // newest, all at the block's first sample, in the order pressed.
    const auto newestMs = screenKeys[(size_t) (keys.blockSize2 > 0 ? keys.startIndex2 + keys.blockSize2 - 1
                                                                    : keys.startIndex1 + keys.blockSize1 - 1)].timeMs;
    keys.forEach ([this, newestMs] (int i)
    {
        const auto& key = screenKeys[(size_t) i];
        if (newestMs - key.timeMs <= staleScreenKeyMs)
            keyboardInput.addEvent (key.message.bytes.data(), key.message.size, 0);
    });
}

bool MidiFrontEnd::queueForMessageThread (const ShortMidiMessage& message) noexcept
{
    const auto slot = incomingQueue.write (1);
    slot.forEach ([this, &message] (int i) { incomingNotes[(size_t) i] = message; });
    return slot.blockSize1 + slot.blockSize2 == 1;
}

void MidiFrontEnd::queueIncomingNote (const uint8_t* data, int size) noexcept
{
    // What the keyboard state shows: note-ons, note-offs and all-notes-off.
    const int status = data[0] & 0xf0;
    const bool shown = (size == 3 && (status == 0x90 || status == 0x80 || (status == 0xb0 && data[1] == 123)))
                       || (size == 2 && status == 0x80);
    if (! shown)
        return;
    // A note leaves room for the let-go that follows it when the queue is full; the notes after
    // a let-go wait for room behind it (shown or not, their keys are let go by the next one).
    if (incomingQueue.getFreeSpace() >= 2)
    {
        if (queueForMessageThread ({ { data[0], data[1], size > 2 ? data[2] : (uint8_t) 0 }, size }))
            letGoQueuedLast = false;
        return;
    }
    queueLetGo();
}

void MidiFrontEnd::queueLetGo() noexcept
{
    // A size of zero tells the message thread to let go of the keys it shows; one is enough.
    if (! letGoQueuedLast && queueForMessageThread ({}))
        letGoQueuedLast = true;
}

void MidiFrontEnd::letGoOfShownIncomingKeys()
{
    // Note-offs may have been lost: no key stays lit for a note that may have ended. Keys pressed
    // on the screen stay down.
    for (int note = 0; note < 128; ++note)
        for (int channel = 1; channel <= 16; ++channel)
            if ((shownIncoming[(size_t) note] & (1u << (channel - 1))) != 0)
                shownInput.addEvent (juce::MidiMessage::noteOff (channel, note), 0);
    shownIncoming.fill (0);
}

void MidiFrontEnd::showIncomingNotes()
{
    shownInput.clear();
    incomingQueue.read (incomingQueue.getNumReady()).forEach ([this] (int i)
    {
        const auto& m = incomingNotes[(size_t) i];
        if (m.size == 0)
        {
            letGoOfShownIncomingKeys();
            return;
        }
        shownInput.addEvent (m.bytes.data(), m.size, 0);
        const int status = m.bytes[0] & 0xf0;
        const auto channel = (juce::uint16) (1u << (m.bytes[0] & 0x0f));
        const int note = m.bytes[1] & 0x7f;
        if (status == 0x90 && (m.bytes[2] & 0x7f) != 0)
            shownIncoming[(size_t) note] |= channel;
        else if (status == 0xb0)
            for (auto& channels : shownIncoming)
                channels &= (juce::uint16) ~channel;
        else
            shownIncoming[(size_t) note] &= (juce::uint16) ~channel;
    });

    if (shownInput.isEmpty())
        return;
    const ShowingIncomingNotes showing (this);
    keyboardState.processNextMidiBuffer (shownInput, 0, 1, false);
}

void MidiFrontEnd::forgetKeys() noexcept
{
    keyDown.fill (false);
    keysDown = 0;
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
    return keysDown + (holdActive ? 1 : 0);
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
    // Only channel messages (no SysEx) are read, copied into room made up front; messages beyond
    // that room are dropped, as the engine's own event list would. The notes among them go to the
    // message thread to be shown on the screen's keyboard.
    keyboardInput.clear();
    if (forgetShownKeys.load (std::memory_order_relaxed) && forgetShownKeys.exchange (false))
        queueLetGo();
    int copied = 0;
    for (const auto& message : atStart)
    {
        if (message.size < 1 || message.size > 3 || ++copied > keyboardInputCapacity)
            break;
        keyboardInput.addEvent (message.bytes.data(), message.size, 0);
        queueIncomingNote (message.bytes.data(), message.size);
    }
    for (const auto meta : midi)
    {
        if (meta.numBytes > 3 || meta.numBytes < 1 || (meta.data[0] & 0xf0) == 0xf0)
            continue;
        if (++copied > keyboardInputCapacity)
            break;
        keyboardInput.addEvent (meta.data, meta.numBytes, meta.samplePosition);
        queueIncomingNote (meta.data, meta.numBytes);
    }
    takeScreenKeys();

    const bool stopTaken = stopAllRequested.load (std::memory_order_relaxed) && stopAllRequested.exchange (false);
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
        keysDown -= keyDown[(size_t) note] ? 1 : 0;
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
                if (keysDown == 0)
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
            keysDown += keyDown[(size_t) d1] ? 0 : 1;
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
        keysDown = 0;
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
