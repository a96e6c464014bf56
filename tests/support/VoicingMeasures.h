#pragma once

#include "engine/OfflineRender.h"
#include "patch/Patch.h"

#include <array>
#include <vector>

// Measures of how a sound is voiced, on offline renders: the level a player meets from program to
// program, how it survives a mono sum, its inter-sample peak and how far a change moves it. Shared
// by the bank's voicing tests and the bank measuring program in bench/.

namespace kt::test
{
// The three notes of a major triad on the preview's root, at velocity 0.8, held three seconds:
// what a player hears on first trying a program.
std::vector<PreviewNote> heldChord (const PatchParse& parse);
// The preview's root alone at velocity 0.8, held two seconds, with a faint far note that keeps the
// render going for three seconds of tail (so that a change of the release or the room is heard).
std::vector<PreviewNote> heldNote (const PatchParse& parse);

// Level of the mono sum against the stereo level, in dB (0 for a centred sound, -3 for
// uncorrelated channels, far below for channels out of phase).
double monoLossDb (const OfflineRender& render);

// The largest peak between the samples as well as on them, in dBTP: both channels four times
// oversampled through a windowed-sinc interpolator, as loudness meters estimate it.
double truePeakDbtp (const OfflineRender& render);

// Band levels in dB of the mid and the side signal, frame by frame (Hann frames of about 21 ms
// every half frame, 24 bands spaced evenly in pitch from 40 Hz to 10 kHz). The frame follows the
// rate, so that one sound gives the same picture at any rate.
struct Spectrogram
{
    static constexpr int bands = 24;
    std::vector<std::array<double, 2 * bands>> frames;
    double secondsPerFrame = 0.0;
};

Spectrogram spectrogramOf (const OfflineRender& render);

// The frames of a spectrogram that start within its first seconds: the onset of a note, where a
// percussive attack or a click lives and a whole render's average would drown it.
Spectrogram firstSeconds (const Spectrogram& s, double seconds);

// Mean difference in dB between two spectrograms, band by band and frame by frame, counting only
// cells that either render brings within 70 dB of its loudest cell; a missing frame is silence.
double spectrogramDistance (const Spectrogram& a, const Spectrogram& b);

// Seconds from the render's start until its last 10 ms window within 60 dB of its loudest one,
// looking no further than the given time.
double soundingSeconds (const OfflineRender& render, double untilSeconds);

// Energy of both channels between two times, in dB: a note's onset against its held level tells
// how slowly it comes in, or how strongly it strikes.
double levelDb (const OfflineRender& render, double fromSeconds, double toSeconds);

// Speed in Hz of a held note's periodic motion between two times (a vibrato, a tremolo, a rotor):
// the sinusoid between 0.5 and 15 Hz that best fits its level or its pitch (near the expected
// fundamental), read every 5 ms while the note stays within 30 dB of its loudest; 0 when no cycle
// is heard (under 1 dB of level or 5 cents of pitch, or under a third of the motion).
double modulationRateHz (const OfflineRender& render, double expectedHz, double fromSeconds, double toSeconds);

// Fundamental of a held note in Hz, from the repetition of its mid signal between 150 and 400 ms,
// searched within a semitone of the expected frequency and refined between samples.
double measuredPitch (const OfflineRender& render, double expectedHz);
} // namespace kt::test
