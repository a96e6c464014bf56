#pragma once

#include "core/SampleBuffer.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace kt::dsp
{
inline constexpr int builtinSampleCount = 60;
inline constexpr double builtinSampleRate = 48000.0;

// Overwrites every element of a vector that arrives sized and zero-filled, from a seed.
using SampleFill = std::function<void (std::vector<float>&, uint32_t)>;

// One built-in sound: display name (also the choice text), length and generator.
struct SampleRecipe
{
    juce::String name;
    double seconds = 0.0;
    SampleFill fill;
};

// The 60 sounds in table order (four families of 15: Attack, Click, Noise, Texture).
const std::vector<SampleRecipe>& sampleTable();


// Synthesises the sound of that index at 48 kHz unless it is built already, normalised to a
// 0.9 peak (message thread only; holds the sample mutex for the whole synthesis).
// Indices outside 0..59 do nothing.
void buildSample (int32_t index);

// The published sound of that index, or null when out of range or not built yet.
// Lock-free, any thread.
const SampleBuffer* builtSample (int32_t index) noexcept;

// The one mutex that serialises built-in synthesis and audio file imports.
std::mutex& sampleMutex() noexcept;

// Generators. Each returns a fill function that keeps its arguments.
// A falling sine sweep from start to end Hz with a high-passed 4 ms noise click.
SampleFill kickTop (double endHz, double startHz, double sweepSeconds, double click, double decaySeconds);
// Decaying partials, higher ones quieter and shorter, over a 2 ms noise burst.
SampleFill knock (std::vector<double> partialsHz, double decaySeconds, double noise);
// Slowly wobbling, gently phase-modulated partials.
SampleFill drone (std::vector<double> partialsHz);
// Random decaying clicks over a noise floor.
SampleFill crackle (double clicksPerSecond, double noise);
// Noise between two corner frequencies, swelling by a depth at a rate.
SampleFill band (double lowHz, double highHz, double depth, double rateHz);
// A harmonic hum over a faint noise floor.
SampleFill hum (double fundamentalHz, int32_t harmonics);
} // namespace kt::dsp
