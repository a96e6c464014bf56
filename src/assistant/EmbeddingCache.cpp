/*
 * Keeps embedding vectors in a file, so that a text embedded once need not go through the model
 * again. Reading fills the map from a file stamped with the model's size and time; lookups and
 * stores then mark the keys in use, and writing saves only marked entries. The texts therefore
 * have to be looked up or stored before the file is written, or their vectors are dropped from it.
 * Damaged entries are skipped or end the reading, and mostly cause a rewrite.
 */
#include "assistant/EmbeddingCache.h"
#include "assistant/FileInBlocks.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kt
{
// The 32 digits keep 128 bits of the digest. A change to their number or case would leave every
// stored entry unfound.
juce::String cacheKey (const juce::String& text)
{
    const char* raw = text.toRawUTF8();
    juce::SHA256 digest (raw, std::strlen (raw));
    return digest.toHexString().removeCharacters (" ").toLowerCase().substring (0, 32);
}

// Stored after each entry by write and computed again by read, where a mismatch drops that entry
// alone. The key's terminating zero is not hashed. Any change here makes all entries stored under
// currentTag fail.
uint32_t cacheEntryHash (const juce::String& key, const std::vector<float>& values)
{
    uint32_t h = 0x811c9dc5u;
    auto mix = [&h] (const unsigned char* p, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
        {
            h ^= p[i];
            h *= 16777619u;
        }
    };
    const char* raw = key.toRawUTF8();
    mix (reinterpret_cast<const unsigned char*> (raw), std::strlen (raw));
    for (float v : values)
    {
        // Values are hashed as they are stored: little-endian float32.
        uint32_t bits;
        std::memcpy (&bits, &v, 4);
        const unsigned char b[4] { static_cast<unsigned char> (bits), static_cast<unsigned char> (bits >> 8),
                                   static_cast<unsigned char> (bits >> 16), static_cast<unsigned char> (bits >> 24) };
        mix (b, 4);
    }
    return h;
}

namespace
{
// A folder that does not exist yet is judged by its nearest existing ancestor, since write creates
// the missing folders.
bool canWriteInto (const juce::File& folder)
{
    if (folder.isDirectory())
        return folder.hasWriteAccess();
    for (auto parent = folder.getParentDirectory(); ; parent = parent.getParentDirectory())
    {
        if (parent.isDirectory())
            return parent.hasWriteAccess();
        // A root is its own parent, which ends the climb.
        if (parent == parent.getParentDirectory())
            return false;
    }
}
} // namespace

juce::File embeddingCacheFile (const juce::File& modelFolder, const juce::File& userFolder)
{
    if (canWriteInto (modelFolder))
        return modelFolder.getChildFile ("cache.bin");
    return userFolder.getChildFile ("cache.bin");
}

void EmbeddingCache::read (const juce::File& cacheFile, int64_t currentModelSize, int64_t currentModelTime,
                           const std::function<bool()>& stopRequested)
{
    // State is reset before anything can fail, so an early return leaves an empty cache already
    // bound to the current model. usedKeys is not cleared.
    entries.clear();
    dirty = false;
    acceptedDimension = 0;
    modelSize = currentModelSize;
    modelTime = currentModelTime;

    juce::MemoryBlock bytes;
    const auto got = readFileInBlocks (cacheFile, maxFileBytes, bytes, stopRequested);
    if (got == FileInBlocks::tooLarge)
        dirty = true; // rewritten with what is used
    if (got != FileInBlocks::read)
        return;
    // The stream reads bytes in place without a copy, and the key pointers below point into the
    // same block, so it must stay unchanged while entries are read.
    juce::MemoryInputStream in (bytes, false);

    const auto tag = in.readInt();
    bool hashed = true;
    if (tag == olderTag)
    {
        // This layout has no hash after each entry, so its vectors pass on the later checks alone;
        // dirty makes the next write bring the file to the current layout.
        hashed = false;
        dirty = true;
    }
    else if (tag == deleteTag)
    {
        cacheFile.deleteFile();
        return;
    }
    else if (tag != currentTag)
    {
        return;
    }

    const auto storedSize = in.readInt64();
    const auto storedTime = in.readInt64();
    // Vectors of another model cannot be compared with this one's, so a different size or time
    // discards them all.
    if (storedSize != currentModelSize || storedTime != currentModelTime)
        return;

    const auto count = in.readInt();
    // The stored count only bounds the loop: a negative one reads nothing, and one too large ends
    // when the stream does.
    for (int i = 0; i < count; ++i)
    {
        // Asked once per 1024 entries, first at i = 1023.
        if ((i & 1023) == 1023 && stopRequested && stopRequested())
        {
            entries.clear();
            return;
        }
        if (in.isExhausted())
            break;
        // The key runs to its terminating zero, which must come within the longest key we write.
        const auto* keyStart = static_cast<const char*> (bytes.getData()) + in.getPosition();
        const auto left = (size_t) (in.getTotalLength() - in.getPosition());
        // Looks at 65 bytes at most, the longest key and its zero, and never past the end of the
        // data.
        const auto* zero = static_cast<const char*> (std::memchr (keyStart, 0, std::min (left, (size_t) maxKeyBytes + 1)));
        // Keys are plain ASCII; other bytes would reach the text decoder unchecked.
        if (zero == nullptr || std::any_of (keyStart, zero, [] (char c) { return c < 0x20 || c > 0x7E; }))
        {
            // Without a sound key there is no telling where the next entry starts, so reading ends
            // here and keeps the entries before it.
            dirty = true;
            break;
        }
        const auto key = juce::String (keyStart, (size_t) (zero - keyStart));
        in.setPosition (in.getPosition() + (zero - keyStart) + 1);
        const auto dimension = in.readInt();
        // The upper bound also limits what a damaged number can allocate: 4096 floats are 16 KB.
        if (dimension < 1 || dimension > 4096)
            break;

        std::vector<float> values (static_cast<size_t> (dimension));
        std::vector<char> raw (static_cast<size_t> (dimension) * 4);
        if (in.read (raw.data(), static_cast<int> (raw.size())) != static_cast<int> (raw.size()))
            break;
        for (size_t k = 0; k < values.size(); ++k)
        {
            const auto* b = reinterpret_cast<const unsigned char*> (raw.data() + 4 * k);
            const uint32_t bits = static_cast<uint32_t> (b[0]) | (static_cast<uint32_t> (b[1]) << 8)
                                  | (static_cast<uint32_t> (b[2]) << 16) | (static_cast<uint32_t> (b[3]) << 24);
            std::memcpy (&values[k], &bits, 4);
        }

        if (hashed)
        {
            // The hash has been consumed before it is judged, so after a mismatch the stream
            // already stands at the next entry.
            const auto stored = static_cast<uint32_t> (in.readInt());
            if (stored != cacheEntryHash (key, values))
            {
                dirty = true;
                continue;
            }
        }

        double squares = 0.0;
        for (auto v : values)
            squares += static_cast<double> (v) * static_cast<double> (v);
        // Vectors must have length 1, because the search takes their dot product as a cosine. A
        // length of 0.9995 passes; 1.002, a zero vector, NaN and infinity do not.
        if (! std::isfinite (squares) || std::abs (std::sqrt (squares) - 1.0) > 0.001)
        {
            dirty = true;
            continue;
        }
        // The first accepted entry sets the dimension for the rest of the file.
        if (acceptedDimension != 0 && dimension != acceptedDimension)
        {
            dirty = true;
            continue;
        }
        acceptedDimension = dimension;
        entries[key] = std::move (values);
    }
}

// The pointer leads into the map and survives the adding of other entries, but not the next read.
const std::vector<float>* EmbeddingCache::find (const juce::String& text)
{
    const auto key = cacheKey (text);
    usedKeys.insert (key);
    auto it = entries.find (key);
    return it == entries.end() ? nullptr : &it->second;
}

// The vector is not checked here; one that is not of length 1 would be dropped at the next read.
void EmbeddingCache::store (const juce::String& text, std::vector<float> vector)
{
    const auto key = cacheKey (text);
    usedKeys.insert (key);
    entries[key] = std::move (vector);
    dirty = true;
}

bool EmbeddingCache::needsWriting() const
{
    if (dirty)
        return true;
    // An entry no text asked for is reason enough to write, since writing is what removes it.
    for (const auto& [key, values] : entries)
        if (usedKeys.count (key) == 0)
            return true;
    return false;
}

// On failure the function returns before the move, so the old file stays as it was. The inner
// scope closes the stream first, as an open file may not be movable.
void EmbeddingCache::write (const juce::File& cacheFile) const
{
    cacheFile.getParentDirectory().createDirectory();
    juce::TemporaryFile temp (cacheFile);
    {
        juce::FileOutputStream out (temp.getFile(), 16384);
        if (! out.openedOk())
            return;
        out.writeInt (currentTag);
        out.writeInt64 (modelSize);
        out.writeInt64 (modelTime);
        // The count precedes the entries, so this loop must select exactly those the next one
        // writes.
        int count = 0;
        for (const auto& [key, values] : entries)
            if (usedKeys.count (key) != 0)
                ++count;
        out.writeInt (count);
        for (const auto& [key, values] : entries)
        {
            if (usedKeys.count (key) == 0)
                continue;
            out.write (key.toRawUTF8(), std::strlen (key.toRawUTF8()) + 1);
            out.writeInt (static_cast<int> (values.size()));
            for (float v : values)
                out.writeFloat (v);
            out.writeInt (static_cast<int> (cacheEntryHash (key, values)));
        }
        out.flush();
        // Checked after the flush, because buffered data may fail only then.
        if (out.getStatus().failed())
            return;
    }
    temp.overwriteTargetFileWithTemporary();
}
} // namespace kt
