#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace kt::dsp
{
inline constexpr int wavetableCount = 40;
inline constexpr int wavetableFrames = 64;
inline constexpr int wavetableLevels = 11;
inline constexpr int wavetableCyclePoints = 2048; // points of the frame a shape recipe is sampled at
inline constexpr int wavetableMaxHarmonic = 255;  // highest harmonic a spectral recipe is asked for

// Points per frame at a mip level: 4096 >> level, held to 256..2048.
constexpr int wavetableLevelSize (int level) noexcept
{
    const int n = level >= 12 ? 0 : (4096 >> level);
    return n < 256 ? 256 : (n > 2048 ? 2048 : n);
}

// Sine harmonics a mip level keeps: the smaller of 1024 >> level and levelSize / 2 - 1.
constexpr int wavetableLevelHarmonics (int level) noexcept
{
    const int byLevel = level >= 11 ? 0 : (1024 >> level);
    const int bySize = wavetableLevelSize (level) / 2 - 1;
    return byLevel < bySize ? byLevel : bySize;
}

// Index into Wavetable::data where a mip level begins.
constexpr int64_t wavetableLevelOffset (int level) noexcept
{
    int64_t offset = 0;
    for (int l = 0; l < level; ++l)
        offset += static_cast<int64_t> (wavetableFrames) * wavetableLevelSize (l);
    return offset;
}

inline constexpr int64_t wavetableDataSize = wavetableLevelOffset (wavetableLevels); // 475,136 floats

// One built-in table recipe: either the waveform (position 0..1, phase 0..1) or the
// amplitude of sine harmonic k (from 1) at a position. Exactly one is set.
struct WavetableRecipe
{
    const char* name = "";
    std::function<double (double, double)> shape;
    std::function<double (double, int32_t)> harmonics;
};

// A built table: level by level, 64 frames per level, each wavetableLevelSize (level) long;
// frame f of level L starts at levelOffset[L] + f * wavetableLevelSize (L).
struct Wavetable
{
    std::vector<float> data;
    std::array<int64_t, wavetableLevels> levelOffset {};

    const float* frame (int level, int f) const noexcept
    {
        return data.data() + levelOffset[(size_t) level] + (int64_t) f * wavetableLevelSize (level);
    }
};

// The 40 recipes in table order (five families of eight: Analog, Harmonic, Digital, Vocal, Growl).
const std::vector<WavetableRecipe>& recipes();


// Builds the table of that index unless it is built already (message thread only; takes
// the wavetable mutex for the whole build). Indices outside 0..39 do nothing.
void buildWavetable (int32_t index);

// The published table of that index, or null when it is out of range or not built yet.
// Lock-free, any thread.
const Wavetable* builtWavetable (int32_t index) noexcept;

// One sample of a built table: level 0..10, position 0..1 across the frames (held at the
// ends), phase 0 <= phase < 1. Interpolates between points and between neighbouring frames.
float wavetableFrame (const Wavetable& table, int32_t level, float position, double phase) noexcept;

// Builds a table from a recipe into a fresh object without touching the cache.
Wavetable renderWavetable (const WavetableRecipe& recipe);

// Helpers of the recipes.
uint32_t cycleHash (uint32_t v) noexcept;                // 16-bit hash used by "Digital Random Cycle"
double vowelAmplitude (int32_t harmonic, float vowel) noexcept; // a voice at 110 Hz singing the vowel
} // namespace kt::dsp
