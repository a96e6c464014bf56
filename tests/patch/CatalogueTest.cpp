/*
 * Holds a second, hand-written copy of the module catalogue and compares it with what
 * kt::moduleDescs() returns, then checks the lookup functions and the knob rule on top of it.
 * expectedKinds gives one line per kind, and its index leads to that kind's parameter rows.
 * expectedParams joins the rows in listedRows with the families it generates in loops, sorts them
 * by index, and expectParam compares each with the real record. A deliberate change to the
 * catalogue therefore has to be made in these tables too. The later tests use the live catalogue,
 * partly with positions written out as numbers.
 */
#include "patch/SourceNames.h"
#include "patch/ModuleDesc.h"

#include "dsp/blocks/BuiltinSamples.h"
#include "dsp/blocks/Wavetable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

// The whole catalogue pinned row by row: every kind and every field of every parameter.

namespace
{
// kind: 'N' linear number, 'W' whole number, 'F' frequency (log, offset 0),
// 'L' time in ms (log, offset 10), 'C' choice, 'T' toggle.
struct Row
{
    // Position of the parameter inside its kind. Once sorted, the rows of a kind must run 0, 1,
    // 2... without a gap or a repeat, whatever order they were added in.
    int index;
    // Only a pointer is held, so the text must outlive the row: literals do, and ids built in a
    // loop go through keep in expectedParams.
    const char* id;
    const char* unit;
    char kind;
    // For a 'C' row min and max are not read: expectParam takes the range from the number of
    // choices, which is why those rows carry 0, 0.
    double min;
    double max;
    // For a 'C' row this is an index into the choices: the lfo's division has 5, which in @div is
    // 1/8. For a 'T' row, 1 is on and 0 is off.
    double def;
    const char* choices; // "a|b|c", or a named list: @div, @scale, @wavetables, @samples
    const char* help;    // exact text, or nullptr when any non-empty text will do
};

// What is expected of a module kind apart from its parameters, which expectedParams supplies from
// the index.
struct KindRow
{
    // Position in kt::moduleDescs(), and also the key into listedRows and the case number in
    // expectedParams.
    int index;
    const char* type;
    // 0 for the kinds of the voice graph, 1 for the effects. The type alone is not a key: scope,
    // peq and drive exist on both sides, with separate entries.
    int side;
    const char* role;
    // Input names separated by bars, in order: "fm|sync" stands for two inputs, fm first.
    const char* inputs;
    bool hasOutput;
    // Checked against the catalogue and against the rows built here, so a loop that generates too
    // few rows is caught as well as a parameter that was added or removed.
    int paramCount;
    const char* help;
};

// Listed in catalogue order, voice kinds at 0 to 20 and effects at 21 to 32. Putting a kind in the
// middle shifts all that follow, and with them the keys of listedRows, the cases and the at (0)
// and at (20) calls in expectedParams, and the indexes written out in the lookup tests.
const std::vector<KindRow> expectedKinds {
    { 0, "osc", 0, "source", "fm|sync", true, 14, "Band-limited oscillator following the played note. Unison stacks up to 7 detuned copies (thickness, supersaw), spread across the stereo field by Spread. Its FM input phase-modulates it (FM / bell / metallic tones). Its SYNC input restarts its cycle with each cycle of the oscillator cabled there (hard sync): raise its pitch for a brighter, tearing tone that keeps the note of the other one." },
    { 1, "wavetable", 0, "source", "fm", true, 16, "Wavetable oscillator following the played note: a table of 64 waves, read at its Position. Moving the position (with an LFO or an envelope) makes the timbre evolve: the sound of modern basses, leads and pads. Warp reshapes the wave. The FM input phase-modulates it." },
    { 2, "sample", 0, "source", "", true, 8, "A short sound played on each note, layered with the oscillators: a kick attack in front of a bass, a noise under a pad. Sound picks from our library; a patch can point to a file of its own instead." },
    { 3, "noise", 0, "source", "", true, 6, "Noise generator (breath, air, percussion, risers, texture)." },
    { 4, "string", 0, "source", "", true, 9, "Bowed string model, a physical model: the bow keeps a string vibrating at the note. It grips the string, lets it slip back, and grips it again, hundreds of times a second. It sounds by itself while a note is held. To shape each stroke, two ways: turn Bow down to 0 and put an envelope on Bow (the attack is the stroke starting, and the tone changes with the bow's speed, as on a real string); or leave Bow up and send the String through a VCA with an envelope on its Gain. Through a Resonator body it becomes a violin or a cello; on its own, with some Stiffness, a bowed metal or glass." },
    { 5, "pipe", 0, "source", "", true, 9, "Blown pipe model, a physical model: the breath sets the air in a tube vibrating at the note, through a reed (Reed: hollow, like a clarinet) or across an edge (Blow: soft and round, like a flute; it speaks from about A2 up, lower only the air is heard). It sounds by itself while a note is held. To shape each note: in Blow, turn Breath down to 0 and put an envelope on Breath (the air rises and falls with it); in Reed, send the Pipe through a VCA with an envelope on its Gain, or put the envelope on Level. Under about 0.25 of breath a reed does not speak, as on a real clarinet, so an envelope on Breath would start the note late." },
    { 6, "filter", 0, "processor", "in", true, 7, "Resonant ladder filter, like the classic analog ones. The main tone shaper of subtractive synthesis." },
    { 7, "drive", 0, "processor", "in", true, 4, "Waveshaping distortion." },
    { 8, "peq", 0, "processor", "in", true, 41, "8-band EQ on each note, with its response and spectrum drawn: cuts (12 or 48 dB/oct), shelves, bells and notches. Shapes the tone more precisely than a filter, before the effects." },
    { 9, "vca", 0, "processor", "in", true, 1, "Amplifier. Its gain is 0 by default: modulate its Gain with an envelope to shape the loudness of each note (this is what makes a sound plucked, swelling, sustained...)." },
    { 10, "ring", 0, "processor", "in|mod", true, 1, "Ring modulator: multiplies its main input by its mod input (metallic, bell, robotic tones)." },
    { 11, "comb", 0, "processor", "in", true, 7, "Comb filter tuned to the note: a short delay with feedback. Fed with a noise burst it gives plucked strings (Karplus-Strong); fed with a sustained sound it adds a metallic resonance, and level: up to 12 dB on a sound held at the note. A string played with a bow, or a pipe blown, are the String and Pipe sources." },
    { 12, "resonator", 0, "processor", "in", true, 8, "Resonant body: a set of resonances that ring when the input strikes them. Tuned to the note it gives bars, bells, metal and skins (feed it a short burst or click); the violin and guitar bodies are fixed resonances that colour any sound fed through them, as the wooden box of the instrument does." },
    { 13, "env", 0, "modulator", "", true, 6, "ADSR envelope, 0..1, triggered by each note. Use it on a VCA's gain for loudness, on a filter's cutoff for brightness over time, on a pitch for pitch drops." },
    { 14, "lfo", 0, "modulator", "", true, 8, "Low-frequency oscillator, -1..1 (or 0..1 if unipolar). Vibrato, tremolo, wobble, filter movement." },
    { 15, "ramp", 0, "modulator", "", true, 4, "One-shot rise from 0 to 1 after each note, then holds at 1. Made for risers, builds and slow evolutions." },
    { 16, "seq", 0, "modulator", "", true, 23, "Step sequencer, -2..2 (usually -1..1; ±2 = two octaves on a pitch): plays a loop of up to 16 values in time with the tempo, one per step. On a filter's cutoff: rhythmic filter patterns; on a VCA's gain (values 0 and 1): trance gates; on an oscillator's pitch with Quantize on and an amount of 12: a melody, each 1/12 being a semitone." },
    { 17, "shapes", 0, "modulator", "", true, 36, "Shape sequencer, 0..1: a loop of up to 16 steps in time with the tempo, each playing a shape (decay, ramp, swell, gate, flat...) at its own height, like an envelope retriggered on every step. On a VCA's gain: a rhythmic, plucked pattern from a held note; on a filter's cutoff: a filter that opens and closes step by step. A step set to tie stretches the shape before it over one more step." },
    { 18, "arp", 0, "player", "", false, 5, "Arpeggiator: plays the held notes one after the other in time with the tempo, instead of together. Hold a chord to hear it as a pattern; hold one note for a repeated, rhythmic line. At most one per patch, switched on and set in the Playing bar; its settings can be moved by macros only." },
    { 19, "output", 0, "output", "in", false, 2, "End of the voice graph. Exactly one is required; everything audible must reach it." },
    { 20, "scope", 0, "tool", "in", true, 4, "Oscilloscope: shows the signal cabled into it (audio, or a modulator such as an envelope or an LFO) and lets it through unchanged. Only for looking: it never changes the sound." },
    { 21, "scope", 1, "fx", "", true, 4, "Oscilloscope on the whole sound at this point of the effects (the audio is not changed)." },
    { 22, "stereo", 1, "fx", "", true, 0, "Stereo view: how wide the whole sound is at this point of the effects (the audio is not changed): the left and right channels drawn as a cloud, their correlation, the width of the lows, mids and highs, and the left and right levels. Only for looking: it never changes the sound." },
    { 23, "chorus", 1, "fx", "", true, 4, "Chorus: modulated short delays, widens and thickens (classic on pads, strings, 80s/90s synths)." },
    { 24, "phaser", 1, "fx", "", true, 8, "Phaser: a sweeping set of notches, the classic swirl on pads, electric pianos and guitars." },
    { 25, "flanger", 1, "fx", "", true, 7, "Flanger: a very short sweeping echo, the jet-plane whoosh; with no depth, a fixed metallic resonance." },
    { 26, "delay", 1, "fx", "", true, 8, "Echo, synced or free, optionally ping-pong." },
    { 27, "reverb", 1, "fx", "", true, 6, "Reverb: space, depth, distance. Two kinds: a plate (dense and bright from the attack) and a hall (builds up, natural)." },
    { 28, "eq", 1, "fx", "", true, 9, "Equaliser: low cut, low shelf, one bell, high shelf, high cut." },
    { 29, "peq", 1, "fx", "", true, 41, "8-band EQ on the whole sound, with its response and spectrum drawn: cuts (12 or 48 dB/oct), shelves, bells and notches." },
    { 30, "drive", 1, "fx", "", true, 4, "Stereo waveshaping distortion on the whole sound." },
    { 31, "compressor", 1, "fx", "", true, 6, "Compressor: turns the sound down when it gets louder than the threshold. Evens out the level, adds punch (slow attack) or sustain (fast attack, high ratio)." },
    { 32, "multiband", 1, "fx", "", true, 26, "Multiband compressor: splits the sound into lows, mids and highs and compresses each one on its own: held down above its upper threshold, brought up below its lower one. Quiet details, tails and harmonics come forward: a dense, present, in-your-face sound (basses, leads, dubstep)." },

};

// The rows written by hand, by kind index. An entry may be incomplete: 8, 21 and 29 are empty here
// and filled by expectedParams, while 22, the stereo view, really has no parameters. The seq rows
// jump from 4 to 21 to leave room for the sixteen steps, and the wavetable lists only the four
// parameters it does not share with osc.
const std::map<int, std::vector<Row>> listedRows {
    { 0, { // osc
        { 0, "wave", "", 'C', 0, 0, 0, "saw|square|triangle|sine", nullptr },
        { 1, "pw", "", 'N', 0.05, 0.95, 0.5, "", "Pulse width of the square wave (0.5 = square; lower = thinner, nasal)." },
        { 2, "octave", "oct", 'W', -4, 4, 0, "", nullptr },
        { 3, "semi", "st", 'W', -24, 24, 0, "", nullptr },
        { 4, "fine", "ct", 'N', -100, 100, 0, "", nullptr },
        { 5, "pitch", "st", 'N', -48, 48, 0, "", "Pitch offset in semitones, meant as a modulation target (vibrato, pitch drops, risers)." },
        { 6, "level", "", 'N', 0, 1, 0.7, "", "Output level (linear)." },
        { 7, "unison", "voices", 'W', 1, 7, 1, "", nullptr },
        { 8, "detune", "ct", 'N', 0, 100, 10, "", "Total detune spread of the unison copies, in cents." },
        { 9, "fm_depth", "", 'N', 0, 10, 0, "", "Phase modulation index applied to the FM input (0 = none, 1-3 = bell, >5 = harsh)." },
        { 10, "track", "", 'T', 0, 1, 1, "", "Follow the played note. Off = fixed pitch around C4 (drums, FX)." },
        { 11, "phase", "", 'C', 0, 0, 0, "free|reset", "free = random start phase per note (analog, lively); reset = every note starts identically (punchy, consistent)." },
        { 12, "start_phase", "°", 'N', 0, 360, 0, "", "With phase on reset: where in its cycle every note starts (0 = the beginning; 90 on a sine = its peak). Lines a bass up with the kick." },
        { 13, "spread", "", 'N', 0, 1, 0, "", "Stereo width of the unison copies: 0 = all in the centre (mono), 1 = from left to right (a wide supersaw)." },
    } },
    { 1, { // wavetable
        { 0, "table", "", 'C', 0, 0, 0, "@wavetables", nullptr },
        { 1, "position", "", 'N', 0, 1, 0, "", nullptr },
        { 2, "warp", "", 'C', 0, 0, 0, "off|bend|sync|fold|mirror", "Reshapes the wave: bend = leans it, sync = repeats it inside itself, fold = folds its peaks, mirror = blends in the wave played there and back." },
        { 3, "warp_amount", "", 'N', 0, 1, 0.3, "", nullptr },
    } },
    { 2, { // sample
        { 0, "sound", "", 'C', 0, 0, 0, "@samples", nullptr },
        { 1, "start", "", 'N', 0, 1, 0, "", nullptr },
        { 2, "end", "", 'N', 0, 1, 1, "", "Where it ends (before the start: the part between them plays)." },
        { 3, "mode", "", 'C', 0, 0, 0, "one-shot|loop", "one-shot = plays once per note; loop = keeps running under the note." },
        { 4, "track", "", 'T', 0, 1, 0, "", "Follow the played note. Off = always at its own pitch (attacks)." },
        { 5, "pitch", "st", 'N', -24, 24, 0, "", nullptr },
        { 6, "level", "", 'N', 0, 1, 0.7, "", nullptr },
        { 7, "fade", "", 'N', 0, 1, 0.1, "", "One-shot: fade at the end; loop: length of the crossfade." },
    } },
    { 3, { // noise
        { 0, "color", "", 'C', 0, 0, 0, "white|pink|brown|crackle|band", "white = bright hiss; pink = darker, more natural; brown = deep rumble (wind, sea, low risers); crackle = sparse clicks (dust, vinyl, rain, fire), as many as Tone says; band = only the band set by Tone and Width (breath, air, a whistle)." },
        { 1, "tone", "Hz", 'F', 100, 12000, 2000, "", "band: centre of the band; crackle: how many clicks (a tenth of the value a second: 2 kHz = 200 a second)." },
        { 2, "width", "oct", 'N', 0.2, 4, 1, "", nullptr },
        { 3, "keytrack", "", 'N', 0, 1, 0, "", "The band follows the note (1 = an octave per octave)." },
        { 4, "follow", "", 'N', 0, 1, 0, "", "How much the noise follows the note: 0 = a steady hiss beside the tone; 1 = the hiss pulses at the note's pitch and melts into it (breath in a flute, bow on a string)." },
        { 5, "level", "", 'N', 0, 1, 0.5, "", nullptr },
    } },
    { 4, { // string
        { 0, "tune", "st", 'N', -24, 24, 0, "", nullptr },
        { 1, "decay", "ms", 'L', 10, 10000, 1500, "", "How long the string rings on once the bow stops, heard only in the note's release (an envelope's): it stays short, a second at most, less on high notes. While the bow moves, it holds the note." },
        { 2, "damping", "", 'N', 0, 1, 0.25, "", "How dark the string sounds: up to 0.25 = bright steel, 0.5 = warm, 1 = dark and muted, like gut." },
        { 3, "level", "", 'N', 0, 1, 0.7, "", nullptr },
        { 4, "bow", "", 'N', 0, 1, 0.7, "", "How fast the bow moves: 0 = still (the string rings out), 0.7 = a full stroke. Turned down to 0, an envelope on it plays each stroke." },
        { 5, "pressure", "", 'N', 0, 1, 0.4, "", "How hard the bow presses: low = airy and thin, 0.2 to 0.8 = a clean tone, high = a scratchy, biting attack." },
        { 6, "position", "", 'N', 0, 0.5, 0, "", "Where the bow touches the string: 0 = the usual point near the bridge (bright), higher = towards the middle (softer, rounder; 0.5 = hollow). The level stays about the same." },
        { 7, "stiffness", "", 'N', 0, 1, 0, "", "A stiff string: its upper partials go sharp (0.3 = a wire, 1 = bell-like)." },
        { 8, "track", "", 'T', 0, 1, 1, "", "Follow the played note. Off = fixed pitch around C4 plus Tune." },
    } },
    { 5, { // pipe
        { 0, "tune", "st", 'N', -24, 24, 0, "", nullptr },
        { 1, "decay", "ms", 'L', 10, 10000, 1000, "", "How long the air rings on once the breath stops, heard in the note's release; a pipe rings only briefly whatever the setting." },
        { 2, "damping", "", 'N', 0, 1, 0.3, "", "Loss along the tube: higher = darker and softer." },
        { 3, "level", "", 'N', 0, 1, 0.7, "", nullptr },
        { 4, "breath", "", 'N', 0, 1, 0.7, "", "How hard one blows: on a reed, under about 0.25 it does not speak; 0.7 = a full tone; higher = a little louder. Turned down to 0, an envelope on it plays each note." },
        { 5, "reed", "", 'N', 0, 1, 0.5, "", "Reed: how hard the reed is: 0 = soft, thin and bright; 0.5 = a usual reed; 1 = hard, round and dark. Blow, where it reads Jet: how short the air jet is (shorter = a little darker); above 0.85 the pipe jumps to the octave." },
        { 6, "noise", "", 'N', 0, 1, 0.2, "", "The air heard with the tone, as loud as the breath, ringing in the tube at the note: 0 = a clean tone, 0.2 = a hint of air, 1 = very breathy. With too little breath for a reed to speak, only the air is heard." },
        { 7, "track", "", 'T', 0, 1, 1, "", "Follow the played note. Off = fixed pitch around C4 plus Tune." },
        { 8, "mode", "", 'C', 0, 0, 0, "reed|blow", "reed = a reed on a tube closed at the mouth (hollow, odd harmonics, like a clarinet); blow = air across the edge of an open pipe (soft and round, like a flute)." },
    } },
    { 6, { // filter
        { 0, "mode", "", 'C', 0, 0, 0, "lp24|lp12|hp12|bp12|hp24|bp24|notch|formant", "lp24 = steep low-pass (classic, warm); lp12 = gentler low-pass (brass, more open); hp12, hp24 = removes lows; bp12, bp24 = keeps a band (nasal, vocal); notch = removes a band (phasey when it moves); formant = a vowel, set with Vowel, moved by the cutoff." },
        { 1, "cutoff", "Hz", 'F', 20, 20000, 2000, "", "Cutoff frequency. Modulate it (amount in octaves) for movement." },
        { 2, "resonance", "", 'N', 0, 1, 0.2, "", "Emphasis at the cutoff (0.6+ = squelchy, near 1 = rings hard at the cutoff)." },
        { 3, "drive", "dB", 'N', 0, 24, 0, "", "Input saturation (warmth, grit); the level stays where it is." },
        { 4, "keytrack", "", 'N', 0, 1, 0, "", "How much the cutoff follows the note (1 = same brightness on every note). To make other settings follow the note, use Key in the Expression block." },
        { 5, "character", "", 'C', 0, 0, 0, "ladder|clean|acid", "ladder = warm, saturates; clean = precise, no colour; acid = screams at high resonance." },
        { 6, "vowel", "", 'N', 0, 1, 0, "", "With the formant mode: the vowel, from A to U." },
    } },
    { 7, { // drive
        { 0, "mode", "", 'C', 0, 0, 0, "soft|hard|fold|asym|crush", "soft = smooth tube-like; hard = clipped, aggressive; fold = wavefolder (metallic, animated when driven by an envelope); asym = adds even harmonics (warm, buzzy); crush = bitcrusher: fewer bits and a lower sample rate as Drive goes up (lo-fi, 8-bit grit)." },
        { 1, "drive", "dB", 'N', 0, 48, 12, "", "How hard the shaper is pushed: more grit, the level stays where it is (Output sets it)." },
        { 2, "mix", "", 'N', 0, 1, 1, "", nullptr },
        { 3, "output", "dB", 'N', -24, 12, 0, "", nullptr },
    } },
    { 8, { // peq
    } },
    { 9, { // vca
        { 0, "gain", "", 'N', 0, 1, 0, "", "Base gain (linear). Usually 0, opened by an envelope modulation of amount 1." },
    } },
    { 10, { // ring
        { 0, "mix", "", 'N', 0, 1, 1, "", nullptr },
    } },
    { 11, { // comb
        { 0, "tune", "st", 'N', -24, 24, 0, "", nullptr },
        { 1, "decay", "ms", 'L', 10, 10000, 1000, "", "Time for the resonance to fade by 60 dB (string length / sustain)." },
        { 2, "damping", "", 'N', 0, 1, 0.3, "", "High-frequency loss per cycle (0 = bright metal, 0.5+ = nylon / wood)." },
        { 3, "mix", "", 'N', 0, 1, 1, "", nullptr },
        { 4, "track", "", 'T', 0, 1, 1, "", nullptr },
        { 5, "stiffness", "", 'N', 0, 1, 0, "", "A stiff string: the upper partials go sharp (0.3 = piano, harpsichord; 1 = bell-like)." },
        { 6, "position", "", 'N', 0, 0.5, 0, "", "Where the string is plucked: 0 = off, small = near the bridge (thin, bright), 0.5 = the middle (hollow, round)." },
    } },
    { 12, { // resonator
        { 0, "model", "", 'C', 0, 0, 0, "bar|bell|plate|membrane|violin_body|guitar_body", "bar = wooden or metal bar (marimba, vibraphone); bell = church or hand bell; plate = dense and inharmonic (cymbal, hi-hat, gong); membrane = skin (tom, conga); violin_body, guitar_body = the body of the instrument, fixed resonances that colour any note." },
        { 1, "tune", "st", 'N', -24, 24, 0, "", nullptr },
        { 2, "track", "", 'T', 0, 1, 1, "", "Follow the played note (off: tuned to C4 plus Tune). The bodies never follow it." },
        { 3, "size", "", 'N', 0.5, 2, 1, "", "Size of the body (bigger = lower resonances: 1.5 a viola, 2 a cello)." },
        { 4, "decay", "ms", 'L', 10, 10000, 1500, "", "Time for the lowest resonance to fade by 60 dB (a body rings briefly: 300 ms = its natural ring)." },
        { 5, "damping", "", 'N', 0, 1, 0.3, "", "The upper resonances fade faster (0 = all ring as long, 1 = only the lowest rings on)." },
        { 6, "bright", "", 'N', 0, 1, 0.5, "", "Where it is struck: low = soft mallet, the lowest resonance; high = hard mallet, the upper ones." },
        { 7, "mix", "", 'N', 0, 1, 1, "", nullptr },
    } },
    { 13, { // env
        { 0, "attack", "ms", 'L', 0, 10000, 5, "", "Rise time (0-10 = percussive, 30-80 = brass, 500+ = pad swell)." },
        { 1, "decay", "ms", 'L', 1, 10000, 300, "", nullptr },
        { 2, "sustain", "", 'N', 0, 1, 0.7, "", nullptr },
        { 3, "release", "ms", 'L', 1, 20000, 300, "", nullptr },
        { 4, "curve", "", 'N', -1, 1, 0.5, "", "Segment shape: >0 = fast start (snappy, natural), 0 = linear, <0 = slow start." },
        { 5, "velocity", "", 'N', 0, 1, 0, "", nullptr },
    } },
    { 14, { // lfo
        { 0, "shape", "", 'C', 0, 0, 0, "sine|triangle|ramp_up|ramp_down|square|sample_hold|random", "Waveform. sample_hold = a new random level each cycle, held (steps); random = the same levels joined smoothly, a wandering that never repeats (unsteady hands, tape drift, a living vibrato)." },
        { 1, "rate", "Hz", 'F', 0.01, 50, 2, "", nullptr },
        { 2, "sync", "", 'T', 0, 1, 0, "", "Follow the tempo using Division instead of Rate." },
        { 3, "division", "", 'C', 0, 0, 5, "@div", nullptr },
        { 4, "retrig", "", 'T', 0, 1, 1, "", nullptr },
        { 5, "phase", "", 'N', 0, 1, 0, "", "Start phase (0..1 of a cycle)." },
        { 6, "unipolar", "", 'T', 0, 1, 0, "", "Output 0..1 instead of -1..1." },
        { 7, "fade_in", "ms", 'L', 0, 10000, 0, "", nullptr },
    } },
    { 15, { // ramp
        { 0, "sync", "", 'T', 0, 1, 1, "", "Length follows the tempo (Length) instead of Time." },
        { 1, "length", "", 'C', 0, 0, 14, "@div", nullptr },
        { 2, "time", "ms", 'L', 1, 60000, 2000, "", nullptr },
        { 3, "curve", "", 'N', -1, 1, -0.5, "", "Shape: <0 = slow start then accelerates (tension), 0 = linear, >0 = fast start." },
    } },
    { 16, { // seq
        { 0, "steps", "steps", 'W', 1, 16, 8, "", nullptr },
        { 1, "division", "", 'C', 0, 0, 2, "@div", nullptr },
        { 2, "glide", "", 'N', 0, 1, 0, "", "Slide from one step to the next (0 = jumps, 1 = slides over the whole step)." },
        { 3, "retrig", "", 'T', 0, 1, 1, "", "Restart at step 1 on each note. Off = follows the song position (several notes stay in step)." },
        { 4, "quantize", "", 'T', 0, 1, 0, "", "Round each step to a multiple of 1/12 (a semitone with an amount of 12 on a pitch)." },
        { 21, "scale", "", 'C', 0, 0, 0, "@scale", "Keeps the steps on the notes of a scale, counted from the played note (with an amount of 12 on a pitch). off = the Values setting applies." },
        { 22, "key", "", 'C', 0, 0, 0, "C|C#|D|Eb|E|F|F#|G|Ab|A|Bb|B", "Not used any more (the note played is the root): kept so that older patches load." },
    } },
    { 17, { // shapes
        { 0, "steps", "steps", 'W', 1, 16, 16, "", nullptr },
        { 1, "division", "", 'C', 0, 0, 2, "@div", nullptr },
        { 2, "smooth", "", 'N', 0, 1, 0.1, "", "Softens the edges between steps (0 = sharp, 1 = very smooth)." },
        { 3, "retrig", "", 'T', 0, 1, 1, "", "Restart at step 1 on each note. Off = follows the song position." },
    } },
    { 18, { // arp
        { 0, "mode", "", 'C', 0, 0, 0, "up|down|updown|random|order|chord", "Order of the notes: up, down, up and down, random, as played, or chord = all held notes together on every step (rhythmic stabs)." },
        { 1, "division", "", 'C', 0, 0, 2, "@div", nullptr },
        { 2, "octaves", "oct", 'W', 1, 4, 1, "", "How many octaves the pattern climbs before it starts again (whole numbers)." },
        { 3, "gate", "", 'N', 0.05, 1, 0.5, "", "Length of each note, as a share of the step (short = staccato; 1 = tied, slides in legato mode)." },
        { 4, "swing", "", 'N', 0, 0.5, 0, "", "Delays every second step (shuffle, groove)." },
    } },
    { 19, { // output
        { 0, "level", "dB", 'N', -60, 12, 0, "", nullptr },
        { 1, "pan", "", 'N', -1, 1, 0, "", "Stereo position (-1 left, 1 right). Modulatable (auto-pan)." },
    } },
    { 20, { // scope
        { 0, "mode", "", 'C', 0, 0, 0, "note|time", "note: the wave stands still, locked to the note played. time: a window in milliseconds, to watch an envelope or an LFO move." },
        { 1, "cycles", "cycles", 'W', 1, 8, 2, "", "How many cycles of the note are shown (note mode)." },
        { 2, "time", "ms", 'L', 5, 2000, 50, "", "How much time is shown (time mode)." },
        { 3, "zoom", "", 'N', 0.25, 8, 1, "", nullptr },
    } },
    { 21, { // scope
    } },
    { 22, { // stereo
    } },
    { 23, { // chorus
        { 0, "rate", "Hz", 'F', 0.05, 5, 0.5, "", nullptr },
        { 1, "depth", "", 'N', 0, 1, 0.3, "", nullptr },
        { 2, "mix", "", 'N', 0, 1, 0.5, "", "Dry / wet mix (the level stays where it is)." },
        { 3, "width", "", 'N', 0, 2, 1, "", "Stereo width (1 = natural, 2 = extra wide)." },
    } },
    { 24, { // phaser
        { 0, "rate", "Hz", 'F', 0.02, 10, 0.3, "", nullptr },
        { 1, "sync", "", 'T', 0, 1, 0, "", nullptr },
        { 2, "division", "", 'C', 0, 0, 12, "@div", nullptr },
        { 3, "depth", "", 'N', 0, 1, 0.7, "", "How far the notches sweep (up to 2.5 octaves each way)." },
        { 4, "centre", "Hz", 'F', 100, 8000, 800, "", nullptr },
        { 5, "feedback", "", 'N', -0.95, 0.95, 0.5, "", "Sharper, more resonant notches (negative: a hollower colour)." },
        { 6, "stages", "", 'C', 0, 0, 1, "4|6|8|12", nullptr },
        { 7, "mix", "", 'N', 0, 1, 0.5, "", "Dry / wet mix (0.5 = the deepest notches; the level stays where it is)." },
    } },
    { 25, { // flanger
        { 0, "rate", "Hz", 'F', 0.02, 10, 0.2, "", nullptr },
        { 1, "sync", "", 'T', 0, 1, 0, "", nullptr },
        { 2, "division", "", 'C', 0, 0, 13, "@div", nullptr },
        { 3, "depth", "", 'N', 0, 1, 0.6, "", "How far the delay sweeps (0 = a fixed resonance, as an instrument body)." },
        { 4, "delay", "ms", 'N', 0.3, 15, 2, "", "Centre delay: sets the pitch of the resonance (shorter = higher)." },
        { 5, "feedback", "", 'N', -0.95, 0.95, 0.5, "", "Stronger, ringing resonance (negative: hollower)." },
        { 6, "mix", "", 'N', 0, 1, 0.5, "", "Dry / wet mix (the level stays where it is)." },
    } },
    { 26, { // delay
        { 0, "sync", "", 'T', 0, 1, 1, "", "Delay time follows the tempo." },
        { 1, "division", "", 'C', 0, 0, 6, "@div", nullptr },
        { 2, "time", "ms", 'L', 1, 2000, 375, "", nullptr },
        { 3, "feedback", "", 'N', 0, 0.95, 0.35, "", nullptr },
        { 4, "mix", "", 'N', 0, 1, 0.25, "", "Dry / wet: up to 0.5 the dry sound is kept and the echoes rise; above, the dry sound fades out (1 = the echoes alone)." },
        { 5, "ping_pong", "", 'T', 0, 1, 1, "", "Repeats alternate left / right." },
        { 6, "tone", "Hz", 'F', 500, 20000, 6000, "", "Low-pass in the feedback loop (darker repeats)." },
        { 7, "lowcut", "Hz", 'F', 20, 2000, 200, "", "High-pass in the feedback loop (keeps the low end clean)." },
    } },
    { 27, { // reverb
        { 0, "type", "", 'C', 0, 0, 1, "plate|hall", "plate = dense and smooth at once, bright (snares, plucks, voices, keys); hall = builds up and opens out, darker and natural (pads, strings, acoustic instruments)." },
        { 1, "size", "", 'N', 0, 1, 0.32, "", "Room size: each step lengthens the tail by the same factor (0 = about 0.4 s, 0.32 = about 0.9 s, 1 = about 5 s)." },
        { 2, "damping", "", 'N', 0, 1, 0.5, "", "High-frequency absorption (darker tail)." },
        { 3, "predelay", "ms", 'L', 0, 200, 20, "", "Gap before the reverb starts (keeps the attack clear)." },
        { 4, "mix", "", 'N', 0, 1, 0.25, "", nullptr },
        { 5, "width", "", 'N', 0, 1, 1, "", nullptr },
    } },
    { 28, { // eq
        { 0, "lowcut", "Hz", 'F', 10, 1000, 10, "", "High-pass frequency (10 = off)." },
        { 1, "low_freq", "Hz", 'F', 20, 1000, 120, "", nullptr },
        { 2, "low_gain", "dB", 'N', -18, 18, 0, "", nullptr },
        { 3, "mid_freq", "Hz", 'F', 100, 10000, 1000, "", nullptr },
        { 4, "mid_gain", "dB", 'N', -18, 18, 0, "", nullptr },
        { 5, "mid_q", "", 'N', 0.2, 10, 1, "", "Bell width (higher = narrower)." },
        { 6, "high_freq", "Hz", 'F', 1000, 16000, 6000, "", nullptr },
        { 7, "high_gain", "dB", 'N', -18, 18, 0, "", nullptr },
        { 8, "highcut", "Hz", 'F', 100, 20000, 20000, "", "Low-pass frequency (20000 = off)." },
    } },
    { 29, { // peq
    } },
    { 30, { // drive
        { 0, "mode", "", 'C', 0, 0, 0, "soft|hard|fold|asym|crush", "soft = smooth tube-like; hard = clipped, aggressive; fold = wavefolder (metallic); asym = adds even harmonics (warm, buzzy); crush = bitcrusher: fewer bits and a lower sample rate as Drive goes up (lo-fi, 8-bit grit)." },
        { 1, "drive", "dB", 'N', 0, 48, 6, "", "How hard the shaper is pushed: more grit, the level stays where it is (Output sets it)." },
        { 2, "mix", "", 'N', 0, 1, 1, "", nullptr },
        { 3, "output", "dB", 'N', -24, 12, 0, "", nullptr },
    } },
    { 31, { // compressor
        { 0, "threshold", "dB", 'N', -60, 0, -18, "", nullptr },
        { 1, "ratio", ":1", 'N', 1, 20, 4, "", "How hard: 2 = gentle, 4 = clear, 10+ = limiting." },
        { 2, "attack", "ms", 'N', 0.1, 100, 10, "", nullptr },
        { 3, "release", "ms", 'L', 10, 1000, 150, "", nullptr },
        { 4, "makeup", "dB", 'N', 0, 24, 0, "", nullptr },
        { 5, "mix", "", 'N', 0, 1, 1, "", "Dry / compressed mix (below 1 = parallel compression)." },
    } },
    { 32, { // multiband
        { 0, "low_split", "Hz", 'F', 40, 1000, 120, "", "Between the low and mid bands." },
        { 1, "high_split", "Hz", 'F', 1000, 12000, 2500, "", "Between the mid and high bands." },
        { 2, "depth", "", 'N', 0, 1, 0.6, "", "Amount: how much of the compressed sound (0 = untouched, 1 = full)." },
        { 3, "time", "", 'N', 0.1, 4, 1, "", "Scales attack and release (low = tight and grainy, high = smooth)." },
        { 4, "output", "dB", 'N', -24, 24, 0, "", nullptr },
    } },
};

// Some units and help texts hold characters outside ASCII, such as the degree sign of start_phase
// and the plus-minus sign in the seq help. They have to be decoded as UTF-8 before they can be
// compared with the catalogue's strings.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// Cuts at the bars only, so entries keep their spaces: "harmonic minor|blues" gives two entries,
// not three. Order is kept, which matters because choice defaults are indexes.
juce::StringArray splitBars (const char* text)
{
    juce::StringArray entries;
    entries.addTokens (utf8 (text), "|", "");
    return entries;
}

// Turns the choices field of a 'C' row into the full list. A name starting with @ stands for a
// list shared by several parameters or owned by other code; anything else is the list itself.
juce::StringArray expectedChoices (const char* spec)
{
    // Made a juce::String so that == below compares the text; on two const char* it would compare
    // addresses.
    const juce::String name (spec);
    // Seventeen entries, so a division parameter must have a max of 16. The defaults in the tables
    // count from 0: 2 is 1/16, 6 is 1/8 D, 12 is 1 bar, 14 is 4 bars.
    if (name == "@div")
        return splitBars ("1/32|1/16 T|1/16|1/16 D|1/8 T|1/8|1/8 D|1/4 T|1/4|1/4 D|1/2|1/2 D|1 bar|2 bars|4 bars|8 bars|16 bars");
    // Twelve entries, the same number the thread test expects of kt::scaleNames(). Written out
    // here, so renaming or reordering a scale fails the test.
    if (name == "@scale")
        return splitBars ("off|major|minor|dorian|phrygian|lydian|mixolydian|harmonic minor|minor pentatonic|major pentatonic|blues|chromatic");
    // Taken from the live function, not written out: this checks that the parameter offers exactly
    // that list, but does not pin the names in it. The sample names below work the same way.
    if (name == "@wavetables")
        return kt::wavetableNames();
    if (name == "@samples")
        return kt::sampleNames();
    // The entries are text even when they look like numbers: the phaser's "4|6|8|12" with a
    // default of 1 means the second entry, 6 stages, and its max is 3.
    return splitBars (spec);
}

// Works on its own copy of the row, so renumbering an osc row for the wavetable leaves the shared
// table as it was.
Row withIndex (Row row, int index)
{
    row.index = index;
    return row;
}

// Fixed rows plus the generated families and the rows shared between kinds.
std::vector<Row> expectedParams (int kindIndex)
{
    std::vector<Row> rows;
    // Copies the listed rows, so what is appended or changed below never reaches listedRows. A
    // kind without an entry would start from an empty list, and its parameter count would then
    // fail in the test.
    if (auto found = listedRows.find (kindIndex); found != listedRows.end())
        rows = found->second;

    // Owned strings for generated ids live as long as the test process.
    static std::vector<std::unique_ptr<std::string>> names;
    // Stores a generated id and returns a pointer to its characters for Row::id. Each string has
    // its own allocation because the vector moves its elements when it grows: a short std::string
    // may keep its characters inside itself, and moving it would leave earlier rows pointing at
    // old memory.
    auto keep = [] (std::string s) {
        names.push_back (std::make_unique<std::string> (std::move (s)));
        return names.back()->c_str();
    };

    // Only the kinds with generated or borrowed rows have a case. The numbers are positions in
    // expectedKinds and must follow it when kinds are moved.
    switch (kindIndex)
    {
        // Starts from the wavetable's own rows 0 to 3 and adds twelve taken from osc, which makes
        // the 16 parameters expected.
        case 1: // wavetable: the pitch and level block of osc, shorter help texts
        {
            // Keyed by std::string so that find compares the text of the id. These are the exact
            // texts expected where the wavetable's wording is pinned.
            const std::map<std::string, const char*> shortHelp {
                { "pitch", "Pitch offset in semitones, meant as a modulation target." },
                { "fm_depth", "Phase modulation index applied to the FM input." },
                { "track", "Follow the played note. Off = fixed pitch around C4." },
                { "phase", "free = random start phase per note; reset = every note starts identically." },
                { "start_phase", "With phase on reset: where in its cycle every note starts." },
                { "spread", "Stereo width of the unison copies: 0 = all in the centre (mono), 1 = from left to right." },
            };
            for (const auto& osc : listedRows.at (0))
            {
                // Rows 0 and 1 of osc are wave and pw, which the wavetable does not have: it reads
                // a table instead.
                if (osc.index < 2)
                    continue;
                // Four rows of its own replace the two skipped, hence the shift of 2: octave goes
                // from 2 to 4 and spread from 13 to 15, with no gap after warp_amount at 3.
                auto row = withIndex (osc, osc.index + 2);
                auto help = shortHelp.find (row.id);
                // An id without a short text loses osc's exact wording and accepts any non-empty
                // help. So level is not held to "Output level (linear)." here.
                row.help = help != shortHelp.end() ? help->second : nullptr;
                rows.push_back (row);
            }
            break;
        }
        // The voice EQ and the effect EQ share one set of rows, so their parameters, ranges,
        // defaults and help texts must stay identical.
        case 8:
        case 29: // eight-band EQ
        {
            // The output level takes index 0, which is why the band formulas below start at 1.
            rows.push_back ({ 0, "output", "dB", 'N', -24, 24, 0, "", "Level after the EQ." });
            // Default type of each band, as an index into the list of types below: 1 is low cut
            // 48, 2 low shelf, 3 bell, 5 high shelf, 6 high cut 12. The notch, 4, is no band's
            // default.
            const int types[] = { 1, 2, 3, 3, 3, 3, 5, 6 };
            // Default frequency of each band in Hz, rising from band 1 to band 8, in step with the
            // types above.
            const double freqs[] = { 30, 100, 250, 600, 1500, 4000, 8000, 18000 };
            // Each band takes five indexes in a row, from 5n - 4 to 5n: band 1 has 1 to 5, band 3
            // has 11 to 15, band 8 has 36 to 40. With the output at 0 that makes 41 parameters.
            for (int n = 1; n <= 8; ++n)
            {
                const auto b = std::to_string (n);
                // The first and last bands, the two cuts, start switched off; the six between them
                // start on.
                rows.push_back ({ 5 * n - 4, keep ("on" + b), "", 'T', 0, 1, (n == 1 || n == 8) ? 0.0 : 1.0, "", "Band on or off." });
                // The cast is required: inside braces C++ refuses to turn an int that is not a
                // constant into a double.
                rows.push_back ({ 5 * n - 3, keep ("type" + b), "", 'C', 0, 0, (double) types[n - 1],
                                  "low cut 12|low cut 48|low shelf|bell|notch|high shelf|high cut 12|high cut 48",
                                  "Band type: low cut (12 or 48 dB/oct), low shelf, bell, notch, high shelf, high cut." });
                // Kind 'F', so the catalogue must mark it as a frequency on a logarithmic scale;
                // the other rows of a band are linear numbers, a choice and a toggle.
                rows.push_back ({ 5 * n - 2, keep ("freq" + b), "Hz", 'F', 20, 20000, freqs[n - 1], "", "Band frequency." });
                rows.push_back ({ 5 * n - 1, keep ("gain" + b), "dB", 'N', -18, 18, 0, "", "Band gain (shelves and bells)." });
                rows.push_back ({ 5 * n, keep ("q" + b), "", 'N', 0.1, 18, 0.71, "", "Band width (higher = narrower; on a cut, its resonance)." });
            }
            break;
        }
        // Step n sits at 4 + n, so step1 is 5 and step16 is 20, between quantize at 4 and scale at
        // 21. They are appended after the fixed rows and only reach their place in the sort at the
        // end.
        case 16: // seq: sixteen step values between the fixed rows
            for (int n = 1; n <= 16; ++n)
                rows.push_back ({ 4 + n, keep ("step" + std::to_string (n)), "", 'N', -2, 2, 0, "", "Value of this step." });
            break;
        // Shape n sits at 3 + n (4 to 19) and level n at 19 + n (20 to 35). The loop adds them in
        // pairs, shape1, level1, shape2, and the sort separates them into the two blocks. With the
        // four fixed rows that makes 36.
        case 17: // shapes: all shapes, then all levels
            for (int n = 1; n <= 16; ++n)
            {
                // The default of 2 is the third entry, decay, for every step.
                rows.push_back ({ 3 + n, keep ("shape" + std::to_string (n)), "", 'C', 0, 0, 2,
                                  "off|ramp down|decay|ramp up|swell|triangle|gate|s-curve|flat|tie",
                                  "Shape this step plays (flat = its level, held; tie = the one before goes on)." });
                rows.push_back ({ 19 + n, keep ("level" + std::to_string (n)), "", 'N', 0, 1, 1, "", "Height of this step's shape." });
            }
            break;
        // Replaces the empty entry of kind 21 with the rows of kind 20. No index changes, since
        // the two scopes number their parameters alike, and any edit to the voice scope's rows
        // applies to both.
        case 21: // effect scope: the same parameters as the voice scope
            rows = listedRows.at (20);
            break;
        // Fixed rows 0 to 4, then seven for each of three bands: 5 + 21 makes 26 parameters.
        case 32: // multiband: seven parameters per band
        {
            // Runs on across the bands and is not reset: low takes 5 to 11, mid 12 to 18, high 19
            // to 25. The order of the push_back calls below is therefore the order expected in the
            // catalogue.
            int index = 5;
            // Each literal becomes a std::string so that + can join it to the parameter name; two
            // plain literals could not be added.
            for (std::string band : { "low", "mid", "high" })
            {
                // Builds the id from the band of the current turn, for instance "mid_above_ratio",
                // and stores it through keep, since the joined string is a temporary.
                auto id = [&] (const char* base) { return keep (band + "_" + base); };
                rows.push_back ({ index++, id ("on"), "", 'T', 0, 1, 1, "", "Band compressed (off = it passes untouched)." });
                rows.push_back ({ index++, id ("solo"), "", 'T', 0, 1, 0, "", "Hear this band alone (and the other soloed ones)." });
                // The two default thresholds, -34 here and -22 for the one above, leave 12 dB
                // between them in which, going by the help texts, a band is neither raised nor
                // held down.
                rows.push_back ({ index++, id ("below"), "dB", 'N', -60, 0, -34, "", "UP threshold: below it, the quiet parts are brought up." });
                rows.push_back ({ index++, id ("above"), "dB", 'N', -60, 0, -22, "", "DOWN threshold: above it, the loud parts are held down." });
                rows.push_back ({ index++, id ("below_ratio"), "", 'N', 1, 4, 3, "",
                                  "UP ratio: how much the quiet parts are brought up (1 = not at all, 4 = 1:4, at most 18 dB)." });
                rows.push_back ({ index++, id ("above_ratio"), "", 'N', 1, 20, 8, "",
                                  "DOWN ratio: how hard the loud parts are held down (1 = not at all, 8 = 8:1)." });
                rows.push_back ({ index++, id ("gain"), "dB", 'N', -12, 12, 0, "",
                                  "Level of the band after compression (the module already makes up for what DOWN takes)." });
            }
            break;
        }
        // The other kinds are complete in listedRows and need nothing added.
        default:
            break;
    }
    // Rows may have been appended after higher indexes, as the seq steps 5 to 20 are after 21 and
    // 22. The test walks rows and parameters side by side, so they must be in index order here.
    // Two rows with the same index would end up next to each other and fail the test's index
    // check.
    std::sort (rows.begin(), rows.end(), [] (const Row& a, const Row& b) { return a.index < b.index; });
    return rows;
}

// Compares one catalogue record with its row. It uses EXPECT throughout, so one run reports every
// field that differs, and it relies on the caller's SCOPED_TRACE to say which parameter is meant.
void expectParam (const kt::ParamDesc& p, const Row& row)
{
    EXPECT_EQ (p.id, utf8 (row.id));
    EXPECT_EQ (p.unit, utf8 (row.unit));
    // A null help means the wording is free, but a parameter must still explain itself: an empty
    // text fails.
    if (row.help != nullptr)
    {
        EXPECT_EQ (p.help, utf8 (row.help));
    }
    else
    {
        EXPECT_TRUE (p.help.isNotEmpty());
    }

    const bool isChoice = row.kind == 'C';
    const bool isToggle = row.kind == 'T';
    // The letters map to fewer kinds than there are letters: 'N', 'W' and 'L' are all Number. What
    // tells them apart is checked next, through scale, logOffset and whole.
    const int expectedKind = isChoice ? kt::Choice : isToggle ? kt::Toggle : row.kind == 'F' ? kt::Frequency : kt::Number;
    EXPECT_EQ (p.kind, expectedKind);
    // Scale 1 is the logarithmic one, for frequencies and for 'L' times. A time marked 'N', like
    // the compressor's attack, must stay linear.
    EXPECT_EQ (p.scale, (row.kind == 'F' || row.kind == 'L') ? 1 : 0);
    // Only 'L' rows have an offset. Several of them start at 0 ms, such as the envelope's attack,
    // and 0 has no logarithm; frequencies start above 0 and need none.
    EXPECT_EQ (p.logOffset, row.kind == 'L' ? 10.0f : 0.0f);
    // Checked on every row, so a choice or toggle marked as whole fails too, although its values
    // are steps as well.
    EXPECT_EQ (p.whole, row.kind == 'W');
    // The table holds doubles and the catalogue floats. 0.7 as a double is not equal to 0.7f, but
    // rounded to float it is, so an exact comparison works after the cast. The same goes for min
    // and max below.
    EXPECT_EQ (p.defaultValue, (float) row.def);

    if (isChoice)
    {
        // An exact comparison of the lists, including their order: saved or listed defaults are
        // indexes, so swapping two entries would change what they select.
        const auto choices = expectedChoices (row.choices);
        EXPECT_EQ (p.choices, choices);
        EXPECT_EQ (p.min, 0.0f);
        // The last valid index, not the count: "saw|square|triangle|sine" has four entries and a
        // max of 3.
        EXPECT_EQ (p.max, (float) (choices.size() - 1));
    }
    else
    {
        // A number or a toggle must not carry a list. For toggles the table gives the range 0 to
        // 1.
        EXPECT_TRUE (p.choices.isEmpty());
        EXPECT_EQ (p.min, (float) row.min);
        EXPECT_EQ (p.max, (float) row.max);
    }
}
} // namespace

