// Checks of how the factory bank is voiced, sound by sound: loudness as heard (not only as power),
// headroom for a chord, mono compatibility, no DC or sub-sonic energy, every macro audible,
// drums that play as one-shots and plucks that stay in tune over the keyboard.

#include "BankFiles.h"
#include "dsp/blocks/Fft.h"
#include "engine/OfflineRender.h"
#include "engine/RenderLevel.h"
#include "patch/Patch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

using namespace kt;
using bankfiles::soundNames;
using bankfiles::soundText;

namespace
{
constexpr double renderRate = 24000.0;
// Perceived loudness every sound's preview phrase should reach, and how far it may stray.
constexpr double bankLoudnessLufs = -17.0;
constexpr double loudnessToleranceLu = 1.5;
// A full-velocity four-note chord may lean on the limiter this much at most.
constexpr float maxChordLimitingDb = 1.0f;
// Summed to mono a sound may lose this much against its stereo level.
constexpr double maxMonoLossDb = 1.5;
constexpr double maxDcDbfs = -60.0;
constexpr double maxSubsonicShare = 0.01;
// A macro turned from 0 to 1 moves the sound's spectrogram by at least this much on average.
constexpr double minMacroChangeDb = 1.0;
constexpr double maxPluckDetuneCents = 10.0;

PatchParse readSound (const std::string& name)
{
    auto parse = parsePatch (soundText (name));
    EXPECT_TRUE (parse.errors.isEmpty()) << name;
    return parse;
}

juce::String familyOf (const std::string& name)
{
    return juce::JSON::parse (soundText (name))["bank"]["family"].toString();
}

std::vector<std::string> soundsOfFamily (const char* family)
{
    std::vector<std::string> found;
    for (const auto& name : soundNames())
        if (familyOf (name) == family)
            found.push_back (name);
    return found;
}

// Level of the mono sum against the stereo level, in dB (0 for a centred sound, -3 for
// uncorrelated channels, far below for channels out of phase).
double monoLossDb (const OfflineRender& render)
{
    double mono = 0.0, stereo = 0.0;
    const float* l = render.audio.getReadPointer (0);
    const float* r = render.audio.getReadPointer (1);
    for (int i = 0; i < render.audio.getNumSamples(); ++i)
    {
        mono += 0.25 * ((double) l[i] + r[i]) * ((double) l[i] + r[i]);
        stereo += 0.5 * ((double) l[i] * l[i] + (double) r[i] * r[i]);
    }
    return 10.0 * std::log10 (std::max (mono, 1.0e-20) / std::max (stereo, 1.0e-20));
}

// The larger of the two channels' mean values, in dBFS.
double dcDbfs (const OfflineRender& render)
{
    double worst = 0.0;
    for (int ch = 0; ch < 2; ++ch)
    {
        double sum = 0.0;
        const float* x = render.audio.getReadPointer (ch);
        for (int i = 0; i < render.audio.getNumSamples(); ++i)
            sum += x[i];
        worst = std::max (worst, std::abs (sum) / std::max (1, render.audio.getNumSamples()));
    }
    return 20.0 * std::log10 (std::max (worst, 1.0e-12));
}

// Share of the render's energy below the given frequency, DC included, over both channels.
double energyShareBelow (const OfflineRender& render, double hz)
{
    const int n = render.audio.getNumSamples();
    int size = 2;
    while (size < n)
        size *= 2;
    const dsp::Fft fft (size);
    std::vector<std::complex<double>> data ((size_t) size);
    double below = 0.0, total = 0.0;
    const int lastBin = (int) std::floor (hz * size / render.sampleRate);
    for (int ch = 0; ch < 2; ++ch)
    {
        const float* x = render.audio.getReadPointer (ch);
        for (int i = 0; i < size; ++i)
            data[(size_t) i] = i < n ? x[i] : 0.0;
        fft.forward (data.data());
        for (int k = 0; k <= size / 2; ++k)
        {
            const double p = std::norm (data[(size_t) k]) * (k == 0 || k == size / 2 ? 1.0 : 2.0);
            total += p;
            below += k <= lastBin ? p : 0.0;
        }
    }
    return below / std::max (total, 1.0e-30);
}

// Band levels in dB of the mid and the side signal, frame by frame (1024-sample Hann frames every
// 512 samples, 24 bands spaced evenly in pitch from 40 Hz to 10 kHz).
struct Spectrogram
{
    static constexpr int frameSize = 1024, hop = 512, bands = 24;
    std::vector<std::array<double, 2 * bands>> frames;
};

Spectrogram spectrogramOf (const OfflineRender& render)
{
    Spectrogram s;
    const dsp::Fft fft (Spectrogram::frameSize);
    std::vector<std::complex<double>> data (Spectrogram::frameSize);
    std::array<int, Spectrogram::bands + 1> edges {};
    for (int b = 0; b <= Spectrogram::bands; ++b)
    {
        const double hz = 40.0 * std::pow (250.0, (double) b / Spectrogram::bands);
        edges[(size_t) b] = std::max (1, (int) std::lround (hz * Spectrogram::frameSize / render.sampleRate));
    }
    const float* l = render.audio.getReadPointer (0);
    const float* r = render.audio.getReadPointer (1);
    for (int start = 0; start + Spectrogram::frameSize <= render.audio.getNumSamples(); start += Spectrogram::hop)
    {
        std::array<double, 2 * Spectrogram::bands> frame {};
        for (int part = 0; part < 2; ++part)
        {
            for (int i = 0; i < Spectrogram::frameSize; ++i)
            {
                const double w = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / Spectrogram::frameSize);
                const double x = part == 0 ? (double) l[start + i] + r[start + i] : (double) l[start + i] - r[start + i];
                data[(size_t) i] = w * x;
            }
            fft.forward (data.data());
            for (int b = 0; b < Spectrogram::bands; ++b)
            {
                double sum = 0.0;
                for (int k = edges[(size_t) b]; k < std::max (edges[(size_t) b + 1], edges[(size_t) b] + 1); ++k)
                    sum += std::norm (data[(size_t) k]);
                frame[(size_t) (part * Spectrogram::bands + b)] = 10.0 * std::log10 (sum + 1.0e-20);
            }
        }
        s.frames.push_back (frame);
    }
    return s;
}

