/*
 * Turns a stereo signal into reverb in place: each chunk passes through a pre-delay ring into
 * scratch buffers, one of two networks processes those buffers, and the result is scaled by a gain
 * and blended with the input. After a type change the outgoing network is fed the same delayed
 * signal until crossfadeCountdown runs out. Which networks own buffers is settled separately:
 * limitStorageTo sets the flags, prepare acts on them, and takeStorageFrom can later fetch a
 * missing network from another instance. Processing does nothing until prepare has sized the ring.
 */
#include "dsp/effects/ReverbFx.h"
#include "patch/EffectParams.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

namespace kt
{
// Networks change hands by swapping (takeStorageFrom), which must neither allocate nor throw.
static_assert (std::is_nothrow_move_constructible_v<dsp::PlateNetwork> && std::is_nothrow_move_assignable_v<dsp::PlateNetwork>);
static_assert (std::is_nothrow_move_constructible_v<dsp::HallNetwork> && std::is_nothrow_move_assignable_v<dsp::HallNetwork>);

bool ReverbFx::isPlateType (float typeValue) noexcept
{
    // The self-comparison is false for NaN, which therefore counts as hall. Rounding puts 0.4 with
    // the plate and 0.5 with the hall.
    return typeValue == typeValue && std::round (typeValue) == 0.0f;
}

// Only the flags change here; buffers follow at the next prepare. At least one flag ends up true,
// whatever the type value.
void ReverbFx::limitStorageTo (const float* values, std::span<const int32_t> movedParams)
{
    // A type that is moved during playback can land on either network, so both are kept.
    const bool typeMoves = std::find (movedParams.begin(), movedParams.end(), (int32_t) ReverbParam::type) != movedParams.end();
    const bool plateType = isPlateType (values[ReverbParam::type]);
    plateHeld = typeMoves || plateType;
    hallHeld = typeMoves || ! plateType;
}

bool ReverbFx::holdsStorageFor (int paramIndex, float value) const noexcept
{
    if (paramIndex != ReverbParam::type)
        return true;
    return isPlateType (value) ? plateHeld : hallHeld;
}

void ReverbFx::takeStorageFrom (FxModule& other) noexcept
{
    auto* from = dynamic_cast<ReverbFx*> (&other);
    // The networks are set up for a sample rate, so they are exchanged only between instances
    // running at the same one.
    if (from == nullptr || from == this || from->sampleRate != sampleRate)
        return;
    if (! plateHeld && from->plateHeld)
    {
        // The swap hands this instance's unheld network to the other one, and the flags travel
        // with the buffers so that each still describes what its owner has.
        std::swap (plate, from->plate);
        plateHeld = true;
        from->plateHeld = false;
    }
    if (! hallHeld && from->hallHeld)
    {
        std::swap (hall, from->hall);
        hallHeld = true;
        from->hallHeld = false;
    }
}

void ReverbFx::prepare (int maxBlock, double rate)
{
    sampleRate = rate;
    // A network left out gives its buffers back (a set-up network left from an earlier prepare).
    if (plateHeld)
        plate.setup (sampleRate);
    else
        plate = dsp::PlateNetwork {};
    if (hallHeld)
        hall.setup (sampleRate);
    else
        hall = dsp::HallNetwork {};
    // A quarter of a second plus four samples, for example 12004 at 48 kHz.
    const auto len = (size_t) ((int) (0.25 * sampleRate) + 4);
    preDelayL.assign (len, 0.0f);
    preDelayR.assign (len, 0.0f);
    // process advances by blockSize, so a size of zero would keep its loop from ever ending.
    blockSize = std::max (1, maxBlock);
    wetL.assign ((size_t) blockSize, 0.0f);
    wetR.assign ((size_t) blockSize, 0.0f);
    fadeL.assign ((size_t) blockSize, 0.0f);
    fadeR.assign ((size_t) blockSize, 0.0f);
    reset();
}

void ReverbFx::reset()
{
    crossfadeCountdown = 0;
    // Makes the next chunk adopt its type directly, without a crossfade.
    firstBlock = true;
    plate.reset();
    hall.reset();
    std::fill (preDelayL.begin(), preDelayL.end(), 0.0f);
    std::fill (preDelayR.begin(), preDelayR.end(), 0.0f);
    preDelayWrite = 0;
}

// Finds the table segment around the size and interpolates in dB. For the plate at size 0.46, t is
// 0.14 / 0.28 = 0.5, the level is -0.95 dB and the gain about 2.69.
float ReverbFx::wetGain (bool plateType, float size) noexcept
{
    static constexpr float sizes[4] = { 0.0f, 0.32f, 0.6f, 1.0f };
    static constexpr float plateDb[4] = { -3.0f, -0.9f, -1.0f, -0.3f };
    static constexpr float hallDb[4] = { -1.0f, -2.6f, -4.0f, -4.5f };
    const float* db = plateType ? plateDb : hallDb;
    float level;
    // Written as a negation so that NaN takes the first entry too, along with sizes of zero or
    // less.
    if (! (size > sizes[0]))
        level = db[0];
    else if (size >= sizes[3])
        level = db[3];
    else
    {
        int k = 0;
        // Stops at the last segment at the latest, because sizes from 1 up were handled above.
        while (size > sizes[k + 1])
            ++k;
        const float t = (size - sizes[k]) / (sizes[k + 1] - sizes[k]);
        level = db[k] + t * (db[k + 1] - db[k]);
    }
    if (level <= -59.9f)
        return 0.0f;
    return 3.0f * std::pow (10.0f, level / 20.0f);
}

void ReverbFx::processNetwork (bool plateType, float* left, float* right, int numSamples, const float* params) noexcept
{
    if (plateType)
        plate.process (left, right, numSamples, params);
    else
        hall.process (left, right, numSamples, params);
}

int ReverbFx::holdSamples() const noexcept
{
    int hallTrip = 0, plateTrip = 0;
    for (int i = 0; i < dsp::HallNetwork::lineCount; ++i)
        hallTrip = std::max (hallTrip, (int) std::lround (hall.lineSeconds (i) * sampleRate));
    for (int i = 0; i < 4; ++i)
    {
        hallTrip += hall.inputAllPassDelay (i);
        plateTrip += plate.diffuserDelay (i);
    }
    for (int h = 0; h < 2; ++h)
        plateTrip += (int) std::ceil (plate.modulatedAllPassNominal (h) + plate.modulatedAllPassDepth (h))
                     + plate.firstDelayNominal (h) + (int) std::ceil (plate.firstDelayDepth (h))
                     + plate.secondAllPassDelay (h) + plate.secondDelayLength (h);
    // The network that does not play starts from silence when it plays again; while the type's
    // crossfade runs (or before the first block says which plays) both count.
    const bool both = firstBlock || crossfadeCountdown > 0;
    const int trip = both ? std::max (hallTrip, plateTrip) : (isPlatePlaying ? plateTrip : hallTrip);
    // Modulated reads reach a little past their nominal lengths: a millisecond covers every depth.
    const int margin = (int) (0.001 * sampleRate) + 8;
    // Counts the whole ring rather than the current pre-delay, so the result holds for any setting
    // of that control.
    return preDelayLength() + trip + margin;
}

void ReverbFx::skip (int numSamples) noexcept
{
    // Until a first chunk has run, isPlatePlaying does not yet say which network to move on.
    if (firstBlock || preDelayL.empty())
        return;
    if (isPlatePlaying)
        plate.skip (numSamples);
    else
        hall.skip (numSamples);
}

void ReverbFx::process (float* left, float* right, int numSamples, const float* params, double bpm)
{
    juce::ignoreUnused (bpm);
    if (preDelayL.empty())
        return;
    for (int done = 0; done < numSamples;)
    {
        // The scratch buffers hold blockSize samples, so longer blocks are cut into pieces.
        const int n = std::min (blockSize, numSamples - done);
        processChunk (left + done, right + done, n, params);
        done += n;
    }
}

void ReverbFx::processChunk (float* left, float* right, int n, const float* params) noexcept
{
    // A type whose network is not held (an edit that did not make room for it first) goes on with
    // the network that is.
    const bool isPlate = isPlateType (params[ReverbParam::type]) ? plateHeld : ! hallHeld;
    const int fadeLength = (int) (0.06 * sampleRate);
    if (firstBlock)
    {
        firstBlock = false;
        isPlatePlaying = isPlate;
    }
    else if (isPlate != isPlatePlaying)
    {
        isPlatePlaying = isPlate;
        if (isPlate)
            plate.reset();
        else
            hall.reset();
        // The incoming network was just cleared, so no old tail returns, while the outgoing one
        // keeps its state and rings out over the fade, 2880 samples at 48 kHz.
        crossfadeCountdown = fadeLength;
    }

    const int len = (int) preDelayL.size();
    const double delayed = (double) params[ReverbParam::predelay] * 0.001 * sampleRate;
    // NaN becomes no delay, since converting it to int would be undefined. The upper limit is len
    // - 1 because a distance of len would wrap onto the sample just written.
    const int gap = delayed == delayed ? (int) std::clamp (delayed, 0.0, (double) (len - 1)) : 0;
    if (gap + n <= len)
    {
        // No sample of the chunk reads a place that a later sample of it writes: all writes
        // first, then all reads, a run at a time between the ends of the ring.
        int at = preDelayWrite;
        for (int done = 0; done < n;)
        {
            const int m = std::min (n - done, len - at);
            std::copy (left + done, left + done + m, preDelayL.begin() + at);
            std::copy (right + done, right + done + m, preDelayR.begin() + at);
            done += m;
            at = at + m == len ? 0 : at + m;
        }
        // preDelayWrite still marks the start of this chunk. With len 12004, a write position of
        // 100 and a gap of 960, reading starts at -860 + 12004 = 11144.
        int from = preDelayWrite - gap;
        if (from < 0)
            from += len;
        for (int done = 0; done < n;)
        {
            const int m = std::min (n - done, len - from);
            std::copy (preDelayL.begin() + from, preDelayL.begin() + from + m, wetL.begin() + done);
            std::copy (preDelayR.begin() + from, preDelayR.begin() + from + m, wetR.begin() + done);
            done += m;
            from = from + m == len ? 0 : from + m;
        }
        preDelayWrite = at;
    }
    else
    {
        // With a gap this long, writing the chunk first would overwrite samples still to be read,
        // so each read happens before the next write.
        for (int i = 0; i < n; ++i)
        {
            preDelayL[(size_t) preDelayWrite] = left[i];
            preDelayR[(size_t) preDelayWrite] = right[i];
            int r = preDelayWrite - gap;
            if (r < 0)
                r += len;
            wetL[(size_t) i] = preDelayL[(size_t) r];
            wetR[(size_t) i] = preDelayR[(size_t) r];
            preDelayWrite = preDelayWrite + 1 == len ? 0 : preDelayWrite + 1;
        }
    }

    const bool fading = crossfadeCountdown > 0;
    if (fading)
    {
        // The networks work in place, so the outgoing one needs its own copy of the delayed input
        // before wetL and wetR are overwritten.
        std::copy (wetL.begin(), wetL.begin() + n, fadeL.begin());
        std::copy (wetR.begin(), wetR.begin() + n, fadeR.begin());
    }

    processNetwork (isPlatePlaying, wetL.data(), wetR.data(), n, params);
    const float size = params[ReverbParam::size];
    const float gain = wetGain (isPlatePlaying, size);
    float oldGain = 0.0f;
    if (fading)
    {
        processNetwork (! isPlatePlaying, fadeL.data(), fadeR.data(), n, params);
        oldGain = wetGain (! isPlatePlaying, size);
    }

    const float mix = params[ReverbParam::mix];
    const float fadeDivisor = (float) std::max (1, fadeLength);
    for (int i = 0; i < n; ++i)
    {
        float wl = wetL[(size_t) i] * gain;
        float wr = wetR[(size_t) i] * gain;
        if (crossfadeCountdown > 0)
        {
            // The old network's weight falls linearly, to half at 1440 of 2880 remaining, while
            // the new one plays at full gain from the start. Counting per sample lets the fade end
            // in the middle of a chunk.
            const float k = oldGain * (float) crossfadeCountdown / fadeDivisor;
            wl += fadeL[(size_t) i] * k;
            wr += fadeR[(size_t) i] * k;
            --crossfadeCountdown;
        }
        left[i] += mix * (wl - left[i]);
        right[i] += mix * (wr - right[i]);
    }
}
} // namespace kt
