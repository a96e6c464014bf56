#pragma once

// The parameters of the effect kinds, in the order of their catalogue rows (CatalogueEffects.cpp).
// The effect scope, drive and eight-band EQ share the voice kinds' enums (VoiceParams.h).

#include "patch/ParamEnum.h"
#include "patch/VoiceParams.h"

namespace kt
{
#define MARLIN_STEREO_PARAMS(X)
MARLIN_PARAM_ENUM (StereoParam, MARLIN_STEREO_PARAMS)

#define MARLIN_CHORUS_PARAMS(X) X (rate) X (depth) X (mix) X (width)
MARLIN_PARAM_ENUM (ChorusParam, MARLIN_CHORUS_PARAMS)

#define MARLIN_PHASER_PARAMS(X) X (rate) X (sync) X (division) X (depth) X (centre) X (feedback) X (stages) X (mix)
MARLIN_PARAM_ENUM (PhaserParam, MARLIN_PHASER_PARAMS)

#define MARLIN_FLANGER_PARAMS(X) X (rate) X (sync) X (division) X (depth) X (delay) X (feedback) X (mix)
MARLIN_PARAM_ENUM (FlangerParam, MARLIN_FLANGER_PARAMS)

#define MARLIN_DELAY_PARAMS(X) X (sync) X (division) X (time) X (feedback) X (mix) X (ping_pong) X (tone) X (lowcut)
MARLIN_PARAM_ENUM (DelayParam, MARLIN_DELAY_PARAMS)

#define MARLIN_REVERB_PARAMS(X) X (type) X (size) X (damping) X (predelay) X (mix) X (width)
MARLIN_PARAM_ENUM (ReverbParam, MARLIN_REVERB_PARAMS)

#define MARLIN_EQ_PARAMS(X) \
    X (lowcut) X (low_freq) X (low_gain) X (mid_freq) X (mid_gain) X (mid_q) X (high_freq) X (high_gain) X (highcut)
MARLIN_PARAM_ENUM (EqParam, MARLIN_EQ_PARAMS)

#define MARLIN_COMPRESSOR_PARAMS(X) X (threshold) X (ratio) X (attack) X (release) X (makeup) X (mix)
MARLIN_PARAM_ENUM (CompressorParam, MARLIN_COMPRESSOR_PARAMS)

// Five shared parameters, then seven per band, the bands low, mid and high.
#define MARLIN_MULTIBAND_BAND(X, band) \
    X (band##_on) X (band##_solo) X (band##_below) X (band##_above) X (band##_below_ratio) X (band##_above_ratio) X (band##_gain)
#define MARLIN_MULTIBAND_PARAMS(X) \
    X (low_split) X (high_split) X (depth) X (time) X (output) \
        MARLIN_MULTIBAND_BAND (X, low) MARLIN_MULTIBAND_BAND (X, mid) MARLIN_MULTIBAND_BAND (X, high)
MARLIN_PARAM_ENUM (MultibandParam, MARLIN_MULTIBAND_PARAMS)

namespace multiband
{
constexpr int bandStride = MultibandParam::mid_on - MultibandParam::low_on;
// A band's parameter: band 0 low, 1 mid, 2 high; what is its low-band enumerator.
constexpr int bandParam (int band, MultibandParam::Id lowBand) noexcept { return (int) lowBand + band * bandStride; }
// A band's seven values read from its first (params + bandParam (band, MultibandParam::low_on)).
enum BandItem : int
{
    on = MultibandParam::low_on - MultibandParam::low_on,
    solo = MultibandParam::low_solo - MultibandParam::low_on,
    below = MultibandParam::low_below - MultibandParam::low_on,
    above = MultibandParam::low_above - MultibandParam::low_on,
    below_ratio = MultibandParam::low_below_ratio - MultibandParam::low_on,
    above_ratio = MultibandParam::low_above_ratio - MultibandParam::low_on,
    gain = MultibandParam::low_gain - MultibandParam::low_on
};
static_assert (MultibandParam::high_gain == bandParam (2, MultibandParam::low_gain)
               && MultibandParam::count == MultibandParam::low_on + 3 * bandStride);
} // namespace multiband
} // namespace kt
