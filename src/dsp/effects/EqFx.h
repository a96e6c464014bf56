#pragma once

#include "dsp/blocks/SignalFunctions.h"
#include "patch/EffectParams.h"
#include "core/Module.h"

namespace kt
{
// Five-stage equaliser of an effect chain: low cut, low shelf, bell, high shelf, high cut.
// A neutral stage is skipped. Parameters: 0 lowcut, 1 low_freq, 2 low_gain, 3 mid_freq,
// 4 mid_gain, 5 mid_q, 6 high_freq, 7 high_gain, 8 highcut.
class EqFx : public FxModule
{
public:
    static constexpr int paramCount = EqParam::count;

    void prepare (int blockSize, double sampleRate) override;
    void reset() override;
    void process (float* left, float* right, int numSamples, const float* params, double bpm) override;

private:
    double sampleRate = 48000.0;
    dsp::BiquadStage stages[5];
    float lastParams[paramCount] {};
};
} // namespace kt
