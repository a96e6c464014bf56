#pragma once

#include <cstdint>
#include <vector>

namespace kt::dsp
{
// A power-of-two ring of samples with four-point Lagrange reads.
struct DelayLine
{
    std::vector<float> buffer;
    uint32_t mask = 0;
    uint32_t writeIndex = 0;

    // Sizes the ring to at least minSize samples (a power of two) and clears it.
    void allocate (uint32_t size);
    void clear() noexcept;

    void write (float v) noexcept
    {
        buffer[writeIndex] = v;
        writeIndex = (writeIndex + 1) & mask;
    }

    // The value written d samples before the next write (d >= 2.25), interpolated.
    float read (double d) const noexcept
    {
        const int i = (int) d;
        const float f = (float) (d - i);
        const uint32_t base = (writeIndex - (uint32_t) i) & mask;
        const float x0 = buffer[(base + 1) & mask];
        const float x1 = buffer[base];
        const float x2 = buffer[(base - 1) & mask];
        const float x3 = buffer[(base - 2) & mask];
        const float fm1 = f - 1.0f, fm2 = f - 2.0f, fp1 = f + 1.0f;
        return -f * fm1 * fm2 * (1.0f / 6.0f) * x0 + fp1 * fm1 * fm2 * 0.5f * x1
               - fp1 * f * fm2 * 0.5f * x2 + fp1 * f * fm1 * (1.0f / 6.0f) * x3;
    }

    // Value written n whole samples before the next write (n >= 1).
    float at (uint32_t n) const noexcept { return buffer[(writeIndex - n) & mask]; }
};

// Digital-waveguide engine of the comb, the bowed string and the pipe: three fractional
// delay lines, a loop low-pass, an optional chain of four allpasses for stiffness, the
// excitation of each model, 16-sample glides of the control values, a 4 ms cross-fade on
// model changes and safety limits on the output.
class Waveguide
{
public:
    enum Model : int
    {
        comb = 0,
        bowedString = 1,
        reed = 2,
        blown = 3
    };

    // Sizes the lines for the rate (allocates) and clears everything.
    void prepare (double sampleRate);
    // The clearing of a fresh note: what prepare does, without resizing.
    void clearForNote() noexcept;
    // Clears the lines, allpasses and filters; the next control update jumps.
    void reset() noexcept;

    // One sample. x: comb input, bow speed or breath; param: bow pressure or jet length
    // (0.5 for the comb and the reed).
    float process (int model, float x, double frequency, double decayMs, double damping, double level,
                   double param, double stiffness, double position) noexcept;

    int currentModel() const noexcept { return model; }
    float currentFade() const noexcept { return fadeLevel; }
    bool stiffnessActive() const noexcept { return dispersionOn; }
    double stiffnessDelay() const noexcept { return dispersionDelay; }
    const float* allpassCoefficients() const noexcept { return apCoefTarget; }

private:
    void controlUpdate (double L, double omega, double damping, double decayMs, double param, double stiffness,
                        double position) noexcept;
    double designStiffness (double room, double omega, double s) noexcept;
    uint32_t nextRandom() noexcept
    {
        rngState ^= rngState << 13;
        rngState ^= rngState >> 17;
        rngState ^= rngState << 5;
        return rngState;
    }

    struct Control
    {
        double value = 0.0, step = 0.0;
    };

    double sampleRate = 48000.0;
    double maxPeriod = 3200.0;
    double stringPole = 0.0;
    DelayLine line1, line2, line3;
    uint32_t rngState = 625341585u;

    float apState[4] {}, apCoef[4] {}, apCoefStep[4] {}, apCoefTarget[4] {};

    Control loopFilter, delayComp, loopGain, shape, pitchFactor;

    float lowpass = 0, lowpass2 = 0, reedPrev = 0, jetX1 = 0, jetY1 = 0, outX1 = 0, outY1 = 0, breath = 0;
    float bowSlope = 0, bowNoise = 0, reedOffset = -0.3f;
    float fadeStep = 1.0f / 192.0f, fadeLevel = 1.0f;
    float breathCoef = 0.0f, dcCoef = 1.0f, antiDenormal = 1.0e-15f;

    double dispersionDelay = -1.0, designedOmega = 0.0;
    float designedStiffness = 0.0f;

    int model = -1, requestedModel = -1, fadeDirection = 0;
    int controlCountdown = 0, designCountdown = 0;
    bool firstUpdate = true, dispersionOn = false;
};
} // namespace kt::dsp
