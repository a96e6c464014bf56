#pragma once

#include <juce_core/juce_core.h>

#include <functional>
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

    // Keys are 32 hex digits; a longer one means the rest of the file is damaged.
    static constexpr int maxKeyBytes = 64;
    // Larger files are not ours to trust (a cache of every text at the widest vectors is far smaller).
    static constexpr juce::int64 maxFileBytes = juce::int64 (256) << 20;

    // Reads the file; anything unreadable, foreign or stale leaves the cache (partly) empty.
    // stopRequested is asked between blocks of the file and entries; once it says yes the cache
    // is left empty and the reading returns.
    void read (const juce::File& cacheFile, int64_t currentModelSize, int64_t currentModelTime,
               const std::function<bool()>& stopRequested = {});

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
