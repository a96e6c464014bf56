/*
 * Keeps the last 12 seconds of output and one record per audio block, and writes them to disk when
 * a block looks wrong. The audio thread pushes blocks in; each is judged, stored if there are
 * rings, and may put a problem text into a single atomic slot. The message thread's timer polls
 * that slot, waits for the aftermath to be recorded and then writes a capture folder from the
 * rings. A mutex settles who makes or drops the rings, while the audio thread takes no lock and
 * sees them only through an atomic pointer. prepare must come first, as makeRings does nothing
 * before it.
 */
#include "plugin/ProblemRecorder.h"
#include "plugin/PatchLibrary.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

namespace kt
{
namespace problemText
{
// The pending problem is kept as a bare pointer to one of these, so a text passed to raise must
// outlive the recorder's use of it, as string literals do.
const char* const loudWithoutVoices = "loud output with no voice playing";
const char* const nonFinite = "a voice or an effect went NaN / infinite";
const char* const dropout = "audio dropout (the audio thread was late)";
} // namespace problemText

// The rings the audio thread fills: made off the audio thread, whole, before it sees them.
struct ProblemRecorder::Rings
{
    // The zero bytes read back as silence, so a capture taken before the ring has filled once
    // starts with silent frames.
    explicit Rings (size_t frameCount) : frames (frameCount), audio (frameCount * bytesPerFrame, 0) {}

