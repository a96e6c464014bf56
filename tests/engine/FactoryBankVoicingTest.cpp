// Checks of how the factory bank is voiced, sound by sound, at 48 kHz: loudness as heard (not only
// as power) of the preview and of a held chord, the same at 44.1 and 96 kHz, true peak, headroom for
// a chord, mono compatibility, no DC or sub-sonic energy, every macro audible, drums that play as
// one-shots and plucks that stay in tune over the keyboard.

#include "BankFiles.h"
#include "dsp/blocks/Fft.h"
#include "engine/OfflineRender.h"
#include "engine/RenderLevel.h"
#include "patch/Patch.h"
#include "support/VoicingMeasures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

using namespace kt;
using bankfiles::soundNames;
using bankfiles::soundText;
using test::monoLossDb;
using test::spectrogramDistance;
using test::spectrogramOf;
using test::soundingSeconds;
using test::measuredPitch;
using test::levelDb;

namespace
{
// The rate hosts usually run at; the preview is also played at the other two rates hosts use.
constexpr double renderRate = 48000.0;
constexpr double otherRates[] = { 44100.0, 96000.0 };
// The preview's loudness may differ this much between the three rates.
constexpr double maxRateSpreadLu = 0.5;
// Inter-sample peaks stay this far under full scale, so that a converter or a lossy encoder
// downstream does not clip.
constexpr double maxTruePeakDbtp = -1.0;
// Perceived loudness every sound's preview phrase should reach, and how far it may stray.
constexpr double bankLoudnessLufs = -17.0;
constexpr double loudnessToleranceLu = 1.5;
// A full-velocity four-note chord may lean on the limiter this much at most.
constexpr float maxChordLimitingDb = 1.0f;
// Summed to mono a sound may lose this much against its stereo level.
constexpr double maxMonoLossDb = 1.5;
constexpr double maxDcDbfs = -60.0;
constexpr double maxSubsonicShare = 0.01;
// A macro turned from 0 to 1 moves a held note's spectrogram by at least this much on average, or
// its onset's (where a percussive attack is heard) this much, or the note's sounding length by this
// share; a swell holds the note's first half second this much further under its held level; a
// speed makes a vibrato or tremolo this much faster.
constexpr double minMacroChangeDb = 3.0;
constexpr double onsetSeconds = 0.3;
constexpr double minLengthChange = 0.1;
constexpr double minSwellDb = 3.0;
constexpr double minSpeedRatio = 1.2;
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
    const double peak = test::truePeakDbtp (render);
    const double dc = dcDbfs (render);
    const double subsonic = energyShareBelow (render, 20.0);
    std::printf ("[bank voicing] %-18s loudness %6.2f LUFS  true peak %5.1f dBTP  mono %5.2f dB  dc %7.1f dBFS  below 20 Hz %6.3f %%\n",
                 GetParam().c_str(), lufs, peak, mono, dc, 100.0 * subsonic);

    EXPECT_NEAR (lufs, bankLoudnessLufs, loudnessToleranceLu);
    EXPECT_LE (peak, maxTruePeakDbtp);
    EXPECT_GT (mono, -maxMonoLossDb);
    EXPECT_LT (dc, maxDcDbfs);
    EXPECT_LT (subsonic, maxSubsonicShare);
}

// The preview sounds as loud at 44.1 and 96 kHz as at 48 kHz.
TEST_P (BankSound, SameLoudnessAtEveryHostRate)
{
    const auto parse = readSound (GetParam());
    double lowest = measureLoudness (renderPreviewPhrase (parse, parse.preview, renderRate)), highest = lowest;
    for (const double rate : otherRates)
    {
        const double lufs = measureLoudness (renderPreviewPhrase (parse, parse.preview, rate));
        lowest = std::min (lowest, lufs);
        highest = std::max (highest, lufs);
    }
    std::printf ("[bank rates] %-18s %6.2f to %6.2f LUFS (%4.2f LU)\n", GetParam().c_str(), lowest, highest, highest - lowest);
    EXPECT_LE (highest - lowest, maxRateSpreadLu);
}

