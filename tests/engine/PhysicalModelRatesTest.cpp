// The physical models play the same note at every rate a host runs: their pitch and the time they
// ring are set in hertz and seconds, not in samples.

#include "dsp/blocks/Fft.h"
#include "engine/OfflineRender.h"
#include "patch/Patch.h"
#include "support/VoicingMeasures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

using namespace kt;

namespace
{
// A source module fed (when `excited`) by a 10 ms burst of a sawtooth at the note (the same strike at every rate, as a noise burst is not), straight to the output.
std::string modelPatch (const char* module, bool excited)
{
    std::string text = R"({ "format": 3, "name": "Model", "voice": { "mode": "poly", "polyphony": 4 }, "modules": [)";
    if (excited)
        text += R"({ "id": "burst", "type": "osc", "params": { "wave": "saw", "level": 0.8 } },
                   { "id": "benv", "type": "env", "params": { "attack": 0, "decay": 10, "sustain": 0, "release": 5 } },
                   { "id": "exc", "type": "vca", "params": { "gain": 0 } },)";
    text += std::string (module) + R"(, { "id": "out", "type": "output", "params": { "level": 0, "pan": 0 } } ], "connections": [)";
    if (excited)
        text += R"({ "from": "burst", "to": "exc" }, { "from": "exc", "to": "model" },)";
    text += R"({ "from": "model", "to": "out" } ], "modulations": [)";
    if (excited)
        text += R"({ "from": "benv", "to": "exc.gain", "amount": 1 })";
    text += "] }";
    return text;
}

// Seconds from the loudest 10 ms window until the first later window 30 dB under it.
double ringSeconds (const OfflineRender& render)
{
    const int window = (int) std::lround (0.01 * render.sampleRate);
    std::vector<double> energy;
    for (int start = 0; start + window <= render.audio.getNumSamples(); start += window)
    {
        double sum = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = start; i < start + window; ++i)
                sum += (double) render.audio.getSample (ch, i) * render.audio.getSample (ch, i);
        energy.push_back (sum / window);
    }
    const auto loudest = std::max_element (energy.begin(), energy.end());
    const auto fallen = std::find_if (loudest, energy.end(), [&] (double e) { return e < *loudest * 1.0e-3; });
    return (double) (fallen - loudest) * 0.01;
}

// The strongest partial between 50 Hz and 4 kHz and the spectral centroid up to 8 kHz, in the half
// second from 100 ms on, from a Hann-windowed, zero-padded spectrum, the peak refined between bins.
struct RingSpectrum
{
    double strongestHz = 0.0, centroidHz = 0.0;
};

RingSpectrum ringSpectrumOf (const OfflineRender& render)
{
    const int from = (int) (0.1 * render.sampleRate), n = (int) (0.5 * render.sampleRate);
    int size = 1;
    while (size < 8 * n)
        size *= 2;
    std::vector<std::complex<double>> data ((size_t) size);
    for (int i = 0; i < n && from + i < render.audio.getNumSamples(); ++i)
        data[(size_t) i] = (0.5 - 0.5 * std::cos (2.0 * 3.141592653589793 * i / n))
                           * ((double) render.audio.getSample (0, from + i) + render.audio.getSample (1, from + i));
    dsp::Fft (size).forward (data.data());
    const double binHz = render.sampleRate / size;
    int best = 0;
    for (int k = (int) (50.0 / binHz); k < (int) (4000.0 / binHz); ++k)
        if (std::abs (data[(size_t) k]) > std::abs (data[(size_t) best]))
            best = k;
    const double a = std::log (std::abs (data[(size_t) best - 1]) + 1e-30), b = std::log (std::abs (data[(size_t) best]) + 1e-30),
                 c = std::log (std::abs (data[(size_t) best + 1]) + 1e-30);
    double weighted = 0.0, total = 0.0;
    for (int k = 1; k < (int) (8000.0 / binHz); ++k)
    {
        weighted += k * binHz * std::norm (data[(size_t) k]);
        total += std::norm (data[(size_t) k]);
    }
    return { (best + 0.5 * (a - c) / (a - 2.0 * b + c)) * binHz, weighted / std::max (total, 1e-30) };
}

struct ModelCase
{
    const char* what;
    const char* module;
    bool excited;
    int note;
    double heldSeconds;
    bool ringsOut; // its decay is measured (a struck or plucked model)
};
} // namespace

