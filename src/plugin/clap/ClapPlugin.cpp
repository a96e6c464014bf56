// The CLAP plug-in around MarlinProcessor: ports, note and MIDI input, the macro parameters,
// state, preset load, latency and the thread rules of the CLAP interface.
#include "plugin/clap/ClapPlugin.h"

#include "plugin/MarlinProcessor.h"
#include "plugin/clap/ClapGui.h"
#include "plugin/ProductConstants.h"
#include "plugin/clap/JuceRuntime.h"
#include "plugin/clap/PresetAbi.h"

#include <clap/events.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/fixedpoint.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace kt::clap
{
namespace
{
// The nullptr ends the list: a host reads entries until it meets it, so new features go before it.
// The array has static storage because the descriptor hands out a pointer to it.
const char* const features[] = { CLAP_PLUGIN_FEATURE_INSTRUMENT, CLAP_PLUGIN_FEATURE_SYNTHESIZER,
                                 CLAP_PLUGIN_FEATURE_STEREO, nullptr };

// Room for the MIDI of one block (the processor takes at most 4096 events per block); events
// beyond it are dropped rather than letting the buffer grow on the audio thread.
constexpr int midiEventCapacity = 8192;
// Multiplied by midiEventCapacity this is the storage activate() reserves: 8192 * 12 = 98304
// bytes. No message built here is longer than three bytes, so the rest is room for what the
// MidiBuffer stores beside each event.
constexpr int midiBytesPerEvent = 12;

// Which thread, if any, is inside a section of the wrapper. Not a thread_local flag: in a module
// the host loads at run time, a thread's first use of one makes the loader allocate its storage,
// and the audio thread must not allocate.
class ThreadSection
{
public:
    // With nobody inside, the slot holds a null id, which no running thread has, so the comparison
    // is false. A thread sees only its own entry: while the audio thread is inside, the message
    // thread still gets false.
    bool isInsideOnThisThread() const noexcept { return inside.load() == juce::Thread::getCurrentThreadId(); }

    // Marks the calling thread as inside for its lifetime when `enter` holds.
    class Scope
    {
    public:
        // The previous owner is read before the new id is stored, so a scope nested in another on
        // the same thread puts the outer mark back when it ends instead of clearing it.
        Scope (ThreadSection& s, bool enter) noexcept : section (s), previous (s.inside.load())
        {
            if (enter)
                section.inside.store (juce::Thread::getCurrentThreadId());
        }
        // Runs whether or not `enter` held; when it did not, this writes back the value that was
        // read at the start.
        ~Scope() { section.inside.store (previous); }
        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

    private:
        ThreadSection& section;
        juce::Thread::ThreadID previous;
    };

private:
    // A single slot, not a set: it names one thread at a time. It is atomic because other threads
    // compare their own id with it while the owner enters and leaves.
    std::atomic<juce::Thread::ThreadID> inside { nullptr };
};

// Hosts store these ids with automation and mappings, so a change to the hash or to a parameter's
// identifier string cuts existing projects off from that parameter.
uint32_t paramIdFor (const juce::String& id)
{
    // FNV-1a of the identifier: stable across versions and independent of the parameter order.
    uint32_t hash = 2166136261u;
    for (auto c : id.toStdString())
    {
        // The cast makes a byte above 127 count as 128 to 255 whether char is signed or not, which
        // keeps the id the same on every platform.
        hash ^= (uint8_t) c;
        hash *= 16777619u;
    }
    // CLAP reserves CLAP_INVALID_ID to mean "no parameter", so a hash that lands on it is moved to
    // 1.
    return hash == CLAP_INVALID_ID ? 1u : hash;
}

// Fits text into one of CLAP's fixed-size character fields. The limit is in bytes and includes the
// terminator, so long names are cut but still end in a zero.
void copyText (const juce::String& text, char* destination, size_t size)
{
    if (destination == nullptr || size == 0)
        return;
    text.copyToUTF8 (destination, size);
}

// Gives the processor the host's transport in the framework's form. process() calls set() right
// before each processBlock(), and getPosition() works the answer out from that snapshot, so one
// host block that is cut in pieces reports a moving position.
class PlayHead final : public juce::AudioPlayHead
{
public:
    void set (const clap_event_transport_t* transport, double rate, int offset) noexcept
    {
        // The event is copied because the host's pointer is only good during the process call.
        // With no transport, `has` turns false and the old copy is left in place but not read.
        has = transport != nullptr;
        if (has)
            current = *transport;
        sampleRate = rate;
        sampleOffset = offset;
    }

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! has)
            return {};
        PositionInfo info;
        const bool playing = (current.flags & CLAP_TRANSPORT_IS_PLAYING) != 0;
        info.setIsPlaying (playing);
        info.setIsRecording ((current.flags & CLAP_TRANSPORT_IS_RECORDING) != 0);
        info.setIsLooping ((current.flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE) != 0);
        // The host's transport describes the first sample of its block, so a later piece adds its
        // own distance. A piece starting at sample 240 at 48000 Hz is 0.005 s further on; a
        // stopped transport adds nothing.
        const double seconds = sampleRate > 0.0 && playing ? sampleOffset / sampleRate : 0.0;
        if ((current.flags & CLAP_TRANSPORT_HAS_TEMPO) != 0)
            info.setBpm (current.tempo);
        if ((current.flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) != 0)
        {
            // At 120 BPM this is 2 beats per second, so the 0.005 s of a piece at sample 240 moves
            // the position by 0.01 beats. Without a tempo the rate is 0 and the position stays at
            // the block's start.
            const double beatsPerSecond = (current.flags & CLAP_TRANSPORT_HAS_TEMPO) != 0 ? current.tempo / 60.0 : 0.0;
            info.setPpqPosition ((double) current.song_pos_beats / (double) CLAP_BEATTIME_FACTOR + seconds * beatsPerSecond);
            // Bar start, bar number and loop points are places in the song, not the playing
            // position, so the piece's offset is not added to them.
            info.setPpqPositionOfLastBarStart ((double) current.bar_start / (double) CLAP_BEATTIME_FACTOR);
            info.setBarCount (current.bar_number);
            if ((current.flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE) != 0)
                info.setLoopPoints (juce::AudioPlayHead::LoopPoints { (double) current.loop_start_beats / (double) CLAP_BEATTIME_FACTOR,
                                                                      (double) current.loop_end_beats / (double) CLAP_BEATTIME_FACTOR });
        }
        if ((current.flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE) != 0)
            info.setTimeInSeconds ((double) current.song_pos_seconds / (double) CLAP_SECTIME_FACTOR + seconds);
        // The denominator is checked as well as the flag, so that no signature with a zero
        // denominator reaches code that divides by it.
        if ((current.flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE) != 0 && current.tsig_denom > 0)
            info.setTimeSignature (juce::AudioPlayHead::TimeSignature { current.tsig_num, current.tsig_denom });
        return info;
    }

private:
    clap_event_transport_t current {};
    bool has = false;
    double sampleRate = 48000.0;
    int sampleOffset = 0;
};

