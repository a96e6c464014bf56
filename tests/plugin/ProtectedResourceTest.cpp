/*
 * Checks that a sealed container opens to exactly the text it was made from and that a damaged,
 * cut or foreign one opens to an empty string. Containers come from two sources: the fixture
 * groups compiled into the program, read by identifier, and sealWithLibsodium, which builds them
 * at run time from the program's own key and layout constants. Fixture and run-time containers are
 * handed to the reader as a pointer and an int size, mostly through open. The random tests use
 * fixed seeds, so a failure repeats on the next run.
 */
#include "CryptoTestUtil.h"

#include "plugin/ProtectedResource.h"
#include "plugin/crypto/ChaCha20.h"
#include "plugin/ResourceGroups.h"

#include <sodium.h>

#include <atomic>
#include <set>
#include <cstring>
#include <thread>

// The fixture group sealed at build time from tests/data/resources.
namespace TestResourceData
{
extern const char* namedResourceList[];
extern const char* originalFilenames[];
extern const int namedResourceListSize;
// An unknown identifier gives a null pointer and writes 0 to dataSizeInBytes;
// GroupLookupsOfUnknownNames holds the group to that.
const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes);
const char* getNamedResourceOriginalFilename (const char* resourceNameUTF8);
} // namespace TestResourceData

using namespace kt::test::crypto;

namespace
{
struct SodiumInit
{
    // sodium_init returns 0 the first time and 1 when the library is already initialised, so only
    // a negative result is a failure. The namespace-scope object below runs this before the tests
    // start.
    SodiumInit() { EXPECT_GE (sodium_init(), 0); }
};
const SodiumInit sodiumInit;

// Returns a copy, which tests may alter freely. An unknown identifier records a failure and yields
// an empty vector, so the calling test goes on.
Bytes fixtureBytes (const char* identifier)
{
    int size = 0;
    const char* data = TestResourceData::getNamedResource (identifier, size);
    EXPECT_NE (data, nullptr) << identifier;
    return data == nullptr ? Bytes {} : Bytes (data, data + size);
}

// Refusal and a genuinely empty text both come back as an empty string, so a test of refusal needs
// a container that would otherwise open to some text.
juce::String open (const Bytes& container)
{
    return kt::openProtectedResource (container.data(), (int) container.size());
}

// Seals a text the way the build step does, but through libsodium, so the reader is checked
// against an independent implementation of the construction.
Bytes sealWithLibsodium (const std::string& text, const Bytes& nonce, const char* header = kt::resources::kHeaderLine)
{
    using namespace kt::resources;
    // A stream cipher keeps the length of its input and the tag has its own place before the
    // cipher text, so an empty text makes a container of exactly kCipherOffset bytes.
    Bytes container (kCipherOffset + text.size());
    // Copies kHeaderSize bytes whatever string is passed, so a caller's own header must be at
    // least that long.
    std::memcpy (container.data(), header, kHeaderSize);
    std::memcpy (container.data() + kNonceOffset, nonce.data(), kNonceSize);
    std::uint8_t key[32];
    kt::resourceKey (key);
    unsigned long long tagLength = 0;
    // The header is the associated data: covered by the tag but not encrypted. It is read from the
    // container, so it must be copied there before this call. The null argument is the secret
    // nonce, which this construction does not use.
    crypto_aead_xchacha20poly1305_ietf_encrypt_detached (
        container.data() + kCipherOffset, container.data() + kTagOffset, &tagLength,
        reinterpret_cast<const std::uint8_t*> (text.data()), text.size(), container.data(), kHeaderSize, nullptr,
        nonce.data(), key);
    kt::cryptoWipe (key, sizeof (key));
    return container;
}

// JUCE gives an empty string for a file it cannot read, so a missing fixture file shows up as a
// text mismatch.
juce::String fileText (const char* name)
{
    return juce::File (juce::String (MARLIN_TEST_DATA_DIR) + "/resources/" + name).loadFileAsString();
}
} // namespace

