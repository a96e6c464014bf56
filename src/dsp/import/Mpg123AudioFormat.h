#pragma once

#include "dsp/import/DecoderFormat.h"

namespace kt::dsp
{
// Reads MPEG audio files ("MP3 file", ".mp3") through libmpg123, which resynchronises on damaged
// frames and bounds every table it writes; the framework's own MP3 decoder writes out of bounds on
// some damaged intensity-stereo frames and is not used. Readers deliver 32-bit float samples at the
// stream's rate; a stream that changes its rate or channel count part-way ends there. Writing is
// not supported.
class Mpg123AudioFormat : public DecoderFormat
{
public:
    Mpg123AudioFormat();
    ~Mpg123AudioFormat() override;

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
};
} // namespace kt::dsp