TEST (PhysicalModelRates, PitchAndRingDoNotDependOnTheRate)
{
    const ModelCase cases[] = {
        { "plucked comb string", R"({ "id": "model", "type": "comb", "params": { "decay": 1200, "damping": 0.45, "mix": 1.0, "position": 0.12 } })",
          true, 48, 2.0, true },
        { "bowed string", R"({ "id": "model", "type": "string", "params": { "bow": 0.7, "pressure": 0.4, "damping": 0.25, "level": 0.7 } })",
          false, 57, 1.0, false },
        { "blown pipe", R"({ "id": "model", "type": "pipe", "params": { "mode": "blow", "breath": 0.6, "noise": 0.0, "level": 0.7 } })",
          false, 72, 1.0, false },
        { "reed pipe", R"({ "id": "model", "type": "pipe", "params": { "mode": "reed", "breath": 0.6, "reed": 0.5, "noise": 0.0, "level": 0.7 } })",
          false, 60, 1.0, false },
        { "membrane", R"({ "id": "model", "type": "resonator", "params": { "model": "membrane", "decay": 400, "damping": 0.4, "mix": 1.0 } })",
          true, 48, 2.0, true },
        { "bell", R"({ "id": "model", "type": "resonator", "params": { "model": "bell", "decay": 1500, "damping": 0.45, "mix": 1.0 } })",
          true, 60, 2.0, true },
    };
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    for (const auto& c : cases)
    {
        const auto parse = parsePatch (modelPatch (c.module, c.excited));
        ASSERT_TRUE (parse.errors.isEmpty()) << c.what << ": " << parse.errors.joinIntoString ("; ");
        const double hz = 440.0 * std::pow (2.0, (c.note - 69) / 12.0);
        double pitch[3] {}, ring[3] {}, centroid[3] {};
        for (int k = 0; k < 3; ++k)
        {
            const auto render = renderOffline (parse, { { 0.0, c.heldSeconds * 2.0 + 0.0, c.note, 0.9f } }, 120.0, rates[k]);
            const auto spectrum = ringSpectrumOf (render);
            pitch[k] = c.ringsOut ? spectrum.strongestHz : test::measuredPitch (render, hz);
            ring[k] = ringSeconds (render);
            centroid[k] = spectrum.centroidHz;
            std::printf ("[model rate] %-20s %6.0f Hz: %8.2f Hz (%+6.1f cents)  rings %5.3f s  centroid %7.1f Hz\n", c.what, rates[k],
                         pitch[k], 1200.0 * std::log2 (pitch[k] / hz), ring[k], centroid[k]);
        }
        for (int k : { 0, 2 })
        {
            EXPECT_NEAR (1200.0 * std::log2 (pitch[k] / pitch[1]), 0.0, 3.0) << c.what << " at " << rates[k];
            if (c.ringsOut)
            {
                EXPECT_NEAR (ring[k] / ring[1], 1.0, 0.05) << c.what << " at " << rates[k];
                // The tone darkens as fast at every rate: the loop's filter is set in hertz.
                EXPECT_NEAR (centroid[k] / centroid[1], 1.0, 0.02) << c.what << " at " << rates[k];
            }
        }
    }
}

namespace
{
// A bowed string under a swelling bow (an envelope on the bow's speed), with and without a vibrato
// on its tune, straight to the output.
std::string swellingBowPatch (bool vibrato)
{
    std::string text = R"({ "format": 3, "name": "Swelling bow", "voice": { "mode": "poly", "polyphony": 1 }, "modules": [
        { "id": "str", "type": "string", "params": { "decay": 1500, "damping": 0.2, "bow": 0.0, "pressure": 0.55,
                                                     "position": 0.13, "stiffness": 0.05, "level": 0.8 } },
        { "id": "bowenv", "type": "env", "params": { "attack": 90, "decay": 300, "sustain": 0.75, "release": 250 } },
        { "id": "vib", "type": "lfo", "params": { "shape": "sine", "rate": 6.0, "fade_in": 300 } },
        { "id": "out", "type": "output", "params": { "level": 0, "pan": 0 } } ],
      "connections": [ { "from": "str", "to": "out" } ],
      "modulations": [ { "from": "bowenv", "to": "str.bow", "amount": 0.8 })";
    if (vibrato)
        text += R"(, { "from": "vib", "to": "str.tune", "amount": 0.2 })";
    text += "] }";
    return text;
}
} // namespace

// The bow's speed moves sample by sample: it reaches the string's engine (which runs at 48 kHz) as a
// smooth swell at every host rate, so that the note settles on the pitch it has at 48 kHz. (The
// window's pitch also follows the bow's noise, which the engine's look-ahead at 44.1 and 96 kHz
// meets a few samples later: a few tenths of a cent between those two and 48 kHz.)
TEST (PhysicalModelRates, SwellingBowKeepsItsPitchAtEveryRate)
{
    struct SwellCase
    {
        bool vibrato;
        int note;
    };
    const SwellCase cases[] = { { false, 72 }, { false, 84 }, { true, 72 }, { true, 84 } };
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    for (const auto& c : cases)
    {
        const auto parse = parsePatch (swellingBowPatch (c.vibrato));
        ASSERT_TRUE (parse.errors.isEmpty()) << parse.errors.joinIntoString ("; ");
        const double hz = 440.0 * std::pow (2.0, (c.note - 69) / 12.0);
        double cents[3] {};
        for (int k = 0; k < 3; ++k)
            cents[k] = 1200.0 * std::log2 (test::measuredPitch (renderOffline (parse, { { 0.0, 1.0, c.note, 0.9f } }, 60.0, rates[k]), hz) / hz);
        std::printf ("[swelling bow] %s note %d: %+6.2f / %+6.2f / %+6.2f cents at 44.1 / 48 / 96 kHz\n", c.vibrato ? "vibrato" : "plain  ",
                     c.note, cents[0], cents[1], cents[2]);
        for (int k : { 0, 2 })
            EXPECT_NEAR (cents[k], cents[1], 1.0) << (c.vibrato ? "with vibrato" : "plain") << " note " << c.note << " at " << rates[k];
    }
}