// Mean difference in dB between two spectrograms, band by band and frame by frame, counting only
// cells that either render brings within 70 dB of its loudest cell; a missing frame is silence.
double spectrogramDistance (const Spectrogram& a, const Spectrogram& b)
{
    double loudest = -400.0;
    for (const auto* s : { &a, &b })
        for (const auto& f : s->frames)
            for (const double v : f)
                loudest = std::max (loudest, v);
    const double floor = loudest - 70.0;
    double sum = 0.0;
    int cells = 0;
    const size_t frames = std::max (a.frames.size(), b.frames.size());
    for (size_t k = 0; k < frames; ++k)
        for (size_t c = 0; c < 2 * Spectrogram::bands; ++c)
        {
            const double x = std::max (floor, k < a.frames.size() ? a.frames[k][c] : floor);
            const double y = std::max (floor, k < b.frames.size() ? b.frames[k][c] : floor);
            if (x > floor || y > floor)
            {
                sum += std::abs (x - y);
                ++cells;
            }
        }
    return cells > 0 ? sum / cells : 0.0;
}

// The first two beats of the sound's own phrase, and a faint far note that keeps the render going
// for three seconds of tail, so that a macro moving the room or the release is heard too.
std::vector<PreviewNote> shortPhrase (const PatchParse& parse)
{
    auto preview = parse.preview;
    preview.bars = 1;
    std::vector<PreviewNote> notes;
    for (auto note : buildPreviewPhrase (preview))
        if (note.start < 2.0)
        {
            note.length = std::min (note.length, 2.0 - note.start);
            notes.push_back (note);
        }
    const double beat = 60.0 / preview.bpm;
    notes.push_back ({ 2.0 + std::ceil (3.0 / beat), 0.01, 0, 0.01f });
    return notes;
}

