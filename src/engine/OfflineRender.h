#pragma once

#include "patch/Patch.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace kt
{
// One note of a preview phrase; times in beats from the phrase start.
struct PreviewNote
{
    double start = 0.0;
    double length = 0.0;
    int32_t note = 0;
    float velocity = 0.0f;
};

// The result of one offline render.
struct OfflineRender
{
    juce::AudioBuffer<float> audio; // two channels, every rendered sample
    double sampleRate = 0.0;
    std::vector<PreviewNote> notes; // the phrase that was played
    double tempo = 120.0;           // beats per minute
    float maxReduction = 0.0f;      // the limiter's largest gain reduction, dB
    bool stopped = false;           // the render was given up before its end (see `stop` below)
};

// Told after each block of an offline render how hot its output has run so far: the largest
// sample magnitude and the limiter's deepest reduction in dB, both since the render started (so
// neither ever falls). Called on the rendering thread.
using RenderProgress = std::function<void (float peak, float maxReduction)>;

// The phrase that the preview settings choose (styles 0..8; any other style gives none).
std::vector<PreviewNote> buildPreviewPhrase (const PreviewSettings& preview);

// Renders the patch's preview phrase at the preview's tempo.
OfflineRender renderPreviewPhrase (const Patch& patch, const PreviewSettings& preview, double sampleRate,
                                   const std::atomic<bool>* stop = nullptr, const RenderProgress& progress = {});

// Plays the notes through a fresh engine in blocks of 256 samples. Not for the audio thread.
// When `stop` is given and turns true (from another thread), the render ends after the block in
// hand and comes back shortened, with `stopped` set: a render started in case it is needed.
// `progress`, when given, hears after every block how hot the render runs.
OfflineRender renderOffline (const Patch& patch, std::vector<PreviewNote> notes, double tempo, double sampleRate,
                             const std::atomic<bool>* stop = nullptr, const RenderProgress& progress = {});

// Engines loaded by offline renders since the program started, on every thread: what the level
// checks cost, for the tests and the evaluation program to count.
std::uint64_t offlineEngineLoads() noexcept;
} // namespace kt
