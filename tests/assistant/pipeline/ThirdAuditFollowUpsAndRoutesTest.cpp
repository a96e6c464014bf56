#include "BankConversation.h"

// Follow-ups that build on or take back the change before, and requests that name a setting in
// the player's words, on factory sounds through the whole pipeline with the real dispatcher.

namespace kt
{
namespace
{
using changes::dispatch::countOfType;
using test::knobOf;
using test::loadedSound;
using test::paramIn;
using FollowUpsAndRoutes = test::BankConversation;

double valueAt (const juce::var& patch, const char* id, const char* param)
{
    return (double) paramIn (patch, id, param);
}

// "Undo that, X instead": the change before is gone and X is made in its place.
TEST_F (FollowUpsAndRoutes, UndoThatThenSomethingElseInstead)
{
    struct Case
    {
        const char* sound;
        const char* first;
        const char* second;
        const char* gone;     // a type no longer in the patch, or ""
        const char* added;    // a type now in the patch once, or ""
        const char* restored; // "id.param" back where the sound had it, or ""
        const char* raised;   // "id.param" now above where the sound had it, or ""
    };
    const Case cases[] = {
        { "warm_pad", "brighter", "undo that, more resonance instead", "", "", "filt.cutoff", "filt.resonance" },
        { "supersaw_lead", "add a delay", "undo that, try a phaser instead", "delay", "phaser", "", "" },
        { "warm_pad", "add reverb", "undo it and add a delay instead", "reverb", "delay", "", "" },
        { "deep_kick", "more drive", "undo that; compress it harder instead", "", "compressor", "clip.drive", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.first + " / " + c.second);
        const auto loaded = loadedSound (c.sound);
        play (c.sound, { c.first, c.second });
        EXPECT_TRUE (answer.handled) << answer.reply;
        EXPECT_TRUE (answer.reply.startsWith ("Undone.")) << answer.reply;
        EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
        const auto after = host.patch();
        if (*c.gone != 0)
        {
            EXPECT_EQ (countOfType (after, c.gone), countOfType (loaded, c.gone));
        }
        if (*c.added != 0)
        {
            EXPECT_EQ (countOfType (after, c.added), countOfType (loaded, c.added) + 1);
        }
        const auto split = [] (const char* path) { return juce::StringArray::fromTokens (path, ".", ""); };
        if (*c.restored != 0)
        {
            const auto p = split (c.restored);
            EXPECT_DOUBLE_EQ (valueAt (after, p[0].toRawUTF8(), p[1].toRawUTF8()),
                              valueAt (loaded, p[0].toRawUTF8(), p[1].toRawUTF8()));
        }
        if (*c.raised != 0)
        {
            const auto p = split (c.raised);
            EXPECT_GT (valueAt (after, p[0].toRawUTF8(), p[1].toRawUTF8()),
                       valueAt (loaded, p[0].toRawUTF8(), p[1].toRawUTF8()));
        }
    }
}

// The undo stands even when what follows is no change: the reply says both.
TEST_F (FollowUpsAndRoutes, UndoThatBeforeWordsNoChangeReads)
{
    play ("warm_pad", { "brighter", "undo that, zorblax the frobnicator instead" });
    EXPECT_EQ (juce::JSON::toString (host.patch()), juce::JSON::toString (loadedSound ("warm_pad")));
    EXPECT_TRUE (answer.reply.startsWith ("Undone. ")) << answer.reply;
    EXPECT_GT (answer.reply.length(), juce::String ("Undone. ").length());
    EXPECT_TRUE (answer.reverted);
    // A plain "undo that" is still the history command alone.
    play ("warm_pad", { "brighter", "undo that" });
    EXPECT_EQ (answer.reply, "Undone. Say \"redo\" to do it again.");
}

// "Slower attack", then "even slower": the same step again, not twice as far.
TEST_F (FollowUpsAndRoutes, EvenSlowerRepeatsTheStepOfTheSettingBefore)
{
    const std::tuple<const char*, const char*, const char*, double> cases[] = {
        { "warm_pad", "slower attack", "even slower", 4.0 },
        { "warm_pad", "slower attack", "slower", 4.0 },
        { "warm_pad", "slower attack", "much slower", 8.0 },
    };
    for (const auto& [sound, first, second, ratio] : cases)
    {
        SCOPED_TRACE (juce::String (first) + " / " + second);
        play (sound, { first });
        const double once = valueAt (host.patch(), "aenv", "attack") / valueAt (loadedSound (sound), "aenv", "attack");
        play (sound, { first, second });
        EXPECT_TRUE (answer.handled) << answer.reply;
        EXPECT_NEAR (valueAt (host.patch(), "aenv", "attack") / valueAt (loadedSound (sound), "aenv", "attack"),
                     ratio * once / 2.0, 1e-6);
    }
}

// A pitch drop is the depth of the envelope on the pitch, not the pitch the note rests at.
TEST_F (FollowUpsAndRoutes, APitchDropIsTheEnvelopeDepth)
{
    const std::tuple<const char*, const char*, bool> cases[] = { { "deep_kick", "less pitch drop", false },
                                                                 { "deep_kick", "smaller pitch drop", false },
                                                                 { "punch_kick", "less pitch drop", false } };
    for (const auto& [sound, request, up] : cases)
    {
        SCOPED_TRACE (request);
        play (sound, { request });
        EXPECT_TRUE (answer.handled) << answer.reply;
        const double loaded = test::routeAmount (loadedSound (sound), "penv", "body.pitch");
        const double depth = test::routeAmount (host.patch(), "penv", "body.pitch");
        EXPECT_EQ (depth > loaded, up) << depth;
        EXPECT_NE (depth, loaded);
        EXPECT_EQ (paramIn (host.patch(), "body", "pitch"), paramIn (loadedSound (sound), "body", "pitch"));
    }
}
bool isWheel (const juce::var& patch, const juce::String& macroId)
{
    if (const auto* macros = patch.getProperty ("macros", {}).getArray())
        for (const auto& m : *macros)
            if (m.getProperty ("id", {}).toString() == macroId)
                return (bool) m.getProperty ("wheel", false);
    return false;
}

int wheelCount (const juce::var& patch)
{
    int n = 0;
    if (const auto* macros = patch.getProperty ("macros", {}).getArray())
        for (const auto& m : *macros)
            n += (bool) m.getProperty ("wheel", false) ? 1 : 0;
    return n;
}

// The mod wheel said with a knob's own name takes that knob over: the sound's one wheel knob is
// that one now, and nothing else of the patch moves.
TEST_F (FollowUpsAndRoutes, TheModWheelTakesOverAKnobCalledByItsName)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "wobble_bass", "mod wheel controls the wobble amount", "macro1" },
        { "warm_pad", "mod wheel to the swell", "macro2" },
        { "screamer_lead", "the mod wheel should control the fuzz", "macro1" }, // was on Wah
    };
    for (const auto& [sound, request, knob] : cases)
    {
        SCOPED_TRACE (request);
        play (sound, { request });
        EXPECT_TRUE (answer.handled) << answer.reply;
        const auto after = host.patch();
        EXPECT_TRUE (isWheel (after, knob));
        EXPECT_EQ (wheelCount (after), 1);
        EXPECT_EQ (juce::JSON::toString (after.getProperty ("modulations", {})),
                   juce::JSON::toString (loadedSound (sound).getProperty ("modulations", {})));
    }
    // A setting said with the wheel keeps its reading even where a knob shares a word with it.
    play ("supersaw_lead", { "mod wheel to cutoff" });
    EXPECT_FALSE (isWheel (host.patch(), "macro1"));
    EXPECT_EQ (wheelCount (host.patch()), 1);
    // The knob that follows the wheel already says so.
    play ("screamer_lead", { "mod wheel to wah" });
    EXPECT_EQ (answer.outcome, Outcome::refused);
    EXPECT_TRUE (answer.reply.contains ("already follows the mod wheel")) << answer.reply;
}