// The main comparison. It goes through the kinds by index, so the order of the catalogue is pinned
// along with its content.
TEST (Catalogue, EveryKindAndParameterMatchesTheTables)
{
    const auto& descs = kt::moduleDescs();
    // ASSERT, not EXPECT: the indexing below would run past the end of a shorter catalogue.
    ASSERT_EQ (descs.size(), expectedKinds.size());
    // Also fixes the number itself, so that adding a kind to both the catalogue and the table
    // still needs a deliberate change here.
    ASSERT_EQ (descs.size(), 33u);

    for (const auto& kind : expectedKinds)
    {
        // Names the kind in every failure below. For the types found on both sides, the side has
        // to be told from the values reported.
        SCOPED_TRACE (kind.type);
        // The slot is taken from the row's index and its type and side checked afterwards; no
        // lookup function is involved, so a failure in the lookups cannot hide one here.
        const auto& d = descs[(size_t) kind.index];
        EXPECT_EQ (d.type, kind.type);
        EXPECT_EQ (d.side, kind.side);
        EXPECT_EQ (d.role, kind.role);
        EXPECT_EQ (d.help, utf8 (kind.help));
        EXPECT_EQ (d.inputs, splitBars (kind.inputs));
        EXPECT_EQ (d.hasOutput, kind.hasOutput);

        const auto rows = expectedParams (kind.index);
        // Both counts are asserted before the loop, which uses one index for the two lists. The
        // first catches a change in the catalogue, the second an error in the rows built by
        // expectedParams.
        ASSERT_EQ ((int) d.params.size(), kind.paramCount);
        ASSERT_EQ ((int) rows.size(), kind.paramCount);
        for (size_t i = 0; i < rows.size(); ++i)
        {
            SCOPED_TRACE (rows[i].id);
            // In sorted rows, index equal to position for every row proves there is no gap and no
            // duplicate. It stops at the first mismatch, since from there on rows would be
            // compared with the wrong parameters.
            ASSERT_EQ (rows[i].index, (int) i);
            expectParam (d.params[i], rows[i]);
        }
    }
}

