/*
 * Runs the audio importer on real files in a temporary folder and checks what importAudioFile
 * returns and which reason lastImportError then gives for the same path. Small byte builders nest
 * values into chunks and chunks into whole WAV or AIFF files, so that a test can put one bad value
 * in a header that is otherwise well formed. The fixture writes ordinary audio through JUCE's own
 * writers and removes the folder after each test. The tests go from correct decoding and the
 * length limit, through refusals and cut files, to the cache that hands out shared buffers, where
 * file times and buffer ownership decide the result.
 */
#include "dsp/import/AudioImport.h"

#include "SourcesTestUtil.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cmath>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kt
{
namespace
{
constexpr double twoPi = 6.283185307179586;

// Little pieces of audio file headers, for files a decoder must never see.
std::string le (std::uint32_t v, int bytes)
{
    // Lowest byte first, as RIFF stores numbers: le (0x1234, 2) gives 34 12. Bits above the
    // requested width are dropped, so a value too large for its field wraps instead of failing.
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += (char) ((v >> (8 * i)) & 0xFF);
    return out;
}

// The same with the highest byte first, for AIFF and FLAC fields: be (4096, 2) gives 10 00.
std::string be (std::uint32_t v, int bytes)
{
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out += (char) ((v >> (8 * i)) & 0xFF);
    return out;
}

// One chunk: a four-character type, the body's size, then the body. An odd body gets a zero byte
// after it which the size doesn't count, as both RIFF and AIFF require: a 3-byte body is stored
// with size 3 but takes 12 bytes in all. The type must have at least four characters, since
// exactly four are read.
std::string chunk (const char* type, const std::string& body, bool bigEndian = false)
{
    return std::string (type, 4) + (bigEndian ? be ((std::uint32_t) body.size(), 4) : le ((std::uint32_t) body.size(), 4)) + body
           + (body.size() % 2 == 1 ? std::string (1, '\0') : std::string());
}

// The plain 16-byte WAV format body. The byte rate and the frame size are derived from the other
// fields, so a bad argument spreads to them: 12 bits on one channel gives a frame size of 12 / 8 =
// 1 byte, and 0 channels makes both fields 0.
std::string fmtChunk (unsigned format, unsigned channels, std::uint32_t rate, unsigned bits)
{
    return chunk ("fmt ", le (format, 2) + le (channels, 2) + le (rate, 4) + le (rate * channels * bits / 8, 4)
                              + le (channels * bits / 8, 2) + le (bits, 2));
}

// The length of 12 has to be given: these bytes contain zeros, and a string built from the bare
// literal would end at the first one.
const std::string mediaGuidTail ("\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 12);
const std::string ambisonicGuidTail ("\x21\x07\xD3\x11\x86\x44\xC8\xC1\xCA\x00\x00\x00", 12);

// The longer WAV format body, tagged 0xFFFE: the 16 plain bytes, a size field of 22, then the 22
// bytes it announces (2 for the valid bits, 4 for the speaker mask, 4 for the sub-format and the
// 12-byte GUID tail). The real sample format is in subFormat, so a reader has to look past the
// tag. The rate is fixed at 48 kHz.
std::string extensibleFmtChunk (unsigned channels, std::uint32_t mask, std::uint32_t subFormat, unsigned bits = 16,
                                const std::string& guidTail = mediaGuidTail)
{
    return chunk ("fmt ", le (0xFFFE, 2) + le (channels, 2) + le (48000, 4) + le (48000 * channels * bits / 8, 4)
                              + le (channels * bits / 8, 2) + le (bits, 2) + le (22, 2) + le (bits, 2) + le (mask, 4)
                              + le (subFormat, 4) + guidTail);
}

// The RIFF size counts what follows it, so the four letters of WAVE are added to the chunks.
std::string riff (const std::string& chunks) { return "RIFF" + le ((std::uint32_t) (4 + chunks.size()), 4) + "WAVE" + chunks; }

// An AIFF (or AIFC, with a compression type) of the given layout; 44.1 kHz unless the rate's
// 80-bit bytes are given.
std::string aiff (unsigned channels, std::uint32_t frames, unsigned bits, bool withSound, const char* compression = nullptr,
                  std::string rate = std::string ("\x40\x0E\xAC\x44\0\0\0\0\0\0", 10))
{
    // The COMM body is 18 bytes: 2 for the channels, 4 for the frames, 2 for the bits and 10 for
    // the rate. A rate passed in must therefore be exactly ten bytes long, or the fields after it
    // shift.
    std::string comm = be (channels, 2) + be (frames, 4) + be (bits, 2) + rate;
    // AIFC adds the four-character compression type and its name, here an empty counted string
    // padded to an even length. The form type below must change along with it.
    if (compression != nullptr)
        comm += std::string (compression, 4) + std::string (2, '\0');
    std::string body = (compression != nullptr ? "AIFC" : "AIFF") + chunk ("COMM", comm, true);
    // The sound chunk starts with an offset and a block size, both zero, before the samples. Their
    // amount follows from the header, e.g. 4 frames of 9 channels at 16 bits are 72 bytes, so the
    // header and the data agree and only the value under test can cause a refusal.
    if (withSound)
        body += chunk ("SSND", be (0, 4) + be (0, 4) + std::string ((size_t) (frames * channels * bits / 8), '\x10'), true);
    return "FORM" + be ((std::uint32_t) body.size(), 4) + body;
}

// Gives each test a folder of its own. The random name keeps test runs that overlap from sharing
// paths, and the folder is deleted even after a failed assertion, because googletest still calls
// TearDown.
class AudioImport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile ("marlin-import-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        // A fatal failure here keeps the test body from running without a folder to write to.
        ASSERT_TRUE (dir.createDirectory().wasOk());
    }
    void TearDown() override { dir.deleteRecursively(); }

    // Writes a file with the given format; channel c, sample n comes from gen (c, n).
    juce::File write (juce::AudioFormat& format, const juce::String& name, double rate, int channels, int samples,
                      const std::function<float (int, int)>& gen, int bits = 16)
    {
        auto file = dir.getChildFile (name);
        // JUCE opens an existing file for appending, so a name that is written twice, as in the
        // cache test, must be deleted first.
        file.deleteFile();
        auto out = file.createOutputStream();
        EXPECT_NE (out, nullptr);
        // The writer takes over the stream only if it could be created. The stream therefore stays
        // in its unique_ptr until the null check has passed and is released after it; releasing
        // earlier would leak it on failure, and not releasing would delete it twice.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (out.get(), rate, (unsigned) channels, bits, {}, 0));
        EXPECT_NE (writer, nullptr) << name;
        if (writer == nullptr)
            return file;
        out.release();
        juce::AudioBuffer<float> buf (channels, samples);
        for (int c = 0; c < channels; ++c)
            for (int n = 0; n < samples; ++n)
                buf.setSample (c, n, gen (c, n));
        // The writer is destroyed on return, which completes the header and closes the file, so
        // the caller can import it straight away.
        writer->writeFromAudioSampleBuffer (buf, 0, samples);
        return file;
    }

    // Half-scale 440 Hz on the first channel and quarter scale on the others.
    juce::File writeWav (const juce::String& name, double rate, int channels, int samples)
    {
        juce::WavAudioFormat wav;
        return write (wav, name, rate, channels, samples,
                      [rate] (int c, int n) { return (float) (0.5 * std::sin (twoPi * 440.0 * n / rate)) * (c == 0 ? 1.0f : 0.5f); });
    }

    juce::File dir;
};

// Each format decodes to the sine it was written with, at the file's own rate, averaged to mono.
TEST_F (AudioImport, DecodesEveryFormatToMono)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    struct Case
    {
        juce::AudioFormat* format;
        const char* name;
        double rate;
        int channels;
        // The largest error allowed per sample. A 16-bit step is about 0.00003, so 0.001 is ample
        // for the lossless formats; Vorbis is lossy and gets 0.05.
        double tolerance;
    };
    const Case cases[] = {
        { &wav, "a.wav", 44100.0, 2, 1e-3 },  { &wav, "b.bwf", 48000.0, 1, 1e-3 },
        { &aiff, "c.aiff", 48000.0, 2, 1e-3 }, { &aiff, "d.aif", 22050.0, 1, 1e-3 },
        { &flac, "e.flac", 96000.0, 2, 1e-3 }, { &ogg, "f.ogg", 44100.0, 2, 0.05 },
        { &wav, "g.wav", 8000.0, 1, 1e-3 },   { &wav, "h.wav", 768000.0, 8, 1e-3 },
    };
    for (const auto& c : cases)
    {
        // A quarter of a second at the file's rate: 2000 frames at 8 kHz, 192000 at 768 kHz.
        const int n = (int) (c.rate * 0.25);
        const auto gen = [&c] (int ch, int i) {
            // Channel 0 carries the sine, the others its negative half and a constant,
            // so that only a true average gives the expected mono signal.
            const float s = (float) (0.5 * std::sin (twoPi * 440.0 * i / c.rate));
            return ch == 0 ? s : (ch % 2 == 1 ? 0.1f : -0.5f * s);
        };
        auto file = write (*c.format, c.name, c.rate, c.channels, n, gen);
        auto buffer = importAudioFile (file.getFullPathName());
        ASSERT_NE (buffer, nullptr) << c.name << ": " << lastImportError (file.getFullPathName());
        EXPECT_EQ (lastImportError (file.getFullPathName()), "");
        EXPECT_EQ (buffer->sampleRate, c.rate) << c.name;
        ASSERT_GE ((int) buffer->samples.size(), n) << c.name;
        // The result may run up to 2048 samples past what was written, but the check above allows
        // none to be missing.
        EXPECT_LE ((int) buffer->samples.size(), n + 2048) << c.name;
        double err = 0.0;
        // Only the middle half is compared, which leaves out the ends, where a lossy codec is
        // least exact.
        for (int i = n / 4; i < n * 3 / 4; ++i)
        {
            // With two channels and the sine at its peak of 0.5 the mean is (0.5 + 0.1) / 2 = 0.3,
            // where the first channel alone would give 0.5. With eight channels it is (0.5 + 4 *
            // 0.1 - 3 * 0.25) / 8 = 0.01875.
            float expected = 0.0f;
            for (int ch = 0; ch < c.channels; ++ch)
                expected += gen (ch, i);
            expected /= (float) c.channels;
            err = std::max (err, (double) std::abs (buffer->samples[(size_t) i] - expected));
        }
        EXPECT_LT (err, c.tolerance) << c.name;
    }
}

// Files made with external encoders: a mono 44.1 kHz MP3 and a stereo Opus, both 0.5 s of a
// 440 Hz sine at half scale.
TEST_F (AudioImport, DecodesMp3AndOpus)
{
    struct Case
    {
        const char* name;
        double rate;
    };
    // Opus decodes at 48 kHz, hence the rate expected for it.
    for (const Case c : { Case { "tone440_mono44k.mp3", 44100.0 }, Case { "tone440_stereo.opus", 48000.0 } })
    {
        const auto path = juce::File (MARLIN_TEST_DATA_DIR).getChildFile ("audio").getChildFile (c.name).getFullPathName();
        auto buffer = importAudioFile (path);
        ASSERT_NE (buffer, nullptr) << c.name << ": " << lastImportError (path);
        EXPECT_EQ (buffer->sampleRate, c.rate) << c.name;
        // Lossy codecs work in whole frames and can add padding, so the length is only held
        // between 0.45 and 0.6 s.
        const double seconds = (double) buffer->samples.size() / c.rate;
        EXPECT_GT (seconds, 0.45) << c.name;
        EXPECT_LT (seconds, 0.6) << c.name;
        // Measures from 0.1 to 0.4 s, samples 4410 to 17640 at 44.1 kHz, so that silence or
        // padding at the ends disturbs neither the frequency nor the level.
        std::vector<float> middle (buffer->samples.begin() + (long) (0.1 * c.rate), buffer->samples.begin() + (long) (0.4 * c.rate));
        EXPECT_NEAR (test::crossingFrequency (middle, c.rate), 440.0, 1.0) << c.name;
        // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt (2), about 0.354. A wrong gain in the
        // mix to mono would show here.
        EXPECT_NEAR (test::rms (middle), 0.5 / std::sqrt (2.0), 0.03) << c.name;
    }
}

TEST_F (AudioImport, KeepsOnlyTheFirstThirtySeconds)
{
    juce::WavAudioFormat wav;
    // Sixty seconds, twice the limit. The left channel is a ramp that repeats every 100 samples
    // and the right one is constant, so the expected mono value follows from the index alone.
    auto file = write (wav, "long.wav", 8000.0, 2, 8000 * 60, [] (int c, int n) { return c == 0 ? (float) (n % 100) / 200.0f : -0.25f; });
    auto buffer = importAudioFile (file.getFullPathName());
    ASSERT_NE (buffer, nullptr);
    // Exactly 240000 samples, counted at the file's rate and after mixing, not 30 s per channel.
    ASSERT_EQ (buffer->samples.size(), (size_t) (8000 * 30));
    // The first sample, one in the middle and the last one kept. The expected values are -0.125
    // for 0, (0.225 - 0.25) / 2 = -0.0125 for 12345 and (0.495 - 0.25) / 2 = 0.1225 for 239999.
    for (size_t i : { (size_t) 0, (size_t) 12345, (size_t) 8000 * 30 - 1 })
        EXPECT_NEAR (buffer->samples[i], ((float) (i % 100) / 200.0f - 0.25f) / 2.0f, 1e-4) << i;
}

// Every unusable file gives null with a reason, quickly, and never crashes.
TEST_F (AudioImport, RefusesUnusableFiles)
{
    juce::WavAudioFormat wav;
    const auto path = [this] (const char* name) { return dir.getChildFile (name).getFullPathName(); };

    // These two lie just outside what the decoding test accepts: 4 kHz against its lowest rate of
    // 8 kHz, and nine channels against its eight.
    writeWav ("low.wav", 4000.0, 1, 4000);
    writeWav ("nine.wav", 48000.0, 9, 480);
    // A proper header with no frames, unlike empty.wav below, which has no bytes at all.
    writeWav ("nothing.wav", 48000.0, 1, 0);
    dir.getChildFile ("empty.wav").create();
    dir.getChildFile ("notes.txt").replaceWithText ("hello");
    // WAV content under three other extensions. The same bytes import as good.wav at the end of
    // the test, so the refusal comes from the extension and the content disagreeing.
    auto good = writeWav ("good.wav", 48000.0, 1, 4800);
    good.copyFileTo (dir.getChildFile ("mislabelled.flac"));
    good.copyFileTo (dir.getChildFile ("mislabelled.ogg"));
    good.copyFileTo (dir.getChildFile ("mislabelled.opus"));
    dir.getChildFile ("sub.wav").createDirectory();
    // A pipe with no writer: opening it for reading in the ordinary way blocks until one appears.
    ASSERT_EQ (::mkfifo (path ("pipe.wav").toRawUTF8(), 0600), 0);
    {
        // A huge sparse file: refused by its size before any decoding.
        const int fd = ::open (path ("huge.wav").toRawUTF8(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE (fd, 0);
        // 3 GiB, almost none of it allocated on disk. The cast comes before the shift because 3 <<
        // 30 doesn't fit in an int.
        ASSERT_EQ (::ftruncate (fd, (off_t) 3 << 30), 0);
        ::close (fd);
    }
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    juce::Random rng (42);
    for (const char* name : { "noise.wav", "noise.aiff", "noise.flac", "noise.ogg", "noise.opus", "noise.mp3" })
    {
        juce::MemoryBlock block (20000);
        rng.fillBitsRandomly (block.getData(), block.getSize());
        dir.getChildFile (name).replaceWithData (block.getData(), block.getSize());
    }

    const juce::String cases[] = {
        "",
        "relative/file.wav",
        path ("missing.wav"),
        path ("low.wav"),
        path ("nine.wav"),
        path ("nothing.wav"),
        path ("empty.wav"),
        path ("notes.txt"),
        path ("mislabelled.flac"),
        path ("mislabelled.ogg"),
        path ("mislabelled.opus"),
        path ("sub.wav"),
        path ("pipe.wav"),
        path ("huge.wav"),
        "/dev/zero",
        "/dev/null",
        path ("noise.wav"),
        path ("noise.aiff"),
        path ("noise.flac"),
        path ("noise.ogg"),
        path ("noise.opus"),
        path ("noise.mp3"),
    };
    // The checks don't stop at a failure, so one bad path doesn't hide the results of those after
    // it.
    for (const auto& p : cases)
    {
        const auto started = std::chrono::steady_clock::now();
        auto buffer = importAudioFile (p);
        EXPECT_EQ (buffer, nullptr) << p;
        EXPECT_NE (lastImportError (p), "") << p;
        // Generous bound: a blocking open of the pipe would never return.
        EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (20)) << p;
    }
    // The same file with its own extension is fine.
    EXPECT_NE (importAudioFile (good.getFullPathName()), nullptr);
}

// Cutting a file anywhere must not crash; whatever comes back is finite audio.
TEST_F (AudioImport, SurvivesTruncatedFiles)
{
    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    const auto gen = [] (int, int n) { return (float) (0.5 * std::sin (twoPi * 440.0 * n / 48000.0)); };
    std::vector<juce::File> sources = { write (wav, "t.wav", 48000.0, 2, 24000, gen), write (flac, "t.flac", 48000.0, 2, 24000, gen),
                                        write (ogg, "t.ogg", 48000.0, 2, 24000, gen),
                                        juce::File (MARLIN_TEST_DATA_DIR).getChildFile ("audio/tone440_mono44k.mp3"),
                                        juce::File (MARLIN_TEST_DATA_DIR).getChildFile ("audio/tone440_stereo.opus") };
    for (const auto& src : sources)
    {
        juce::MemoryBlock whole;
        ASSERT_TRUE (src.loadFileAsData (whole)) << src.getFullPathName();
        // From little more than the header up to nearly the whole file.
        for (double share : { 0.02, 0.1, 0.5, 0.9 })
        {
            // The share and the source's name are both in the file name, so each cut has its own
            // path and can't be answered from the cache with an earlier result.
            auto cut = dir.getChildFile ("cut-" + juce::String (share) + "-" + src.getFileName());
            cut.replaceWithData (whole.getData(), (size_t) (whole.getSize() * share));
            auto buffer = importAudioFile (cut.getFullPathName());
            // Either outcome is accepted for a cut file, but a refusal must still come with a
            // reason.
            if (buffer == nullptr)
            {
                EXPECT_NE (lastImportError (cut.getFullPathName()), "");
                continue;
            }
            // The sources are sines at half scale, so 1.5 leaves plenty of room for the overshoot
            // of a lossy codec while still catching garbage.
            for (float v : buffer->samples)
                ASSERT_TRUE (std::isfinite (v) && std::abs (v) <= 1.5f) << cut.getFileName();
            // A cut PCM file keeps only the frames it still holds, not the length its header claims.
            if (src.hasFileExtension ("wav"))
            {
                // A frame is 4 bytes here, so the header can shift the count only slightly, and 64
                // frames stand for 256 bytes. A 2% cut may give at most 480 + 64 = 544 samples,
                // far from the 24000 the header promises.
                EXPECT_LE ((double) buffer->samples.size(), 24000.0 * share + 64.0) << cut.getFileName(); // header bytes aside
            }
        }
    }
}

// Headers the framework's readers would divide by, index with or trust as enum values are
// refused before any decoder runs, each with the reason; a float file with a sample that is not
// a number is refused rather than silencing the voice that plays it.
TEST_F (AudioImport, RefusesHeadersNoDecoderShouldSee)
{
    // Loads a prepared file as raw bytes. A file that can't be loaded gives an empty string, which
    // the loop below turns into a failure instead of testing an empty file.
    const auto fixture = [] (const char* name) {
        juce::MemoryBlock bytes;
        juce::File (MARLIN_TEST_DATA_DIR).getChildFile ("audio").getChildFile (name).loadFileAsData (bytes);
        return bytes.toString().isEmpty() && bytes.getSize() == 0 ? std::string() : std::string ((const char*) bytes.getData(), bytes.getSize());
    };
    const std::string pcm (64, '\x20');
    // The start of an Ogg page up to the end of its segment table, 28 bytes. Each Ogg case appends
    // the first packet of its codec.
    const std::string vorbisPage = std::string ("OggS\0\x02", 6) + std::string (20, '\0') + std::string ("\x01\x1e", 2);
    struct Case
    {
        const char* name;
        std::string bytes;
        // Text that the reported reason must contain, so that a refusal for some other cause fails
        // the test.
        const char* reason;
    };
    // Each entry keeps its other fields usable where it can. The FLAC headers, for example, hold
    // 34 bytes (0x22): the first has block sizes of 4096 but a rate of 0, the second a rate of
    // 48000 (0x0BB80 in 20 bits) but block sizes of 0. Order counts too: a data chunk ahead of the
    // format is "holds no audio", one with no format at all is "damaged", and a bad second format
    // spoils a file whose first one was good.
    const Case cases[] = {
        { "zero-bits.aiff", fixture ("zero_bits_no_sound.aiff"), "0 bits per sample" },
        { "no-sound.aiff", aiff (1, 100, 16, false), "holds no audio" },
        { "no-frames.aiff", aiff (1, 0, 16, true), "holds no audio" },
        { "nine.aiff", aiff (9, 4, 16, true), "9 channels" },
        { "slow.aiff", aiff (1, 4, 16, true, nullptr, std::string ("\x40\x0A\xFA\0\0\0\0\0\0\0", 10)), "sample rate 4000 Hz" },
        { "ima.aif", aiff (1, 4, 16, true, "ima4"), "compressed" },
        { "double.aif", aiff (1, 4, 16, true, "fl32"), "16-bit floating-point" },
        { "speakers-all.wav", riff (extensibleFmtChunk (2, 0x80000000u, 1) + chunk ("data", pcm)), "speaker layout" },
        { "speaker-18.wav", riff (extensibleFmtChunk (2, 0x00040003u, 1) + chunk ("data", pcm)), "speaker layout" },
        { "unknown-subformat.wav", riff (extensibleFmtChunk (2, 3, 2) + chunk ("data", pcm)), "PCM and floating-point" },
        { "float-ambisonic.wav", riff (extensibleFmtChunk (4, 0, 3, 32, ambisonicGuidTail) + chunk ("data", pcm)), "PCM and floating-point" },
        { "no-channels.wav", riff (fmtChunk (1, 0, 48000, 16) + chunk ("data", pcm)), "0 channels" },
        { "many-channels.wav", riff (fmtChunk (1, 40000, 48000, 16) + chunk ("data", pcm)), "40000 channels" },
        { "twelve-bits.wav", riff (fmtChunk (1, 1, 48000, 12) + chunk ("data", pcm)), "12 bits per sample" },
        { "zero-bits.wav", riff (fmtChunk (1, 1, 48000, 0) + chunk ("data", pcm)), "0 bits per sample" },
        { "double.wav", riff (fmtChunk (3, 1, 48000, 64) + chunk ("data", pcm)), "64-bit floating-point" },
        { "adpcm.wav", riff (fmtChunk (2, 1, 48000, 16) + chunk ("data", pcm)), "PCM and floating-point" },
        { "rate-zero.wav", riff (fmtChunk (1, 1, 0, 16) + chunk ("data", pcm)), "sample rate 0 Hz" },
        { "data-first.wav", riff (chunk ("data", pcm) + fmtChunk (1, 1, 48000, 16)), "holds no audio" },
        { "bad-second-format.wav", riff (fmtChunk (1, 1, 48000, 16) + chunk ("data", pcm) + fmtChunk (1, 0, 48000, 16)), "0 channels" },
        { "no-format.wav", riff (chunk ("data", pcm)), "damaged" },
        { "nan.wav", fixture ("float_with_nan.wav"), "not numbers (NaN or infinity)" },
        { "rate-zero.flac", "fLaC" + std::string ("\0\0\0\x22", 4) + be (4096, 2) + be (4096, 2) + std::string (6, '\0') + std::string ("\0\0\x01\xf0", 4) + std::string (20, '\0'), "sample rate 0 Hz" },
        { "tiny-blocks.flac", "fLaC" + std::string ("\0\0\0\x22", 4) + be (0, 2) + be (0, 2) + std::string (6, '\0') + std::string ("\x0b\xb8\x01\xf0", 4) + std::string (20, '\0'), "damaged" },
        { "no-channels.ogg", vorbisPage + std::string ("\x01vorbis\0\0\0\0\0", 12) + le (44100, 4) + std::string (16, '\0'), "0 channels" },
        { "no-channels.opus", vorbisPage + std::string ("OpusHead\x01\0", 10) + std::string (16, '\0'), "0 channels" },
    };
    for (const auto& c : cases)
    {
        ASSERT_FALSE (c.bytes.empty()) << c.name;
        const auto file = dir.getChildFile (c.name);
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size())) << c.name;
        // The import comes first, since the reason read on the next line is the one it leaves for
        // this path.
        EXPECT_EQ (importAudioFile (file.getFullPathName()), nullptr) << c.name;
        EXPECT_TRUE (lastImportError (file.getFullPathName()).contains (c.reason)) << c.name << ": " << lastImportError (file.getFullPathName());
    }

    // The same layouts with usable values import: the refusals above are the values' doing.
    const std::string good[][2] = {
        { "good.aiff", aiff (1, 4, 16, true) },
        { "good-sowt.aif", aiff (2, 4, 16, true, "sowt") },
        { "good-extensible.wav", riff (extensibleFmtChunk (2, 3, 1) + chunk ("data", pcm)) },
        { "good-ambisonic.wav", riff (extensibleFmtChunk (4, 0, 1, 16, ambisonicGuidTail) + chunk ("data", pcm)) },
        { "good-float.wav", riff (fmtChunk (3, 1, 48000, 32) + chunk ("data", std::string (32, '\0'))) },
    };
    // These are near twins of refused files. The extensible one differs from speakers-all.wav only
    // in its mask, 3 instead of 0x80000000, and the ambisonic one holds 16-bit PCM where the
    // refused one holds 32-bit floats.
    for (const auto& g : good)
    {
        const auto file = dir.getChildFile (g[0]);
        ASSERT_TRUE (file.replaceWithData (g[1].data(), g[1].size()));
        EXPECT_NE (importAudioFile (file.getFullPathName()), nullptr) << g[0] << ": " << lastImportError (file.getFullPathName());
    }
}

