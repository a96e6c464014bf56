// Feeds arbitrary bytes, as a typed request, through the assistant's request parsing in the order
// the request pipeline uses: follow-ups, clause and step splitting, then the change parser on each
// step, against a small vocabulary that has every section the parsers read.
#include "assistant/commands/ChangeParser.h"
#include "assistant/commands/ClauseSplitter.h"
#include "assistant/commands/FollowUps.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/QualityWords.h"
#include "assistant/commands/TempoAndNotes.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The phrases parsed in LLVMFuzzerTestOneInput, such as "less reverb" and "velocity to cutoff",
// draw on these words, so removing a word here can change which earlier changes the follow-ups
// build on. A few entries differ in type from their neighbours, such as "about": "x" among the
// intensity numbers and "odd": 2 among the adjective objects, so malformed entries are present for
// every input too.
const char* const vocabulary = R"({
  "small_words": ["the", "a", "an", "it", "please", "le", "la", "un", "une"],
  "ordinals": {"first": 1, "second": 2, "third": 3},
  "numbers": {"one": 1, "two": 2, "half": 0.5},
  "intensity": {"about": "x", "very": 1.5, "much": 2.0, "way": 2.0, "bit": 0.5},
  "units": {"hz": ["hz"], "khz": ["khz", "k"], "ms": ["ms"], "db": ["db"], "st": ["st", "semitones"], "oct": ["octave"],
            "voices": ["voices"], "steps": ["steps"], "bars": ["bar", "bars"]},
  "modules": {"osc": ["osc"], "filter": ["filter"], "lfo": ["lfo"], "env": ["env"], "delay": ["delay"], "reverb": ["reverb"],
              "arp": ["arp"], "send": ["send"], "chain": ["chain"]},
  "settings": {"names": {"cutoff": ["cutoff"], "resonance": ["resonance"], "rate": ["rate"], "depth": ["depth"], "mix": ["mix"],
                         "sync": ["sync"], "wave": ["wave"], "feedback": ["feedback"], "ping_pong": ["ping pong"]},
               "speed_of": {"lfo": "rate"}},
  "parts": [{"name": "osc", "phrases": ["osc"], "type": "osc", "kind": "source"},
            {"name": "filter", "phrases": ["filter"], "type": "filter", "kind": "insert", "variants": {"ladder": "l"}},
            {"name": "delay", "phrases": ["delay"], "type": "delay", "domain": "fx", "kind": "insert"},
            {"name": "reverb", "phrases": ["reverb"], "type": "reverb", "domain": "fx", "kind": "insert", "variants": {"plate": "p"}},
            {"name": "lfo", "phrases": ["lfo", "wobble"], "type": "lfo", "kind": "modulator", "phrase_targets": {"wobble": "cutoff"}},
            {"name": "macro", "phrases": ["macro"], "type": "macro", "kind": "macro"}],
  "values": {"saw": [{"type": "osc", "param": "wave"}, {"type": "lfo", "param": "wave"}], "square": [{"type": "osc", "param": "wave"}],
             "sample and hold": [{"type": "lfo", "param": "wave"}], "up down": [{"type": "arp", "param": "mode"}]},
  "tuned_words": ["pitch", "bass"],
  "french": {"about": "x", "plus brillant": "brighter", "ajoute": "add", "trop": "too", "=tout": "everything"},
  "idioms": {"about": "x", "@too sharp": "lower fine", "too muddy": "cleaner", "nice and warm": "darker", "=more everything": "louder"},
  "verbs": {"remove": ["remove", "mute", "drop", "turn off"], "add": ["add", "layer", "turn on"], "more": ["more", "raise", "invert"],
            "less": ["less", "lower"], "move": ["move"], "add_or_move": ["put"], "replace": ["replace", "swap"], "change_to": ["change"]},
  "qualities": [{"name": "brighter", "phrases": ["brighter", "more air"]}, {"name": "darker", "phrases": ["darker"], "first": true},
                {"name": "cleaner", "phrases": ["cleaner"]}, {"name": "louder", "phrases": ["louder"]}],
  "adjectives": {"faster": {"rate": 1}, "slower": {"rate": -1}, "odd": 2},
  "divisions": {"1/16": ["sixteenth"]},
  "division_marks": {"dotted": "D"},
  "directions": {"1": ["up"], "-1": ["down"]},
  "routes": {"sources": {"velocity": ["velocity"], "bend": ["bend"]}, "links": ["to"]},
  "missing": {"parts": [{"phrases": ["vocoder"]}]},
  "clause_breaks": ["and", "then", "and then", "modulated by", "et"],
  "chain": {"after": ["then", "and then"], "on": ["modulated by"], "openers": ["first"], "ends": ["thanks"]},
  "fillers": ["to", "at", "of", "is"],
  "quality_fillers": ["make", "sound", "bit"],
  "change_cues": ["now", "another"],
  "places": {"after": ["after"], "before": ["before"], "between": ["between"], "into": ["into"], "on": ["on"]},
  "follow_up": {"much": ["much"], "bit": ["a bit", "bit"], "slower": ["slower"], "faster": ["faster"], "subtler": ["subtler"],
                "more": ["more"], "less": ["less"], "again": ["again"]},
  "eq_at": {"up": ["boost"], "down": ["cut"], "fillers": ["at"], "low_below": 250, "high_above": 4000},
  "lfo_shapes": {"about": "x", "sine": "sine", "random": "sample and hold"}
})";

