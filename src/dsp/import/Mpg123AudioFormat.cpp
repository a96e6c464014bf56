/*
 * Decodes MP3 through libmpg123, which pulls its bytes from a framework stream by way of
 * streamRead and streamSeek. createReaderFor has openHandle configure and open a decoder, then
 * hands both stream and handle to an Mpg123Reader. The reader tracks the frame the decoder stands
 * at, so consecutive reads run on without a seek, and it stops for good when the format changes or
 * the data ends.
 */
#include "dsp/import/Mpg123AudioFormat.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdio>

namespace kt::dsp
{
namespace
{
mpg123_ssize_t streamRead (void* stream, void* buffer, size_t bytes)
{
    auto* in = static_cast<juce::InputStream*> (stream);
    // The request is capped at 1 GiB because the stream counts in int; a shorter read is allowed
    // by the library.
    const int got = in->read (buffer, (int) std::min (bytes, (size_t) (1 << 30)));
    return got < 0 ? -1 : (mpg123_ssize_t) got;
}

off_t streamSeek (void* stream, off_t offset, int whence)
{
    auto* in = static_cast<juce::InputStream*> (stream);
    const juce::int64 target = seekTarget (*in, offset, whence);
    if (target < 0 || ! in->setPosition (target))
        return -1;
    // Like lseek, this reports the position actually reached, which may differ from the target if
    // the stream clamps it.
    return (off_t) in->getPosition();
}

class Mpg123Reader : public InterleavedFloatReader
{
public:
    // 4608 frames hold the largest MPEG frame's output with room to spare.
    Mpg123Reader (juce::InputStream* in, mpg123_handle* handle, long rate, int channels)
        : InterleavedFloatReader (in, "MP3 file", (double) rate, channels, (juce::int64) mpg123_length (handle), 4608),
          mh (handle)
    {
    }

    // Runs before the base class deletes the stream, so the decoder is gone while the stream it
    // points to still exists.
    ~Mpg123Reader() override { mpg123_delete (mh); }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        if (startSampleInFile != position)
        {
            // On failure the destination is silenced as well, so the caller finds no stale samples
            // even if it ignores the result.
            if (ended || mpg123_seek (mh, (off_t) startSampleInFile, SEEK_SET) < 0)
            {
                clear (destChannels, numDestChannels, startOffsetInDestBuffer, numSamples);
                return false;
            }
            position = startSampleInFile;
        }

        const int channels = (int) numChannels;
        const size_t frameBytes = sizeof (float) * (size_t) channels;
        int done = 0;
        while (done < numSamples && ! ended)
        {
            // Keeps a read within the interleaved buffer: 8192 frames are fetched as 4608 and then
            // 3584, or in smaller pieces if the decoder returns less.
            const int want = std::min (numSamples - done, 4608);
            size_t bytes = 0;
            const int result = mpg123_read (mh, reinterpret_cast<unsigned char*> (interleaved.data()), (size_t) want * frameBytes, &bytes);
            // The library counts bytes: in stereo a frame is 4 * 2 = 8 bytes, so 9216 bytes are
            // 1152 frames.
            const int got = (int) (bytes / frameBytes);
            copyOut (destChannels, numDestChannels, startOffsetInDestBuffer + done, got);
            done += got;
            position += got;
            if (result == MPG123_NEW_FORMAT)
            {
                long rate = 0;
                int nowChannels = 0, encoding = 0;
                mpg123_getformat (mh, &rate, &nowChannels, &encoding);
                // A format notice that repeats the present values lets decoding go on, even when
                // it came with no samples. Any difference ends it, because the reader's rate and
                // buffer layout were fixed when it was made.
                ended = rate != (long) sampleRate || nowChannels != channels || encoding != MPG123_ENC_FLOAT_32;
            }
            else if (result != MPG123_OK || got == 0)
                ended = true; // the end, or damage the decoder could not get past
        }
        // A request the decoder can fill only in part still returns true: with 5000 of 8192 frames
        // decoded, the last 3192 are silent.
        if (done < numSamples)
            clear (destChannels, numDestChannels, startOffsetInDestBuffer + done, numSamples - done);
        return true;
    }

private:
    mpg123_handle* mh = nullptr;
    juce::int64 position = 0;
    bool ended = false;
};

// Opens the stream for decoding to 32-bit float at the stream's own rate and channel count.
mpg123_handle* openHandle (juce::InputStream* in, long& rate, int& channels)
{
    int error = 0;
    mpg123_handle* mh = mpg123_new (nullptr, &error);
    if (mh == nullptr)
        return nullptr;
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates (&rates, &rateCount);
    int encoding = 0;
    // The order matters and the first failure stops the chain. The accepted formats are emptied
    // and refilled with float at each supported rate before opening, so the decoder has no other
    // encoding to choose. mpg123_getformat then reads far enough into the stream to learn its rate
    // and channel count.
    const bool ready = mpg123_param (mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0) == MPG123_OK
                       && mpg123_format_none (mh) == MPG123_OK
                       && [&] {
                              for (size_t i = 0; i < rateCount; ++i)
                                  if (mpg123_format (mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32) != MPG123_OK)
                                      return false;
                              return true;
                          }()
                       && mpg123_replace_reader_handle (mh, streamRead, streamSeek, nullptr) == MPG123_OK
                       && mpg123_open_handle (mh, in) == MPG123_OK
                       && mpg123_getformat (mh, &rate, &channels, &encoding) == MPG123_OK
                       && encoding == MPG123_ENC_FLOAT_32 && rate > 0 && (channels == 1 || channels == 2);
    if (! ready)
    {
        // Frees the handle but not the stream, about which createReaderFor decides.
        mpg123_delete (mh);
        return nullptr;
    }
    return mh;
}
} // namespace

Mpg123AudioFormat::Mpg123AudioFormat()
    : DecoderFormat ("MP3 file", ".mp3", { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 })
{
}

Mpg123AudioFormat::~Mpg123AudioFormat() = default;

juce::AudioFormatReader* Mpg123AudioFormat::createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails)
{
    if (in == nullptr)
        return nullptr;
    long rate = 0;
    int channels = 0;
    mpg123_handle* mh = openHandle (in, rate, channels);
    if (mh == nullptr)
    {
        if (deleteStreamIfOpeningFails)
            delete in;
        return nullptr;
    }
    // The reader takes over both the stream and the handle.
    return new Mpg123Reader (in, mh, rate, channels);
}
} // namespace kt::dsp
