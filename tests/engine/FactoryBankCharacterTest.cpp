// The factory sounds named after an instrument have that instrument's marks, measured on a held
// note at 48 kHz: the partials a tine piano, a vibraphone bar and a church bell are known by, the
// vibraphone's motor tremolo in mono, and a tom that sounds lower and longer when it is bigger.

#include "BankFiles.h"
#include "dsp/blocks/Fft.h"
#include "engine/OfflineRender.h"
#include "patch/Patch.h"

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
constexpr double rate = 48000.0;
constexpr double pi = 3.141592653589793;

PatchParse readSound (const std::string& name, float sizeMacro = -1.0f)
{
    auto parse = parsePatch (bankfiles::soundText (name));
    EXPECT_TRUE (parse.errors.isEmpty()) << name;
    if (sizeMacro >= 0.0f)
        for (auto& m : parse.macros)
            if (m.name == "Size")
                m.value = sizeMacro;
    return parse;
}

// One note held two seconds at velocity 0.8, with three seconds to ring.
OfflineRender heldNote (const PatchParse& parse, int note)
{
    const double beat = 60.0 / parse.preview.bpm;
    return renderOffline (parse, { { 0.0, 2.0 / beat, note, 0.8f }, { 5.0 / beat, 0.01, 0, 0.01f } }, parse.preview.bpm, rate);
}

double noteHz (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0); }

// The magnitude spectrum of the mid signal over a stretch of the render (Hann window, zero-padded
// eight times), and its peaks.
struct Spectrum
{
    std::vector<double> magnitude;
    double binHz = 1.0;

    Spectrum (const OfflineRender& render, double from, double seconds)
    {
        const int start = (int) (from * render.sampleRate), n = (int) (seconds * render.sampleRate);
        int size = 1;
        while (size < 8 * n)
            size *= 2;
        std::vector<std::complex<double>> data ((size_t) size);
        for (int i = 0; i < n && start + i < render.audio.getNumSamples(); ++i)
            data[(size_t) i] = (0.5 - 0.5 * std::cos (2.0 * pi * i / n))
                               * ((double) render.audio.getSample (0, start + i) + render.audio.getSample (1, start + i));
        dsp::Fft (size).forward (data.data());
        magnitude.resize ((size_t) size / 2);
        for (size_t k = 0; k < magnitude.size(); ++k)
            magnitude[k] = std::abs (data[k]);
        binHz = render.sampleRate / size;
    }

    // Level in dB of the strongest peak between two frequencies, and where it is (refined between bins).
    struct Peak
    {
        double hz = 0.0, level = -400.0;
    };

    Peak strongestBetween (double lowHz, double highHz) const
    {
        const int lo = std::max (1, (int) (lowHz / binHz)), hi = std::min ((int) magnitude.size() - 2, (int) (highHz / binHz));
        int best = lo;
        for (int k = lo; k <= hi; ++k)
            if (magnitude[(size_t) k] > magnitude[(size_t) best])
                best = k;
        const double a = std::log (magnitude[(size_t) best - 1] + 1e-30), b = std::log (magnitude[(size_t) best] + 1e-30),
                     c = std::log (magnitude[(size_t) best + 1] + 1e-30);
        const double curve = a - 2.0 * b + c;
        return { (best + (curve < 0.0 ? 0.5 * (a - c) / curve : 0.0)) * binHz, 20.0 * std::log10 (magnitude[(size_t) best] + 1e-30) };
    }

    // The partial near a frequency (within a quarter tone), in dB under the loudest peak from 40 Hz to 8 kHz.
    Peak partialNear (double hz) const
    {
        auto p = strongestBetween (hz * 0.9715, hz * 1.0293);
        p.level -= strongestBetween (40.0, 8000.0).level;
        return p;
    }
};

// Level in dB of the render between two times, both channels.
double levelDb (const OfflineRender& render, double from, double to)
{
    double sum = 0.0;
    int count = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = (int) (from * rate); i < std::min (render.audio.getNumSamples(), (int) (to * rate)); ++i, ++count)
            sum += (double) render.audio.getSample (ch, i) * render.audio.getSample (ch, i);
    return 10.0 * std::log10 (sum / std::max (count, 1) + 1e-30);
}

// Seconds from the loudest 20 ms frame until the band around a frequency (a fifth either side)
// has fallen 20 dB under it.
double bandDecaySeconds (const OfflineRender& render, double hz)
{
    std::vector<double> level;
    for (double t = 0.0; t + 0.08 < 4.0; t += 0.02)
    {
        const Spectrum s (render, t, 0.08);
        level.push_back (s.strongestBetween (hz / 1.5, hz * 1.5).level);
    }
    const auto loudest = std::max_element (level.begin(), level.end());
    const auto fallen = std::find_if (loudest, level.end(), [&] (double v) { return v < *loudest - 20.0; });
    return (double) (fallen - loudest) * 0.02;
}

// Depth of the level's swing (peak to peak over twice the mean, 0..1) of one signal over
// 0.5-2 s, with the note's slow decay divided out: the tremolo as a listener hears it.
double tremoloDepth (const OfflineRender& render, int channel) // 0 left, 1 right, 2 the mono sum
{
    const int window = (int) (0.005 * rate);
    std::vector<double> envelope;
    for (int start = (int) (0.5 * rate); start + window <= (int) (2.0 * rate); start += window)
    {
        double sum = 0.0;
        for (int i = start; i < start + window; ++i)
        {
            const double l = render.audio.getSample (0, i), r = render.audio.getSample (1, i);
            const double x = channel == 0 ? l : (channel == 1 ? r : 0.5 * (l + r));
            sum += x * x;
        }
        envelope.push_back (std::sqrt (sum / window));
    }
    const int half = 40; // 0.2 s either side
    std::vector<double> ratio;
    for (int k = half; k + half < (int) envelope.size(); ++k)
    {
        double mean = 0.0;
        for (int j = k - half; j <= k + half; ++j)
            mean += envelope[(size_t) j];
        ratio.push_back (envelope[(size_t) k] / std::max (mean / (2 * half + 1), 1e-12));
    }
    std::sort (ratio.begin(), ratio.end());
    const double high = ratio[ratio.size() * 95 / 100], low = ratio[ratio.size() * 5 / 100];
    return (high - low) / (high + low);
}
} // namespace

