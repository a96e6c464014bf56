#pragma once

// One chunk of the chorus (ChorusLanes.h) and its eight-wide form.
namespace kt::dsp::chorus
{
// One chunk of the chorus once its input is in the lines: the swept reads, the dry/wet mix, the
// mid/side width and the level match. left/right hold the input and receive the output.
struct Chunk
{
    float* left;
    float* right;
    int n; // at most maxSamples
    const float* lineL;
    const float* lineR;
    int len;
    // Per sample: the LFO's sine and cosine (as floats) and the write position (as a float).
    const float* sn;
    const float* cs;
    const float* writeAt;
    float sweep, base, mix, width;
    // The shares of the present input's power and of the delayed taps' in the level match's reference.
    float dryShare = 1.0f, wetShare = 0.0f;
    float levelCoef;
    float energyIn, energyOut; // the level match's followers, carried on
    // How many samples apart the two samples of a read lie (len a multiple of it; see ChorusFx::prepare).
    int spacing = 1;

    static constexpr int maxSamples = 64;
};

// The chunk eight lanes wide; call it only when simd::avx2().
void runChunkEight (Chunk& c) noexcept;
} // namespace kt::dsp::chorus
