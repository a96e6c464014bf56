#pragma once

#include <cmath>
#include <cstdint>

namespace kt::dsp
{
// Reads a stream of samples made one by one at 48 kHz at another sample rate: each output is the
// band-limited value of the stream at that rate's sample time, so that a sequence made at 48 kHz
// (a seeded noise) has the same waveform in time at 44.1 or 96 kHz as at 48 kHz. The band is that
// of 48 kHz, or half the rate below 48 kHz; the low-pass is a Kaiser-windowed sinc 32 samples of the
// stream long (flat within 0.1 dB to 2 kHz under the band's edge, 45 dB down from 2 kHz above
// it), its phases taken from a table of 32 and interpolated between them. The output has the
// stream's power per hertz: above 48 kHz its power per sample, below it the share of the band
// the rate holds. No allocation once prepared; one channel.
class Stream48kReader
{
public:
    static constexpr int taps = 32;
    static constexpr int phaseBits = 5;
    static constexpr int phases = 1 << phaseBits;
    // The stream samples a start takes: the filter looks ahead by half its length.
    static constexpr int lookahead = taps / 2 + 1;
    // The most outputs one read gives (at rates from 24 kHz up).
    static constexpr int maxBlock = 64;

    // Not on the audio thread: the first reader prepared for a band builds its table.
    void prepare (double sampleRate);

    // Starts a new stream from its first lookahead samples (nothing before them): the next read's
    // first output is the stream at its first sample.
    void start (const float* first) noexcept;

    // How many stream samples the next count reads (count <= maxBlock) move past: written at
    // fresh() before read is called.
    int samplesFor (int count) const noexcept
    {
        return stepWhole * count + (int) (((uint64_t) frac + (uint64_t) count * stepFrac) >> 32);
    }
    float* fresh() noexcept { return line + taps; }

    // How far (0, 1], from output k - 1 of the next read to its output k (k from 0), the read stands
    // when it first needs the new stream sample i (from 0, as samplesFor counts them): an input known
    // per output sample, interpolated there, has the value its stream sample stands for in time.
    double inputShare (int k, int i) const noexcept
    {
        const double step = std::ldexp ((double) stepWhole, 32) + (double) stepFrac;
        const double share = (std::ldexp ((double) (i + 1), 32) - (double) frac) / step - (double) k;
        return share > 1.0 ? 1.0 : (share > 0.0 ? share : 0.0);
    }

    // The stream at the next count output samples, the samplesFor (count) new ones at fresh().
    void read (float* out, int count) noexcept;

private:
    // The taps stream samples the next output is read from, oldest first, then room for new ones.
    float line[taps + 2 * maxBlock + 2] {};
    // Row by row (phase j / phases): the taps at that phase, then the step to the next phase's.
    const float* table = nullptr;
    // Where the read stands between two stream samples, in 2^-32 of a sample, and how far it moves
    // for each output.
    uint32_t frac = 0, stepFrac = 0;
    int stepWhole = 0;
};
} // namespace kt::dsp
