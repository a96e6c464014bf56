/*
 * Supplies language data and a route from a request to the operation that carries it out. A
 * request enters dispatch, which copies the document, looks up the target part and picks the
 * operation from the part's kind and the kind of change. Operations that need a further change get
 * a ChangeServices, whose apply is dispatch again and whose parse turns one fixed sentence into a
 * request. The part lookup reads the installed language data, so an Installed, or another
 * ScopedLanguageData, has to be alive while requests are built and dispatched.
 */
#pragma once

#include "ChangeFixtures.h"

#include "assistant/changes/AddModules.h"
#include "assistant/changes/ChangeResult.h"
#include "assistant/changes/EffectOrder.h"
#include "assistant/changes/FmSync.h"
#include "assistant/changes/Macros.h"
#include "assistant/changes/ModulatorEdits.h"
#include "assistant/changes/ModulatorTargets.h"
#include "assistant/changes/Modulators.h"
#include "assistant/changes/RemoveSources.h"
#include "assistant/changes/ReplaceModule.h"
#include "assistant/changes/ShapeSequencer.h"
#include "assistant/commands/Change.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/PartWords.h"

#include <juce_core/juce_core.h>

#include <optional>

// A small vocabulary of every part kind the structural operations serve, and a dispatcher that
// sends a request to the operation its part's kind asks for (the shape the real one will have),
// so that operations which re-enter the dispatcher ("add a filter first") can be exercised.
// Shared by the structural suites and the benchmark.

