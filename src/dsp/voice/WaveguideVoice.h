#pragma once

#include "dsp/blocks/Stream48kReader.h"
#include "dsp/blocks/Waveguide.h"
#include "dsp/voice/CombModule.h"
#include "core/Module.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace kt
{
namespace dsp
{
// Two one-pole low-passes in series whose coefficient follows a cutoff, recomputed only
// when the cutoff moves by more than 0.2 %.
struct ToneFilter
{
    float toneCoef = 1.0f, toneLp1 = 0.0f, toneLp2 = 0.0f, toneCutoff = -1.0f, rate = 48000.0f;

    void clear() noexcept
    {
        toneLp1 = toneLp2 = 0.0f;
        toneCutoff = -1.0f;
    }
    // Takes the cutoff: the coefficient follows it when it moved by more than 0.2 %. A second call
    // with the same cutoff changes nothing.
    void tune (float cutoff) noexcept
    {
        const float fc = std::min (0.45f * rate, std::max (20.0f, cutoff));
        if (std::abs (fc - toneCutoff) > 0.002f * fc)
        {
            toneCutoff = fc;
            toneCoef = coefficientFor (fc, rate);
        }
    }

    float filter (float x) noexcept
    {
        toneLp1 += (x - toneLp1) * toneCoef;
        if (std::abs (toneLp1) < 1.0e-15f)
            toneLp1 = 0.0f;
        toneLp2 += (toneLp1 - toneLp2) * toneCoef;
        if (std::abs (toneLp2) < 1.0e-15f)
            toneLp2 = 0.0f;
        return toneLp2;
    }

    float process (float x, float cutoff) noexcept
    {
        tune (cutoff);
        return filter (x);
    }

    static float coefficientFor (float fc, float rate) noexcept;
};

// The dark cutoff of the string and the reed: 18 kHz bent toward 2.5 times the note frequency by the
// amount (0..1).
inline float darkCutoffFor (float frequency, float amount) noexcept
{
    return 18000.0f * std::pow (std::min (2.5f * frequency / 18000.0f, 1.0f), amount);
}

// The note frequencies around the last one whose dark cutoff was worked out for which the tone filter
// cannot move: its coefficient follows a cutoff only past 0.2 %, and the dark cutoff moves by at most
// amount * r (plus the roundings) when the frequency moves by r. Under a vibrato most samples fall
// inside, and their power need not be taken. The band holds for the filter's cutoff and the amount it
// was made for only.
class ToneHoldBand
{
public:
    // True when the tone's coefficient stays for frequency (the amount and the filter as made for).
    bool holds (float frequency, const ToneFilter& t, float amount) const noexcept
    {
        return (double) frequency >= low && (double) frequency <= high && std::bit_cast<uint32_t> (t.toneCutoff) == madeFor
               && std::bit_cast<uint32_t> (amount) == madeAmount;
    }

    // After the dark cutoff (worked out exactly for frequency, amount) was handed to the filter t.
    void make (float frequency, float cutoff, const ToneFilter& t, float amount) noexcept
    {
        low = 1.0;
        high = 0.0; // empty until shown otherwise
        madeFor = std::bit_cast<uint32_t> (t.toneCutoff);
        madeAmount = std::bit_cast<uint32_t> (amount);
        if (! (frequency > 0.0f && cutoff > 0.0f && amount > 0.0f && amount <= 1.0f && std::isfinite (cutoff)))
            return;
        // What the filter takes (its tune clamps the same way), and how far it is from a retune. The
        // slack of 4e-6 covers the float roundings of the test, 2e-6 those of the two cutoffs.
        const double fc = std::min (0.45 * (double) t.rate, std::max (20.0, (double) cutoff));
        const double margin = 0.002 * fc - std::abs (fc - (double) t.toneCutoff) - 4.0e-6 * fc;
        const double c = (double) cutoff;
        const double r = std::min ((margin / 1.01 - 2.0e-6 * c) / (1.02 * (double) amount * c), 0.01);
        if (! (r > 0.0))
            return;
        low = (double) frequency * (1.0 - r);
        high = (double) frequency * (1.0 + r);
    }

private:
    double low = 1.0, high = 0.0;
    uint32_t madeFor = 0, madeAmount = 0;
};

// True when every row of a stretch of per-sample parameters (stride floats apart) repeats the
// first one bit for bit in parameters 0..n-1, apart from parameters `free` and `free2`.
inline bool rowsHoldStill (const float* rows, int stride, int count, int n, int free, int free2 = -1) noexcept
{
    const auto differs = [&] (const float* row, int k) noexcept {
        return k != free && k != free2 && std::bit_cast<uint32_t> (row[k]) != std::bit_cast<uint32_t> (rows[k]);
    };
#if defined(__SSE2__)
    // The first sixteen parameters four at a time, their bits against the first row's, those that
    // need not hold masked out; any others one by one.
    const int groups = std::min (n / 4, 4), tail = 4 * groups;
    __m128i first[4], care[4];
    for (int g = 0; g < groups; ++g)
    {
        first[g] = _mm_loadu_si128 ((const __m128i*) (rows + 4 * g));
        const auto cares = [&] (int k) { return k == free || k == free2 ? 0 : -1; };
        care[g] = _mm_setr_epi32 (cares (4 * g), cares (4 * g + 1), cares (4 * g + 2), cares (4 * g + 3));
    }
    for (int j = 1; j < count; ++j)
    {
        const float* row = rows + (size_t) j * (size_t) stride;
        __m128i diff = _mm_setzero_si128();
        for (int g = 0; g < groups; ++g)
            diff = _mm_or_si128 (diff, _mm_and_si128 (care[g], _mm_xor_si128 (first[g], _mm_loadu_si128 ((const __m128i*) (row + 4 * g)))));
        if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (diff, _mm_setzero_si128())) != 0xFFFF)
            return false;
        for (int k = tail; k < n; ++k)
            if (differs (row, k))
                return false;
    }
    return true;
#else
    for (int j = 1; j < count; ++j)
    {
        const float* row = rows + (size_t) j * (size_t) stride;
        for (int k = 0; k < n; ++k)
            if (differs (row, k))
                return false;
    }
    return true;
#endif
}

