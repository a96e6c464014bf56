// Requests as users type them, through the parser and the dispatcher, on every factory sound:
// nothing throws, the sound given is never edited, a refusal always says why, and every
// accepted edit reads back without errors and plays finite samples.
#include "DispatchFixtures.h"

#include "assistant/commands/ChangeParser.h"
#include "engine/OfflineRender.h"
#include "patch/Patch.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kt::changes::dispatch
{
namespace
{
// Lists the JSON files of the bank folder, leaving out two that are not sounds. The result is
// sorted because a folder listing has no guaranteed order, and failures should come in the same
// order on each machine.
std::vector<juce::File> factoryFiles()
{
    std::vector<juce::File> files;
    for (const auto& f : juce::File (MARLIN_BANK_DIR).findChildFiles (juce::File::findFiles, false, "*.json"))
        if (f.getFileName() != "aliases.json" && f.getFileName() != "directions.json")
            files.push_back (f);
    std::sort (files.begin(), files.end());
    return files;
}

// Reads the document back from its text, as a saved patch would be, and plays it. The first read
// error or non-finite sample ends the check and is described in why, which stays untouched on
// success.
bool rendersFinite (const juce::var& document, juce::String& why)
{
    const auto parsed = parsePatch (text (document));
    if (! parsed.errors.isEmpty())
    {
        why = parsed.errors.joinIntoString ("; ");
        return false;
    }
    // This runs for each accepted edit, so the note is shorter and the rate lower than in
    // playHeldNote: 0.25 against 2.0, and 12000 against 24000.
    const auto render = renderOffline (parsed, { { 0.0, 0.25, 48, 0.9f } }, 120.0, 12000.0);
    for (int ch = 0; ch < render.audio.getNumChannels(); ++ch)
        for (int i = 0; i < render.audio.getNumSamples(); ++i)
            if (! std::isfinite (render.audio.getSample (ch, i)))
            {
                why = "sample " + juce::String (i) + " is not finite";
                return false;
            }
    return true;
}
} // namespace

TEST (DispatchProperties, TypedRequestsOnEveryFactorySound)
{
    // The vocabulary has to be in place before the first parseChange and must outlive the dispatch
    // loop, since both work from it.
    const Shipped shipped;
    const char* const requests[] = {
        "add reverb", "cutoff 800 hz", "add another lfo", "filter to band pass", "put the chorus before the reverb",
        "add a saw", "replace the filter with a comb", "lfo rate 2 hz", "velocity to cutoff", "mod wheel to the level",
        "remove the reverb", "more resonance", "add a chorus on a send", "swap the delay and the reverb", "add an arpeggiator",
        "remove the lfo", "add fm", "add sync", "add a shape sequencer", "add a sequencer", "more cutoff", "longer release",
        "add an lfo on nothing", "make a macro for the cutoff", "add a vocoder", "the second lfo is too fast",
    };
    // Requests are parsed once, not once per sound. Those the parser cannot read are dropped, and
    // at least 20 of the 26 must survive.
    std::vector<Change> changes;
    for (const auto* r : requests)
        if (const auto parsed = parseChange (r))
            changes.push_back (*parsed);
    ASSERT_GE (changes.size(), 20u) << "the shipped vocabulary reads these requests";
    // Built by hand because it needs a seed; a fixed one makes a failure repeatable.
    Change vary;
    vary.kind = ChangeKind::vary;
    vary.seed = 99;
    changes.push_back (vary);

    int accepted = 0;
    for (const auto& file : factoryFiles())
    {
        const auto sound = juce::JSON::parse (file);
        const auto before = text (sound);
        for (size_t i = 0; i < changes.size(); ++i)
        {
            // The number counts within changes, not within the typed list: once a request has gone
            // unread, the later ones sit at lower positions than they were written at.
            const auto context = file.getFileName() + ", request " + juce::String ((int) i);
            ChangeResult result;
            ASSERT_NO_THROW (result = dispatchChange (sound, changes[i])) << context;
            // The sound is shared by all requests in this loop, so an edit to it would spoil each
            // later case. The fatal assertion stops there.
            ASSERT_EQ (text (sound), before) << context << ": the sound given was edited";
            if (! result.changed())
            {
                EXPECT_TRUE (result.message.isNotEmpty()) << context << ": a refusal without a sentence";
                continue;
            }
            ++accepted;
            juce::String why;
            EXPECT_TRUE (rendersFinite (result.patch, why)) << context << ": " << why;
        }
    }
    // Without this floor the loop would also pass if each request were refused, as a refusal needs
    // no more than a sentence.
    EXPECT_GT (accepted, 500) << "most requests apply to most sounds";
}
} // namespace kt::changes::dispatch