// Another controller said with a knob's name moves what the knob moves, each route as far as the
// knob's; a clause saying a setting is still a route to that setting.
TEST_F (FollowUpsAndRoutes, AControllerOnAKnobMovesWhatTheKnobMoves)
{
    play ("vibraphone", { "velocity to mallet" });
    EXPECT_TRUE (answer.handled) << answer.reply;
    EXPECT_DOUBLE_EQ (test::routeAmount (host.patch(), "velocity", "partial.level"), 0.7);
    EXPECT_DOUBLE_EQ (test::routeAmount (host.patch(), "velocity", "shimmer.level"), 0.45);
    play ("wobble_bass", { "aftertouch controls the growl" });
    EXPECT_DOUBLE_EQ (test::routeAmount (host.patch(), "aftertouch", "wt.position"), 0.5);
    EXPECT_EQ (wheelCount (host.patch()), 0);

    const std::tuple<const char*, const char*, const char*, const char*> said[] = {
        { "warm_pad", "velocity should make it brighter", "velocity", "filt.cutoff" },
        { "warm_pad", "aftertouch makes it louder", "aftertouch", "out.level" },
        // No filter: what the sound's own brighter raises, its upper partials.
        { "vibraphone", "velocity should make it brighter", "velocity", "partial.level" },
        // A drive named without a setting is its drive.
        { "acid_bass", "make velocity control the drive", "velocity", "dist.drive" },
    };
    for (const auto& [sound, request, from, to] : said)
    {
        SCOPED_TRACE (request);
        play (sound, { request });
        EXPECT_TRUE (answer.handled) << answer.reply;
        EXPECT_GT (test::routeAmount (host.patch(), from, to), 0.0);
    }

    // A knob named after the module it mostly turns (Fuzz on the fuzz): the module was named, so
    // velocity drives it by a touch's amount, and the knob's other routes (its cutoff) stay the knob's.
    play ("screamer_lead", { "make velocity control the fuzz" });
    EXPECT_TRUE (answer.handled) << answer.reply;
    const double drive = test::routeAmount (host.patch(), "velocity", "fuzz.drive");
    EXPECT_GT (drive, 0.0);
    EXPECT_LT (drive, test::routeAmount (host.patch(), "macro1", "fuzz.drive"));
    EXPECT_DOUBLE_EQ (test::routeAmount (host.patch(), "velocity", "filt.cutoff"), 0.0);
}

