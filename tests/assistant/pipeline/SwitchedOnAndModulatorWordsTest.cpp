#include "BankConversation.h"

#include <cmath>

// A setting with an amount turned "on" by name ("glide on"), and a modulator's own settings said
// in player words. Each runs through the whole pipeline on factory sounds of different build.

namespace kt
{
namespace
{
using test::paramIn;

using SwitchedOnAndModulatorWords = test::BankConversation;

// "voice.<name>" is the voice's setting, "<id>.<param>" a module's; NaN where the patch leaves it out.
double settingIn (const juce::var& patch, const juce::String& path)
{
    const auto head = path.upToFirstOccurrenceOf (".", false, false);
    const auto rest = path.fromFirstOccurrenceOf (".", false, false);
    const auto v = head == "voice" ? patch.getProperty ("voice", {}).getProperty (juce::Identifier (rest), {}) : paramIn (patch, head, rest);
    const auto value = v.getProperty ("value", v);
    return value.isVoid() ? std::nan ("") : (double) value;
}

// A continuous setting that is off goes to the amount it takes when switched on, as "add glide"
// does, instead of being refused as "not a switch".
TEST_F (SwitchedOnAndModulatorWords, ASettingThatIsOffSwitchedOnTakesItsOnAmount)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* path;
        double expected;
    };
    const Case cases[] = {
        { "fm_bass", "glide on", "voice.glide_ms", 80.0 },
        { "fm_bass", "turn the glide on", "voice.glide_ms", 80.0 },
        { "fm_bass", "portamento on", "voice.glide_ms", 80.0 },
        { "tine_keys", "glide on", "voice.glide_ms", 80.0 },
        { "fm_bass", "unison on", "car.unison", 3.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_DOUBLE_EQ (settingIn (host.patch(), c.path), c.expected);
    }
}
} // namespace
} // namespace kt