// A tine piano: even and odd partials from the first on (not a square's odd ones led by the third),
// a high, inharmonic tine ping that dies away well before the tone, and a note that decays.
TEST (FactoryBankCharacter, TineKeysIsATinePiano)
{
    const int note = 48;
    const double f0 = noteHz (note);
    const auto render = heldNote (readSound ("tine_keys"), note);
    const Spectrum attack (render, 0.02, 0.3), later (render, 1.0, 0.3);
    const auto loudest = attack.strongestBetween (40.0, 8000.0);
    std::printf ("[character] tine keys: loudest %.1f Hz; partials 1-4 %.1f %.1f %.1f %.1f dB; ping %.1f dB, %.1f dB a second on\n",
                 loudest.hz, attack.partialNear (f0).level, attack.partialNear (2 * f0).level, attack.partialNear (3 * f0).level,
                 attack.partialNear (4 * f0).level, attack.partialNear (14 * f0).level, later.partialNear (14 * f0).level);
    EXPECT_LT (loudest.hz, 2.2 * f0) << "the first or the second partial leads";
    for (const int k : { 1, 2, 3, 4 })
        EXPECT_GT (attack.partialNear (k * f0).level, -30.0) << "partial " << k;
    EXPECT_GT (attack.partialNear (2 * f0).level, -20.0) << "an even partial beside the odd ones";
    EXPECT_GT (attack.partialNear (14 * f0).level, -30.0) << "the tine's ping";
    EXPECT_LT (later.partialNear (14 * f0).level, attack.partialNear (14 * f0).level - 15.0) << "the ping dies away";
    EXPECT_LT (levelDb (render, 1.5, 2.0), levelDb (render, 0.0, 0.5) - 6.0) << "the note decays while held";
}

// A vibraphone: the bar's partials at four and ten times the fundamental at the strike, and the
// motor's tremolo as deep in mono as on one side (one motor turns every bar's disc).
TEST (FactoryBankCharacter, VibraphoneHasBarPartialsAndAMonoTremolo)
{
    const int note = 60;
    const double f0 = noteHz (note);
    const auto render = heldNote (readSound ("vibraphone"), note);
    const Spectrum attack (render, 0.02, 0.3);
    const double left = tremoloDepth (render, 0), right = tremoloDepth (render, 1), mono = tremoloDepth (render, 2);
    std::printf ("[character] vibraphone: 4x %.1f dB, 10x %.1f dB; tremolo depth left %.2f right %.2f mono %.2f\n",
                 attack.partialNear (4 * f0).level, attack.partialNear (10 * f0).level, left, right, mono);
    EXPECT_GT (attack.partialNear (4 * f0).level, -20.0);
    EXPECT_GT (attack.partialNear (10 * f0).level, -40.0);
    EXPECT_GT (mono, 0.3);
    EXPECT_GT (mono, 0.8 * std::min (left, right));
}

// A membrane: a bigger drum (Size up) sounds lower and rings longer.
TEST (FactoryBankCharacter, MembraneTomIsLowerAndLongerWhenBigger)
{
    const int note = 48;
    struct Drum
    {
        double hz, decay;
    } drums[2];
    for (int k = 0; k < 2; ++k)
    {
        const auto render = heldNote (readSound ("membrane_tom", (float) k), note);
        drums[k].hz = Spectrum (render, 0.05, 0.5).strongestBetween (30.0, 400.0).hz;
        drums[k].decay = bandDecaySeconds (render, drums[k].hz);
        std::printf ("[character] membrane tom, Size %d: %.1f Hz, its band 20 dB down after %.2f s\n", k, drums[k].hz, drums[k].decay);
    }
    EXPECT_LT (12.0 * std::log2 (drums[1].hz / drums[0].hz), -3.0) << "at least three semitones lower";
    EXPECT_GT (drums[1].decay, 1.2 * drums[0].decay);
}

// A church bell: hum, prime, tierce (a minor third), quint and nominal, each heard at the strike and
// each in tune with the note.
TEST (FactoryBankCharacter, ChurchBellRingsItsPartialsInTune)
{
    const int note = 48;
    const double f0 = noteHz (note);
    const auto render = heldNote (readSound ("church_bell"), note);
    const Spectrum strike (render, 0.05, 0.4);
    struct Partial
    {
        const char* name;
        double ratio;
    };
    const Partial partials[] = { { "hum", 0.5 }, { "prime", 1.0 }, { "tierce", std::pow (2.0, 3.0 / 12.0) }, { "quint", 1.5 }, { "nominal", 2.0 } };
    for (const auto& p : partials)
    {
        const auto found = strike.partialNear (p.ratio * f0);
        const double cents = 1200.0 * std::log2 (found.hz / (p.ratio * f0));
        std::printf ("[character] church bell: %-8s %7.1f Hz  %+5.1f cents  %6.1f dB\n", p.name, found.hz, cents, found.level);
        EXPECT_GT (found.level, -20.0) << p.name;
        EXPECT_NEAR (cents, 0.0, 8.0) << p.name;
    }
}