// One plug-in as the host sees it: a C function table whose entries find their way back here
// through plugin_data. Work that touches the processor's set-up, state or editor is handed to the
// runtime's message thread and waited for, while process() runs directly on the audio thread.
// Parameter changes from the processor come in through the listener callbacks and leave through
// `pending`, which the audio thread or a flush empties.
class Instance final : private juce::AudioProcessorListener
{
public:
    explicit Instance (const clap_host_t* h) : host (h)
    {
        // Only the table is filled here. CLAP does not let a plug-in call the host while it is
        // being created, so asking for extensions and making the processor wait for init().
        plugin.desc = &descriptor();
        plugin.plugin_data = this;
        plugin.init = [] (const clap_plugin* p) { return self (p).init(); };
        // This frees the Instance and with it the clap_plugin struct that `p` points to, so
        // nothing may read `p` afterwards.
        plugin.destroy = [] (const clap_plugin* p) { delete &self (p); };
        plugin.activate = [] (const clap_plugin* p, double rate, uint32_t minFrames, uint32_t maxFrames)
        { return self (p).activate (rate, minFrames, maxFrames); };
        plugin.deactivate = [] (const clap_plugin* p) { self (p).deactivate(); };
        plugin.start_processing = [] (const clap_plugin* p) { return self (p).startProcessing(); };
        plugin.stop_processing = [] (const clap_plugin* p) { self (p).stopProcessing(); };
        plugin.reset = [] (const clap_plugin* p) { self (p).reset(); };
        plugin.process = [] (const clap_plugin* p, const clap_process_t* process) { return self (p).process (process); };
        plugin.get_extension = [] (const clap_plugin* p, const char* id) { return self (p).extension (id); };
        plugin.on_main_thread = [] (const clap_plugin* p) { self (p).onMainThread(); };
    }

    ~Instance() override
    {
        // The editor goes first: it reads the processor until its last moment.
        gui.reset();
        // Covers a host that destroys the plug-in while it is still active: releaseResources()
        // must run while the processor exists.
        if (active)
            deactivate();
        // After a failed init the processor is null, and perhaps the runtime too, so this test
        // also guards the runtime pointer.
        if (processor != nullptr)
            runtime->callSync ([this]
            {
                // The listener is removed first, so that nothing the processor does while it is
                // destroyed calls back into a half-destroyed Instance. Both steps run on the
                // message thread, where the processor was made.
                processor->removeListener (this);
                processor.reset();
            });
    }

    // Valid only for a plug-in made by createPlugin(), whose plugin_data is an Instance; the cast
    // checks nothing, and `p` must not be null.
    static Instance& self (const clap_plugin* p) { return *static_cast<Instance*> (p->plugin_data); }

    clap_plugin_t plugin {};

    MarlinProcessor* getProcessor() const noexcept { return processor.get(); }
    int violations() const noexcept { return threadViolations.load(); }

private:
    // ---------------------------------------------------------------- thread rules
    bool isMainThread() const
    {
        // A host without the thread-check extension cannot be asked, so each call is then taken to
        // be on the right thread and no violation is counted. The same holds for isAudioThread().
        return threadCheck == nullptr || threadCheck->is_main_thread (host);
    }

    bool isAudioThread() const
    {
        return threadCheck == nullptr || threadCheck->is_audio_thread (host);
    }

    // True when the call is on the main thread; counts and reports a host that breaks the rule.
    bool requireMainThread (const char* what)
    {
        if (isMainThread())
            return true;
        // Counted even where the caller ignores the result: deactivate() and the latency query
        // carry on after a violation, while most other callers refuse the call.
        ++threadViolations;
        DBG ("MARLIN CLAP: " << what << " called outside the main thread");
        // DBG expands to nothing in a release build, which would leave `what` unused and bring a
        // compiler warning.
        juce::ignoreUnused (what);
        return false;
    }

    // Counts like requireMainThread() but writes no message. startProcessing(), process() and a
    // flush during processing refuse on false; stopProcessing() and reset() go on.
    bool requireAudioThread()
    {
        if (isAudioThread())
            return true;
        ++threadViolations;
        return false;
    }

