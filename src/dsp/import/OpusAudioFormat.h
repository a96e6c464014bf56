#pragma once

#include "dsp/import/DecoderFormat.h"

namespace kt::dsp
{
// Reads Ogg Opus files ("Opus file", ".opus") through libopusfile. Opus always decodes at
// 48000 Hz; readers deliver 32-bit float samples. Writing is not supported.
class OpusAudioFormat : public DecoderFormat
{
public:
    OpusAudioFormat();
    ~OpusAudioFormat() override;

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
};
} // namespace kt::dsp