// No route can scale another route, so a controller's vibrato is answered with what can be done,
// never a vibrato left always on with the controller dropped.
TEST_F (FollowUpsAndRoutes, AControllersVibratoIsAnsweredNotHalfMade)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "nylon_pluck", "mod wheel adds vibrato", "\"add vibrato\"" },
        { "pan_pipes", "vibrato on the mod wheel", "\"add vibrato\"" },
        { "screamer_lead", "aftertouch adds vibrato", "\"more vibrato\"" },
    };
    for (const auto& [sound, request, advice] : cases)
    {
        SCOPED_TRACE (request);
        play (sound, { request });
        EXPECT_EQ (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_TRUE (answer.reply.contains (advice)) << answer.reply;
        EXPECT_EQ (juce::JSON::toString (host.patch()), juce::JSON::toString (loadedSound (sound)));
    }
    // A setting of the vibrato is a route like any other.
    play ("supersaw_lead", { "mod wheel to vibrato rate" });
    EXPECT_TRUE (answer.handled) << answer.reply;
}
// A quality word that is also the name of one of the sound's knobs turns the knob when the
// quality would have moved none of what the knob moves; the rest of the patch stays as loaded.
// (Where the quality moves what the knob does, as "more bark" on an FM piano, the quality stays:
// the player typing tests cover that side.)
TEST_F (FollowUpsAndRoutes, AQualitySaidByAKnobsNameTurnsThatKnob)
{
    const std::tuple<const char*, const char*, const char*, bool> cases[] = {
        { "wobble_bass", "more growl", "macro2", true },
        { "pan_pipes", "more air", "macro1", true },
        { "pan_pipes", "less air", "macro1", false },
        { "nylon_pluck", "more body", "macro2", true },
    };
    for (const auto& [sound, request, knob, up] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        EXPECT_TRUE (answer.handled) << answer.reply;
        const double loaded = knobOf (loadedSound (sound), knob);
        EXPECT_EQ (knobOf (host.patch(), knob) > loaded, up);
        EXPECT_NE (knobOf (host.patch(), knob), loaded);
        EXPECT_EQ (juce::JSON::toString (host.patch().getProperty ("modules", {})),
                   juce::JSON::toString (loadedSound (sound).getProperty ("modules", {})));
    }
    // The knob's turn is what "too much" takes back.
    play ("pan_pipes", { "more air", "more", "too much" });
    EXPECT_TRUE (answer.handled) << answer.reply;
    EXPECT_GT (knobOf (host.patch(), "macro1"), knobOf (loadedSound ("pan_pipes"), "macro1"));
}