// Seconds from the note's start until its last 10 ms window within 60 dB of its loudest one,
// looking no further than the given time.
double soundingSeconds (const OfflineRender& render, double untilSeconds)
{
    const int window = (int) (0.01 * render.sampleRate);
    std::vector<double> energy;
    const int end = std::min (render.audio.getNumSamples(), (int) (untilSeconds * render.sampleRate));
    for (int start = 0; start + window <= end; start += window)
    {
        double sum = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = start; i < start + window; ++i)
                sum += (double) render.audio.getSample (ch, i) * render.audio.getSample (ch, i);
        energy.push_back (sum);
    }
    const double loudest = energy.empty() ? 0.0 : *std::max_element (energy.begin(), energy.end());
    size_t last = 0;
    for (size_t k = 0; k < energy.size(); ++k)
        if (energy[k] > loudest * 1.0e-6)
            last = k;
    return (double) (last + 1) * window / render.sampleRate;
}

// Fundamental of a held note in Hz, from the repetition of its mid signal between 150 and 400 ms:
// first the autocorrelation peak within a semitone of one expected period, then, from that, the
// peak near the whole number of periods that spans about 25 ms, refined between samples, so that
// a cent is a small fraction of a sample.
double measuredPitch (const OfflineRender& render, double expectedHz)
{
    const double rate = render.sampleRate;
    const int from = (int) (0.15 * rate), length = (int) (0.25 * rate);
    std::vector<double> x ((size_t) (from + length + (int) (0.06 * rate)));
    for (size_t i = 0; i < x.size() && (int) i < render.audio.getNumSamples(); ++i)
        x[i] = (double) render.audio.getSample (0, (int) i) + render.audio.getSample (1, (int) i);
    const auto correlation = [&] (int lag)
    {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (int i = from; i < from + length; ++i)
        {
            xy += x[(size_t) i] * x[(size_t) (i + lag)];
            xx += x[(size_t) i] * x[(size_t) i];
            yy += x[(size_t) (i + lag)] * x[(size_t) (i + lag)];
        }
        return xy / std::sqrt (std::max (xx * yy, 1.0e-30));
    };
    // The refined lag of the strongest repetition between two lags.
    const auto peakBetween = [&] (double low, double high)
    {
        int best = (int) std::floor (low);
        double bestValue = -2.0;
        for (int lag = std::max (2, (int) std::floor (low)); lag <= (int) std::ceil (high); ++lag)
            if (const double c = correlation (lag); c > bestValue)
            {
                bestValue = c;
                best = lag;
            }
        const double before = correlation (best - 1), after = correlation (best + 1);
        const double curve = before - 2.0 * bestValue + after;
        return best + (curve < 0.0 ? 0.5 * (before - after) / curve : 0.0);
    };
    const double expected = rate / expectedHz;
    const double period = peakBetween (expected * 0.944, expected * 1.059);
    const double periods = std::max (1.0, std::round (0.025 * rate / period));
    return periods * rate / peakBetween (periods * period - 0.4 * period, periods * period + 0.4 * period);
}

class BankSound : public ::testing::TestWithParam<std::string>
{
};
} // namespace

// The preview phrase is as loud to the ear as the rest of the bank, keeps its level summed to mono
// and carries no DC and next to no energy under 20 Hz.
TEST_P (BankSound, LoudAsTheBankMonoSafeAndFreeOfDc)
{
    const auto parse = readSound (GetParam());
    const auto render = renderPreviewPhrase (parse, parse.preview, renderRate);
    ASSERT_GT (render.audio.getNumSamples(), 0);

    const double lufs = measureLoudness (render);
    const double mono = monoLossDb (render);
    const double dc = dcDbfs (render);
    const double subsonic = energyShareBelow (render, 20.0);
    std::printf ("[bank voicing] %-18s loudness %6.2f LUFS  mono %5.2f dB  dc %7.1f dBFS  below 20 Hz %6.3f %%\n",
                 GetParam().c_str(), lufs, mono, dc, 100.0 * subsonic);

    EXPECT_NEAR (lufs, bankLoudnessLufs, loudnessToleranceLu);
    EXPECT_GT (mono, -maxMonoLossDb);
    EXPECT_LT (dc, maxDcDbfs);
    EXPECT_LT (subsonic, maxSubsonicShare);
}

