#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <set>
#include <vector>

namespace kt
{
// The vectors of every embedded text, keyed by a digest of the text, as kept in "cache.bin".
struct EmbeddingCache
{
    static constexpr int32_t currentTag = 0x4B544545;
    static constexpr int32_t olderTag = 0x4B544544;
    static constexpr int32_t deleteTag = 0x4B544543;

    std::map<juce::String, std::vector<float>> entries;
    std::set<juce::String> usedKeys;
    bool dirty = false;
    int acceptedDimension = 0;
    int64_t modelSize = 0;
    int64_t modelTime = 0;

    // Reads the file; anything unreadable, foreign or stale leaves the cache (partly) empty.
    void read (const juce::File& cacheFile, int64_t currentModelSize, int64_t currentModelTime);

    // The stored vector of a text, or null; the key counts as used either way.
    const std::vector<float>* find (const juce::String& text);
    void store (const juce::String& text, std::vector<float> vector);

    bool needsWriting() const;
    // Writes a complete new file beside the old one and moves it into place.
    void write (const juce::File& cacheFile) const;
};

// The first 32 lower-case hex digits of the SHA-256 of the text's UTF-8 bytes.
juce::String cacheKey (const juce::String& text);

// FNV-1a over the key's bytes and then the values' bytes as stored.
uint32_t cacheEntryHash (const juce::String& key, const std::vector<float>& values);

// Where "cache.bin" lies: the model folder when it can be written, else the per-user folder.
juce::File embeddingCacheFile (const juce::File& modelFolder, const juce::File& userFolder);
} // namespace kt
