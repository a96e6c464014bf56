#include "dsp/import/OpusAudioFormat.h"

#include <opus/opusfile.h>

#include <algorithm>
#include <vector>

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

int streamSeek (void* stream, opus_int64 offset, int whence)
{
    auto* in = static_cast<juce::InputStream*> (stream);
    juce::int64 target = offset;
    if (whence == SEEK_CUR)
        target += in->getPosition();
    else if (whence == SEEK_END)
    {
        const juce::int64 total = in->getTotalLength();
        if (total < 0)
            return -1;
        target += total;
    }
    else if (whence != SEEK_SET)
        return -1;
    if (target < 0)
        return -1;
    return in->setPosition (target) ? 0 : -1;
}

opus_int64 streamTell (void* stream)
{
    return static_cast<juce::InputStream*> (stream)->getPosition();
}

class OpusReader : public juce::AudioFormatReader
{
public:
    OpusReader (juce::InputStream* in, OggOpusFile* file)
        : juce::AudioFormatReader (in, "Opus file"), opus (file)
    {
        sampleRate = 48000.0;
        numChannels = (unsigned int) op_channel_count (opus, -1);
        bitsPerSample = 32;
        usesFloatingPointData = true;
        const opus_int64 total = op_pcm_total (opus, -1);
        lengthInSamples = total > 0 ? total : 0;
        // 120 ms is the longest Opus packet.
        interleaved.resize ((size_t) 5760 * numChannels);
    }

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
            const int want = std::min (numSamples - done, 5760);
            int link = 0;
            const int got = op_read_float (opus, interleaved.data(), want * channels, &link);
            if (got == OP_HOLE && ++failures < 8)
                continue; // a gap in the stream: decoding resumes after it
            if (got <= 0 || op_channel_count (opus, link) != channels)
                break; // the end, an error, or a chained stream that changes its layout
            failures = 0;
            for (int c = 0; c < numDestChannels; ++c)
            {
                if (destChannels[c] == nullptr)
                    continue;
                auto* dest = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer + done;
                if (c < channels)
                    for (int i = 0; i < got; ++i)
                        dest[i] = interleaved[(size_t) (i * channels + c)];
                else
                    std::fill (dest, dest + got, 0.0f);
            }
            done += got;
            position += got;
        }
        if (done < numSamples)
            clear (destChannels, numDestChannels, startOffsetInDestBuffer + done, numSamples - done);
        return true;
    }

private:
    static void clear (int* const* destChannels, int numDestChannels, int offset, int count)
    {
        for (int c = 0; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr)
                std::fill_n (reinterpret_cast<float*> (destChannels[c]) + offset, count, 0.0f);
    }

    OggOpusFile* opus = nullptr;
    juce::int64 position = 0;
    std::vector<float> interleaved;
};
} // namespace

OpusAudioFormat::OpusAudioFormat() : juce::AudioFormat ("Opus file", ".opus") {}
OpusAudioFormat::~OpusAudioFormat() = default;

juce::Array<int> OpusAudioFormat::getPossibleSampleRates() { return { 48000 }; }
juce::Array<int> OpusAudioFormat::getPossibleBitDepths() { return { 32 }; }
bool OpusAudioFormat::canDoStereo() { return true; }
bool OpusAudioFormat::canDoMono() { return true; }
bool OpusAudioFormat::isCompressed() { return true; }

juce::AudioFormatReader* OpusAudioFormat::createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails)
{
    if (in == nullptr)
        return nullptr;
    OpusFileCallbacks callbacks { streamRead, streamSeek, streamTell, nullptr };
    int error = 0;
    OggOpusFile* file = op_open_callbacks (in, &callbacks, nullptr, 0, &error);
    if (file == nullptr || op_channel_count (file, -1) < 1)
    {
        if (file != nullptr)
            op_free (file);
        if (deleteStreamIfOpeningFails)
            delete in;
        return nullptr;
    }
    return new OpusReader (in, file);
}

juce::AudioFormatWriter* OpusAudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                           const juce::StringPairArray&, int)
{
    return nullptr;
}
} // namespace kt::dsp
