/*
 * Checks that text vectors written to a cache file come back unchanged, and that data which is
 * stale, damaged or out of range is left out. The usual path is store, write, then a read into a
 * fresh EmbeddingCache with the size and time of the model. Looking a text up with find also
 * counts as using it, so lookups have to come before needsWriting and write, which drop unused
 * entries. Several tests build or alter the file's bytes by hand and so depend on its exact
 * layout.
 */
#include "assistant/EmbeddingCache.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kt
{
namespace
{
// Gives a vector of length 1 that depends only on d and seed: sin (seed), sin (seed + 1) and so
// on, divided by the root of their summed squares. Reading refuses a vector that is too short, so
// entries meant to survive are built with this.
std::vector<float> unit (int d, float seed)
{
    std::vector<float> v (static_cast<size_t> (d));
    double sum = 0.0;
    for (int i = 0; i < d; ++i)
    {
        v[static_cast<size_t> (i)] = std::sin (seed + static_cast<float> (i));
        sum += v[static_cast<size_t> (i)] * v[static_cast<size_t> (i)];
    }
    for (auto& x : v)
        x = static_cast<float> (x / std::sqrt (sum));
    return v;
}

struct CacheFixture : ::testing::Test
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("marlin-cache-" + juce::String::toHexString (juce::Random().nextInt64()));
    // Has to stay below folder: members are initialised in the order of declaration, and this one
    // is built from that one.
    juce::File file = folder.getChildFile ("cache.bin");
    void SetUp() override { folder.createDirectory(); }
    void TearDown() override { folder.deleteRecursively(); }

    // Reads before it stores, so entries already in the file under the same size and time are
    // kept, and find counts them as used. A failed ASSERT returns from this helper only, before
    // the write, and the calling test runs on.
    void writeTexts (const std::vector<std::pair<juce::String, std::vector<float>>>& texts, int64_t size = 10, int64_t time = 2000)
    {
        EmbeddingCache cache;
        cache.read (file, size, time);
        for (const auto& [t, v] : texts)
            if (cache.find (t) == nullptr)
                cache.store (t, v);
        ASSERT_TRUE (cache.needsWriting());
        cache.write (file);
    }

    // Raw file bytes, for tampering.
    juce::MemoryBlock bytes() const
    {
        juce::MemoryBlock b;
        file.loadFileAsData (b);
        return b;
    }
};

// The digest's 64 hex digits are cut to the first 32, for an empty text too. The tests that build
// entries by hand rely on that fixed length.
TEST_F (CacheFixture, KeysAreTruncatedLowerCaseSha256)
{
    // SHA-256("abc") = ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad
    EXPECT_EQ (cacheKey ("abc"), "ba7816bf8f01cfea414140de5dae2223");
    EXPECT_EQ (cacheKey ("").length(), 32);
}

// One entry that was read but not looked up is enough for needsWriting, even while dirty is false.
TEST_F (CacheFixture, RoundTripKeepsVectorsAndDropsUnusedKeys)
{
    writeTexts ({ { "one", unit (8, 1) }, { "two", unit (8, 2) } });

    EmbeddingCache cache;
    cache.read (file, 10, 2000);
    ASSERT_EQ (cache.entries.size(), 2u);
    ASSERT_NE (cache.find ("one"), nullptr);
    EXPECT_EQ (*cache.find ("one"), unit (8, 1));
    EXPECT_FALSE (cache.dirty);
    // "two" was not used in this load: the file is rewritten without it.
    EXPECT_TRUE (cache.needsWriting());
    cache.write (file);

    EmbeddingCache again;
    again.read (file, 10, 2000);
    EXPECT_EQ (again.entries.size(), 1u);
    EXPECT_EQ (again.entries.count (cacheKey ("one")), 1u);
}

TEST_F (CacheFixture, UnchangedLoadDoesNotRewrite)
{
    writeTexts ({ { "one", unit (8, 1) } });
    EmbeddingCache cache;
    cache.read (file, 10, 2000);
    ASSERT_NE (cache.find ("one"), nullptr);
    EXPECT_FALSE (cache.needsWriting());
}

// The file's header holds size 10 and time 2000. Each read below changes just one of them, and
// either mismatch alone leaves no entries.
TEST_F (CacheFixture, AnotherModelMakesTheWholeFileStale)
{
    writeTexts ({ { "one", unit (8, 1) } });
    EmbeddingCache cache;
    cache.read (file, 10, 3000);
    EXPECT_TRUE (cache.entries.empty());
    cache.read (file, 11, 2000);
    EXPECT_TRUE (cache.entries.empty());
}

TEST_F (CacheFixture, DamagedEntriesAreSkippedAndMarkDirty)
{
    writeTexts ({ { "one", unit (4, 1) }, { "two", unit (4, 2) } });
    // Floats are stored with the low byte first, so the flipped bit is the last of the mantissa.
    // The vector's length hardly changes and stays within the tolerance, which leaves the hash to
    // reveal the damage. Sizes are untouched, so the entry after it can still be read.
    auto b = bytes();
    // Header 24 bytes; first entry: 33 key bytes, 4 dimension, 16 values, 4 hash. Flip a bit of its first value.
    static_cast<char*> (b.getData())[24 + 33 + 4] ^= 0x01;
    file.replaceWithData (b.getData(), b.getSize());

    EmbeddingCache cache;
    cache.read (file, 10, 2000);
    EXPECT_EQ (cache.entries.size(), 1u);
    EXPECT_TRUE (cache.dirty);
}

TEST_F (CacheFixture, LengthToleranceAndDimensionRules)
{
    auto scaled = [] (std::vector<float> v, float k) { for (auto& x : v) x *= k; return v; };
    writeTexts ({ { "a", scaled (unit (4, 1), 0.9f) }, { "b", scaled (unit (4, 2), 1.0005f) }, { "c", unit (6, 3) } });
    EmbeddingCache cache;
    cache.read (file, 10, 2000);
    // Too short a vector is refused; 1.0005 is within the tolerance. Entries are read in ascending
    // key order, and the first accepted entry fixes the dimension for the rest.
    EXPECT_EQ (cache.entries.count (cacheKey ("a")), 0u);
    // SHA-256 of "c" begins with 2e7d and that of "b" with 3e23, so this is false: "c" is read
    // first, sets the dimension to 6, and "b" with its 4 values is dropped.
    const bool bFirst = cacheKey ("b") < cacheKey ("c");
    EXPECT_EQ (cache.entries.count (cacheKey ("b")), bFirst ? 1u : 0u);
    EXPECT_EQ (cache.entries.count (cacheKey ("c")), bFirst ? 0u : 1u);
    EXPECT_TRUE (cache.dirty);
}

TEST_F (CacheFixture, OlderFormatIsReadAndDeleteTagRemovesTheFile)
{
    // Older format: no hash after the values.
    juce::MemoryOutputStream out;
    out.writeInt (EmbeddingCache::olderTag);
    out.writeInt64 (10);
    out.writeInt64 (2000);
    out.writeInt (5); // says more entries than it holds
    const auto key = cacheKey ("old");
    // 32 hex digits and the string's terminating zero, which ends a key in the file.
    out.write (key.toRawUTF8(), 33);
    out.writeInt (4);
    for (auto x : unit (4, 7))
        out.writeFloat (x);
    file.replaceWithData (out.getData(), out.getDataSize());

    EmbeddingCache cache;
    cache.read (file, 10, 2000);
    // The count of 5 is only a claim: reading stops where the data ends and keeps the one whole
    // entry.
    ASSERT_EQ (cache.entries.size(), 1u);
    EXPECT_TRUE (cache.dirty);
    ASSERT_NE (cache.find ("old"), nullptr);
    cache.write (file);
    juce::FileInputStream in (file);
    EXPECT_EQ (in.readInt(), EmbeddingCache::currentTag);

    // A file that starts with this tag asks for its own removal. The same cache object is used
    // again, so the read must also clear the entry it still holds from before.
    juce::MemoryOutputStream del;
    del.writeInt (EmbeddingCache::deleteTag);
    file.replaceWithData (del.getData(), del.getDataSize());
    cache.read (file, 10, 2000);
    EXPECT_FALSE (file.exists());
    EXPECT_TRUE (cache.entries.empty());
}

TEST_F (CacheFixture, ForeignOrOutOfRangeDataIsIgnored)
{
    // An unknown tag leaves the file in place, unlike the delete tag: it may belong to something
    // else.
    file.replaceWithText ("definitely not a cache");
    EmbeddingCache cache;
    cache.read (file, 10, 2000);
    EXPECT_TRUE (cache.entries.empty());
    EXPECT_TRUE (file.exists());

    juce::MemoryOutputStream out;
    out.writeInt (EmbeddingCache::currentTag);
    out.writeInt64 (10);
    out.writeInt64 (2000);
    out.writeInt (1);
    out.write ("k", 2);
    out.writeInt (5000);
    file.replaceWithData (out.getData(), out.getDataSize());
    cache.read (file, 10, 2000);
    EXPECT_TRUE (cache.entries.empty());
}

TEST_F (CacheFixture, ReadOnlyModelFolderFallsBackToUserFolder)
{
    const auto readOnly = folder.getChildFile ("ro");
    readOnly.createDirectory();
    readOnly.setReadOnly (true);
    const auto user = folder.getChildFile ("user");
    // Root can write to a read-only folder, so there the fallback would not be taken and is not
    // checked.
    if (! readOnly.hasWriteAccess())
    {
        EXPECT_EQ (embeddingCacheFile (readOnly, user), user.getChildFile ("cache.bin"));
    }
    // A folder that does not exist yet is no reason to fall back, as long as it could be created.
    EXPECT_EQ (embeddingCacheFile (folder.getChildFile ("new/deeper"), user), folder.getChildFile ("new/deeper/cache.bin"));
    readOnly.setReadOnly (false);
}
} // namespace
} // namespace kt

