// Feeds arbitrary bytes to the search's embedding cache reader, then writes what it kept and
// reads that again.
#include "assistant/EmbeddingCache.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
juce::File folder;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    char dir[] = "/tmp/marlin-cache-fuzz-XXXXXX";
    if (::mkdtemp (dir) != nullptr)
        folder = juce::File (dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (folder == juce::File())
        return -1;
    const auto file = folder.getChildFile ("cache.bin");
    if (! file.replaceWithData (data, size))
        return 0;

    // The seeds are written for a model of 10 bytes changed at 2000 ms.
    kt::EmbeddingCache cache;
    int asked = 0;
    cache.read (file, 10, 2000, [&asked] { ++asked; return false; });
    for (const auto& [key, values] : cache.entries)
    {
        if (key.length() > kt::EmbeddingCache::maxKeyBytes || (int) values.size() != cache.acceptedDimension)
            __builtin_trap();
        for (float v : values)
            if (! std::isfinite (v))
                __builtin_trap();
    }

    // Whatever was read and used is written back whole and reads the same.
    kt::EmbeddingCache again;
    again.read (file, 10, 2000);
    for (const auto& [key, values] : cache.entries)
        again.usedKeys.insert (key);
    again.dirty = true;
    const auto copy = folder.getChildFile ("copy.bin");
    again.write (copy);
    kt::EmbeddingCache reread;
    reread.read (copy, 10, 2000);
    if (reread.entries != cache.entries)
        __builtin_trap();
    return 0;
}
