#pragma once

#include "assistant/changes/ChangeResult.h"
#include "assistant/commands/Change.h"

#include <juce_core/juce_core.h>

// Readings of a clause whose plain parse names a setting or part where the musician's words mean
// something else on this patch. Each returns the request text to run instead, or an empty string
// when the plain reading stands. Message thread only; none of them touches the patch.

namespace kt
{
// Words that carry no content of their own: articles, fillers, amounts, the verbs of more
// and less, and the joins of "X but not Y".
bool carriesNoContent (const juce::String& word);

// "more sustain", "longer sustain" on a patch whose envelopes all fall to silence by themselves
// (a plucked, struck or hit sound): the ring that dies away is what gets longer ("longer"), since
// a held level would keep the exciter sounding under the key and turn it into another kind of sound.
juce::String sustainAsRing (const commands::Change& asked, const juce::var& patch);

// "longer ring", "shorter ring" on a patch with no ring modulator: the ring is how long the
// sound rings on, said as its decay ("longer decay" moves a resonator's with the envelope's);
// empty where a ring modulator is there or the clause says no ring. Read only once a knob of the
// name has had its turn.
juce::String ringAsItsDecay (const juce::var& patch, const juce::String& clause);

// "velocity more sensitive", "filter envelope less amount": "more" or "less" said inside the words
// of a setting's name is that setting moved, said first ("more velocity sensitive"); empty when
// the words so joined name no setting.
juce::String wayInsideSettingName (const juce::var& patch, const juce::String& clause);

// "more reed" on a pipe: a word that names a sound source and is also a setting of the one
// source of that kind here is that setting ("more pipe reed"), not the source's level; empty
// when the clause is no more or less of a source or its words name no other setting of it.
juce::String sourceWordAsItsSetting (const juce::String& clause, const juce::var& patch);

// "tune the carrier to an octave", "tune it to a fifth below": an interval said as where a source
// is tuned is its offset from the note played, "set the carrier to 12 semitones"; empty when the
// clause tunes to no interval.
juce::String tuningToAnInterval (const juce::String& clause, const juce::var& patch);

// "slow lfo on the breath noise" on pipes: the words sentences use for a setting ("breath noise",
// a pipe's noise) name that setting where a module of the patch has it, not the part whose
// phrases share the words (a noise generator). The clause with the setting's own name instead;
// empty when the clause says no such words, reads as the setting already, or no module has it.
juce::String settingBySaidName (const juce::String& clause, const juce::var& patch);

// "more clang on the strike", "brighter burst": a quality said of a source heard only through the
// resonator it strikes or plucks is a quality of what is heard, the clause without the source's
// name; empty when the clause names no such source or the rest is no quality.
juce::String qualityOfAnExciter (const juce::String& clause, const juce::var& patch);

// "bandpass 5k", "more resonant formant": a filter said by its mode, where the patch has one
// filter of that mode and no verb adds one, is that filter: the clause with the mode's words
// replaced by the filter's own name. Empty when the words add a filter, or which one is not clear.
juce::String filterByItsMode (const juce::String& clause, const juce::var& patch);

// "make the band pass wider", "narrower band": the width of a band-pass filter's band is its
// resonance (less is wider), not a second band-pass nor the stereo width. The clause to run on
// that filter, or empty when the patch has no band-pass or the clause says no band.
juce::String bandWidthAsResonance (const juce::String& clause, const juce::var& patch);

// "the mid cut is too much", "remove the high shelf boost", "deeper mid dip": a cut of an EQ
// band said as a thing is that band's gain, made smaller (half, three quarters for "a bit") or
// deeper, and a boost or a cut taken back to flat is flat, as "set <eq> <band> gain to <dB> db".
// A boost made smaller or larger likewise, unless the words already read as less or more of the
// band ("less mid boost"). Empty where no one EQ's band has that boost or cut (or any gain, to
// take back).
juce::String boostOrCutOfABand (const juce::String& clause, const juce::var& patch);

// "add an octave below", "double it an octave up", "layer an octave under it": a layer an
// octave away is another oscillator tuned there, "add an oscillator an octave below"; empty
// where the clause names its source already or says no one way.
juce::String octaveLayerAsAnOscillator (const juce::String& clause, const juce::var& patch);

// "sync the sweep to 1 bar", "lock the wobble to 1/8": a modulator the patch calls by that name,
// followed to the tempo at the length said, "<id> synced to 1 bar"; not the hard sync of an
// oscillator that "sync sweep" otherwise names. Empty where no module of the name can follow
// the tempo.
juce::String syncOfANamedModulator (const juce::String& clause, const juce::var& patch);

// "reverb 30%", "delay 20 percent" of an effect on a send: the effect there runs fully wet, and
// its mix would only blend the send's dry copy back in at the send's level; the share of wet
// sound asked is the send level that gives it beside the dry sound (30 % wet is the send at
// 20 log10 (0.3 / 0.7) dB), as "set <effect> send level to <dB> db". Empty for an effect on an
// insert chain, a share said as a step, and where the effect's own mix is named ("delay mix 50%").
juce::String wetShareOnASend (const juce::String& clause, const juce::var& patch);

// "detune the two oscs more", "detune the oscillators apart", "make the hum beat more": on
// oscillators that play one voice each, the detune between them is their fine tuning, not unison
// copies in each. The one already tuned away moves half as far again ("a bit" a quarter, "much"
// as far again; a plain pair gets 10 cents), as "<osc> fine <cents>"; so too where the clause
// names that one by its own name ("detune the saw a bit more"). Empty when the clause names
// neither or an oscillator has unison of its own.
juce::String detuneBetweenOscillators (const juce::String& clause, const juce::var& patch);

// "more gain", "less gain" on a patch with a drive: a player's gain is how hard the drive is hit,
// as on a guitar amp, not the master level.
juce::String gainAsDrive (const commands::Change& asked, const juce::String& clause, const juce::var& patch);

// True when the longest of the patch's own module names said in the clause is an effect's
// ("more punch" where the compressor is called Punch): a quality said with an effect's name is
// the quality the effect was named for, which may move that effect among others.
bool namesAnEffect (const juce::String& clause, const juce::var& patch);

// "take the crush off", "remove the clipper" where an effect is called Crush or Clip, "motor off"
// where an LFO is called Motor: the clause says only to take out that effect or LFO, by its own name or the name's agent noun ("clipper",
// "crusher"), which beats any other meaning of the word (a drive mode, the master limiter). The
// clause to read on that module, "remove <its name>"; empty when the clause says anything more.
juce::String ownEffectRemoval (const juce::String& clause, const juce::var& patch);

// A vowel said by its sound ("more ooh", "open the vowel towards aah", "ee") on a patch with a
// formant filter: the filter's vowel moves halfway (more for "much") toward where that vowel sits
// (A 0, E 0.25, I 0.5, O 0.75, U 1), as "<filter> vowel <position>".
juce::String vowelBySound (const juce::String& clause, const juce::var& patch);

// "vowel sweep faster", "stop the vowels moving": the movement of the vowel is the one LFO that
// moves it; the clause with those words replaced by that LFO's own name.
juce::String vowelMovementByName (const juce::String& clause, const juce::var& patch);

// "sweep slower", "faster filter sweep", "make the growl faster" with no part named: the sweep
// (or the growl) is the one modulator (LFO,
// ramp or envelope) that moves the filter's cutoff, or where none does, the one that moves a
// pitch, a vowel or a wavetable's position (a sync lead's swept pitch). The clause with the sweep's
// words replaced by that modulator's own name; empty when the clause is no speed of a movement,
// names a part, or which modulator sweeps is not clear.
juce::String sweepByItsMover (const juce::String& clause, const juce::var& patch);
// "lfo on the sync pitch": the synced oscillator, said by what sync does to it, is the one
// oscillator whose sync input is cabled, by its id; empty when none or several are.
juce::String syncedOscillatorByName (const juce::String& clause, const juce::var& patch);
// "less shrill on the high notes", "harsh on the high notes", "too dull on the low notes":
// brightness said of the high or the low notes only is how far the filter follows the keys.
// "less key tracking" (or "more") when the rest of the clause is a darker or brighter tone and
// the patch has a filter; the tone itself when it is another one or the patch has no filter;
// empty when the clause says no tone of a register.
juce::String toneOfTheHighNotes (const juce::String& clause, const juce::var& patch);
// "less harsh when i play hard": less of a tone or a level said of the notes played hard (more of
// one is a velocity route, which the controller readings add). Less level is less of the
// envelope's velocity amount; a darker tone is less of the velocity's route to the cutoff where
// the patch has one, otherwise the darker tone itself, which is heard most on the hard notes
// (never a softer attack). Empty when the clause says no such thing.
juce::String toneWhenPlayedHard (const juce::String& clause, const juce::var& patch);

// "gate at 1/8", "turn the gate off" where a shape sequencer chops the level through an amplifier,
// "modulator a fifth higher" where an oscillator feeds a ring modulator's other input, "less
// wobble" where an LFO sweeps the filter: a part called by what it does in this patch. The clause
// with that word replaced by the one module's own name; empty when no module or several do it, a
// module is already called so, or the clause adds one (a second wobble is asked for by name).
juce::String partByWhatItDoes (const juce::String& clause, const juce::var& patch);

// "dont retrigger the wobble on each note", "restart the lfo on every note": said of a part that
// can start its cycle again on each note, retriggering is that part's switch, not the voice's mode
// (which restarts the envelopes). "<its name> retrig off|on"; empty when no such part is named.
juce::String retriggerOfAPart (const juce::String& clause, const juce::var& patch);

// "cutoff on the mod wheel", "put the wobble speed on the wheel": the setting said first and the
// controller last, given the usual way round, "<controller> to <setting>"; empty when the clause
// does not end with "on" or "to" and a controller.
juce::String controllerSaidLast (const juce::String& clause);

// "more talky", "less talk on the wavetable" where an LFO called Talk moves the vowel and the
// table: more or less of an LFO called by its own name is the depth of what it already moves (all
// its routes, or those into the module said after "on"), not a second LFO on the default target.
// "<more|less> lfo on <module> <setting>, ..."; empty when the clause says anything else, the
// LFO moves nothing (or nothing in the module said), moves a pitch (a vibrato, said by its own
// words), or another LFO moves the same settings.
juce::String depthOfANamedLfo (const juce::String& clause, const juce::var& patch);

// "more filter movement on each step" where a shape sequencer is what moves the cutoff: more of
// that sequencer on the cutoff, "more shape sequencer on the cutoff", not an LFO beside it. Empty
// when the clause says anything else or the cutoff's one mover is no shape sequencer.
juce::String cutoffMovementBySteps (const juce::String& clause, const juce::var& patch);

// "more square" where one oscillator plays a square and another does not: more of the oscillator
// playing it, as "more <its name>". Empty when no oscillator or every oscillator plays the wave
// (then the wave is what is asked), or the one playing it has no name of its own.
juce::String moreOfThePlayingWave (const commands::Change& asked, const juce::String& clause, const juce::var& patch);

// "just saws", "only the saw": every oscillator playing another wave silenced, as "<its name>
// level 0" for each (joined by "and"). Empty when no oscillator plays the wave or none plays another.
juce::String onlyTheWave (const juce::String& clause, const juce::var& patch);

// "spread the hits out more" on a clap whose hits are one step sequence's steps: the hits further
// apart in time, as "slower <its name>" (a longer step). Empty unless the clause says hits and
// apart ("step_hits") and exactly one module plays steps of a division.
juce::String hitsSpreadOut (const juce::String& clause, const juce::var& patch);

// "pull the sub back", "dial the reverb back": a two-word verb of more or less said around what it
// moves, given joined before it ("pull back the sub"). Empty unless the clause ends with the
// verb's second word (amounts aside).
juce::String verbAroundItsObject (const juce::String& clause, const juce::var& patch);

// "duck the echo while i'm playing": the index of the one send the clause names (by its name,
// one of its effects' names or kinds) with "duck"; -1 when it names none or several.
int duckedSend (const juce::String& clause, const juce::var& patch);

// The copy of the document with that send ducking further under the notes played.
changes::ChangeResult duckSend (const juce::var& document, int index);

// "more claps in the flurry" where a shape sequencer called Flurry plays the clap's hits: its
// hits are its steps, "more steps in the flurry". Empty when the clause names no module with
// steps by its own name, or says no word for its hits.
juce::String hitsAsSteps (const juce::String& clause, const juce::var& patch);

// "can the wobble go in triplets", "could it sound warmer?": a change asked in the form of a
// question about the sound (the subject is the sound or a part of it, the verb says what it
// should become or keep doing: "can it keep sustaining while i hold the key"), or a thing the
// player asks to get ("can i get more reverb"), or a way to make the change ("is there a way to
// make it mono"). The request without its question words and mark;
// empty for any other text,
// which stays a question ("can I add a vocoder", "can it do FM").
juce::String requestInQuestionForm (const juce::String& text);
// "Why does it sound so dull": the complaint a why-question about the sound asks ("too dull");
// empty for any other text.
juce::String complaintAskedWhy (const juce::String& text);

// "lfo on the vowel at 1/8": a modulator named alone, then what it goes on and a value, asks for
// that modulator there with the value, as "add an lfo on the vowel at 1/8" does. That request;
// empty for any other text (a setting of a modulator, "lfo rate to 2 hz", stays one).
juce::String modulatorPutOn (const juce::String& text);

// "the highs are piercing, tame them": a part said with what is wrong with it, then a verb on
// "it" or "them", is that verb on the part ("tame the highs"). Empty for any other text, or
// when that reading is no change.
juce::String complaintThenPronoun (const juce::String& text);

// "in triplets", "make the delay dotted": a tempo division's mark said without a note length is
// the current division of the one synced module with one (or the one the clause names by its own
// name), made that kind: "<id> division <note length> <mark>". Empty when no mark is said, the
// clause adds or removes something, or which module is meant is not clear.
juce::String markOnTheDivision (const juce::String& clause, const juce::var& patch);

// True when the clause says an effect's whole own name of two words or more ("less pick comp"):
// that effect is meant, whatever a word of its name names on its own.
bool saysEffectByFullName (const juce::String& clause, const juce::var& patch);

// "less compression" where the patch has no compressor but an effect whose own name holds a word
// of that kind (a drive called Pick Comp): the request is that effect's, "<less|more|remove> <its
// name>". Empty when the patch has a module of the kind, or no effect is named so.
juce::String kindAsEffectName (const commands::Change& asked, const juce::var& patch);

// "Full organ", "all stops out", "tutti": every stop of an organ drawn at once.
bool saysEveryStop (const juce::String& clause);

// The asks of one request's steps. "it clicks at the start, smoother attack", "wider, it sounds
// too narrow": the same ask in other words is one step, not the change twice (twice as far, or
// refused as impossible right after it happened); the same words twice ("brighter, brighter")
// are said for twice the change.
class AsksOfARequest
{
public:
    // True when an earlier step that changed the patch asked for what this one asks in other words.
    bool saidBefore (const juce::String& step, const juce::var& patch) const;

    // Remembers a step that changed the patch; a step refused or not understood is no ask done.
    void remember (const juce::String& step, const juce::var& patch);

private:
    // What a step asks for, as far as telling two steps apart goes; empty when it reads as no change.
    static juce::String keyOf (const juce::String& step, const juce::var& patch);

    juce::StringArray asks, words; // each quality or part asked for, with the words of its step
};
} // namespace kt