TEST_F (AudioImport, CacheReusesUnchangedFilesAndNoticesChanges)
{
    auto file = writeWav ("cached.wav", 48000.0, 1, 4800);
    const auto path = file.getFullPathName();
    auto first = importAudioFile (path);
    ASSERT_NE (first, nullptr);
    // Compares pointers: an unchanged file must give the very same buffer, not an equal copy.
    EXPECT_EQ (importAudioFile (path), first);

    // Same size, new content, modification time moved by one millisecond only.
    struct stat before {};
    // The times are read before the file is rewritten, as writing it sets new ones.
    ASSERT_EQ (::stat (path.toRawUTF8(), &before), 0);
    juce::WavAudioFormat wav;
    write (wav, "cached.wav", 48000.0, 1, 4800, [] (int, int) { return 0.25f; });
    struct timespec times[2] = { before.st_atim, before.st_mtim };
    // The remainder keeps the nanoseconds below one second, as utimensat requires. 999500000
    // becomes 500000, which is an earlier time, so the cache has to notice any difference and not
    // only a newer file.
    times[1].tv_nsec = (times[1].tv_nsec + 1000000) % 1000000000;
    // Must come after the write, which would otherwise replace this time with its own.
    ASSERT_EQ (::utimensat (AT_FDCWD, path.toRawUTF8(), times, 0), 0);
    auto second = importAudioFile (path);
    ASSERT_NE (second, nullptr);
    // The first buffer is still held here, so the new one can't have been given the same address
    // by chance.
    EXPECT_NE (second, first);
    EXPECT_NEAR (second->samples[100], 0.25f, 1e-3);

    // A different size with the same time is noticed too.
    ASSERT_EQ (::stat (path.toRawUTF8(), &before), 0);
    // Twice the frames, after which the old times are put back unchanged. Of size and modification
    // time, only the size then tells the two files apart.
    writeWav ("cached.wav", 48000.0, 1, 9600);
    times[0] = before.st_atim;
    times[1] = before.st_mtim;
    ASSERT_EQ (::utimensat (AT_FDCWD, path.toRawUTF8(), times, 0), 0);
    auto third = importAudioFile (path);
    ASSERT_NE (third, nullptr);
    EXPECT_EQ (third->samples.size(), 9600u);
}