    const size_t frames;
    // Frame after frame, left then right, three little-endian bytes per sample.
    std::vector<uint8_t> audio;
    // Value-initialised, so each slot starts with 0 samples, the mark by which blocksCsvText skips
    // slots that were never written.
    std::array<BlockStats, statsSlots> blocks {};
    // Audio thread writes, captures read.
    std::atomic<size_t> writePos { 0 };
    // Counts on without wrapping to the ring size; the slot is this count modulo statsSlots, so
    // record 4097 goes to slot 1 (counting from 0).
    std::atomic<uint64_t> records { 0 };
};

// Defined here, where Rings is a complete type: the unique_ptr member cannot destroy a type that
// is only declared in the header.
ProblemRecorder::ProblemRecorder() = default;
ProblemRecorder::~ProblemRecorder() = default;

void ProblemRecorder::prepare (double newSampleRate, bool withRings)
{
    const std::lock_guard<std::mutex> owner (ringsOwner);
    sampleRate.store (newSampleRate);
    // The shared pointer is cleared before the rings are freed, so it never points at freed
    // memory.
    rings.store (nullptr);
    ownedRings.reset();
    // At 48000 Hz this makes 576000 frames of 6 bytes, about 3.5 MB.
    if (withRings)
        ownedRings = std::make_unique<Rings> ((size_t) (newSampleRate * ringSeconds));
    rings.store (ownedRings.get(), std::memory_order_release);
    // Zero means no reading yet: the first timed block after a prepare gets a gap of 0 instead of
    // one that spans the pause.
    lastTicks = 0;
    unreadSamples = 0;
    prepared.store (true);
}

void ProblemRecorder::makeRings()
{
    // The mutex is not recursive, so timerTick has to call this before it takes the lock for a
    // capture.
    const std::lock_guard<std::mutex> owner (ringsOwner);
    // Checked again under the lock, as a prepare on the host's thread may have made rings since
    // the caller looked. Replacing existing ones would free memory the audio thread may be
    // writing.
    if (! prepared.load() || ownedRings != nullptr)
        return;
    ownedRings = std::make_unique<Rings> ((size_t) (sampleRate.load() * ringSeconds));
    // The release store pairs with the acquire load in pushBlock: an audio thread that sees the
    // pointer also sees the finished rings behind it.
    rings.store (ownedRings.get(), std::memory_order_release);
}

void ProblemRecorder::timerTick (double nowMs, const juce::File& folder)
{
    constexpr double captureDelayMs = 2000.0;
    constexpr double capturePauseMs = 300000.0;

    // The file lookup comes last, so the disk is not asked on each tick once rings exist.
    if (isPrepared() && ! hasRings() && capturesSwitchedOn (folder))
        makeRings();

    const char* text = trigger.load();
    if (text == nullptr)
        return;
    // Zero stands for "no problem seen yet". A problem first seen at tick time 10000 is only noted
    // here; the first tick at 12000 or later goes on to the capture.
    if (triggerSeenAt == 0.0)
    {
        triggerSeenAt = nowMs;
        return;
    }
    if (nowMs - triggerSeenAt < captureDelayMs)
        return;

    triggerSeenAt = 0.0;
    // A problem that comes too soon after the last capture is dropped, not postponed. The start
    // value of lastCaptureAt lies far in the past, so the first problem is not held back by the
    // pause.
    if (nowMs - lastCaptureAt > capturePauseMs && capturesSwitchedOn (folder))
    {
        lastCaptureAt = nowMs;
        // Held so that a host preparing on its own thread cannot drop the rings being written out.
        const std::lock_guard<std::mutex> owner (ringsOwner);
        captureProblem (*this, juce::String (text), folder);
    }
    // Cleared last: while a capture is being written the slot stays taken, so problems raised in
    // that time are discarded and do not start another one.
    trigger.exchange (nullptr);
}

int32_t ProblemRecorder::toWavSample (float value) noexcept
{
    // As JUCE's writers turn floats into integers, keeping the 24 bits a 24-bit file stores.
    if (! std::isfinite (value))
        return 0;
    // Worked out in double, because a float cannot hold 2147483647 exactly and would round it up
    // past the integer range.
    const double sample = value;
    int32_t full;
    if (sample <= -1.0)
        full = std::numeric_limits<int32_t>::min();
    else if (sample >= 1.0)
        full = std::numeric_limits<int32_t>::max();
    else
        full = juce::roundToInt ((double) std::numeric_limits<int32_t>::max() * sample);
    // Clears the low byte that storeSample does not keep. Full scale, 0x7fffffff, becomes
    // 0x7fffff00.
    return (int32_t) ((uint32_t) full & 0xffffff00u);
}

namespace
{
void storeSample (uint8_t* to, int32_t sample) noexcept
{
    // Shifted as unsigned, so the sign bit moves like any other. 0x7fffff00 is stored as the bytes
    // ff ff 7f.
    const auto bits = (uint32_t) sample;
    to[0] = (uint8_t) (bits >> 8);
    to[1] = (uint8_t) (bits >> 16);
    to[2] = (uint8_t) (bits >> 24);
}

int32_t loadSample (const uint8_t* from) noexcept
{
    // The inverse of storeSample: ff ff 7f gives 0x7fffff00 again. The casts keep the top byte
    // from being shifted into the sign bit of an int.
    return (int32_t) (((uint32_t) from[0] << 8) | ((uint32_t) from[1] << 16) | ((uint32_t) from[2] << 24));
}
} // namespace

void ProblemRecorder::storeSamples (Rings& r, const float* left, const float* right, int numSamples) noexcept
{
    // Relaxed is enough here, as only the audio thread writes this position.
    size_t pos = r.writePos.load (std::memory_order_relaxed);
    uint8_t* audio = r.audio.data();
    for (int i = 0; i < numSamples; ++i)
    {
        uint8_t* frame = audio + pos * bytesPerFrame;
        storeSample (frame, toWavSample (left[i]));
        storeSample (frame + 3, toWavSample (right[i]));
        pos = pos + 1 >= r.frames ? 0 : pos + 1;
    }
    // Published once, after the whole block, so a reader that sees the new position also sees the
    // frames before it.
    r.writePos.store (pos, std::memory_order_release);
}

float ProblemRecorder::recordedPeak (const float* left, const float* right, int numSamples,
                                     const BlockPeaks& peaks) noexcept
{
    if (peaks.finite)
        return juce::jmax (peaks.left, peaks.right);
    // Rare: the frames that are not finite count as 99, the others by their larger magnitude.
    float peak = 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        const float l = left[i];
        const float r = right[i];
        // One test covers both channels: a NaN or infinity on either side makes the sum
        // non-finite, and opposite infinities add up to NaN.
        const float pairPeak = std::isfinite (l + r) ? juce::jmax (std::abs (l), std::abs (r)) : 99.0f;
        peak = juce::jmax (peak, pairPeak);
    }
    return peak;
}

