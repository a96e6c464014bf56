#pragma once

#include "engine/OfflineRender.h"

#include <juce_core/juce_core.h>

namespace kt
{
// Gated level (dB) and peak (dBFS) of a render.
struct RenderLevel
{
    double level = -140.0;
    double heard = -140.0; // the same level with what lies above 12 kHz rolled off
    double peak = -140.0;
};

// Mean squares over 400 ms windows, gated 20 dB below the loudest window (also of the render
// low-passed at 12 kHz: the heard level); peak over the whole render.
RenderLevel measureRenderLevel (const OfflineRender& render);

// Perceived loudness of a render in LUFS, as broadcast meters give it: both channels K-weighted
// (a high shelf of +4 dB above about 1.7 kHz and a high-pass near 38 Hz), mean squares over 400 ms
// blocks every 100 ms, blocks under -70 LUFS dropped, then blocks more than 10 LU under the
// average of the rest dropped. -70 when nothing passes the gates.
double measureLoudness (const OfflineRender& render);

// A report object; its property "max_rms_dbfs" holds the loudest 20 ms level in dBFS (0.1 dB steps).
juce::var analyseRender (const OfflineRender& render);

// Correction in dB to add to the proposed patch's master gain so it keeps the current patch's level
// (0 when nothing can be said). Both arguments are patch documents.
double measureLevelHeadroom (const juce::var& current, const juce::var& proposed, double allowanceDb);

// Correction in dB (0 or negative) that brings a hotter proposal down to the current patch's peak.
double measureLevelDrop (const juce::var& current, const juce::var& proposed);
} // namespace kt