TEST_F (AudioImport, FailuresAreRetriedAndBuffersNobodyHoldsArePruned)
{
    const auto path = dir.getChildFile ("later.wav").getFullPathName();
    // The file doesn't exist yet. This failure must not stick to the path: once the file is
    // written the import succeeds and the stored reason is cleared.
    EXPECT_EQ (importAudioFile (path), nullptr);
    writeWav ("later.wav", 48000.0, 1, 480);
    EXPECT_NE (importAudioFile (path), nullptr);
    EXPECT_EQ (lastImportError (path), "");

    // The returned shared pointer is a temporary that ends with this statement, so from here on
    // only the cache can keep the buffer alive, and the weak pointer shows whether it does.
    std::weak_ptr<dsp::SampleBuffer> dropped = importAudioFile (writeWav ("one.wav", 48000.0, 1, 480).getFullPathName());
    auto held = importAudioFile (writeWav ("two.wav", 48000.0, 1, 480).getFullPathName());
    ASSERT_NE (held, nullptr);
    // The import of "two" pruned "one", which nothing else held.
    EXPECT_TRUE (dropped.expired());
    // The result is dropped on purpose. This import gives the cache another occasion to prune, and
    // "two" must come through it because the test still holds it.
    importAudioFile (writeWav ("three.wav", 48000.0, 1, 480).getFullPathName());
    EXPECT_EQ (importAudioFile (dir.getChildFile ("two.wav").getFullPathName()), held);
}
} // namespace
} // namespace kt
