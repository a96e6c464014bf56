#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace kt
{
// One rendered audio block, one line of blocks.csv.
struct BlockStats
{
    double timeS = 0.0;
    double gapMs = 0.0;
    int32_t samples = 0; // 0: the slot was never written
    int32_t voices = 0;
    int32_t notesDown = 0;
    int32_t blowUps = 0;
    float peak = 0.0f;
    float load = 0.0f;
    float voicePeak = 0.0f;
    float voicesSum = 0.0f;
    std::array<float, 6> afterFx {};
    float beforeLimiter = 0.0f;
};

// The texts a block can raise as the pending problem.
namespace problemText
{
extern const char* const loudWithoutVoices;
extern const char* const nonFinite;
extern const char* const dropout;
} // namespace problemText

// The last seconds of output and one record per block, kept in preallocated memory so that
// a capture can be written when the audio misbehaves.
struct ProblemRecorder
{
    static constexpr int ringSeconds = 12;
    static constexpr size_t statsSlots = 4096;

    double sampleRate = 48000.0;
    std::vector<float> left, right;
    size_t writePos = 0;
    std::array<BlockStats, statsSlots> blocks {};
    size_t nextBlock = 0;
    int64_t samplesRecorded = 0;
    int64_t lastTicks = 0;
    int lastBlowUps = 0;
    std::atomic<const char*> trigger { nullptr };
    double triggerSeenAt = 0.0;
    double lastCaptureAt = -1.0e9;

    // Sizes the rings for the new rate (message thread, no block running).
    void prepare (double newSampleRate);

    bool isPrepared() const noexcept { return ! left.empty(); }

    // Stores the text as the pending problem unless one is already pending.
    void raise (const char* text) noexcept;
};

// "Diagnostics" in the product folder of the user's documents folder.
juce::File diagnosticsFolder();

// Writes one capture (output.wav, blocks.csv, what happened.txt) into a new folder of
// `folder` named by the local time, after pruning older captures.
void captureProblem (const ProblemRecorder& recorder, const juce::String& triggerText, const juce::File& folder);
void captureProblem (const ProblemRecorder& recorder, const juce::String& triggerText);

// The contents of blocks.csv and of "what happened.txt" for a recorder.
juce::String blocksCsvText (const ProblemRecorder& recorder);
juce::String whatHappenedText (const ProblemRecorder& recorder, const juce::String& triggerText);
} // namespace kt
