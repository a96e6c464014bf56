#pragma once

#include <cstddef>
#include <cstdint>

namespace kt::dsp
{
// Reads a stream of samples made one by one at 48 kHz at another sample rate: each output is the
// band-limited value of the stream at that rate's sample time, so that a sequence made at 48 kHz
// (a seeded noise) has the same waveform in time at 44.1 or 96 kHz as at 48 kHz. The band is that
// of 48 kHz, or half the rate below 48 kHz; the low-pass is a Kaiser-windowed sinc 32 samples of the
// stream long (flat within 0.05 dB to 2 kHz under the band's edge, 45 dB down from 2 kHz above
// it), its phases taken from a table of 32 and interpolated between them. The output has the
// stream's power per hertz: above 48 kHz its power per sample, below it the share of the band
// the rate holds. No allocation once prepared; one channel.
class Stream48kReader
{
public:
    static constexpr int taps = 32;
    static constexpr int phaseBits = 5;
    static constexpr int phases = 1 << phaseBits;

    // Not on the audio thread: the first reader prepared for a band builds its table.
    void prepare (double sampleRate);

    // Starts a new stream: the next read is its first sample (nothing before it), and next() is
    // called for the samples the filter looks ahead to.
    template <typename Next>
    void start (Next&& next) noexcept
    {
        for (auto& v : ring)
            v = 0.0f;
        pos = 0;
        frac = 0;
        for (int k = 0; k <= taps / 2; ++k)
            push (next());
    }

    // The stream at the next output sample; next() gives the stream's next sample whenever the
    // read moves past one.
    template <typename Next>
    float read (Next&& next) noexcept
    {
        const float* row = table + (std::size_t) (frac >> (32 - phaseBits)) * (2 * taps);
        const float between = (float) (frac & ((1u << (32 - phaseBits)) - 1u)) * (1.0f / (float) (1u << (32 - phaseBits)));
        const float* window = ring + pos;
        // Eight partial sums a side, which the compiler keeps in vector registers.
        float at[8] {}, slope[8] {};
        for (int s = 0; s < taps; s += 8)
            for (int l = 0; l < 8; ++l)
            {
                at[l] += window[s + l] * row[s + l];
                slope[l] += window[s + l] * row[taps + s + l];
            }
        const float y = ((at[0] + at[1]) + (at[2] + at[3])) + ((at[4] + at[5]) + (at[6] + at[7]))
                        + between * (((slope[0] + slope[1]) + (slope[2] + slope[3])) + ((slope[4] + slope[5]) + (slope[6] + slope[7])));
        const uint32_t before = frac;
        frac += stepFrac;
        for (int k = stepWhole + (frac < before ? 1 : 0); k > 0; --k)
            push (next());
        return y;
    }

private:
    void push (float v) noexcept
    {
        ring[pos] = v;
        ring[pos + taps] = v;
        pos = pos + 1 == taps ? 0 : pos + 1;
    }

    // Row by row (phase j / phases): the taps at that phase, then the step to the next phase's.
    const float* table = nullptr;
    // The last taps samples twice over, so that they are read in one run from ring + pos, oldest first.
    float ring[2 * taps] {};
    int pos = 0;
    // Where the read stands between two stream samples, in 2^-32 of a sample, and how far it moves
    // for each output.
    uint32_t frac = 0, stepFrac = 0;
    int stepWhole = 0;
};
} // namespace kt::dsp
