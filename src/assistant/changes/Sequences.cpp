/*
 * Writes 16-step melodies into a patch's step sequencer and moves existing steps onto another
 * scale. generateSequence works on a copy, finds the sequencer or has preparePatch add one, lists
 * the scale notes in range, lets a style function choose the steps and then has shareRoot adjust
 * how many sit on the root. Notes are whole semitones from the played key until writeSteps stores
 * them as octaves. The styles share one random generator through Writer, so adding or moving a
 * draw changes the notes that follow. quantizeToScale reuses the same search and writing, and
 * hands a sequencer with empty steps to generateSequence.
 */
#include "assistant/changes/Sequences.h"

#include "assistant/changes/Cables.h"
#include "assistant/changes/ChangeRandom.h"
#include "assistant/changes/Dispatcher.h"
#include "assistant/changes/ModuleEdits.h"
#include "assistant/changes/ModuleQueries.h"
#include "assistant/changes/RouteEdits.h"
#include "assistant/changes/ShapeSequencer.h"
#include "assistant/commands/RequestParsers.h"
#include "dsp/blocks/ScaleQuantizer.h"
#include "patch/DisplayNames.h"
#include "patch/ModuleDesc.h"
#include "patch/UnicodeText.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kt::changes
{
namespace
{
// The values index sequenceStyleNames(), and tests such as style <= arp rely on the order: the
// first three styles stay at or above the root.
enum Style : int
{
    rollingBass = 0,
    acid = 1,
    arp = 2,
    melodic = 3,
    randomInScale = 4
};

using Steps = std::array<int, 16>;

int pitchClass (int semitones)
{
    // In C++ -3 % 12 is -3, so 12 is added before the second modulo: the result is 9.
    return ((semitones % 12) + 12) % 12;
}

bool inScale (int scale, int semitones)
{
    // Bit n of the mask stands for the note n semitones above the root; the shift binds tighter
    // than the &.
    return (scaleMask (scale) >> pitchClass (semitones) & 1) != 0;
}

int roundHalfEven (double value)
{
    return (int) std::nearbyint (value); // the default rounding mode takes halves to even
}

double toOctaves (int semitones)
{
    // Three decimals are kept: 7 semitones are 0.58333 octaves, stored as 0.583.
    return std::round (semitones / 12.0 * 1000.0) / 1000.0;
}

// "+0.583", "0", "-0.25": a stored step as the reply lists it.
juce::String stepText (double octaves)
{
    auto text = juce::String (octaves, 3);
    while (text.containsChar ('.') && text.endsWithChar ('0'))
        text = text.dropLastCharacters (1);
    if (text.endsWithChar ('.'))
        text = text.dropLastCharacters (1);
    if (text == "-0")
        text = "0";
    // A negative number prints its own sign, so just the plus has to be added.
    return octaves > 0.0 ? "+" + text : text;
}

// Gives -1 for an unknown name; generateSequence then falls back on its default scale.
int scaleIndexOf (const juce::String& name)
{
    return scaleNames().indexOf (name);
}

// A stored number, 0 when it is not finite (a document may hold anything).
double finiteOrZero (double value)
{
    return std::isfinite (value) ? value : 0.0;
}

// Everything a style needs to build its 16 steps.
struct Writer
{
    int scale = 2;
    int low = 0;
    int top = 0;
    std::vector<int> notes;
    juce::Random& random;

    int count() const { return (int) notes.size(); }
    // The index is clamped, so a walk past either end repeats the end note.
    int at (int index) const { return notes[(size_t) juce::jlimit (0, count() - 1, index)]; }
    int nearest (int value) const { return notes[(size_t) nearestValueIndex (notes, value)]; }
    int indexOf (int value) const { return nearestValueIndex (notes, value); }
    int degree (int d) const { return scaleDegree (scale, d); }
};

// The four beats (steps 1, 5, 9, 13) keep the root from the zero-initialised array. Each other
// step draws the octave (45%), degree 4 (25%), degree 2 (15%) or degree 1 (15%).
Steps rollingBassSteps (Writer& w)
{
    Steps steps {};
    for (int i = 0; i < 16; ++i)
    {
        if (i % 4 == 0)
            continue;
        const float r = w.random.nextFloat();
        const int target = r < 0.45f ? 12 : r < 0.7f ? w.degree (4) : r < 0.85f ? w.degree (2) : w.degree (1);
        // In the narrow range 12 is out of reach, and nearest() turns the octave into the highest
        // note in the list.
        steps[(size_t) i] = w.nearest (target);
    }
    return steps;
}

// A random walk over the note list with pulls back to the root. A beat returns to the root with
// 80% chance and restarts the walk there; another step walks on with 75% chance or else leaps.
Steps acidSteps (Writer& w)
{
    Steps steps {};
    int walk = w.indexOf (0);
    int previous = 0;
    for (int i = 0; i < 16; ++i)
    {
        bool onRoot = false;
        if (i % 4 == 0 && w.random.nextFloat() < 0.8f)
        {
            onRoot = true;
            steps[(size_t) i] = 0;
            walk = w.indexOf (0);
        }
        if (! onRoot)
        {
            if (w.random.nextFloat() >= 0.25f)
            {
                // nextInt (7) - 3 moves by -3 to +3 places in the note list, not semitones.
                walk = juce::jlimit (0, w.count() - 1, walk + w.random.nextInt (7) - 3);
                // A leap leaves walk untouched, so the line later resumes from where it was before
                // the leap.
                steps[(size_t) i] = w.at (walk);
            }
            else
                steps[(size_t) i] = previous < 12 ? w.nearest (12) : w.nearest (0);
        }
        previous = steps[(size_t) i];
    }
    return steps;
}

// Plays the notes of the range whose pitch class is degree 0, 2 or 4. With 0, 3, 7, 12 the first
// eight steps climb 0 3 7 12 twice; the second eight repeat that or fall 12 7 3 0 twice.
Steps arpSteps (Writer& w)
{
    const int classes[] = { 0, pitchClass (w.degree (2)), pitchClass (w.degree (4)) };
    std::vector<int> chord;
    for (int note : w.notes)
        if (std::find (std::begin (classes), std::end (classes), pitchClass (note)) != std::end (classes))
            chord.push_back (note);
    const auto root = std::find (chord.begin(), chord.end(), 0);
    const int i0 = root == chord.end() ? 0 : (int) (root - chord.begin());
    // Counts the chord notes from the root upwards, at most 7 and at least 1, so that k % span
    // below has a valid divisor.
    const int span = std::max (1, std::min (7, (int) chord.size() - i0));
    auto tone = [&chord] (int position) { return chord.empty() ? 0 : chord[(size_t) juce::jlimit (0, (int) chord.size() - 1, position)]; };
    const bool upward = w.random.nextFloat() >= 0.5f;
    Steps steps {};
    for (int k = 0; k < 16; ++k)
        steps[(size_t) k] = (k < 8 || upward) ? tone (i0 + k % span) : tone (i0 + span - 1 - k % span);
    return steps;
}

// Builds a four-note motif and lays it out four times: as it is, shifted by one or two scale
// notes, lifted, and as it is again. A few steps are then varied, and the last one returns to the
// root.
Steps melodicSteps (Writer& w)
{
    const int start[] = { 0, w.degree (2), w.degree (4) };
    int index = w.indexOf (start[w.random.nextInt (3)]);
    std::array<int, 4> motif {};
    motif[0] = w.at (index);
    const int n = w.count();
    for (int k = 1; k < 4; ++k)
    {
        int jump = w.random.nextInt (7) - 3;
        if (w.random.nextFloat() < 0.15f)
            jump = w.random.nextBool() ? 4 : -4;
        int next = index + jump;
        // A jump that would leave the list is turned round; the clamp below covers a list too
        // short for either direction.
        if (next < 0 || next >= n)
            next = index - jump;
        index = juce::jlimit (0, n - 1, next);
        motif[(size_t) k] = w.at (index);
    }

    std::array<int, 4> positions {};
    // Shift and lift count places in the note list, so the moved copies stay in the scale.
    for (size_t k = 0; k < 4; ++k)
        positions[k] = w.indexOf (motif[k]);
    const int highest = std::max (0, *std::max_element (positions.begin(), positions.end()));
    const int lowest = std::min (n, *std::min_element (positions.begin(), positions.end()));
    int shift = (w.random.nextBool() ? 1 : -1) * (1 + w.random.nextInt (2));
    // With 15 notes and the highest motif note at index 14, a shift of +1 would reach 15, so it
    // becomes -1. If that does not fit either, at() clamps the note.
    if (shift + highest >= n || shift + lowest < 0)
        shift = -shift;

    const int octaveSize = (int) scaleNotes (w.scale, 0, 11).size();
    // Takes the largest lift that still fits under the top. With 9 notes, a seven-note scale and
    // highest = 4, an octave needs index 11 and fails, while 4 + 4 = 8 fits.
    const int lift = highest + octaveSize < n ? octaveSize : highest + 4 < n ? 4 : highest + 2 < n ? 2 : 0;

    Steps steps {};
    for (size_t k = 0; k < 4; ++k)
    {
        steps[k] = motif[k];
        steps[4 + k] = w.at (positions[k] + shift);
        steps[8 + k] = w.at (positions[k] + lift);
        steps[12 + k] = motif[k];
    }
    // These offsets are semitones, so nearest() has to bring the result back to a scale note.
    steps[6] = w.random.nextBool() ? w.nearest (steps[6] + 2) : w.nearest (steps[6] - 2);
    steps[7] = w.random.nextBool() ? w.nearest (w.degree (4)) : w.nearest (w.degree (2));
    steps[13] = w.random.nextBool() ? w.nearest (motif[1] + 3) : w.nearest (motif[1] - 3);
    // Chooses the way into the closing root. The default case replaces the step 14 note drawn just
    // above and walks down by degree 2, degree 1 and the root.
    switch (w.random.nextInt (4))
    {
        case 0: steps[14] = w.nearest (w.degree (1)); break;
        case 1: steps[14] = w.nearest (w.degree (-1)); break;
        case 2: steps[14] = w.nearest (w.degree (4)); break;
        default:
            steps[13] = w.nearest (w.degree (2));
            steps[14] = w.nearest (w.degree (1));
            break;
    }
    steps[15] = 0;
    return steps;
}

Steps randomSteps (Writer& w)
{
    Steps steps {};
    // Each listed note has the same chance, and repeats are allowed.
    for (auto& step : steps)
        step = w.at (w.random.nextInt (w.count()));
    return steps;
}

// Puts the first share of the style's step order on the root and moves every other root step
// to the octave or the scale note next to the root.
void shareRoot (Steps& steps, Writer& w, int style, float share)
{
    // Both orders name each step index once. The melodic one puts the last step second, so a small
    // share still gives a phrase that begins and ends on the root.
    static constexpr int melodicOrder[16] = { 0, 15, 8, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13 };
    static constexpr int otherOrder[16] = { 0, 8, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15 };
    const auto* order = style == melodic ? melodicOrder : otherOrder;
    // The default shares give 0.25 * 16 = 4 root steps, which are the four beats, and for melodic
    // 0.1 * 16 = 1.6, rounded to 2: the first and last step.
    const int onRoot = roundHalfEven (share * 16.0);
    for (int k = 0; k < 16; ++k)
    {
        auto& step = steps[(size_t) order[k]];
        if (k < onRoot)
        {
            step = 0;
            continue;
        }
        if (step != 0)
            continue;
        // The range ends at 12 at most, so a top above 11 means that 12 itself is in the list. The
        // arp style takes the octave without a draw.
        if (style <= arp && w.top > 11 && (style == arp || w.random.nextFloat() < 0.6f))
        {
            step = 12;
            continue;
        }
        const int zero = w.indexOf (0);
        // When the root is the lowest note, as in the first three styles, below is false and no
        // coin is tossed: the step goes to the next note up.
        const bool inside = zero + 1 < w.count();
        const bool below = zero > 0 && (! inside || ! w.random.nextBool());
        step = w.at (below ? zero - 1 : zero + 1);
    }
}

// Adds what a melody needs to play: a sequencer on the pitch, no arpeggiator over it, held
// envelopes and a shape sequencer that starts each step again. Fills `prepared` with what it did.
ChangeResult preparePatch (const juce::var& document, ChangeResult& prepared)
{
    Change addSequencer;
    addSequencer.target = "sequencer";
    prepared = dispatchChange (document, addSequencer);
    if (prepared.refused())
        return prepared;
    // Falls back on the given document when the reply carries no patch object. From here on patch
    // is the current state and prepared collects texts and paths, so the caller must take the
    // patch from the returned result, not from prepared.
    auto patch = isDocumentObject (prepared.patch) ? prepared.patch : document;

    if (hasModuleOfType (patch, "arp"))
    {
        Change removeArp;
        removeArp.kind = ChangeKind::remove;
        removeArp.target = "arp";
        const auto removed = dispatchChange (patch, removeArp);
        // The step is optional: if the removal changes nothing, the work goes on with the patch as
        // it was.
        if (removed.changed())
        {
            patch = removed.patch;
            prepared.addPaths (removed.changedPaths);
            prepared.notes.add ("The arpeggiator is taken out: it would play over the melody.");
        }
    }
    for (const auto& envelope : modulesOfType (patch, "env"))
    {
        const auto id = objectId (envelope.module);
        // Written as a negated "less than", so a sustain that is not a number is skipped along
        // with those already at 0.8 or more.
        if (! findLevelRoute (patch, id) || ! (paramValue (envelope, "sustain") < 0.8))
            continue;
        setModuleParam (envelope.module, "sustain", 0.8, "Held: the melody plays as long as the key is down.");
        prepared.addPath (id + ".sustain");
        prepared.notes.add (displayName (id) + " is held, so the melody plays as long as the key.");
    }
    // Checked on the current patch, so an existing shape sequencer on the volume is not doubled.
    if (! findVolumeShapes (patch).isValid())
    {
        Change addShapes;
        addShapes.target = "shapes";
        const auto added = dispatchChange (patch, addShapes);
        if (added.changed())
        {
            patch = added.patch;
            prepared.addPaths (added.changedPaths);
            prepared.notes.add ("A shape sequencer on the volume starts each step again, like a new note.");
        }
    }
    ChangeResult ready;
    ready.patch = patch;
    return ready;
}

// Every route from the sequencer into a pitch plays one step unit as an octave.
void setPitchAmounts (const juce::var& document, const juce::String& sequencerId)
{
    // Twelve stands unless the osc pitch description has scale 1; then a quarter of its span is
    // used, so a span of 48 also gives 12.
    double amount = 12.0;
    if (const auto* pitch = findParamDesc ("osc", "pitch", 0); pitch != nullptr && pitch->scale == 1)
        amount = pitch->span() / 4.0;
    if (const auto* routes = documentArray (document, "modulations"))
        for (const auto& route : *routes)
            if (route.getProperty ("from", {}).toString() == sequencerId
                && route.getProperty ("to", {}).toString().endsWith (".pitch")
                && std::abs ((double) route.getProperty ("amount", 0.0) - 12.0) > 1.0e-6)
                setAmount (route, amount);
}

// Writes the steps (semitones) into the sequencer; the step texts, in order.
juce::StringArray writeSteps (ChangeResult& result, const ModuleRef& sequencer, const int* semitones, int count)
{
    const auto id = objectId (sequencer.module);
    juce::StringArray texts;
    for (int i = 0; i < count; ++i)
    {
        const double octaves = toOctaves (semitones[i]);
        // Parameter names count from 1 while the array counts from 0: semitones[0] goes to
        // "step1".
        setModuleParam (sequencer.module, "step" + juce::String (i + 1), octaves, {});
        result.addPath (id + ".step" + juce::String (i + 1));
        texts.add (stepText (octaves));
    }
    return texts;
}
} // namespace

// The order has to match the Style values, which index this list.
const juce::StringArray& sequenceStyleNames()
{
    static const juce::StringArray names { "Rolling bass", "Acid", "Arp", "Melodic", "Random in scale" };
    return names;
}

// Both ends are included and the result is ascending, which Writer relies on. With 0 to 11 it
// gives the pitch classes of one octave.
std::vector<int> scaleNotes (int scale, int low, int high)
{
    std::vector<int> notes;
    for (int m = low; m <= high; ++m)
        if (inScale (scale, m))
            notes.push_back (m);
    return notes;
}

// Degrees count from 0 and may be negative or pass the octave. For the classes 0 2 3 5 7 8 10,
// degree 4 is 7, degree 7 is 12, and degree -1 falls in octave -1 at index 6: -12 + 10 = -2.
int scaleDegree (int scale, int degree)
{
    const auto classes = scaleNotes (scale, 0, 11);
    const int n = (int) classes.size();
    if (n == 0)
        return 0;
    const int octave = (int) std::floor ((double) degree / n);
    return 12 * octave + classes[(size_t) (degree - n * octave)];
}

// On a tie the earlier entry stays: 6 between 5 and 7 gives the index of 5. An empty list also
// returns 0, so callers must not index with it blindly.
int nearestValueIndex (const std::vector<int>& values, int value)
{
    int best = 0;
    for (int i = 1; i < (int) values.size(); ++i)
        if (std::abs (values[(size_t) i] - value) < std::abs (values[(size_t) best] - value))
            best = i;
    return best;
}

ChangeResult generateSequence (const juce::var& document, const SequenceSpec& spec)
{
    auto working = copyDocument (document);
    if (! isDocumentObject (working))
        return refuse ("Not a patch.");
    auto sequencer = findMelodySequencer (working, spec.sequencer);
    // A sequencer asked for by name is not replaced by a new one; without a name, a missing
    // sequencer is added below.
    if (spec.sequencer.isNotEmpty() && ! sequencer.isValid())
        return refuse ("No sequencer \"" + spec.sequencer + "\" in this patch.");

    ChangeResult prepared;
    if (! sequencer.isValid())
    {
        const auto ready = preparePatch (working, prepared);
        if (ready.refused())
            return ready;
        working = ready.patch;
        // Looked up again because working is now another document, and the handle must point into
        // it.
        sequencer = findMelodySequencer (working, {});
        if (! sequencer.isValid())
            return refuse ("This patch has no step sequencer on a pitch to write the notes into.");
    }

    int scale = spec.scale >= 0 ? spec.scale : scaleIndexOf (paramValueText (sequencer, "scale"));
    // Covers an unknown name (-1) as well as index 0: neither is used to write a melody.
    if (scale <= 0)
        scale = 2;
    scale = std::min (scale, 11);
    const int style = spec.style < 0 ? melodic : std::min (spec.style, (int) randomInScale);
    const bool wide = spec.range > 7;
    const int high = wide ? 12 : 7;
    // The bass, acid and arp styles start at the root; the others reach as far below it as above.
    const int low = style <= arp ? 0 : (wide ? -12 : -7);
    const float share = spec.rootShare >= 0.0f ? std::min (spec.rootShare, 1.0f) : (style == melodic ? 0.1f : 0.25f);

    auto random = randomFor (spec.seed);
    Writer w { scale, low, 0, scaleNotes (scale, low, high), random };
    // The list is ascending, so its last entry is the highest playable note, which can be below
    // high.
    w.top = w.notes.back();
    Steps steps {};
    switch (style)
    {
        case rollingBass: steps = rollingBassSteps (w); break;
        case acid: steps = acidSteps (w); break;
        case arp: steps = arpSteps (w); break;
        case melodic: steps = melodicSteps (w); break;
        default: steps = randomSteps (w); break;
    }
    for (auto& step : steps)
        step = juce::jlimit (low, w.top, step);
    // Runs after the style, because the share of root steps is counted over the finished sequence.
    shareRoot (steps, w, style, share);

    ChangeResult result;
    result.patch = working;
    const auto scaleName = scaleNames()[scale];
    setModuleParam (sequencer.module, "steps", 16, {});
    setModuleParam (sequencer.module, "quantize", true, {});
    setModuleParam (sequencer.module, "scale", scaleName, {});
    if (auto* object = sequencer.module.getDynamicObject())
    {
        const auto why = object->getProperty ("why").toString();
        // Cuts that remark and all text after it, since the steps are about to be filled.
        if (why.contains (" Its steps are empty"))
            object->setProperty ("why", why.upToFirstOccurrenceOf (" Its steps are empty", false, false));
    }
    const auto texts = writeSteps (result, sequencer, steps.data(), 16);
    setPitchAmounts (working, objectId (sequencer.module));

    const auto styleName = sequenceStyleNames()[style];
    result.title = "Sequence: " + toLowerCaseText (styleName) + " in " + scaleName;
    result.explanation = "16 notes of the " + scaleName + " scale, by the rules of the style, in semitones from the note you play: the key you hold is the root, another key moves the whole sequence there.";
    result.notes.add (texts.joinIntoString (" "));
    if (spec.widerAsked)
        result.notes.add ("An octave either side of the note played at most, as the Generate panel's RANGE goes.");

    // Filled when preparePatch ran; its title, texts and paths are then merged, so the reply also
    // covers what was added to the patch.
    if (prepared.title.isNotEmpty())
    {
        result.title = prepared.title + " + " + toLowerCaseText (result.title);
        result.explanation = prepared.explanation + " " + result.explanation;
        result.addPaths (prepared.changedPaths);
        for (const auto& note : prepared.notes)
            result.notes.addIfNotAlreadyThere (note);
    }
    return result;
}

// A scale of 0 or less asks for a random one. The work is done on a copy, and steps beyond the
// active count keep their stored values.
ChangeResult quantizeToScale (const juce::var& document, int scale, int seed)
{
    const auto working = copyDocument (document);
    if (! isDocumentObject (working))
        return refuse ("Not a patch.");
    scale = std::min (scale, 11);
    const auto sequencer = findMelodySequencer (working, {});
    if (! sequencer.isValid())
        return refuse ("This patch has no note sequencer to change the scale of. Try \"add melody in "
                       + (scale <= 0 ? juce::String ("minor") : scaleNames()[scale]) + "\".");

    const int current = scaleIndexOf (paramValueText (sequencer, "scale"));
    int target = scale;
    if (target <= 0)
    {
        auto random = randomFor (seed);
        // Draws from 1 to 10 until the scale differs from the current one, so the request has a
        // visible effect.
        do
            target = random.nextInt (10) + 1;
        while (target == current);
    }

    // Limited before the rounding, so lround gets a value that fits. A setting that is not finite
    // counts as 0 and ends up as one step.
    const int count = juce::jlimit (1, 16, (int) std::lround (juce::jlimit (1.0, 16.0, finiteOrZero (paramValue (sequencer, "steps")))));
    bool empty = true;
    for (int i = 1; i <= count; ++i)
        empty = empty && std::abs (finiteOrZero (paramValue (sequencer, "step" + juce::String (i)))) <= 1.0e-6;
    // With each active step at zero there is nothing to move, so a new sequence is written into
    // this same sequencer with the chosen scale.
    if (empty)
    {
        SequenceSpec spec;
        spec.sequencer = objectId (sequencer.module);
        spec.scale = target;
        spec.seed = seed;
        return generateSequence (document, spec);
    }

    std::array<int, 16> moved {};
    for (int i = 0; i < count; ++i)
    {
        const double stored = juce::jlimit (-4.0, 4.0, finiteOrZero (paramValue (sequencer, "step" + juce::String (i + 1))));
        // Rounding undoes the three-decimal storage: 0.583 * 12 = 6.996 becomes 7.
        const int v = (int) std::lround (stored * 12.0);
        int q = v;
        // Searches outwards and tries the lower note first: with 0 and 2 in the scale, 1 moves to
        // 0. If no distance fits, the note stays.
        for (int d = 0; d <= 11; ++d)
        {
            if (inScale (target, v - d)) { q = v - d; break; }
            if (inScale (target, v + d)) { q = v + d; break; }
        }
        // A note within one octave of the root stays there, and a wider one is held to two. The
        // limits 12 and 24 are octaves of the root, so a limited note lands on the root's pitch
        // class.
        const int limit = std::abs (v) <= 12 ? 12 : 24;
        moved[(size_t) i] = juce::jlimit (-limit, limit, q);
    }

    ChangeResult result;
    result.patch = working;
    const auto texts = writeSteps (result, sequencer, moved.data(), count);
    const auto name = scaleNames()[target];
    setModuleParam (sequencer.module, "quantize", true, {});
    setModuleParam (sequencer.module, "scale", name, {});
    result.addPath (objectId (sequencer.module) + ".scale");
    result.title = "Scale: " + name;
    result.explanation = "Each note of the sequencer moved to the nearest note of " + name + ": the rhythm stays the same.";
    result.notes.add (texts.joinIntoString (" "));
    return result;
}
} // namespace kt::changes