// Four notes struck at full velocity (a major chord and the octave on the preview's root) play
// without leaning on the limiter.
TEST_P (BankSound, FullVelocityChordKeepsItsHeadroom)
{
    const auto parse = readSound (GetParam());
    const int root = parse.preview.root;
    std::vector<PreviewNote> chord;
    for (const int step : { 0, 4, 7, 12 })
        chord.push_back ({ 0.0, 2.0, root + step, 1.0f });
    const auto render = renderOffline (parse, chord, parse.preview.bpm, renderRate);
    std::printf ("[bank chord] %-18s limiter %5.2f dB\n", GetParam().c_str(), (double) render.maxReduction);
    EXPECT_LT (render.maxReduction, maxChordLimitingDb);
}

// Every macro turned from 0 to 1 changes the sound's level, spectrum or envelope. The renders go
// through a fresh engine, so a macro that follows the mod wheel plays the value it was given.
TEST_P (BankSound, EveryMacroIsHeard)
{
    const auto parse = readSound (GetParam());
    const auto notes = shortPhrase (parse);
    for (size_t m = 0; m < parse.macros.size(); ++m)
    {
        auto low = parse, high = parse;
        low.macros[m].value = 0.0f;
        high.macros[m].value = 1.0f;
        const double distance = spectrogramDistance (spectrogramOf (renderOffline (low, notes, parse.preview.bpm, renderRate)),
                                                     spectrogramOf (renderOffline (high, notes, parse.preview.bpm, renderRate)));
        std::printf ("[bank macro] %-18s %-14s %5.2f dB\n", GetParam().c_str(), parse.macros[m].name.toRawUTF8(), distance);
        EXPECT_GT (distance, minMacroChangeDb) << "macro \"" << parse.macros[m].name << "\"";
    }
}

INSTANTIATE_TEST_SUITE_P (Bank, BankSound, ::testing::ValuesIn (soundNames()),
                          [] (const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// A drum plays its whole hit however long the key is held: a 10 ms tap and a one-second hold
// sound equally long.
TEST (FactoryBankVoicing, DrumsPlayAsOneShots)
{
    for (const auto& name : soundsOfFamily ("drums"))
    {
        const auto parse = readSound (name);
        const double beat = 60.0 / parse.preview.bpm;
        const auto hit = [&] (double seconds)
        {
            // A faint far note keeps the render going past any tail.
            return soundingSeconds (renderOffline (parse, { { 0.0, seconds / beat, parse.preview.root, 0.9f }, { 4.0 / beat, 0.01, 0, 0.01f } },
                                                   parse.preview.bpm, renderRate),
                                    3.9);
        };
        const double tap = hit (0.01), hold = hit (1.0);
        std::printf ("[bank drum] %-18s %5.3f s tapped, %5.3f s held\n", name.c_str(), tap, hold);
        EXPECT_NEAR (hold, tap, 0.02 + 0.05 * tap) << name;
    }
}

// The plucked strings stay within a few cents of the keys from C2 to C7.
TEST (FactoryBankVoicing, PlucksPlayInTuneAcrossTheKeyboard)
{
    constexpr double rate = 48000.0;
    for (const auto& name : soundsOfFamily ("pluck"))
    {
        const auto parse = readSound (name);
        for (int note = 36; note <= 96; note += 12)
        {
            const double hz = 440.0 * std::pow (2.0, (note - 69) / 12.0);
            const auto render = renderOffline (parse, { { 0.0, 1.0, note, 0.9f } }, 60.0, rate);
            const double cents = 1200.0 * std::log2 (measuredPitch (render, hz) / hz);
            std::printf ("[bank tuning] %-18s note %3d %+6.1f cents\n", name.c_str(), note, cents);
            EXPECT_NEAR (cents, 0.0, maxPluckDetuneCents) << name << " at note " << note;
        }
    }
}
