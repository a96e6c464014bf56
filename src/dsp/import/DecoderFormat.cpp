/*
 * Holds what the MP3 and Opus formats share: the fixed answers a DecoderFormat gives the
 * framework, and the InterleavedFloatReader, whose subclasses decode into one interleaved buffer
 * and then spread it with copyOut or write silence with clear. seekTarget turns a C-style seek
 * into an absolute position for their stream callbacks.
 */
#include "dsp/import/DecoderFormat.h"

#include <algorithm>
#include <cstdio>

namespace kt::dsp
{
DecoderFormat::DecoderFormat (const juce::String& name, const juce::String& extension, juce::Array<int> sampleRates)
    : juce::AudioFormat (name, extension), rates (std::move (sampleRates))
{
}

juce::Array<int> DecoderFormat::getPossibleSampleRates() { return rates; }
juce::Array<int> DecoderFormat::getPossibleBitDepths() { return { 32 }; }
bool DecoderFormat::canDoStereo() { return true; }
bool DecoderFormat::canDoMono() { return true; }
bool DecoderFormat::isCompressed() { return true; }

juce::AudioFormatWriter* DecoderFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                         const juce::StringPairArray&, int)
{
    // The output stream is left untouched and stays with the caller.
    return nullptr;
}

InterleavedFloatReader::InterleavedFloatReader (juce::InputStream* in, const juce::String& formatName, double rate,
                                                int channels, juce::int64 length, int framesPerRead)
    : juce::AudioFormatReader (in, formatName)
{
    sampleRate = rate;
    numChannels = (unsigned int) channels;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    // The decoder libraries report an unknown length as a negative number, which becomes 0 here;
    // decode then refuses the file as holding no audio.
    lengthInSamples = length > 0 ? length : 0;
    interleaved.resize ((size_t) framesPerRead * (size_t) channels);
}

// The framework passes float data through int pointers, hence the cast. The count must not exceed
// the framesPerRead the buffer was sized for. In stereo, frame 3 of channel 1 is read from index 3
// * 2 + 1 = 7.
void InterleavedFloatReader::copyOut (int* const* destChannels, int numDestChannels, int offset, int count) const
{
    const int channels = (int) numChannels;
    for (int c = 0; c < numDestChannels; ++c)
    {
        if (destChannels[c] == nullptr)
            continue;
        auto* dest = reinterpret_cast<float*> (destChannels[c]) + offset;
        if (c < channels)
            for (int i = 0; i < count; ++i)
                dest[i] = interleaved[(size_t) (i * channels + c)];
        else
            std::fill (dest, dest + count, 0.0f);
    }
}

void InterleavedFloatReader::clear (int* const* destChannels, int numDestChannels, int offset, int count)
{
    for (int c = 0; c < numDestChannels; ++c)
        if (destChannels[c] != nullptr)
            std::fill_n (reinterpret_cast<float*> (destChannels[c]) + offset, count, 0.0f);
}

// With 1000 bytes, -128 from the end gives 872. A target past the end is returned as it is, so the
// stream's setPosition decides what becomes of it.
juce::int64 seekTarget (juce::InputStream& in, juce::int64 offset, int whence)
{
    juce::int64 target = offset;
    if (whence == SEEK_CUR)
        target += in.getPosition();
    else if (whence == SEEK_END)
    {
        const juce::int64 total = in.getTotalLength();
        if (total < 0)
            return -1;
        target += total;
    }
    else if (whence != SEEK_SET)
        return -1;
    return target < 0 ? -1 : target;
}
} // namespace kt::dsp
