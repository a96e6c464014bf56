// A small CLAP host for tests: loads a .clap file, offers the host extensions a real host does
// (thread check, params, latency, state), and drives instances with events on an audio thread.
#pragma once

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/plugin-factory.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kt::test::clap
{
// ------------------------------------------------------------------ the module
class Module
{
public:
    // An empty path is the test program itself, with the entry linked in.
    explicit Module (const std::string& path)
    {
        // RTLD_NOW resolves functions at once, so a missing symbol makes dlopen fail here with a
        // message rather than stopping a test midway. RTLD_LOCAL keeps the plug-in's symbols from
        // being used by libraries loaded later.
        handle = dlopen (path.empty() ? nullptr : path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
        {
            error = dlerror();
            return;
        }
        entry = static_cast<const clap_plugin_entry_t*> (dlsym (handle, "clap_entry"));
        // The entry must be initialised before it is asked for a factory. If the symbol is missing
        // or init refuses, factory stays null and initialised stays false, which callers have to
        // check.
        if (entry != nullptr && entry->init (path.c_str()))
        {
            initialised = true;
            factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
        }
    }

    // Undoes the constructor in reverse. The entry's deinit is code inside the library, so it has
    // to run before dlclose, and it runs only if init succeeded.
    ~Module()
    {
        if (initialised)
            entry->deinit();
        if (handle != nullptr)
            dlclose (handle);
    }

    // A copy would run deinit and dlclose a second time on the same handle.
    Module (const Module&) = delete;
    Module& operator= (const Module&) = delete;

    void* handle = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
    bool initialised = false;
    // Filled only when dlopen fails. A missing entry or a refused init leaves it empty and shows
    // in initialised instead.
    std::string error;
};

// ------------------------------------------------------------------ threads
// The test's main thread is the host's main thread; audio runs on threads marked as audio threads.
inline std::thread::id& mainThreadId()
{
    // The first caller's thread is remembered for the rest of the program. The Host constructor
    // makes that call, so the first Host should be created on the test's main thread.
    static std::thread::id id = std::this_thread::get_id();
    return id;
}

// A flag per thread that starts out false, so a thread counts as an audio thread only once it has
// been marked.
inline bool& onAudioThread()
{
    thread_local bool audio = false;
    return audio;
}

// Runs fn on a new thread that the host reports as its audio thread, and waits for it.
inline void onAudio (const std::function<void()>& fn)
{
    std::thread t ([&fn]
    {
        // Set before fn runs so that thread checks made by the plug-in already get the right
        // answer. The mark goes away with the thread.
        onAudioThread() = true;
        fn();
    });
    // Waiting here lets fn use the caller's local variables by reference and keeps the main thread
    // from calling the plug-in at the same time.
    t.join();
}

// ------------------------------------------------------------------ the host
class Host
{
public:
    Host()
    {
        mainThreadId();
        host.clap_version = CLAP_VERSION_INIT;
        // The callbacks get back to the object through this pointer, so a Host has to outlive the
        // plug-in instances made with it and stay at one address.
        host.host_data = this;
        host.name = "MARLIN test host";
        host.vendor = "MARLIN developers";
        host.url = "";
        host.version = "1";
        host.get_extension = [] (const clap_host_t* h, const char* id) -> const void*
        {
            auto& self = *static_cast<Host*> (h->host_data);
            // Turning offerThreadCheck off before the plug-in asks imitates a host without this
            // optional extension.
            if (std::strcmp (id, CLAP_EXT_THREAD_CHECK) == 0)
                return self.offerThreadCheck ? &self.threadCheck : nullptr;
            if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)
                return &self.params;
            if (std::strcmp (id, CLAP_EXT_LATENCY) == 0)
                return &self.latency;
            if (std::strcmp (id, CLAP_EXT_STATE) == 0)
                return &self.state;
            if (std::strcmp (id, CLAP_EXT_GUI) == 0)
                return &self.gui;
            return nullptr;
        };
        host.request_restart = [] (const clap_host_t* h) { ++self (h).restarts; };
        // Nothing to do: the tests decide themselves when a block is processed.
        host.request_process = [] (const clap_host_t*) {};
        // Only notes the wish. This class does not call the plug-in's on_main_thread, so a test
        // that needs the callback makes the call itself.
        host.request_callback = [] (const clap_host_t* h) { self (h).callbackRequested = true; };
    }

    static Host& self (const clap_host_t* h) { return *static_cast<Host*> (h->host_data); }

    clap_host_t host {};
    bool offerThreadCheck = true;
    // Counters are atomic because the plug-in may call the host from an audio thread or a thread
    // of its own while the test reads them.
    std::atomic<int> restarts { 0 }, rescans { 0 }, flushRequests { 0 }, latencyChanges { 0 }, dirtyMarks { 0 };
    std::atomic<bool> callbackRequested { false };
    std::atomic<uint32_t> lastRescanFlags { 0 };

    // Filled by position: the main-thread question first, then the audio-thread one. A thread that
    // is neither, such as a worker of the plug-in, gets false from both.
    const clap_host_thread_check_t threadCheck {
        [] (const clap_host_t*) { return std::this_thread::get_id() == mainThreadId() && ! onAudioThread(); },
        [] (const clap_host_t*) { return onAudioThread(); }
    };
    // In the struct's order: rescan, clear, request_flush. The flags of the latest rescan replace
    // the earlier ones, while the count keeps growing. A flush is only counted; the test has to
    // carry it out.
    const clap_host_params_t params {
        [] (const clap_host_t* h, clap_param_rescan_flags flags)
        {
            ++self (h).rescans;
            self (h).lastRescanFlags = flags;
        },
        [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},
        [] (const clap_host_t* h) { ++self (h).flushRequests; }
    };
    const clap_host_latency_t latency { [] (const clap_host_t* h) { ++self (h).latencyChanges; } };
    const clap_host_state_t state { [] (const clap_host_t* h) { ++self (h).dirtyMarks; } };

    // What the plug-in's editor asked of the host's window (any thread may ask).
    std::atomic<int> resizeRequests { 0 }, hintChanges { 0 };
    std::atomic<uint32_t> requestedWidth { 0 }, requestedHeight { 0 };
    // In the struct's order: resize hints changed, request resize, request show, request hide,
    // closed. For a resize the size is stored before the count goes up, so a thread that sees the
    // new count also sees the size. The request is accepted, though no window exists here; show
    // and hide are declined.
    const clap_host_gui_t gui {
        [] (const clap_host_t* h) { ++self (h).hintChanges; },
        [] (const clap_host_t* h, uint32_t w, uint32_t height)
        {
            self (h).requestedWidth = w;
            self (h).requestedHeight = height;
            ++self (h).resizeRequests;
            return true;
        },
        [] (const clap_host_t*) { return false; },
        [] (const clap_host_t*) { return false; },
        [] (const clap_host_t*, bool) {}
    };
};

// ------------------------------------------------------------------ events
class InputEvents
{
public:
    InputEvents()
    {
        // The list points back at this object, so a copied InputEvents would still hand out the
        // events of the original. Pass it by reference.
        list.ctx = this;
        list.size = [] (const clap_input_events_t* l) { return (uint32_t) static_cast<InputEvents*> (l->ctx)->offsets.size(); };
        list.get = [] (const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t*
        {
            auto* self = static_cast<InputEvents*> (l->ctx);
            if (i >= self->offsets.size())
                return nullptr;
            return reinterpret_cast<const clap_event_header_t*> (self->storage.data() + self->offsets[i]);
        };
    }

    // Appends the event's bytes to one buffer and puts its offset into a list sorted by time; the
    // bytes themselves stay in the order they were added. Event must be a plain CLAP struct that
    // starts with its header, since it is copied with memcpy and read back as a header.
    template <typename Event>
    void add (const Event& e)
    {
        // Kept sorted by time, as a host delivers them.
        const size_t at = (storage.size() + 7) / 8 * 8;
        // Start and size are both rounded up to a multiple of 8 so the next event is aligned too:
        // 20 bytes take (20 + 7) / 8 * 8 = 24. Growing may move the buffer, so header pointers
        // obtained earlier are no longer valid after an add.
        storage.resize (at + (sizeof (Event) + 7) / 8 * 8);
        std::memcpy (storage.data() + at, &e, sizeof (Event));
        // Searches from the back for the place. With events at 0, 64 and 64, a new one at 32 steps
        // past both 64s to position 1. The strict comparison leaves a new event at 64 behind the
        // others of that time, so equal times keep the order in which they were added.
        size_t pos = offsets.size();
        while (pos > 0 && header (offsets[pos - 1]).time > e.header.time)
            --pos;
        offsets.insert (offsets.begin() + (long) pos, at);
    }

    void note (uint16_t type, uint32_t time, int key, double velocity, int channel = 0)
    {
        clap_event_note_t e {};
        e.header = { sizeof (e), time, CLAP_CORE_EVENT_SPACE_ID, type, 0 };
        // A note id of -1 means that the host gives none, so the plug-in has to match a note-off
        // to its note by port, channel and key.
        e.note_id = -1;
        e.port_index = 0;
        e.channel = (int16_t) channel;
        e.key = (int16_t) key;
        e.velocity = velocity;
        add (e);
    }

    void midi (uint32_t time, uint8_t status, uint8_t a, uint8_t b)
    {
        clap_event_midi_t e {};
        e.header = { sizeof (e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0 };
        e.port_index = 0;
        e.data[0] = status;
        e.data[1] = a;
        e.data[2] = b;
        add (e);
    }

    void param (uint32_t time, clap_id id, double value)
    {
        clap_event_param_value_t e {};
        e.header = { sizeof (e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
        e.param_id = id;
        // Without a cookie the plug-in must look the parameter up by its id. The -1 values below
        // address the parameter as a whole and not a single note, key or channel.
        e.cookie = nullptr;
        e.note_id = -1;
        e.port_index = -1;
        e.channel = -1;
        e.key = -1;
        e.value = value;
        add (e);
    }

    void clear()
    {
        // Both are emptied together, since an offset left behind would point into storage that is
        // gone.
        storage.clear();
        offsets.clear();
    }

    const clap_input_events_t* get() const { return &list; }

private:
    const clap_event_header_t& header (size_t offset) const
    {
        return *reinterpret_cast<const clap_event_header_t*> (storage.data() + offset);
    }

    std::vector<uint8_t> storage; // heap storage: aligned for any event at 8-byte offsets
    // Offsets and not pointers, because they stay right when storage grows and moves. Their order
    // is the order of time.
    std::vector<size_t> offsets;
    clap_input_events_t list {};
};

// What a test needs from an event the plug-in sent. Types other than parameter values and gestures
// keep the invalid id, and value is filled for parameter values alone.
struct OutEvent
{
    uint16_t type = 0;
    clap_id id = CLAP_INVALID_ID;
    double value = 0.0;
};

class OutputEvents
{
public:
    OutputEvents()
    {
        list.ctx = this;
        // The fields are copied out at once, because the plug-in's event need not exist after the
        // call. The answer is always true, so the plug-in does not meet a full queue here.
        list.try_push = [] (const clap_output_events_t* l, const clap_event_header_t* h)
        {
            auto* self = static_cast<OutputEvents*> (l->ctx);
            OutEvent e;
            e.type = h->type;
            if (h->type == CLAP_EVENT_PARAM_VALUE)
            {
                const auto* v = reinterpret_cast<const clap_event_param_value_t*> (h);
                e.id = v->param_id;
                e.value = v->value;
            }
            else if (h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || h->type == CLAP_EVENT_PARAM_GESTURE_END)
            {
                e.id = reinterpret_cast<const clap_event_param_gesture_t*> (h)->param_id;
            }
            self->events.push_back (e);
            return true;
        };
    }

    const clap_output_events_t* get() const { return &list; }
    // Grows with each push and is not emptied between blocks. Clear it, or use a new object, to
    // see the events of one block.
    std::vector<OutEvent> events;

private:
    clap_output_events_t list {};
};

// ------------------------------------------------------------------ an instance
class Instance
{
public:
    // Creates the module's first plug-in and, unless doInit is false, initialises it. A step that
    // fails leaves the later members null or false and raises no error, so tests ask ok() before
    // going on.
    Instance (const Module& module, Host& h, bool doInit = true) : host (h)
    {
        if (module.factory == nullptr)
            return;
        const auto* d = module.factory->get_plugin_descriptor (module.factory, 0);
        plugin = module.factory->create_plugin (module.factory, &host.host, d->id);
        if (plugin != nullptr && doInit)
            initialised = plugin->init (plugin);
        // CLAP allows get_extension only after init has succeeded, so the extension pointers stay
        // null for an instance that was not initialised.
        if (initialised)
        {
            params = static_cast<const clap_plugin_params_t*> (plugin->get_extension (plugin, CLAP_EXT_PARAMS));
            state = static_cast<const clap_plugin_state_t*> (plugin->get_extension (plugin, CLAP_EXT_STATE));
            latency = static_cast<const clap_plugin_latency_t*> (plugin->get_extension (plugin, CLAP_EXT_LATENCY));
            audioPorts = static_cast<const clap_plugin_audio_ports_t*> (plugin->get_extension (plugin, CLAP_EXT_AUDIO_PORTS));
            notePorts = static_cast<const clap_plugin_note_ports_t*> (plugin->get_extension (plugin, CLAP_EXT_NOTE_PORTS));
        }
    }

    ~Instance()
    {
        if (plugin == nullptr)
            return;
        // Shuts down in the order CLAP prescribes: stop processing on an audio thread, then
        // deactivate and destroy on the main thread. The flags skip the steps a test has already
        // done or did not begin.
        if (processing)
            onAudio ([this] { plugin->stop_processing (plugin); });
        if (active)
            plugin->deactivate (plugin);
        plugin->destroy (plugin);
    }

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    // Covers just the extensions that load, save and value rely on. Latency and the port
    // extensions may still be null, so a test that uses them checks for itself.
    bool ok() const { return plugin != nullptr && initialised && params != nullptr && state != nullptr; }

    bool activate (double rate, uint32_t maxFrames)
    {
        sampleRate = rate;
        maxBlock = maxFrames;
        // Activation runs on the calling thread, and start_processing follows on an audio thread
        // once it has succeeded. Blocks of 1 to maxFrames frames are promised to the plug-in, and
        // the channel buffers are sized to match, so processHere must not be given more.
        active = plugin->activate (plugin, rate, 1, maxFrames);
        left.assign (maxFrames, 0.0f);
        right.assign (maxFrames, 0.0f);
        if (active)
            onAudio ([this] { processing = plugin->start_processing (plugin); });
        return active && processing;
    }

    void deactivate()
    {
        if (processing)
            onAudio ([this] { plugin->stop_processing (plugin); });
        // Clearing the flags keeps the destructor from stopping a second time and leaves the
        // instance ready for another activate.
        processing = false;
        if (active)
            plugin->deactivate (plugin);
        active = false;
    }

    // One block on the calling thread (which must be an audio thread for a checking plug-in);
    // the block's samples are appended to the output.
    clap_process_status processHere (uint32_t frames, const InputEvents& in, std::vector<float>& outLeft,
                                     std::vector<float>& outRight, OutputEvents* out = nullptr)
    {
        std::fill (left.begin(), left.begin() + frames, 12345.0f); // a stale value the plug-in must overwrite
        std::fill (right.begin(), right.begin() + frames, 12345.0f);
        float* channels[2] = { left.data(), right.data() };
        clap_audio_buffer_t output {};
        output.data32 = channels;
        output.channel_count = 2;
        clap_process_t process {};
        process.steady_time = steadyTime;
        process.frames_count = frames;
        // No transport means a host without a timeline, so the plug-in gets no tempo or song
        // position. The input buffers stay null with a count of 0 from the empty initialiser.
        process.transport = nullptr;
        process.audio_outputs = &output;
        process.audio_outputs_count = 1;
        process.in_events = in.get();
        // Takes the plug-in's events when the caller did not ask for them, because process needs a
        // valid output list. It is declared here so that it lives until process has returned.
        OutputEvents local;
        process.out_events = out != nullptr ? out->get() : local.get();
        const auto status = plugin->process (plugin, &process);
        // Runs on across blocks, so two blocks of 64 frames start at 0 and 64. Deactivating does
        // not reset it.
        steadyTime += frames;
        outLeft.insert (outLeft.end(), left.begin(), left.begin() + frames);
        outRight.insert (outRight.end(), right.begin(), right.begin() + frames);
        return status;
    }

    std::vector<uint8_t> save()
    {
        std::vector<uint8_t> bytes;
        clap_ostream_t stream { &bytes, [] (const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t
        {
            // Accepts at most 1000 bytes per call, as a host writing to a file may.
            auto* v = static_cast<std::vector<uint8_t>*> (s->ctx);
            // The plug-in has to keep writing until its data is through: 2500 bytes arrive as
            // 1000, 1000 and 500. A plug-in that ignored the returned count would lose the rest.
            const auto n = std::min<uint64_t> (size, 1000);
            v->insert (v->end(), static_cast<const uint8_t*> (data), static_cast<const uint8_t*> (data) + n);
            return (int64_t) n;
        } };
        // A failed save returns no bytes, even if some were written before the failure, so an
        // empty result means failure.
        if (! state->save (plugin, &stream))
            bytes.clear();
        return bytes;
    }

    bool load (const std::vector<uint8_t>& bytes)
    {
        struct Reader
        {
            const std::vector<uint8_t>* bytes;
            size_t at;
        } reader { &bytes, 0 };
        clap_istream_t stream { &reader, [] (const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t
        {
            auto* r = static_cast<Reader*> (s->ctx);
            // Hands out at most 777 bytes per read, so the plug-in must collect the pieces. A blob
            // of 2000 bytes comes as 777, 777 and 446, and the next read returns 0, which marks
            // the end of the stream.
            const auto n = std::min<uint64_t> ({ size, (uint64_t) (r->bytes->size() - r->at), 777 });
            if (n > 0)
                std::memcpy (buffer, r->bytes->data() + r->at, n);
            r->at += n;
            return (int64_t) n;
        } };
        return state->load (plugin, &stream);
    }

    // Finds a parameter by its exact name and takes the first match. Names can change with the
    // loaded patch, so look the id up after loading.
    clap_id paramId (const std::string& name) const
    {
        for (uint32_t i = 0; i < params->count (plugin); ++i)
        {
            clap_param_info_t info {};
            if (params->get_info (plugin, i, &info) && name == info.name)
                return info.id;
        }
        return CLAP_INVALID_ID;
    }

    double value (clap_id id) const
    {
        // Stays at -1 if the plug-in does not know the id, since the result of get_value is not
        // checked.
        double v = -1.0;
        params->get_value (plugin, id, &v);
        return v;
    }

    Host& host;
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_latency_t* latency = nullptr;
    const clap_plugin_audio_ports_t* audioPorts = nullptr;
    const clap_plugin_note_ports_t* notePorts = nullptr;
    bool initialised = false, active = false, processing = false;
    double sampleRate = 48000.0;
    uint32_t maxBlock = 0;
    int64_t steadyTime = 0;
    std::vector<float> left, right;
};

// ------------------------------------------------------------------ a playable state
inline std::string xmlEscape (const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        // Each character of the input is handled once, so the ampersands written here are not
        // escaped again. A line break becomes a character reference because an XML parser turns a
        // raw one inside an attribute into a space. Single quotes can stay, as stateBlob puts the
        // text in double quotes.
        switch (c)
        {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\n': out += "&#10;"; break;
            default: out += c;
        }
    }
    return out;
}

// The processor's state blob (binary XML: "VC2!", the text length, the text, a zero byte)
// holding the patch text, as a host restores it from a project.
inline std::vector<uint8_t> stateBlob (const std::string& patch)
{
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <MarlinState version=\"1\" made_with=\"1.0.1\" patch=\""
                            + xmlEscape (patch) + "\"/>";
    // The length counts the closing zero byte as well: 200 characters of XML give 201, and the
    // whole blob is 8 + 201 = 209 bytes.
    const uint32_t magic = 0x21324356u, length = (uint32_t) xml.size() + 1;
    std::vector<uint8_t> blob (8 + xml.size() + 1, 0);
    for (int i = 0; i < 4; ++i)
    {
        // Writes both numbers lowest byte first, whatever the machine's own order. Shifting the
        // magic by 0, 8, 16 and 24 gives 0x56, 0x43, 0x32 and 0x21; a length of 201 gives 201, 0,
        // 0, 0.
        blob[(size_t) i] = (uint8_t) (magic >> (8 * i));
        blob[(size_t) i + 4] = (uint8_t) (length >> (8 * i));
    }
    // Fills in the text after the 8 header bytes. The last byte is left at the zero the vector was
    // created with, which ends the text.
    std::copy (xml.begin(), xml.end(), blob.begin() + 8);
    return blob;
}

// A plain saw voice whose first macro, aftertouch and the mod wheel open a low-pass filter.
inline const char* testPatch()
{
    return R"({"name": "Clap Saw", "modules": [
  {"id": "osc1", "type": "osc", "params": {"wave": "saw"}},
  {"id": "flt1", "type": "filter", "params": {"cutoff": 300}},
  {"id": "env1", "type": "env", "params": {"attack": 1, "release": 60}},
  {"id": "amp", "type": "vca"},
  {"id": "out", "type": "output"}],
 "connections": [{"from": "osc1", "to": "flt1"}, {"from": "flt1", "to": "amp"}, {"from": "amp", "to": "out"}],
 "modulations": [{"from": "env1", "to": "amp.gain", "amount": 1}, {"from": "tone", "to": "flt1.cutoff", "amount": 4},
                 {"from": "aftertouch", "to": "flt1.cutoff", "amount": 2}, {"from": "modwheel", "to": "flt1.cutoff", "amount": 3}],
 "macros": [{"id": "tone", "name": "Tone", "value": 0}]})";
}

constexpr float limiterCeiling = 0.9661f;

// The largest absolute sample from index from up to, but not including, to, with the end cut to
// the vector's size. An empty range gives 0. A NaN does not raise the result, because std::max
// keeps p when the comparison is false, so use allFinite to look for those.
inline float peak (const std::vector<float>& v, size_t from = 0, size_t to = SIZE_MAX)
{
    float p = 0.0f;
    for (size_t i = from; i < std::min (to, v.size()); ++i)
        p = std::max (p, std::abs (v[i]));
    return p;
}

inline bool allFinite (const std::vector<float>& v)
{
    return std::all_of (v.begin(), v.end(), [] (float x) { return std::isfinite (x); });
}

inline float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    // Different lengths count as infinitely different, so a check against a tolerance fails
    // instead of comparing just the shared part.
    if (a.size() != b.size())
        return INFINITY;
    float d = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
        d = std::max (d, std::abs (a[i] - b[i]));
    return d;
}
// The first sample where the two differ by more than the tolerance, or -1.
inline long firstDifference (const std::vector<float>& a, const std::vector<float>& b, float tolerance)
{
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        if (std::abs (a[i] - b[i]) > tolerance)
            return (long) i;
    // When the shared part agrees but the lengths do not, the difference starts where the shorter
    // one ends: 100 against 120 samples gives 100.
    return a.size() == b.size() ? -1 : (long) std::min (a.size(), b.size());
}
} // namespace kt::test::clap
