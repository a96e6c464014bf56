#pragma once

#include "plugin/BlockPeaks.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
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

// The last seconds of output and one record per block, so that a capture can be written when
// the audio misbehaves. The audio thread fills it; the timer on the message thread turns a
// problem it raised into a capture.
//
// The output is kept as the 24-bit samples output.wav holds (three bytes each, the left and
// right of a frame side by side), converted as the WAV writer converts floats: a capture writes
// the same file as if the floats had been kept, in three quarters of the memory. The rings are
// made only while captures are switched on (the file "enabled" in the diagnostics folder), as
// nothing reads them otherwise; problems are still detected and raised without them.
class ProblemRecorder
{
public:
    static constexpr int ringSeconds = 12;
    static constexpr size_t statsSlots = 4096;
    static constexpr size_t bytesPerFrame = 6;

    ProblemRecorder();
    ~ProblemRecorder();

    //==============================================================================
    // Message thread or the host's preparing thread, no block running: the rate of the blocks to
    // come. Forgets the recorded output and blocks; makes rings for the new rate when
    // `withRings`, drops them otherwise.
    void prepare (double newSampleRate, bool withRings);

    // Message thread, blocks may be running: makes the rings when the recorder is prepared and
    // has none (captures were switched on). The audio thread fills them from its next block.
    // They stay until the next prepare, as the audio thread may be writing them.
    void makeRings();

    // Message thread, each timer tick: makes the rings once captures are switched on, and turns
    // the pending problem into a capture in `folder` 2 s after the tick that first saw it (so
    // that the capture holds what followed), at most once every 5 minutes and only while
    // captures are switched on. The problem is cleared either way.
    void timerTick (double nowMs, const juce::File& folder);

    //==============================================================================
    // Audio thread: one rendered block and its record, whose counts and engine peaks the caller
    // filled; the recorder adds the time, the gap since the last block (`nowMicroseconds` is a
    // monotonic clock), the length and the peak. Raises the block's problem, if any.
    // `nowMicroseconds` may be `unread` for a block the caller did not time: its gap is then
    // measured with the next reading's, against the time all the blocks in between should take.
    void pushBlock (const float* left, const float* right, int numSamples, BlockStats record,
                    int64_t nowMicroseconds) noexcept;
    // Audio thread: the same, with the block's peaks already measured by measureBlockPeaks (the
    // processor measures them once, for the meters too).
    void pushBlock (const float* left, const float* right, int numSamples, const BlockPeaks& peaks, BlockStats record,
                    int64_t nowMicroseconds) noexcept;

    // The `nowMicroseconds` of a block whose end the caller did not read from the clock.
    static constexpr int64_t unread = std::numeric_limits<int64_t>::min();
    // Audio thread: a block of exact silence with no reading of the clock (pushBlock with zero peaks
    // and `unread`), `blowUps` the engine's count. While no rings keep records it only counts the
    // block and looks for a new blow-up: no record is made.
    void pushSilence (const float* left, const float* right, int numSamples, int32_t blowUps) noexcept;

    // Any thread: stores the text as the pending problem unless one is already pending.
    void raise (const char* text) noexcept;
    // Any thread: the pending problem, or null.
    const char* pendingProblem() const noexcept { return trigger.load(); }

    //==============================================================================
    // Message thread, read only (a capture); blocks may be running, so the newest samples and
    // records may be a block apart.
    bool isPrepared() const noexcept { return prepared.load(); }
    bool hasRings() const noexcept { return rings.load() != nullptr; }
    double recordedSampleRate() const noexcept { return sampleRate.load(); }
    // Frames of the output ring; 0 without rings.
    size_t ringFrames() const noexcept;
    // The ring position of the oldest frame: the next one the audio thread writes.
    size_t oldestFrame() const noexcept;
    // `count` frames from ring position `position` on, wrapping, as 24-bit samples in the top
    // bits of 32-bit integers (the form JUCE's writers take). Zeros without rings.
    void readFrames (size_t position, int count, int32_t* left, int32_t* right) const noexcept;
    // The records from the oldest slot to the newest; slots never written have 0 samples.
    BlockStats blockFromOldest (size_t index) const noexcept;
    // Samples of every block recorded so far (a prepare does not reset it).
    int64_t samplesRecorded() const noexcept { return recordedSamples.load(); }
    // Records written since the last prepare, up to statsSlots.
    size_t blocksKept() const noexcept;

    // The 24-bit sample a float becomes in output.wav, in the top bits of a 32-bit integer;
    // non-finite values become 0.
    static int32_t toWavSample (float value) noexcept;

private:
    struct Rings;
    // The recorded peak of a block: the largest magnitude of a frame whose sum is finite, and 99
    // when some frame's sum is not.
    static float recordedPeak (const float* left, const float* right, int numSamples, const BlockPeaks& peaks) noexcept;
    void storeSamples (Rings& r, const float* left, const float* right, int numSamples) noexcept;
    // Audio thread: the gap between blocks (ms) past which a block of this length counts as a dropout.
    double dropoutGapMs (int numSamples, double rate) noexcept;

    // Message thread and the preparing thread (never the audio thread): who makes and drops rings.
    std::mutex ringsOwner;
    std::unique_ptr<Rings> ownedRings;

    // Written by prepare and makeRings, read by the audio thread at each block.
    std::atomic<Rings*> rings { nullptr };
    std::atomic<bool> prepared { false };
    std::atomic<double> sampleRate { 48000.0 };

    // Audio thread (reset by prepare): the clock of the last block and the blow-up count when the
    // last problem was chosen. The sample count is read by captures.
    int64_t lastTicks = 0;
    int lastBlowUps = 0;
    std::atomic<int64_t> recordedSamples { 0 };
    // Audio thread: the samples of the blocks pushed unread since the last reading.
    int64_t unreadSamples = 0;
    // Audio thread: the dropout gap for the last block length and rate (dropoutGapMs).
    int dropoutSamples = -1;
    double dropoutRate = 0.0;
    double dropoutLimitMs = 0.0;

    // Any thread: the pending problem, one of the problemText texts.
    std::atomic<const char*> trigger { nullptr };

    // Message thread (the timer).
    double triggerSeenAt = 0.0;
    double lastCaptureAt = -1.0e9;

    JUCE_DECLARE_NON_COPYABLE (ProblemRecorder)
};

// "Diagnostics" in the product folder of the user's documents folder.
juce::File diagnosticsFolder();
// The same inside a documents folder already looked up.
juce::File diagnosticsFolder (const juce::File& documents);
// Whether captures are switched on: the file "enabled" in `folder`.
bool capturesSwitchedOn (const juce::File& folder);

// Message thread: writes one capture (output.wav, blocks.csv, what happened.txt) into a new
// folder of `folder` named by the local time, after pruning older captures.
void captureProblem (const ProblemRecorder& recorder, const juce::String& triggerText, const juce::File& folder);
void captureProblem (const ProblemRecorder& recorder, const juce::String& triggerText);

// Message thread: the contents of blocks.csv and of "what happened.txt" for a recorder.
juce::String blocksCsvText (const ProblemRecorder& recorder);
juce::String whatHappenedText (const ProblemRecorder& recorder, const juce::String& triggerText);
} // namespace kt
