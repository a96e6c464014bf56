#pragma once

#include <juce_core/juce_core.h>

namespace kt::dsp
{
// Reads the header of an audio file of the named format ("WAV file", "AIFF file", "FLAC file",
// "Ogg-Vorbis file", "Opus file") and says, in a sentence for the user, why it cannot be imported:
// channels, bits per sample, sample rate and the number of frames are checked before any decoder
// sees the file, because the framework's readers divide by them and trust them as enum values.
// Walks the chunks the way the framework's readers do, so that every format chunk they will read
// is one checked here. Returns empty when the header is usable (and for formats it does not know).
// Leaves the stream at its start.
juce::String checkAudioHeader (juce::InputStream& in, const juce::String& formatName);
} // namespace kt::dsp
