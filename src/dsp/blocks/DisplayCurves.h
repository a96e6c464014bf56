#pragma once

#include <vector>

namespace kt
{
struct DisplaySnapshot;
}

namespace kt::dsp
{
// The numbers behind the editor's response and shape pictures. Everything here except
// updateSpectrum is pure and may run on any thread; nothing here draws.

// The response models of the filter module's ladder, reached from its "type" choice.
enum class LadderResponse : int
{
    lowPass12 = 0,
    lowPass24 = 1,
    highPass12 = 2,
    bandPass12 = 3,
    highPass24 = 4,
    bandPass24 = 5,
    notch = 6
};

// The ladder model of a filter "type" index (0 lp24, 1 lp12, 2 hp12, 3 bp12, 4 hp24, 5 bp24,
// 6 notch); -1 for the formant type and anything out of range.
int ladderModelOfType (int type) noexcept;

struct EqBandBank;
// Response in dB of the designed stages of an eight-band EQ at one frequency: every band, or
// only band `band` (0..7) when it is not negative. Bands with no stages add nothing.
double eqResponseDb (const EqBandBank& bank, int band, double frequency, double sampleRate) noexcept;

// Gain in dB of the ladder model at one frequency. character 0 ladder, 1 clean, 2 acid (any
// other counts as ladder); resonance 0..1. An unknown model gives the floor (-100 dB).
float filterResponseDb (int model, int character, float cutoff, float resonance, double frequency) noexcept;

// Gain in dB of the formant mode: three band-pass formants of the vowel (0 A .. 1 U), moved
// with the cutoff, sharpened by the resonance.
float formantResponseDb (float vowel, float cutoff, float resonance, double frequency) noexcept;

// The rolling spectrum of a scope ring: 2048 levels in dB (bins of a 4096-point transform).
// With a ring and fresh set the newest 4096 samples are analysed and each level becomes the
// larger of the new level and the old one less fallDb; otherwise every level falls by fallDb.
// Never below -120 dB. Message thread only (one shared transform and work buffer).
struct ScopeWindow;
void updateSpectrum (const ScopeWindow* ring, bool fresh, std::vector<float>& spectrum, float fallDb);

// A consistent copy of the newest samples of one scope ring of the display snapshot, oldest
// first. The audio thread keeps writing while it is taken: the write position is read with
// acquire before and after the copy, and whatever the writer may have overwritten in between
// is dropped from the old end, so the copy never mixes two laps of the ring.
struct ScopeWindow
{
    std::vector<float> samples; // oldest first
    int writePos = 0;           // write position the copy ends at
    bool valid = false;
};
// Copies up to count of the newest samples of the ring (slow ring when slow is set) of the
// scope whose owner is key (the last one when several match). No match gives an invalid window.
ScopeWindow copyScopeWindow (const DisplaySnapshot& snapshot, int key, int count, bool slow = false);
// The same on scope index; count is clamped to the ring.
ScopeWindow copyScopeWindowAt (const DisplaySnapshot& snapshot, int scopeIndex, int count, bool slow = false);

// The phase state of an LFO picture: phase 0..1, the held random value and the one before it.
struct LfoPhaseState
{
    double phase = 0.0;
    float held = 0.0f;
    float previous = 0.0f;
};
// The LFO's wave at the state's phase: 0 sine, 1 triangle, 2 ramp up, 3 ramp down, 4 square,
// 5 sample and hold, 6 random (smoothed between the previous and the held value); any other 0.
float lfoShapeValue (const LfoPhaseState& state, int shape) noexcept;

// The envelope picture: attack, decay, the shown hold and release in ms, sustain 0..1 and the
// segment curve (-1..1) the engine's envelope bends its segments with.
struct EnvelopeCurve
{
    float attack = 0.0f;
    float decay = 1.0f;
    float sustain = 1.0f;
    float hold = 0.0f;
    float release = 1.0f;
    float curve = 0.0f;
};
// Level 0..1 of the picture at time t (ms from the note's start).
float envelopeCurveAt (const EnvelopeCurve& settings, float t) noexcept;
} // namespace kt::dsp
