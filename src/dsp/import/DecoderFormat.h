#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace kt::dsp
{
// What the read-only compressed formats we decode through a system library have in common:
// float samples, mono or stereo, no writer. A subclass opens its decoder in createReaderFor.
class DecoderFormat : public juce::AudioFormat
{
public:
    DecoderFormat (const juce::String& name, const juce::String& extension, juce::Array<int> rates);

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override;
    bool canDoMono() override;
    bool isCompressed() override;

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                              unsigned int numberOfChannels, int bitsPerSample,
                                              const juce::StringPairArray& metadataValues,
                                              int qualityOptionIndex) override;
    using juce::AudioFormat::createWriterFor;

private:
    juce::Array<int> rates;
};

// A reader whose decoder hands out interleaved float frames: it keeps the interleaved buffer
// and spreads it into the caller's channels.
class InterleavedFloatReader : public juce::AudioFormatReader
{
protected:
    InterleavedFloatReader (juce::InputStream* in, const juce::String& formatName, double rate,
                            int channels, juce::int64 length, int framesPerRead);

    // Copies `count` decoded frames from the buffer into the destination at `offset`; channels
    // the file doesn't have are silent.
    void copyOut (int* const* destChannels, int numDestChannels, int offset, int count) const;
    static void clear (int* const* destChannels, int numDestChannels, int offset, int count);

    std::vector<float> interleaved;
};

// The absolute position a C-style seek asks for on a framework stream, or -1 when it can't be
// reached (an unknown whence, before the start, or from the end of a stream of unknown length).
juce::int64 seekTarget (juce::InputStream& in, juce::int64 offset, int whence);
} // namespace kt::dsp
