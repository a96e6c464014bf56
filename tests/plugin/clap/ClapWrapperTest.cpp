// The CLAP wrapper in-process, where the test can change the processor's parameters the way the
// editor or a loaded patch does and watch what the host is told.
#include "support/AllocCounter.h"
#include "ClapTestHost.h"

#include "plugin/MarlinProcessor.h"
#include "plugin/clap/ClapPlugin.h"
#include "plugin/clap/JuceRuntime.h"

#include <gtest/gtest.h>

namespace
{
using namespace kt::test::clap;

// Checks which parameter events and requests reach the host when macros change on the processor's
// side, when the host moves them and when a state is loaded. Each test gets a fresh plug-in from
// the fixture, made against a recording host. Edits go in on the message thread through turnKnob
// and come out through flush while the plug-in is inactive, or through process once it is
// activated and started. The processor pointer reaches the same instance from behind, so both ends
// can be compared.
class Wrapper : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Taken before the plug-in is made and released after it is destroyed, so the runtime
        // outlives the instance.
        runtime = kt::clap::JuceRuntime::acquire();
        plugin = kt::clap::createPlugin (&host.host);
        ASSERT_NE (plugin, nullptr);
        // CLAP allows extensions to be queried only once init has been called, so this comes
        // before get_extension.
        ASSERT_TRUE (plugin->init (plugin));
        params = static_cast<const clap_plugin_params_t*> (plugin->get_extension (plugin, CLAP_EXT_PARAMS));
        processor = kt::clap::processorOf (plugin);
        ASSERT_NE (processor, nullptr);
        ASSERT_NE (params, nullptr);
    }

    void TearDown() override
    {
        // TearDown also runs when an assertion in SetUp failed, so the plug-in may still be null
        // here.
        if (plugin != nullptr)
            plugin->destroy (plugin);
        runtime.reset();
    }

    // Macros count from 1 and get_info from 0, so macro 3 is looked up at index 2. This relies on
    // the macros being the first parameters in the list.
    clap_id idOf (int macro) const
    {
        clap_param_info_t info {};
        params->get_info (plugin, (uint32_t) macro - 1, &info);
        return info.id;
    }

    // An edit on the processor's message thread, as the editor's macro knob makes it.
    void turnKnob (int macro, float value)
    {
        // The call waits for the lambda, so the edit is complete when turnKnob returns and a flush
        // or block straight after it can pick it up. The captures by reference depend on that wait
        // too.
        runtime->callSync ([&]
        {
            auto* p = processor->macroParameter ((int) (macro - 1));
            p->beginChangeGesture();
            p->setValueNotifyingHost (value);
            p->endChangeGesture();
        });
    }

    // The plug-in is given a pointer into this object, so it must stay alive until TearDown has
    // destroyed the plug-in.
    Host host;
    std::shared_ptr<kt::clap::JuceRuntime> runtime;
    const clap_plugin_t* plugin = nullptr;
    // This pointer and the processor are obtained from the plug-in and not freed here; neither may
    // be used after destroy.
    const clap_plugin_params_t* params = nullptr;
    kt::MarlinProcessor* processor = nullptr;
};

