#include "plugin/ProblemRecorder.h"
#include "plugin/PatchLibrary.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>

namespace kt
{
namespace problemText
{
const char* const loudWithoutVoices = "loud output with no voice playing";
const char* const nonFinite = "a voice or an effect went NaN / infinite";
const char* const dropout = "audio dropout (the audio thread was late)";
} // namespace problemText

void ProblemRecorder::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const auto length = (size_t) (newSampleRate * ringSeconds);
    left.assign (length, 0.0f);
    right.assign (length, 0.0f);
    writePos = 0;
    nextBlock = 0;
    lastTicks = 0;
}

void ProblemRecorder::raise (const char* text) noexcept
{
    const char* expected = nullptr;
    trigger.compare_exchange_strong (expected, text);
}

juce::File diagnosticsFolder()
{
    return documentsFolder().getChildFile ("MARLIN").getChildFile ("Diagnostics");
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
    out.imbue (std::locale::classic());
    out << value;
    return juce::String (out.str());
}

void pruneCaptures (const juce::File& folder)
{
    auto folders = folder.findChildFiles (juce::File::findDirectories, false, "*");
    std::sort (folders.begin(), folders.end(), [] (const juce::File& a, const juce::File& b)
    {
        return a.getFileName().compare (b.getFileName()) > 0;
    });
    const auto now = juce::Time::currentTimeMillis();
    constexpr juce::int64 week = 604800000;
    for (int i = 0; i < folders.size(); ++i)
    {
        const auto created = folders[i].getCreationTime().toMilliseconds();
        const bool old = created <= 0 || now - created > week;
        if (i >= 4 || old)
            folders[i].deleteRecursively();
    }
}

void writeWav (const ProblemRecorder& recorder, const juce::File& file)
{
    const auto length = recorder.left.size();
    juce::AudioBuffer<float> audio (2, (int) length);
    for (size_t j = 0; j < length; ++j)
    {
        const auto from = (recorder.writePos + j) % length;
        const float l = recorder.left[from];
        const float r = recorder.right[from];
        audio.setSample (0, (int) j, std::isfinite (l) ? l : 0.0f);
        audio.setSample (1, (int) j, std::isfinite (r) ? r : 0.0f);
    }

    auto stream = std::make_unique<juce::FileOutputStream> (file, 32768);
    if (! stream->openedOk())
        return;
    stream->setPosition (0);
    stream->truncate();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), recorder.sampleRate, 2, 24, {}, 0));
    if (writer == nullptr)
        return;
    stream.release(); // the writer owns it now
    writer->writeFromAudioSampleBuffer (audio, 0, (int) length);
}
} // namespace

juce::String blocksCsvText (const ProblemRecorder& recorder)
{
    // Thousands of lines: a stream grows its buffer geometrically where appending to a string
    // would copy the whole text for every piece.
    juce::MemoryOutputStream text (ProblemRecorder::statsSlots * 160);
    text << "time_s,gap_ms,samples,voices,notes_down,blow_ups,peak,load,voice_peak,voices_sum,"
            "after_fx1,after_fx2,after_fx3,after_fx4,after_fx5,after_fx6,before_limiter"
         << lineEnd;
    for (size_t j = 0; j < ProblemRecorder::statsSlots; ++j)
    {
        const auto& b = recorder.blocks[(recorder.nextBlock + j) % ProblemRecorder::statsSlots];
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
    text << "Sample rate: " << general (recorder.sampleRate) << lineEnd;
    text << "output.wav: the last " << ProblemRecorder::ringSeconds << " s of output (the event is about 2 s before the end)"
         << lineEnd;
    text << "blocks.csv: one line per audio block" << lineEnd;
    return text;
}

void captureProblem (const ProblemRecorder& recorder, const juce::String& triggerText, const juce::File& folder)
{
    pruneCaptures (folder);

    const auto capture = folder.getChildFile (juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H.%M.%S"));
    capture.createDirectory();

    if (! recorder.left.empty() && recorder.left.size() == recorder.right.size())
        writeWav (recorder, capture.getChildFile ("output.wav"));

    capture.getChildFile ("blocks.csv").replaceWithText (blocksCsvText (recorder), false, false, nullptr);
    capture.getChildFile ("what happened.txt").replaceWithText (whatHappenedText (recorder, triggerText), false, false, nullptr);
}

void captureProblem (const ProblemRecorder& recorder, const juce::String& triggerText)
{
    captureProblem (recorder, triggerText, diagnosticsFolder());
}
} // namespace kt