// Traps instead of using assert, so a broken rule still stops the run when NDEBUG is defined; the
// fuzzer reports the trap as a crash and keeps the input.
void check (bool condition)
{
    if (! condition)
        __builtin_trap();
}

// Rules shared by changes parsed from a step and changes built by a follow-up.
void checkChange (const kt::commands::Change& c)
{
    // The bounds here and on the next line are plain numbers: a kind numbered 9 or a value kind
    // numbered 6 traps, so extending either enum past them means raising the bound.
    check ((int) c.kind >= 0 && (int) c.kind <= 8);
    check ((int) c.valueKind >= 0 && (int) c.valueKind <= 5);
    check (std::isfinite (c.number) && std::isfinite (c.strength));
    // A change that carries no number must leave the field at zero: a leftover 10 under another
    // value kind traps.
    check (c.valueKind == kt::commands::ValueKind::number || c.number == 0.0);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Static, so the vocabulary outlives this call and stays in place for the inputs; a plain
    // local would be destroyed on return, before the first of them.
    static auto data = std::make_unique<kt::commands::ScopedLanguageData> (vocabulary);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace kt::commands;
    // The fuzzer's bytes have no terminating zero; the copy adds one after them.
    const std::string bytes (reinterpret_cast<const char*> (data), size);
    const auto text = juce::String::fromUTF8 (bytes.c_str(), static_cast<int> (size));

    // Parsed once and shared by all inputs. Its one module has the id "lfo1" that is passed to
    // parseFollowUp below.
    static const auto patch = juce::JSON::parse (R"({"modules": [{"id": "lfo1", "type": "lfo"}]})");

    // A clause that is empty or has outer spaces traps, so a text of spaces alone may yield no
    // clause. The steps below are split from the whole text, not from these clauses.
    for (const auto& clause : splitClauses (text))
        check (clause.text.isNotEmpty() && clause.text == clause.text.trim());

    // The last change a follow-up builds on comes from this input only, so that every run of an
    // input does the same.
    std::optional<Change> last;
    auto steps = splitSteps (text);
    // With no step or just one, the whole text is parsed as typed, so parseChange runs at least
    // once for each input.
    if (steps.size() < 2)
        steps = { text };
    // A step that parses to nothing is skipped, not a failure: if the third of three steps fails,
    // `last` keeps the second one's change.
    for (const auto& step : steps)
        if (auto change = parseChange (step))
        {
            // Both checks come before the move into `last`, which leaves `change` moved from.
            checkChange (*change);
            check (! change->alone || change->kind == ChangeKind::add);
            last = std::move (change);
        }

    // Follow-ups also build on changes of every kind they treat differently.
    static const std::optional<Change> earlier[] = { parseChange ("brighter"), parseChange ("less reverb"),
                                                     parseChange ("add a second reverb after the delay"),
                                                     parseChange ("cutoff up 10 hz"), parseChange ("velocity to cutoff"),
                                                     parseChange ("faster lfo"), parseChange ("macro") };
    // The fixed changes are function statics, parsed on the first input, when the vocabulary is
    // already loaded. They are copied because the list's end differs from input to input.
    std::vector<std::optional<Change>> previousChanges (std::begin (earlier), std::end (earlier));
    previousChanges.push_back (std::nullopt);
    previousChanges.push_back (last);
    // Nine passes over the same text: seven fixed changes, no change at all, and `last`, which is
    // also empty when no step parsed.
    for (const auto& previous : previousChanges)
    {
        const auto followUp = parseFollowUp (text, previous, "lfo1", patch);
        if (followUp.change)
            checkChange (*followUp.change);
        // A follow-up is either a request for subtler or a new change, never both at once.
        check (! (followUp.subtler && followUp.change));
    }

    // The results of these last calls are dropped: they only have to return without a crash.
    parseTempoRequest (text);
    parseNoteName (parseQualityWords (text), 1);
    return 0;
}