    // ---------------------------------------------------------------- life cycle
    bool init()
    {
        // A second init would append every parameter again and leave the cookies the host holds
        // pointing at moved elements.
        if (processor != nullptr)
            return false;
        // Fetched before the other extensions because requireMainThread() below already relies on
        // it.
        threadCheck = static_cast<const clap_host_thread_check_t*> (host->get_extension (host, CLAP_EXT_THREAD_CHECK));
        // An extension with a missing function is treated as absent, since isMainThread() and
        // isAudioThread() call the functions without looking at them.
        if (threadCheck != nullptr && (threadCheck->is_main_thread == nullptr || threadCheck->is_audio_thread == nullptr))
            threadCheck = nullptr;
        if (! requireMainThread ("init"))
            return false;
        hostParams = static_cast<const clap_host_params_t*> (host->get_extension (host, CLAP_EXT_PARAMS));
        hostLatency = static_cast<const clap_host_latency_t*> (host->get_extension (host, CLAP_EXT_LATENCY));
        hostState = static_cast<const clap_host_state_t*> (host->get_extension (host, CLAP_EXT_STATE));
        // The final id is tried before the draft one, and both are read through the same struct,
        // so the rest of the code need not know which the host answered to.
        hostPresetLoad = static_cast<const abi::HostPresetLoad*> (host->get_extension (host, abi::presetLoadId));
        if (hostPresetLoad == nullptr)
            hostPresetLoad = static_cast<const abi::HostPresetLoad*> (host->get_extension (host, abi::presetLoadDraftId));

        // Held for the life of the Instance, since the processor and the editor are made, used and
        // destroyed through it.
        runtime = JuceRuntime::acquire();
        runtime->callSync ([this]
        {
            // Made by the deliverable's entry code, as the framework's wrappers make theirs.
            std::unique_ptr<juce::AudioProcessor> made (createPluginFilter());
            // Ownership moves only after the type is confirmed. If the factory returns something
            // else, `made` deletes it at the end of the block, the processor stays null and init
            // reports failure.
            if (dynamic_cast<MarlinProcessor*> (made.get()) != nullptr)
                processor.reset (static_cast<MarlinProcessor*> (made.release()));
            if (processor == nullptr)
                return;
            // Parameters without a range are skipped, so a position in `params` can differ from
            // the processor's own index. That is why the index is stored with each entry.
            for (auto* p : processor->getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                    params.push_back ({ ranged, paramIdFor (ranged->getParameterID()), ranged->getParameterIndex() });
            // PendingOut holds atomics and can be neither copied nor moved, so the vector is built
            // at its final size instead of being grown. From here on slot i belongs to params[i],
            // and neither vector may change size.
            pending = std::vector<PendingOut> (params.size());
            // Starting from the present values means that a parameter set again to what it already
            // holds is not reported to the host as a change.
            for (size_t i = 0; i < params.size(); ++i)
                pending[i].hostView.store (params[i].parameter->getValue());
            processor->setPlayHead (&playHead);
            // Added only once `params` and `pending` are complete, because the callbacks search
            // the one and index the other, possibly from another thread.
            processor->addListener (this);
            reportedLatency = processor->getLatencySamples();
        });
        if (processor == nullptr)
            return false;
        // Made only after the processor is known to exist; extension() therefore takes a non-null
        // `gui` as proof that there is a processor to ask.
        gui = std::make_unique<ClapGui> (*runtime, host);
        gui->setProcessor (processor.get());
        return true;
    }

    bool activate (double rate, uint32_t, uint32_t maxFrames)
    {
        if (processor == nullptr || active || ! requireMainThread ("activate"))
            return false;
        // Written as a negated comparison so that a NaN rate is refused too; `rate <= 0.0` would
        // let it through. The upper limit keeps the cast to int below from going negative.
        if (! (rate > 0.0) || maxFrames == 0 || maxFrames > (uint32_t) std::numeric_limits<int>::max())
            return false;
        sampleRate = rate;
        maxBlock = (int) maxFrames;
        // All the memory process() needs is set aside here, off the audio thread. process() never
        // handles more than maxBlock frames, so the scratch buffer does not have to grow.
        scratch.setSize (2, maxBlock, false, true, false);
        midi.ensureSize ((size_t) (midiEventCapacity * midiBytesPerEvent));
        runtime->callSync ([this]
        {
            processor->setRateAndBufferSizeDetails (sampleRate, maxBlock);
            processor->prepareToPlay (sampleRate, maxBlock);
        });
        // Read after prepareToPlay(), since the latency may depend on the rate and block size. The
        // host is told only when it differs from the last value noted.
        const int latency = processor->getLatencySamples();
        if (latency != reportedLatency)
        {
            reportedLatency = latency;
            if (hostLatency != nullptr && hostLatency->changed != nullptr)
                hostLatency->changed (host); // allowed while the plug-in is being activated
        }
        // Set last: until then process() and startProcessing() refuse to run, so no audio is
        // rendered by a processor that is still being prepared.
        active = true;
        return true;
    }

    void deactivate()
    {
        if (! active)
            return;
        // A call from the wrong thread is counted but still carried out, because refusing would
        // leave the resources held. The destructor comes through here as well.
        requireMainThread ("deactivate");
        // Both flags drop before the resources go, so a process() call that begins afterwards
        // returns an error instead of rendering.
        processing = false;
        active = false;
        runtime->callSync ([this] { processor->releaseResources(); });
    }

    bool startProcessing()
    {
        if (! active || ! requireAudioThread())
            return false;
        // This flag also decides which thread flush() demands: the audio thread while it is set,
        // the main thread otherwise.
        processing = true;
        return true;
    }

    void stopProcessing()
    {
        // The result is ignored on purpose: if the flag stayed set, every later flush on the main
        // thread would be refused.
        requireAudioThread();
        processing = false;
    }

    void reset()
    {
        requireAudioThread();
        if (processor == nullptr)
            return;
        // Stops every note and resets the engine at the start of the next block.
        processor->requestStopAll();
        processor->reset();
    }

    // ---------------------------------------------------------------- processing
    clap_process_status process (const clap_process_t* process)
    {
        // `active` is tested first. While it holds, the processor has been prepared and maxBlock,
        // scratch and midi have their sizes.
        if (! active || processor == nullptr || process == nullptr || ! requireAudioThread())
            return CLAP_PROCESS_ERROR;
        // While this scope lives, parameter changes made on this thread skip request_flush, since
        // sendPendingOut() at the end of this call delivers them.
        const ThreadSection::Scope audio (onAudioCallback, true);

        // The minimum is taken in unsigned arithmetic before the cast, so that a huge frame count
        // becomes maxBlock and not a negative number.
        const int n = (int) std::min<uint32_t> (process->frames_count, (uint32_t) maxBlock);
        const auto* in = process->in_events;
        const uint32_t eventCount = in != nullptr ? in->size (in) : 0;

        float* channels[2] = { nullptr, nullptr };
        // True when port 0 offers two usable 32-bit channels and the processor can render straight
        // into them. A mono, 64-bit or absent output goes through the scratch buffer, and
        // finishOutputs() copies what the host has room for.
        bool direct = false;
        if (process->audio_outputs_count > 0 && process->audio_outputs != nullptr)
        {
            auto& out = process->audio_outputs[0];
            if (out.data32 != nullptr && out.channel_count >= 2 && out.data32[0] != nullptr && out.data32[1] != nullptr)
            {
                channels[0] = out.data32[0];
                channels[1] = out.data32[1];
                direct = true;
            }
        }
        if (! direct)
        {
            channels[0] = scratch.getWritePointer (0);
            channels[1] = scratch.getWritePointer (1);
        }

        // Cut the block where a parameter changes, so that each value applies from its own sample.
        uint32_t next = 0;
        // With 256 frames, a note at 50, a value at 100 and a note at 150, the first pass collects
        // the first note, stops at 100 and renders 0 to 100. The second applies the value, places
        // the other note at offset 50 and renders 100 to 256. `next` carries over between passes,
        // so no event is read twice or missed.
        int start = 0;
        // The test comes at the end so that a block of zero frames still gets one pass: its
        // parameter events are applied although nothing is rendered.
        do
        {
            int end = n;
            // Each piece starts with an empty buffer because the offsets in it count from that
            // piece's first sample. Clearing keeps the reserved storage.
            midi.clear();
            int midiEvents = 0;
            while (next < eventCount)
            {
                const auto* header = in->get (in, next);
                if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID)
                {
                    // Type numbers have their meaning only within one event space, so an event
                    // from another space could be mistaken for a note or a parameter value.
                    ++next;
                    continue;
                }
                // Keeps the time inside what is still to be rendered. In a block of 64 frames a
                // time of 100 becomes 63, and an event at 10 that arrives after rendering has
                // reached 40 is placed at 40.
                const int time = n > 0 ? std::clamp ((int) std::min<uint32_t> (header->time, (uint32_t) n - 1), start, n - 1) : 0;
                if (header->type == CLAP_EVENT_PARAM_VALUE)
                {
                    if (header->size < sizeof (clap_event_param_value_t))
                    {
                        ++next;
                        continue;
                    }
                    if (time > start)
                    {
                        // `next` is left where it is, so the following pass meets the same event
                        // again, now with time equal to start, and applies it. As end is past
                        // start here, each such cut moves forward and the loop ends.
                        end = time;
                        break;
                    }
                    applyParamEvent (*reinterpret_cast<const clap_event_param_value_t*> (header));
                }
                else if (midiEvents < midiEventCapacity - 128)
                {
                    // One event can add up to 128 messages, which is the margin the condition
                    // above keeps: at most 8063 are present before the call, so at most 8191 after
                    // it. The count starts again with each piece.
                    midiEvents += addNoteEvent (*header, time - start);
                }
                ++next;
            }
            if (end > start)
            {
                // Must come before processBlock(), during which the processor may ask for the
                // position; `start` shifts it to this piece's first sample.
                playHead.set (process->transport, sampleRate, start);
                // The view owns no samples: it points into the host's buffers or the scratch
                // buffer at this piece's offset, so pieces land one after the other without a
                // copy. The pointers are only good during this call.
                view.setDataToReferTo (channels, 2, start, end - start);
                processor->processBlock (view, midi);
            }
            start = end;
        } while (start < n);

        // Runs once, after the last piece, since it copies or silences the whole block and not one
        // piece.
        finishOutputs (process, n, direct);
        if (process->out_events != nullptr)
            sendPendingOut (process->out_events);
        // Returned even for a silent block, so the wrapper itself never tells the host that it may
        // stop calling.
        return CLAP_PROCESS_CONTINUE;
    }

