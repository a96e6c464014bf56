/*
 * Turns one clause of a typed request, English or French, into a hold, tempo, melody or scale
 * request, and carries out the tempo kind on a patch. Each reader splits the clause into words and
 * judges them against fixed lists, so a word missing from a list can change the outcome. The
 * readers keep no state between calls and signal "not mine" with false, an unset recognised flag
 * or an empty optional. The tempo direction read from the clause is what the patch change expects:
 * negative for slower, positive for faster, zero for neither. That change edits a copy of the
 * document and returns either the edited copy with notes or a refusal text.
 */
#include "assistant/pipeline/ClauseKinds.h"
#include "assistant/changes/ModuleEdits.h"
#include "assistant/commands/DocumentQueries.h"
#include "assistant/commands/QualityWords.h"
#include "assistant/commands/RequestParsers.h"
#include "assistant/commands/TempoAndNotes.h"
#include "assistant/commands/Words.h"
#include "patch/DisplayNames.h"
#include "patch/TempoDivisions.h"

#include <cmath>
#include <utility>
#include <vector>

namespace kt
{
namespace
{
// Compares whole words exactly, so inflected forms must be listed or reduced by the caller first.
bool anyOf (const juce::String& word, std::initializer_list<const char*> list)
{
    for (const char* w : list)
        if (word == w)
            return true;
    return false;
}

bool isMakingWord (const juce::String& w)
{
    return anyOf (w, { "generate", "create", "make", "write", "compose", "give", "genere", "generer", "cree", "creer",
                       "ecris", "ecrire", "fais", "faire", "donne" });
}

// Names something made of steps or notes. On its own such a word proves little; melodyRequest
// pairs it with a making word, or needs a melody word as well.
bool isSequenceWord (const juce::String& w)
{
    return anyOf (w, { "pattern", "sequence", "bassline", "melody", "riff", "line", "arpege", "melodie", "motif",
                       "arpeggio", "ligne" });
}

// These words let a melody clause run longer than four words, since they show that a change is
// wanted and the melody is not just being mentioned.
bool isRenewalWord (const juce::String& w)
{
    return anyOf (w, { "add", "change", "new", "another", "rewrite", "redo", "put", "ajoute", "ajouter", "changer",
                       "nouvelle", "autre", "refais" });
}

bool isMelodyWord (const juce::String& w)
{
    return anyOf (w, { "melody", "melodie", "riff", "bassline", "tune", "motif" });
}

// A clause with one of these is about a sound control or drums, so "sequence" in it no longer
// counts as a line of notes.
bool isShapeWord (const juce::String& w)
{
    return anyOf (w, { "shapes", "shape", "cutoff", "filter", "volume", "gate", "fm", "rhythm", "drums", "drum", "lfo",
                       "sequencer", "accents", "accent" });
}

// Words that go with pitching a sound. They matter only next to "tune": "tune up an octave" must
// not ask for new notes.
bool isPitchWord (const juce::String& w)
{
    return anyOf (w, { "down", "up", "semitone", "out", "octave", "semitones", "cent", "octaves", "st", "cents",
                       "higher", "fine", "sharp", "lower", "to", "flat", "osc", "by", "oscillators", "oscillator" });
}

// The melody style: the first entry found as the start of a word of the padded clause.
int melodyStyle (const juce::String& padded)
{
    // Order decides when several styles match: "acid bass" gives 1, not 0, and "random melody"
    // gives 4, not 3. Entries have no trailing space when searched, so "arp" also finds "arpeggio"
    // and "bass" finds "bassline".
    static const std::vector<std::pair<int, juce::StringArray>> styles {
        { 1, { "acid" } },
        { 2, { "arp", "arpege" } },
        { 4, { "random", "aleatoire", "hasard" } },
        { 0, { "bass", "basse", "rolling", "roulante" } },
        { 3, { "melody", "melod", "melodie", "phrase" } },
    };
    for (const auto& [style, entries] : styles)
        for (const auto& e : entries)
            if (padded.contains (" " + e))
                return style;
    return -1;
}

// Unlike melodyStyle, this needs a space on both sides, so phrases match as whole words only. The
// caller must pad the text at both ends, or a phrase at the edge is missed.
bool paddedHasAny (const juce::String& padded, std::initializer_list<const char*> phrases)
{
    for (const char* p : phrases)
        if (padded.contains (" " + juce::String (p) + " "))
            return true;
    return false;
}

// The vocabulary of a scale request that names no scale or root, such as "try another scale". One
// word from outside, as in "scale the filter", keeps such a clause from counting.
const juce::StringArray& scaleWordsAllowed()
{
    static const juce::StringArray words { "d", "of", "de", "scale", "scales", "gamme", "change", "changer", "the",
                                           "la", "another", "autre", "une", "a", "new", "nouvelle", "different",
                                           "random", "other", "try", "set", "use", "to", "in", "en", "please",
                                           "switch", "mets", "met" };
    return words;
}

// The vocabulary for a clause that names a scale without saying "scale". Every word must be in it,
// so "make it d minor" passes while "make the bass minor" does not. A scale name added to
// findScaleName needs its words here too.
const juce::StringArray& scaleText()
{
    static const juce::StringArray words = juce::StringArray::fromTokens (
        "harmonic minor pentatonic major minor dorian phrygian lydian mixolydian blues chromatic harmonique "
        "pentatonique majeur majeure mineur mineure dorien phrygien lydien mixolydien chromatique in en to the a c d "
        "e f g b do re mi fa sol la si sharp flat diese bemol c# d# f# g# a# eb ab bb db gb make it switch go change "
        "changer passe mets put set please",
        " ", "");
    return words;
}

bool containsAny (const juce::StringArray& words, std::initializer_list<const char*> list)
{
    for (const char* w : list)
        if (words.contains (w))
            return true;
    return false;
}

// The division the player moves to: the exact half or double when the table has it, else the
// nearest division in the asked direction; -1 when there is none that way.
int nextDivision (int from, double factor)
{
    // The index is used unchecked, so from must be a valid table position; changeTempo skips
    // unknown names before calling.
    const auto& table = tempoDivisions();
    const double current = table[(size_t) from].beats;
    const double target = current * factor;
    int exact = -1;
    // The tolerance absorbs rounding in fractional beat lengths. When several entries have the
    // same length, the last one wins.
    for (size_t i = 0; i < table.size(); ++i)
        if (std::abs (table[i].beats - target) < 1.0e-6)
            exact = (int) i;
    if (exact >= 0)
        return exact;

    int best = -1;
    for (size_t i = 0; i < table.size(); ++i)
    {
        const double beats = table[i].beats;
        // A factor below 1 looks for shorter divisions, otherwise longer ones. The margin also
        // shuts out the current division and others of equal length, so a move always changes the
        // speed.
        const bool thatWay = factor < 1.0 ? beats < current - 1.0e-9 : beats > current + 1.0e-9;
        if (! thatWay)
            continue;
        // With current 1 beat and target 2, entries of 1.5 and 2.5 are equally far from the
        // target; 1.5 wins because it lies 0.5 from the current division rather than 1.5.
        const double distance = std::abs (beats - target);
        // On equal distance the smaller step from the current division wins.
        if (best < 0 || distance < std::abs (table[(size_t) best].beats - target) - 1.0e-9
            || (std::abs (distance - std::abs (table[(size_t) best].beats - target)) <= 1.0e-9
                && std::abs (beats - current) < std::abs (table[(size_t) best].beats - current)))
            best = (int) i;
    }
    return best;
}

int lastDivisionNamed (const juce::String& name)
{
    // Searches the whole table and keeps the last match, giving -1 for an empty or unknown name.
    const auto& table = tempoDivisions();
    int found = -1;
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].name == name)
            found = (int) i;
    return found;
}
} // namespace

