// Loads the built MARLIN.clap the way a CLAP host does and checks what a host relies on.
#include "ClapTestHost.h"
#include "support/AllocCounter.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
using namespace kt::test::clap;

// Loaded on the first call and shared by every test in the process, so what the module keeps
// between instances carries over from one test to the next.
Module& module()
{
    static Module m (MARLIN_CLAP_FILE);
    return m;
}

class ClapHost : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, which is why the tests use the
    // factory without checking it again.
    void SetUp() override
    {
        ASSERT_NE (module().handle, nullptr) << module().error;
        ASSERT_TRUE (module().initialised);
        ASSERT_NE (module().factory, nullptr);
    }

    // A new instance holding the test patch; renders at the rate and block size given.
    std::unique_ptr<Instance> playable (double rate = 48000.0, uint32_t maxBlock = 512)
    {
        auto p = std::make_unique<Instance> (module(), host);
        EXPECT_TRUE (p->ok());
        // Null comes back only when the instance itself could not be made. A failed load or
        // activation is recorded as a test failure, but the instance is still returned.
        if (! p->ok())
            return nullptr;
        EXPECT_TRUE (p->load (stateBlob (testPatch())));
        EXPECT_TRUE (p->activate (rate, maxBlock));
        // The instance is already active. A caller that wants another rate or block size must
        // deactivate it first, since CLAP allows activate only on an inactive plug-in.
        return p;
    }

    // Renders blocks of the given sizes (cycled) on an audio thread; events[i] goes with block i.
    static void render (Instance& p, size_t total, const std::vector<uint32_t>& sizes, const std::vector<InputEvents>& events,
                        std::vector<float>& l, std::vector<float>& r, clap_process_status* worst = nullptr)
    {
        onAudio ([&]
        {
            InputEvents none;
            size_t done = 0, block = 0;
            while (done < total)
            {
                // The last block is cut to what remains. For 8000 frames in sizes 300, 17 and 256,
                // thirteen full cycles make 7449, then come 300, 17 and a final 234.
                const uint32_t n = (uint32_t) std::min<size_t> (sizes[block % sizes.size()], total - done);
                // Sizes repeat but events do not: the index is the running block number, and
                // blocks past the end of the list get no events. Event times count from the start
                // of their own block. Output is appended to l and r, so a caller clears them to
                // look at one render alone.
                const auto status = p.processHere (n, block < events.size() ? events[block] : none, l, r);
                // A good block never overwrites a bad status, so one failure among many blocks
                // still reaches the caller, who must start the variable at CLAP_PROCESS_CONTINUE.
                if (worst != nullptr && status != CLAP_PROCESS_CONTINUE)
                    *worst = status;
                done += n;
                ++block;
            }
        });
    }

    // googletest builds a new fixture for each test, so the host's counters start afresh.
    // Instances are locals of the test body and go before this member, which keeps the host
    // pointer they were created with valid.
    Host host;
};

TEST_F (ClapHost, TheEntryDescribesOneStereoInstrument)
{
    const auto* entry = module().entry;
    EXPECT_TRUE (clap_version_is_compatible (entry->clap_version));
    EXPECT_EQ (entry->get_factory ("clap.no-such-factory"), nullptr);

    const auto* factory = module().factory;
    ASSERT_EQ (factory->get_plugin_count (factory), 1u);
    EXPECT_EQ (factory->get_plugin_descriptor (factory, 1), nullptr);
    const auto* d = factory->get_plugin_descriptor (factory, 0);
    ASSERT_NE (d, nullptr);
    EXPECT_TRUE (clap_version_is_compatible (d->clap_version));
    // Hosts find a plug-in again by its id when they reopen a project, so a changed id would leave
    // existing projects without their instrument.
    EXPECT_STREQ (d->id, "org.marlin.synth");
    EXPECT_STREQ (d->name, "MARLIN");
    EXPECT_STREQ (d->vendor, "MARLIN developers");
    EXPECT_STREQ (d->version, "1.0.1");
    std::vector<std::string> features;
    // CLAP passes the features as an array of strings closed by a null pointer, with no count.
    for (auto** f = d->features; f != nullptr && *f != nullptr; ++f)
        features.emplace_back (*f);
    EXPECT_EQ (features, (std::vector<std::string> { "instrument", "synthesizer", "stereo" }));

    EXPECT_EQ (factory->create_plugin (factory, &host.host, "org.other.plugin"), nullptr);
}