TEST (ProtectedResource, SealedFixturesOpenToTheirFiles)
{
    struct Case
    {
        // Derived from the file name: characters that cannot stand in an identifier become
        // underscores and a leading digit gets one in front, so "9 lives.json" is _9_lives_json.
        const char* identifier;
        const char* fileName;
        juce::String expected;
    };
    const Case cases[] = {
        { "greeting_txt", "greeting.txt", fileText ("greeting.txt") },
        { "_9_lives_json", "9 lives.json", fileText ("9 lives.json") },
        { "empty_txt", "empty.txt", {} },             // a 150-byte container: the empty text
        { "zero_first_bin", "zero-first.bin", {} },   // a text stops at its first zero byte
        { "zero_inside_txt", "zero-inside.txt", "kept part" },
    };
    // Ties the table to the group: a fixture added without a case here fails the test.
    ASSERT_EQ (TestResourceData::namedResourceListSize, (int) std::size (cases));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.identifier);
        const Bytes container = fixtureBytes (c.identifier);
        EXPECT_EQ (open (container), c.expected);
        EXPECT_STREQ (TestResourceData::getNamedResourceOriginalFilename (c.identifier), c.fileName);
    }
    // The literal is split before the e because a hex escape takes in every hex digit that follows
    // it, and \x9fe would not fit a char. The check also proves that the expected text was really
    // loaded with its non-ASCII letters.
    EXPECT_TRUE (fileText ("greeting.txt").contains (juce::CharPointer_UTF8 ("Gr\xc3\xbc\xc3\x9f" "e")));
    EXPECT_EQ (fixtureBytes ("empty_txt").size(), 150u);
}