bool isHoldRequest (const juce::String& clause)
{
    // The whole clause must equal one of these phrases; "hold on a second" is therefore not a hold
    // request.
    const auto joined = commands::splitRequestWords (clause).joinIntoString (" ");
    return joined == "hold" || joined == "hold on" || joined == "hold off" || joined == "hold the notes"
           || joined == "turn on hold";
}

TempoAsk tempoAsk (const juce::String& clause)
{
    TempoAsk ask;
    // The clause is kept as typed if it already parses as a tempo request. Otherwise the words
    // from parseQualityWords get a second chance, and ask.text records whichever wording was used.
    ask.text = commands::parseTempoRequest (clause).recognised
                   ? clause
                   : commands::parseQualityWords (clause).joinIntoString (" ");
    const auto request = commands::parseTempoRequest (ask.text);
    ask.recognised = request.recognised;
    ask.direction = request.recognised ? request.direction : 0;
    return ask;
}

std::optional<changes::SequenceSpec> melodyRequest (const juce::String& clause)
{
    const auto words = commands::splitRequestWords (clause);
    if (words.isEmpty())
        return std::nullopt;

    // These two flags need the whole clause before the next loop starts, because a word late in
    // the clause can change the meaning of an earlier "sequence" or "tune".
    bool shape = false, number = false;
    for (const auto& w : words)
    {
        shape = shape || isShapeWord (w);
        number = number || isPitchWord (w) || w.containsAnyOf ("0123456789-+");
    }
    bool making = false, sequence = false, renewal = false, melody = false;
    // "tune it donw", "tune the body": "tune" before what it acts on is the verb that pitches the
    // sound, however the way up or down is typed; "a tune", "new tune" is a line of notes.
    static const juce::StringArray tunedObjects { "it", "this", "that", "the", "them", "everything", "its", "my", "all" };
    for (int i = 0; i < words.size(); ++i)
    {
        const auto& w = words[i];
        auto stem = w;
        // Every trailing s is dropped so plurals match the singular lists: "melodies" becomes
        // "melodie" and "riffs" becomes "riff". The unstripped word is tested as well.
        while (stem.endsWithChar ('s'))
            stem = stem.dropLastCharacters (1);
        making = making || isMakingWord (w);
        sequence = sequence || isSequenceWord (w) || isSequenceWord (stem);
        renewal = renewal || isRenewalWord (w);
        const bool tuneVerb = w == "tune" && i + 1 < words.size() && tunedObjects.contains (words[i + 1]);
        if ((isMelodyWord (w) || isMelodyWord (stem)) && ! (stem == "tune" && number) && ! tuneVerb)
            melody = true;
        // "sequence" is not in the melody list, so "new sequence" counts as melody only here, and
        // only when no shape word is present.
        if (stem == "sequence" && ! shape)
            melody = true;
    }
    // Two ways in: a making word with a sequence word at any length, or a melody word in a clause
    // that is short or asks for renewal. "bassline" alone passes; "the melody sounds too thin now"
    // has six words and no renewal word, so it is rejected.
    if (! ((making && sequence) || (melody && (renewal || words.size() <= 4))))
        return std::nullopt;
    // "the gate pattern is too busy": the pattern of a gate or of the filter is a shape
    // sequencer's steps, not a line of notes.
    if (shape && ! melody)
        return std::nullopt;
    // "sequence at 1/8 instead": a note length said of the sequence is its speed, not new notes.
    if (! making)
        for (const auto& w : words)
            if (commands::isFractionWord (w))
                return std::nullopt;

    changes::SequenceSpec spec;
    int position = -1;
    spec.scale = findScaleName (words, position);
    spec.root = commands::parseNoteName (words, position);
    // The outer spaces let the phrase tests match the first and last words like those in the
    // middle.
    const auto padded = " " + words.joinIntoString (" ") + " ";
    spec.style = melodyStyle (padded);
    spec.range = paddedHasAny (padded, { "tight", "narrow", "small range", "a fifth", "une quinte", "etroit", "serre" })
                     ? 7
                     : 12;
    spec.widerAsked = paddedHasAny (padded, { "2 octaves", "two octaves", "3 octaves", "three octaves", "trois octaves",
                                              "deux octaves" });
    spec.rootShare = -1.0f;
    spec.seed = 0;
    return spec;
}