TEST_F (ClapHost, PortsAndTheEightMacros)
{
    // Neither loaded nor activated: a host reads ports and parameters before it activates
    // anything, and the macros still hold their defaults for the last check.
    Instance p (module(), host);
    ASSERT_TRUE (p.ok());
    EXPECT_NE (p.plugin->get_extension (p.plugin, CLAP_EXT_GUI), nullptr); // the editor, embedded

    ASSERT_NE (p.audioPorts, nullptr);
    // The flag asks for inputs when true. Audio has no input and one output; the note ports below
    // are the other way round.
    EXPECT_EQ (p.audioPorts->count (p.plugin, true), 0u);
    ASSERT_EQ (p.audioPorts->count (p.plugin, false), 1u);
    clap_audio_port_info_t port {};
    ASSERT_TRUE (p.audioPorts->get (p.plugin, 0, false, &port));
    EXPECT_STREQ (port.name, "Output");
    EXPECT_EQ (port.channel_count, 2u);
    EXPECT_STREQ (port.port_type, CLAP_PORT_STEREO);
    EXPECT_NE (port.flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
    EXPECT_FALSE (p.audioPorts->get (p.plugin, 1, false, &port));

    ASSERT_NE (p.notePorts, nullptr);
    EXPECT_EQ (p.notePorts->count (p.plugin, false), 0u);
    ASSERT_EQ (p.notePorts->count (p.plugin, true), 1u);
    clap_note_port_info_t notes {};
    ASSERT_TRUE (p.notePorts->get (p.plugin, 0, true, &notes));
    EXPECT_NE (notes.supported_dialects & CLAP_NOTE_DIALECT_CLAP, 0u);
    EXPECT_NE (notes.supported_dialects & CLAP_NOTE_DIALECT_MIDI, 0u);

    ASSERT_EQ (p.params->count (p.plugin), 8u);
    std::vector<clap_id> ids;
    for (uint32_t i = 0; i < 8; ++i)
    {
        clap_param_info_t info {};
        ASSERT_TRUE (p.params->get_info (p.plugin, i, &info));
        EXPECT_EQ (std::string (info.name), "Macro " + std::to_string (i + 1));
        EXPECT_EQ (info.min_value, 0.0);
        EXPECT_EQ (info.max_value, 1.0);
        EXPECT_EQ (info.default_value, 0.0);
        EXPECT_NE (info.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u);
        EXPECT_EQ (info.flags & CLAP_PARAM_IS_MODULATABLE, 0u);
        // A parameter's index is only its place in the list, while values and events go by id. Two
        // macros with one id could not be told apart in automation.
        EXPECT_TRUE (std::find (ids.begin(), ids.end(), info.id) == ids.end()) << "ids must be unique";
        ids.push_back (info.id);
    }
    clap_param_info_t none {};
    EXPECT_FALSE (p.params->get_info (p.plugin, 8, &none));

    // 12.5 and 37.5 both lie half way between whole numbers and go to the even neighbour, 12 and
    // 38. Rounding halves up would show 13 for the first.
    struct TextCase { double value; const char* text; };
    for (const auto& c : { TextCase { 0.0, "0 %" }, TextCase { 0.125, "12 %" }, TextCase { 0.375, "38 %" }, TextCase { 1.0, "100 %" } })
    {
        char text[64] = {};
        ASSERT_TRUE (p.params->value_to_text (p.plugin, ids[3], c.value, text, sizeof (text)));
        EXPECT_STREQ (text, c.text);
    }
    // "100 %" needs six bytes with its terminator. The buffer is filled with x, so a zero in its
    // last byte must have been written by the plug-in, which cut the text to two characters.
    char tiny[3] = { 'x', 'x', 'x' };
    ASSERT_TRUE (p.params->value_to_text (p.plugin, ids[0], 1.0, tiny, sizeof (tiny)));
    EXPECT_EQ (tiny[2], '\0'); // never written past the host's buffer

    // The unit is optional, leading spaces are skipped and numbers above 100 stop at 1.0. Text
    // without a number reads as 0.0 and the call still succeeds.
    struct ValueCase { const char* text; double value; };
    for (const auto& c : { ValueCase { "50 %", 0.5 }, ValueCase { "50", 0.5 }, ValueCase { "  12.5", 0.125 },
                           ValueCase { "150", 1.0 }, ValueCase { "loud", 0.0 } })
    {
        // Lies outside the parameter's range, so a call that reports success without writing a
        // value is caught.
        double v = -1.0;
        ASSERT_TRUE (p.params->text_to_value (p.plugin, ids[0], c.text, &v));
        EXPECT_NEAR (v, c.value, 1e-6) << c.text;
    }
    double v = 0.0;
    EXPECT_FALSE (p.params->get_value (p.plugin, 12345, &v));
    EXPECT_FALSE (p.params->text_to_value (p.plugin, 12345, "1", &v));
    EXPECT_EQ (p.value (ids[7]), 0.0);
}

TEST_F (ClapHost, PlaysAtEveryRateAndBlockSize)
{
    const double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
    const uint32_t maxBlocks[] = { 1, 64, 333, 4096 };
    std::mt19937 random (99);
    auto p = playable();
    ASSERT_NE (p, nullptr);
    // playable has activated at 48000 Hz, where 2 ms are 96 samples. This is the value that the
    // first activation in the loop is compared with.
    uint32_t lastLatency = p->latency->get (p->plugin);
    p->deactivate();

    for (double rate : rates)
        for (uint32_t maxBlock : maxBlocks)
        {
            SCOPED_TRACE (std::to_string (rate) + " Hz, blocks up to " + std::to_string (maxBlock));
            // Taken before activate, because the new rate, and with it the latency, takes effect
            // during that call.
            const int changes = host.latencyChanges;
            ASSERT_TRUE (p->activate (rate, maxBlock));
            ASSERT_NE (p->latency, nullptr);
            const uint32_t latency = p->latency->get (p->plugin);
            // The cast drops the fraction: 44100 Hz gives 88.2 and so 88 samples, 176400 Hz gives
            // 352.8 and so 352.
            EXPECT_EQ (latency, (uint32_t) (rate * 0.002)) << "the engine's 2 ms look-ahead";
            // Only the first block size at each rate brings a new latency. The other three repeat
            // it, and the host must then not be told again.
            EXPECT_EQ (host.latencyChanges - changes, latency != lastLatency ? 1 : 0) << "the host hears of a new latency";
            lastLatency = latency;

            // Sizes lie between 1 and maxBlock, both included, so with a maximum of 1 every block
            // is a single sample. The generator has a fixed seed and gives the same sizes on each
            // run.
            std::vector<uint32_t> sizes;
            for (int i = 0; i < 64; ++i)
                sizes.push_back (1 + (uint32_t) (random() % maxBlock));
            // A chord at the start (in the CLAP dialect and as MIDI), released after 0.1 s.
            const size_t total = (size_t) (rate * 0.15);
            std::vector<InputEvents> events (1);
            events[0].note (CLAP_EVENT_NOTE_ON, 0, 57, 1.0);
            events[0].midi (0, 0x90, 64, 127);
            std::vector<float> l, r;
            clap_process_status status = CLAP_PROCESS_CONTINUE;
            render (*p, total, sizes, events, l, r, &status);
            EXPECT_EQ (status, CLAP_PROCESS_CONTINUE);
            EXPECT_TRUE (allFinite (l) && allFinite (r));
            EXPECT_GT (peak (l), 0.01f);
            EXPECT_LE (std::max (peak (l), peak (r)), limiterCeiling + 1e-4f);

            std::vector<InputEvents> off (1);
            off[0].note (CLAP_EVENT_NOTE_OFF, 0, 57, 0.0);
            off[0].midi (0, 0x80, 64, 0);
            l.clear();
            r.clear();
            render (*p, (size_t) (rate * 0.3), sizes, off, l, r);
            // Both vectors were cleared after the first render, so these last 64 samples lie about
            // 0.3 s after the note offs.
            EXPECT_LT (peak (l, l.size() - 64), 1e-4f) << "the notes end after their release";
            p->deactivate();
        }
}

TEST_F (ClapHost, NoteDialectsPitchBendAndPressureReachTheSound)
{
    // Every run starts from a fresh instance with the same patch, so two results can differ only
    // through the events that fill puts in.
    auto renderWith = [this] (const std::function<void (InputEvents&)>& fill)
    {
        auto p = playable();
        std::vector<InputEvents> events (1);
        fill (events[0]);
        std::vector<float> l, r;
        render (*p, 9600, { 256 }, events, l, r);
        return l;
    };
    const auto clapNotes = renderWith ([] (InputEvents& e)
    {
        // The same note as the MIDI run's 0x93: channel 3 is the low half of that status byte, and
        // velocity 100 of 127 is written as a fraction. The match below is exact, so both dialects
        // must reach the engine as the very same numbers.
        e.note (CLAP_EVENT_NOTE_ON, 10, 60, 100.0 / 127.0, 3);
        e.note (CLAP_EVENT_NOTE_ON, 70, 67, 1.0, 0);
        e.note (CLAP_EVENT_NOTE_OFF, 200, 67, 0.0, 0);
    });
    const auto midiNotes = renderWith ([] (InputEvents& e)
    {
        e.midi (10, 0x93, 60, 100);
        e.midi (70, 0x90, 67, 127);
        e.midi (200, 0x80, 67, 0);
    });
    ASSERT_GT (peak (clapNotes), 0.01f);
    EXPECT_EQ (largestDifference (clapNotes, midiNotes), 0.0f) << "both dialects are the same notes";

    const auto bent = renderWith ([] (InputEvents& e)
    {
        // The low seven bits are 0 and the high seven are 100, which makes 100 * 128 = 12800
        // against a centre of 8192.
        e.midi (0, 0xE0, 0, 100); // pitch bend up
        e.midi (10, 0x93, 60, 100);
        e.midi (70, 0x90, 67, 127);
        e.midi (200, 0x80, 67, 0);
    });
    EXPECT_GT (largestDifference (bent, midiNotes), 0.01f);

    // Pressure as a CLAP note expression and as MIDI polyphonic pressure; the mod wheel.
    const auto clapPressure = renderWith ([] (InputEvents& e)
    {
        e.midi (10, 0x93, 60, 100);
        clap_event_note_expression_t x {};
        x.header = { sizeof (x), 300, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_EXPRESSION, 0 };
        x.expression_id = CLAP_NOTE_EXPRESSION_PRESSURE;
        // In CLAP -1 matches any note id, so the expression finds its note by port, channel and
        // key, as MIDI polyphonic pressure does by channel and key.
        x.note_id = -1;
        x.port_index = 0;
        x.channel = 3;
        x.key = 60;
        x.value = 90.0 / 127.0;
        e.add (x);
    });
    const auto midiPressure = renderWith ([] (InputEvents& e)
    {
        e.midi (10, 0x93, 60, 100);
        e.midi (300, 0xA3, 60, 90);
    });
    // The bare note is the baseline for both the pressure and the mod wheel comparison.
    const auto plain = renderWith ([] (InputEvents& e) { e.midi (10, 0x93, 60, 100); });
    EXPECT_EQ (largestDifference (clapPressure, midiPressure), 0.0f);
    EXPECT_GT (largestDifference (midiPressure, plain), 0.01f);
    const auto wheel = renderWith ([] (InputEvents& e)
    {
        e.midi (10, 0x93, 60, 100);
        e.midi (300, 0xB0, 1, 127);
    });
    EXPECT_GT (largestDifference (wheel, plain), 0.01f);

    // A wildcard note off (key -1) releases every note of the channel.
    const auto released = renderWith ([] (InputEvents& e)
    {
        e.note (CLAP_EVENT_NOTE_ON, 0, 60, 1.0);
        e.note (CLAP_EVENT_NOTE_ON, 0, 64, 1.0);
        e.note (CLAP_EVENT_NOTE_OFF, 100, -1, 0.0);
    });
    // Looks at the last 256 of 9600 samples, nearly 0.2 s after the note off, so the release has
    // had time to fade.
    EXPECT_LT (peak (released, released.size() - 256), 1e-4f);
}

TEST_F (ClapHost, ParameterEventsApplyFromTheirSample)
{
    auto a = playable();
    ASSERT_NE (a, nullptr);
    const clap_id tone = a->paramId ("Macro 1");
    ASSERT_NE (tone, CLAP_INVALID_ID);

    // One block of 512 with the macro moved at sample 300 ...
    std::vector<InputEvents> one (2);
    one[0].note (CLAP_EVENT_NOTE_ON, 0, 48, 1.0);
    // Index 1 is the second block, so the move falls at 512 + 300 = 812 samples from the start.
    one[1].param (300, tone, 1.0);
    std::vector<float> la, ra;
    render (*a, 2048, { 512 }, one, la, ra);
    EXPECT_NEAR (a->value (tone), 1.0, 1e-6);

    // ... sounds like blocks cut at sample 300 with the move at the start of the second one.
    auto b = playable();
    std::vector<InputEvents> cut (3);
    cut[0].note (CLAP_EVENT_NOTE_ON, 0, 48, 1.0);
    // The third block starts at 512 + 300 = 812, the same moment as in the first render. The entry
    // for the block before it stays empty, so that the events keep in step with the blocks.
    cut[2].param (0, tone, 1.0);
    std::vector<float> lb, rb;
    render (*b, 2048, { 512, 300, 212 }, cut, lb, rb);
    EXPECT_LT (largestDifference (la, lb), 1e-6f);

    // Without the move the sound differs from sample 812 on: the macro is heard.
    auto c = playable();
    std::vector<InputEvents> still (1);
    still[0].note (CLAP_EVENT_NOTE_ON, 0, 48, 1.0);
    std::vector<float> lc, rc;
    render (*c, 2048, { 512 }, still, lc, rc);
    // Up to the move the match must be exact: a macro applied at the start of its block would
    // already show from sample 512.
    EXPECT_EQ (largestDifference (std::vector<float> (la.begin(), la.begin() + 812), std::vector<float> (lc.begin(), lc.begin() + 812)), 0.0f);
    EXPECT_GT (largestDifference (la, lc), 0.01f);

    // Values beyond the range are clamped; a value for an unknown id changes nothing.
    std::vector<InputEvents> odd (1);
    odd[0].param (0, tone, 7.0);
    odd[0].param (0, 4242, 0.5);
    // This instance had no macro event so far, so the value read afterwards comes from the clamped
    // 7.0. The render appends to lc, which is harmless only because the comparisons above are
    // done.
    render (*c, 64, { 64 }, odd, lc, rc);
    EXPECT_NEAR (c->value (tone), 1.0, 1e-6);
}

TEST_F (ClapHost, FlushSetsValuesWithoutProcessing)
{
    Instance p (module(), host);
    ASSERT_TRUE (p.ok());
    const clap_id m2 = p.paramId ("Macro 2"), m8 = p.paramId ("Macro 8");

    // Inactive: the host flushes on its main thread.
    InputEvents in;
    in.param (0, m2, 0.25);
    in.param (0, m8, 0.75);
    OutputEvents out;
    p.params->flush (p.plugin, in.get(), out.get());
    EXPECT_NEAR (p.value (m2), 0.25, 1e-6);
    EXPECT_NEAR (p.value (m8), 0.75, 1e-6);
    EXPECT_TRUE (out.events.empty()) << "the host's own values are not echoed";

    // Processing: the host flushes on its audio thread.
    ASSERT_TRUE (p.activate (48000.0, 256));
    // The event list is used again; without clearing it, the first flush's two values would be
    // sent a second time.
    in.clear();
    in.param (0, m2, 0.5);
    onAudio ([&] { p.params->flush (p.plugin, in.get(), out.get()); });
    EXPECT_NEAR (p.value (m2), 0.5, 1e-6);
    EXPECT_TRUE (out.events.empty());

    // The values are part of the saved state.
    const auto saved = p.save();
    Instance q (module(), host);
    ASSERT_TRUE (q.ok());
    // Both instances report to the same host, so the count is taken right before the load. A load
    // changes values behind the host's back, and the rescan request is how the host learns to read
    // them again.
    const int rescans = host.rescans;
    ASSERT_TRUE (q.load (saved));
    EXPECT_NEAR (q.value (m2), 0.5, 1e-6);
    EXPECT_NEAR (q.value (m8), 0.75, 1e-6);
    EXPECT_GT (host.rescans, rescans);
    EXPECT_NE (host.lastRescanFlags & CLAP_PARAM_RESCAN_VALUES, 0u);
}

TEST_F (ClapHost, StateRestoresTheSameSoundInAFreshInstance)
{
    auto a = playable (44100.0, 300);
    ASSERT_NE (a, nullptr);
    const clap_id tone = a->paramId ("Macro 1");
    std::vector<InputEvents> move (1);
    move[0].param (0, tone, 0.6);
    std::vector<float> l, r;
    // One block is rendered so that the macro moves through process, as host automation does. The
    // saved state must then hold a value that was never set by a load.
    render (*a, 300, { 300 }, move, l, r);

    const auto saved = a->save();
    // The magic and the length take eight bytes, so a blob longer than nine carries text. That
    // text is plain enough for the patch's name to be found in it below.
    ASSERT_GT (saved.size(), 9u);
    EXPECT_EQ (std::memcmp (saved.data(), "VC2!", 4), 0);
    EXPECT_NE (std::string (saved.begin(), saved.end()).find ("Clap Saw"), std::string::npos);

    Instance b (module(), host);
    ASSERT_TRUE (b.ok());
    ASSERT_TRUE (b.load (saved));
    EXPECT_EQ (b.save(), saved) << "a restored instance saves what it was given";
    EXPECT_NEAR (b.value (tone), 0.6, 1e-6);

    // Both instances, from a fresh activation, play the same notes identically.
    a->deactivate();
    // The first instance has already rendered a block. Activating it anew gives both engines the
    // same starting point, which the exact comparison of their output needs.
    ASSERT_TRUE (a->activate (44100.0, 300));
    ASSERT_TRUE (b.activate (44100.0, 300));
    std::vector<InputEvents> notes (2);
    notes[0].note (CLAP_EVENT_NOTE_ON, 5, 50, 0.8);
    notes[1].note (CLAP_EVENT_NOTE_ON, 100, 62, 0.5);
    std::vector<float> la, ra, lb, rb;
    render (*a, 8000, { 300, 17, 256 }, notes, la, ra);
    render (b, 8000, { 300, 17, 256 }, notes, lb, rb);
    ASSERT_GT (peak (la), 0.01f);
    EXPECT_EQ (largestDifference (la, lb), 0.0f);
    EXPECT_EQ (largestDifference (ra, rb), 0.0f);

    // Bytes that are not a state are refused and change nothing.
    const std::vector<uint8_t> garbage { 'n', 'o', 't', ' ', 'a', ' ', 's', 't', 'a', 't', 'e' };
    EXPECT_FALSE (b.load (garbage));
    EXPECT_FALSE (b.load ({}));
    EXPECT_EQ (b.save(), saved);
}

TEST_F (ClapHost, ResetSilencesEveryNote)
{
    auto p = playable();
    ASSERT_NE (p, nullptr);
    std::vector<InputEvents> chord (1);
    chord[0].note (CLAP_EVENT_NOTE_ON, 0, 48, 1.0);
    chord[0].note (CLAP_EVENT_NOTE_ON, 0, 55, 1.0);
    std::vector<float> l, r;
    render (*p, 4096, { 512 }, chord, l, r);
    // 3584 is where the last of the eight blocks begins: the chord has no note off and must still
    // sound there, or the silence after the reset would prove nothing.
    ASSERT_GT (peak (l, 3584), 0.01f);

    // CLAP places reset on the audio thread, so it is called there like process.
    onAudio ([&] { p->plugin->reset (p->plugin); });
    l.clear();
    r.clear();
    render (*p, 1024, { 512 }, {}, l, r);
    // Skips the first block after the reset and judges the second. The sum of the two peaks holds
    // both channels under the limit at once.
    EXPECT_LT (peak (l, 512) + peak (r, 512), 1e-4f) << "the held notes are gone";
}

TEST_F (ClapHost, RendersIntoWhateverOutputTheHostGives)
{
    auto p = playable (48000.0, 256);
    ASSERT_NE (p, nullptr);
    InputEvents notes;
    notes.note (CLAP_EVENT_NOTE_ON, 0, 60, 1.0);

    struct Case
    {
        const char* what;
        uint32_t ports, channels;
    };
    for (const auto& c : { Case { "no output port", 0, 0 }, Case { "one channel", 1, 1 }, Case { "four channels", 1, 4 } })
    {
        SCOPED_TRACE (c.what);
        // Filled with 99, so a channel the plug-in leaves untouched fails the checks for silence
        // and for sound level alike, except where only a lower bound is tested.
        std::vector<std::vector<float>> data (c.channels, std::vector<float> (256, 99.0f));
        std::vector<float*> pointers;
        for (auto& d : data)
            pointers.push_back (d.data());
        clap_audio_buffer_t output {};
        output.data32 = pointers.data();
        output.channel_count = c.channels;
        clap_process_t process {};
        process.frames_count = 256;
        process.audio_outputs = c.ports > 0 ? &output : nullptr;
        process.audio_outputs_count = c.ports;
        process.in_events = notes.get();
        OutputEvents out;
        process.out_events = out.get();
        clap_process_status status = CLAP_PROCESS_ERROR;
        // The same buffers and the same note on serve all four blocks, so the checks below see the
        // status and the samples of the last one.
        for (int block = 0; block < 4; ++block)
            onAudio ([&] { status = p->plugin->process (p->plugin, &process); });
        EXPECT_EQ (status, CLAP_PROCESS_CONTINUE);
        for (size_t ch = 0; ch < data.size(); ++ch)
        {
            EXPECT_TRUE (allFinite (data[ch]));
            if (ch < 2)
                EXPECT_GT (peak (data[ch]), 0.01f) << ch;
            else
                EXPECT_EQ (peak (data[ch]), 0.0f) << "channels past the stereo pair are silent";
        }
    }
}

TEST_F (ClapHost, CallsOnTheWrongThreadAreRefused)
{
    Instance p (module(), host);
    ASSERT_TRUE (p.ok());
    // Starts true, so the false expected below must come from the refused call.
    bool activated = true;
    onAudio ([&] { activated = p.plugin->activate (p.plugin, 48000.0, 1, 512); });
    EXPECT_FALSE (activated) << "activate belongs to the main thread";

    ASSERT_TRUE (p.activate (48000.0, 512));
    std::vector<float> l, r;
    InputEvents none;
    // processHere works on the calling thread, here the main one, so the host's thread check tells
    // the plug-in that this is not the audio thread.
    EXPECT_EQ (p.processHere (64, none, l, r), CLAP_PROCESS_ERROR) << "process belongs to the audio thread";
    const auto saved = std::make_shared<std::vector<uint8_t>>();
    onAudio ([&] { *saved = p.save(); });
    EXPECT_TRUE (saved->empty()) << "state belongs to the main thread";

    // A host without the thread-check extension is trusted.
    Host trusting;
    // Set before the instance is made, since a plug-in may ask for host extensions from its init
    // on. The call refused above then succeeds from the same thread.
    trusting.offerThreadCheck = false;
    Instance q (module(), trusting);
    ASSERT_TRUE (q.ok());
    ASSERT_TRUE (q.activate (48000.0, 512));
    EXPECT_EQ (q.processHere (64, none, l, r), CLAP_PROCESS_CONTINUE);
}

TEST_F (ClapHost, ManyInstancesComeAndGo)
{
    std::vector<std::unique_ptr<Instance>> alive;
    for (int round = 0; round < 12; ++round)
    {
        // Created and destroyed without init, as a scanning host may do.
        Instance bare (module(), host, false);
        EXPECT_NE (bare.plugin, nullptr);

        alive.push_back (playable (round % 2 == 0 ? 48000.0 : 96000.0, 128));
        ASSERT_NE (alive.back(), nullptr);
        std::vector<InputEvents> events (1);
        events[0].note (CLAP_EVENT_NOTE_ON, 0, 40 + round, 1.0);
        std::vector<float> l, r;
        render (*alive.back(), 2048, { 128 }, events, l, r);
        EXPECT_GT (peak (l), 0.01f) << round;
        // Rounds 2, 5, 8 and 11 each drop the oldest, so instances at both rates exist side by
        // side and eight are left at the end.
        if (round % 3 == 2)
            alive.erase (alive.begin()); // the oldest goes while others play on
    }
    // The last eight must be gone before the next one is made; a single survivor would keep the
    // framework running and the restart would go untested.
    alive.clear();

    // With every instance gone the framework has stopped; a new instance starts it again.
    auto again = playable();
    ASSERT_NE (again, nullptr);
    std::vector<InputEvents> events (1);
    events[0].note (CLAP_EVENT_NOTE_ON, 0, 60, 1.0);
    std::vector<float> l, r;
    render (*again, 2048, { 512 }, events, l, r);
    EXPECT_GT (peak (l), 0.01f);
}
} // namespace

