/*
 * Describes the six kinds that start a voice's signal: oscillator, wavetable, sample, noise, bowed
 * string and blown pipe. A builder sets the texts and cable inputs through kind() and appends its
 * parameter rows, and addSourceKinds() collects the results. The oscillator and the wavetable add
 * their own wave settings first, then share one templated block for pitch, level, unison, FM and
 * phase. addSourceKinds() has to be the first adder to run on the empty list, because a kind's
 * place must equal its id and these hold places 0 to 5.
 */
#include "patch/CatalogueBuild.h"

#include "patch/SourceNames.h"

namespace kt
{
namespace catalogue
{
namespace
{
// The pitch and level block shared by osc and wavetable; the wavetable uses the shorter texts.
template <typename P>
void addPitchAndLevel (ModuleDesc& desc, bool shortTexts)
{
    // P is OscParam or WavetableParam. Names such as P::octave are looked up in it at compile
    // time, so a further kind can use this block only if it has the same enumerators, and the row
    // ids then come from its own paramId(). shortTexts switches help texts alone, never a range or
    // a default, so both oscillators behave alike here.
    auto& p = desc.params;
    p.push_back (wholeNumber (P::octave, "oct", -4.0f, 4.0f, 0.0f, "Octave offset: -1 plays an octave lower, 1 an octave higher."));
    p.push_back (wholeNumber (P::semi, "st", -24.0f, 24.0f, 0.0f, "Semitone offset: 7 a fifth above, 12 an octave."));
    p.push_back (number (P::fine, "ct", -100.0f, 100.0f, 0.0f, "Fine tune in cents (100 = one semitone); a few cents against another oscillator beats and thickens."));
    p.push_back (number (P::pitch, "st", -48.0f, 48.0f, 0.0f,
                         shortTexts ? "Pitch offset in semitones, meant as a modulation target."
                                    : "Pitch offset in semitones, meant as a modulation target (vibrato, pitch drops, risers)."));
    p.push_back (number (P::level, "", 0.0f, 1.0f, 0.7f, "Output level (linear)."));
    // At the default of 1 there are no detuned copies, so Detune and Spread have nothing to act
    // on; the 10 cents of Detune start to count from 2 voices up.
    p.push_back (wholeNumber (P::unison, "voices", 1.0f, 7.0f, 1.0f, "Number of stacked, detuned copies (1 = a single oscillator, 7 = a thick supersaw)."));
    p.push_back (number (P::detune, "ct", 0.0f, 100.0f, 10.0f, "Total detune spread of the unison copies, in cents."));
    p.push_back (number (P::fm_depth, "", 0.0f, 10.0f, 0.0f,
                         shortTexts ? "Phase modulation index applied to the FM input."
                                    : "Phase modulation index applied to the FM input (0 = none, 1-3 = bell, >5 = harsh)."));
    p.push_back (toggleOn (P::track,
                           shortTexts ? "Follow the played note. Off = fixed pitch around C4."
                                      : "Follow the played note. Off = fixed pitch around C4 (drums, FX)."));
    p.push_back (choice (P::phase, list ({ "free", "reset" }), 0,
                         shortTexts ? "free = random start phase per note; reset = every note starts identically."
                                    : "free = random start phase per note (analog, lively); reset = every note starts identically (punchy, consistent)."));
    // The unit is the degree sign written as its two UTF-8 bytes, which text() reads through
    // fromUTF8(). The value counts only with Phase on "reset", which is not the default: 90 then
    // starts a note a quarter of the way through its cycle.
    p.push_back (number (P::start_phase, "\xc2\xb0", 0.0f, 360.0f, 0.0f,
                         shortTexts ? "With phase on reset: where in its cycle every note starts."
                                    : "With phase on reset: where in its cycle every note starts (0 = the beginning; 90 on a sine = its peak). Lines a bass up with the kick."));
    p.push_back (number (P::spread, "", 0.0f, 1.0f, 0.0f,
                         shortTexts ? "Stereo width of the unison copies: 0 = all in the centre (mono), 1 = from left to right."
                                    : "Stereo width of the unison copies: 0 = all in the centre (mono), 1 = from left to right (a wide supersaw)."));
}

ModuleDesc oscKind()
{
    // The one source with a "sync" input: the wavetable takes "fm" alone and the other four take
    // no cable.
    auto d = kind (ModuleKind::osc, "osc", "source", 0, { "fm", "sync" },
                   "Band-limited oscillator following the played note. Unison stacks up to 7 detuned copies (thickness, supersaw), spread across the stereo field by Spread. Its FM input phase-modulates it (FM / bell / metallic tones). Its SYNC input restarts its cycle with each cycle of the oscillator cabled there (hard sync): raise its pitch for a brighter, tearing tone that keeps the note of the other one.");
    d.params.push_back (choice (OscParam::wave, list ({ "saw", "square", "triangle", "sine" }), 0,
                                "Waveform: saw = bright and buzzy, square = hollow, triangle = soft, sine = pure."));
    // The range stops short of 0 and 1, where a pulse would stay at one level for the whole cycle
    // and so make no tone. At 0.05 one side of the wave lasts a twentieth of the cycle.
    d.params.push_back (number (OscParam::pw, "", 0.05f, 0.95f, 0.5f,
                                "Pulse width of the square wave (0.5 = square; lower = thinner, nasal)."));
    addPitchAndLevel<OscParam> (d, false);
    return d;
}

ModuleDesc wavetableKind()
{
    auto d = kind (ModuleKind::wavetable, "wavetable", "source", 0, { "fm" },
                   "Wavetable oscillator following the played note: a table of 64 waves, read at its Position. Moving the position (with an LFO or an envelope) makes the timbre evolve: the sound of modern basses, leads and pads. Warp reshapes the wave. The FM input phase-modulates it.");
    d.params.push_back (choice (WavetableParam::table, wavetableNames(), 0, "Which table of waves plays."));
    // With the 64 waves the kind's text speaks of, 0 to 1 spans 63 gaps: 0.5 falls at 31.5 of
    // them, halfway between the 32nd and the 33rd wave.
    d.params.push_back (number (WavetableParam::position, "", 0.0f, 1.0f, 0.0f,
                                "Which wave of the table plays (0 = the first, 1 = the last); move it for an evolving tone."));
    d.params.push_back (choice (WavetableParam::warp, list ({ "off", "bend", "sync", "fold", "mirror" }), 0,
                                "Reshapes the wave: bend = leans it, sync = repeats it inside itself, fold = folds its peaks, mirror = blends in the wave played there and back."));
    // The amount starts at 0.3 although Warp starts at "off", so picking a warp changes the tone
    // at once without a second setting to raise.
    d.params.push_back (number (WavetableParam::warp_amount, "", 0.0f, 1.0f, 0.3f, "How much of the warp (0 = none, 1 = the most)."));
    addPitchAndLevel<WavetableParam> (d, true);
    return d;
}

ModuleDesc sampleKind()
{
    auto d = kind (ModuleKind::sample, "sample", "source", 0, {},
                   "A short sound played on each note, layered with the oscillators: a kick attack in front of a bass, a noise under a pad. Sound picks from our library; a patch can point to a file of its own instead.");
    d.params.push_back (choice (SampleParam::sound, sampleNames(), 0,
                                "Which built-in sound plays (a module that names a file of its own plays that file instead)."));
    // Start and End are shares of the sound, not seconds: 0.25 and 0.75 on a sound of 2 s play
    // from 0.5 s to 1.5 s. Both have the full range, so End may lie before Start, and swapping the
    // two values selects the same part.
    d.params.push_back (number (SampleParam::start, "", 0.0f, 1.0f, 0.0f,
                                "Where playback starts, as a share of the sound (0 = its beginning)."));
    d.params.push_back (number (SampleParam::end, "", 0.0f, 1.0f, 1.0f,
                                "Where it ends (before the start: the part between them plays)."));
    d.params.push_back (choice (SampleParam::mode, list ({ "one-shot", "loop" }), 0,
                                "one-shot = plays once per note; loop = keeps running under the note."));
    // Off by default, unlike the osc, wavetable, string and pipe, so a layered attack keeps its
    // pitch across the keyboard until this is turned on.
    d.params.push_back (toggleOff (SampleParam::track, "Follow the played note. Off = always at its own pitch (attacks)."));
    d.params.push_back (number (SampleParam::pitch, "st", -24.0f, 24.0f, 0.0f, "Pitch offset in semitones (12 = an octave up)."));
    d.params.push_back (number (SampleParam::level, "", 0.0f, 1.0f, 0.7f, "Output level (linear)."));
    d.params.push_back (number (SampleParam::fade, "", 0.0f, 1.0f, 0.1f,
                                "One-shot: fade at the end; loop: length of the crossfade."));
    return d;
}

ModuleDesc noiseKind()
{
    auto d = kind (ModuleKind::noise, "noise", "source", 0, {}, "Noise generator (breath, air, percussion, risers, texture).");
    // This choice decides which of the rows below matter: Tone and Width shape "band", Tone alone
    // sets the click rate of "crackle", and the default "white" needs neither. The rows are listed
    // whatever the colour, since a kind's description does not depend on its settings.
    d.params.push_back (choice (NoiseParam::color, list ({ "white", "pink", "brown", "crackle", "band" }), 0,
                                "white = bright hiss; pink = darker, more natural; brown = deep rumble (wind, sea, low risers); crackle = sparse clicks (dust, vinyl, rain, fire), as many as Tone says; band = only the band set by Tone and Width (breath, air, a whistle)."));
    // Read as crackle, the limits become rates: 100 means 10 clicks a second and 12000 means 1200.
    // The unit stays Hz in both uses.
    d.params.push_back (frequency (NoiseParam::tone, 100.0f, 12000.0f, 2000.0f,
                                   "band: centre of the band; crackle: how many clicks (a tenth of the value a second: 2 kHz = 200 a second)."));
    d.params.push_back (number (NoiseParam::width, "oct", 0.2f, 4.0f, 1.0f,
                                "Width of the band in octaves (narrow = a whistle, wide = air)."));
    // At 1, a band heard at 2000 Hz on one note moves to 4000 Hz for the note an octave above; at
    // 0 it stays where Tone puts it.
    d.params.push_back (number (NoiseParam::keytrack, "", 0.0f, 1.0f, 0.0f,
                                "The band follows the note (1 = an octave per octave)."));
    d.params.push_back (number (NoiseParam::follow, "", 0.0f, 1.0f, 0.0f,
                                "How much the noise follows the note: 0 = a steady hiss beside the tone; 1 = the hiss pulses at the note's pitch and melts into it (breath in a flute, bow on a string)."));
    // Starts at 0.5, lower than the 0.7 of the other five sources.
    d.params.push_back (number (NoiseParam::level, "", 0.0f, 1.0f, 0.5f, "Output level (linear)."));
    return d;
}

ModuleDesc stringKind()
{
    auto d = kind (ModuleKind::string, "string", "source", 0, {},
                   "Bowed string model, a physical model: the bow keeps a string vibrating at the note. It grips the string, lets it slip back, and grips it again, hundreds of times a second. It sounds by itself while a note is held. To shape each stroke, two ways: turn Bow down to 0 and put an envelope on Bow (the attack is the stroke starting, and the tone changes with the bow's speed, as on a real string); or leave Bow up and send the String through a VCA with an envelope on its Gain. Through a Resonator body it becomes a violin or a cello; on its own, with some Stiffness, a bowed metal or glass.");
    auto& p = d.params;
    p.push_back (number (StringParam::tune, "st", -24.0f, 24.0f, 0.0f, "Pitch offset of the string in semitones."));
    p.push_back (logTime (StringParam::decay, 10.0f, 10000.0f, 1500.0f,
                          "How long the string rings on once the bow stops, heard only in the note's release (an envelope's): it stays short, a second at most, less on high notes. While the bow moves, it holds the note."));
    p.push_back (number (StringParam::damping, "", 0.0f, 1.0f, 0.25f,
                         "How dark the string sounds: up to 0.25 = bright steel, 0.5 = warm, 1 = dark and muted, like gut."));
    p.push_back (number (StringParam::level, "", 0.0f, 1.0f, 0.7f, "Output level (linear)."));
    // The default of 0.7 lets a held note sound with nothing cabled to it. For strokes drawn by an
    // envelope the base has to come down to 0, because a base left at 0.7 would keep the bow
    // moving while the envelope is at rest.
    p.push_back (number (StringParam::bow, "", 0.0f, 1.0f, 0.7f,
                         "How fast the bow moves: 0 = still (the string rings out), 0.7 = a full stroke. Turned down to 0, an envelope on it plays each stroke."));
    p.push_back (number (StringParam::pressure, "", 0.0f, 1.0f, 0.4f,
                         "How hard the bow presses: low = airy and thin, 0.2 to 0.8 = a clean tone, high = a scratchy, biting attack."));
    // The range ends at 0.5 because the two halves of a string mirror each other: 0.6 of the
    // length would be the same as 0.4. The value 0 does not mean the very end of the string but
    // stands for the usual bowing point.
    p.push_back (number (StringParam::position, "", 0.0f, 0.5f, 0.0f,
                         "Where the bow touches the string: 0 = the usual point near the bridge (bright), higher = towards the middle (softer, rounder; 0.5 = hollow). The level stays about the same."));
    p.push_back (number (StringParam::stiffness, "", 0.0f, 1.0f, 0.0f,
                         "A stiff string: its upper partials go sharp (0.3 = a wire, 1 = bell-like)."));
    p.push_back (toggleOn (StringParam::track, "Follow the played note. Off = fixed pitch around C4 plus Tune."));
    return d;
}

ModuleDesc pipeKind()
{
    auto d = kind (ModuleKind::pipe, "pipe", "source", 0, {},
                   "Blown pipe model, a physical model: the breath sets the air in a tube vibrating at the note, through a reed (Reed: hollow, like a clarinet) or across an edge (Blow: soft and round, like a flute; it speaks from about A2 up, lower only the air is heard). It sounds by itself while a note is held. To shape each note: in Blow, turn Breath down to 0 and put an envelope on Breath (the air rises and falls with it); in Reed, send the Pipe through a VCA with an envelope on its Gain, or put the envelope on Level. Under about 0.25 of breath a reed does not speak, as on a real clarinet, so an envelope on Breath would start the note late.");
    auto& p = d.params;
    p.push_back (number (PipeParam::tune, "st", -24.0f, 24.0f, 0.0f, "Pitch offset of the pipe in semitones."));
    p.push_back (logTime (PipeParam::decay, 10.0f, 10000.0f, 1000.0f,
                          "How long the air rings on once the breath stops, heard in the note's release; a pipe rings only briefly whatever the setting."));
    p.push_back (number (PipeParam::damping, "", 0.0f, 1.0f, 0.3f, "Loss along the tube: higher = darker and softer."));
    p.push_back (number (PipeParam::level, "", 0.0f, 1.0f, 0.7f, "Output level (linear)."));
    // The default is well above the 0.25 or so that a reed needs. That threshold is also what
    // delays a note shaped here in reed mode: a straight rise from 0 to 1 in 100 ms passes 0.25
    // only after 25 ms.
    p.push_back (number (PipeParam::breath, "", 0.0f, 1.0f, 0.7f,
                         "How hard one blows: on a reed, under about 0.25 it does not speak; 0.7 = a full tone; higher = a little louder. Turned down to 0, an envelope on it plays each note."));
    // One row serves both modes. In "blow" the same number is read as the length of the jet, so a
    // change of Mode keeps the value but not its meaning: 0.9 is a fairly hard reed in one mode
    // and a jump to the octave in the other.
    p.push_back (number (PipeParam::reed, "", 0.0f, 1.0f, 0.5f,
                         "Reed: how hard the reed is: 0 = soft, thin and bright; 0.5 = a usual reed; 1 = hard, round and dark. Blow, where it reads Jet: how short the air jet is (shorter = a little darker); above 0.85 the pipe jumps to the octave."));
    p.push_back (number (PipeParam::noise, "", 0.0f, 1.0f, 0.2f,
                         "The air heard with the tone, as loud as the breath, ringing in the tube at the note: 0 = a clean tone, 0.2 = a hint of air, 1 = very breathy. With too little breath for a reed to speak, only the air is heard."));
    p.push_back (toggleOn (PipeParam::track, "Follow the played note. Off = fixed pitch around C4 plus Tune."));
    // The default is index 0, "reed". A tube closed at one end favours odd multiples of its note,
    // so at 200 Hz the strong partials are 200, 600 and 1000 Hz, while the open pipe of "blow" has
    // 400 Hz as well.
    p.push_back (choice (PipeParam::mode, list ({ "reed", "blow" }), 0,
                         "reed = a reed on a tube closed at the mouth (hollow, odd harmonics, like a clarinet); blow = air across the edge of an open pipe (soft and round, like a flute)."));
    return d;
}
} // namespace

// The push order is the id order: osc 0, wavetable 1, sample 2, noise 3, string 4, pipe 5. A
// source added here moves the voice and effect kinds one place along, so ModuleKind and
// moduleKindCount have to change with it.
void addSourceKinds (std::vector<ModuleDesc>& out)
{
    out.push_back (oscKind());
    out.push_back (wavetableKind());
    out.push_back (sampleKind());
    out.push_back (noiseKind());
    out.push_back (stringKind());
    out.push_back (pipeKind());
}
} // namespace catalogue
} // namespace kt