std::optional<ScaleAsk> scaleRequest (const juce::String& clause)
{
    const auto words = commands::splitRequestWords (clause);
    if (words.isEmpty())
        return std::nullopt;
    // Both lookups require a position to write to, but only the returned scale and root are used
    // here; -1 in either means it was not named.
    int position = -1;
    ScaleAsk ask;
    ask.scale = findScaleName (words, position);
    ask.root = commands::parseNoteName (words, position);

    bool isRequest = false;
    if (containsAny (words, { "scale", "scales", "gamme", "key" }))
    {
        bool allAllowed = true;
        for (const auto& w : words)
            allAllowed = allAllowed && scaleWordsAllowed().contains (w);
        // "key" alone is not enough: it needs a scale name beside it. With "scale" or "gamme", a
        // named scale or root suffices, and failing both, the clause may hold only allowed words.
        // "change the scale" thus passes with scale and root both unset.
        isRequest = (containsAny (words, { "scale", "scales", "gamme" }) || ask.scale >= 0)
                    && (ask.scale >= 0 || ask.root >= 0 || allAllowed);
    }
    else if (ask.scale >= 0)
    {
        isRequest = true;
        for (const auto& w : words)
            isRequest = isRequest && scaleText().contains (w);
    }
    if (! isRequest)
        return std::nullopt;
    return ask;
}

bool isPipelineClause (const juce::String& clause)
{
    // Must cover the same four kinds as readClauseKinds; a kind added to one belongs in the other.
    // Evaluation stops at the first reader that accepts.
    return isHoldRequest (clause) || tempoAsk (clause).recognised || melodyRequest (clause).has_value()
           || scaleRequest (clause).has_value();
}

ClauseKinds readClauseKinds (const juce::String& clause)
{
    // Kinds are read independently, so more than one may be set for a clause. The values are
    // positional and must follow the order ClauseKinds expects.
    return { isHoldRequest (clause), tempoAsk (clause), melodyRequest (clause), scaleRequest (clause) };
}