namespace
{
// A host may call process() from a thread the plug-in has never seen (a new audio device, a
// render thread per project). The first block on each such thread allocates nothing: in a
// module loaded at run time, even a thread_local flag would make the loader allocate.
TEST_F (ClapHost, TheFirstBlockOnANewAudioThreadAllocatesNothing)
{
    auto p = playable();
    ASSERT_NE (p, nullptr);
    const clap_id macro = p->paramId ("Macro 1");
    for (int round = 0; round < 4; ++round)
    {
        InputEvents events;
        events.note (CLAP_EVENT_NOTE_ON, 0, 60 + round, 0.9);
        events.param (3, macro, 0.25 * round);
        events.midi (5, 0xB0, 1, 64);
        std::size_t allocations = 0;
        clap_process_status status = CLAP_PROCESS_ERROR;
        float* channels[2] = { p->left.data(), p->right.data() };
        onAudio ([&]
        {
            clap_audio_buffer_t output {};
            output.data32 = channels;
            output.channel_count = 2;
            OutputEvents out;
            // Room is made in advance, so that an event the plug-in sends out does not make the
            // host's own list allocate inside the counted stretch.
            out.events.reserve (64);
            clap_process_t process {};
            process.steady_time = 512 * round;
            process.frames_count = 256;
            process.audio_outputs = &output;
            process.audio_outputs_count = 1;
            process.in_events = events.get();
            process.out_events = out.get();
            // Placed after all setup on this thread and read straight after process, so only the
            // plug-in's call is counted. The expectations wait until the lambda is over, as they
            // may allocate themselves.
            kt::test::AllocGuard guard;
            status = p->plugin->process (p->plugin, &process);
            allocations = guard.count();
        });
        EXPECT_EQ (status, CLAP_PROCESS_CONTINUE) << round;
        EXPECT_EQ (allocations, 0u) << "round " << round;
    }
    EXPECT_GT (peak (p->left, 0), 0.0f);
}
} // namespace