    // Copies the stereo pair from the scratch buffer when it was rendered there, and silences
    // every channel beyond it.
    void finishOutputs (const clap_process_t* process, int n, bool direct)
    {
        if (process->audio_outputs == nullptr)
            return;
        for (uint32_t port = 0; port < process->audio_outputs_count; ++port)
        {
            auto& out = process->audio_outputs[port];
            for (uint32_t ch = 0; ch < out.channel_count; ++ch)
            {
                const bool stereoPair = port == 0 && ch < 2;
                if (direct && stereoPair)
                    continue;
                // A mono output gets the left channel only, as its loop ends after channel 0. The
                // 32-bit and 64-bit pointers are tested one by one because a host may supply
                // either.
                if (out.data32 != nullptr && out.data32[ch] != nullptr)
                {
                    if (stereoPair)
                        std::memcpy (out.data32[ch], scratch.getReadPointer ((int) ch), sizeof (float) * (size_t) n);
                    else
                        std::fill (out.data32[ch], out.data32[ch] + n, 0.0f);
                }
                if (out.data64 != nullptr && out.data64[ch] != nullptr)
                {
                    for (int i = 0; i < n; ++i)
                        out.data64[ch][i] = stereoPair ? (double) scratch.getSample ((int) ch, i) : 0.0;
                }
            }
        }
    }

    void addMidi (uint8_t status, uint8_t a, uint8_t b, int size, int offset)
    {
        // Three bytes are always built but only the first `size` are added, so a two-byte message
        // such as channel pressure can pass 0 as `b`.
        const uint8_t bytes[3] = { status, a, b };
        midi.addEvent (bytes, size, offset);
    }

    static uint8_t toMidiByte (double v, int lowest)
    {
        // Clamping alone would not catch NaN, and rounding one to an integer has no defined
        // result, so a value that is not finite counts as 0. For example 0.5 becomes 63.5 and
        // rounds to 64, while 0.001 rounds to 0 and is raised to `lowest`.
        v = std::isfinite (v) ? std::clamp (v, 0.0, 1.0) : 0.0;
        return (uint8_t) std::clamp ((int) std::lround (v * 127.0), lowest, 127);
    }

    // Turns one note or MIDI event into MIDI messages at the offset; returns how many it added.
    int addNoteEvent (const clap_event_header_t& header, int offset)
    {
        switch (header.type)
        {
            case CLAP_EVENT_NOTE_ON:
            case CLAP_EVENT_NOTE_OFF:
            case CLAP_EVENT_NOTE_CHOKE:
            {
                // The size is checked before the cast, so that a header too short for a note event
                // is not read past its end.
                if (header.size < sizeof (clap_event_note_t))
                    return 0;
                const auto& e = reinterpret_cast<const clap_event_note_t&> (header);
                // CLAP uses -1 for "any port", so both -1 and 0 mean the one note port there is.
                if (e.port_index > 0)
                    return 0;
                // A wildcard or invalid channel becomes channel 0 for note on and note off alike,
                // so that a note started without a channel is also ended by its note off.
                const uint8_t channel = (uint8_t) (e.channel >= 0 && e.channel < 16 ? e.channel : 0);
                if (header.type == CLAP_EVENT_NOTE_ON)
                {
                    if (e.key < 0 || e.key > 127)
                        return 0;
                    // A note on always sounds: velocity 0 would read as a note off in MIDI.
                    addMidi ((uint8_t) (0x90 | channel), (uint8_t) e.key, toMidiByte (e.velocity, 1), 3, offset);
                    return 1;
                }
                // A choke takes the same path as a note off; the two are not told apart from here
                // on.
                if (e.key >= 0 && e.key <= 127)
                {
                    addMidi ((uint8_t) (0x80 | channel), (uint8_t) e.key, toMidiByte (e.velocity, 0), 3, offset);
                    return 1;
                }
                // Only -1 is CLAP's wildcard for every key. Any other key outside 0 to 127 is an
                // invalid event and is dropped.
                if (e.key != -1)
                    return 0;
                for (uint8_t key = 0; key < 128; ++key) // every key of the channel
                    addMidi ((uint8_t) (0x80 | channel), key, 0, 3, offset);
                // The number of messages, not of events: process() adds it to its count to keep
                // within the reserved buffer.
                return 128;
            }
            case CLAP_EVENT_NOTE_EXPRESSION:
            {
                if (header.size < sizeof (clap_event_note_expression_t))
                    return 0;
                const auto& e = reinterpret_cast<const clap_event_note_expression_t&> (header);
                // Pressure is the one expression translated here; the others, such as tuning or
                // pan, are ignored.
                if (e.expression_id != CLAP_NOTE_EXPRESSION_PRESSURE || e.port_index > 0)
                    return 0;
                const uint8_t channel = (uint8_t) (e.channel >= 0 && e.channel < 16 ? e.channel : 0);
                // With a key the value becomes polyphonic aftertouch for that note (three bytes).
                // Without one it becomes channel pressure (two bytes) and acts on the whole
                // channel.
                if (e.key >= 0 && e.key <= 127)
                    addMidi ((uint8_t) (0xA0 | channel), (uint8_t) e.key, toMidiByte (e.value, 0), 3, offset);
                else
                    addMidi ((uint8_t) (0xD0 | channel), toMidiByte (e.value, 0), 0, 2, offset);
                return 1;
            }
            case CLAP_EVENT_MIDI:
            {
                if (header.size < sizeof (clap_event_midi_t))
                    return 0;
                const auto& e = reinterpret_cast<const clap_event_midi_t&> (header);
                if (e.port_index > 0 || e.data[0] < 0x80 || e.data[0] >= 0xF0)
                    return 0; // channel messages only
                // Program change and channel pressure are two bytes long and the other channel
                // messages three, while the CLAP event always carries three; the length tells how
                // many of them count.
                const int size = juce::MidiMessage::getMessageLengthFromFirstByte (e.data[0]);
                // A data byte with its top bit set would read as a new status byte, so that bit is
                // cleared.
                addMidi (e.data[0], (uint8_t) (e.data[1] & 0x7f), (uint8_t) (e.data[2] & 0x7f), size, offset);
                return 1;
            }
            default:
                return 0;
        }
    }