// A quality the sound's own direction can make is not made by a part added beside the sound
// (an EQ on a vibraphone that has no filter), nor does the card say nothing here could do it.
TEST_F (FollowUpsAndRoutes, TheSoundsOwnDirectionComesBeforeAnAddedPart)
{
    const auto loaded = loadedSound ("vibraphone");
    for (const char* request : { "brighter", "brighter but not harsh" })
    {
        SCOPED_TRACE (request);
        play ("vibraphone", { request });
        EXPECT_TRUE (answer.handled) << answer.reply;
        EXPECT_EQ (countOfType (host.patch(), "eq"), countOfType (loaded, "eq"));
        EXPECT_EQ (host.patch().getProperty ("modules", {}).size(), loaded.getProperty ("modules", {}).size());
        EXPECT_FALSE (host.record.notes.joinIntoString (" ").contains ("could do it")) << host.record.notes.joinIntoString (" | ");
    }
    // Warmer is half of the sound's own darker: pipes lose some breath and chiff, no EQ comes in.
    play ("pan_pipes", { "warmer" });
    EXPECT_TRUE (answer.handled) << answer.reply;
    EXPECT_EQ (countOfType (host.patch(), "eq"), countOfType (loadedSound ("pan_pipes"), "eq"));
    EXPECT_LT (valueAt (host.patch(), "chiff", "tone"), valueAt (loadedSound ("pan_pipes"), "chiff", "tone"));
}

// Settings said in the player's words reach the one meant, not a neighbour: a low cut where the
// voice has a high-pass filter is its cutoff; a vibrato coming in late is its fade-in; a playing
// mode said with a glide is both.
TEST_F (FollowUpsAndRoutes, ThePlayersWordsReachTheSettingMeant)
{
    play ("nylon_pluck", { "cut the lows below 100hz" });
    EXPECT_DOUBLE_EQ (valueAt (host.patch(), "lowcut", "cutoff"), 100.0);
    EXPECT_EQ (countOfType (host.patch(), "eq"), countOfType (loadedSound ("nylon_pluck"), "eq"));

    const std::tuple<const char*, bool> fades[] = { { "vibrato comes in too late", false },
                                                    { "the vibrato comes in later", true } };
    for (const auto& [request, longer] : fades)
    {
        SCOPED_TRACE (request);
        play ("screamer_lead", { request });
        const double before = valueAt (loadedSound ("screamer_lead"), "vib", "fade_in");
        EXPECT_EQ (valueAt (host.patch(), "vib", "fade_in") > before, longer);
        EXPECT_NE (valueAt (host.patch(), "vib", "fade_in"), before);
        EXPECT_EQ (test::routeAmount (host.patch(), "vib", "saw.pitch"), test::routeAmount (loadedSound ("screamer_lead"), "vib", "saw.pitch"));
    }

    const std::tuple<const char*, const char*> modes[] = { { "mono with glide", "mono" }, { "legato with glide", "legato" } };
    for (const auto& [request, mode] : modes)
    {
        SCOPED_TRACE (request);
        play ("pan_pipes", { request });
        const auto voice = host.patch().getProperty ("voice", {});
        EXPECT_EQ (voice.getProperty ("mode", {}).toString(), mode);
        EXPECT_GT ((double) voice.getProperty ("glide_ms", 0.0), 0.0);
    }
    // A wave said with a change of its oscillator stays one change of that oscillator.
    play ("warm_pad", { "saw with more detune" });
    EXPECT_GT (valueAt (host.patch(), "saw", "detune"), valueAt (loadedSound ("warm_pad"), "saw", "detune"));
    EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
}
int sendCount (const juce::var& patch)
{
    return patch.getProperty ("sends", {}).size();
}

