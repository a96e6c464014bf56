#pragma once

// Up to eight EQs with the same layout side by side, one lane per EQ (Eq8Module::runTogether): the
// records the lanes are run from, and the AVX2 forms of the group's steps (EqGroupAvx2.cpp; call
// them only when simd::avx2()).

#include "dsp/blocks/EqBandBank.h"

#include <cstdint>

namespace kt::dsp::eqgroup
{
constexpr int groupLanes = 8;
constexpr int maxLanes = EqBandBank::numBands * EqBandBank::stagesPerBand;

// The active stages of several EQs with the same layout, one lane per EQ.
struct alignas (32) GroupStages
{
    float coefficients[maxLanes][5][groupLanes]; // b0, b1, b2, a1, a2
    float state[maxLanes][2][groupLanes];       // z1, z2
};

// New coefficients for one stage of one lane, from the given sample of the run on.
struct GroupChange
{
    int16_t sample, stage;
    int32_t lane;
    float c[5];
};

inline void applyChange (GroupStages& g, const GroupChange& ch) noexcept
{
    for (int k = 0; k < 5; ++k)
        g.coefficients[ch.stage][k][ch.lane] = ch.c[k];
}

// What one run of the lanes reads and writes: stage s of lane v is stages[v][stageAt[s]] (lanes
// without an EQ point to passing stages, zero input and a scratch output).
struct GroupIo
{
    BiquadStage* stages[groupLanes];
    int stageAt[maxLanes];
    int numStages;
    const float* in[groupLanes];
    float* out[groupLanes];
};

// The output level of each lane from the given samples on.
struct GainChange
{
    int sample, lane;
    float gain;
};

// The first count stages over the samples of buf, all eight lanes at once.
void runGroupAvx (GroupStages& g, int count, float (*buf)[groupLanes], int len, const GroupChange* changes,
                  int numChanges) noexcept;
// Coefficients and state of the stages into the lanes; the input samples (0 + x, as a stage is fed)
// into rows of lanes.
void gatherAvx (GroupStages& g, const GroupIo& io, float (*buf)[groupLanes], int len) noexcept;
// The outputs: each lane's last stage times its output level.
void scatterAvx (const GroupIo& io, float (*buf)[groupLanes], int len, const float* firstGains, const GainChange* gains,
                 int numGains) noexcept;
} // namespace kt::dsp::eqgroup
