#pragma once

// The parameters of the source kinds, in the order of their catalogue rows (CatalogueSources.cpp).

#include "patch/ParamEnum.h"

namespace kt
{
// The pitch and level block that osc and wavetable share, after their own first parameters.
#define MARLIN_PITCH_AND_LEVEL_PARAMS(X) \
    X (octave) X (semi) X (fine) X (pitch) X (level) X (unison) X (detune) X (fm_depth) X (track) X (phase) \
    X (start_phase) X (spread)

#define MARLIN_OSC_PARAMS(X) X (wave) X (pw) MARLIN_PITCH_AND_LEVEL_PARAMS (X)
MARLIN_PARAM_ENUM (OscParam, MARLIN_OSC_PARAMS)

#define MARLIN_WAVETABLE_PARAMS(X) X (table) X (position) X (warp) X (warp_amount) MARLIN_PITCH_AND_LEVEL_PARAMS (X)
MARLIN_PARAM_ENUM (WavetableParam, MARLIN_WAVETABLE_PARAMS)

#define MARLIN_SAMPLE_PARAMS(X) X (sound) X (start) X (end) X (mode) X (track) X (pitch) X (level) X (fade)
MARLIN_PARAM_ENUM (SampleParam, MARLIN_SAMPLE_PARAMS)

#define MARLIN_NOISE_PARAMS(X) X (color) X (tone) X (width) X (keytrack) X (follow) X (level)
MARLIN_PARAM_ENUM (NoiseParam, MARLIN_NOISE_PARAMS)

#define MARLIN_STRING_PARAMS(X) \
    X (tune) X (decay) X (damping) X (level) X (bow) X (pressure) X (position) X (stiffness) X (track)
MARLIN_PARAM_ENUM (StringParam, MARLIN_STRING_PARAMS)

#define MARLIN_PIPE_PARAMS(X) \
    X (tune) X (decay) X (damping) X (level) X (breath) X (reed) X (noise) X (track) X (mode)
MARLIN_PARAM_ENUM (PipeParam, MARLIN_PIPE_PARAMS)
} // namespace kt
