#pragma once

#include "dsp/blocks/HalfBandPair.h"
#include "dsp/blocks/LadderWarp.h"
#include "dsp/blocks/SignalFunctions.h"
#include "core/Module.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kt
{
namespace dsp
{
// Four-pole zero-delay-feedback ladder with seven responses and three characters.
struct LadderFilter
{
    // Internal responses of process().
    enum Response : int
    {
        lowPass12 = 0,
        lowPass24 = 1,
        highPass12 = 2,
        bandPass12 = 3,
        highPass24 = 4,
        bandPass24 = 5,
        notch = 6
    };

    double sampleRate = 48000.0;
    LadderWarp warp; // of sampleRate
    float g = 0.0f;
    float k = 0.0f;
    float cachedCutoff = -1.0f, cachedResonance = -1.0f;
    float s[4] {};

    // Recomputes g and k only when cutoff or resonance moved (a NaN never counts as a move).
    // True when they were recomputed.
    bool update (float cutoff, float resonance) noexcept
    {
        if (! (cutoff < cachedCutoff || cutoff > cachedCutoff || resonance < cachedResonance
               || resonance > cachedResonance))
            return false;
        design (cutoff, resonance, gainOf (cutoff));
        return true;
    }
    void setSampleRate (double rate) noexcept
    {
        sampleRate = rate;
        warp = LadderWarp::of (rate);
    }
    // g for a cutoff at this sample rate.
    float gainOf (float cutoff) const noexcept;
    // Takes g (as gainOf gives it for this cutoff) and sets k and the cached values.
    void design (float cutoff, float resonance, float gain) noexcept
    {
        g = gain;
        k = 4.0f * std::clamp (resonance, 0.0f, 1.0f);
        cachedCutoff = cutoff;
        cachedResonance = resonance;
    }
    void clear() noexcept { s[0] = s[1] = s[2] = s[3] = 0.0f; }
    // One sample; character 0 ladder, 1 clean, 2 acid.
    float process (int type, int character, float x, float driveGain) noexcept;
    // The same sample with the character and response fixed at compile time.
    template <int C, int T>
    float step (float x, float driveGain) noexcept;
    template <int C>
    float processAs (int type, float x, float driveGain) noexcept;
};

struct WideDesign;

// The cutoff moved by key tracking (keytrack octaves per octave of key), kept in 20 Hz .. 20 kHz.
// 2^(keytrack key) is worked out again only when the bits of keytrack key change: a voice's key and
// keytrack hold for most of a note, and the power is the costliest step of a per-sample design.
struct TrackedCutoff
{
    uint32_t exponentBits = 0; // of the keytrack key that factor belongs to (+0 gives 1)
    float factor = 1.0f;

    float operator() (float cutoff, float keytrack, float key) noexcept
    {
        if (keytrack != 0.0f)
        {
            const float e = keytrack * key;
            uint32_t bits;
            std::memcpy (&bits, &e, sizeof (bits));
            if (bits != exponentBits)
            {
                exponentBits = bits;
                factor = std::exp2 (e);
            }
            cutoff *= factor;
        }
        return std::clamp (cutoff, 20.0f, 20000.0f);
    }
};
} // namespace dsp

// Per-voice resonant filter (kind "filter"): the ladder with input drive and level
// compensation, or a formant mode of three band-passes following a vowel.
// Parameters: mode, cutoff, resonance, drive, keytrack, character, vowel.
// At 88.2 kHz and above the filter runs at half the rate, between a pair of half-band filters: the
// trapezoidal ladder squeezes its response towards the top of the band, most where the rate is
// lowest, so at 96 kHz a cutoff near 16 kHz would shape the band far from how it does at 48 kHz,
// where the sounds were voiced. At half the rate it has 48 kHz's response up to 0.4 of the lower rate
// (the pair's flat band), and what it passes from above 0.3 of the host's rate (28.8 kHz at 96 kHz,
// far past hearing) is at least 70 dB down.
class FilterModule : public VoiceModule
{
public:
    FilterModule() noexcept;
    void prepare (double sampleRate) override;
    void noteOn (VoiceContext& ctx, const float* params, bool retrigger, bool fresh) override;
    float tick (const float* inputs, const float* params, VoiceContext& ctx) override;
    void process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride, int count,
                  const double* pitchAt, const double* beatAt, VoiceContext& ctx) override;

    bool isCompensating() const noexcept { return compensating; }
    int processTogether (const ProcessCall* calls, int count) noexcept override;
    // What several voices' filters share while they run side by side (processTogether).
    float heldDriveGain() const noexcept { return driveGain; }
    float compensationCoef() const noexcept { return levelCoef; }
    dsp::LadderFilter& referenceLadder() noexcept { return reference; }
    dsp::LadderFilter& drivenLadder() noexcept { return driven; }
    float& referenceLevel() noexcept { return msReference; }
    float& drivenLevel() noexcept { return msDriven; }
    // The longest stretch of per-sample designs made at once.
    static constexpr int maxStretch = maxVoiceStretch;

private:
    // tick and process at the rate the filter runs at (half the host's when halfRate).
    float tickAtRate (const float* inputs, const float* params, VoiceContext& ctx) noexcept;
    void processAtRate (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride,
                        int count, const double* pitchAt, const double* beatAt, VoiceContext& ctx) noexcept;
    int processTogetherAtRate (const ProcessCall* calls, int count) noexcept;
    void clearHalfRate() noexcept;
    // The samples at the lower rate of a stretch at the host's (count <= maxStretch): each made of a
    // sample and the one before it, with the pitch and beat of the later one, whose row is firstRow
    // and every second one after it. Returns how many.
    int takeDown (const float* in, int count, const double* pitchAt, const double* beatAt, float* lowIn, double* lowPitch,
                  double* lowBeat, int& firstRow) noexcept;
    // The stretch's samples at the host's rate from lowOut, the filtered samples of takeDown; oddFirst:
    // whether a sample waited when the stretch began.
    void bringUp (const float* lowOut, int count, bool oddFirst, float* out) noexcept;
    // Moves the pairs' states of several filters into lanes and back (FilterHalfRate.cpp).
    friend struct HalfRateLanes;
    // The most samples at the lower rate of one stretch, and the most voices run side by side at it.
    static constexpr int maxLowStretch = maxStretch / 2 + 1, maxLowGroup = 8;
    template <int C, int T>
    void processLadder (float* out, const float* in, const float* params, int paramStride, int count,
                        const double* pitchAt, const double* beatAt, VoiceContext& ctx) noexcept;
    template <int C, int T>
    void processLadderHeld (float* out, const float* in, const float* params, int count, VoiceContext& ctx) noexcept;
    // The design and drive gain of a stretch whose parameters hold still; true when the ladder then
    // runs bare (no drive compensation).
    bool prepareHeld (const float* params, const VoiceContext& ctx) noexcept;
    // The drive gain of driveDb, worked out only when the drive moved (a NaN never counts as a move).
    void followDrive (float driveDb) noexcept;
    int processRowsTogether (const ProcessCall* calls, int count) noexcept;
    int processRowsWide (const ProcessCall* calls, int count, int character, int response) noexcept;
    static void finishRows (FilterModule* const* filters, const ProcessCall* calls, int voices, bool paired) noexcept;
    int processHeldWide (const ProcessCall* calls, int count, int character, int response) noexcept;
    // The designs (g and k of each sample) of the leading samples from first while mode, character
    // and drive stay those of sample first; returns how many (gs and ks padded with zeros to four).
    int designRun (const float* params, int paramStride, int first, int count, float key, float* gs, float* ks) noexcept;
    template <int C, int T>
    int processLadderRun (float* out, const float* in, const float* params, int paramStride, int first, int count,
                          float key) noexcept;
    float formantTick (float x, const float* params, float cutoff, float driveGain) noexcept;
    // The band-passes and levels of the vowel and (key-tracked) cutoff of these parameters; kept as they
    // are when vowel, cutoff and resonance have the bits of the last design.
    void designFormants (const float* params, float cutoff) noexcept;
    // process in the formant modes: the three bands side by side, one lane each. Samples of a ladder
    // mode, and driven ones (level compensation), go through tick.
    void processFormant (float* out, const float* in, const float* params, int paramStride, int count,
                         const double* pitchAt, const double* beatAt, VoiceContext& ctx) noexcept;
    float compensate (float reference, float driven) noexcept;

    // The designs of a stretch of per-sample designs, kept by the filter of a main graph: its twin in
    // the second graph designs from the very same rows (routes that read no channel) and takes them
    // instead of working them out again.
    struct DesignShare
    {
        const float* params = nullptr; // the rows they came from; null: nothing kept
        int count = 0, stride = 0;
        float key = 0.0f;
        float before[4] {}; // g, k, cached cutoff and resonance of the driven ladder before the stretch
        float after[4] {};
        bool redesigned = false; // false: every sample had the design of before (g and k not kept)
        float g[maxStretch], k[maxStretch];
    };
    // The design of the driven ladder as DesignShare keeps it.
    void designState (float* to) const noexcept;
    void setDesignState (const float* from) noexcept;
    // The twin's designs of these rows when they are what this filter would make of them (null when not).
    const DesignShare* twinDesigns (const float* params, int count, int stride, float key) const noexcept;
    // dsp::designWide for a few voices: each voice's designs along its own samples (designRun), then
    // turned into rows. redesigned: false when every row holds the design each ladder had before.
    static int designEachWide (const dsp::WideDesign& d, FilterModule* const* filters, float (*gs)[8], float (*ks)[8],
                               bool& redesigned) noexcept;
    // The most voices for which designEachWide costs less than designing them side by side.
    static constexpr int designEachMost = 3;
    // Rows of several voices from their twins' designs (every one of the `lanes` must have them);
    // false when one has none. redesigned as dsp::designWide gives it (the rows are left out when false).
    bool takeTwinDesignsWide (const dsp::WideDesign& d, FilterModule* const* filters, float (*gs)[8], float (*ks)[8],
                              bool& redesigned) noexcept;
    // After a grouped stretch: main-graph filters keep their designs for their twins, others keep none.
    static void keepDesignsWide (FilterModule* const* filters, const ProcessCall* calls, int voices,
                                 const float (*gs)[8], const float (*ks)[8], bool redesigned) noexcept;

    dsp::LadderFilter driven, reference;
    float levelCoef = 0.0f;
    float msReference = 0.0f, msDriven = 0.0f;
    bool compensating = false;
    dsp::BiquadStage formant[3];
    float formantGain[3] {};
    double formantRate = 48000.0;
    int formantCountdown = 0;
    uint32_t formantFrom[3] {}; // bits of vowel, cutoff and resonance of the last design
    bool formantDesigned = false;

    // The latest formant designs, newest at (formantDesignsMade - 1) % formantDesignsKept. The same
    // bits of vowel, cutoff and resonance at the same rate give the same coefficients, so the second
    // graph of a stereo voice (whose twin ran the same samples just before) and the voices of a chord
    // grouped by processTogether (whose vowel follows one free-running LFO) take a design from here
    // instead of paying three sines and cosines again.
    struct FormantDesign
    {
        uint32_t from[3];
        float coefficients[3][5]; // b0, b1, b2, a1, a2 of each band
        float gain[3];
    };
    static constexpr int formantDesignsKept = 8;
    FormantDesign formantDesigns[formantDesignsKept] {};
    int formantDesignsMade = 0;
    // The filter of the voice run just before this one in a group (processTogether), while it runs.
    const FilterModule* formantPeer = nullptr;
    // A design kept by source with these bits, or null.
    const FormantDesign* keptFormantDesign (const FilterModule* source, const uint32_t* from) const noexcept;
    // processTogether in the formant modes: the calls one by one, each taking its designs from the one before.
    int processFormantsTogether (const ProcessCall* calls, int count) noexcept;

    // Half the host's rate: the pair, the sample that waits for its partner (odd: one waits) and the
    // second output of the last sample made at the lower rate, which goes out next.
    bool halfRate = false;
    dsp::HalfBandPair halfBand;
    float waitingIn = 0.0f, waitingOut = 0.0f;
    bool odd = false;

    float lastDriveDb = 0.0f, driveGain = 1.0f;
    dsp::TrackedCutoff keyTrack;
    DesignShare share; // audio thread
};
} // namespace kt