namespace kt::changes::structure
{
// A request's target carries a part's "name", the "kind" picks the branch in dispatch, and "type"
// is the module type, which several parts can share: vibrato, wobble and tremolo are all of type
// lfo, and sub is another osc. After a rename here, requests that still use the old name are
// refused because the part is not found, and the property test takes a refusal as a valid outcome,
// so the lost coverage is easy to miss.
inline const char* vocabulary()
{
    // The raw string ends at the first closing parenthesis followed directly by a quote, so no
    // text inside may contain that pair.
    return R"({
    "small_words": ["the", "a", "an", "on", "of", "to"],
    "modules": {"osc": ["oscillator", "osc"], "filter": ["filter"], "env": ["envelope", "env"], "lfo": ["lfo"],
                "vca": ["amplifier"], "noise": ["noise"], "wavetable": ["wavetable"], "reverb": ["reverb"],
                "delay": ["delay"], "chorus": ["chorus"], "drive": ["drive"], "ring": ["ring modulator"],
                "shapes": ["shape sequencer"], "output": ["output"], "arp": ["arpeggiator"]},
    "parts": [
        {"name": "osc", "label": "Oscillator", "kind": "source", "type": "osc", "always_new": true,
         "first": {"why": "A first oscillator.", "settings": [{"name": "wave", "value": "saw", "why": "A saw: bright and full."}],
                   "env_settings": [{"name": "attack", "value": 2, "why": "Starts at once."}, {"name": "release", "value": 250, "why": "A short tail."}]},
         "settings": [{"name": "wave", "value": "saw", "why": "A saw: bright."}, {"name": "level", "value": 0.5, "why": "Mixed in at half level."}],
         "variants": {"square": {"wave": "square"}},
         "push": [{"name": "level", "factor": 2, "limit": 1.0}], "why": "Another layer of tone."},
        {"name": "sub", "label": "Sub oscillator", "kind": "source", "type": "osc", "octave_below": true,
         "settings": [{"name": "wave", "value": "sine", "why": "A sine: pure weight."}, {"name": "level", "value": 0.5, "why": "Under the rest."}],
         "push": [{"name": "level", "by": 0.1, "limit": 1.0}]},
        {"name": "noise", "label": "Noise", "kind": "source", "type": "noise",
         "settings": [{"name": "level", "value": 0.15, "why": "A little air."}], "push": [{"name": "level", "by": 0.05}]},
        {"name": "wavetable", "label": "Wavetable", "kind": "source", "type": "wavetable", "always_new": true,
         "settings": [{"name": "position", "value": 0.3, "why": "A rich wave."}, {"name": "level", "value": 0.5, "why": "Mixed in."}],
         "first": {"why": "A wavetable to start from.", "settings": [{"name": "position", "value": 0.2, "why": "Near the start."}]},
         "push": [{"name": "level", "factor": 1.2, "limit": 1.0}]},
        {"name": "sample", "label": "Sample", "kind": "source", "type": "sample", "always_new": true,
         "cannot_add": "Pick a sample file in the graph first."},
        {"name": "filter", "label": "Filter", "kind": "insert", "type": "filter",
         "settings": [{"name": "cutoff", "value": 1200, "why": "Takes the edge off."}],
         "variants": {"high pass": {"mode": "hp12"}, "band pass": {"mode": "bp12"}},
         "place": [{"before": "vca"}, {"before": "output"}], "push": [{"name": "cutoff", "factor": 0.9, "limit": 40}],
         "why": "A filter shapes the tone."},
        {"name": "drive", "label": "Drive", "kind": "insert", "type": "drive",
         "settings": [{"name": "drive", "value": 12, "why": "Some grit."}],
         "place": [{"after": "filter"}, {"before": "vca"}, {"before": "output"}], "push": [{"name": "drive", "by": 3, "limit": 12}]},
        {"name": "vca", "label": "Amplifier", "kind": "insert", "type": "vca", "place": [{"before": "output"}],
         "push_refused": "its gain is opened by what moves it"},
        {"name": "ring", "label": "Ring modulator", "kind": "insert", "type": "ring",
         "settings": [{"name": "mix", "value": 0.5, "why": "Half and half."}],
         "carrier": {"type": "osc", "settings": [{"name": "wave", "value": "sine", "why": "A sine to multiply with."}]},
         "place": [{"before": "filter"}, {"before": "vca"}, {"before": "output"}]},
        {"name": "comb", "label": "Comb filter", "kind": "insert", "type": "comb", "place": [{"before": "output"}]},
        {"name": "eq", "label": "EQ", "kind": "insert", "type": "eq", "domain": "fx", "rank": 10},
        {"name": "master_drive", "label": "Drive on the whole sound", "kind": "insert", "type": "drive", "domain": "fx", "rank": 20},
        {"name": "chorus", "label": "Chorus", "kind": "insert", "type": "chorus", "domain": "fx", "rank": 30,
         "settings": [{"name": "mix", "value": 0.4, "why": "Wide, not washed out."}], "push": [{"name": "depth", "by": 0.1, "limit": 1.0}]},
        {"name": "phaser", "label": "Phaser", "kind": "insert", "type": "phaser", "domain": "fx", "rank": 32,
         "settings": [{"name": "mix", "value": 0.5, "why": "Half and half."}], "push": [{"name": "depth", "by": 0.1}]},
        {"name": "delay", "label": "Delay", "kind": "insert", "type": "delay", "domain": "fx", "rank": 50,
         "settings": [{"name": "mix", "value": 0.25, "why": "Behind the dry sound."}]},
        {"name": "reverb", "label": "Reverb", "kind": "insert", "type": "reverb", "domain": "fx", "rank": 60,
         "settings": [{"name": "mix", "value": 0.25, "why": "A quarter of reverb."}], "push": [{"name": "mix", "by": 0.1, "limit": 0.6}]},
        {"name": "lfo", "label": "LFO", "kind": "modulator", "type": "lfo", "target": "filter.cutoff", "whole": true,
         "settings": [{"name": "rate", "value": 2, "why": "Twice a second."}], "amount": 1.5, "amount_why": "Opens and closes the filter.",
         "on_target": {"pitch": {"settings": [{"name": "rate", "value": 5, "why": "A vibrato speed."}], "amount": 0.3, "amount_why": "A gentle wobble."}},
         "factor": 1.5, "limit": 3, "why": "An LFO moves a setting up and down."},
        {"name": "envelope", "label": "Envelope", "kind": "modulator", "type": "env", "target": "filter.cutoff", "whole": true,
         "settings": [{"name": "sustain", "value": 0, "why": "Falls back after the strike."}], "amount": 2, "amount_why": "The strike opens the filter.",
         "on_short": {"under_ms": 400, "settings": [{"name": "decay", "value": 150, "why": "As short as the notes."}]},
         "factor": 1.5, "limit": 4, "why": "An envelope shapes each note."},
        {"name": "vibrato", "label": "Vibrato", "kind": "modulator", "type": "lfo", "id": "vibrato", "target": "osc*.pitch",
         "settings": [{"name": "rate", "value": 5.5, "why": "A singer's speed."}], "amount": 0.2, "amount_why": "A fifth of a semitone.",
         "already": "The oscillators already have a vibrato: say \"more vibrato\".", "factor": 1.5, "limit": 1, "why": "A gentle pitch wobble."},
        {"name": "wobble", "label": "Wobble", "kind": "modulator", "type": "lfo", "target": "filter.cutoff",
         "settings": [{"name": "rate", "value": 3, "why": "Three wubs a second."}], "amount": 2, "why": "A filter wobble."},
        {"name": "tremolo", "label": "Tremolo", "kind": "modulator", "type": "lfo", "target": "output.level",
         "settings": [{"name": "rate", "value": 5, "why": "Five pulses a second."}], "amount": 3, "factor": 0, "why": "A pulsing of the volume."},
        {"name": "pump", "label": "Pump", "kind": "modulator", "type": "shapes", "id": "pump", "target": "output.pan"},
        {"name": "shapes", "label": "Shape sequencer", "kind": "shapes", "type": "shapes", "why": "Steps shape the sound in rhythm."},
        {"name": "rolling", "label": "Rolling rhythm", "kind": "shapes", "type": "shapes", "rolling": true, "why": "The first sixteenth of each beat is cut."},
        {"name": "macro", "label": "Macro", "kind": "macro", "why": "A knob under the graph."},
        {"name": "fm", "label": "FM", "kind": "fm", "ratio": 3.5, "why": "FM adds bright, metallic overtones."},
        {"name": "sync", "label": "Hard sync", "kind": "sync", "why": "Sync restarts one oscillator with each cycle of another."},
        {"name": "arp", "label": "Arpeggiator", "kind": "player", "type": "arp"}
    ],
    "values": {
        "bright": [{"type": "osc", "param": "wave", "value": "saw"}, {"type": "noise", "param": "color", "value": "white"}],
        "square": [{"type": "osc", "param": "wave", "value": "square"}]
    },
    "settings": {
        "said": {},
        "explain": {"wave.saw": "A saw: every harmonic.", "color": "The colour of the noise."},
        "homes": {"cutoff": ["filter"], "attack": ["env:vca", "env"], "decay": ["env"], "release": ["env:vca", "env"],
                  "pitch": ["osc"], "level": ["osc"], "rate": ["lfo"], "mix": ["reverb"]},
        "amounts": {"pitch": 0.5, "lfo.rate": 1, "level": 0.25},
        "env_amounts": {"cutoff": 3, "pitch": 12},
        "macro_spans": {"reverb.mix": 0.5},
        "default_of": {"filter": "cutoff", "reverb": "mix", "osc": "level"}
    }
})";
}