// A major triad held on the preview's root, what a player meets on first trying a program, sits
// at the bank's loudness too, with its headroom and its mono sum.
TEST_P (BankSound, HeldChordAsLoudAsTheBank)
{
    const auto parse = readSound (GetParam());
    const auto render = renderOffline (parse, test::heldChord (parse), parse.preview.bpm, renderRate);
    const double lufs = measureLoudness (render);
    const double peak = test::truePeakDbtp (render);
    const double mono = monoLossDb (render);
    std::printf ("[bank held chord] %-18s loudness %6.2f LUFS  true peak %5.1f dBTP  mono %5.2f dB\n", GetParam().c_str(), lufs,
                 peak, mono);
    EXPECT_NEAR (lufs, bankLoudnessLufs, loudnessToleranceLu);
    EXPECT_LE (peak, maxTruePeakDbtp);
    EXPECT_GT (mono, -maxMonoLossDb);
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

// What a macro's name promises about a held note, from 0 to 1: a longer note, a slower rise to its
// level, a stronger onset or a faster periodic motion. A name not listed promises only to be heard.
enum class Promise
{
    heard,
    longer,
    slowerRise,
    strongerOnset,
    faster,
};

Promise promiseOf (const juce::String& macro)
{
    struct Named
    {
        const char* name;
        Promise promise;
    };
    static constexpr Named named[] = {
        { "Decay", Promise::longer },
        { "Ring", Promise::longer },
        { "Tail", Promise::longer },
        { "Length", Promise::longer },
        { "Swell", Promise::slowerRise },
        { "Percussion", Promise::strongerOnset },
        { "Attack", Promise::strongerOnset },
        { "Tick", Promise::strongerOnset },
        { "Vibrato rate", Promise::faster },
        { "Tremolo rate", Promise::faster },
        { "Motor speed", Promise::faster },
        { "Talk speed", Promise::faster },
    };
    for (const auto& n : named)
        if (macro == n.name)
            return n.promise;
    return Promise::heard;
}

// Every macro turned from 0 to 1 is heard on a held note: its spectrogram, or its onset's, moves by
// a few dB, or its length changes; a macro whose name promises a longer note, a slower rise or a
// stronger onset keeps that promise. The renders go through a fresh engine, so a macro that follows
// the mod wheel plays the value it was given.
TEST_P (BankSound, EveryMacroIsHeard)
{
    const auto parse = readSound (GetParam());
    const auto notes = test::heldNote (parse);
    for (size_t m = 0; m < parse.macros.size(); ++m)
    {
        const auto& macro = parse.macros[m].name;
        auto low = parse, high = parse;
        low.macros[m].value = 0.0f;
        high.macros[m].value = 1.0f;
        const auto a = renderOffline (low, notes, parse.preview.bpm, renderRate);
        const auto b = renderOffline (high, notes, parse.preview.bpm, renderRate);
        const auto sa = spectrogramOf (a), sb = spectrogramOf (b);
        const double distance = spectrogramDistance (sa, sb);
        const double onset = spectrogramDistance (test::firstSeconds (sa, onsetSeconds), test::firstSeconds (sb, onsetSeconds));
        const double lengthA = soundingSeconds (a, 4.9), lengthB = soundingSeconds (b, 4.9);
        // How far the note's first half second sits under the end of its hold.
        const auto swellDb = [] (const OfflineRender& r) { return levelDb (r, 1.5, 2.0) - levelDb (r, 0.0, 0.5); };
        const double swellA = swellDb (a), swellB = swellDb (b);
        std::printf ("[bank macro] %-18s %-14s %5.2f dB  onset %5.2f dB  length %4.2f -> %4.2f s  swell %5.1f -> %5.1f dB\n",
                     GetParam().c_str(), macro.toRawUTF8(), distance, onset, lengthA, lengthB, swellA, swellB);

        const bool lengthChanged = std::abs (lengthB - lengthA) >= minLengthChange * std::min (lengthA, lengthB);
        const auto promise = promiseOf (macro);
        // Whether the macro is heard, by the measure its name is judged by.
        const auto heard = [&]
        {
            switch (promise)
            {
                case Promise::longer: return distance >= minMacroChangeDb || lengthB >= (1.0 + minLengthChange) * lengthA;
                case Promise::strongerOnset: return std::max (distance, onset) >= minMacroChangeDb;
                default: return distance >= minMacroChangeDb || lengthChanged;
            }
        };
        if (promise == Promise::heard || promise == Promise::longer || promise == Promise::strongerOnset)
        {
            EXPECT_TRUE (heard()) << "macro \"" << macro << "\": " << distance << " dB";
        }
        switch (promise)
        {
            case Promise::heard:
                break;
            case Promise::longer:
                EXPECT_GE (lengthB, lengthA - 0.02) << "macro \"" << macro << "\" shortens the note";
                break;
            case Promise::slowerRise:
                EXPECT_GE (swellB - swellA, minSwellDb) << "macro \"" << macro << "\"";
                break;
            case Promise::faster:
            {
                // A note held long enough for a slow motion to come round a few times.
                const std::vector<PreviewNote> longNote { { 0.0, 4.0 * parse.preview.bpm / 60.0, parse.preview.root, 0.8f } };
                const double hz = 440.0 * std::pow (2.0, (parse.preview.root - 69) / 12.0);
                const double speedA = test::modulationRateHz (renderOffline (low, longNote, parse.preview.bpm, renderRate), hz, 0.5, 4.0);
                const double speedB = test::modulationRateHz (renderOffline (high, longNote, parse.preview.bpm, renderRate), hz, 0.5, 4.0);
                std::printf ("[bank macro] %-18s %-14s motion %5.2f -> %5.2f Hz\n", GetParam().c_str(), macro.toRawUTF8(), speedA, speedB);
                EXPECT_GT (speedB, 0.0) << "macro \"" << macro << "\" moves nothing";
                EXPECT_GE (speedB, minSpeedRatio * speedA) << "macro \"" << macro << "\"";
                break;
            }
            case Promise::strongerOnset:
                EXPECT_GT (levelDb (b, 0.0, onsetSeconds), levelDb (a, 0.0, onsetSeconds)) << "macro \"" << macro << "\" weakens the onset";
                break;
        }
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