TEST_F (Wrapper, ProcessorEditsReachTheHostAsGestureAndValue)
{
    // Counted beforehand because set-up may already have asked for flushes; only a rise caused by
    // the knob matters.
    const int flushes = host.flushRequests;
    turnKnob (3, 0.4f);
    EXPECT_GT (host.flushRequests, flushes) << "an inactive plug-in asks the host for a flush";

    OutputEvents out;
    InputEvents none;
    params->flush (plugin, none.get(), out.get());
    // Fatal on a wrong count, since the lines below index the events directly.
    ASSERT_EQ (out.events.size(), 3u);
    EXPECT_EQ (out.events[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ (out.events[1].type, CLAP_EVENT_PARAM_VALUE);
    // The knob was set with a float, and 0.4f widened to double is off by about 6e-9, hence the
    // tolerance.
    EXPECT_NEAR (out.events[1].value, 0.4, 1e-6);
    EXPECT_EQ (out.events[2].type, CLAP_EVENT_PARAM_GESTURE_END);
    for (const auto& e : out.events)
        EXPECT_EQ (e.id, idOf (3));

    // Sent once: the next flush has nothing.
    out.events.clear();
    params->flush (plugin, none.get(), out.get());
    EXPECT_TRUE (out.events.empty());
}

TEST_F (Wrapper, APatchLoadedByTheProcessorMovesTheMacrosAndDirtiesTheProject)
{
    const juce::String patch = R"({"name": "Two Macros", "modules": [
        {"id": "osc1", "type": "osc"}, {"id": "amp", "type": "vca"}, {"id": "out", "type": "output"}],
      "connections": [{"from": "osc1", "to": "amp"}, {"from": "amp", "to": "out"}],
      "macros": [{"id": "a", "name": "A", "value": 0.25}, {"id": "b", "name": "B", "value": 0.5}]})";
    // The host has every macro at 0 (whatever the default sound set).
    InputEvents zero;
    for (int m = 1; m <= 8; ++m)
        zero.param (0, idOf (m), 0.0);
    OutputEvents ignored;
    params->flush (plugin, zero.get(), ignored.get());

    bool loaded = false;
    runtime->callSync ([&] { loaded = processor->loadPatchText (patch, {}, true); });
    ASSERT_TRUE (loaded);

    OutputEvents out;
    InputEvents none;
    params->flush (plugin, none.get(), out.get());
    // Only the two macros that differ from the zeros just flushed are sent, and as bare values:
    // with a gesture around each there would be six events.
    ASSERT_EQ (out.events.size(), 2u);
    EXPECT_EQ (out.events[0].id, idOf (1));
    EXPECT_NEAR (out.events[0].value, 0.25, 1e-6);
    EXPECT_EQ (out.events[1].id, idOf (2));
    EXPECT_NEAR (out.events[1].value, 0.5, 1e-6);

    ASSERT_TRUE (host.callbackRequested.load());
    // The dirty mark is made on the main thread, in the callback the host was asked for. Two
    // macros moved, yet one mark is expected.
    plugin->on_main_thread (plugin);
    EXPECT_EQ (host.dirtyMarks, 1);
}

TEST_F (Wrapper, WhileProcessingTheEditsLeaveWithTheNextBlock)
{
    const auto* state = static_cast<const clap_plugin_state_t*> (plugin->get_extension (plugin, CLAP_EXT_STATE));
    ASSERT_NE (state, nullptr);
    ASSERT_TRUE (plugin->activate (plugin, 48000.0, 1, 256));
    bool started = false;
    // CLAP wants start_processing, process and stop_processing called on the audio thread, while
    // activate and deactivate belong to the main thread.
    onAudio ([&] { started = plugin->start_processing (plugin); });
    ASSERT_TRUE (started);

    turnKnob (5, 0.9f);
    std::vector<float> left (256), right (256);
    float* channels[2] = { left.data(), right.data() };
    clap_audio_buffer_t output {};
    output.data32 = channels;
    output.channel_count = 2;
    OutputEvents out;
    InputEvents in;
    in.param (0, idOf (6), 0.5); // the host's own move is not echoed
    clap_process_t process {};
    process.frames_count = 256;
    process.audio_outputs = &output;
    process.audio_outputs_count = 1;
    process.in_events = in.get();
    process.out_events = out.get();
    onAudio ([&] { EXPECT_EQ (plugin->process (plugin, &process), CLAP_PROCESS_CONTINUE); });

    std::vector<uint16_t> types;
    for (const auto& e : out.events)
    {
        // An echo of the host's move would show up here under macro 6's id.
        EXPECT_EQ (e.id, idOf (5));
        types.push_back (e.type);
    }
    EXPECT_EQ (types, (std::vector<uint16_t> { CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_PARAM_GESTURE_END }));
    // Index 5 is macro 6, the one the host moved to 0.5, not the knob turned above.
    EXPECT_NEAR (processor->macroParameter (5)->getValue(), 0.5f, 1e-6f);
    EXPECT_NEAR (processor->macroValueForAudio (5), 0.5f, 1e-6f) << "the value the audio thread reads";

    // Processing stops before deactivation, and the plug-in must be inactive before TearDown
    // destroys it.
    onAudio ([&] { plugin->stop_processing (plugin); });
    plugin->deactivate (plugin);
}