// True when the n values v[0], v[stride], ... all repeat v[0] bit for bit.
inline bool stridedHoldStill (const float* v, size_t stride, int n) noexcept
{
    if (stride == 0)
        return true;
    for (int k = 1; k < n; ++k)
        if (std::bit_cast<uint32_t> (v[(size_t) k * stride]) != std::bit_cast<uint32_t> (v[0]))
            return false;
    return true;
}

// Peak level that halves every 100 ms, relative to the module's level.
struct PeakFollower
{
    float peakLevel = 0.0f, peakDecay = 0.0f;

    void prepare (double sampleRate) noexcept;
    void follow (float out, float level) noexcept
    {
        const float v = level > 0.001f ? std::abs (out / level) : 0.0f;
        peakLevel = std::max (peakLevel * peakDecay, v);
    }
};
} // namespace dsp

// What the string and the pipe share: a waveguide played by one excitation (the bow, the breath)
// whose other settings hold still over a stretch, tuned to the note, with a tone filter and a peak
// follower after it. The block loop is written here once; each model adds its own stages per chunk.
class WaveguideVoice : public VoiceModule
{
public:
    int modes (float* freqs, float* gains, int maxCount) const override;

    const dsp::Waveguide& engine() const noexcept { return waveguide; }

protected:
    // Samples per chunk of the held loop.
    static constexpr int chunkSize = maxVoiceStretch;

