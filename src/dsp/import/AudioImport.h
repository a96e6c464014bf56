#pragma once

#include "core/SampleBuffer.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace kt
{
// Limits of the audio files a sample module may name.
namespace dsp
{
inline constexpr double importMinRate = 8000.0;
inline constexpr double importMaxRate = 768000.0;
inline constexpr int importMaxChannels = 8;
inline constexpr double importMaxSeconds = 30.0;
inline constexpr juce::int64 importMaxFileBytes = juce::int64 (2) << 30; // 2 GiB
} // namespace dsp

// Decodes the first 30 seconds of an audio file (WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3) into
// mono at the file's own rate. Results are cached by path and reused while the file keeps its
// modification time and size. Returns null when the file cannot be used; lastImportError then
// says why. Message thread only (may block on disk).
std::shared_ptr<dsp::SampleBuffer> importAudioFile (const juce::String& path);

// The decoded file as the last import of this path left it in the cache, or null. Never
// touches the disk (a file changed since is still given as it was): for drawing code.
std::shared_ptr<dsp::SampleBuffer> cachedAudioFile (const juce::String& path);

// Why the most recent import of this path failed, or empty when it succeeded (or never ran).
juce::String lastImportError (const juce::String& path);
} // namespace kt
