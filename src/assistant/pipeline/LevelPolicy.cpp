#include "assistant/pipeline/LevelPolicy.h"

#include "assistant/changes/ChangeWords.h"
#include "assistant/changes/SettingTargets.h"
#include "assistant/changes/SettingValues.h"
#include "assistant/commands/DocumentQueries.h"
#include "assistant/pipeline/StepsInProgress.h"
#include "engine/RenderLevel.h"
#include "patch/ValuePaths.h"

#include <algorithm>
#include <cmath>

namespace kt
{
namespace
{
const char* const filterNote = "The filter took most of the level away: the master level comes up to make it up.";
const char* const limiterNote = "The master level comes down: the output stays clear of the limiter.";
const char* const roomNote = "It goes as far as the output limiter leaves room.";
const char* const loudestSentence = "It is already as loud as it goes: any louder and the output limiter would squash it.";

// What can still make the sound louder when the master level cannot: the track's fader, and a
// patch's own compressor or saturation, which raise the body under the same peak (a compressor
// is added where the patch has neither).
juce::String louderInstead (const juce::var& document)
{
    const juce::String fader = "For more, turn up this track's fader in your DAW";
    if (commands::hasModuleOfType (document, "compressor"))
        return fader + ", or say \"more compression\": it holds the peaks down so the body comes up.";
    // A bitcrusher or a wavefolder is a colour of its own, no way to more level.
    bool saturates = false;
    for (const auto& drive : commands::modulesOfType (document, "drive"))
        saturates = saturates || ! juce::StringArray { "crush", "fold" }.contains (commands::paramValueText (drive, "mode"));
    if (saturates)
        return fader + ", or say \"more drive\": the saturation makes it denser under the same peak.";
    return fader + ", or say \"add a compressor\": it holds the peaks down so the body comes up.";
}

double masterGainOf (const juce::var& document)
{
    const auto v = document.getProperty ("master_gain_db", {});
    return (v.isDouble() || v.isInt() || v.isInt64()) ? (double) v : 0.0;
}

changes::SettingTarget masterTarget()
{
    changes::SettingTarget master;
    master.kind = changes::SettingKind::topLevel;
    master.name = "master_gain_db";
    master.desc = changes::voiceSettingDesc (master.name);
    return master;
}

// The card title a master level setting gives at a level ("Master level 7.7 dB").
juce::String masterLevelTitle (double level)
{
    const auto master = masterTarget();
    return changes::settingLabel (master) + " " + changes::formatSettingValue (master, level);
}

// How a card tells the master level's move from `before` to `after`, as it stands inside a sentence
// ("master level goes up from -5.5 dB to -5 dB"); empty when it did not move.
juce::String masterMove (const juce::var& before, const juce::var& after)
{
    const auto sentence = changes::describeChanges (before, after, { "master_gain_db" });
    return sentence.fromFirstOccurrenceOf (" ", false, false).upToLastOccurrenceOf (".", false, false);
}

juce::String moduleIdOf (const juce::String& path)
{
    return path.upToFirstOccurrenceOf (".", false, false);
}

bool hasModule (const juce::var& document, const juce::String& id)
{
    return id.isNotEmpty() && commands::findModule (document, id).isValid();
}

// The filter rule: a filter whose mode changed, or a new filter in a mode other than low-pass,
// may take much of the level away. New low-pass filters are listed for the loudness rule.
bool filterRuleFires (const juce::var& before, const changes::ChangeResult& result, juce::StringArray& newLowPass)
{
    bool fires = false;
    for (const auto& path : result.changedPaths)
    {
        if (! path.endsWith (".mode"))
            continue;
        const auto id = moduleIdOf (path);
        const auto ref = commands::findModule (result.patch, id);
        if (! ref.isValid() || ref.module.getProperty ("type", {}).toString() != "filter")
            continue;
        if (hasModule (before, id))
            fires = true;
        else if (commands::paramValueText (ref, "mode").startsWith ("lp"))
            newLowPass.addIfNotAlreadyThere (id);
        else
            fires = true;
    }
    return fires;
}

// A change that moves the sound against a filter that passes a band may take much of the heard
// level away with no mode changed: a route that sweeps a band-pass or high-pass cutoff (most of
// each cycle the band sits away from the sound), or an octave moved (the notes leave the band,
// or drop where the ear hears them as quieter).
bool heardLevelMayFall (const juce::var& before, const changes::ChangeResult& result)
{
    for (const auto& path : result.changedPaths)
    {
        if (path.endsWith (".octave") && hasModule (before, moduleIdOf (path)))
            return true;
        if (! path.startsWith ("mod.") || ! path.endsWith (".cutoff"))
            continue;
        const auto target = path.fromFirstOccurrenceOf (">", false, false).upToLastOccurrenceOf (".", false, false);
        const auto ref = commands::findModule (result.patch, target);
        if (ref.isValid() && ref.module.getProperty ("type", {}).toString() == "filter"
            && readPatchValue (before, path).isVoid() && ! commands::paramValueText (ref, "mode").startsWith ("lp"))
            return true;
    }
    return false;
}

// Only changes near the output call for the loudness check: the master level, sends, the master
// effect chain and modules the change added (new low-pass filters excepted).
bool needsLoudnessCheck (const juce::var& before, const changes::ChangeResult& result, const juce::StringArray& newLowPass)
{
    for (const auto& path : result.changedPaths)
    {
        if (path == "master_gain_db" || path.startsWith ("send."))
            return true;
        const auto id = moduleIdOf (path);
        const auto ref = commands::findModule (result.patch, id);
        if (! ref.isValid())
            continue;
        if (ref.side == 1 && ref.send < 0)
            return true;
        if (! hasModule (before, id) && ! newLowPass.contains (id))
            return true;
    }
    return false;
}

// A change that only gives the sound more space: a reverb's or delay's own settings, or the level
// of a send. Its tail is what was asked for and fills the sound out; the master level taking that
// back would leave the dry hit quieter than before.
bool onlyMoreSpace (const juce::var& before, const changes::ChangeResult& result)
{
    bool raised = false;
    for (const auto& path : result.changedPaths)
    {
        if (! (path.startsWith ("send.") && path.endsWith (".level_db")))
        {
            const auto ref = commands::findModule (result.patch, moduleIdOf (path));
            const auto type = ref.isValid() ? ref.module.getProperty ("type", {}).toString() : juce::String();
            if (type != "reverb" && type != "delay")
                return false;
        }
        const auto was = readPatchValue (before, path), now = readPatchValue (result.patch, path);
        const bool numbers = (was.isDouble() || was.isInt() || was.isInt64()) && (now.isDouble() || now.isInt() || now.isInt64());
        raised = raised || (numbers && (double) now > (double) was);
    }
    return raised;
}

// How much louder a space's tail may make the sound as a whole before the master level answers
// for it: only the hit and the peaks are held (see measureLevelHeadroom).
constexpr double spaceAllowanceDb = 12.0;

class OfflineLevelMeter : public LevelMeter
{
public:
    double levelHeadroom (const juce::var& before, const juce::var& after, double allowanceDb) override
    {
        return measureLevelHeadroom (before, after, allowanceDb);
    }
    double levelDrop (const juce::var& before, const juce::var& after) override { return measureLevelDrop (before, after); }
};
} // namespace

LevelMeter& offlineLevelMeter()
{
    static OfflineLevelMeter meter;
    return meter;
}

//==============================================================================
void LevelPolicy::noteChangeBefore (const juce::var& before)
{
    if (stepsInProgress() > 0 && referenceRun != stepsRun())
    {
        reference = before;
        referenceRun = stepsRun();
    }
}

void LevelPolicy::settleChange (const juce::var& before, changes::ChangeResult& result, LevelMeter& meter) const
{
    if (result.refused() || ! result.patch.isObject())
        return;

    juce::StringArray newLowPass;
    if (filterRuleFires (before, result, newLowPass))
    {
        const double headroom = meter.levelHeadroom (before, result.patch, 0.0);
        if (headroom > 0.3)
        {
            adjustMasterLevel (before, result, filterNote, juce::jmin (headroom, 6.0));
            return;
        }
    }

    if (heardLevelMayFall (before, result) && ! result.levelChecked)
    {
        const double headroom = meter.levelHeadroom (before, result.patch, 0.0);
        if (headroom > 0.5)
        {
            adjustMasterLevel (before, result, changes::heardLevelHeldNote (true), juce::jmin (headroom, 6.0));
            return;
        }
    }

    if (needsLoudnessCheck (before, result, newLowPass) && ! result.levelChecked && stepsInProgress() <= 0)
    {
        // More space is held where the hit is heard, not 3 dB under the limiter: the master level
        // comes down only as far as the loudest moment and the peaks need, and never further than
        // the limiter rule alone would take it (a send turned well up is louder in every way).
        double drop = meter.levelDrop (before, result.patch);
        if (onlyMoreSpace (before, result))
            drop = std::max (drop, std::min (0.0, meter.levelHeadroom (before, result.patch, spaceAllowanceDb)));
        if (drop < -0.3)
        {
            const bool onlyMaster = result.changedPaths.size() == 1 && result.changedPaths[0] == "master_gain_db";
            const bool titleToldLevel = onlyMaster && result.title == masterLevelTitle (masterGainOf (result.patch));
            const bool raised = onlyMaster && masterGainOf (result.patch) > masterGainOf (before);
            adjustMasterLevel (before, result, onlyMaster ? roomNote : limiterNote, drop);
            if (raised && result.notes.contains (roomNote))
            {
                // The master stopped short of its top: a note that it reached the top no longer holds.
                for (int k = result.notes.size(); --k >= 0;)
                    if (result.notes[k].contains ("at its top"))
                        result.notes.remove (k);
                result.notes.add (louderInstead (before));
            }
            if (titleToldLevel)
                result.title = masterLevelTitle (masterGainOf (result.patch));
            if (raised && masterGainOf (result.patch) - masterGainOf (before) < 0.3)
                result = changes::refuse (juce::String (loudestSentence) + " " + louderInstead (before));
        }
    }
}

std::optional<changes::ChangeResult> LevelPolicy::closeRequest (const juce::var& now, LevelMeter& meter)
{
    // Measured against the patch from before the request's first step: only the request as a
    // whole can have pushed the output into the limiter.
    const bool sameRequest = referenceRun == stepsRun() && reference.isObject();
    const auto against = sameRequest ? reference : now;
    reference = juce::var();
    referenceRun = -1;

    changes::ChangeResult result;
    result.patch = changes::copyDocument (now);
    const double drop = meter.levelDrop (against, now);
    if (drop < -0.3)
        adjustMasterLevel (against, result, limiterNote, drop);
    if (! result.changedPaths.contains ("master_gain_db"))
        return std::nullopt;
    result.title = "Level";
    result.explanation = limiterNote;
    return result;
}

void LevelPolicy::adjustMasterLevel (const juce::var& before, changes::ChangeResult& result, const juce::String& note,
                                     double delta)
{
    auto* object = result.patch.getDynamicObject();
    if (object == nullptr)
        return;
    const double old = masterGainOf (result.patch);
    double level = old + delta;
    if (level < -24.0)
        level = -24.0;
    else if (level > 12.0)
        level = 12.0;
    else
        level = std::round (level * 10.0) / 10.0;
    if (std::abs (level - old) < 0.05)
        return;
    // A card that already said where the master level went says where it ends up.
    const auto told = masterMove (before, result.patch);
    object->setProperty ("master_gain_db", level);
    result.addPath ("master_gain_db");
    if (told.isNotEmpty() && result.explanation.contains (told))
    {
        auto now = masterMove (before, result.patch);
        if (now.isEmpty())
            now = "master level stays at " + changes::formatSettingValue (masterTarget(), level);
        result.explanation = result.explanation.replace (told, now);
    }
    if (std::abs (level - masterGainOf (before)) >= 0.05)
        result.notes.add (note);
}
} // namespace kt