    // process for a module M with NumParams parameters: parameters that hold still over the stretch
    // (parameter Free, the excitation, and parameter Tune, which a vibrato moves, excepted) run the
    // held loop once the engine plays steadily, anything else runs tick by tick. modelOf (first
    // row): the engine's model. held (out, params, rows, rowStride, tuneStride, count, pitchAt, ctx):
    // M's held loop, with the per-sample rows (rowStride floats apart, 0: one row for all) from which
    // it reads the excitation, and the tune's stride in them (0 when the tune holds too).
    template <int NumParams, int Free, int Tune, class M, class ModelOf, class Held>
    void processBlock (M& module, const ModelOf& modelOf, const Held& held, float* out, const float* const* inputs,
                       int numInputs, const float* params, int paramStride, int count, const double* pitchAt,
                       const double* beatAt, VoiceContext& ctx)
    {
        // The usual case, a held tune, is found in one look at the rows; a moving one takes a second.
        bool tuneHeld = true, byTicks = count <= 0;
        if (! byTicks && paramStride != 0)
        {
            if (paramStride < NumParams)
                byTicks = true;
            else if (! dsp::rowsHoldStill (params, paramStride, count, NumParams, Free))
            {
                tuneHeld = false;
                byTicks = ! dsp::rowsHoldStill (params, paramStride, count, NumParams, Free, Tune);
            }
        }
        if (byTicks)
        {
            processByTicks (module, out, inputs, numInputs, params, paramStride, count, pitchAt, beatAt, ctx);
            return;
        }
        float p[NumParams];
        for (int k = 0; k < NumParams; ++k)
            p[k] = params[k];
        // A fresh note (or a change of model): one tick each through the engine's cross-fade until it
        // plays steadily.
        const int model = modelOf (params);
        int j = 0;
        for (; j < count && ! waveguide.steady (model); ++j)
        {
            ctx.pitch = pitchAt[j];
            ctx.beatPosition = beatAt[j];
            out[j] = module.M::tick (nullptr, paramStride == 0 ? p : params + (size_t) j * (size_t) paramStride, ctx);
        }
        if (j < count)
            held (out + j, p, params + (size_t) j * (size_t) paramStride, paramStride, tuneHeld ? 0 : paramStride, count - j,
                  pitchAt + j, ctx);
        ctx.pitch = pitchAt[count - 1];
        ctx.beatPosition = beatAt[count - 1];
    }

    // The held loop's chunks: the frequency of each sample (freq, n of them) handed to
    // chunk (done, n, freq); the note frequency the modes report follows the last one.
    // tuneAt: the tune of each sample, tuneStride floats apart (0: held).
    template <class Chunk>
    [[gnu::always_inline]] void forEachChunk (int count, const double* pitchAt, bool track, const float* tuneAt,
                                              int tuneStride, double bend, const Chunk& chunk)
    {
        double freq[chunkSize];
        for (int done = 0; done < count; done += chunkSize)
        {
            const int n = std::min (chunkSize, count - done);
            tuneChunk (freq, pitchAt + done, tuneAt + (size_t) done * (size_t) tuneStride, (size_t) tuneStride, n, track,
                       bend);
            chunk (done, n, (const double*) freq);
            noteFrequency = (float) freq[n - 1];
        }
    }

    // The frequency for the given semitones from A4 (recomputed only when they move).
    double frequencyFor (double semis) noexcept
    {
        if (semis != lastSemitones)
        {
            lastSemitones = semis;
            frequency = noteFrequencyHz (semis);
        }
        return frequency;
    }

    // The engine runs at 48 kHz whatever the host's rate, and what it makes is read at the host's rate
    // (band-limited): the stick and slip of a bow land on the engine's sample grid, so that a waveguide
    // run at the host's rate sounds the same note at another level and pitch at each rate (the same
    // note at 96 kHz as the note an octave lower at 48 kHz). At 48 kHz the engine's samples are the
    // output. Below 44.1 kHz (the quick renders that judge levels and edits) the engine runs at the
    // host's rate as it used to: the reader's blocks hold what rates from 24 kHz up need, and a
    // 12 kHz render read through it would run past them. Not on the audio thread (the first reader
    // prepared for a rate builds its table).
    void prepareEngine (double sampleRate)
    {
        streamed = sampleRate >= 44100.0 && sampleRate != 48000.0;
        waveguide.prepare (streamed ? 48000.0 : sampleRate);
        if (streamed)
            reader48k.prepare (sampleRate);
        streamStarted = false;
    }

    // The next fresh note starts the engine's stream anew (after the engine's clearForNote).
    void restartStream() noexcept { streamStarted = false; }

    // One output sample: make (x) gives the engine's next sample (at 48 kHz) for this output's inputs,
    // with x the excitation (the bow's speed) at that engine sample's time (see engineRun).
    template <class Make>
    [[gnu::always_inline]] float engineTick (float x, const Make& make) noexcept
    {
        if (! streamed)
            return make (x);
        if (! streamStarted)
        {
            // The read looks ahead: the engine runs that far before the first output, on its inputs.
            float first[dsp::Stream48kReader::lookahead];
            for (float& v : first)
                v = make (x);
            reader48k.start (first);
            streamStarted = true;
            lastExcitation = x;
        }
        const int n = reader48k.samplesFor (1);
        float* fresh = reader48k.fresh();
        for (int i = 0; i < n; ++i)
            fresh[i] = make (excitationAt (x, 0, i));
        lastExcitation = x;
        float y;
        reader48k.read (&y, 1);
        return y;
    }