// A reverb said with a size where the sound's reverb sits on a send makes that one bigger; a
// small one, or another kind, is still a reverb of its own.
TEST_F (FollowUpsAndRoutes, ASizedReverbEnlargesTheOneOnTheSend)
{
    const std::tuple<const char*, const char*, bool> cases[] = {
        { "choir_pad", "huge cathedral reverb", true },
        { "warm_pad", "a big reverb", true },
        { "choir_pad", "add a small reverb", false },
        { "choir_pad", "add a plate reverb", false },
    };
    for (const auto& [sound, request, enlarged] : cases)
    {
        SCOPED_TRACE (request);
        const auto loaded = loadedSound (sound);
        play (sound, { request });
        EXPECT_TRUE (answer.handled) << answer.reply;
        EXPECT_EQ (countOfType (host.patch(), "reverb"), countOfType (loaded, "reverb") + (enlarged ? 0 : 1));
        const auto before = paramIn (loaded, "room_verb", "size");
        const auto after = paramIn (host.patch(), "room_verb", "size");
        EXPECT_EQ ((double) after > (double) before, enlarged);
    }
}

// Taking out a send's echo takes the send with it when only a compressor or an EQ is left there:
// it would play a dry copy on top of the sound. A send that still holds a room stays.
TEST_F (FollowUpsAndRoutes, ASendLeftWithOnlyAShaperGoesWithItsEcho)
{
    const auto loaded = loadedSound ("pan_pipes");
    play ("pan_pipes", { "no echo" });
    EXPECT_TRUE (answer.handled) << answer.reply;
    EXPECT_EQ (sendCount (host.patch()), sendCount (loaded) - 1);
    EXPECT_EQ (countOfType (host.patch(), "delay"), 0);
    EXPECT_EQ (countOfType (host.patch(), "reverb"), countOfType (loaded, "reverb"));
    EXPECT_TRUE (host.record.notes.joinIntoString (" ").contains ("Removed the send Valley")) << host.record.notes.joinIntoString (" | ");

    play ("pan_pipes", { "remove the reverb" });
    EXPECT_EQ (sendCount (host.patch()), sendCount (loaded) - 1);
    EXPECT_EQ (countOfType (host.patch(), "delay"), countOfType (loaded, "delay"));
}
// A movement turned off by the word its modulator is called after ("wob" for the wobble) goes
// whole, with everything that modulator moved; and sweeping a wavetable further is the depth of
// what already sweeps it, not a second wavetable.
TEST_F (FollowUpsAndRoutes, AMovementByItsModulatorsWord)
{
    const auto loaded = loadedSound ("wobble_bass");
    play ("wobble_bass", { "turn off the wobble" });
    EXPECT_TRUE (answer.handled) << answer.reply;
    EXPECT_EQ (countOfType (host.patch(), "lfo"), 0);
    EXPECT_EQ (test::routeAmount (host.patch(), "wob", "wt.position"), 0.0);
    EXPECT_EQ (test::routeAmount (host.patch(), "wob", "filt.cutoff"), 0.0);
    EXPECT_FALSE (host.record.notes.joinIntoString (" ").contains ("Kept")) << host.record.notes.joinIntoString (" | ");

    play ("wobble_bass", { "sweep the wavetable further" });
    EXPECT_TRUE (answer.handled) << answer.reply;
    EXPECT_EQ (countOfType (host.patch(), "wavetable"), countOfType (loaded, "wavetable"));
    EXPECT_GT (test::routeAmount (host.patch(), "wob", "wt.position"), test::routeAmount (loaded, "wob", "wt.position"));
    EXPECT_EQ (test::routeAmount (host.patch(), "wob", "filt.cutoff"), test::routeAmount (loaded, "wob", "filt.cutoff"));
}
} // namespace
} // namespace kt
