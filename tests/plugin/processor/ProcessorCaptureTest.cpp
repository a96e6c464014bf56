/*
 * Checks diagnostic captures: a recorder keeps recent output and per-block figures in rings, and a
 * capture writes both, with an explanation, into a folder named after the time. Some tests call
 * the capture directly and read the files back; the last drives the timer with a hand-moved clock
 * to check the wait after a trigger and the pause between captures. A file named "enabled" in the
 * diagnostics folder switches the rings on, so it must exist before the preparation or tick that
 * is to make them.
 */
#include "ProcessorTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>
#include <vector>

namespace kt
{
namespace
{
using test::midiOf;
using test::noteOn;

// Splitting at LF alone leaves the CR on each line, which is why callers trim the end before an
// exact comparison. The empty piece after the last line break is dropped, so the size is the
// number of lines with content.
juce::StringArray linesOf (const juce::File& f)
{
    juce::StringArray lines;
    lines.addTokens (f.loadFileAsString(), "\n", "");
    lines.removeEmptyStrings();
    return lines;
}

class Captures : public test::ProcessorFixture
{
public:
    juce::File folder() const { return diagnosticsFolder(); }
    // Returns void because the ASSERT macros leave with a plain return. A failure therefore ends
    // this helper, not the test that called it.
    void switchOn() const
    {
        ASSERT_TRUE (folder().createDirectory());
        ASSERT_TRUE (folder().getChildFile ("enabled").create());
    }

