/*
 * Renders banks of single-cycle waveforms and serves them for interpolated playback. A recipe
 * gives either a time-domain shape or a list of harmonic amplitudes; both become one spectrum per
 * frame, and each level is an inverse transform of that spectrum cut to fewer harmonics. Built
 * tables are kept per index in a process-wide cache. buildWavetable must have finished for an
 * index before builtWavetable returns anything but null for it, and the resulting table is what
 * wavetableFrame reads.
 */
#include "dsp/blocks/Wavetable.h"

#include "dsp/blocks/Fft.h"
#include "dsp/blocks/SignalFunctions.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <memory>
#include <mutex>

namespace kt::dsp
{
namespace
{
// Process-wide cache. Everything here is constant-initialised, so it is usable from
// any static constructor; the slots are released in reverse index order at exit.
std::mutex wavetableMutex;
std::array<std::unique_ptr<Wavetable>, wavetableCount> wavetableSlots;
// Raw views of the tables owned by wavetableSlots, under the same index. An entry goes from null
// to a finished table once and is not replaced afterwards, so readers can use it without the mutex
// until static destruction at exit.
std::array<std::atomic<const Wavetable*>, wavetableCount> publishedTables {};

// Fills a table frame by frame: obtain the spectrum, then for each level copy the harmonics it
// keeps, transform back and scale. It touches no shared state, so cached and uncached rendering
// can both use it.
void renderInto (const WavetableRecipe& recipe, Wavetable& table)
{
    table.data.assign ((size_t) wavetableDataSize, 0.0f);
    for (int level = 0; level < wavetableLevels; ++level)
        table.levelOffset[(size_t) level] = wavetableLevelOffset (level);

    // One transform per distinct level size (2048, 1024, 512, 256).
    const Fft fft2048 (2048), fft1024 (1024), fft512 (512), fft256 (256);
    auto fftFor = [&] (int size) -> const Fft& {
        switch (size)
        {
            case 2048: return fft2048;
            case 1024: return fft1024;
            case 512: return fft512;
            default: return fft256;
        }
    };

    constexpr int cycle = wavetableCyclePoints;
    std::vector<std::complex<double>> spectrum ((size_t) cycle);
    std::vector<std::complex<double>> work ((size_t) cycle);
    std::vector<double> levelZero ((size_t) cycle);

    for (int f = 0; f < wavetableFrames; ++f)
    {
        // Dividing by the frame count minus one makes the first frame exactly 0 and the last
        // exactly 1, so both ends of every recipe's morph are rendered.
        const double p = (double) f / (double) (wavetableFrames - 1);

        if (recipe.shape)
        {
            for (int n = 0; n < cycle; ++n)
                spectrum[(size_t) n] = { recipe.shape (p, (double) n / (double) cycle), 0.0 };
            fft2048.forward (spectrum.data());
        }
        else
        {
            std::fill (spectrum.begin(), spectrum.end(), std::complex<double> {});
            // In an unnormalised 2048-point forward transform, a sine of amplitude a puts -1024a
            // on the imaginary axis of its bin. Using the same form here lets spectral recipes
            // share the code below with shape recipes. Bins above the last harmonic stay zero from
            // the fill.
            for (int k = 1; k <= wavetableMaxHarmonic; ++k)
                spectrum[(size_t) k] = { 0.0, -1024.0 * recipe.harmonics (p, k) };
        }

        double scale = 1.0;
        for (int level = 0; level < wavetableLevels; ++level)
        {
            const int size = wavetableLevelSize (level);
            const int kept = wavetableLevelHarmonics (level);
            // The transform works in place, so work still holds the previous level's samples.
            // Clearing it also leaves bin 0 empty, which removes any constant offset a shape has,
            // such as that of a narrow pulse.
            std::fill (work.begin(), work.begin() + size, std::complex<double> {});
            for (int k = 1; k <= kept; ++k)
            {
                work[(size_t) k] = spectrum[(size_t) k];
                // The mirrored conjugate bin makes the inverse transform real, so taking only the
                // real part below loses nothing.
                work[(size_t) (size - k)] = std::conj (spectrum[(size_t) k]);
            }
            fftFor (size).inverse (work.data());

            if (level == 0)
            {
                // Level 0 has to be processed first, because its peak sets the scale for every
                // level of this frame. Other levels are not normalised by their own peak, so
                // theirs can differ from 1. The 1e-9 floor prevents a division by zero when a
                // frame is silent.
                double peak = 0.0;
                for (int n = 0; n < size; ++n)
                    peak = std::max (peak, std::abs (work[(size_t) n].real()));
                scale = 1.0 / std::max (peak, 1e-9);
            }

            // Within a level the frames lie end to end, each taking size samples, so frame f
            // starts f * size after the level's offset.
            float* out = table.data.data() + table.levelOffset[(size_t) level] + (int64_t) f * size;
            for (int n = 0; n < size; ++n)
                out[n] = (float) (work[(size_t) n].real() * scale);
        }
    }
}

constexpr double twoPi = 6.283185307179586476925286766559;
constexpr double halfPi = 1.5707963267948966192313216916398;

// Because it uses floor, the result lies at or above zero for negative input too: -0.25 gives
// 0.75.
double frac (double v) { return v - std::floor (v); }
double nearest (double v) { return std::round (v); } // halves away from zero
double sine (double phase) { return std::sin (twoPi * phase); }

using Shape = std::function<double (double, double)>;
using Harmonics = std::function<double (double, int32_t)>;

// Leaves the harmonics function empty. renderInto picks its branch by testing shape alone, so a
// recipe needs exactly one of the two functions set.
WavetableRecipe shapeRecipe (const char* name, Shape shape) { return { name, std::move (shape), {} }; }
WavetableRecipe spectralRecipe (const char* name, Harmonics h) { return { name, {}, std::move (h) }; }

// The position in this list is the table index used by buildWavetable, so reordering entries
// changes which sound an index selects. There are forty entries, and wavetableCount must not
// exceed that. In each lambda p is the morph position from 0 to 1 and ph the phase within the
// cycle, from 0 up to but not including 1.
std::vector<WavetableRecipe> makeRecipes()
{
    std::vector<WavetableRecipe> r;
    r.reserve (wavetableCount);

    // Analog
    r.push_back (shapeRecipe ("Analog Saw to Square", [] (double p, double ph) {
        return (1.0 - 2.0 * ph) * (1.0 - p) + (ph < 0.5 ? p : -p);
    }));
    r.push_back (shapeRecipe ("Analog Saw to Triangle", [] (double p, double ph) {
        return (1.0 - 2.0 * ph) * (1.0 - p) + (1.0 - 4.0 * std::abs (ph - 0.5)) * p;
    }));
    r.push_back (shapeRecipe ("Analog Pulse Width", [] (double p, double ph) {
        // The high part shrinks from 50% of the cycle at p = 0 to 4% at p = 1.
        return 0.5 - 0.46 * p > ph ? 1.0 : -1.0;
    }));
    r.push_back (spectralRecipe ("Analog Soft Saw", [] (double p, int32_t k) {
        return std::exp (-(0.5 * p * p + 0.02) * k) / k;
    }));
    r.push_back (shapeRecipe ("Analog Sync Saw", [] (double p, double ph) {
        // Runs 1 to 8 ramps per cycle. At p = 0.5 that is 4.5, so the last ramp is cut off halfway
        // when the cycle restarts.
        return 1.0 - 2.0 * frac ((7.0 * p + 1.0) * ph);
    }));
    r.push_back (shapeRecipe ("Analog Sync Square", [] (double p, double ph) {
        return frac ((7.0 * p + 1.0) * ph) < 0.5 ? 1.0 : -1.0;
    }));
    r.push_back (shapeRecipe ("Analog Double Saw", [] (double p, double ph) {
        // At p = 1 the saws are half a cycle apart and sum to a single saw at twice the frequency
        // and half the height; the peak scaling in renderInto restores its level.
        return ((1.0 - 2.0 * frac (0.5 * p + ph)) + (1.0 - 2.0 * ph)) * 0.5;
    }));
    r.push_back (shapeRecipe ("Analog Sub Stack", [] (double p, double ph) {
        return (1.0 - 2.0 * frac (2.0 * ph)) * (1.0 - 0.6 * p) + (ph < 0.5 ? 0.8 * p : -0.8 * p);
    }));

    // Harmonic
    r.push_back (spectralRecipe ("Harmonic Odd Rise", [] (double p, int32_t k) {
        return (k % 2 == 1) ? std::pow (1.0 / k, 1.6 - 1.2 * p) : 0.0;
    }));
    r.push_back (spectralRecipe ("Harmonic Even Rise", [] (double p, int32_t k) {
        if (k == 1)
            return 1.0;
        if (k % 2 == 1)
            return 0.0;
        return p / std::pow ((double) k, 0.8);
    }));
    r.push_back (spectralRecipe ("Harmonic Drawbars", [] (double p, int32_t k) {
        static constexpr int32_t bars[] = { 1, 2, 3, 4, 6, 8, 10, 12, 16 };
        for (int j = 0; j < 9; ++j)
            if (bars[j] == k)
                return 0.5 + 0.5 * std::sin (6.0 * p + j);
        return 0.0;
    }));
    r.push_back (spectralRecipe ("Harmonic Band Sweep", [] (double p, int32_t k) {
        // A bell-shaped band whose centre moves from harmonic 1 to 31 while its width grows from 3
        // to 9.
        const double u = (k - (30.0 * p + 1.0)) / (6.0 * p + 3.0);
        return std::exp (-u * u);
    }));
    r.push_back (spectralRecipe ("Harmonic Comb Sweep", [] (double p, int32_t k) {
        return (0.5 + 0.5 * std::cos ((2.0 * p + 0.4) * k)) / std::sqrt ((double) k);
    }));
    r.push_back (spectralRecipe ("Harmonic Bright Stack", [] (double p, int32_t k) {
        return k <= (int32_t) (62.0 * p) + 2 ? 1.0 / std::sqrt ((double) k) : 0.0;
    }));
    r.push_back (spectralRecipe ("Harmonic Bell", [] (double p, int32_t k) {
        if (k == 1)
            return 1.0;
        if (k == 4 || k == 7 || k == 11 || k == 17)
            return 0.7 * p + 0.2;
        return 0.0;
    }));
    r.push_back (spectralRecipe ("Harmonic Glass", [] (double p, int32_t k) {
        // The spacing m goes from 3 to 6 and reaches 7 only at p = 1. The fundamental is not a
        // multiple of m, so it is added separately below.
        const int32_t m = (int32_t) (4.0 * p) + 3;
        if (k % m == 0)
            return 2.0 / std::sqrt ((double) k);
        return k == 1 ? 0.6 : 0.0;
    }));

    // Digital
    r.push_back (shapeRecipe ("Digital Bit Steps", [] (double p, double ph) {
        // L is the number of steps per unit of amplitude, falling from 32 to 3. At p = 1 the sine
        // is rounded to thirds, giving seven possible values.
        const double L = 32.0 - 29.0 * p;
        return nearest (sine (ph) * L) / L;
    }));
    r.push_back (shapeRecipe ("Digital FM 2", [] (double p, double ph) {
        return std::sin (6.0 * p * std::sin (2.0 * twoPi * ph) + twoPi * ph);
    }));
    r.push_back (shapeRecipe ("Digital FM 3", [] (double p, double ph) {
        return std::sin (6.0 * p * std::sin (3.0 * twoPi * ph) + twoPi * ph);
    }));
    r.push_back (shapeRecipe ("Digital FM 7", [] (double p, double ph) {
        return std::sin (4.0 * p * std::sin (7.0 * twoPi * ph) + twoPi * ph);
    }));
    r.push_back (shapeRecipe ("Digital Phase Bend", [] (double p, double ph) {
        // The exponent goes from 1 to 6. Powers of ph still run from 0 towards 1, so the bent sine
        // meets itself at the cycle boundary.
        return std::sin (twoPi * std::pow (ph, 5.0 * p + 1.0));
    }));
    r.push_back (shapeRecipe ("Digital Walsh", [] (double p, double ph) {
        const int n = ((int) (14.0 * p) + 1) & (int) (16.0 * ph);
        return (n % 2 != 0) ? -1.0 : 1.0;
    }));
    r.push_back (shapeRecipe ("Digital Random Cycle", [] (double p, double ph) {
        // Holds one hashed value for each of 32 segments and changes the set every sixteenth of
        // the morph. The stride of 97 exceeds 32, so sets do not share hash inputs. The 16-bit
        // hash maps to -1 up to just below 1.
        const uint32_t h = cycleHash ((uint32_t) ((int) (16.0 * p) * 97 + (int) (32.0 * ph)));
        return (1.0 - p) * sine (ph) + (0.5 * p + 0.5) * ((double) h / 32768.0 - 1.0);
    }));
    r.push_back (shapeRecipe ("Digital Ring", [] (double p, double ph) {
        return std::sin ((11.0 * p + 1.0) * twoPi * ph) * sine (ph);
    }));

    // Vocal
    r.push_back (spectralRecipe ("Vocal A to E", [] (double p, int32_t k) {
        // This recipe and the next three each cover a quarter of the vowel range, so one ends at
        // the position where the next begins.
        return vowelAmplitude (k, (float) (0.25 * p));
    }));
    r.push_back (spectralRecipe ("Vocal E to I", [] (double p, int32_t k) {
        return vowelAmplitude (k, (float) (0.25 * p + 0.25));
    }));
    r.push_back (spectralRecipe ("Vocal I to O", [] (double p, int32_t k) {
        return vowelAmplitude (k, (float) (0.25 * p + 0.5));
    }));
    r.push_back (spectralRecipe ("Vocal O to U", [] (double p, int32_t k) {
        return vowelAmplitude (k, (float) (0.25 * p + 0.75));
    }));
    r.push_back (spectralRecipe ("Vocal Full Sweep", [] (double p, int32_t k) {
        return vowelAmplitude (k, (float) p);
    }));
    r.push_back (spectralRecipe ("Vocal Talk", [] (double p, int32_t k) {
        return vowelAmplitude (k, (float) (0.5 + 0.5 * std::sin (9.0 * p)));
    }));
    r.push_back (spectralRecipe ("Vocal Choir", [] (double p, int32_t k) {
        return vowelAmplitude (k, (float) (0.5 * p)) * (k % 2 == 1 ? 1.0 : 0.6);
    }));
    r.push_back (spectralRecipe ("Vocal Throat", [] (double p, int32_t k) {
        // Adds a fixed bump around harmonic 3: 0.5 at its centre and about 0.18 at harmonics 1 and
        // 5.
        const double d = (k - 3) * 0.5;
        return vowelAmplitude (k, (float) (0.8 - 0.3 * p)) + 0.5 * std::exp (-d * d);
    }));

    // Growl
    r.push_back (shapeRecipe ("Growl Fold Sine", [] (double p, double ph) {
        // At p = 0 the outer sine's argument stays within a quarter turn. Higher gain pushes it
        // past that peak, so the waveform folds back instead of clipping.
        return std::sin ((7.0 * p + 1.0) * sine (ph) * halfPi);
    }));
    r.push_back (shapeRecipe ("Growl Fold Saw", [] (double p, double ph) {
        return std::sin ((1.0 - 2.0 * ph) * (6.0 * p + 1.0) * halfPi);
    }));
    r.push_back (shapeRecipe ("Growl Tear", [] (double p, double ph) {
        const double b = sine (ph) + 0.6 * p * std::sin (3.0 * twoPi * ph);
        // Only the positive side is driven into saturation; the negative side is just halved,
        // which makes the wave asymmetric.
        return b > 0.0 ? std::tanh ((8.0 * p + 1.0) * b) : 0.5 * b;
    }));
    r.push_back (shapeRecipe ("Growl Snarl", [] (double p, double ph) {
        return std::sin ((2.0 * p * std::sin (5.0 * twoPi * ph) + (1.0 - 2.0 * ph)) * halfPi);
    }));
    r.push_back (shapeRecipe ("Growl Rip", [] (double p, double ph) {
        return std::tanh (6.0 * p * (1.0 - 2.0 * frac (3.0 * ph)) + 2.0 * sine (ph));
    }));
    r.push_back (shapeRecipe ("Growl Grind", [] (double p, double ph) {
        const double b = std::sin ((6.0 * p + 2.0) * sine (ph) * halfPi);
        const double L = 24.0 - 18.0 * p;
        return nearest (b * L) / L;
    }));
    r.push_back (shapeRecipe ("Growl Bark", [] (double p, double ph) {
        return (1.0 - p) * sine (ph) + p * std::sin (std::sin (twoPi * frac (2.0 * ph)) * 5.0 * ph * halfPi);
    }));
    r.push_back (spectralRecipe ("Growl Formant Saw", [] (double p, int32_t k) {
        // Two resonances move in opposite directions, from harmonic 4 up to 24 and from 30 down to
        // 12, crossing near harmonic 17.7 at p of about 0.68.
        const double u = (k - (20.0 * p + 4.0)) / 2.5;
        const double w = (k - (30.0 - 18.0 * p)) / 3.0;
        return (1.0 + 2.0 * std::exp (-u * u) + 1.5 * std::exp (-w * w)) / k;
    }));

    return r;
}
} // namespace

// A deterministic mixer, so the same input gives the same table on every run. Unsigned
// multiplication wraps by definition. The result is 0 to 65535, and an input of 0 returns 0.
uint32_t cycleHash (uint32_t v) noexcept
{
    uint32_t x = v * 0x9E3779B1u;
    x ^= x >> 15;
    x *= 0x85EBCA77u;
    x ^= x >> 13;
    return x & 0xFFFFu;
}

// Treats the harmonic as a multiple of 110 Hz and sums three bell curves centred on the vowel's
// formants, so harmonic 10 is weighed at 1100 Hz. The small 1/harmonic term keeps some level
// between formants. The harmonic must be at least 1, since it is a divisor.
double vowelAmplitude (int32_t harmonic, float vowel) noexcept
{
    static constexpr double bandwidth[3] = { 90.0, 130.0, 170.0 };
    const VowelFormants v = vowelAt (vowel);
    const double hz = 110.0 * harmonic;
    double sum = 0.02 / harmonic;
    for (int i = 0; i < 3; ++i)
    {
        const double d = (hz - (double) v.freq[i]) / bandwidth[i];
        sum += (double) v.level[i] * std::exp (-d * d);
    }
    return sum;
}

const std::vector<WavetableRecipe>& recipes()
{
    // Built on the first call; the language guarantees one thread does it while others wait. The
    // returned reference stays valid until static destruction.
    static const std::vector<WavetableRecipe> table = makeRecipes();
    return table;
}

// Bypasses the cache and its mutex; the caller owns the result.
Wavetable renderWavetable (const WavetableRecipe& recipe)
{
    Wavetable table;
    renderInto (recipe, table);
    return table;
}

// Ignores an out-of-range index and returns early if the table already exists. The mutex is held
// during the whole render, so a second caller waits, even for a different index. If rendering
// throws, the slot remains null and a later call can try again.
void buildWavetable (int32_t index)
{
    if (index < 0 || index >= wavetableCount)
        return;
    const auto& recipe = recipes()[(size_t) index];

    const std::lock_guard<std::mutex> lock (wavetableMutex);
    if (wavetableSlots[(size_t) index] != nullptr)
        return;
    auto table = std::make_unique<Wavetable>();
    renderInto (recipe, *table);
    wavetableSlots[(size_t) index] = std::move (table);
    // The release store comes last and pairs with the acquire load in builtWavetable, so a thread
    // that sees the pointer also sees the finished samples.
    publishedTables[(size_t) index].store (wavetableSlots[(size_t) index].get(), std::memory_order_release);
}

// Neither locks nor renders. Null means the index is out of range or its table has not been
// published yet.
const Wavetable* builtWavetable (int32_t index) noexcept
{
    if (index < 0 || index >= wavetableCount)
        return nullptr;
    return publishedTables[(size_t) index].load (std::memory_order_acquire);
}

// Interpolates between neighbouring samples in two adjacent frames, then between those two
// results. Phase is measured in cycles, and an out-of-range level is clamped to the nearest valid
// one.
float wavetableFrame (const Wavetable& table, int32_t level, float position, double phase) noexcept
{
    level = std::clamp (level, 0, wavetableLevels - 1);
    const int size = wavetableLevelSize (level);

    int g = 0;
    float fraction = 0.0f;
    if (position > 1.0f)
    {
        g = wavetableFrames - 2;
        fraction = 1.0f;
    }
    else if (position >= 0.0f) // below 0 and NaN read the first frame
    {
        // Position 0.5 gives 31.5, so frames 31 and 32 are mixed equally. Capping g at the
        // second-last frame keeps g + 1 valid at position 1, where the fraction takes up the
        // remainder.
        g = std::min ((int) (63.0f * position), wavetableFrames - 2);
        fraction = 63.0f * position - (float) g;
    }

    const double s = phase * size;
    const int i = (int) s;
    const float w = (float) (s - std::floor (s));
    const int j0 = ((i % size) + size) % size;
    // Wraps the last sample to the first so the cycle loops smoothly. With 256 samples and phase
    // 0.999, s is 255.744, which blends sample 255 with sample 0.
    const int j1 = (j0 + 1) % size;

    const float* f0 = table.frame (level, g);
    const float* f1 = table.frame (level, g + 1);
    const float a = f0[j0] + (f0[j1] - f0[j0]) * w;
    const float b = f1[j0] + (f1[j1] - f1[j0]) * w;
    return a + (b - a) * fraction;
}
} // namespace kt::dsp
