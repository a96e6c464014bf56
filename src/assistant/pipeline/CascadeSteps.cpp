#include "assistant/NearestDirection.h"
#include "assistant/changes/ChangeResult.h"
#include "assistant/changes/ChangeWords.h"
#include "assistant/changes/ModuleEdits.h"
#include "assistant/changes/Qualities.h"
#include "assistant/commands/ChangeParser.h"
#include "assistant/commands/ClauseSplitter.h"
#include "assistant/commands/DocumentQueries.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/LanguageTables.h"
#include "assistant/commands/PartWords.h"
#include "assistant/commands/PhraseList.h"
#include "assistant/commands/QualityWords.h"
#include "assistant/commands/RequestParsers.h"
#include "assistant/commands/Words.h"
#include "assistant/pipeline/Cascade.h"
#include "assistant/pipeline/ClauseKinds.h"
#include "assistant/pipeline/OwnKind.h"
#include "assistant/pipeline/OwnNames.h"
#include "assistant/pipeline/StepsInProgress.h"
#include "assistant/pipeline/WordReadings.h"
#include "patch/DisplayNames.h"
#include "patch/ModuleDesc.h"
#include "patch/UnicodeText.h"
#include "patch/ValuePaths.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace kt
{
namespace
{
const char* const keptOnlySentence = "That leaves the patch as it is: say what to change, like \"less reverb\" or "
                                     "\"remove the delay\".";

// A few direction names are spoken of as a quality of another name.
juce::String qualityForDirection (const juce::String& name)
{
    if (name == "more_aggressive")
        return "harsher";
    if (name == "static")
        return "less_movement";
    if (name == "deeper")
        return "fatter";
    if (name == "lighter")
        return "thinner";
    return name;
}

// "narrower pulse width, more nasal": a clause that reads as no change, in words the cards of the
// changes just made already say of their result, is the player describing what they are after,
// not a second change that failed. Its way ("more", "less", "not") must be the card's too.
bool describesWhatWasExplained (const juce::String& clause, const juce::StringArray& explanations)
{
    static const juce::StringArray ways { "more", "less", "not", "no", "too", "plus", "moins", "pas" };
    juce::StringArray said;
    bool content = false;
    for (const auto& w : commands::tokenize (clause))
        if (ways.contains (w) || ! carriesNoContent (w))
        {
            said.add (w);
            content = content || ! ways.contains (w);
        }
    return content && findOwnName (commands::tokenize (explanations.joinIntoString (" ")), said) >= 0;
}

// Every content word of the clause is in one phrase of the direction (or of its opposite, for
// a negated clause): a match on "more" alone must not move the sound on words nobody read.
bool usesEveryWord (const SearchIndex& index, const juce::String& clause, const juce::String& name)
{
    juce::StringArray content;
    for (const auto& word : splitSearchWords (clause))
        if (! carriesNoContent (word))
            content.add (word);
    const auto opposite = oppositeDirection (name);
    for (const auto& p : index.directionPhrases)
    {
        if (p.name != name && p.name != opposite)
            continue;
        const auto words = splitSearchWords (p.phrase);
        bool all = true;
        for (const auto& w : content)
            all = all && words.contains (w);
        if (all)
            return true;
    }
    return false;
}

// Marks a change read straight from a request's text: that text, run again, makes it again.
void runsAgain (commands::Change& change, const juce::String& text)
{
    change.request = text.trim();
    change.repeat = true;
}

// The setting a module's own name turns up or down: a source's level, a resonator's or comb's mix.
// Other kinds (envelopes, LFOs, amplifiers, effects) have no one amount a name would mean.
// A quality of a part ("less bell") leaves a module called by its word to be that very part,
// except a module of a kind the quality lists under "own_name_not_for": a bell resonator's mix
// only trades the strike for the ring, which leaves the bell as it was; its recipe knows what
// brings more of the bell out of it.
bool qualityTakesOwnName (const juce::String& quality, const juce::var& module)
{
    const auto entry = commands::findQuality (quality);
    if (! (bool) entry.getProperty ("by_own_name", false))
        return false;
    const auto type = module.getProperty ("type", {}).toString();
    if (const auto* kinds = entry.getProperty ("own_name_not_for", {}).getArray())
        for (const auto& kind : *kinds)
            if (kind.toString() == type)
                return false;
    return true;
}

// The same for the modules a clause calls by their own names.
bool qualityTakesOwnNames (const juce::String& quality, const juce::var& patch, const juce::String& clause)
{
    const auto words = commands::tokenize (clause);
    for (const auto& named : ownNamesOf (patch))
        if (findOwnName (words, named.words) >= 0 && ! qualityTakesOwnName (quality, named.ref.module))
            return false;
    return (bool) commands::findQuality (quality).getProperty ("by_own_name", false);
}

// True when a macro knob of the patch is called by these words.
bool knobNamed (const juce::var& patch, const juce::StringArray& name)
{
    if (const auto* macros = patch.getProperty ("macros", {}).getArray())
        for (const auto& m : *macros)
            if (commands::tokenize (m.getProperty ("name", {}).toString()) == name)
                return true;
    return false;
}

// The word at `at` is one of the words of a knob's name said whole there.
bool inKnobName (const juce::var& patch, const juce::StringArray& words, int at)
{
    if (const auto* macros = patch.getProperty ("macros", {}).getArray())
        for (const auto& m : *macros)
        {
            const auto name = commands::tokenize (m.getProperty ("name", {}).toString());
            for (int start = juce::jmax (0, at - name.size() + 1); start <= at && ! name.isEmpty(); ++start)
            {
                bool whole = start + name.size() <= words.size();
                for (int k = 0; k < name.size() && whole; ++k)
                    whole = words[start + k] == name[k];
                if (whole)
                    return true;
            }
        }
    return false;
}

// The quality's phrase is "more" or "less" and the module's whole name, and the quality does
// not leave modules of that kind out ("own_name_not_for"). A knob called so is the designer's
// own lever for the word and keeps it.
bool qualityNounIsName (const commands::Change& quality, const OwnName& named, const juce::var& patch)
{
    auto words = commands::tokenize (quality.words);
    if (words.size() != named.words.size() + 1 || (words[0] != "more" && words[0] != "less"))
        return false;
    words.remove (0);
    if (words != named.words || knobNamed (patch, named.words))
        return false;
    const auto type = named.ref.module.getProperty ("type", {}).toString();
    if (const auto* kinds = commands::findQuality (quality.target).getProperty ("own_name_not_for", {}).getArray())
        for (const auto& kind : *kinds)
            if (kind.toString() == type)
                return false;
    return true;
}

juce::String ownNameSetting (const juce::String& type)
{
    for (const char* source : { "osc", "wavetable", "sample", "noise", "string", "pipe" })
        if (type == source)
            return "level";
    if (type == "resonator" || type == "comb")
        return "mix";
    return {};
}

// "More stick" where Stick is the amplifier a drum's exciters go through on their way to the
// skin: an amplifier's gain is opened by its envelope, so more of it is more of what it passes,
// each source that feeds it by its own name ("more thump", "more tok"), as one change. Nothing
// when the words say more than a step of it, or nothing plays into it.
juce::StringArray levelsThroughAmplifier (const juce::var& patch, const juce::StringArray& said, int start, int length,
                                          const juce::String& id)
{
    const auto readWith = [&] (const juce::String& in)
    {
        juce::StringArray read;
        read.addArray (said, 0, start);
        read.add (in);
        read.addArray (said, start + length, said.size() - start - length);
        return read.joinIntoString (" ");
    };
    const auto change = commands::parseChange (readWith ("level"));
    if (! change || change->quality || change->setting != "level" || ! change->items.empty() || ! change->target.isEmpty()
        || (change->kind != commands::ChangeKind::more && change->kind != commands::ChangeKind::less)
        || change->valueKind != commands::ValueKind::none)
        return {};
    juce::StringArray clauses;
    if (const auto* cables = patch.getProperty ("connections", {}).getArray())
        for (const auto& cable : *cables)
            if (cable.getProperty ("to", {}).toString() == id && cable.getProperty ("port", {}).isVoid())
            {
                const auto from = commands::findModule (patch, cable.getProperty ("from", {}).toString());
                if (from.isValid() && ownNameSetting (from.module.getProperty ("type", {}).toString()) == "level")
                    clauses.add (readWith (from.module.getProperty ("id", {}).toString().replaceCharacter ('_', ' ')));
            }
    return clauses;
}

// The envelope of a layer's own amplifier: the one envelope that opens the gain of the amplifier
// the module alone plays into (a drum's body through its own envelope), falling to silence, so
// that its decay is how long the layer sounds; empty when it has none.
juce::String ownAmplifierEnvelope (const juce::var& patch, const juce::String& id)
{
    const auto* cables = patch.getProperty ("connections", {}).getArray();
    if (cables == nullptr)
        return {};
    for (const auto& cable : *cables)
    {
        if (cable.getProperty ("from", {}).toString() != id || ! cable.getProperty ("port", {}).isVoid())
            continue;
        const auto amp = commands::findModule (patch, cable.getProperty ("to", {}).toString());
        if (! amp.isValid() || amp.module.getProperty ("type", {}).toString() != "vca")
            continue;
        const auto ampId = amp.module.getProperty ("id", {}).toString();
        int inputs = 0;
        for (const auto& other : *cables)
            inputs += other.getProperty ("to", {}).toString() == ampId && other.getProperty ("port", {}).isVoid() ? 1 : 0;
        juce::StringArray envelopes;
        if (const auto* routes = patch.getProperty ("modulations", {}).getArray())
            for (const auto& route : *routes)
                if (route.getProperty ("to", {}).toString() == ampId + ".gain")
                {
                    const auto from = commands::findModule (patch, route.getProperty ("from", {}).toString());
                    if (from.isValid() && from.module.getProperty ("type", {}).toString() == "env"
                        && commands::paramValue (from, "sustain") <= 0.0)
                        envelopes.add (from.module.getProperty ("id", {}).toString());
                }
        if (inputs == 1 && envelopes.size() == 1)
            return envelopes[0];
    }
    return {};
}

// On a sound that arpeggiates, octaves said without a way ("3 octaves", "the arp over one octave")
// are the pattern's range: nobody means every oscillator three octaves up. "Up an octave" and
// "-1 octave" still transpose.
void octavesOfTheArp (commands::Change& change, const juce::String& clause, const juce::var& patch)
{
    if (change.quality || change.setting != "octave" || change.direction != 0 || change.unit == "st" || change.number < 0.0
        || clause.containsChar ('+'))
        return;
    static const juce::StringArray ways { "up", "down", "higher", "lower", "drop", "raise", "transpose", "shift", "pitch", "tune" };
    for (const auto& w : commands::tokenize (clause))
        if (ways.contains (w))
            return;
    for (const auto& item : change.items)
        if (item.module.isNotEmpty() && item.module != "arp")
            return;
    if (change.kind != commands::ChangeKind::set && change.kind != commands::ChangeKind::more && change.kind != commands::ChangeKind::less)
        return;
    if (commands::modulesOfType (patch, "arp").empty())
        return;
    commands::ChangeItem arp;
    arp.module = "arp";
    arp.text = "arp";
    change.setting = "octaves";
    change.items = { arp };
}

// "Random order" on an arpeggio: a value said on its own belongs to the one kind of module in
// the patch that can take it (a bare value otherwise only names modules that already have it).
std::optional<commands::Change> valueOnItsModule (const juce::String& clause, const juce::var& patch)
{
    auto words = commands::tokenizeWithoutSmallWords (clause);
    if (! words.isEmpty() && (words[0] == "make" || words[0] == "set" || words[0] == "turn"))
        words.remove (0);
    if (words.isEmpty())
        return std::nullopt;
    const auto value = commands::matchLongestPhrase (words, 0, words.size(), commands::detail::languageTables().valuePhrases());
    if (! value.found() || value.start != 0 || value.length != words.size())
        return std::nullopt;
    juce::String type;
    if (const auto* entries = commands::languageSection (value.key).getArray())
        for (const auto& entry : *entries)
        {
            const auto t = entry.getProperty ("type", {}).toString();
            if (commands::modulesOfType (patch, t).empty() || t == type)
                continue;
            if (type.isNotEmpty())
                return std::nullopt; // two kinds could take it: which one is not said
            type = t;
        }
    if (type.isEmpty())
        return std::nullopt;
    return commands::parseChange ("make the " + type + " " + words.joinIntoString (" "));
}

// "fatter, add unison": a quality beside a step that names one of the ways the quality is made
// (its strategy of that name, or a setting that goes with it: "fatter, detune the saws more") is
// made that way, by the step, not by the quality's own pick too.
bool madeByAnotherStep (const juce::String& step, const juce::StringArray& steps, const juce::var& patch)
{
    const auto quality = commands::parseChange (step);
    if (! quality || ! quality->quality)
        return false;
    juce::StringArray ways;
    if (const auto* strategies = commands::findQuality (quality->target).getProperty ("strategies", {}).getArray())
        for (const auto& strategy : *strategies)
            ways.add (strategy.getProperty ("name", {}).toString());
    // A setting that works only with another (detune spreads the unison copies) is that
    // setting's way too.
    const auto madeWith = [&ways] (const juce::String& setting)
    {
        if (const auto* together = languageData().getProperty ("settings", {}).getProperty ("together", {}).getProperty (setting, {}).getArray())
            for (const auto& needed : *together)
                if (ways.contains (needed.getProperty ("name", {}).toString()))
                    return true;
        return false;
    };
    const auto ownNames = ownNamesOf (patch);
    for (const auto& other : steps)
    {
        if (other == step)
            continue;
        const auto how = commands::parseChange (other);
        if (how && how->quality)
            continue;
        if (how && how->target.isNotEmpty() && ways.contains (how->target))
            return true;
        // A step read some other way than as one change (by a part's own name, in the plural)
        // still names its setting.
        juce::StringArray words;
        for (const auto& w : commands::tokenizeWithoutSmallWords (other))
            words.add (singular (w));
        const auto setting = how && how->setting.isNotEmpty()
                                 ? how->setting
                                 : commands::matchLongestPhrase (words, 0, words.size(), commands::detail::languageTables().settingPhrases()).key;
        if (setting.isEmpty())
            continue;
        // A setting that goes with a way is that way where the step says on which part ("detune
        // the saws more"); said of the whole sound ("fatter, more detune") it adds to the quality.
        const bool onAPart = std::any_of (ownNames.begin(), ownNames.end(), [&words] (const OwnName& name)
                                          { return name.words.size() == 1 && findOwnName (words, name.words) >= 0; });
        // "longer gates, less choppy": the quality's own word said of a setting is that setting.
        if (ways.contains (setting) || (onAPart && madeWith (setting)) || words.contains (quality->target))
            return true;
    }
    return false;
}

// Replaces "{last}" by the module an earlier step added; without one the reference and the
// word joining it go.
juce::String withLast (const juce::String& step, const juce::String& lastAdded)
{
    if (lastAdded.isNotEmpty())
        return step.replace ("{last}", lastAdded);
    if (step.endsWith (" after {last}"))
        return step.dropLastCharacters (13);
    if (step.endsWith (" on {last}") || step.endsWith (" of {last}"))
        return step.dropLastCharacters (10);
    return step.replace ("{last}", {});
}

// "arp it, 1/16 up", "add a chorus, more feedback": a step that names no module, after a step
// that added one, is a setting of the added module where that module has it, not of another
// module with a setting of that name (the delay's division or feedback).
juce::String onTheAdded (const juce::String& step, const juce::String& lastAdded, const juce::var& document)
{
    if (lastAdded.isEmpty() || step.contains ("{last}"))
        return withLast (step, lastAdded);
    const auto change = commands::parseChange (step);
    if (! change || change->kind == commands::ChangeKind::add || change->kind == commands::ChangeKind::remove
        || change->target.isNotEmpty() || change->quality)
        return step;
    const auto ref = commands::findModule (document, lastAdded);
    if (! ref.isValid())
        return step;
    if (change->setting.isNotEmpty())
    {
        const auto* desc = findModuleDesc (ref.module.getProperty ("type", {}).toString(), ref.side);
        if (desc == nullptr || desc->paramIndex (change->setting) < 0)
            return step;
    }
    return step + " of " + lastAdded;
}

// The id of the one module whose settings the paths are, "" when they are of several, or not of
// a module (the master level, the voice, a send).
juce::String onlyModuleMoved (const juce::StringArray& paths, const juce::var& document)
{
    juce::String id;
    for (const auto& p : paths)
    {
        const auto owner = p.upToFirstOccurrenceOf (".", false, false);
        if (! p.containsChar ('.') || (id.isNotEmpty() && owner != id))
            return {};
        id = owner;
    }
    return id.isNotEmpty() && commands::findModule (document, id).isValid() ? id : juce::String();
}

// "pattern slower, 1/4": the step names the note length an earlier step of the request already
// gave that module's division.
bool givesAgain (const juce::String& step, const juce::String& module, const juce::StringArray& paths, const juce::var& document)
{
    const auto change = commands::parseChange (step);
    if (! change || change->target.isNotEmpty() || change->valueKind != commands::ValueKind::division
        || (change->setting.isNotEmpty() && change->setting != "division"))
        return false;
    const auto path = module + ".division";
    return paths.contains (path) && readPatchValue (document, path).toString() == change->division;
}
} // namespace

ClauseResult Cascade::runChange (const commands::Change& change)
{
    pendingChange = change;
    // Follow-ups build on the kept change; what they make is not the request's text run again.
    pendingChange->request = {};
    pendingChange->repeat = false;
    juce::String message;
    const bool ok = host->commitChange (change, message);
    return settled (ok, message);
}

bool Cascade::moveDirection (const juce::String& name, double amount)
{
    bool found = false;
    for (const auto& d : host->directions())
        found = found || d.name == name;
    juce::String message;
    const bool ok = found && host->moveDirection (name, message, amount > 1.5 ? 2 : 1);
    return settle (ok, message.isNotEmpty() ? message : juce::String ("Could not apply this change."));
}

bool Cascade::settle (bool ok, const juce::String& refusal)
{
    result.answered = true;
    result.reply = ok ? juce::String() : refusal;
    result.outcome = ok ? Outcome::plain : Outcome::refused;
    return ok;
}

ClauseResult Cascade::settled (bool ok, const juce::String& refusal)
{
    return settle (ok, refusal) ? ClauseResult::changed : ClauseResult::answered;
}

ClauseResult Cascade::runEdit (const PatchEdit& edit)
{
    juce::String message;
    const bool ok = host->runEdit (edit, message);
    return settled (ok, message);
}

juce::StringArray Cascade::directionNames()
{
    juce::StringArray names;
    for (const auto& d : host->directions())
        names.add (d.name);
    return names;
}

namespace
{
// An arpeggiator, a sequencer or an LFO synced to the tempo plays in time.
bool followsTheTempo (const juce::var& patch)
{
    for (const char* type : { "arp", "seq", "shapes" })
        if (! commands::modulesOfType (patch, type).empty())
            return true;
    for (const auto& lfo : commands::modulesOfType (patch, "lfo"))
        if (commands::paramValueText (lfo, "sync") == "true")
            return true;
    return false;
}

// An LFO running free that moves something.
bool hasFreeMovement (const juce::var& patch)
{
    if (const auto* routes = patch.getProperty ("modulations", {}).getArray())
        for (const auto& lfo : commands::modulesOfType (patch, "lfo"))
            for (const auto& r : *routes)
                if (r.getProperty ("from", {}).toString() == lfo.module.getProperty ("id", {}).toString())
                    return true;
    return false;
}
} // namespace

//==============================================================================
ClauseResult Cascade::changeBy (const juce::String& clause)
{
    return changeBy (clause, readClauseKinds (clause));
}

ClauseResult Cascade::changeBy (const juce::String& clause, const ClauseKinds& kinds)
{
    if (kinds.hold)
    {
        result.answered = true;
        result.reply = replies::hold;
        result.outcome = Outcome::done;
        return ClauseResult::answered;
    }

    const auto& tempo = kinds.tempo;
    if (tempo.recognised && tempo.direction != 0)
    {
        const int direction = tempo.direction;
        const auto player = commands::playerWord (tempo.text);
        // "slower" alone where nothing follows the tempo is no tempo change to refuse: the player
        // means the sound itself, which way is not said, so the ways this patch has are asked.
        if (player.isEmpty() && commands::tokenize (clause).size() == 1 && ! followsTheTempo (host->patch()))
        {
            const juce::String way (direction < 0 ? "slower" : "faster");
            juce::StringArray ways { "\"" + way + " attack\" for notes that " + (direction < 0 ? "swell in" : "start at once") };
            if (hasFreeMovement (host->patch()))
                ways.add ("\"" + way + " movement\" for what its LFO moves");
            result.answered = true;
            result.reply = juce::String (direction < 0 ? "Slower" : "Faster") + " in what way? Nothing in this patch plays in time, so "
                           + "there is no tempo to follow: say " + ways.joinIntoString (", or ") + ".";
            result.outcome = Outcome::refused;
            return ClauseResult::answered;
        }
        return runEdit ([direction, player] (const juce::var& document) { return changeTempo (document, direction, player); });
    }

    if (const auto& spec = kinds.melody)
    {
        juce::String message;
        const bool ok = host->runSequence (*spec, message);
        return settled (ok, message);
    }

    if (const auto& scale = kinds.scale)
    {
        const int number = scale->scale;
        return runEdit ([number] (const juce::var& document) { return writeScale (document, number, 0); });
    }

    if (tempo.recognised)
    {
        result.answered = true;
        result.reply = replies::tempoNotice;
        result.outcome = Outcome::done;
        return ClauseResult::answered;
    }

    // A reading of the clause that stands only when it changes the patch; otherwise the clause
    // goes on as said, with no refusal of the other reading left behind.
    const auto readAs = [this] (const juce::String& reading) -> std::optional<ClauseResult>
    {
        if (reading.isEmpty())
            return std::nullopt;
        const auto before = result;
        if (const auto done = changeBy (reading); done == ClauseResult::changed)
            return done;
        result = before;
        return std::nullopt;
    };
    // Before the steps are split ("the gate is too busy, make it simpler" is one ask of the gate)
    // and before a knob's name (a Wobble knob that only offsets the cutoff is not the wobble).
    if (const auto done = readAs (partByWhatItDoes (clause, host->patch())))
        return *done;
    // "more ooh less aah" is one vowel said twice, not two steps.
    if (const auto vowel = vowelBySound (clause, host->patch()); vowel.isNotEmpty())
        return changeBy (vowel);
    // "the hum is beating too much, detune it less": the complaint of the beat and its fix are one
    // ask, read whole before the steps are split (each step alone would move it twice).
    if (const auto said = commands::tokenize (clause);
        (said.contains ("beating") || said.contains ("beats") || said.contains ("beat")) && said.contains ("detune"))
        if (const auto done = readAs (detuneBetweenOscillators (clause, host->patch())))
            return *done;
    const auto steps = commands::splitSteps (clause);
    // "kill the delay, keep the reverb": the kept part is no step, the others still run.
    const bool keeps = commands::hasKeptPart (clause);
    if (keeps && steps.empty())
    {
        refuse (keptOnlySentence);
        return ClauseResult::answered;
    }
    if (steps.size() >= 2 || keeps)
    {
        juce::StringArray list;
        for (const auto& s : steps)
            list.add (s);
        return keeps ? stepsKeepingParts (clause, list) : applySteps (list);
    }
    // "sweep slower, 8 bars": the length joined to the change it belongs to is read as one.
    if (steps.size() == 1)
        if (const auto joined = commands::withLengthJoined (clause); joined.isNotEmpty())
            return changeBy (joined);
    // "brighter, but only a little": the amount said after the change is joined to it as one
    // step; where the words as typed are no change, that step is what is read.
    if (steps.size() == 1 && steps.front() != clause && ! commands::parseChange (clause) && commands::parseChange (steps.front()))
        return changeBy (steps.front());

    // What a modulator's words mean on its part: retriggering said of it, more or less of an LFO
    // called by its name, the cutoff's movement on each step.
    using PartReading = juce::String (*) (const juce::String&, const juce::var&);
    for (const PartReading reading : { &retriggerOfAPart, &depthOfANamedLfo, &cutoffMovementBySteps })
        if (const auto again = reading (clause, host->patch()); again.isNotEmpty())
            return changeBy (again);
    if (const auto rotary = rotaryAsOne (clause))
        return *rotary;
    if (const auto stop = footageStop (clause))
        return *stop;
    if (const auto routed = controllerRoute (clause))
        return *routed;
    if (const auto done = readAs (controllerSaidLast (clause)))
        return *done;
    // The clause said again in the words of what this patch has, in this order: a mark on a
    // division, a band's width, a filter said by its mode, the detune between oscillators, a vowel's or a sweep's movement
    // by its mover, the synced oscillator, a tone of the high notes or of the notes played hard,
    // hits spread out, a verb said around what it moves, a source's word that is a setting of it, an interval a source is tuned to, a
    // setting said in the words sentences use for it, a quality said of a source that only excites.
    using Rewording = juce::String (*) (const juce::String&, const juce::var&);
    for (const Rewording reworded : { &markOnTheDivision, &bandWidthAsResonance, &filterByItsMode, &detuneBetweenOscillators, &vowelMovementByName,
                                      &boostOrCutOfABand, &wetShareOnASend, &octaveLayerAsAnOscillator, &syncOfANamedModulator, &sweepByItsMover, &syncedOscillatorByName, &toneOfTheHighNotes, &toneWhenPlayedHard,
                                      &hitsSpreadOut, &verbAroundItsObject, &sourceWordAsItsSetting, &tuningToAnInterval, &settingBySaidName,
                                      &qualityOfAnExciter })
        if (const auto again = reworded (clause, host->patch()); again.isNotEmpty())
            return changeBy (again);
    if (const int send = duckedSend (clause, host->patch()); send >= 0)
        return runEdit ([send] (const juce::var& document) { return duckSend (document, send); });
    if (const auto steps = hitsAsSteps (clause, host->patch()); steps.isNotEmpty())
        return changeBy (steps);
    if (const auto removal = ownEffectRemoval (clause, host->patch()); removal.isNotEmpty())
        if (const auto named = ownNameAsKind (removal); named && *named == ClauseResult::changed)
            return *named;
    if (const auto asked = commands::parseChange (clause))
    {
        if (const auto ring = sustainAsRing (*asked, host->patch()); ring.isNotEmpty())
            return changeBy (ring);
        if (const auto drive = gainAsDrive (*asked, clause, host->patch()); drive.isNotEmpty())
            return changeBy (drive);
        if (const auto oscillator = moreOfThePlayingWave (*asked, clause, host->patch()); oscillator.isNotEmpty())
            return changeBy (oscillator);
        if (const auto effect = kindAsEffectName (*asked, host->patch()); effect.isNotEmpty())
            if (const auto named = ownNameAsKind (effect); named && *named == ClauseResult::changed)
                return *named;
    }
    if (saysEffectByFullName (clause, host->patch()))
        if (const auto named = ownNameAsKind (clause); named && *named == ClauseResult::changed)
            return *named;
    // "fatter snare" on a snare: its own kind names this sound, and the rest is the quality.
    if (! commands::parseChange (clause))
        if (const auto bare = withoutOwnKind (host->patch(), clause); bare.isNotEmpty())
            return changeBy (bare);
    // "the breath noise should be brighter": a quality said of the one part of a kind is that
    // part's own tone, before the part's word alone is read as "more noise" and the quality lost.
    if (! commands::parseChange (clause))
        if (const auto again = withQualityAsKindSetting (host->patch(), clause); again.isNotEmpty())
            if (const auto named = changeBy (again); named == ClauseResult::changed)
                return named;
    if (const auto only = onlyTheWave (clause, host->patch()); only.isNotEmpty())
        return changeBy (only);
    // "slow down the wandering" where an LFO is Wander and the phaser Slow: a part said by a word
    // of its name's family is read as that name where the words then make a change, before a
    // word of the change is taken for another part's name. A knob called by the word
    // ("percussion off" on a Percussion knob) keeps the word.
    if (const auto said = commands::tokenize (clause); ! commands::parseChange (clause) && callsOwnName (host->patch(), said)
        && std::none_of (said.begin(), said.end(), [this] (const juce::String& w) { return inKnobName (host->patch(), juce::StringArray (w), 0); }))
        if (const auto forms = withOwnNameForms (host->patch(), clause); forms.isNotEmpty())
        {
            const auto before = result;
            if (const auto named = changeBy (forms); named == ClauseResult::changed)
                return named;
            result = before;
        }
    if (const auto own = moduleByOwnName (clause))
        return *own;
    // A quality of a part said with a module's own name ("slower sweep" where the ramp is called
    // Sweep) is that module's change, not the quality's guess at which part moves.
    if (const auto quality = commands::parseChange (clause);
        quality && quality->quality && qualityTakesOwnNames (quality->target, host->patch(), clause)
        && ! namesAnEffect (clause, host->patch()))
        if (const auto named = ownNameAsKind (clause); named && *named == ClauseResult::changed)
            return *named;
    if (const auto knob = macroByOwnName (clause, true))
        return *knob;
    // "More of the octave" on an organ whose drawbar is called Oct: the long form of a part's name
    // said as something there is more or less "of" is that part (a knob called so is the knob), where the word alone is a
    // setting (the octave would transpose the whole organ).
    // So is the part said by what it is around that word ("less of the octave sine", "the octave
    // layer is too loud"), of or not: the words around it say it is a part, not a setting.
    {
        const auto words = commands::tokenize (clause);
        const auto patch = host->patch();
        if (std::none_of (words.begin(), words.end(), [&patch] (const juce::String& w) { return inKnobName (patch, juce::StringArray (w), 0); }))
            if (const auto forms = withOwnNameForms (patch, clause); forms.isNotEmpty())
            {
                if (words.contains ("of"))
                    if (const auto own = moduleByOwnName (forms))
                        return *own;
                if (const auto plain = withPartSaidByWhatItIs (patch, forms); plain.isNotEmpty())
                {
                    const auto unread = result;
                    if (const auto named = changeBy (plain); named == ClauseResult::changed)
                        return named;
                    result = unread;
                    pendingChange.reset();
                }
            }
    }
    // A quality said by the name of one of the sound's knobs ("more growl" where a knob is called
    // Growl, "more air" on pipes with an Air knob): the quality stands when it moved something the
    // knob moves ("more bark" raising the FM depth the Bark knob raises); when it moved only other
    // settings, the knob its designer made for the word is what the player meant. So with more
    // or less of an effect said by a word that names a knob ("more shimmer" beside a Shimmer
    // knob that moves an octave layer, not the reverb).
    // A setting word the designer gave to a knob that moves another setting ("more breath" where
    // the Breath knob moves a pipe's noise, not its blowing) is that knob the same way.
    if (const auto said = commands::parseChange (clause);
        said && (said->quality || ((said->kind == commands::ChangeKind::more || said->kind == commands::ChangeKind::less) && said->valueKind == commands::ValueKind::none)))
        if (const auto turn = findMacroTurn (host->patch(), clause, false);
            turn && (said->quality || said->setting.isEmpty() || knobRenamesASetting (host->patch(), turn->index)))
            if (const auto done = qualityOrKnob (clause, *turn))
                return *done;
    // A knob called by its name alone ("more stops", "longer ring") is read only when the words
    // mean nothing else here, so a setting word that is also a knob's name keeps its reading.
    std::optional<commands::Change> parsed;
    const auto orKnob = [this, &clause, &parsed] (ClauseResult done)
    {
        if (done == ClauseResult::changed || (done == ClauseResult::answered && result.outcome != Outcome::refused))
            return done;
        const auto refusal = result;
        if (const auto named = ownNameAsKind (clause); named && *named == ClauseResult::changed)
            return *named;
        // "Mute the saws" refused where every oscillator plays one: the plural said them all, so
        // no one of them by a name that only resembles the word is taken in their place.
        if (parsed && parsed->every)
        {
            result = refusal;
            return done;
        }
        if (const auto knob = macroByOwnName (clause, false))
            return *knob;
        // "Make it shimmer" on a pad with a Shimmer knob: an effect MARLIN has none of, asked for
        // by the name of the sound's own knob, is more of what that knob brings.
        const auto patch = host->patch();
        if (parsed && parsed->target.startsWith ("missing:"))
            if (const auto* macros = patch.getProperty ("macros", {}).getArray())
                for (const auto& m : *macros)
                    if (const auto name = commands::tokenize (m.getProperty ("name", {}).toString());
                        ! name.isEmpty() && findOwnName (commands::tokenize (clause), name) >= 0)
                        if (const auto knob = macroByOwnName ("more " + name.joinIntoString (" "), false); knob && *knob == ClauseResult::changed)
                            return *knob;
        // The clause read again with a part's name given whole, a word of a name's family as the
        // name, a part said by what it is as its name, a quality of a named part as its setting, a
        // switch as its effect, the ring of a sound with no ring modulator as its decay; in that order.
        using Reading = juce::String (*) (const juce::var&, const juce::String&);
        for (const Reading reading : { &withWholeOwnName, &withOwnNameForms, &withPartSaidByWhatItIs, &withQualityAsPartSetting, &withSwitchAsItsModule,
                                       &ringAsItsDecay, &wayInsideSettingName })
            if (const auto again = reading (host->patch(), clause); again.isNotEmpty())
                if (const auto named = changeBy (again); named == ClauseResult::changed)
                    return named;
        result = refusal;
        return done;
    };
    if (const auto done = parsedClause (clause, parsed))
        return orKnob (*done);
    // "turn down the swell" where a knob is called Swell: a knob the words name and turn is what
    // the player said, before a guess at a direction by the words' meaning (which read "swell"
    // as more of it, whichever way the words turned it).
    if (! parsed)
        if (const auto knob = macroByOwnName (clause, false); knob && *knob == ClauseResult::changed)
            return *knob;
    if (const auto byMeaning = directionByMeaning (clause, parsed))
        return orKnob (*byMeaning);

    if (parsed)
        return orKnob (runChange (*parsed));
    if (index != nullptr && index->ready.load())
    {
        auto* searchIndex = index;
        const commands::TargetResolver suggestion = [searchIndex] (const juce::String& text) -> juce::String
        {
            float score = 0.0f, margin = 0.0f;
            const auto part = nearestEntry (*searchIndex, text, score, margin);
            return (part.isNotEmpty() && score >= 0.72f && margin >= 0.02f) ? part : juce::String();
        };
        if (const auto change = commands::parseChange (clause, suggestion))
            return orKnob (runChange (*change));
    }
    if (const auto named = valueOnItsModule (clause, host->patch()))
        return runChange (*named);
    return orKnob (ClauseResult::notUnderstood);
}

std::optional<ClauseResult> Cascade::moduleByOwnName (const juce::String& clause)
{
    const auto said = commands::tokenize (clause);
    for (const auto& named : ownNamesOf (host->patch()))
    {
        const auto setting = ownNameSetting (named.ref.module.getProperty ("type", {}).toString());
        if (setting.isEmpty() && named.ref.module.getProperty ("type", {}).toString() == "vca")
            if (const int at = findOwnName (said, named.words); at >= 0)
                if (const auto fed = levelsThroughAmplifier (host->patch(), said, at, named.words.size(),
                                                             named.ref.module.getProperty ("id", {}).toString());
                    ! fed.isEmpty())
                    return fed.size() == 1 ? changeBy (fed[0]) : applySteps (fed);
        // A module with no amount of its own name (an LFO, a filter, an envelope) is still named
        // by the player with one of its settings: "motor rate 4 Hz", "filt cutoff 1 kHz".
        // Only where the name is no word of a knob's name ("too much motor speed" turns the Motor
        // speed knob), and only a change made: a setting it has no such value for ("arp mode
        // down") leaves the words their other readings.
        if (setting.isEmpty())
        {
            if (const int at = findOwnName (said, named.words); at >= 0 && ! inKnobName (host->patch(), said, at))
            {
                const auto before = result;
                if (const auto done = ownModuleChange (said, at, named.words.size(), named.ref, {}); done && *done == ClauseResult::changed)
                    return done;
                result = before;
            }
            continue;
        }
        auto words = said;
        int p = findOwnName (words, named.words);
        // "more metallic" where the ring-modulated layer is called Metal: the quality said as
        // the part's own adjective is more of that part.
        bool adjective = false;
        if (p < 0 && named.words.size() == 1 && ! knobNamed (host->patch(), named.words))
            for (int i = 0; i < words.size() && p < 0; ++i)
                if (adjectiveOfName (words[i], named.words[0]))
                {
                    bool alone = true;
                    for (int k = 0; k < words.size(); ++k)
                        alone = alone && (k == i || carriesNoContent (words[k]));
                    if (! alone)
                        break;
                    words.set (i, named.words[0]);
                    p = i;
                    adjective = true;
                }
        if (p < 0)
            continue;
        // "more of the metallic shimmer", "less of the high oct": a word of what the part sounds
        // like or where it sits in pitch, said between the article and its name, describes it.
        if (static const juce::StringArray articles { "the", "of", "that", "this" };
            p >= 2 && articles.contains (words[p - 2]))
        {
            static const juce::StringArray registers { "high", "low", "top", "upper", "bottom" };
            const auto described = commands::parseChange (words[p - 1]);
            if ((described && described->quality) || registers.contains (words[p - 1]))
                words.remove (--p);
        }
        // A quality's own phrase keeps its reading ("more body" is fuller, whatever a module
        // is called): the quality is checked by what it does to the sound. A quality of a part
        // ("less bell") leaves a module called that to be that very part.
        // A quality whose very noun is the module's name ("more body" on a guitar whose resonator
        // is called Body) is more of that module: its designer named the part for what it gives.
        if (const auto quality = commands::parseChange (clause);
            quality && quality->quality && ! adjective && ! qualityTakesOwnName (quality->target, named.ref.module)
            && ! qualityNounIsName (*quality, named, host->patch()))
            return std::nullopt;
        return ownModuleChange (words, p, named.words.size(), named.ref, setting);
    }
    return std::nullopt;
}

std::optional<ClauseResult> Cascade::ownModuleChange (const juce::StringArray& said, int start, int length,
                                                      const commands::ModuleRef& ref, const juce::String& setting)
{
    // "softer chiff": said of a sound source by its own name, softer is how loud it is, as
    // "quieter chiff" is, not the sound's soft quality. A knob of that name ("softer mallet" with
    // a Mallet knob) is the sound's own lever for it and keeps the words.
    auto words = said;
    if (setting == "level" && ! knobNamed (host->patch(), juce::StringArray (said.begin() + start, length)))
        for (int i = 0; i < words.size(); ++i)
            if ((i < start || i >= start + length) && (words[i] == "softer" || words[i] == "gentler"))
                words.set (i, "quieter");
    const auto id = ref.module.getProperty ("id", {}).toString();
    commands::ChangeItem item;
    item.text = id.replaceCharacter ('_', ' ');
    const auto readWith = [&] (const juce::String& in)
    {
        juce::StringArray read;
        read.addArray (words, 0, start);
        if (in.isNotEmpty())
            read.add (in);
        read.addArray (words, start + length, words.size() - start - length);
        return commands::parseChange (read.joinIntoString (" "));
    };
    const auto plain = [] (const std::optional<commands::Change>& c)
    {
        return c && ! c->quality && c->target.isEmpty() && c->items.empty() && c->setting.isNotEmpty();
    };
    const auto stepped = [] (const commands::Change& c)
    {
        return (c.kind == commands::ChangeKind::more || c.kind == commands::ChangeKind::less) && c.valueKind == commands::ValueKind::none;
    };

    // A setting said with the name is that module's ("ping decay shorter"). One the player did
    // not name, that a turn of phrase stands for, and that the module has not, is no setting of
    // it: the name is another word there ("pick closer to the bridge" plucks the string where
    // the picking sample is called Pick).
    if (auto parsed = readWith ({}); plain (parsed) && (stepped (*parsed) || (parsed->kind == commands::ChangeKind::set && parsed->valueKind == commands::ValueKind::number)))
    {
        const bool own = commands::findParamDesc (ref.module.getProperty ("type", {}).toString(), parsed->setting, ref.side) != nullptr;
        if (! own && (setting.isEmpty() || (! commands::tokenize (parsed->words).isEmpty() && findOwnName (said, commands::tokenize (parsed->words)) < 0)))
            return std::nullopt;
        parsed->items = { item };
        return runChange (*parsed);
    }
    if (setting.isEmpty())
        return std::nullopt;
    // The name alone with more or less is its own amount ("less bell").
    auto parsed = readWith (setting);
    // "More chiff on the attack" where the chiff has no attack of its own: the words say where in
    // the note that part sounds, not which of its settings moves.
    if (! plain (parsed) && commands::findParamDesc (ref.module.getProperty ("type", {}).toString(), "attack", ref.side) == nullptr)
    {
        static const juce::StringArray places { "on", "in", "at", "during" };
        static const juce::StringArray onsets { "attack", "start", "onset", "beginning" };
        const int end = start + length;
        int at = end < words.size() && places.contains (words[end]) ? end + 1 : -1;
        if (at > 0 && at < words.size() && words[at] == "the")
            ++at;
        // A quality's phrase said so ("more click on the attack" on a kick) keeps its reading.
        if (at > 0 && at + 1 == words.size() && onsets.contains (words[at]))
            if (const auto bare = commands::parseChange (juce::StringArray (said.begin(), end).joinIntoString (" "));
                ! bare || ! bare->quality)
            {
                words.removeRange (end, words.size() - end);
                parsed = readWith (setting);
            }
    }
    if (! plain (parsed) || parsed->setting != setting || ! stepped (*parsed))
        return std::nullopt;
    parsed->items = { item };
    if (setting == "level")
        return ownLevelStep (*parsed, ref);
    return runChange (*parsed);
}

ClauseResult Cascade::ownLevelStep (const commands::Change& stepped, const commands::ModuleRef& ref, bool throughKnob)
{
    const auto id = ref.module.getProperty ("id", {}).toString();
    // A level is a gain: each step is 3 dB (less for "a bit"), and less never silences.
    const double now = commands::paramValue (ref, "level");
    const double db = (stepped.kind == commands::ChangeKind::more ? 3.0 : -3.0) * juce::jlimit (0.25, 2.0, stepped.strength);
    // The level heard is the stored one plus what the macro knobs add to it where they stand (a
    // breath layer at 0.15 with an Air knob adding 0.3): the 3 dB are of that, or a step on the
    // stored part alone would be a decibel nobody hears.
    const double offset = commands::macroOffset (host->patch(), id + ".level");
    double next = now + offset > 0.0 ? (now + offset) * std::pow (10.0, db / 20.0) - offset : now * std::pow (10.0, db / 20.0);
    const auto* levelDesc = commands::findParamDesc (ref.module.getProperty ("type", {}).toString(), "level", ref.side);
    // Where the knob adds more than the step takes away (crackle at 0.05 under a Dust knob adding
    // 0.36), the stored level alone cannot carry the step down: at 0 it would still leave most of
    // the layer heard, on a card that reads as off.
    const bool storedTooSmall = offset > 0.0 && levelDesc != nullptr && stepped.kind == commands::ChangeKind::less
                                && now > (double) levelDesc->min + 1.0e-6 && next < (double) levelDesc->min;
    if (levelDesc != nullptr)
        next = juce::jlimit ((double) levelDesc->min, (double) levelDesc->max, next);
    // A layer heard only through a knob ("less shimmer" where the Mallet knob brings in a shimmer
    // whose own level is 0): its own level can go no lower, so the knob brings less of it in (and,
    // a step back, more again). More of it raises its own level, as on a stop pulled out. Where
    // the stored level is too small to carry the step, both come down by it: the layer is as much
    // quieter wherever the knob stands.
    if (offset > 0.0 && levelDesc != nullptr
        && ((now <= (double) levelDesc->min + 1.0e-6 && (stepped.kind == commands::ChangeKind::less || throughKnob))
            || storedTooSmall))
    {
        const double scale = std::pow (10.0, db / 20.0);
        const auto target = id + ".level";
        const double top = levelDesc->max;
        const double ownLevel = storedTooSmall ? std::round (now * scale * 1000.0) / 1000.0 : now;
        const auto done = runEdit ([target, scale, id, top, ownLevel, storedTooSmall] (const juce::var& document)
        {
            auto copy = changes::copyDocument (document);
            changes::ChangeResult result;
            if (const auto own = commands::findModule (copy, id); storedTooSmall && own.isValid())
            {
                changes::setModuleParam (own.module, "level", ownLevel, {});
                result.addPath (target);
            }
            if (auto* routes = copy.getProperty ("modulations", {}).getArray())
                for (auto& route : *routes)
                {
                    const auto from = route.getProperty ("from", {}).toString();
                    if (route.getProperty ("to", {}).toString() != target || ! from.startsWith ("macro"))
                        continue;
                    const double amount = (double) route.getProperty ("amount", 0.0);
                    const double moved = std::round (juce::jmin (top, amount * scale) * 1000.0) / 1000.0;
                    if (auto* object = route.getDynamicObject(); object != nullptr && amount > 0.0 && std::abs (moved - amount) > 1.0e-6)
                    {
                        object->setProperty ("amount", moved);
                        result.addPath ("mod." + from + ">" + target);
                    }
                }
            if (result.changedPaths.isEmpty())
                return changes::refuse (displayName (id) + " already comes in as far as its knob can bring it.");
            result.patch = copy;
            result.title = (scale < 1.0 ? "Less " : "More ") + displayName (id);
            result.explanation = storedTooSmall
                                     ? displayName (id) + " is heard mostly through the knob that brings it in: its own level and the knob's share of it both come down, so it is quieter wherever the knob stands."
                                     : displayName (id) + " is heard through the knob that brings it in: the knob now brings in "
                                           + (scale < 1.0 ? "less" : "more") + " of it.";
            return result;
        });
        pendingChange.reset();
        pendingOwnLevel = stepped;
        pendingOwnLevelByKnob = true;
        return done;
    }
    if (now <= 0.0 && stepped.kind == commands::ChangeKind::more)
        next = 0.1;
    if (std::abs (next - now) < 1.0e-6)
    {
        // A layer at its top that its own envelope opens ("more body" on a drum) is heard for
        // longer instead: the envelope's decay lets it ring on.
        if (const auto envelope = ownAmplifierEnvelope (host->patch(), id);
            stepped.kind == commands::ChangeKind::more && envelope.isNotEmpty()
            && changeBy ("longer " + envelope.replaceCharacter ('_', ' ') + " decay") == ClauseResult::changed)
        {
            result.reply = displayName (id) + " is already at its full level: " + displayName (envelope)
                           + " now lets it ring longer.";
            result.outcome = Outcome::done;
            return ClauseResult::changed;
        }
        return settled (false, displayName (id) + " is already at its full level.");
    }
    auto level = stepped;
    level.kind = commands::ChangeKind::set;
    level.valueKind = commands::ValueKind::number;
    level.number = std::round (next * 1000.0) / 1000.0;
    level.direction = 0;
    level.strength = 1.0;
    const auto done = runChange (level);
    // A follow-up ("again", "more") runs the request again, another 3 dB from where the level
    // is, rather than setting the value this step reached.
    pendingChange.reset();
    pendingOwnLevel = stepped;
    return done;
}

std::optional<ClauseResult> Cascade::parsedClause (const juce::String& clause, std::optional<commands::Change>& parsed)
{
    parsed = commands::parseChange (clause);
    if (parsed)
    {
        runsAgain (*parsed, clause);
        octavesOfTheArp (*parsed, clause, host->patch());
    }
    if (parsed && parsed->quality)
    {
        // The very words of one of the sound's own directions ("heavier" on a bass whose designer
        // put it under "deeper") are that direction, not the quality the words also name: the
        // designer said what they mean on this sound. A direction of the quality's own name is
        // taken by the quality itself, and so is the quality's own name said ("warmer" stays the
        // warmer quality where a sound lists it under "darker"). A direction is all or nothing, so
        // under a "but not" the quality's strategies, which can keep clear of the second half, go.
        const auto spoken = toLowerCaseText (clause.trim());
        const bool ownName = spoken.replace (" ", "_") == parsed->target;
        for (const auto& d : host->directions())
            if (! keepingAway && ! ownName && d.name != parsed->target && d.phrases.contains (spoken))
            {
                const bool moved = moveDirection (d.name, parsed->strength);
                pendingChange.reset();
                return moved ? ClauseResult::changed : ClauseResult::answered;
            }
        const auto applied = runChange (*parsed);
        const auto names = directionNames();
        juce::String direction;
        if (names.contains (parsed->target))
            direction = parsed->target;
        else if (const auto spoken = toLowerCaseText (clause.trim()).replace (" ", "_"); names.contains (spoken))
            direction = spoken;
        if (applied == ClauseResult::answered && direction.isNotEmpty())
        {
            const double amount = parsed->strength;
            const bool moved = moveDirection (direction, amount);
            pendingChange.reset();
            return moved ? ClauseResult::changed : ClauseResult::answered;
        }
        return applied;
    }
    if (parsed)
    {
        const bool moreOrLess = parsed->kind == commands::ChangeKind::more || parsed->kind == commands::ChangeKind::less;
        if (! moreOrLess || parsed->setting.isNotEmpty() || parsed->target.isNotEmpty() || ! parsed->items.empty())
        {
            const auto applied = runChange (*parsed);
            if (applied == ClauseResult::answered && moreOrLess && parsed->setting.isNotEmpty())
                if (const auto quality = qualityAtLimit (clause))
                    return *quality;
            if (applied == ClauseResult::answered && parsed->setting.isNotEmpty())
                if (const auto own = ownDirectionPhrase (clause, parsed))
                    return *own;
            return applied;
        }
        return std::nullopt;
    }

    // "reverb" alone asks to add it; a switch setting alone ("glide") asks to turn it on.
    if (auto added = commands::parseChange ("add " + clause); added && ! added->quality && added->kind == commands::ChangeKind::add)
    {
        runsAgain (*added, "add " + clause);
        // "brighter string" where the comb is called String: a word that is a module's own name
        // is that module, of whatever kind, not a new one of the kind the word also names.
        // A module of the part's own kind said by its name ("bring the sub back") is the part.
        const auto words = commands::tokenize (clause);
        const auto patch = host->patch();
        const auto addedType = commands::findPart (added->target).getProperty ("type", {}).toString();
        const auto ownModule = [&] (const OwnName& named)
        {
            return addedType.isNotEmpty() && named.ref.module.getProperty ("type", {}).toString() != addedType
                   && findOwnName (words, named.words) >= 0;
        };
        const auto names = ownNamesOf (patch);
        if (std::any_of (names.begin(), names.end(), ownModule))
            return std::nullopt;
        if (added->target.isNotEmpty() && ! added->target.startsWith ("missing:") && added->target != "route")
            return runChange (*added);
        const auto on = languageData().getProperty ("settings", {}).getProperty ("on", {});
        if (added->target.isEmpty() && added->setting.isNotEmpty() && added->valueKind == commands::ValueKind::none
            && on.hasProperty (added->setting))
            return runChange (*added);
    }
    return std::nullopt;
}

std::optional<ClauseResult> Cascade::qualityAtLimit (const juce::String& clause)
{
    // "Less sustain" on a pluck whose sustain is already 0 means a shorter ring: when the
    // setting refused at its limit and the words are also a quality's phrase, the quality runs.
    if (! result.reply.contains (" already "))
        return std::nullopt;
    auto quality = commands::parseQualityRequest (commands::parseQualityWords (clause), false);
    if (! quality)
        return std::nullopt;
    runsAgain (*quality, clause);
    const auto refusal = result;
    const auto applied = runChange (*quality);
    if (applied != ClauseResult::changed)
        result = refusal; // the setting's own sentence says more than the quality's
    return applied == ClauseResult::changed ? applied : ClauseResult::answered;
}

std::optional<ClauseResult> Cascade::ownDirectionPhrase (const juce::String& clause,
                                                         const std::optional<commands::Change>& parsed)
{
    // A sound's own direction may be spoken in setting words ("open the filter" on a keys sound
    // whose brightness is its FM depth): when the setting was refused, the direction whose phrase
    // holds every word of the request runs instead. Otherwise the setting's refusal stands.
    const auto refusal = result;
    const auto moved = directionByMeaning (clause, parsed);
    if (moved == ClauseResult::changed)
    {
        pendingChange.reset();
        return moved;
    }
    result = refusal;
    return std::nullopt;
}

std::optional<ClauseResult> Cascade::directionByMeaning (const juce::String& clause,
                                                         const std::optional<commands::Change>& parsed)
{
    const auto moveBy = [this] (const juce::String& name, double amount)
    { return moveDirection (name, amount) ? ClauseResult::changed : ClauseResult::answered; };
    if (index == nullptr)
        return std::nullopt;
    const auto names = directionNames();
    const double amount = parsed ? parsed->strength : 1.0;

    if (index->ready.load())
    {
        juce::StringArray all;
        for (const auto& p : index->directionPhrases)
            all.addIfNotAlreadyThere (p.name);
        float score = 0.0f, margin = 0.0f;
        const auto name = nearestDirection (*index, clause, all, score, &margin);
        if (name.isEmpty() || score < (parsed ? 0.85f : 0.8f) || margin < 0.08f)
            return std::nullopt;
        const auto qualityName = qualityForDirection (name);
        if (commands::findQuality (qualityName).isObject())
        {
            commands::Change change;
            change.kind = commands::ChangeKind::more;
            change.quality = true;
            change.target = qualityName;
            change.strength = amount;
            const auto applied = runChange (change);
            if (applied == ClauseResult::answered && names.contains (name))
                return moveBy (name, amount);
            return applied;
        }
        if (names.contains (name))
            return moveBy (name, amount);
        return std::nullopt;
    }

    if (names.isEmpty())
        return std::nullopt;
    float score = 0.0f;
    const auto name = nearestDirection (*index, clause, names, score);
    // Without the model a shared word proves nothing about the words that were not shared.
    if (name.isNotEmpty() && score >= 0.5f && usesEveryWord (*index, clause, name))
        return moveBy (name, amount);
    return std::nullopt;
}

//==============================================================================
ClauseResult Cascade::applySteps (const juce::StringArray& steps)
{
    if (steps.size() > maxSteps)
    {
        result.answered = true;
        result.reply = "Up to " + juce::String (maxSteps) + " changes at a time: ask for the others next.";
        result.outcome = Outcome::refused;
        return ClauseResult::answered;
    }

    stepCount = 0;
    const auto start = host->historyPosition();
    const auto requestBefore = host->patch();
    ScopedStepsInProgress inProgress;

    juce::StringArray titles, explanations, notes, paths, failures, heldValues;
    bool movedAgain = false; // a setting the patch had, moved by more than one step
    juce::String lastAdded;
    juce::String lastMoved; // the one module the last step that changed anything moved
    std::optional<RequestResult> firstFailure;

    AsksOfARequest asks;
    int rateWay = 0; // -1 once a step of the request slowed a rate, +1 once one sped a rate up
    for (int n = 1; n <= steps.size(); ++n)
    {
        const auto stepBefore = host->patch();
        const auto text = onTheAdded (steps[n - 1], lastAdded, stepBefore);
        const bool onAdded = lastAdded.isNotEmpty() && text.endsWith (" of " + lastAdded);
        if (asks.saidBefore (text, host->patch()) || madeByAnotherStep (text, steps, host->patch()))
            continue;
        // "the tremolo is too fast, slow it down a bit": the step before slowed the tremolo, and
        // the same words after it say so again of it, not of a tempo nothing may follow here.
        if (rateWay != 0 && tempoAsk (text).direction == rateWay)
            continue;
        auto clause = changeBy (text);
        const auto added = addedModuleId (stepBefore, host->patch(), text);
        if (added.isNotEmpty())
            lastAdded = added;
        // "pattern faster, 1/16": a step that names no module and cannot be placed alone (several
        // modules have a division) says how the module the step before moved is meant; one that
        // finds it so already only said again what that step did.
        if (clause != ClauseResult::changed && ! onAdded && lastMoved.isNotEmpty() && givesAgain (steps[n - 1], lastMoved, paths, host->patch()))
            continue;
        if (clause != ClauseResult::changed && ! onAdded && lastMoved.isNotEmpty())
            if (const auto onMoved = onTheAdded (steps[n - 1], lastMoved, stepBefore); onMoved != text)
            {
                const auto alone = result;
                const auto again = changeBy (onMoved);
                if (again != ClauseResult::changed && result.reply.contains (" is already "))
                    continue;
                if (again == ClauseResult::changed)
                    clause = again;
                else
                    result = alone;
            }

        if (n == 1 && clause == ClauseResult::notUnderstood)
            return ClauseResult::notUnderstood;

        if (clause == ClauseResult::changed)
        {
            asks.remember (text, host->patch());
            const auto record = host->lastCommand();
            const auto title = record.isCommand ? record.title : (index != nullptr ? index->phraseFor (record.name) : record.name);
            // A step that says again what one before it did ("static, no movement at all") moves
            // nothing further: its title would name that change twice.
            bool movedFurther = false;
            for (const auto& p : record.changedPaths)
                movedFurther = movedFurther
                               || juce::JSON::toString (readPatchValue (stepBefore, p)) != juce::JSON::toString (readPatchValue (host->patch(), p));
            if (movedFurther || ! titles.contains (title))
                titles.add (title);
            // A step whose card says nothing adds no sentence: joined as it is, it would leave a
            // space at either end of the request's explanation or two in its middle. Two steps
            // that explain alike (both effects of a rotary slowed) say it once.
            if (const auto text = record.text.trim(); text.isNotEmpty())
                explanations.addIfNotAlreadyThere (text);
            notes.addArray (record.notes);
            lastMoved = onlyModuleMoved (record.changedPaths, host->patch());
            for (const auto& p : record.changedPaths)
            {
                if (! paths.addIfNotAlreadyThere (p) && ! readPatchValue (requestBefore, p).isVoid())
                    movedAgain = true;
                const auto was = readPatchValue (stepBefore, p), now = readPatchValue (host->patch(), p);
                if (p.endsWith (".rate") && isNumber (was) && isNumber (now) && (double) was != (double) now)
                    rateWay = (double) now < (double) was ? -1 : 1;
            }
            continue;
        }

        // "add chorus 40%": the value said with an addition is a step of its own on the added module
        // (or the one the addition turned up), which may have that value already: the addition then
        // did all that was asked.
        if (onAdded && result.reply.contains (" is already "))
        {
            // The card still names the value, or the note length said ("add delay 3/16") looks dropped.
            if (const auto kept = changes::valueAlreadyTitle (result.reply); kept.isNotEmpty())
                titles.add (kept);
            continue;
        }
        // "Less breathy, cleaner tone" on a sound with nothing that distorts: the step asks for
        // what the sound already is, beside a step that did change it. No failure to report.
        if (! titles.isEmpty() && clause == ClauseResult::answered && result.reply.startsWith ("It is already "))
            continue;
        if (clause == ClauseResult::notUnderstood && describesWhatWasExplained (text, explanations))
            continue;
        // "less clangy, more like a glockenspiel": a sound likened to, beside a step that changed
        // this one, is what that step aims at, not a change of its own that failed.
        if (! titles.isEmpty() && clause != ClauseResult::changed && likenedSound (text).isNotEmpty())
            continue;

        if (! firstFailure)
            firstFailure = result;
        // "boost 900 hz by 2db" where the bell already sits at 900 Hz: a value the patch already
        // holds is what was asked, once another step of the request did change something.
        if (clause == ClauseResult::answered)
            if (const auto kept = changes::valueAlreadyTitle (result.reply); kept.isNotEmpty())
            {
                heldValues.add (kept);
                continue;
            }
        failures.add (clause == ClauseResult::notUnderstood ? "Step " + juce::String (n) + " was not understood."
                                                             : result.reply);
        bool laterUsesLast = false;
        for (int k = n; k < steps.size(); ++k)
            laterUsesLast = laterUsesLast || steps[k].contains ("{last}");
        if (laterUsesLast)
            break;
    }

    if (titles.isEmpty())
    {
        if (firstFailure)
            result = *firstFailure;
        return ClauseResult::answered;
    }

    for (int k = heldValues.size(); --k >= 0;)
        titles.insert (0, heldValues[k]);
    inProgress.release();
    if (host->checkRequestLevel())
    {
        notes.addIfNotAlreadyThere ("The master level came down: the output stays clear of the limiter");
        paths.addIfNotAlreadyThere ("master_gain_db");
    }

    stepCount = titles.size();
    // Each step's card names what that step did; a setting that a later step moved on ("thicker,
    // more voices": unison 3 to 5, then 5 to 7) is told from where the request found it to where
    // it left it, or the card would name a value the patch no longer has. (An added effect set by
    // the next step, "add reverb 30%", keeps the steps' own cards.)
    if (movedAgain)
        if (const auto whole = changes::describeAddedAndMoved (requestBefore, host->patch(), host->patch(), paths); whole.isNotEmpty())
            explanations = { whole };
    host->recordCommand (start, requestBefore, titles.joinIntoString (" + "), explanations.joinIntoString (" "), notes,
                         paths);

    failures.removeDuplicates (false);
    result.answered = true;
    if (failures.isEmpty())
    {
        result.reply = {};
        result.outcome = Outcome::plain;
    }
    else
    {
        result.reply = titles.joinIntoString (", ") + " done. " + failures.joinIntoString (" ");
        result.outcome = Outcome::refused;
    }
    return ClauseResult::changed;
}
} // namespace kt