using fixtures::cables;
using fixtures::ids;
using fixtures::item;
using fixtures::parse;
using fixtures::partRequest;
using fixtures::routes;

// An item known only by the words used for it: the module stays empty, unlike the items built with
// item(), which name the module or setting directly.
inline ChangeItem named (const juce::String& words, const juce::String& setting = {})
{
    ChangeItem i;
    i.text = words;
    i.setting = setting;
    return i;
}

// Sends the request to the operation its part kind asks for, on a copy of the document; the
// operations re-enter through the given services.
inline ChangeResult dispatch (const juce::var& document, const Change& change, const ChangeServices& services)
{
    // A juce::var shares the object it holds, so without a copy an edit would reach the caller's
    // document. The property test sends one document through many requests in turn and relies on
    // it staying unchanged.
    const auto copy = copyDocument (document);
    // Comes before the part lookup because a replace names its parts in items and newPart. Its
    // target may be empty, and the lookup below would then refuse it.
    if (change.kind == ChangeKind::replace)
        return replaceModule (copy, change, services);
    // Also the way out for a part the installed vocabulary does not know.
    const auto part = findPart (change.target);
    if (! part.isObject())
        return refuse (cannotApplySentence);
    const auto kind = part.getProperty ("kind", {}).toString();
    const bool removing = change.kind == ChangeKind::remove;
    // Add, more, less and move all end in makeMacro; only a removal is told apart here.
    if (kind == "macro")
        return removing ? removeMacro (copy, change) : makeMacro (copy, change);
    // This kind and the two after it pass every change on, removal included, to one function that
    // sorts it out itself. They therefore have to stand before the general tests for less, remove
    // and move further down, which would otherwise catch those changes first.
    if (kind == "fm")
        return changeFm (copy, part, change);
    if (kind == "sync")
        return changeSync (copy, part, change, services);
    // Decided by the part's kind, not its module type: "shapes" and "rolling" come here, while
    // "pump" has the type shapes but the kind modulator and goes to the next branch.
    if (kind == "shapes")
        return changeShapeSequencer (copy, part, change, services);
    // Modulators are handled completely in this block, mainly because their removal needs
    // removeModulator and not the removeSource used for the remaining kinds.
    if (kind == "modulator")
    {
        if (removing)
            return removeModulator (copy, part, change);
        if (change.kind == ChangeKind::less)
            return lessModulation (copy, part, change);
        if (change.kind == ChangeKind::move)
            return moveInChain (copy, part, change, services);
        // What is left for a modulator is add and more; the two share one function, which receives
        // the kind of change along with the request.
        return addOrChangeModulator (copy, part, change, services);
    }
    // From here on the part is a source, an insert or a kind without a branch of its own, such as
    // "player". Less, remove and move are settled before the kind is looked at, so they reach an
    // operation for each of these.
    if (change.kind == ChangeKind::less)
        return lessModulation (copy, part, change);
    // Despite its name, this also takes the removal of inserts such as a filter or a reverb.
    if (removing)
        return removeSource (copy, part, change);
    if (change.kind == ChangeKind::move)
        return moveInChain (copy, part, change, services);
    if (kind == "source")
        return addSource (copy, part, change);
    if (kind == "insert")
    {
        // Adding on a send takes two steps: add the module to the chain in the ordinary way, then
        // move the new one over to the send.
        if (change.parallel && kind == "insert")
        {
            // The flag is cleared so that addModule sees a plain chain request, and another is set
            // to ask for a further module even if the sound has one of that type, since the search
            // below needs a new id to find.
            auto onChain = change;
            onChain.parallel = false;
            onChain.another = true;
            // Has to be read before addModule, which is given the same copy; ids taken afterwards
            // could already include the new module.
            const auto idsBefore = moduleIds (copy);
            auto added = addModule (copy, part, onChain);
            if (added.refused())
                return added;
            // The first module whose id was not there before is taken as the new one. With chorus1
            // and reverb1 before and reverb2 added, reverb2 goes to the send and the other two
            // stay where they are.
            for (const auto& ref : allModules (added.patch))
                if (! idsBefore.contains (ref.module.getProperty ("id", {}).toString()))
                    return putOnSend (added, ref);
            // No new id means there is nothing to move, so the result of the plain add is returned
            // as it is.
            return added;
        }
        return addModule (copy, part, change);
    }
    // Reached by an add or more for a kind without a branch, such as the "player" of the
    // arpeggiator.
    return refuse (cannotApplySentence);
}

