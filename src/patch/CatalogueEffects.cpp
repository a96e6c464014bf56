/*
 * Builds the table rows for the effects that run on the whole sound, then joins sources, voice
 * kinds and effects into one module table. A builder gets a ModuleDesc from kind() with side 1 and
 * no cable inputs, appends parameter rows to d.params and returns it by value; addEffectKinds()
 * pushes the results in a fixed order. buildModuleDescs() runs the three adders on one vector, so
 * a kind's place in the table is its id. Many help texts quote figures from the range or default
 * beside them, so the two have to change together.
 */
#include "patch/CatalogueBuild.h"
#include "patch/TempoDivisions.h"

namespace kt
{
namespace catalogue
{
namespace
{
// The type text "scope" is also used by voiceScopeKind() on side 0, so a type does not name a kind
// by itself: the side is needed too. The same holds for "drive" and "peq".
ModuleDesc fxScopeKind()
{
    auto d = kind (ModuleKind::fxScope, "scope", "fx", 1, {},
                   "Oscilloscope on the whole sound at this point of the effects (the audio is not changed).");
    addScopeParams (d);
    return d;
}

ModuleDesc stereoKind()
{
    return kind (ModuleKind::stereo, "stereo", "fx", 1, {},
                 "Stereo view: how wide the whole sound is at this point of the effects (the audio is not changed): the left and right channels drawn as a cloud, their correlation, the width of the lows, mids and highs, and the left and right levels. Only for looking: it never changes the sound.");
}

ModuleDesc chorusKind()
{
    auto d = kind (ModuleKind::chorus, "chorus", "fx", 1, {},
                   "Chorus: modulated short delays, widens and thickens (classic on pads, strings, 80s/90s synths).");
    auto& p = d.params;
    // frequency() sets a log offset of 0, so the minimum has to stay above zero. From 0.05 to 5 Hz
    // is a factor of 100, and the default 0.5 lies a factor of 10 from either end, in the middle
    // of the scale.
    p.push_back (frequency (ChorusParam::rate, 0.05f, 5.0f, 0.5f, "Speed of the modulation (slow = a gentle shimmer, fast = a warble)."));
    p.push_back (number (ChorusParam::depth, "", 0.0f, 1.0f, 0.3f, "How far the delays are modulated (more = wider, more detuned)."));
    p.push_back (number (ChorusParam::mix, "", 0.0f, 1.0f, 0.5f, "Dry / wet mix (the level stays where it is)."));
    p.push_back (number (ChorusParam::width, "", 0.0f, 2.0f, 1.0f, "Stereo width (1 = natural, 2 = extra wide)."));
    return d;
}

ModuleDesc phaserKind()
{
    auto d = kind (ModuleKind::phaser, "phaser", "fx", 1, {},
                   "Phaser: a sweeping set of notches, the classic swirl on pads, electric pianos and guitars.");
    auto& p = d.params;
    p.push_back (frequency (PhaserParam::rate, 0.02f, 10.0f, 0.3f, "Sweep speed when not synced."));
    p.push_back (toggleOff (PhaserParam::sync, "Follow the tempo using Division instead of Rate."));
    // 12 is an index into divisionNames(), not a length: a name inserted before it would move this
    // default to another division. The flanger counts to 13 and the delay to 6 in the same list.
    p.push_back (choice (PhaserParam::division, divisionNames(), 12, "Length of one sweep when synced."));
    p.push_back (number (PhaserParam::depth, "", 0.0f, 1.0f, 0.7f, "How far the notches sweep (up to 2.5 octaves each way)."));
    p.push_back (frequency (PhaserParam::centre, 100.0f, 8000.0f, 800.0f, "Centre of the sweep (low = a dark swirl, high = a bright one)."));
    // The limit stays short of 1 in both directions, so what goes round the loop shrinks on each
    // pass instead of building up.
    p.push_back (number (PhaserParam::feedback, "", -0.95f, 0.95f, 0.5f,
                         "Sharper, more resonant notches (negative: a hollower colour)."));
    p.push_back (choice (PhaserParam::stages, list ({ "4", "6", "8", "12" }), 1,
                         "How many stages the sweep runs through (more = more notches, a denser swirl)."));
    p.push_back (number (PhaserParam::mix, "", 0.0f, 1.0f, 0.5f,
                         "Dry / wet mix (0.5 = the deepest notches; the level stays where it is)."));
    return d;
}

ModuleDesc flangerKind()
{
    auto d = kind (ModuleKind::flanger, "flanger", "fx", 1, {},
                   "Flanger: a very short sweeping echo, the jet-plane whoosh; with no depth, a fixed metallic resonance.");
    auto& p = d.params;
    p.push_back (frequency (FlangerParam::rate, 0.02f, 10.0f, 0.2f, "Sweep speed when not synced."));
    p.push_back (toggleOff (FlangerParam::sync, "Follow the tempo using Division instead of Rate."));
    p.push_back (choice (FlangerParam::division, divisionNames(), 13, "Length of one sweep when synced."));
    p.push_back (number (FlangerParam::depth, "", 0.0f, 1.0f, 0.6f,
                         "How far the delay sweeps (0 = a fixed resonance, as an instrument body)."));
    // A delay with feedback resonates at about one over its length: 2 ms gives 500 Hz, 0.3 ms
    // about 3333 Hz and 15 ms about 67 Hz. The minimum above zero keeps that pitch finite.
    p.push_back (number (FlangerParam::delay, "ms", 0.3f, 15.0f, 2.0f,
                         "Centre delay: sets the pitch of the resonance (shorter = higher)."));
    p.push_back (number (FlangerParam::feedback, "", -0.95f, 0.95f, 0.5f, "Stronger, ringing resonance (negative: hollower)."));
    p.push_back (number (FlangerParam::mix, "", 0.0f, 1.0f, 0.5f, "Dry / wet mix (the level stays where it is)."));
    return d;
}

ModuleDesc delayKind()
{
    auto d = kind (ModuleKind::delay, "delay", "fx", 1, {}, "Echo, synced or free, optionally ping-pong.");
    auto& p = d.params;
    p.push_back (toggleOn (DelayParam::sync, "Delay time follows the tempo."));
    p.push_back (choice (DelayParam::division, divisionNames(), 6, "Delay time when synced."));
    p.push_back (logTime (DelayParam::time, 1.0f, 2000.0f, 375.0f, "Delay time when not synced."));
    // At 0.35 the echoes after the first have about 0.35, 0.12 and 0.04 of its level; at the limit
    // of 0.95 they still die away, though slowly.
    p.push_back (number (DelayParam::feedback, "", 0.0f, 0.95f, 0.35f,
                         "How much of each echo is fed back (more = more repeats)."));
    p.push_back (number (DelayParam::mix, "", 0.0f, 1.0f, 0.25f,
                         "Dry / wet: up to 0.5 the dry sound is kept and the echoes rise; above, the dry sound fades out (1 = the echoes alone)."));
    p.push_back (toggleOn (DelayParam::ping_pong, "Repeats alternate left / right."));
    p.push_back (frequency (DelayParam::tone, 500.0f, 20000.0f, 6000.0f, "Low-pass in the feedback loop (darker repeats)."));
    p.push_back (frequency (DelayParam::lowcut, 20.0f, 2000.0f, 200.0f,
                            "High-pass in the feedback loop (keeps the low end clean)."));
    return d;
}

ModuleDesc reverbKind()
{
    auto d = kind (ModuleKind::reverb, "reverb", "fx", 1, {},
                   "Reverb: space, depth, distance. Two kinds: a plate (dense and bright from the attack) and a hall (builds up, natural).");
    auto& p = d.params;
    p.push_back (choice (ReverbParam::type, list ({ "plate", "hall" }), 1,
                         "plate = dense and smooth at once, bright (snares, plucks, voices, keys); hall = builds up and opens out, darker and natural (pads, strings, acoustic instruments)."));
    // The quoted times fit 0.4 s times 12.5 to the power of size: 12.5 ^ 0.32 is about 2.24, which
    // gives 0.9 s, and size 1 gives 5 s. The middle figure describes the default, so a new default
    // needs a new figure in the text.
    p.push_back (number (ReverbParam::size, "", 0.0f, 1.0f, 0.32f,
                         "Room size: each step lengthens the tail by the same factor (0 = about 0.4 s, 0.32 = about 0.9 s, 1 = about 5 s)."));
    p.push_back (number (ReverbParam::damping, "", 0.0f, 1.0f, 0.5f, "High-frequency absorption (darker tail)."));
    p.push_back (logTime (ReverbParam::predelay, 0.0f, 200.0f, 20.0f, "Gap before the reverb starts (keeps the attack clear)."));
    p.push_back (number (ReverbParam::mix, "", 0.0f, 1.0f, 0.25f, "Dry / wet mix (0.25 = a room around the sound, 1 = only the tail)."));
    p.push_back (number (ReverbParam::width, "", 0.0f, 1.0f, 1.0f, "Stereo width of the tail (0 = mono, 1 = full width)."));
    return d;
}

ModuleDesc eqKind()
{
    auto d = kind (ModuleKind::eq, "eq", "fx", 1, {}, "Equaliser: low cut, low shelf, one bell, high shelf, high cut.");
    auto& p = d.params;
    // The cuts have no switch: off is the end of the range, 10 Hz here and 20000 Hz for the high
    // cut. Both defaults sit on those ends and the three gains are 0 dB, so a new EQ is flat. A
    // changed limit would no longer match the off value its text gives.
    p.push_back (frequency (EqParam::lowcut, 10.0f, 1000.0f, 10.0f, "High-pass frequency (10 = off)."));
    p.push_back (frequency (EqParam::low_freq, 20.0f, 1000.0f, 120.0f, "Frequency of the low shelf."));
    p.push_back (number (EqParam::low_gain, "dB", -18.0f, 18.0f, 0.0f, "Gain of the low shelf (+ = more bass, - = less)."));
    p.push_back (frequency (EqParam::mid_freq, 100.0f, 10000.0f, 1000.0f, "Frequency of the bell."));
    p.push_back (number (EqParam::mid_gain, "dB", -18.0f, 18.0f, 0.0f, "Gain of the bell (+ = boosts the band, - = cuts it)."));
    p.push_back (number (EqParam::mid_q, "", 0.2f, 10.0f, 1.0f, "Bell width (higher = narrower)."));
    p.push_back (frequency (EqParam::high_freq, 1000.0f, 16000.0f, 6000.0f, "Frequency of the high shelf."));
    p.push_back (number (EqParam::high_gain, "dB", -18.0f, 18.0f, 0.0f, "Gain of the high shelf (+ = brighter, - = darker)."));
    p.push_back (frequency (EqParam::highcut, 100.0f, 20000.0f, 20000.0f, "Low-pass frequency (20000 = off)."));
    return d;
}

ModuleDesc fxDriveKind()
{
    auto d = kind (ModuleKind::fxDrive, "drive", "fx", 1, {}, "Stereo waveshaping distortion on the whole sound.");
    addDriveParams (d, 6.0f,
                    "soft = smooth tube-like; hard = clipped, aggressive; fold = wavefolder (metallic); asym = adds even harmonics (warm, buzzy); crush = bitcrusher: fewer bits and a lower sample rate as Drive goes up (lo-fi, 8-bit grit).");
    return d;
}

ModuleDesc compressorKind()
{
    auto d = kind (ModuleKind::compressor, "compressor", "fx", 1, {},
                   "Compressor: turns the sound down when it gets louder than the threshold. Evens out the level, adds punch (slow attack) or sustain (fast attack, high ratio).");
    auto& p = d.params;
    // Threshold and ratio work together: with -18 dB and 4:1, a steady level of -6 dB is 12 dB
    // over, comes out 3 dB over and so lands at -15 dB, before Makeup is added.
    p.push_back (number (CompressorParam::threshold, "dB", -60.0f, 0.0f, -18.0f, "Level above which the sound is turned down."));
    p.push_back (number (CompressorParam::ratio, ":1", 1.0f, 20.0f, 4.0f, "How hard: 2 = gentle, 4 = clear, 10+ = limiting."));
    p.push_back (number (CompressorParam::attack, "ms", 0.1f, 100.0f, 10.0f,
                         "How fast it reacts (short = tames the peaks, long = lets the punch through)."));
    p.push_back (logTime (CompressorParam::release, 10.0f, 1000.0f, 150.0f, "How fast it lets go once the sound falls back."));
    p.push_back (number (CompressorParam::makeup, "dB", 0.0f, 24.0f, 0.0f, "Gain after compression, to bring the level back up."));
    p.push_back (number (CompressorParam::mix, "", 0.0f, 1.0f, 1.0f, "Dry / compressed mix (below 1 = parallel compression)."));
    return d;
}

ModuleDesc multibandKind()
{
    auto d = kind (ModuleKind::multiband, "multiband", "fx", 1, {},
                   "Multiband compressor: splits the sound into lows, mids and highs and compresses each one on its own: held down above its upper threshold, brought up below its lower one. Quiet details, tails and harmonics come forward: a dense, present, in-your-face sound (basses, leads, dubstep).");
    auto& p = d.params;
    // The two split ranges meet at 1000 Hz, so the low split can never pass the high one; at the
    // extreme the mid band merely has no width.
    p.push_back (frequency (MultibandParam::low_split, 40.0f, 1000.0f, 120.0f, "Between the low and mid bands."));
    p.push_back (frequency (MultibandParam::high_split, 1000.0f, 12000.0f, 2500.0f, "Between the mid and high bands."));
    p.push_back (number (MultibandParam::depth, "", 0.0f, 1.0f, 0.6f,
                         "Amount: how much of the compressed sound (0 = untouched, 1 = full)."));
    p.push_back (number (MultibandParam::time, "", 0.1f, 4.0f, 1.0f,
                         "Scales attack and release (low = tight and grainy, high = smooth)."));
    p.push_back (number (MultibandParam::output, "dB", -24.0f, 24.0f, 0.0f, "Output gain after the three bands are summed."));

    for (int band = 0; band < 3; ++band)
    {
        // Band settings are named by the low band's ids, and bandParam() turns such an id and a
        // band number into the id of the same setting in that band. The cast back to the enum
        // matters because the row helpers pick paramId() by type. Three passes of seven rows
        // follow the five common ones, 26 in total.
        const auto id = [band] (MultibandParam::Id lowBand) { return (MultibandParam::Id) multiband::bandParam (band, lowBand); };
        p.push_back (toggleOn (id (MultibandParam::low_on), "Band compressed (off = it passes untouched)."));
        p.push_back (toggleOff (id (MultibandParam::low_solo), "Hear this band alone (and the other soloed ones)."));
        p.push_back (number (id (MultibandParam::low_below), "dB", -60.0f, 0.0f, -34.0f,
                             "UP threshold: below it, the quiet parts are brought up."));
        p.push_back (number (id (MultibandParam::low_above), "dB", -60.0f, 0.0f, -22.0f,
                             "DOWN threshold: above it, the loud parts are held down."));
        // At a ratio of 4, a level 20 dB under the threshold ends 5 dB under it, a lift of 15 dB;
        // one 30 dB under would need 22.5 dB and stops at the 18 dB limit.
        p.push_back (number (id (MultibandParam::low_below_ratio), "", 1.0f, 4.0f, 3.0f,
                             "UP ratio: how much the quiet parts are brought up (1 = not at all, 4 = 1:4, at most 18 dB)."));
        p.push_back (number (id (MultibandParam::low_above_ratio), "", 1.0f, 20.0f, 8.0f,
                             "DOWN ratio: how hard the loud parts are held down (1 = not at all, 8 = 8:1)."));
        p.push_back (number (id (MultibandParam::low_gain), "dB", -12.0f, 12.0f, 0.0f,
                             "Level of the band after compression (the module already makes up for what DOWN takes)."));
    }
    return d;
}
} // namespace

// The push order must match the ModuleKind values, which buildModuleDescs() checks, so a new
// effect goes in at the place of its id and not simply at the end. The 1 passed to buildEq8Desc()
// asks for the effect version of an EQ that the voice side shares.
void addEffectKinds (std::vector<ModuleDesc>& out)
{
    out.push_back (fxScopeKind());
    out.push_back (stereoKind());
    out.push_back (chorusKind());
    out.push_back (phaserKind());
    out.push_back (flangerKind());
    out.push_back (delayKind());
    out.push_back (reverbKind());
    out.push_back (eqKind());
    out.push_back (buildEq8Desc (1));
    out.push_back (fxDriveKind());
    out.push_back (compressorKind());
    out.push_back (multibandKind());
}
} // namespace catalogue

// Returns a new table by value on each call. Sources take places 0 to 5, voice kinds 6 to 20 and
// effects 21 to 32, so the three adders must run in this order.
std::vector<ModuleDesc> buildModuleDescs()
{
    std::vector<ModuleDesc> out;
    // Saves reallocation while the kinds are added. It sets no limit: the count that has to be
    // right is moduleKindCount.
    out.reserve (33);
    catalogue::addSourceKinds (out);
    catalogue::addVoiceKinds (out);
    catalogue::addEffectKinds (out);
    // The kind ids index the module factory: the catalogue lists the kinds in their id order.
    jassert ((int) out.size() == moduleKindCount);
    // jassert stops in debug builds only. In a release build two swapped kinds would go unnoticed
    // here, and a lookup by id would then read another kind's rows.
    for (size_t i = 0; i < out.size(); ++i)
        jassert ((int) out[i].kindId == (int) i);
    return out;
}
} // namespace kt