    // count output samples (count <= chunkSize), the same as engineTick sample by sample: run (out,
    // x, frequency, m) runs the engine over m of its samples, each with the excitation x at its time
    // and the frequency of the output sample whose tick would make it.
    template <class Run>
    [[gnu::always_inline]] void engineRun (float* out, const float* x, const double* frequency, int count, const Run& run) noexcept
    {
        if (! streamed)
        {
            run (out, x, frequency, count);
            return;
        }
        constexpr int most = 2 * dsp::Stream48kReader::maxBlock + 2;
        float xs[most];
        double fs[most];
        if (! streamStarted && count > 0)
        {
            constexpr int ahead = dsp::Stream48kReader::lookahead;
            float first[ahead];
            std::fill (xs, xs + ahead, x[0]);
            std::fill (fs, fs + ahead, frequency[0]);
            run (first, xs, fs, ahead);
            reader48k.start (first);
            streamStarted = true;
            lastExcitation = x[0];
        }
        for (int done = 0; done < count; done += dsp::Stream48kReader::maxBlock)
        {
            const int part = std::min (dsp::Stream48kReader::maxBlock, count - done);
            int m = 0;
            for (int k = 0; k < part; ++k)
            {
                const int until = reader48k.samplesFor (k + 1);
                for (; m < until; ++m)
                {
                    xs[m] = excitationAt (x[done + k], k, m);
                    fs[m] = frequency[done + k];
                }
                lastExcitation = x[done + k];
            }
            if (m > 0)
                run (reader48k.fresh(), xs, fs, m);
            reader48k.read (out + done, part);
        }
    }

    dsp::Waveguide waveguide;
    dsp::PeakFollower peak;
    dsp::ToneFilter tone;
    float noteFrequency = 0.0f;
    double lastSemitones = 1.0e9;
    double frequency = 261.63;

private:
    // The excitation of new stream sample i, made while output k of the next read is made (x: that
    // output's excitation): the excitation between the last output's and x, where the stream sample
    // stands in time. Held per output sample instead, a moving bow would reach the 48 kHz engine as a
    // staircase (at 44.1 kHz a value repeated every dozen samples), and the stick and slip follows
    // such steps: a swelling bow's note would settle a few cents apart from the same note at 48 kHz.
    float excitationAt (float x, int k, int i) const noexcept
    {
        if (x == lastExcitation)
            return x;
        const double share = reader48k.inputShare (k, i);
        return share >= 1.0 ? x : lastExcitation + (x - lastExcitation) * (float) share;
    }

    dsp::Stream48kReader reader48k;
    float lastExcitation = 0.0f; // the excitation of the last output sample made
    bool streamed = false, streamStarted = false;

    // freq[k] for n samples: the tune of sample k (tuneAt[k * tuneStride]) plus the note (the played
    // pitch and bend when tracking, else middle C). A held pitch and tune give every sample the first
    // one's frequency (a second look at the same semitones changes nothing).
    [[gnu::always_inline]] void tuneChunk (double* freq, const double* pitchAt, const float* tuneAt, size_t tuneStride,
                                           int n, bool track, double bend) noexcept
    {
        const bool held = (! track || dsp::heldThroughout (pitchAt, n)) && dsp::stridedHoldStill (tuneAt, tuneStride, n);
        const int tuned = held ? 1 : n;
        double semis[chunkSize];
        for (int k = 0; k < tuned; ++k)
        {
            const double note = track ? pitchAt[k] + bend : 60.0;
            semis[k] = (double) tuneAt[(size_t) k * tuneStride] + note - 69.0;
        }
        frequenciesFor (semis, freq, tuned);
        for (int k = tuned; k < n; ++k)
            freq[k] = frequency;
    }

    // freq[k] = frequencyFor (semis[k]) for k < n. Kept out of line: a moving pitch calls the power
    // at every sample, and the held loop around it has too much in registers to keep them over a call.
    [[gnu::noinline]] void frequenciesFor (const double* semis, double* freq, int n) noexcept
    {
        for (int k = 0; k < n; ++k)
            freq[k] = frequencyFor (semis[k]);
    }
};
} // namespace kt
