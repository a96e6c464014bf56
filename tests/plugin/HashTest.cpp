/*
 * Tests SHA-256, SHA-512 and BLAKE2b against published digests and libsodium, and checks that
 * feeding a message in pieces gives the same result as one call. Tests pick an algorithm by a text
 * name, which digest and digestInPieces turn into the matching calls, so the vector file can name
 * it too. A last test reads the raw state objects after their final steps to see that they are
 * zero.
 */
#include "CryptoTestUtil.h"

#include "plugin/crypto/Blake2b.h"
#include "plugin/crypto/Sha256.h"
#include "plugin/crypto/Sha512.h"

#include <sodium.h>

#include <functional>

using namespace kt::crypto;
using namespace kt::test::crypto;

namespace
{
Bytes digest (const std::string& algorithm, const Bytes& m)
{
    if (algorithm == "sha256")
    {
        Bytes out (32);
        sha256 (out.data(), m.data(), m.size());
        return out;
    }
    if (algorithm == "sha512")
    {
        Bytes out (64);
        sha512 (out.data(), m.data(), m.size());
        return out;
    }
    // Any other name is taken as "blake2b-" plus a digest size in bytes, so "blake2b-64" gives 64.
    // An unknown name such as "sha384" is shorter than the prefix and makes substr throw.
    const std::size_t size = std::stoul (algorithm.substr (std::string ("blake2b-").size()));
    Bytes out (size);
    blake2b (out.data(), size, m.data(), m.size());
    return out;
}

// Feeds a message in random pieces through one of the incremental hashes.
Bytes digestInPieces (const std::string& algorithm, const Bytes& m, std::mt19937_64& rng)
{
    // Pieces are 0 to 199 bytes, so an update may be empty or cross a block boundary. An empty
    // message makes no update call, and the final step then directly follows the init.
    auto pieces = [&] (const std::function<void (const std::uint8_t*, std::size_t)>& update) {
        std::size_t at = 0;
        while (at < m.size())
        {
            const std::size_t n = std::min<std::size_t> (m.size() - at, rng() % 200);
            update (m.data() + at, n);
            at += n;
        }
    };
    if (algorithm == "sha256")
    {
        Sha256State s;
        sha256Init (s);
        pieces ([&] (const std::uint8_t* p, std::size_t n) { sha256Update (s, p, n); });
        Bytes out (32);
        sha256Final (s, out.data());
        return out;
    }
    if (algorithm == "sha512")
    {
        Sha512State s;
        sha512Init (s);
        pieces ([&] (const std::uint8_t* p, std::size_t n) { sha512Update (s, p, n); });
        Bytes out (64);
        sha512Final (s, out.data());
        return out;
    }
    Blake2bState s;
    // The size is always 64 here whatever the name says, so only "blake2b-64" can be compared with
    // digest.
    blake2bInit (s, 64);
    // BLAKE2b flags its last block, so a full buffer may be compressed only once more input is
    // known to follow. Messages ending on a 128-byte boundary depend on this.
    pieces ([&] (const std::uint8_t* p, std::size_t n) { blake2bUpdate (s, p, n); });
    Bytes out (64);
    blake2bFinal (s, out.data());
    return out;
}
} // namespace

TEST (Digests, PublishedValuesAndPaddingEdges)
{
    for (const auto& r : readVectors ("digests.txt"))
    {
        SCOPED_TRACE ("record at line " + std::to_string (r.line));
        EXPECT_EQ (toHex (digest (r.get ("algo"), r.message())), r.get ("digest"));
    }
}

TEST (Digests, PiecewiseUpdatesMatchOneCall)
{
    std::mt19937_64 rng (11);
    for (const std::string algorithm : { "sha256", "sha512", "blake2b-64" })
    {
        for (int i = 0; i < 300; ++i)
        {
            const Bytes m = randomBytes (rng, randomLength (rng, 1000));
            ASSERT_EQ (toHex (digestInPieces (algorithm, m, rng)), toHex (digest (algorithm, m)))
                << algorithm << " length " << m.size();
        }
    }
}

TEST (Digests, MatchLibsodiumOnRandomInputs)
{
    std::mt19937_64 rng (12);
    for (int i = 0; i < 3000; ++i)
    {
        const Bytes m = randomBytes (rng, randomLength (rng, 1100));
        Bytes s256 (32), s512 (64);
        crypto_hash_sha256 (s256.data(), ptr (m), m.size());
        crypto_hash_sha512 (s512.data(), ptr (m), m.size());
        ASSERT_EQ (toHex (digest ("sha256", m)), toHex (s256)) << "length " << m.size();
        ASSERT_EQ (toHex (digest ("sha512", m)), toHex (s512)) << "length " << m.size();

        // libsodium's BLAKE2b takes digest lengths of 16 to 64.
        const std::size_t size = 16 + rng() % 49;
        Bytes b2 (size);
        // The null key of length 0 selects unkeyed hashing, which is what digest computes.
        crypto_generichash (b2.data(), size, ptr (m), m.size(), nullptr, 0);
        ASSERT_EQ (toHex (digest ("blake2b-" + std::to_string (size), m)), toHex (b2)) << "length " << m.size();
    }
}

TEST (Digests, FinalStepsWipeTheirStates)
{
    // 200 is not a multiple of 64 or 128, so each state still buffers message bytes before its
    // final step, and the nonzero fill makes leftovers visible.
    const Bytes m (200, 0x42);
    auto allZero = [] (const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*> (p);
        return std::all_of (b, b + n, [] (std::uint8_t x) { return x == 0; });
    };
    // Sized for the longest of the three digests and reused by all of them.
    std::uint8_t out[64];
    Sha256State s256;
    sha256Init (s256);
    sha256Update (s256, m.data(), m.size());
    sha256Final (s256, out);
    EXPECT_TRUE (allZero (&s256, sizeof (s256)));
    Sha512State s512;
    sha512Init (s512);
    sha512Update (s512, m.data(), m.size());
    sha512Final (s512, out);
    EXPECT_TRUE (allZero (&s512, sizeof (s512)));
    Blake2bState b2;
    blake2bInit (b2, 32);
    blake2bUpdate (b2, m.data(), m.size());
    blake2bFinal (b2, out);
    EXPECT_TRUE (allZero (&b2, sizeof (b2)));
}