    // ---------------------------------------------------------------- parameters
    struct Param
    {
        // Owned by the processor, so the entry is usable only while the processor lives.
        juce::RangedAudioParameter* parameter;
        clap_id id;
        // The index that the listener callbacks carry; slotForProcessorIndex() turns it back into
        // a position in `params`.
        int processorIndex;
    };

    // The mailbox for one parameter between the thread that changes it and the one that sends to
    // the host, without a lock. It keeps only the latest value, so several changes between two
    // sends reach the host as one.
    struct PendingOut
    {
        std::atomic<uint32_t> flags { 0 };
        std::atomic<float> value { 0.0f };
        std::atomic<float> hostView { -1.0f }; // the value the host last set or was sent
    };

    // Bits, so that one entry can hold a whole gesture: 1 | 2 | 4 = 7 is sent as begin, then the
    // value, then end.
    static constexpr uint32_t outBegin = 1, outValue = 2, outEnd = 4;

    const Param* findParam (clap_id id, const void* cookie) const noexcept
    {
        // The cookie is only compared with the addresses of our own entries and never followed, so
        // one that is stale or foreign simply falls through to the search by id.
        if (cookie != nullptr)
            for (auto& p : params)
                if (&p == cookie && p.id == id)
                    return &p;
        for (auto& p : params)
            if (p.id == id)
                return &p;
        return nullptr;
    }

    static double plainValue (const Param& p, float normalised)
    {
        return (double) p.parameter->convertFrom0to1 (normalised);
    }

    void applyParamEvent (const clap_event_param_value_t& e)
    {
        // An event for an unknown id and a value that is not finite are both ignored. The event's
        // key, channel and note id are not looked at: the value applies to the parameter as a
        // whole.
        const auto* p = findParam (e.param_id, e.cookie);
        if (p == nullptr || ! std::isfinite (e.value))
            return;
        // CLAP sends values in the parameter's own units, while the framework sets them from 0 to
        // 1. The conversion snaps a value outside the range to a legal one.
        const float normalised = p->parameter->convertTo0to1 ((float) e.value);
        // The framework's way of setting a value from the host: set it, then tell the
        // parameter's listeners (the parameter tree keeps the value the processor reads).
        const ThreadSection::Scope fromHost (applyingHostValue, true);
        // Noted before the value is set, so that if the processor later sets the same value
        // itself, queueOut() sees nothing new. The pointer difference is the slot, as both vectors
        // share their order.
        pending[(size_t) (p - params.data())].hostView.store (normalised);
        p->parameter->setValue (normalised);
        p->parameter->sendValueChangedMessageToListeners (normalised);
    }

    void applyParamEvents (const clap_input_events_t* in)
    {
        if (in == nullptr)
            return;
        // A flush has no audio to cut, so event times are ignored and the values take effect one
        // after another; for a parameter that appears twice, the last value stays.
        const uint32_t count = in->size (in);
        for (uint32_t i = 0; i < count; ++i)
        {
            const auto* header = in->get (in, i);
            if (header != nullptr && header->space_id == CLAP_CORE_EVENT_SPACE_ID && header->type == CLAP_EVENT_PARAM_VALUE
                && header->size >= sizeof (clap_event_param_value_t))
                applyParamEvent (*reinterpret_cast<const clap_event_param_value_t*> (header));
        }
    }

    void sendPendingOut (const clap_output_events_t* out)
    {
        for (size_t i = 0; i < params.size(); ++i)
        {
            // Taking and clearing the flags in one step means that a change arriving meanwhile
            // sets them anew and goes out with the next send.
            const uint32_t flags = pending[i].flags.exchange (0);
            if (flags == 0)
                continue;
            const auto& p = params[i];
            if ((flags & outBegin) != 0)
                pushGesture (out, p.id, CLAP_EVENT_PARAM_GESTURE_BEGIN);
            if ((flags & outValue) != 0)
            {
                clap_event_param_value_t e {};
                e.header.size = sizeof (e);
                e.header.time = 0;
                e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
                e.header.type = CLAP_EVENT_PARAM_VALUE;
                e.header.flags = 0;
                e.param_id = p.id;
                e.cookie = const_cast<Param*> (&p);
                // -1 is the wildcard in this field and the three after it: the value belongs to
                // the whole parameter and not to one note.
                e.note_id = -1;
                e.port_index = -1;
                e.channel = -1;
                e.key = -1;
                // Read after the flags were taken, while queueOut() stores the value before it
                // sets the flag, so this is at least as new as the change that was flagged. If a
                // newer one slips in, it may be sent twice.
                e.value = plainValue (p, pending[i].value.load());
                out->try_push (out, &e.header);
            }
            if ((flags & outEnd) != 0)
                pushGesture (out, p.id, CLAP_EVENT_PARAM_GESTURE_END);
        }
    }

    static void pushGesture (const clap_output_events_t* out, clap_id id, uint16_t type)
    {
        clap_event_param_gesture_t e {};
        e.header.size = sizeof (e);
        e.header.time = 0;
        e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        e.header.type = type;
        e.header.flags = 0;
        e.param_id = id;
        // The host copies the event when it accepts it, so a local variable is enough. The header
        // is the first member, and its size field tells the host how much to read.
        out->try_push (out, &e.header);
    }

    int slotForProcessorIndex (int index) const noexcept
    {
        for (size_t i = 0; i < params.size(); ++i)
            if (params[i].processorIndex == index)
                return (int) i;
        // Reached for a parameter without a range, which init() left out; queueOut() then drops
        // the change.
        return -1;
    }