void ProblemRecorder::pushBlock (const float* left, const float* right, int numSamples, BlockStats record,
                                 int64_t nowMicroseconds) noexcept
{
    pushBlock (left, right, numSamples, measureBlockPeaks (left, right, numSamples), record, nowMicroseconds);
}

void ProblemRecorder::pushBlock (const float* left, const float* right, int numSamples, const BlockPeaks& peaks,
                                 BlockStats record, int64_t nowMicroseconds) noexcept
{
    const float peak = recordedPeak (left, right, numSamples, peaks);

    const bool read = nowMicroseconds != unread;
    // Microseconds to milliseconds. An unread block, or the first reading after a prepare, has a
    // gap of 0 and so cannot count as a dropout.
    const double gapMs = read && lastTicks != 0 ? (double) (nowMicroseconds - lastTicks) / 1000.0 : 0.0;
    const double rate = sampleRate.load (std::memory_order_relaxed);
    // A reading after unread blocks spans them too: their own length is allowed on top of this block's.
    double carriedMs = 0.0;
    if (! read)
    {
        unreadSamples += numSamples;
    }
    else
    {
        lastTicks = nowMicroseconds;
        // Three unread blocks of 480 samples at 48000 Hz add 30 ms to the gap this reading may
        // have.
        if (unreadSamples > 0)
            carriedMs = (double) unreadSamples * 1000.0 / rate;
        unreadSamples = 0;
    }
    const auto samplesBefore = recordedSamples.load (std::memory_order_relaxed);

    record.gapMs = gapMs;
    record.samples = numSamples;
    record.peak = peak;

    // Loaded once and used for the whole block, so rings that appear in the middle of it are
    // filled from the next one.
    if (auto* r = rings.load (std::memory_order_acquire))
    {
        // Only a kept record shows its time: without rings no division for it.
        record.timeS = (double) samplesBefore / rate;
        storeSamples (*r, left, right, numSamples);
        const auto written = r->records.load (std::memory_order_relaxed);
        // The record goes in before the count is raised, so a reader that sees the new count finds
        // the record complete.
        r->blocks[(size_t) (written % statsSlots)] = record;
        r->records.store (written + 1, std::memory_order_release);
    }
    // A plain load and store do instead of an atomic add, since the audio thread is the only
    // writer.
    recordedSamples.store (samplesBefore + numSamples, std::memory_order_relaxed);

    const char* text = nullptr;
    // The first match wins. A blow-up is any change of the engine's count since the last problem,
    // not just a rise.
    if (peak > 0.5f && record.voices == 0 && record.notesDown == 0)
        text = problemText::loudWithoutVoices;
    else if (record.blowUps != lastBlowUps)
        text = problemText::nonFinite;
    else if (read && gapMs > dropoutGapMs (numSamples, rate) + carriedMs)
        text = problemText::dropout;

    if (text != nullptr)
    {
        // Taken over whichever text was chosen, so a blow-up in a block reported as loud is not
        // raised again by the next block.
        lastBlowUps = record.blowUps;
        raise (text);
    }
}

void ProblemRecorder::pushSilence (const float* left, const float* right, int numSamples, int32_t blowUps) noexcept
{
    // With rings the silent block still needs its record and its frames, or the sound and the
    // times in a capture would not line up.
    if (rings.load (std::memory_order_acquire) != nullptr)
    {
        BlockStats record;
        record.blowUps = blowUps;
        pushBlock (left, right, numSamples, BlockPeaks {}, record, unread);
        return;
    }
    // What pushBlock does for such a block without rings: silence is never loud, and an unread block
    // has no gap of its own.
    unreadSamples += numSamples;
    recordedSamples.store (recordedSamples.load (std::memory_order_relaxed) + numSamples, std::memory_order_relaxed);
    if (blowUps != lastBlowUps)
    {
        lastBlowUps = blowUps;
        raise (problemText::nonFinite);
    }
}

double ProblemRecorder::dropoutGapMs (int numSamples, double rate) noexcept
{
    // Blocks keep their length and rate for long runs: worked out again only when either changes.
    if (numSamples != dropoutSamples || rate != dropoutRate)
    {
        dropoutSamples = numSamples;
        dropoutRate = rate;
        // Four block lengths plus 20 ms: 480 samples at 48000 Hz last 10 ms, so the limit is 60
        // ms. The fixed part keeps very short blocks from tripping on ordinary jitter.
        dropoutLimitMs = 4.0 * ((double) numSamples * 1000.0 / rate) + 20.0;
    }
    return dropoutLimitMs;
}