// Rules checked on the live catalogue without using the tables above, so they also hold for a kind
// whose rows have not been written yet.
TEST (Catalogue, InvariantsHoldForEveryParameter)
{
    for (const auto& d : kt::moduleDescs())
    {
        // No kind may have more parameters than kt::maxModuleParams; the end of this test pins the
        // largest count actually reached.
        EXPECT_LE ((int) d.params.size(), kt::maxModuleParams);
        for (size_t i = 0; i < d.params.size(); ++i)
        {
            const auto& p = d.params[i];
            SCOPED_TRACE ((d.type + "." + p.id).toStdString());
            // The lookup of an id must lead back to this very position. One id gives one index, so
            // two parameters sharing it could not both pass.
            EXPECT_EQ (d.paramIndex (p.id), (int) i) << "ids are unique within a kind";
            // With the next line this puts the default inside the range, and so also proves that
            // min is not above max. Either end is allowed: osc level1-style ranges aside, unison
            // starts at its min of 1.
            EXPECT_LE (p.min, p.defaultValue);
            EXPECT_LE (p.defaultValue, p.max);
            // Goes one way only: a parameter of kind Frequency must be in Hz.
            if (p.kind == kt::Frequency)
            {
                EXPECT_EQ (p.unit, "Hz");
            }
            // Applies to logarithmic times only. A time in ms may also be linear, with no offset,
            // like the flanger's delay from 0.3 to 15 ms.
            if (p.scale == 1 && p.unit == "ms")
            {
                EXPECT_EQ (p.logOffset, 10.0f);
            }
            // Whole numbers are Numbers with a flag, not a kind of their own; choices and toggles
            // must not set it.
            if (p.whole)
            {
                EXPECT_EQ (p.kind, kt::Number);
            }
        }
    }
    // The largest kind has 41 parameters.
    size_t largest = 0;
    // Finds the real maximum. The 41 belongs to the two EQs: an output level and eight bands of
    // five parameters.
    for (const auto& d : kt::moduleDescs())
        largest = std::max (largest, d.params.size());
    EXPECT_EQ (largest, 41u);
}