    // A change the host did not make (the editor, a loaded patch): queue it for the host.
    void queueOut (int processorIndex, uint32_t flag, float value)
    {
        // The first test concerns this thread only: an edit on the message thread is still queued
        // while the audio thread applies a host value. The second holds for all threads, because a
        // state load may set parameters from any of them.
        if (applyingHostValue.isInsideOnThisThread() || loadingState.load())
            return;
        const int slot = slotForProcessorIndex (processorIndex);
        if (slot < 0)
            return;
        auto& out = pending[(size_t) slot];
        if (flag == outValue)
        {
            // The processor sets every macro when it loads a patch; the host hears of real changes.
            if (out.hostView.exchange (value) == value)
                return;
            // Must come before the flag below: a sender that sees the flag then also finds the
            // value.
            out.value.store (value);
        }
        // Adds to the bits already waiting, so that a gesture end does not wipe out a begin or a
        // value not yet sent.
        out.flags.fetch_or (flag);
        // Inside process() the queue goes out at the end of the block; otherwise the host is
        // asked for a flush (or a block, when it is processing).
        if (! onAudioCallback.isInsideOnThisThread() && hostParams != nullptr && hostParams->request_flush != nullptr)
            hostParams->request_flush (host);
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        queueOut (index, outValue, value);
    }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        // The value is a filler: queueOut() reads it only for outValue, and gestures skip the
        // comparison with hostView.
        queueOut (index, outBegin, 0.0f);
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        queueOut (index, outEnd, 0.0f);
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // A state the host loads is already its own; anything else changes the project.
        if ((details.nonParameterStateChanged || details.programChanged) && ! loadingState.load())
        {
            // This can be called on any thread, but mark_dirty belongs to the main thread. The
            // flag is set before the callback is requested, so that onMainThread() is sure to find
            // it.
            stateDirty = true;
            if (host->request_callback != nullptr)
                host->request_callback (host);
        }
    }

    uint32_t paramsCount() const { return (uint32_t) params.size(); }

    bool paramInfo (uint32_t index, clap_param_info_t* info)
    {
        if (info == nullptr || index >= params.size() || ! requireMainThread ("params.get_info"))
            return false;
        const auto& p = params[index];
        *info = {};
        info->id = p.id;
        info->flags = 0;
        if (p.parameter->isAutomatable())
            info->flags |= CLAP_PARAM_IS_AUTOMATABLE;
        if (p.parameter->isDiscrete())
            info->flags |= CLAP_PARAM_IS_STEPPED;
        // The address of the entry itself, which findParam() checks when it comes back. It stays
        // valid because `params` does not change after init().
        info->cookie = const_cast<Param*> (&p);
        copyText (p.parameter->getName (CLAP_NAME_SIZE - 1), info->name, sizeof (info->name));
        info->module[0] = 0;
        const auto& range = p.parameter->getNormalisableRange();
        // The range is given in the parameter's own units, the same that plainValue() returns and
        // applyParamEvent() expects.
        info->min_value = range.start;
        info->max_value = range.end;
        info->default_value = plainValue (p, p.parameter->getDefaultValue());
        return true;
    }

    bool paramValue (clap_id id, double* value)
    {
        const auto* p = findParam (id, nullptr);
        if (p == nullptr || value == nullptr || ! requireMainThread ("params.get_value"))
            return false;
        *value = plainValue (*p, p->parameter->getValue());
        return true;
    }

    bool valueToText (clap_id id, double value, char* display, uint32_t size)
    {
        const auto* p = findParam (id, nullptr);
        if (p == nullptr || display == nullptr || size == 0 || ! requireMainThread ("params.value_to_text"))
            return false;
        // getText() takes a value from 0 to 1, so the host's plain value is converted first;
        // textToValue() goes the other way.
        const float normalised = p->parameter->convertTo0to1 ((float) value);
        copyText (p->parameter->getText (normalised, (int) size - 1), display, size);
        return true;
    }

    bool textToValue (clap_id id, const char* display, double* value)
    {
        const auto* p = findParam (id, nullptr);
        if (p == nullptr || display == nullptr || value == nullptr || ! requireMainThread ("params.text_to_value"))
            return false;
        *value = plainValue (*p, p->parameter->getValueForText (juce::String::fromUTF8 (display)));
        return true;
    }

    void flush (const clap_input_events_t* in, const clap_output_events_t* out)
    {
        // While the plug-in is processing, the host flushes on its audio thread; otherwise on the
        // main thread.
        if (processing ? ! requireAudioThread() : ! requireMainThread ("params.flush"))
            return;
        // Marks the thread only when this is an audio-thread flush. On the main thread the scope
        // does nothing, and a change made there still asks the host for a flush.
        const ThreadSection::Scope audio (onAudioCallback, processing.load());
        applyParamEvents (in);
        if (out != nullptr)
            sendPendingOut (out);
    }

    // ---------------------------------------------------------------- state
    bool saveState (const clap_ostream_t* stream)
    {
        if (stream == nullptr || processor == nullptr || ! requireMainThread ("state.save"))
            return false;
        juce::MemoryBlock blob;
        // The whole state is collected first and written afterwards, so the message thread is not
        // held up by a slow stream.
        runtime->callSync ([this, &blob] { processor->getStateInformation (blob); });
        auto* data = static_cast<const char*> (blob.getData());
        uint64_t done = 0;
        while (done < blob.getSize())
        {
            // A stream may take less than it is offered. If it accepts 4096 bytes at a time, a
            // blob of 10000 goes out as 4096, 4096 and 1808. Zero counts as failure, since the
            // loop would otherwise never end.
            const int64_t written = stream->write (stream, data + done, blob.getSize() - done);
            if (written <= 0)
                return false;
            done += (uint64_t) written;
        }
        return true;
    }

    bool loadState (const clap_istream_t* stream)
    {
        if (stream == nullptr || processor == nullptr || ! requireMainThread ("state.load"))
            return false;
        juce::MemoryBlock blob;
        char chunk[16384];
        for (;;)
        {
            // The length is unknown in advance, so reading goes on until 0 marks the end. On an
            // error the function leaves before the processor has been touched, and the present
            // state stays.
            const int64_t got = stream->read (stream, chunk, sizeof (chunk));
            if (got < 0)
                return false;
            if (got == 0)
                break;
            blob.append (chunk, (size_t) got);
            // setStateInformation() takes its size as an int. Stopping one chunk short of the
            // largest int means that the next append cannot pass it either.
            if (blob.getSize() > (size_t) std::numeric_limits<int>::max() - sizeof (chunk))
                return false;
        }
        // Anything that is not the processor's binary state (magic "VC2!") is refused here; the
        // processor checks the rest, and keeps a blob of ours it cannot read (even one too short
        // to hold any text) to hand it back at the next save.
        if (blob.getSize() < 4 || juce::ByteOrder::littleEndianInt (blob.getData()) != 0x21324356u)
            return false;
        // Set around the whole load, which callSync() waits for: meanwhile queueOut() sends
        // nothing and audioProcessorChanged() does not mark the project as changed.
        loadingState = true;
        runtime->callSync ([this, &blob] { processor->setStateInformation (blob.getData(), (int) blob.getSize()); });
        loadingState = false;
        // The values came with the state: the host rereads them and records no automation.
        for (size_t i = 0; i < params.size(); ++i)
            pending[i].hostView.store (params[i].parameter->getValue());
        // Comes after hostView has been refreshed, so both sides start from the loaded values.
        // Only values are rescanned, as a state changes neither ids nor ranges.
        if (hostParams != nullptr && hostParams->rescan != nullptr)
            hostParams->rescan (host, CLAP_PARAM_RESCAN_VALUES);
        return true;
    }

    // ---------------------------------------------------------------- preset load
    // A preset the preset-discovery provider listed: a factory sound by its key, or a patch file
    // by its path. It loads as the editor's library menu and file browser load them (the macros
    // move, and the host hears of them as of any edit); a preset that cannot load leaves the
    // sound playing and the host is told why.
    bool loadPreset (uint32_t kind, const char* location, const char* key)
    {
        if (processor == nullptr || ! requireMainThread ("preset_load.from_location"))
            return false;
        juce::String error;
        bool loaded = false;
        const bool inPlugin = location == nullptr || *location == 0;
        if (kind == abi::locationPlugin && inPlugin && key != nullptr)
        {
            const auto stem = juce::String::fromUTF8 (key);
            runtime->callSync ([&]
            {
                const auto& library = processor->patchLibrary();
                int index = -1;
                // Only the first bankCount entries are searched, and the loop stops at the first
                // match; an index of -1 afterwards means that no entry has this key.
                for (int i = 0; i < library.bankCount && index < 0; ++i)
                    if (library.entries[(size_t) i].bank == stem)
                        index = i;
                if (index < 0)
                {
                    error = "MARLIN has no factory sound with the key \"" + stem + "\".";
                    return;
                }
                // loadProgram() gives no result to go by, so success is read from its effects: the
                // load counter must have moved and no failure may be flagged.
                const int loadsBefore = processor->loadCount();
                processor->loadProgram (index);
                loaded = processor->loadCount() != loadsBefore && ! processor->loadFailed();
                if (! loaded)
                    error = processor->patchNotices().joinIntoString (" ");
            });
        }
        else if (kind == abi::locationFile && ! inPlugin)
        {
            const auto path = juce::String::fromUTF8 (location);
            runtime->callSync ([&]
            {
                // loadingState is not set on either path, so the parameter changes that a preset
                // causes are queued for the host like edits.
                loaded = processor->openPatchFile (path);
                if (! loaded)
                    error = processor->patchNotices().joinIntoString (" ");
            });
        }
        else
        {
            error = "MARLIN has no presets at this location.";
        }

        // A file holds one patch: the host is told of it without a key.
        const char* keyToTell = kind == abi::locationFile ? nullptr : key;
        if (loaded && hostPresetLoad != nullptr && hostPresetLoad->loaded != nullptr)
            hostPresetLoad->loaded (host, kind, location, keyToTell);
        // The error text may come from a temporary string, which lives until the call returns; a
        // host that wants to keep it has to copy it. The 0 says that there is no system error
        // code.
        if (! loaded && hostPresetLoad != nullptr && hostPresetLoad->on_error != nullptr)
            hostPresetLoad->on_error (host, kind, location, key, 0,
                                      (error.isNotEmpty() ? error : juce::String ("The preset could not be loaded.")).toRawUTF8());
        return loaded;
    }

    void onMainThread()
    {
        if (! requireMainThread ("on_main_thread"))
            return;
        // The flag is cleared before the host is told, so a change that arrives during the call
        // sets it again and is not lost. Several changes before this point lead to one mark_dirty.
        if (stateDirty.exchange (false) && hostState != nullptr && hostState->mark_dirty != nullptr)
            hostState->mark_dirty (host);
    }

    // ---------------------------------------------------------------- extensions
    const void* extension (const char* id)
    {
        // The pointers returned below are to members of this Instance, so the host may use them
        // until it destroys the plug-in.
        if (id == nullptr)
            return nullptr;
        if (std::strcmp (id, CLAP_EXT_AUDIO_PORTS) == 0)
            return &audioPorts;
        if (std::strcmp (id, CLAP_EXT_NOTE_PORTS) == 0)
            return &notePorts;
        if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)
            return &paramsExt;
        if (std::strcmp (id, CLAP_EXT_STATE) == 0)
            return &stateExt;
        if (std::strcmp (id, CLAP_EXT_LATENCY) == 0)
            return &latencyExt;
        if (std::strcmp (id, abi::presetLoadId) == 0 || std::strcmp (id, abi::presetLoadDraftId) == 0)
            return &presetLoadExt;
        // Offered only after a successful init() and when the processor has an editor, so a host
        // that asks too early is told there is none.
        if (std::strcmp (id, CLAP_EXT_GUI) == 0 && gui != nullptr && processor->hasEditor())
            return &guiExt;
        return nullptr;
    }

    static uint32_t audioPortCount (const clap_plugin_t* p, bool isInput)
    {
        auto& s = self (p);
        if (s.processor == nullptr)
            return 0;
        // At most one output port is reported however many buses the processor has, in line with
        // audioPortInfo(), which answers for index 0 alone.
        return isInput ? 0u : (uint32_t) std::min (1, s.processor->getBusCount (false));
    }

    static bool audioPortInfo (const clap_plugin_t* p, uint32_t index, bool isInput, clap_audio_port_info_t* info)
    {
        auto& s = self (p);
        if (isInput || index != 0 || info == nullptr || s.processor == nullptr || ! s.requireMainThread ("audio_ports.get"))
            return false;
        auto* bus = s.processor->getBus (false, 0);
        if (bus == nullptr)
            return false;
        *info = {};
        info->id = 0;
        copyText (bus->getName(), info->name, sizeof (info->name));
        info->flags = CLAP_AUDIO_PORT_IS_MAIN;
        info->channel_count = 2;
        info->port_type = CLAP_PORT_STEREO;
        // There is no input port whose buffer the output could share.
        info->in_place_pair = CLAP_INVALID_ID;
        return true;
    }

    static uint32_t notePortCount (const clap_plugin_t*, bool isInput) { return isInput ? 1u : 0u; }

    static bool notePortInfo (const clap_plugin_t* p, uint32_t index, bool isInput, clap_note_port_info_t* info)
    {
        auto& s = self (p);
        if (! isInput || index != 0 || info == nullptr || ! s.requireMainThread ("note_ports.get"))
            return false;
        *info = {};
        info->id = 0;
        // Both forms are accepted because addNoteEvent() handles both; the CLAP form is preferred
        // as it carries velocity and pressure as fractions instead of 7-bit values.
        info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
        info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
        copyText ("Notes", info->name, sizeof (info->name));
        return true;
    }

    // These tables are filled by position, so the functions must stand in the order in which the
    // CLAP struct declares them.
    const clap_plugin_audio_ports_t audioPorts { audioPortCount, audioPortInfo };
    const clap_plugin_note_ports_t notePorts { notePortCount, notePortInfo };
    const clap_plugin_params_t paramsExt {
        [] (const clap_plugin_t* p) { return self (p).paramsCount(); },
        [] (const clap_plugin_t* p, uint32_t i, clap_param_info_t* info) { return self (p).paramInfo (i, info); },
        [] (const clap_plugin_t* p, clap_id id, double* v) { return self (p).paramValue (id, v); },
        [] (const clap_plugin_t* p, clap_id id, double v, char* d, uint32_t n) { return self (p).valueToText (id, v, d, n); },
        [] (const clap_plugin_t* p, clap_id id, const char* d, double* v) { return self (p).textToValue (id, d, v); },
        [] (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) { self (p).flush (in, out); }
    };
    const clap_plugin_state_t stateExt {
        [] (const clap_plugin_t* p, const clap_ostream_t* s) { return self (p).saveState (s); },
        [] (const clap_plugin_t* p, const clap_istream_t* s) { return self (p).loadState (s); }
    };
    const abi::PluginPresetLoad presetLoadExt {
        [] (const clap_plugin_t* p, uint32_t kind, const char* location, const char* key)
        { return self (p).loadPreset (kind, location, key); }
    };
    const clap_plugin_latency_t latencyExt {
        [] (const clap_plugin_t* p) -> uint32_t
        {
            auto& s = self (p);
            // The violation is counted, but the latency is returned all the same, since there is
            // no way to report a failure here.
            s.requireMainThread ("latency.get");
            return s.processor != nullptr ? (uint32_t) std::max (0, s.processor->getLatencySamples()) : 0u;
        }
    };

    // Every gui call is the host's main thread's; a call made elsewhere is refused and counted.
    static ClapGui* guiFor (const clap_plugin_t* p, const char* what)
    {
        auto& s = self (p);
        // The null test comes first, so a call before init() is not counted as a thread violation.
        // Callers turn the null into false or do nothing.
        return s.gui != nullptr && s.requireMainThread (what) ? s.gui.get() : nullptr;
    }

    const clap_plugin_gui_t guiExt {
        [] (const clap_plugin_t* p, const char* api, bool floating)
        { auto* g = guiFor (p, "gui.is_api_supported"); return g != nullptr && g->isApiSupported (api, floating); },
        [] (const clap_plugin_t* p, const char** api, bool* floating)
        { auto* g = guiFor (p, "gui.get_preferred_api"); return g != nullptr && g->preferredApi (api, floating); },
        [] (const clap_plugin_t* p, const char* api, bool floating)
        { auto* g = guiFor (p, "gui.create"); return g != nullptr && g->create (api, floating); },
        [] (const clap_plugin_t* p)
        { if (auto* g = guiFor (p, "gui.destroy")) g->destroy(); },
        // The editor follows the display's own scale; a host's scale is not taken.
        [] (const clap_plugin_t*, double) { return false; },
        [] (const clap_plugin_t* p, uint32_t* w, uint32_t* h)
        { auto* g = guiFor (p, "gui.get_size"); return g != nullptr && g->getSize (w, h); },
        [] (const clap_plugin_t* p)
        { auto* g = guiFor (p, "gui.can_resize"); return g != nullptr && g->canResize(); },
        [] (const clap_plugin_t* p, clap_gui_resize_hints_t* hints)
        { auto* g = guiFor (p, "gui.get_resize_hints"); return g != nullptr && g->resizeHints (hints); },
        [] (const clap_plugin_t* p, uint32_t* w, uint32_t* h)
        { auto* g = guiFor (p, "gui.adjust_size"); return g != nullptr && g->adjustSize (w, h); },
        [] (const clap_plugin_t* p, uint32_t w, uint32_t h)
        { auto* g = guiFor (p, "gui.set_size"); return g != nullptr && g->setSize (w, h); },
        [] (const clap_plugin_t* p, const clap_window_t* window)
        { auto* g = guiFor (p, "gui.set_parent"); return g != nullptr && g->setParent (window); },
        // Embedded only: there is no floating window to make transient.
        [] (const clap_plugin_t*, const clap_window_t*) { return false; },
        [] (const clap_plugin_t*, const char*) {},
        [] (const clap_plugin_t* p)
        { auto* g = guiFor (p, "gui.show"); return g != nullptr && g->show(); },
        [] (const clap_plugin_t* p)
        { auto* g = guiFor (p, "gui.hide"); return g != nullptr && g->hide(); }
    };

    // ---------------------------------------------------------------- members
    const clap_host_t* host;
    // This and the four host pointers below stay null until init(), and also when the host lacks
    // the extension, so each use tests them.
    const clap_host_thread_check_t* threadCheck = nullptr;
    const clap_host_params_t* hostParams = nullptr;
    const clap_host_latency_t* hostLatency = nullptr;
    const clap_host_state_t* hostState = nullptr;
    const abi::HostPresetLoad* hostPresetLoad = nullptr;

    // Declared before the processor, whose listeners read them, so that they outlive it.
    // Set while the wrapper itself hands a host value to a parameter, so that the change is not
    // sent back to the host as if the processor had made it.
    ThreadSection applyingHostValue;
    // Set while the plug-in is inside process() or an audio-thread flush.
    ThreadSection onAudioCallback;
    // Declared before the processor and the editor, so that it is still there when they are
    // destroyed.
    std::shared_ptr<JuceRuntime> runtime;
    std::unique_ptr<MarlinProcessor> processor;
    // Declared after the processor, so that it is destroyed (with the editor) first.
    std::unique_ptr<ClapGui> gui;
    // Filled once in init(). The host holds addresses of its elements as cookies, so it must not
    // grow or be reordered later.
    std::vector<Param> params;
    std::vector<PendingOut> pending;
    PlayHead playHead;

    juce::AudioBuffer<float> view;
    juce::AudioBuffer<float> scratch;
    juce::MidiBuffer midi;
    double sampleRate = 48000.0;
    int maxBlock = 0;
    // The last latency noted, first in init() and then on each activation; activate() compares
    // against it.
    int reportedLatency = 0;
    // Atomic, like the flags below, because the main thread writes it while the audio thread reads
    // it in process().
    std::atomic<bool> active { false };
    std::atomic<bool> processing { false };
    std::atomic<bool> loadingState { false };
    std::atomic<bool> stateDirty { false };
    std::atomic<int> threadViolations { 0 };
};
} // namespace

const clap_plugin_descriptor_t& descriptor()
{
    // Static because the descriptor keeps only the pointer to its characters, and declared ahead
    // of the descriptor because that is built from it.
    static const std::string version = productVersion.toStdString();
    static const clap_plugin_descriptor_t d {
        CLAP_VERSION_INIT,
        "org.marlin.synth",
        "MARLIN",
        "MARLIN developers",
        "",
        "",
        "",
        version.c_str(),
        "Modular software synthesizer",
        const_cast<const char**> (features)
    };
    return d;
}

const clap_plugin_t* createPlugin (const clap_host_t* host)
{
    // The host owns the result and frees it through plugin->destroy, not with delete. Nothing but
    // the function table is ready until it calls init.
    auto* instance = new Instance (host);
    return &instance->plugin;
}

MarlinProcessor* processorOf (const clap_plugin_t* plugin)
{
    // Null as well before a successful init(). A plug-in that is not one of ours must not be
    // passed, as self() trusts plugin_data.
    return plugin != nullptr ? Instance::self (plugin).getProcessor() : nullptr;
}

int threadRuleViolations (const clap_plugin_t* plugin)
{
    return plugin != nullptr ? Instance::self (plugin).violations() : 0;
}
} // namespace kt::clap
