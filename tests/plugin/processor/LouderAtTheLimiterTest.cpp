// A louder that the output limiter holds back (refused at the limit, or raised by less than a step)
// says what would still make the sound louder: the track's fader, and what the patch itself has to
// raise the body under the same peak (its compressor, a saturating drive), or a compressor to add.

#include "ProcessorTestSupport.h"
#include "assistant/pipeline/Cascade.h"
#include "plugin/ProcessorCascadeHost.h"

namespace kt
{
namespace
{
struct LouderAtTheLimiter : public test::ProcessorFixture
{
    std::unique_ptr<ProcessorCascadeHost> host;

    RequestResult say (const juce::String& sound, const juce::String& request)
    {
        const auto text = juce::File (MARLIN_BANK_DIR).getChildFile (sound + ".json").loadFileAsString();
        EXPECT_TRUE (processor->loadPatchText (text, {}, true)) << sound;
        host = std::make_unique<ProcessorCascadeHost> (*processor);
        Cascade cascade (host.get(), &processor->searchService()->index);
        return cascade.handleRequest (request);
    }
};

TEST_F (LouderAtTheLimiter, SaysWhatWouldStillHelp)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* instead; // the request offered beside the fader
    };
    const Case cases[] = {
        { "punch_kick", "louder", "more compression" },   // its compressor already at the limit
        { "punch_kick", "turn it up", "more compression" },
        { "lofi_keys", "louder", "add a compressor" },     // a bitcrusher is no way to more level
        { "hand_clap", "louder", "more drive" },           // its soft clipper glues it under the peak
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        const auto answer = say (c.sound, c.request);
        const auto said = answer.reply + " " + (answer.record ? answer.record->notes.joinIntoString (" ") : juce::String());
        EXPECT_TRUE (said.contains ("fader")) << said;
        EXPECT_TRUE (said.contains (c.instead)) << said;
        EXPECT_FALSE (said.contains ("at its top")) << said; // the limiter stopped it, not the master's range
    }
}
} // namespace
} // namespace kt
