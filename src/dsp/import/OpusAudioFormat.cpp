/*
 * Decodes Ogg Opus through libopusfile, which reads a framework stream through the three callbacks
 * at the top. createReaderFor opens the decoder and passes it with the stream to an OpusReader,
 * which serves requests in pieces of at most one buffer and seeks when a request does not start
 * where the last decoded frame ended.
 */
#include "dsp/import/OpusAudioFormat.h"

#include <opus/opusfile.h>

#include <algorithm>

namespace kt::dsp
{
namespace
{
int streamRead (void* stream, unsigned char* ptr, int nbytes)
{
    auto* in = static_cast<juce::InputStream*> (stream);
    const int got = in->read (ptr, nbytes);
    return got < 0 ? -1 : got;
}

// Follows fseek and returns 0 for success, not the new position; the library asks streamTell for
// that.
int streamSeek (void* stream, opus_int64 offset, int whence)
{
    auto* in = static_cast<juce::InputStream*> (stream);
    const juce::int64 target = seekTarget (*in, offset, whence);
    return target >= 0 && in->setPosition (target) ? 0 : -1;
}

opus_int64 streamTell (void* stream)
{
    return static_cast<juce::InputStream*> (stream)->getPosition();
}

class OpusReader : public InterleavedFloatReader
{
public:
    // 120 ms is the longest Opus packet.
    OpusReader (juce::InputStream* in, OggOpusFile* file)
        : InterleavedFloatReader (in, "Opus file", 48000.0, op_channel_count (file, -1), op_pcm_total (file, -1), 5760),
          opus (file)
    {
    }

    // The decoder goes first; the base class deletes the stream afterwards.
    ~OpusReader() override { op_free (opus); }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        if (startSampleInFile != position)
        {
            if (op_pcm_seek (opus, startSampleInFile) != 0)
            {
                clear (destChannels, numDestChannels, startOffsetInDestBuffer, numSamples);
                return false;
            }
            position = startSampleInFile;
        }

        const int channels = (int) numChannels;
        int done = 0;
        int failures = 0;
        while (done < numSamples)
        {
            // 5760 frames are 120 ms at 48000 Hz and fill the interleaved buffer exactly.
            const int want = std::min (numSamples - done, 5760);
            int link = 0;
            // The size is passed in floats over all channels, 5760 * 2 = 11520 in stereo, but the
            // result counts frames per channel.
            const int got = op_read_float (opus, interleaved.data(), want * channels, &link);
            // Seven holes in a row are skipped. The eighth fails this test and, being a negative
            // code, ends the loop below, so a badly broken stream cannot keep it spinning.
            if (got == OP_HOLE && ++failures < 8)
                continue; // a gap in the stream: decoding resumes after it
            // Tested before copyOut, because frames of another channel count would be spread into
            // the wrong channels.
            if (got <= 0 || op_channel_count (opus, link) != channels)
                break; // the end, an error, or a chained stream that changes its layout
            failures = 0;
            copyOut (destChannels, numDestChannels, startOffsetInDestBuffer + done, got);
            done += got;
            position += got;
        }
        if (done < numSamples)
            clear (destChannels, numDestChannels, startOffsetInDestBuffer + done, numSamples - done);
        return true;
    }

private:
    OggOpusFile* opus = nullptr;
    juce::int64 position = 0;
};
} // namespace

OpusAudioFormat::OpusAudioFormat() : DecoderFormat ("Opus file", ".opus", { 48000 }) {}
OpusAudioFormat::~OpusAudioFormat() = default;

juce::AudioFormatReader* OpusAudioFormat::createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails)
{
    if (in == nullptr)
        return nullptr;
    // The null close callback means op_free does not touch the stream, which the code here or the
    // reader deletes.
    OpusFileCallbacks callbacks { streamRead, streamSeek, streamTell, nullptr };
    int error = 0;
    OggOpusFile* file = op_open_callbacks (in, &callbacks, nullptr, 0, &error);
    if (file == nullptr || op_channel_count (file, -1) < 1)
    {
        // A file that opened but reports no channels still has to be freed before the stream it
        // reads from.
        if (file != nullptr)
            op_free (file);
        if (deleteStreamIfOpeningFails)
            delete in;
        return nullptr;
    }
    return new OpusReader (in, file);
}
} // namespace kt::dsp