// Checks that a kind is found by type and side together, and that a failed lookup gives a null
// pointer.
TEST (Catalogue, LookupsUseTypeAndSide)
{
    const auto& descs = kt::moduleDescs();
    // An index of -1 means that nothing must be found; any other is the position in the catalogue.
    struct Case { const char* type; int side; int index; };
    // The first rows ask for the same type on both sides and expect different entries. The others
    // miss for one reason each: stereo exists only as an effect, osc only as a voice module, "Osc"
    // differs in case, and there is no side 2.
    const Case cases[] = {
        { "scope", 0, 20 }, { "scope", 1, 21 }, { "peq", 0, 8 },     { "peq", 1, 29 },
        { "drive", 0, 7 },  { "drive", 1, 30 }, { "osc", 0, 0 },     { "multiband", 1, 32 },
        { "stereo", 0, -1 }, { "osc", 1, -1 },  { "Osc", 0, -1 },    { "", 0, -1 },
        { "filter", 2, -1 },
    };
    for (const auto& c : cases)
    {
        // The side is part of the trace because several types appear twice in the list.
        SCOPED_TRACE (std::string (c.type) + " side " + std::to_string (c.side));
        const auto* found = kt::findModuleDesc (c.type, c.side);
        if (c.index < 0)
        {
            EXPECT_EQ (found, nullptr);
        }
        else
        {
            // Compares addresses: the lookup must return the catalogue's own entry, not an equal
            // copy of it.
            EXPECT_EQ (found, &descs[(size_t) c.index]);
        }
    }

    // The voice lookup takes no side and must behave as side 0: it returns the scope at 20, not
    // the one at 21, and does not fall back to the effects for chorus, which exists only there.
    EXPECT_EQ (kt::findVoiceModuleDesc ("scope"), &descs[20]);
    EXPECT_EQ (kt::findVoiceModuleDesc ("chorus"), nullptr);
    // The two drives have the same parameters but different defaults, 12 dB in a voice and 6 dB as
    // an effect, so a lookup that mixed up the sides would show here in a value as well.
    EXPECT_EQ (kt::findModuleDesc ("drive", 0)->params[1].defaultValue, 12.0f);
    EXPECT_EQ (kt::findModuleDesc ("drive", 1)->params[1].defaultValue, 6.0f);
}