// Reads "add an envelope on <module id> pitch", the one request hard sync makes of its own.
inline std::optional<Change> parseEnvelopeOnPitch (const juce::String& text)
{
    // The trailing space belongs to the prefix, so what follows it starts with the module id. A
    // text that misses the prefix or the ending gives nullopt and no guessed request.
    const juce::String prefix ("add an envelope on ");
    if (! text.startsWith (prefix) || ! text.endsWith (" pitch"))
        return std::nullopt;
    auto c = partRequest (ChangeKind::add, "envelope");
    // The same placement the property test uses for a modulator with a named target.
    c.placement = 5;
    // "osc2" reads as the kind and its number, as the request parser reads "osc 2".
    const auto id = text.fromFirstOccurrenceOf (prefix, false, false).upToLastOccurrenceOf (" pitch", false, false);
    // Only digits at the end are cut off, so the kind keeps any that stand earlier in the id.
    const auto kind = id.trimCharactersAtEnd ("0123456789");
    // From "add an envelope on osc2 pitch" the id is osc2, the kind osc, and the rest "2" becomes
    // the number 2. An id without digits leaves an empty rest, which getIntValue reads as 0.
    c.items = { item (kind, "pitch", id.substring (kind.length()).getIntValue()) };
    return c;
}

inline ChangeServices services()
{
    ChangeServices s;
    // Closes the loop: an operation that calls apply comes back through dispatch, with a fresh
    // copy of the document and the same choice of operation as an outside request.
    s.apply = dispatch;
    s.parse = parseEnvelopeOnPitch;
    // Answers 0.0 whatever it is asked, so no audio is rendered for a measurement, and an
    // operation that compares two levels sees no difference between them.
    s.measureLevel = [] (const juce::var&, const juce::var&, double) { return 0.0; };
    return s;
}

// The vocabulary installed for the lifetime of the object, and the services (this dispatcher)
// to hand to the operations.
struct Installed
{
    // Create the object before building or dispatching requests and keep it in scope until the
    // last one is done, since findPart and languageData depend on what is installed at the time of
    // the call.
    ScopedLanguageData language { vocabulary() };
    // Holds no reference to the vocabulary: its functions look up the language data when they are
    // called, so the same services also work with other installed data.
    ChangeServices seams { services() };
};
} // namespace kt::changes::structure