void ProblemRecorder::raise (const char* text) noexcept
{
    const char* expected = nullptr;
    // Swaps only when the slot is null, so the first problem stays until timerTick clears it and
    // later ones are lost meanwhile.
    trigger.compare_exchange_strong (expected, text);
}

size_t ProblemRecorder::ringFrames() const noexcept
{
    const auto* r = rings.load (std::memory_order_acquire);
    return r != nullptr ? r->frames : 0;
}

size_t ProblemRecorder::oldestFrame() const noexcept
{
    const auto* r = rings.load (std::memory_order_acquire);
    return r != nullptr ? r->writePos.load (std::memory_order_acquire) : 0;
}

void ProblemRecorder::readFrames (size_t position, int count, int32_t* left, int32_t* right) const noexcept
{
    const auto* r = rings.load (std::memory_order_acquire);
    // The test for an empty ring also keeps the modulo below from dividing by zero.
    if (r == nullptr || r->frames == 0)
    {
        std::fill (left, left + count, 0);
        std::fill (right, right + count, 0);
        return;
    }
    // Callers may pass a position past the end: in a ring of 576000 frames, 600000 reads from
    // 24000.
    size_t pos = position % r->frames;
    for (int i = 0; i < count; ++i)
    {
        const uint8_t* frame = r->audio.data() + pos * bytesPerFrame;
        left[i] = loadSample (frame);
        right[i] = loadSample (frame + 3);
        pos = pos + 1 >= r->frames ? 0 : pos + 1;
    }
}

BlockStats ProblemRecorder::blockFromOldest (size_t index) const noexcept
{
    const auto* r = rings.load (std::memory_order_acquire);
    if (r == nullptr)
        return {};
    // The slot to be written next holds the oldest record. After 5000 records that is slot 904,
    // and index 4095 gives the newest, slot 903.
    const auto next = (size_t) (r->records.load (std::memory_order_acquire) % statsSlots);
    return r->blocks[(next + index) % statsSlots];
}

size_t ProblemRecorder::blocksKept() const noexcept
{
    const auto* r = rings.load (std::memory_order_acquire);
    return r != nullptr ? (size_t) std::min<uint64_t> (r->records.load(), statsSlots) : 0;
}

bool capturesSwitchedOn (const juce::File& folder)
{
    // Only its existence counts, not its contents, so captures can be switched while the plug-in
    // runs.
    return folder.getChildFile ("enabled").exists();
}

juce::File diagnosticsFolder()
{
    return diagnosticsFolder (documentsFolder());
}

juce::File diagnosticsFolder (const juce::File& documents)
{
    return documents.getChildFile ("MARLIN").getChildFile ("Diagnostics");
}

namespace
{
constexpr const char* lineEnd = "\r\n";

juce::String fixed (double value, int decimals)
{
    return juce::String (value, decimals);
}

// General notation, at most six significant digits, no trailing zeros.
juce::String general (double value)
{
    std::ostringstream out;
    // The classic locale keeps a decimal comma or digit grouping of the global locale out of the
    // text.
    out.imbue (std::locale::classic());
    out << value;
    return juce::String (out.str());
}

void pruneCaptures (const juce::File& folder)
{
    auto folders = folder.findChildFiles (juce::File::findDirectories, false, "*");
    std::sort (folders.begin(), folders.end(), [] (const juce::File& a, const juce::File& b)
    {
        // Capture folders are named year first, so descending name order puts the newest at the
        // front.
        return a.getFileName().compare (b.getFileName()) > 0;
    });
    const auto now = juce::Time::currentTimeMillis();
    constexpr juce::int64 week = 604800000;
    for (int i = 0; i < folders.size(); ++i)
    {
        const auto created = folders[i].getCreationTime().toMilliseconds();
        // Seven days in milliseconds; a folder without a usable creation time counts as old.
        const bool old = created <= 0 || now - created > week;
        // Keeps at most the four newest, which with the capture about to be written makes five.
        // Every other subfolder goes, whatever its name.
        if (i >= 4 || old)
            folders[i].deleteRecursively();
    }
}

void writeWav (const ProblemRecorder& recorder, const juce::File& file)
{
    const auto length = recorder.ringFrames();
    const auto oldest = recorder.oldestFrame();

    auto stream = std::make_unique<juce::FileOutputStream> (file, 32768);
    if (! stream->openedOk())
        return;
    // JUCE opens an existing file for appending, so it has to be rewound and cut before it is
    // written afresh.
    stream->setPosition (0);
    stream->truncate();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), recorder.recordedSampleRate(), 2, 24, {}, 0));
    // The stream is still owned here, so this return closes it.
    if (writer == nullptr)
        return;
    stream.release(); // the writer owns it now

    constexpr int chunk = 4096;
    std::vector<int32_t> left (chunk), right (chunk);
    const int* channels[] = { left.data(), right.data(), nullptr };
    for (size_t done = 0; done < length; done += chunk)
    {
        // 576000 frames make 140 full chunks and a last one of 2560.
        const int count = (int) std::min<size_t> (chunk, length - done);
        recorder.readFrames (oldest + done, count, left.data(), right.data());
        if (! writer->write (channels, count))
            return;
    }
}
} // namespace