TEST (ProtectedResource, GroupLookupsOfUnknownNames)
{
    // Starts non-zero, so that the 0 expected below can only have been written by the failed
    // lookup.
    int size = 123;
    EXPECT_EQ (TestResourceData::getNamedResource ("greeting.txt", size), nullptr); // file name, not identifier
    EXPECT_EQ (size, 0);
    EXPECT_EQ (TestResourceData::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (TestResourceData::getNamedResourceOriginalFilename ("nothing"), nullptr);
    // The name table is in file-name order.
    for (int i = 1; i < TestResourceData::namedResourceListSize; ++i)
        EXPECT_LT (std::strcmp (TestResourceData::originalFilenames[i - 1], TestResourceData::originalFilenames[i]), 0);
}

TEST (ProtectedResource, SealingIsReproducibleAndNoncesDiffer)
{
    // The nonce comes from the name and the contents: two builds give the same bytes, and
    // different resources never share a nonce.
    std::set<std::string> nonces;
    for (int i = 0; i < TestResourceData::namedResourceListSize; ++i)
    {
        const Bytes c = fixtureBytes (TestResourceData::namedResourceList[i]);
        nonces.insert (toHex (c.data() + kt::resources::kNonceOffset, kt::resources::kNonceSize));
    }
    // A set drops duplicates: two resources with the same nonce would make it smaller than the
    // list.
    EXPECT_EQ ((int) nonces.size(), TestResourceData::namedResourceListSize);
}

TEST (ProtectedResource, EveryFlippedBitIsRefused)
{
    const Bytes original = fixtureBytes ("greeting_txt");
    // Without this, a fixture that did not open at all would pass every check in the loop.
    ASSERT_TRUE (open (original).isNotEmpty());
    Bytes container = original;
    // Walks header, nonce, tag and cipher text, lowest bit of each byte first: bit 10 is mask 4 in
    // byte 1. The second XOR puts the bit back, so each attempt differs from the original in one
    // bit only.
    for (std::size_t bit = 0; bit < container.size() * 8; ++bit)
    {
        container[bit / 8] ^= (std::uint8_t) (1u << (bit % 8));
        ASSERT_TRUE (open (container).isEmpty()) << "bit " << bit << " of " << container.size() * 8;
        container[bit / 8] ^= (std::uint8_t) (1u << (bit % 8));
    }
    EXPECT_EQ (container, original);
}

TEST (ProtectedResource, ShortNullAndTruncatedInputsAreRefused)
{
    const Bytes container = fixtureBytes ("greeting_txt");
    // 1000 is well above the 150-byte minimum, so here the null pointer is the reason for the
    // refusal, not the length.
    EXPECT_TRUE (kt::openProtectedResource (nullptr, 1000).isEmpty());
    EXPECT_TRUE (kt::openProtectedResource (container.data(), 149).isEmpty());
    EXPECT_TRUE (kt::openProtectedResource (container.data(), -1).isEmpty());
    EXPECT_TRUE (kt::openProtectedResource (container.data(), 0).isEmpty());
    // A shorter cipher text fails the tag.
    EXPECT_TRUE (kt::openProtectedResource (container.data(), (int) container.size() - 1).isEmpty());
    // Fewer than 150 bytes are never read: a null pointer with size 149 is refused safely.
    EXPECT_TRUE (kt::openProtectedResource (nullptr, 149).isEmpty());
}

TEST (ProtectedResource, OpensContainersSealedIndependently)
{
    std::mt19937_64 rng (31);
    for (int i = 0; i < 300; ++i)
    {
        std::string text;
        const std::size_t length = randomLength (rng, 3000);
        // Characters run from 0x20 to 0x7e. A zero byte would end the opened text early, and bytes
        // above 0x7f would bring text encoding into the comparison.
        for (std::size_t c = 0; c < length; ++c)
            text += (char) (0x20 + rng() % 95);
        const Bytes nonce = randomBytes (rng, 24);
        EXPECT_EQ (open (sealWithLibsodium (text, nonce)), juce::String (text)) << "length " << length;
    }
}

TEST (ProtectedResource, GenuineSealUnderAnotherHeaderLineIsRefused)
{
    // The header is compared with the program's own copy, not only authenticated.
    std::string header (kt::resources::kHeaderLine);
    // The seal stays valid, because sealWithLibsodium authenticates whatever header it is given;
    // only the comparison with kHeaderLine can refuse this container.
    header[0] = 'X';
    std::mt19937_64 rng (32);
    const Bytes container = sealWithLibsodium ("some text", randomBytes (rng, 24), header.c_str());
    EXPECT_TRUE (open (container).isEmpty());
}

TEST (ProtectedResource, ConcurrentOpensAgree)
{
    std::vector<Bytes> containers;
    std::vector<juce::String> expected;
    std::mt19937_64 rng (33);
    for (int i = 0; i < 8; ++i)
    {
        std::string text;
        // Lengths run from 2000 to 2259, so a result mixed up with another container's is wrong in
        // length as well as in content.
        for (int c = 0; c < 2000 + 37 * i; ++c)
            text += (char) ('a' + rng() % 26);
        containers.push_back (sealWithLibsodium (text, randomBytes (rng, 24)));
        expected.push_back (juce::String (text));
    }
    std::atomic<int> mismatches { 0 };
    std::vector<std::thread> threads;
    // From here the threads only read the two vectors, so the mismatch counter is the one shared
    // object they write and it alone is atomic.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back ([&, t] {
            for (int round = 0; round < 200; ++round)
            {
                // In the same round the threads want different containers, and each thread meets
                // every container 25 times in its 200 rounds. Thread 3 in round 6 opens number 1.
                const int k = (t + round) % 8;
                if (open (containers[(std::size_t) k]) != expected[(std::size_t) k])
                    ++mismatches;
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ (mismatches.load(), 0);
}

TEST (ProtectedResource, ShippedGroupsOpen)
{
    // Every protected resource carried by the program deciphers to a non-empty text.
    struct Group
    {
        const char* name;
        const char** list;
        int size;
        const char* (*get) (const char*, int&);
    };
    const Group groups[] = {
        { "BankData", BankData::namedResourceList, BankData::namedResourceListSize, BankData::getNamedResource },
        { "CommandsData", CommandsData::namedResourceList, CommandsData::namedResourceListSize,
          CommandsData::getNamedResource },
    };
    for (const auto& g : groups)
    {
        for (int i = 0; i < g.size; ++i)
        {
            int size = 0;
            const char* data = g.get (g.list[i], size);
            ASSERT_NE (data, nullptr) << g.name << " " << g.list[i];
            EXPECT_TRUE (kt::openProtectedResource (data, size).isNotEmpty()) << g.name << " " << g.list[i];
        }
        // The list carries a null pointer after its last name, so reading at index size is within
        // the array.
        EXPECT_EQ (g.list[g.size], nullptr);
    }
}
