#pragma once

#include <vector>

namespace kt::dsp
{
// Mono audio shared by the built-in sounds and imported files.
struct SampleBuffer
{
    std::vector<float> samples;
    double sampleRate = 48000.0;
};
} // namespace kt::dsp