// Checks paramIndex against positions worked out by hand, including the generated families, and
// near misses that must give -1.
TEST (Catalogue, ParamIndexIsExactAndCaseSensitive)
{
    const auto* filter = kt::findVoiceModuleDesc ("filter");
    const auto* seq = kt::findVoiceModuleDesc ("seq");
    const auto* shapes = kt::findVoiceModuleDesc ("shapes");
    const auto* multiband = kt::findModuleDesc ("multiband", 1);
    // Stops the test if any kind is missing, before the cases below call through the pointers.
    ASSERT_TRUE (filter && seq && shapes && multiband);

    struct Case { const kt::ModuleDesc* desc; const char* id; int index; };
    // "Cutoff" and "cutoff " show that neither case nor a trailing space is forgiven, and "step"
    // that the beginning of an id does not match step1. The numbers follow the formulas of
    // expectedParams: step16 is 4 + 16 = 20, level16 is 19 + 16 = 35, and high_gain is the last of
    // the multiband's 26, at 25.
    const Case cases[] = {
        { filter, "cutoff", 1 }, { filter, "Cutoff", -1 }, { filter, "cutoff ", -1 }, { filter, "", -1 },
        { seq, "step", -1 },     { seq, "step1", 5 },      { seq, "step16", 20 },     { seq, "scale", 21 },
        { shapes, "shape1", 4 }, { shapes, "shape16", 19 }, { shapes, "level1", 20 }, { shapes, "level16", 35 },
        { multiband, "low_on", 5 }, { multiband, "low_gain", 11 }, { multiband, "high_gain", 25 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.desc->paramIndex (c.id), c.index) << c.id;
}

// Eight threads look up the same kind at once, and each must get the address of the one shared
// entry.
TEST (Catalogue, LookupsFromManyThreadsSeeTheSameEntries)
{
    // Sized before the threads start and never resized while they run: each thread writes only its
    // own slot, so the vector needs no lock.
    std::vector<const kt::ModuleDesc*> seen (8, nullptr);
    std::vector<std::thread> threads;
    // The slot number is captured by value, because i moves on while the threads are still
    // running; the vector is captured by reference so that the results land in it.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back ([&seen, i] { seen[i] = kt::findModuleDesc ("multiband", 1); });
    // All threads must have ended before seen is read: join makes their writes visible here and
    // keeps both vectors alive long enough.
    for (auto& t : threads)
        t.join();
    // The multiband compressor is the last kind in the catalogue, at 32. A kind added after it
    // would make this comparison fail.
    for (auto* d : seen)
        EXPECT_EQ (d, &kt::moduleDescs().back());
    // Two calls must return a reference to the same list, not a new one each time.
    EXPECT_EQ (&kt::scaleNames(), &kt::scaleNames());
    EXPECT_EQ (kt::scaleNames().size(), 12);
}

// Checks which parameters kt::isKnobParam accepts for a given kind name. Choices and toggles are
// refused, and so are some plain numbers, depending on the kind.
TEST (Catalogue, KnobRules)
{
    struct Case { const char* type; int side; const char* id; bool knob; };
    // Close names are paired on purpose. In seq, steps is a knob but step1 and step16 are not; in
    // multiband the mid_above threshold is not, while mid_above_ratio is; in shapes, level3 is not
    // but smooth is. The split frequencies, the sample's start and end, and the arp's gate and
    // swing are numbers that must be refused too.
    const Case cases[] = {
        { "filter", 0, "cutoff", true },        { "filter", 0, "mode", false },        // choice
        { "osc", 0, "track", false },           { "osc", 0, "unison", true },          // toggle; whole number
        { "arp", 0, "gate", false },            { "arp", 0, "swing", false },
        { "seq", 0, "steps", true },            { "seq", 0, "step1", false },          { "seq", 0, "step16", false },
        { "seq", 0, "glide", true },            { "shapes", 0, "level3", false },      { "shapes", 0, "smooth", true },
        { "shapes", 0, "steps", true },         { "sample", 0, "start", false },       { "sample", 0, "end", false },
        { "sample", 0, "fade", true },          { "multiband", 1, "low_split", false }, { "multiband", 1, "high_split", false },
        { "multiband", 1, "mid_above", false }, { "multiband", 1, "low_below", false }, { "multiband", 1, "mid_above_ratio", true },
        { "multiband", 1, "high_gain", true },  { "multiband", 1, "depth", true },     { "multiband", 1, "time", true },
        { "multiband", 1, "output", true },     { "peq", 0, "gain3", true },           { "peq", 1, "on2", false },
    };
    for (const auto& c : cases)
    {
        const auto* d = kt::findModuleDesc (c.type, c.side);
        // ASSERT ends the whole test, not just this case: without a kind there is no record to
        // look in.
        ASSERT_NE (d, nullptr) << c.type;
        const int index = d->paramIndex (c.id);
        // Catches a misspelt id in the table. Without it the -1 of a failed lookup, cast to
        // size_t, would become a huge index.
        ASSERT_GE (index, 0) << c.type << "." << c.id;
        // The side is used to find the record but is not passed on: the rule sees only the kind
        // name and the parameter.
        EXPECT_EQ (kt::isKnobParam (c.type, d->params[(size_t) index]), c.knob) << c.type << "." << c.id;
    }

    // The rules follow the kind name given, not the record alone.
    const auto level = kt::makeNumberParam ("level1", "", "", 0.0f, 1.0f, 0.0f);
    // The same record gets opposite answers under two kind names: level1 is refused as a step
    // height of shapes and accepted for osc, where the name has no special role.
    EXPECT_FALSE (kt::isKnobParam ("shapes", level));
    EXPECT_TRUE (kt::isKnobParam ("osc", level));
    const auto stepish = kt::makeNumberParam ("stepper", "", "", 0.0f, 1.0f, 0.0f);
    // Beginning with "step" is not enough to be refused in seq: "stepper" stays a knob, as steps
    // does above, while step1 does not.
    EXPECT_TRUE (kt::isKnobParam ("seq", stepish));
}