    juce::Array<juce::File> captures() const
    {
        // Looks for directories only, so the "enabled" file is not counted. Capture names begin
        // with the year, then month and day, so sorting by name puts the oldest first.
        auto list = folder().findChildFiles (juce::File::findDirectories, false, "*");
        list.sort();
        return list;
    }
};

TEST_F (Captures, TheFolderFollowsTheDocumentsFolderOfUserDirs)
{
    EXPECT_EQ (diagnosticsFolder(), home.folder.getChildFile ("Documents/MARLIN/Diagnostics"));
    const auto docs = home.folder.getChildFile ("Papers");
    ASSERT_TRUE (docs.createDirectory());
    ASSERT_TRUE (home.folder.getChildFile (".config").createDirectory());
    ASSERT_TRUE (home.folder.getChildFile (".config/user-dirs.dirs").replaceWithText ("XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n"));
    EXPECT_EQ (diagnosticsFolder(), docs.getChildFile ("MARLIN/Diagnostics"));
}

TEST_F (Captures, ACaptureWritesTheRingsTheBlocksAndTheExplanation)
{
    switchOn();
    prepare (44100.0, 512);
    run (midiOf ({ { noteOn (60, 127), 0 } }));
    run();
    // A block with a non-finite sample, ten frames before the end.
    auto& rec = processor->problemRecorder();
    std::vector<float> left (16, 0.25f), right (16, -0.125f);
    left[6] = std::numeric_limits<float>::quiet_NaN();
    rec.pushBlock (left.data(), right.data(), 16, {}, (int64_t) (juce::Time::getMillisecondCounterHiRes() * 1000.0));

    captureProblem (rec, problemText::dropout, folder());
    const auto made = captures();
    ASSERT_EQ (made.size(), 1);
    const auto capture = made[0];
    EXPECT_TRUE (capture.getFileName().matchesWildcard ("????" "-??" "-??" " ??.??.??", false)) << capture.getFileName();

    EXPECT_EQ (capture.getChildFile ("what happened.txt").loadFileAsString(),
               "Triggered by: audio dropout (the audio thread was late)\r\n"
               "Sample rate: 44100\r\n"
               "output.wav: the last 12 s of output (the event is about 2 s before the end)\r\n"
               "blocks.csv: one line per audio block\r\n");

    const auto csv = capture.getChildFile ("blocks.csv").loadFileAsString();
    EXPECT_TRUE (csv.endsWith ("\r\n"));
    EXPECT_FALSE (csv.replace ("\r\n", "").containsChar ('\n')) << "every line ends with CR LF";
    const auto lines = linesOf (capture.getChildFile ("blocks.csv"));
    ASSERT_EQ (lines.size(), 4);
    EXPECT_EQ (lines[0].trimEnd(), "time_s,gap_ms,samples,voices,notes_down,blow_ups,peak,load,voice_peak,voices_sum,"
                                   "after_fx1,after_fx2,after_fx3,after_fx4,after_fx5,after_fx6,before_limiter");
    juce::StringArray first;
    first.addTokens (lines[1].trimEnd(), ",", "");
    ASSERT_EQ (first.size(), 17);
    EXPECT_EQ (first[0], "0.000");
    EXPECT_EQ (first[1], "0.00");
    EXPECT_EQ (first[2], "512");
    EXPECT_EQ (first[3], "1");
    EXPECT_EQ (first[4], "1");
    EXPECT_EQ (first[5], "0");
    EXPECT_EQ (first[6].fromFirstOccurrenceOf (".", false, false).length(), 4);
    EXPECT_EQ (first[7].fromFirstOccurrenceOf (".", false, false).length(), 3);
    juce::StringArray second;
    second.addTokens (lines[2].trimEnd(), ",", "");
    // The time column follows from the samples counted so far: the second block starts at 512 /
    // 44100 = 0.0116 s, which is printed with three decimals.
    EXPECT_EQ (second[0], "0.012") << "512 samples at 44.1 kHz";
    juce::StringArray third;
    third.addTokens (lines[3].trimEnd(), ",", "");
    EXPECT_EQ (third[2], "16");
    // A NaN gives no usable level, so the block that contains one shows the fixed figure 99 as its
    // peak.
    EXPECT_EQ (third[6], "99.0000");

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::FileInputStream (capture.getChildFile ("output.wav")), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    // 12 s * 44100 frames = 529200: the file has the full length of the ring, however little has
    // been played.
    EXPECT_EQ (reader->lengthInSamples, 529200);
    juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    const int end = audio.getNumSamples();
    // Frame end - 10 is index 6 of the pushed block, and end - 11 is index 5. Only the bad sample
    // is replaced: the right channel keeps -0.125 in the same frame. Frame end - 17 is the last
    // rendered sample, just before the 16 pushed ones.
    EXPECT_EQ (audio.getSample (0, end - 10), 0.0f) << "the NaN was written as 0";
    EXPECT_NEAR (audio.getSample (0, end - 11), 0.25f, 1e-6f);
    EXPECT_NEAR (audio.getSample (1, end - 10), -0.125f, 1e-6f);
    EXPECT_NEAR (audio.getSample (0, end - 17), buffer.getSample (0, 511), 1e-6f) << "the rendered blocks before it";
    // The 16 pushed frames and two rendered blocks of 512 make 1040, so this range covers exactly
    // the rendered part.
    EXPECT_GT (audio.getMagnitude (0, end - 1040, 1024), 0.0f);
    EXPECT_EQ (audio.getMagnitude (0, 0, end - 1024), 0.0f) << "the oldest part of the ring is still silence";
}

TEST_F (Captures, AFullStatisticsRingGivesExactly4096Lines)
{
    switchOn();
    prepare (48000.0, 16);
    for (int i = 0; i < 4100; ++i)
        run (16);
    captureProblem (processor->problemRecorder(), "x", folder());
    const auto lines = linesOf (captures()[0].getChildFile ("blocks.csv"));
    ASSERT_EQ (lines.size(), 4097);
    // The first four of the 4100 blocks have been overwritten, yet times still count from the
    // start: the fifth block begins at 4 * 16 / 48000 = 0.00133 s. The header makes the 4097th
    // line.
    EXPECT_TRUE (lines[1].startsWith ("0.001,")) << "the oldest kept block is the fifth: " << lines[1];
}

TEST_F (Captures, PruningKeepsTheFourNewestCaptures)
{
    prepare();
    run();
    for (auto name : { "2020-01-01 10.00.00", "2020-01-02 10.00.00", "2020-01-03 10.00.00", "2020-01-04 10.00.00",
                       "2020-01-05 10.00.00", "2020-01-06 10.00.00" })
        ASSERT_TRUE (folder().getChildFile (name).getChildFile ("blocks.csv").create());
    ASSERT_TRUE (folder().getChildFile ("enabled").create());

    captureProblem (processor->problemRecorder(), "x", folder());
    // Of the six old captures the two oldest are gone. The new one is kept on top of the four,
    // which gives five, and sorts last because its name holds a later time.
    const auto left = captures();
    ASSERT_EQ (left.size(), 5);
    EXPECT_EQ (left[0].getFileName(), "2020-01-03 10.00.00");
    EXPECT_EQ (left[3].getFileName(), "2020-01-06 10.00.00");
    EXPECT_TRUE (folder().getChildFile ("enabled").existsAsFile()) << "files are not captures";
}

TEST_F (Captures, TheTimerCapturesTwoSecondsAfterATriggerOnlyWhenEnabled)
{
    // Milliseconds, moved by hand. The first trigger comes at 5000; it is still pending at 6999
    // and gone at 7000, so a wait of exactly two seconds is enough.
    double now = 5000.0;
    processor->setMonotonicClock ([&now] { return now; });
    prepare();
    run();
    auto& rec = processor->problemRecorder();
    EXPECT_FALSE (rec.hasRings()) << "captures are off: no rings";

    // Without the switch file the trigger is dropped.
    rec.raise (problemText::loudWithoutVoices);
    processor->timerCallback();
    now += 1999.0;
    processor->timerCallback();
    EXPECT_NE (rec.pendingProblem(), nullptr) << "less than two seconds: still pending";
    now += 1.0;
    processor->timerCallback();
    EXPECT_EQ (rec.pendingProblem(), nullptr);
    EXPECT_FALSE (folder().isDirectory());

    // Switched on: the next tick makes the rings, and the blocks after it fill them.
    switchOn();
    processor->timerCallback();
    EXPECT_TRUE (rec.hasRings());
    run (midiOf ({ { noteOn (60, 127), 0 } }));
    rec.raise (problemText::nonFinite);
    rec.raise (problemText::dropout); // the first pending text wins
    processor->timerCallback();
    // The clock goes from 7000 to 9000. That a capture is made now shows that the trigger dropped
    // while captures were off did not start the five-minute pause.
    now += 2000.0;
    processor->timerCallback();
    ASSERT_EQ (captures().size(), 1);
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (new juce::FileInputStream (captures()[0].getChildFile ("output.wav")), true));
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> audio (2, 512);
        reader->read (&audio, 0, 512, reader->lengthInSamples - 512, true, true);
        EXPECT_GT (audio.getMagnitude (0, 0, 512), 0.01f) << "the note played after the switch";
    }
    EXPECT_TRUE (captures()[0].getChildFile ("what happened.txt").loadFileAsString().startsWith (
        "Triggered by: a voice or an effect went NaN / infinite\r\n"));

    // A second trigger right after: cleared, but no second capture within five minutes.
    captures()[0].deleteRecursively();
    rec.raise (problemText::dropout);
    processor->timerCallback();
    now += 2000.0;
    processor->timerCallback();
    EXPECT_EQ (rec.pendingProblem(), nullptr);
    EXPECT_EQ (captures().size(), 0);
}
} // namespace
} // namespace kt