namespace kt
{
namespace
{
// A cache file whose key never ends is read block by block, gives up on the key at its length
// limit and keeps the entries before it; a stop request ends the reading at the next block.
TEST_F (CacheFixture, KeysHaveALengthLimitAndReadingStopsWhenAsked)
{
    // Lays out one entry as the current format has it: key, zero byte, dimension, values, hash.
    // The key goes in as given, without cacheKey, so that it can have any length or bytes.
    const auto entry = [] (const std::string& key, const std::vector<float>& v) {
        juce::MemoryOutputStream out;
        out.write (key.data(), key.size());
        out.writeByte (0);
        out.writeInt ((int) v.size());
        for (auto x : v)
            out.writeFloat (x);
        out.writeInt ((int) cacheEntryHash (juce::String (key), v));
        return out.getMemoryBlock();
    };
    const auto cacheOf = [&] (const std::vector<juce::MemoryBlock>& entries, const std::string& tail = {}) {
        juce::MemoryOutputStream out;
        out.writeInt (EmbeddingCache::currentTag);
        out.writeInt64 (10);
        out.writeInt64 (2000);
        // The tail is counted as one more entry, or reading would end before it got there.
        out.writeInt ((int) entries.size() + (tail.empty() ? 0 : 1));
        for (const auto& e : entries)
            out << e;
        out.write (tail.data(), tail.size());
        return out.getMemoryBlock();
    };
    const std::string good = cacheKey ("good").toStdString();
    const std::string endless (20 << 20, 'a');

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        int stopAtCall; // 0: never asked to stop
        size_t entries;
        bool dirty;
        int calls; // how often the stop request was asked about
    };
    // The endless file has 24 header bytes, 57 for the good entry and 20 MiB of key, so 21 blocks
    // of 1 MiB cover it and the stop is asked about 21 times. A stopped read keeps nothing, not
    // even the good entry from the first block, and leaves dirty false, so an interrupted load is
    // no reason to rewrite the file.
    const Case cases[] = {
        { "a key of 64 bytes", cacheOf ({ entry (good, unit (4, 1)), entry (std::string (64, 'k'), unit (4, 2)) }), 0, 2, false, 1 },
        { "a key of 65 bytes", cacheOf ({ entry (good, unit (4, 1)), entry (std::string (65, 'k'), unit (4, 2)) }), 0, 1, true, 1 },
        { "a key that is not ASCII", cacheOf ({ entry (good, unit (4, 1)), entry ("k\xff", unit (4, 2)) }), 0, 1, true, 1 },
        { "a key that never ends", cacheOf ({ entry (good, unit (4, 1)) }, endless), 0, 1, true, 21 },
        { "stop before the first block", cacheOf ({ entry (good, unit (4, 1)) }, endless), 1, 0, false, 1 },
        { "stop after the fifth block", cacheOf ({ entry (good, unit (4, 1)) }, endless), 6, 0, false, 6 },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        int calls = 0;
        EmbeddingCache cache;
        // The count is 1 at the first question, so a stopAtCall of 0 never matches.
        cache.read (file, 10, 2000, [&] { return ++calls == c.stopAtCall; });
        EXPECT_EQ (cache.entries.size(), c.entries) << c.what;
        EXPECT_EQ (cache.dirty, c.dirty) << c.what;
        EXPECT_EQ (calls, c.calls) << c.what;
    }

    // A file larger than any cache is not read at all, and is rewritten from what gets used.
    {
        juce::FileOutputStream out (file);
        // Seeking past the limit and writing one byte gives a file of maxFileBytes + 2 bytes
        // without writing the rest. The scope closes the stream before the file is read.
        out.setPosition (EmbeddingCache::maxFileBytes + 1);
        out.writeByte (0);
    }
    int calls = 0;
    EmbeddingCache cache;
    cache.read (file, 10, 2000, [&] { ++calls; return false; });
    EXPECT_TRUE (cache.entries.empty());
    EXPECT_TRUE (cache.dirty);
    EXPECT_EQ (calls, 0);
}
} // namespace
} // namespace kt
