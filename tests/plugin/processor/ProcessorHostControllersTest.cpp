// The parameters a VST3 host plays MIDI controllers through: what each value plays, when, and
// that the framework's wrapper, which passes on only values that differ from a parameter's own,
// lets every all-notes-off through.
#include "ProcessorTestSupport.h"
#include "support/AllocCounter.h"

#include <set>

namespace kt
{
namespace
{
using test::cc;
using test::midiOf;
using test::noteOn;

// A processor made by the VST3 wrapper (the format decides whether it has controller parameters).
struct Vst3Processor : public test::ProcessorFixture
{
    void SetUp() override
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        test::ProcessorFixture::SetUp();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        ASSERT_NE (processor->hostControllers(), nullptr);
        prepare();
        run (midiOf ({ { noteOn (60), 0 } }));
    }

    juce::AudioProcessorParameter& controller (int number) const
    {
        return processor->hostControllers()->parameter (number);
    }

    // What the framework's VST3 wrapper does with a host's parameter change.
    void hostSends (int number, float value) const
    {
        auto& p = controller (number);
        if (p.getValue() != value)
            p.setValueNotifyingHost (value);
    }

    const std::vector<EngineEvent>& events() const { return processor->midiFrontEnd().events(); }
};

TEST_F (Vst3Processor, EachControllerPlaysItsValueAtTheStartOfTheNextBlock)
{
    struct Case
    {
        int number;
        float value;
        int type;
        float played;
    };
    const Case cases[] = {
        { 1, 1.0f, EngineEvent::controllerEvent, 1.0f },
        { 1, 0.5f, EngineEvent::controllerEvent, 64.0f / 127.0f },
        { 74, 0.0f, EngineEvent::controllerEvent, 0.0f },
        { HostControllers::channelPressure, 1.0f, EngineEvent::channelPressureEvent, 1.0f },
        { HostControllers::pitchBend, 0.0f, EngineEvent::pitchBendEvent, -1.0f },
        { HostControllers::pitchBend, 0.5f, EngineEvent::pitchBendEvent, 0.0f },
        { HostControllers::pitchBend, 1.0f, EngineEvent::pitchBendEvent, 8191.0f / 8192.0f },
    };
    for (const auto& c : cases)
    {
        controller (c.number).setValueNotifyingHost (c.value);
        // The block's own messages come after the controllers, on the same first sample.
        run (midiOf ({ { noteOn (62), 0 } }));
        ASSERT_EQ (events().size(), 2u) << c.number << " " << c.value;
        EXPECT_EQ (events()[0].offset, 0);
        EXPECT_EQ (events()[0].type, c.type) << c.number;
        EXPECT_FLOAT_EQ (events()[0].value, c.played) << c.number << " " << c.value;
        if (c.type == EngineEvent::controllerEvent)
            EXPECT_EQ ((int) events()[0].data, c.number);
        EXPECT_EQ (events()[1].type, EngineEvent::noteOnEvent);
        run (midiOf ({ { test::noteOff (62), 0 } }));
    }
}

TEST_F (Vst3Processor, SeveralChangesBeforeABlockPlayTheLatestOnceAndAQuietBlockPlaysNone)
{
    controller (1).setValueNotifyingHost (0.25f);
    controller (HostControllers::pitchBend).setValueNotifyingHost (1.0f);
    controller (1).setValueNotifyingHost (1.0f);
    run();
    ASSERT_EQ (events().size(), 2u);
    EXPECT_EQ (events()[0].type, EngineEvent::controllerEvent);
    EXPECT_FLOAT_EQ (events()[0].value, 1.0f);
    EXPECT_EQ (events()[1].type, EngineEvent::pitchBendEvent);
    run();
    EXPECT_TRUE (events().empty());
}

TEST_F (Vst3Processor, EveryAllNotesOffEndsTheNotesThoughItCarriesTheSameValue)
{
    for (int number : { 120, 123 })
    {
        for (int round = 0; round < 3; ++round)
        {
            run (midiOf ({ { noteOn (64), 0 } }));
            ASSERT_TRUE (processor->midiFrontEnd().isKeyDown (64));
            hostSends (number, 0.0f);
            run();
            EXPECT_EQ (events().size(), 128u) << number << " round " << round;
            EXPECT_FALSE (processor->midiFrontEnd().isKeyDown (64)) << number << " round " << round;
        }
    }
    // A controller that holds its value is still passed on only when it changes.
    hostSends (1, 0.5f);
    run();
    EXPECT_EQ (events().size(), 1u);
    hostSends (1, 0.5f);
    run();
    EXPECT_TRUE (events().empty());
}

TEST_F (Vst3Processor, HostIdsAreDistinctAndTheControllersPlayWithoutAllocating)
{
    // The wrapper numbers parameters by a hash of their ids; two alike would make one of them
    // unreachable.
    std::set<uint32_t> ids;
    for (int i = 1; i <= 8; ++i)
        ids.insert ((uint32_t) ("macro" + juce::String (i)).hashCode() & 0x7fffffffu);
    for (int number = 0; number < HostControllers::count; ++number)
        ids.insert (HostControllers::hostParameterId (number));
    EXPECT_EQ (ids.size(), 8u + HostControllers::count);

    std::size_t allocations = 0;
    {
        test::AllocGuard guard;
        for (int b = 0; b < 16; ++b)
        {
            for (int number = 0; number < HostControllers::count; ++number)
                controller (number).setValue ((float) ((number + b) % 128) / 127.0f);
            run();
        }
        allocations = guard.count();
    }
    EXPECT_EQ (allocations, 0u);
}

TEST (ProcessorOfOtherFormats, HasOnlyTheMacroParameters)
{
    test::TempHome home;
    MarlinProcessor processor;
    EXPECT_EQ (processor.hostControllers(), nullptr);
    EXPECT_EQ (processor.getParameters().size(), 8);
    void* mapping = &processor;
    EXPECT_NE (processor.queryIEditController ("0123456789abcdef", &mapping), 0);
    EXPECT_EQ (mapping, nullptr);
}
} // namespace
} // namespace kt