juce::String blocksCsvText (const ProblemRecorder& recorder)
{
    // Thousands of lines: a stream grows its buffer geometrically where appending to a string
    // would copy the whole text for every piece.
    juce::MemoryOutputStream text (ProblemRecorder::statsSlots * 160);
    // These names must stay in the order in which the loop below writes the values.
    text << "time_s,gap_ms,samples,voices,notes_down,blow_ups,peak,load,voice_peak,voices_sum,"
            "after_fx1,after_fx2,after_fx3,after_fx4,after_fx5,after_fx6,before_limiter"
         << lineEnd;
    for (size_t j = 0; j < ProblemRecorder::statsSlots; ++j)
    {
        const auto b = recorder.blockFromOldest (j);
        if (b.samples == 0)
            continue;
        text << fixed (b.timeS, 3) << "," << fixed (b.gapMs, 2) << "," << (int) b.samples << "," << (int) b.voices << ","
             << (int) b.notesDown << "," << (int) b.blowUps << "," << fixed (b.peak, 4) << "," << fixed (b.load, 3) << ","
             << fixed (b.voicePeak, 4) << "," << fixed (b.voicesSum, 4);
        for (float v : b.afterFx)
            text << "," << fixed (v, 4);
        text << "," << fixed (b.beforeLimiter, 4) << lineEnd;
    }
    return text.toUTF8();
}

juce::String whatHappenedText (const ProblemRecorder& recorder, const juce::String& triggerText)
{
    juce::String text;
    text << "Triggered by: " << triggerText << lineEnd;
    text << "Sample rate: " << general (recorder.recordedSampleRate()) << lineEnd;
    // The 2 s in this text follow from captureDelayMs in timerTick; change both together.
    text << "output.wav: the last " << ProblemRecorder::ringSeconds << " s of output (the event is about 2 s before the end)"
         << lineEnd;
    text << "blocks.csv: one line per audio block" << lineEnd;
    return text;
}

void captureProblem (const ProblemRecorder& recorder, const juce::String& triggerText, const juce::File& folder)
{
    // Pruned before the new folder exists, so the capture being written is never among those
    // deleted.
    pruneCaptures (folder);

    // Dots stand in the time because Windows allows no colons in file names; pruneCaptures relies
    // on the year coming first.
    const auto capture = folder.getChildFile (juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H.%M.%S"));
    capture.createDirectory();

    if (recorder.ringFrames() > 0)
        writeWav (recorder, capture.getChildFile ("output.wav"));

    // The null line ending leaves the text's own CRLFs as they are. Without rings the table has
    // only its heading line.
    capture.getChildFile ("blocks.csv").replaceWithText (blocksCsvText (recorder), false, false, nullptr);
    capture.getChildFile ("what happened.txt").replaceWithText (whatHappenedText (recorder, triggerText), false, false, nullptr);
}

void captureProblem (const ProblemRecorder& recorder, const juce::String& triggerText)
{
    captureProblem (recorder, triggerText, diagnosticsFolder());
}
} // namespace kt
