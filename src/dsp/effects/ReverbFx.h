#pragma once

#include "dsp/effects/HallNetwork.h"
#include "dsp/effects/PlateNetwork.h"
#include "core/Module.h"

#include <vector>

namespace kt
{
// Reverb of an effect chain: a pre-delay in front of one of two networks (plate or hall),
// a 60 ms crossfade when the type changes, a wet gain that follows the size, and a dry/wet mix.
// Parameters: 0 type (0 plate, else hall), 1 size, 2 damping, 3 predelay (ms), 4 mix, 5 width.
// A reverb whose type no route moves holds only the network of its type (limitStorageTo): the
// other one is set up when an edit first asks for it, and starts from silence as it would here.
class ReverbFx : public FxModule
{
public:
    // Whether a type value plays the plate.
    static bool isPlateType (float typeValue) noexcept;

    void limitStorageTo (const float* values, std::span<const int32_t> movedParams) override;
    bool holdsStorageFor (int paramIndex, float value) const noexcept override;
    void takeStorageFrom (FxModule& other) noexcept override;
    void prepare (int blockSize, double sampleRate) override;
    void reset() override;
    void process (float* left, float* right, int numSamples, const float* params, double bpm) override;
    // The pre-delay and one trip through the longer of the networks held: their input stage and,
    // for the hall, its longest line, for the plate, both halves of the tank; every line or half
    // feeds the output on the way, so what stays inside longer has passed it.
    int holdSamples() const noexcept override;
    void skip (int numSamples) noexcept override;

    // Wet gain of a network for a size: 3 x 10^(dB / 20) with dB interpolated over the size.
    static float wetGain (bool plate, float size) noexcept;

    bool playingPlate() const noexcept { return isPlatePlaying; }
    bool holdsPlate() const noexcept { return plateHeld; }
    bool holdsHall() const noexcept { return hallHeld; }
    int crossfadeRemaining() const noexcept { return crossfadeCountdown; }
    int preDelayLength() const noexcept { return (int) preDelayL.size(); }
    const dsp::PlateNetwork& plateNetwork() const noexcept { return plate; }
    const dsp::HallNetwork& hallNetwork() const noexcept { return hall; }

private:
    void processChunk (float* left, float* right, int numSamples, const float* params) noexcept;
    void processNetwork (bool plateType, float* left, float* right, int numSamples, const float* params) noexcept;

    double sampleRate = 48000.0;
    dsp::PlateNetwork plate;
    dsp::HallNetwork hall;
    // Which networks have their buffers (set by limitStorageTo, made by prepare).
    bool plateHeld = true;
    bool hallHeld = true;
    bool isPlatePlaying = false;
    bool firstBlock = true;
    int crossfadeCountdown = 0;
    std::vector<float> preDelayL, preDelayR;
    int preDelayWrite = 0;
    std::vector<float> wetL, wetR, fadeL, fadeR;
    int blockSize = 0;
};
} // namespace kt