TEST_F (Wrapper, ProcessingAllocatesNothing)
{
    ASSERT_TRUE (plugin->activate (plugin, 44100.0, 1, 1024));
    onAudio ([&] { ASSERT_TRUE (plugin->start_processing (plugin)); });
    std::vector<float> left (1024), right (1024);
    float* channels[2] = { left.data(), right.data() };
    clap_audio_buffer_t output {};
    output.data32 = channels;
    output.channel_count = 2;

    // Notes in both dialects, a wildcard note off, pressure, controllers, macro moves inside the
    // block and an edit of the processor's own waiting to go out.
    InputEvents in;
    // Times rise from 0 to 900 within the 1024 frames, as CLAP requires input events sorted by
    // time.
    in.note (CLAP_EVENT_NOTE_ON, 0, 60, 0.9);
    in.midi (3, 0x91, 64, 100);
    in.param (100, idOf (1), 0.3);
    in.midi (200, 0xB0, 1, 64);
    in.midi (210, 0xE0, 10, 70);
    in.midi (220, 0xA1, 64, 50);
    in.param (500, idOf (2), 0.6);
    in.note (CLAP_EVENT_NOTE_OFF, 900, -1, 0.0);
    turnKnob (4, 0.25f);

    // Starts at 1 so that the test fails if the guarded block is never reached.
    size_t allocations = 1;
    std::vector<uint16_t> sent;
    onAudio ([&]
    {
        OutputEvents warmUp;
        warmUp.events.reserve (16);
        clap_process_t process {};
        process.frames_count = 1024;
        process.audio_outputs = &output;
        process.audio_outputs_count = 1;
        process.in_events = in.get();
        process.out_events = warmUp.get();
        plugin->process (plugin, &process); // the first block may set things up

        // The first block already took the 0.25 edit, so a new value is needed for the measured
        // block to have something to send. It is made before the guard starts counting.
        turnKnob (4, 0.75f);
        OutputEvents out;
        // Room is reserved so that recording the three expected events does not itself allocate
        // while the guard counts.
        out.events.reserve (16);
        process.out_events = out.get();
        {
            kt::test::AllocGuard guard;
            plugin->process (plugin, &process);
            allocations = guard.count();
        }
        // Copied after the guard's scope has closed, because push_back may allocate.
        for (const auto& e : out.events)
            sent.push_back (e.type);
    });
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (sent, (std::vector<uint16_t> { CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_PARAM_GESTURE_END }));
    onAudio ([&] { plugin->stop_processing (plugin); });
    plugin->deactivate (plugin);
}

TEST_F (Wrapper, ALoadedStateIsAnnouncedAsARescanNotAsAutomation)
{
    turnKnob (2, 0.7f);
    OutputEvents drained;
    InputEvents none;
    params->flush (plugin, none.get(), drained.get());

    // A state whose second macro stands at 0.2.
    juce::MemoryBlock saved;
    runtime->callSync ([&]
    {
        processor->macroParameter (1)->setValueNotifyingHost (0.2f);
        processor->getStateInformation (saved);
        processor->macroParameter (1)->setValueNotifyingHost (0.7f);
    });
    // Empties what the moves above left waiting, so the empty flush after the load speaks for the
    // load alone. The host was last told 0.7.
    params->flush (plugin, none.get(), drained.get());

    const auto* state = static_cast<const clap_plugin_state_t*> (plugin->get_extension (plugin, CLAP_EXT_STATE));
    struct Reader
    {
        const juce::MemoryBlock* block;
        size_t at;
    } reader { &saved, 0 };
    // A captureless lambda is needed to fit the C function pointer, so the read position travels
    // through ctx. Each read gives at most what is left: 100 bytes asked for 64 at a time come as
    // 64, 36, then 0, which marks the end.
    clap_istream_t stream { &reader, [] (const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t
    {
        auto* r = static_cast<Reader*> (s->ctx);
        const auto n = std::min<uint64_t> (size, r->block->getSize() - r->at);
        std::memcpy (buffer, static_cast<const char*> (r->block->getData()) + r->at, n);
        r->at += n;
        return (int64_t) n;
    } };
    const int rescans = host.rescans;
    ASSERT_TRUE (state->load (plugin, &stream));
    EXPECT_EQ (host.rescans, rescans + 1);

    OutputEvents out;
    params->flush (plugin, none.get(), out.get());
    EXPECT_TRUE (out.events.empty());
    double v = 0.0;
    // The host reads the loaded value by asking, since the rescan replaces the events.
    ASSERT_TRUE (params->get_value (plugin, idOf (2), &v));
    EXPECT_NEAR (v, 0.2, 1e-6);

    // The host now knows 0.2: the processor's next move back to 0.7 is news to it.
    turnKnob (2, 0.7f);
    params->flush (plugin, none.get(), out.get());
    // Were 0.7 still remembered as the host's value, the move could be taken for no change and its
    // value event left out.
    ASSERT_EQ (out.events.size(), 3u);
    EXPECT_NEAR (out.events[1].value, 0.7, 1e-6);
}
} // namespace