namespace
{
// States of ours the processor cannot read come back from the next save as they came, whatever
// is wrong with them: a processing instruction the framework's parser would loop on for ever,
// bytes that are not UTF-8, a blob too short to hold any text. The instance keeps playing.
TEST_F (ClapHost, UnreadableStatesOfOursAreKeptAndHandedBack)
{
    // Writes the length as given, lowest byte first, without looking at the text, so the two can
    // disagree: 13 becomes 0d 00 00 00 and -3 becomes fd ff ff ff.
    const auto blob = [] (int32_t length, const std::string& text) {
        std::vector<uint8_t> b { 'V', 'C', '2', '!' };
        for (int i = 0; i < 4; ++i)
            b.push_back ((uint8_t) ((uint32_t) length >> (8 * i)));
        b.insert (b.end(), text.begin(), text.end());
        return b;
    };
    // The first two lengths fit their texts, 13 and 4 bytes, so only the content is unreadable
    // there. The next two spoil the length itself, and the last has no length field at all.
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        { "processing instruction before text", blob (13, "<a><?x?>b</a>") },
        { "not UTF-8", blob (4, "<a>\xff") },
        { "zero length", blob (0, "") },
        { "negative length", blob (-3, "<MarlinState/>") },
        { "only the magic", { 'V', 'C', '2', '!' } },
    };
    for (const auto& [what, bytes] : cases)
    {
        // A new instance for each case, so bytes kept from the case before cannot pass for the
        // ones just loaded.
        auto p = playable();
        ASSERT_NE (p, nullptr);
        p->deactivate();
        // Load reports success although the text cannot be used; the exact comparison after it
        // shows that the bytes were kept whole, wrong length included.
        EXPECT_TRUE (p->load (bytes)) << what;
        EXPECT_EQ (p->save(), bytes) << what;
        ASSERT_TRUE (p->activate (48000.0, 512));
        std::vector<InputEvents> notes (1);
        notes[0].note (CLAP_EVENT_NOTE_ON, 0, 60, 0.9);
        std::vector<float> l, r;
        render (*p, 4096, { 512 }, notes, l, r);
        EXPECT_GT (peak (l), 0.01f) << what << ": the sound loaded before keeps playing";
    }
}
} // namespace