int findScaleName (const juce::StringArray& words, int& position)
{
    // Searched from the top, so longer names must stay above the shorter ones they contain: with
    // "minor" first, "harmonic minor" would return 2 instead of 7.
    static const std::vector<std::pair<juce::String, int>> names {
        { "harmonic minor", 7 },       { "minor harmonic", 7 },       { "mineur harmonique", 7 },
        { "minor pentatonic", 8 },     { "pentatonic minor", 8 },     { "pentatonique mineure", 8 },
        { "pentatonique mineur", 8 },  { "major pentatonic", 9 },     { "pentatonic major", 9 },
        { "pentatonique majeure", 9 }, { "pentatonique majeur", 9 },  { "pentatonic", 8 },
        { "pentatonique", 8 },         { "major", 1 },                { "majeur", 1 },
        { "majeure", 1 },              { "minor", 2 },                { "mineur", 2 },
        { "mineure", 2 },              { "dorian", 3 },               { "dorien", 3 },
        { "phrygian", 4 },             { "phrygien", 4 },             { "lydian", 5 },
        { "lydien", 5 },               { "mixolydian", 6 },           { "mixolydien", 6 },
        { "blues", 10 },               { "chromatic", 11 },           { "chromatique", 11 },
    };
    const auto padded = " " + words.joinIntoString (" ") + " ";
    for (const auto& [name, scale] : names)
    {
        const int at = padded.indexOf (" " + name + " ");
        if (at < 0)
            continue;
        const auto before = padded.substring (0, at).trim();
        // Position is the word index where the name starts. For "d harmonic minor" the text before
        // the match is "d", one token, so position is 1.
        position = before.isEmpty() ? 0 : juce::StringArray::fromTokens (before, " ", "").size();
        return scale;
    }
    position = -1;
    return -1;
}

changes::ChangeResult changeTempo (const juce::var& document, int direction, const juce::String& player)
{
    if (direction == 0)
        return changes::refuse ("The tempo follows your DAW (or the TEMPO field in the Standalone). To play this "
                                 "patch slower or faster against it, say \"slow down\" or \"faster\".");
    auto copy = changes::copyDocument (document);
    if (! copy.isObject())
        return changes::refuse ("Not a patch.");

    const bool slower = direction < 0;
    // The factor applies to step length, not speed: slower doubles the beats per step, faster
    // halves them.
    const double factor = slower ? 2.0 : 0.5;
    changes::ChangeResult result;
    // The result takes the copy before any edits; the loop then changes modules inside that same
    // object, leaving the caller's document alone.
    result.patch = copy;
    juce::StringArray lines;
    bool atLimit = false, lfoChanged = false;
    const auto& table = tempoDivisions();

    for (const char* type : { "arp", "seq", "shapes", "lfo" })
    {
        // An empty player means all four types; otherwise only the named type is touched.
        if (player.isNotEmpty() && player != type)
            continue;
        for (const auto& ref : commands::modulesOfType (copy, type))
        {
            // An LFO that is not synced does not run on its division, so changing it would report
            // an edit with no effect on speed.
            if (juce::String (type) == "lfo" && commands::paramValueText (ref, "sync") != "true")
                continue;
            const auto oldName = commands::paramValueText (ref, "division");
            const int from = lastDivisionNamed (oldName);
            if (from < 0)
                continue;
            const int to = nextDivision (from, factor);
            if (to < 0)
            {
                // Remembered rather than returned, since another module may still have room to
                // move. It matters only if nothing at all was changed.
                atLimit = true;
                continue;
            }
            const auto& newName = table[(size_t) to].name;
            changes::setModuleParam (ref.module, "division", newName, {});
            const auto id = ref.module.getProperty ("id", {}).toString();
            result.addPath (id + ".division");
            lines.add (displayName (id) + " " + oldName + " -> " + newName);
            lfoChanged = lfoChanged || juce::String (type) == "lfo";
        }
    }

    // One changed module is enough for success, even if others were already at their limit; the
    // notes list just those that moved.
    if (! lines.isEmpty())
    {
        result.title = slower ? "Half speed" : "Double speed";
        result.explanation = juce::String (slower ? "Twice as slow" : "Twice as fast") + " against the tempo: every "
                             + (lfoChanged ? "step and every LFO cycle" : "step") + " lasts "
                             + (slower ? "twice as long" : "half as long") + ". The tempo itself follows your DAW.";
        result.notes = lines;
        return result;
    }
    // Tested before the "nothing here" refusals, because reaching a limit proves that a matching
    // module exists.
    if (atLimit)
        return changes::refuse (slower ? "It already plays as slowly as it can." : "It already plays as fast as it can.");
    if (player == "shapes")
        return changes::refuse ("This patch has no shape sequencer: say \"add shape sequencer\".");
    if (player.isNotEmpty())
        return changes::refuse ("This patch has no arpeggiator: turn on ARP in the Playing bar.");
    return changes::refuse ("Nothing in this patch plays in time: no arpeggiator, sequencer or LFO follows the tempo. "
                             "The tempo itself follows your DAW (or the TEMPO field in the Standalone).");
}
} // namespace kt
