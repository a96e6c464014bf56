#pragma once

// The parameters of the voice processors, modulators, player, output and scope, in the order of
// their catalogue rows (CatalogueVoice.cpp).

#include "patch/ParamEnum.h"

namespace kt
{
#define MARLIN_FILTER_PARAMS(X) X (mode) X (cutoff) X (resonance) X (drive) X (keytrack) X (character) X (vowel)
MARLIN_PARAM_ENUM (FilterParam, MARLIN_FILTER_PARAMS)

// The voice drive and the effect drive.
#define MARLIN_DRIVE_PARAMS(X) X (mode) X (drive) X (mix) X (output)
MARLIN_PARAM_ENUM (DriveParam, MARLIN_DRIVE_PARAMS)

// The eight-band EQ of either side: its output level, then five parameters per band.
#define MARLIN_EQ8_BAND(X, n) X (on##n) X (type##n) X (freq##n) X (gain##n) X (q##n)
#define MARLIN_EQ8_PARAMS(X)                                                                            \
    X (output) MARLIN_EQ8_BAND (X, 1) MARLIN_EQ8_BAND (X, 2) MARLIN_EQ8_BAND (X, 3) MARLIN_EQ8_BAND (X, 4) \
        MARLIN_EQ8_BAND (X, 5) MARLIN_EQ8_BAND (X, 6) MARLIN_EQ8_BAND (X, 7) MARLIN_EQ8_BAND (X, 8)
MARLIN_PARAM_ENUM (Eq8Param, MARLIN_EQ8_PARAMS)

#define MARLIN_VCA_PARAMS(X) X (gain)
MARLIN_PARAM_ENUM (VcaParam, MARLIN_VCA_PARAMS)

#define MARLIN_RING_PARAMS(X) X (mix)
MARLIN_PARAM_ENUM (RingParam, MARLIN_RING_PARAMS)

#define MARLIN_COMB_PARAMS(X) X (tune) X (decay) X (damping) X (mix) X (track) X (stiffness) X (position)
MARLIN_PARAM_ENUM (CombParam, MARLIN_COMB_PARAMS)

#define MARLIN_RESONATOR_PARAMS(X) X (model) X (tune) X (track) X (size) X (decay) X (damping) X (bright) X (mix)
MARLIN_PARAM_ENUM (ResonatorParam, MARLIN_RESONATOR_PARAMS)

#define MARLIN_ENV_PARAMS(X) X (attack) X (decay) X (sustain) X (release) X (curve) X (velocity)
MARLIN_PARAM_ENUM (EnvParam, MARLIN_ENV_PARAMS)

#define MARLIN_LFO_PARAMS(X) \
    X (shape) X (rate) X (sync) X (division) X (retrig) X (phase) X (unipolar) X (fade_in)
MARLIN_PARAM_ENUM (LfoParam, MARLIN_LFO_PARAMS)

#define MARLIN_RAMP_PARAMS(X) X (sync) X (length) X (time) X (curve)
MARLIN_PARAM_ENUM (RampParam, MARLIN_RAMP_PARAMS)

// Sixteen numbered parameters: name1 .. name16.
#define MARLIN_SIXTEEN(X, name)                                                                          \
    X (name##1) X (name##2) X (name##3) X (name##4) X (name##5) X (name##6) X (name##7) X (name##8)        \
        X (name##9) X (name##10) X (name##11) X (name##12) X (name##13) X (name##14) X (name##15) X (name##16)

#define MARLIN_SEQ_PARAMS(X) \
    X (steps) X (division) X (glide) X (retrig) X (quantize) MARLIN_SIXTEEN (X, step) X (scale) X (key)
MARLIN_PARAM_ENUM (SeqParam, MARLIN_SEQ_PARAMS)

#define MARLIN_SHAPES_PARAMS(X) \
    X (steps) X (division) X (smooth) X (retrig) MARLIN_SIXTEEN (X, shape) MARLIN_SIXTEEN (X, level)
MARLIN_PARAM_ENUM (ShapesParam, MARLIN_SHAPES_PARAMS)

#define MARLIN_ARP_PARAMS(X) X (mode) X (division) X (octaves) X (gate) X (swing)
MARLIN_PARAM_ENUM (ArpParam, MARLIN_ARP_PARAMS)

#define MARLIN_OUTPUT_PARAMS(X) X (level) X (pan)
MARLIN_PARAM_ENUM (OutputParam, MARLIN_OUTPUT_PARAMS)

// The scope of either side.
#define MARLIN_SCOPE_PARAMS(X) X (mode) X (cycles) X (time) X (zoom)
MARLIN_PARAM_ENUM (ScopeParam, MARLIN_SCOPE_PARAMS)

// The numbered families are read as runs: these say where a run's item lies.
namespace eq8
{
constexpr int bandStride = Eq8Param::on2 - Eq8Param::on1;
// A band's parameter: band 0..7, what is its band-1 enumerator (on1, type1, freq1, gain1, q1).
constexpr int bandParam (int band, Eq8Param::Id firstBand) noexcept { return (int) firstBand + band * bandStride; }
// A band's five values read from its first (params + bandParam (band, Eq8Param::on1)).
enum BandItem : int
{
    on = Eq8Param::on1 - Eq8Param::on1,
    type = Eq8Param::type1 - Eq8Param::on1,
    freq = Eq8Param::freq1 - Eq8Param::on1,
    gain = Eq8Param::gain1 - Eq8Param::on1,
    q = Eq8Param::q1 - Eq8Param::on1
};
static_assert (Eq8Param::q8 == bandParam (7, Eq8Param::q1) && Eq8Param::count == 1 + 8 * bandStride);
} // namespace eq8

static_assert (SeqParam::step16 - SeqParam::step1 == 15);
static_assert (ShapesParam::shape16 - ShapesParam::shape1 == 15 && ShapesParam::level16 - ShapesParam::level1 == 15);
} // namespace kt
