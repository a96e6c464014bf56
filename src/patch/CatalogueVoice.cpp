/*
 * Describes the kinds that work inside a voice (processors, modulators, the arpeggiator, the
 * output and the voice scope) and holds the rows they share with the effects. addScopeParams(),
 * addDriveParams() and buildEq8Desc() each serve one voice kind and one effect kind, so a change
 * in them shows on both sides. addVoiceKinds() pushes the voice kinds at places 6 to 20 of the
 * table, right after the sources. Sequencer steps and EQ bands are made in loops that work out
 * their parameter ids, which ties those loops to the layout of the enums.
 */
#include "patch/CatalogueBuild.h"
#include "patch/TempoDivisions.h"

namespace kt
{
namespace catalogue
{
// Built on the first call and kept until the program ends, so the returned reference stays valid.
// Entries are chosen by index, and addDriveParams() takes 0, "soft", as the default: a new name at
// the end leaves the existing indexes alone, one in the middle shifts those after it.
const juce::StringArray& driveShapeNames()
{
    static const juce::StringArray names { "soft", "hard", "fold", "asym", "crush" };
    return names;
}

void addScopeParams (ModuleDesc& desc)
{
    auto& p = desc.params;
    p.push_back (choice (ScopeParam::mode, list ({ "note", "time" }), 0,
                         "note: the wave stands still, locked to the note played. time: a window in milliseconds, to watch an envelope or an LFO move."));
    p.push_back (wholeNumber (ScopeParam::cycles, "cycles", 1.0f, 8.0f, 2.0f, "How many cycles of the note are shown (note mode)."));
    // The scale takes octaves of value + 10, so the range runs from 15 to 2010, about 7 octaves,
    // and the default of 50 ms gives 60, exactly 2 octaves up.
    p.push_back (logTime (ScopeParam::time, 5.0f, 2000.0f, 50.0f, "How much time is shown (time mode)."));
    p.push_back (number (ScopeParam::zoom, "", 0.25f, 8.0f, 1.0f, "Vertical zoom (2 = the trace drawn twice as tall)."));
}

// The caller supplies what differs between the two drives: the voice drive starts at 12 dB, a gain
// of about 4, and the effect at 6 dB, a gain of about 2, and they pass different mode texts.
// choice() copies modeHelp into a juce::String, so the pointer has to last only for the call.
void addDriveParams (ModuleDesc& desc, float defaultDrive, const char* modeHelp)
{
    auto& p = desc.params;
    p.push_back (choice (DriveParam::mode, driveShapeNames(), 0, modeHelp));
    p.push_back (number (DriveParam::drive, "dB", 0.0f, 48.0f, defaultDrive,
                         "How hard the shaper is pushed: more grit, the level stays where it is (Output sets it)."));
    p.push_back (number (DriveParam::mix, "", 0.0f, 1.0f, 1.0f, "Dry / wet mix (1 = only the distorted sound)."));
    p.push_back (number (DriveParam::output, "dB", -24.0f, 12.0f, 0.0f, "Output gain after the shaper."));
}

namespace
{
// Indexes run from "low cut 12" at 0 to "high cut 48" at 7. defaultTypes in buildEq8Desc() stores
// such indexes, so a change of order here has to be made there too.
const juce::StringArray& eqBandTypeNames()
{
    static const juce::StringArray names { "low cut 12", "low cut 48", "low shelf", "bell",
                                           "notch",      "high shelf", "high cut 12", "high cut 48" };
    return names;
}

ModuleDesc filterKind()
{
    auto d = kind (ModuleKind::filter, "filter", "processor", 0, { "in" },
                   "Resonant ladder filter, like the classic analog ones. The main tone shaper of subtractive synthesis.");
    auto& p = d.params;
    p.push_back (choice (FilterParam::mode, list ({ "lp24", "lp12", "hp12", "bp12", "hp24", "bp24", "notch", "formant" }), 0,
                         "lp24 = steep low-pass (classic, warm); lp12 = gentler low-pass (brass, more open); hp12, hp24 = removes lows; bp12, bp24 = keeps a band (nasal, vocal); notch = removes a band (phasey when it moves); formant = a vowel, set with Vowel, moved by the cutoff."));
    // The range is a factor of 1000, about 10 octaves. Since amounts count in octaves, a
    // modulation of +2 opens the default 2000 Hz to 8000 Hz and -2 closes it to 500 Hz.
    p.push_back (frequency (FilterParam::cutoff, 20.0f, 20000.0f, 2000.0f, "Cutoff frequency. Modulate it (amount in octaves) for movement."));
    p.push_back (number (FilterParam::resonance, "", 0.0f, 1.0f, 0.2f,
                         "Emphasis at the cutoff (0.6+ = squelchy, near 1 = rings hard at the cutoff)."));
    p.push_back (number (FilterParam::drive, "dB", 0.0f, 24.0f, 0.0f, "Input saturation (warmth, grit); the level stays where it is."));
    p.push_back (number (FilterParam::keytrack, "", 0.0f, 1.0f, 0.0f,
                         "How much the cutoff follows the note (1 = same brightness on every note). To make other settings follow the note, use Key in the Expression block."));
    p.push_back (choice (FilterParam::character, list ({ "ladder", "clean", "acid" }), 0,
                         "ladder = warm, saturates; clean = precise, no colour; acid = screams at high resonance."));
    // Belongs to "formant", the last of the eight modes; with the other seven it has nothing to
    // act on.
    p.push_back (number (FilterParam::vowel, "", 0.0f, 1.0f, 0.0f, "With the formant mode: the vowel, from A to U."));
    return d;
}

ModuleDesc driveKind()
{
    auto d = kind (ModuleKind::drive, "drive", "processor", 0, { "in" }, "Waveshaping distortion.");
    addDriveParams (d, 12.0f,
                    "soft = smooth tube-like; hard = clipped, aggressive; fold = wavefolder (metallic, animated when driven by an envelope); asym = adds even harmonics (warm, buzzy); crush = bitcrusher: fewer bits and a lower sample rate as Drive goes up (lo-fi, 8-bit grit).");
    return d;
}

ModuleDesc vcaKind()
{
    auto d = kind (ModuleKind::vca, "vca", "processor", 0, { "in" },
                   "Amplifier. Its gain is 0 by default: modulate its Gain with an envelope to shape the loudness of each note (this is what makes a sound plucked, swelling, sustained...).");
    // With a base of 0, a VCA that nothing modulates lets no sound through. An envelope of amount
    // 1 opens it to full gain at its peak, and a sustain of 0.7 then holds the gain at 0.7.
    d.params.push_back (number (VcaParam::gain, "", 0.0f, 1.0f, 0.0f,
                                "Base gain (linear). Usually 0, opened by an envelope modulation of amount 1."));
    return d;
}

ModuleDesc ringKind()
{
    auto d = kind (ModuleKind::ring, "ring", "processor", 0, { "in", "mod" },
                   "Ring modulator: multiplies its main input by its mod input (metallic, bell, robotic tones).");
    // Because the inputs are multiplied, silence on "mod" means silence at a mix of 1. Sines of
    // 200 and 300 Hz give 100 and 500 Hz, the difference and the sum, and neither of the
    // originals.
    d.params.push_back (number (RingParam::mix, "", 0.0f, 1.0f, 1.0f, "Dry / ring-modulated mix (1 = only the product of the two inputs)."));
    return d;
}

ModuleDesc combKind()
{
    auto d = kind (ModuleKind::comb, "comb", "processor", 0, { "in" },
                   "Comb filter tuned to the note: a short delay with feedback. Fed with a noise burst it gives plucked strings (Karplus-Strong); fed with a sustained sound it adds a metallic resonance, and level: up to 12 dB on a sound held at the note. A string played with a bow, or a pipe blown, are the String and Pipe sources.");
    auto& p = d.params;
    p.push_back (number (CombParam::tune, "st", -24.0f, 24.0f, 0.0f, "Pitch offset of the resonance in semitones."));
    // 60 dB down is one thousandth of the level. An exponential fade is even in dB, so with 1000
    // ms the resonance is 30 dB down after 500 ms.
    p.push_back (logTime (CombParam::decay, 10.0f, 10000.0f, 1000.0f,
                          "Time for the resonance to fade by 60 dB (string length / sustain)."));
    p.push_back (number (CombParam::damping, "", 0.0f, 1.0f, 0.3f,
                         "High-frequency loss per cycle (0 = bright metal, 0.5+ = nylon / wood)."));
    p.push_back (number (CombParam::mix, "", 0.0f, 1.0f, 1.0f,
                         "Dry / resonated mix (the resonance adds level on a held sound)."));
    p.push_back (toggleOn (CombParam::track, "Follow the played note. Off = a fixed pitch set by Tune."));
    p.push_back (number (CombParam::stiffness, "", 0.0f, 1.0f, 0.0f,
                         "A stiff string: the upper partials go sharp (0.3 = piano, harpsichord; 1 = bell-like)."));
    p.push_back (number (CombParam::position, "", 0.0f, 0.5f, 0.0f,
                         "Where the string is plucked: 0 = off, small = near the bridge (thin, bright), 0.5 = the middle (hollow, round)."));
    return d;
}

ModuleDesc resonatorKind()
{
    auto d = kind (ModuleKind::resonator, "resonator", "processor", 0, { "in" },
                   "Resonant body: a set of resonances that ring when the input strikes them. Tuned to the note it gives bars, bells, metal and skins (feed it a short burst or click); the violin and guitar bodies are fixed resonances that colour any sound fed through them, as the wooden box of the instrument does.");
    auto& p = d.params;
    // The first four models are tuned to the note and the last two are fixed bodies, so Tune and
    // Track concern the first four. The default, 0, is "bar".
    p.push_back (choice (ResonatorParam::model, list ({ "bar", "bell", "plate", "membrane", "violin_body", "guitar_body" }), 0,
                         "bar = wooden or metal bar (marimba, vibraphone); bell = church or hand bell; plate = dense and inharmonic (cymbal, hi-hat, gong); membrane = skin (tom, conga); violin_body, guitar_body = the body of the instrument, fixed resonances that colour any note."));
    p.push_back (number (ResonatorParam::tune, "st", -24.0f, 24.0f, 0.0f, "Pitch offset of the tuned resonances in semitones."));
    p.push_back (toggleOn (ResonatorParam::track, "Follow the played note (off: tuned to C4 plus Tune). The bodies never follow it."));
    p.push_back (number (ResonatorParam::size, "", 0.5f, 2.0f, 1.0f,
                         "Size of the body (bigger = lower resonances: 1.5 a viola, 2 a cello)."));
    p.push_back (logTime (ResonatorParam::decay, 10.0f, 10000.0f, 1500.0f,
                          "Time for the lowest resonance to fade by 60 dB (a body rings briefly: 300 ms = its natural ring)."));
    p.push_back (number (ResonatorParam::damping, "", 0.0f, 1.0f, 0.3f,
                         "The upper resonances fade faster (0 = all ring as long, 1 = only the lowest rings on)."));
    p.push_back (number (ResonatorParam::bright, "", 0.0f, 1.0f, 0.5f,
                         "Where it is struck: low = soft mallet, the lowest resonance; high = hard mallet, the upper ones."));
    p.push_back (number (ResonatorParam::mix, "", 0.0f, 1.0f, 1.0f, "Dry / resonated mix (1 = only the resonances)."));
    return d;
}

ModuleDesc envKind()
{
    auto d = kind (ModuleKind::env, "env", "modulator", 0, {},
                   "ADSR envelope, 0..1, triggered by each note. Use it on a VCA's gain for loudness, on a filter's cutoff for brightness over time, on a pitch for pitch drops.");
    auto& p = d.params;
    // A minimum of 0 ms works on a log scale because octaves are taken of value + 10: the range
    // becomes 10 to 10010, about 10 octaves. Decay and Release start at 1 ms instead.
    p.push_back (logTime (EnvParam::attack, 0.0f, 10000.0f, 5.0f,
                          "Rise time (0-10 = percussive, 30-80 = brass, 500+ = pad swell)."));
    p.push_back (logTime (EnvParam::decay, 1.0f, 10000.0f, 300.0f, "Fall time from the peak down to the sustain level."));
    // Decay falls to this level, so at 1 there is nothing to fall and the Decay time is not heard;
    // at 0 the envelope is back at zero once Decay is over, even with the key still down.
    p.push_back (number (EnvParam::sustain, "", 0.0f, 1.0f, 0.7f, "Level held while the key is down (0 = a pluck that dies away, 1 = organ-like)."));
    p.push_back (logTime (EnvParam::release, 1.0f, 20000.0f, 300.0f, "Fade time after the key is released."));
    p.push_back (number (EnvParam::curve, "", -1.0f, 1.0f, 0.5f,
                         "Segment shape: >0 = fast start (snappy, natural), 0 = linear, <0 = slow start."));
    p.push_back (number (EnvParam::velocity, "", 0.0f, 1.0f, 0.0f,
                         "How much the note velocity scales the envelope (0 = every note the same, 1 = soft notes stay low)."));
    return d;
}

ModuleDesc lfoKind()
{
    auto d = kind (ModuleKind::lfo, "lfo", "modulator", 0, {},
                   "Low-frequency oscillator, -1..1 (or 0..1 if unipolar). Vibrato, tremolo, wobble, filter movement.");
    auto& p = d.params;
    p.push_back (choice (LfoParam::shape, list ({ "sine", "triangle", "ramp_up", "ramp_down", "square", "sample_hold", "random" }), 0,
                         "Waveform. sample_hold = a new random level each cycle, held (steps); random = the same levels joined smoothly, a wandering that never repeats (unsteady hands, tape drift, a living vibrato)."));
    p.push_back (frequency (LfoParam::rate, 0.01f, 50.0f, 2.0f, "Speed in cycles a second when not synced (5 Hz = a vibrato)."));
    p.push_back (toggleOff (LfoParam::sync, "Follow the tempo using Division instead of Rate."));
    p.push_back (choice (LfoParam::division, divisionNames(), 5, "Length of one cycle when synced."));
    p.push_back (toggleOn (LfoParam::retrig, "Restart the cycle on each note (off = it runs freely)."));
    p.push_back (number (LfoParam::phase, "", 0.0f, 1.0f, 0.0f, "Start phase (0..1 of a cycle)."));
    // With an amount of 12 on a pitch, the default -1..1 swings 12 semitones below and above the
    // note; 0..1 moves from the note up to 12 above it and never below.
    p.push_back (toggleOff (LfoParam::unipolar, "Output 0..1 instead of -1..1."));
    p.push_back (logTime (LfoParam::fade_in, 0.0f, 10000.0f, 0.0f,
                          "Time for the LFO to fade in after the note starts (a vibrato that comes in late)."));
    return d;
}

ModuleDesc rampKind()
{
    auto d = kind (ModuleKind::ramp, "ramp", "modulator", 0, {},
                   "One-shot rise from 0 to 1 after each note, then holds at 1. Made for risers, builds and slow evolutions.");
    auto& p = d.params;
    // Sync starts on, the reverse of the LFO, so Length, index 14 in divisionNames(), decides the
    // rise at first and the 2000 ms of Time waits until sync is turned off.
    p.push_back (toggleOn (RampParam::sync, "Length follows the tempo (Length) instead of Time."));
    p.push_back (choice (RampParam::length, divisionNames(), 14, "How long the rise takes when synced."));
    p.push_back (logTime (RampParam::time, 1.0f, 60000.0f, 2000.0f, "How long the rise takes when not synced."));
    p.push_back (number (RampParam::curve, "", -1.0f, 1.0f, -0.5f,
                         "Shape: <0 = slow start then accelerates (tension), 0 = linear, >0 = fast start."));
    return d;
}

ModuleDesc seqKind()
{
    // The literal is split after \xb1 because a hex escape takes in every hex digit that follows:
    // \xb12 would be read as one value instead of the last byte of the sign and a 2. The compiler
    // joins the two pieces again.
    auto d = kind (ModuleKind::seq, "seq", "modulator", 0, {},
                   "Step sequencer, -2..2 (usually -1..1; \xc2\xb1" "2 = two octaves on a pitch): plays a loop of up to 16 values in time with the tempo, one per step. On a filter's cutoff: rhythmic filter patterns; on a VCA's gain (values 0 and 1): trance gates; on an oscillator's pitch with Quantize on and an amount of 12: a melody, each 1/12 being a semitone.");
    auto& p = d.params;
    p.push_back (wholeNumber (SeqParam::steps, "steps", 1.0f, 16.0f, 8.0f, "Length of the loop in steps (16 = one bar of sixteenths)."));
    p.push_back (choice (SeqParam::division, divisionNames(), 2, "Length of one step."));
    p.push_back (number (SeqParam::glide, "", 0.0f, 1.0f, 0.0f,
                         "Slide from one step to the next (0 = jumps, 1 = slides over the whole step)."));
    p.push_back (toggleOn (SeqParam::retrig,
                           "Restart at step 1 on each note. Off = follows the song position (several notes stay in step)."));
    // With an amount of 12, a step of 0.6 is 7.2 twelfths, is rounded to 7/12 and gives 7
    // semitones, a fifth. The step range of -2 to 2 then reaches 24 semitones either way.
    p.push_back (toggleOff (SeqParam::quantize,
                            "Round each step to a multiple of 1/12 (a semitone with an amount of 12 on a pitch)."));

    // Sixteen rows are made whatever Steps says, since Steps sets only how many of them the loop
    // plays. step1 + step is an int, so the cast turns it back into the enum, and the sixteen step
    // enumerators must be consecutive or a row would take another parameter's id.
    for (int step = 0; step < 16; ++step)
        p.push_back (number ((SeqParam::Id) (SeqParam::step1 + step), "", -2.0f, 2.0f, 0.0f, "Value of this step."));

    p.push_back (choice (SeqParam::scale, scaleNames(), 0,
                         "Keeps the steps on the notes of a scale, counted from the played note (with an amount of 12 on a pitch). off = the Values setting applies."));
    p.push_back (choice (SeqParam::key, list ({ "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" }), 0,
                         "Not used any more (the note played is the root): kept so that older patches load."));
    return d;
}

ModuleDesc shapesKind()
{
    auto d = kind (ModuleKind::shapes, "shapes", "modulator", 0, {},
                   "Shape sequencer, 0..1: a loop of up to 16 steps in time with the tempo, each playing a shape (decay, ramp, swell, gate, flat...) at its own height, like an envelope retriggered on every step. On a VCA's gain: a rhythmic, plucked pattern from a held note; on a filter's cutoff: a filter that opens and closes step by step. A step set to tie stretches the shape before it over one more step.");
    auto& p = d.params;
    p.push_back (wholeNumber (ShapesParam::steps, "steps", 1.0f, 16.0f, 16.0f, "Length of the loop in steps (16 = one bar of sixteenths)."));
    p.push_back (choice (ShapesParam::division, divisionNames(), 2, "Length of one step."));
    p.push_back (number (ShapesParam::smooth, "", 0.0f, 1.0f, 0.1f,
                         "Softens the edges between steps (0 = sharp, 1 = very smooth)."));
    p.push_back (toggleOn (ShapesParam::retrig, "Restart at step 1 on each note. Off = follows the song position."));

    // Built once and copied into each of the sixteen rows, as choice() takes its list by value.
    // Index 2 is "decay", so a new pattern is a decay at full height on each step.
    const auto shapes = list ({ "off", "ramp down", "decay", "ramp up", "swell", "triangle", "gate", "s-curve", "flat", "tie" });
    for (int step = 0; step < 16; ++step)
        p.push_back (choice ((ShapesParam::Id) (ShapesParam::shape1 + step), shapes, 2,
                             "Shape this step plays (flat = its level, held; tie = the one before goes on)."));
    // A second loop puts the sixteen levels after the sixteen shapes, which makes 36 rows with the
    // four above. As with shape1, the enumerators from level1 on have to be consecutive: step 3
    // must give the fourth level.
    for (int step = 0; step < 16; ++step)
        p.push_back (number ((ShapesParam::Id) (ShapesParam::level1 + step), "", 0.0f, 1.0f, 1.0f,
                             "Height of this step's shape."));
    return d;
}

ModuleDesc arpKind()
{
    auto d = kind (ModuleKind::arp, "arp", "player", 0, {},
                   "Arpeggiator: plays the held notes one after the other in time with the tempo, instead of together. Hold a chord to hear it as a pattern; hold one note for a repeated, rhythmic line. At most one per patch, switched on and set in the Playing bar; its settings can be moved by macros only.");
    // The arpeggiator plays notes and makes no signal, so there is nothing to cable from it.
    // outputKind() clears the same flag because the voice graph ends there.
    d.hasOutput = false;
    auto& p = d.params;
    p.push_back (choice (ArpParam::mode, list ({ "up", "down", "updown", "random", "order", "chord" }), 0,
                         "Order of the notes: up, down, up and down, random, as played, or chord = all held notes together on every step (rhythmic stabs)."));
    p.push_back (choice (ArpParam::division, divisionNames(), 2, "Length of one step."));
    p.push_back (wholeNumber (ArpParam::octaves, "oct", 1.0f, 4.0f, 1.0f,
                              "How many octaves the pattern climbs before it starts again (whole numbers)."));
    // The lower limit keeps a note from having no length at all. On a step of 125 ms the default
    // 0.5 holds a note for 62.5 ms, and 0.05 for about 6 ms.
    p.push_back (number (ArpParam::gate, "", 0.05f, 1.0f, 0.5f,
                         "Length of each note, as a share of the step (short = staccato; 1 = tied, slides in legato mode)."));
    p.push_back (number (ArpParam::swing, "", 0.0f, 0.5f, 0.0f, "Delays every second step (shuffle, groove)."));
    return d;
}

ModuleDesc outputKind()
{
    auto d = kind (ModuleKind::output, "output", "output", 0, { "in" },
                   "End of the voice graph. Exactly one is required; everything audible must reach it.");
    d.hasOutput = false;
    // In linear terms a dB value is a gain of 10 ^ (dB / 20): 12 dB is about 4, and the lower
    // limit of -60 dB is 0.001, very quiet but not zero.
    d.params.push_back (number (OutputParam::level, "dB", -60.0f, 12.0f, 0.0f, "Level of each voice in dB (0 = unchanged, -6 = half as loud)."));
    d.params.push_back (number (OutputParam::pan, "", -1.0f, 1.0f, 0.0f,
                                "Stereo position (-1 left, 1 right). Modulatable (auto-pan)."));
    return d;
}

ModuleDesc voiceScopeKind()
{
    // Takes an "in" cable where fxScopeKind() has none: in a voice the signal arrives by cable,
    // while among the effects the scope reads the whole sound at its place.
    auto d = kind (ModuleKind::voiceScope, "scope", "tool", 0, { "in" },
                   "Oscilloscope: shows the signal cabled into it (audio, or a modulator such as an envelope or an LFO) and lets it through unchanged. Only for looking: it never changes the sound.");
    addScopeParams (d);
    return d;
}
} // namespace

// Ids follow this order too, from the filter at 6 to the voice scope at 20. The EQ holds place 8,
// between drive and VCA, and the 0 passed to buildEq8Desc() asks for its voice version.
void addVoiceKinds (std::vector<ModuleDesc>& out)
{
    out.push_back (filterKind());
    out.push_back (driveKind());
    out.push_back (buildEq8Desc (0));
    out.push_back (vcaKind());
    out.push_back (ringKind());
    out.push_back (combKind());
    out.push_back (resonatorKind());
    out.push_back (envKind());
    out.push_back (lfoKind());
    out.push_back (rampKind());
    out.push_back (seqKind());
    out.push_back (shapesKind());
    out.push_back (arpKind());
    out.push_back (outputKind());
    out.push_back (voiceScopeKind());
}
} // namespace catalogue

// Side 1 gives the effect version with no cable input; any other value gives the voice version
// with "in". Both get the same 41 rows, one output level and five for each of eight bands, so a
// band setting has the same id text on either side.
ModuleDesc buildEq8Desc (int side)
{
    using namespace catalogue;
    auto d = side == 1
                 ? kind (ModuleKind::fxEq8, "peq", "fx", 1, {},
                         "8-band EQ on the whole sound, with its response and spectrum drawn: cuts (12 or 48 dB/oct), shelves, bells and notches.")
                 : kind (ModuleKind::voiceEq8, "peq", "processor", 0, { "in" },
                         "8-band EQ on each note, with its response and spectrum drawn: cuts (12 or 48 dB/oct), shelves, bells and notches. Shapes the tone more precisely than a filter, before the effects.");
    auto& p = d.params;
    p.push_back (number (Eq8Param::output, "dB", -24.0f, 24.0f, 0.0f, "Level after the EQ."));

    // Indexes into eqBandTypeNames(): band 0 is "low cut 48", band 1 "low shelf", bands 2 to 5
    // "bell", band 6 "high shelf" and band 7 "high cut 12".
    static constexpr int defaultTypes[8] = { 1, 2, 3, 3, 3, 3, 5, 6 };
    static constexpr float defaultFreqs[8] = { 30.0f, 100.0f, 250.0f, 600.0f, 1500.0f, 4000.0f, 8000.0f, 18000.0f };
    for (int band = 0; band < 8; ++band)
    {
        // A setting is named by the first band's id and bandParam() finds its counterpart in the
        // band at hand, as in multibandKind(). Without the cast the row helpers would not receive
        // the enum type that paramId() needs.
        const auto id = [band] (Eq8Param::Id firstBand) { return (Eq8Param::Id) eq8::bandParam (band, firstBand); };
        // The outer bands default to cuts, which remove sound whatever their gain, so they start
        // off. The six inner bands start on, but as shelves and bells at 0 dB they are flat. A new
        // EQ therefore changes nothing until a setting is moved; a cut as the default of an inner
        // band would break that.
        if (band == 0 || band == 7)
            p.push_back (toggleOff (id (Eq8Param::on1), "Band on or off."));
        else
            p.push_back (toggleOn (id (Eq8Param::on1), "Band on or off."));
        p.push_back (choice (id (Eq8Param::type1), eqBandTypeNames(), defaultTypes[band],
                             "Band type: low cut (12 or 48 dB/oct), low shelf, bell, notch, high shelf, high cut."));
        p.push_back (frequency (id (Eq8Param::freq1), 20.0f, 20000.0f, defaultFreqs[band], "Band frequency."));
        p.push_back (number (id (Eq8Param::gain1), "dB", -18.0f, 18.0f, 0.0f, "Band gain (shelves and bells)."));
        p.push_back (number (id (Eq8Param::q1), "", 0.1f, 18.0f, 0.71f, "Band width (higher = narrower; on a cut, its resonance)."));
    }
    return d;
}
} // namespace kt
