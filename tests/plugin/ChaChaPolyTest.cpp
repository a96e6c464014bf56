/*
 * Checks the ChaCha20, HChaCha20, Poly1305 and XChaCha20-Poly1305 code against published vectors,
 * against libsodium on pseudo-random input, and on edges such as counter carries, split updates,
 * empty text and changed bits. The ChaCha20 and AEAD vectors use a 12-byte nonce while the code
 * takes a 64-bit counter and an 8-byte nonce, so ietfToWide translates between them. Sealing is
 * left to libsodium, and the code here is asked only to open. Each random test seeds its own
 * generator, so a failure repeats on the next run.
 */
#include "CryptoTestUtil.h"

#include "plugin/crypto/ByteOrder.h"
#include "plugin/crypto/ChaCha20.h"

#include <sodium.h>

#include <cstring>

using namespace kt::crypto;
using namespace kt::test::crypto;

namespace
{
// Sets up libsodium during static initialisation, ahead of the tests that call it. sodium_init
// returns 0 the first time, 1 if it was already done and -1 on failure, hence the check for at
// least 0.
struct SodiumInit
{
    SodiumInit() { EXPECT_GE (sodium_init(), 0); }
};
const SodiumInit sodiumInit;

// The 12-byte nonce and 32-bit counter of RFC 8439 expressed in the 64-bit counter layout:
// the first nonce word becomes the counter's high half.
void ietfToWide (const Bytes& nonce12, std::uint32_t counter32, std::uint64_t& counter, std::uint8_t nonce8[8])
{
    // The cast comes before the shift because shifting a 32-bit value by 32 is undefined. For a
    // counter of 1 and a nonce starting 00 00 00 09, the word loads as 0x09000000 and the result
    // is 0x0900000000000001.
    counter = counter32 | ((std::uint64_t) bytes::load32le (nonce12.data()) << 32);
    std::memcpy (nonce8, nonce12.data() + 4, 8);
}

// One-call tag that the chunked and libsodium tests compare against. An empty message still makes
// an update call, with size 0 and a pointer that may be null.
Bytes poly1305 (const Bytes& key, const Bytes& message)
{
    Poly1305State state;
    poly1305Init (state, key.data());
    poly1305Update (state, message.data(), message.size());
    Bytes tag (16);
    poly1305Final (state, tag.data());
    return tag;
}

// Seals with libsodium (the reference) for the open tests.
void sodiumSeal (Bytes& ct, Bytes& tag, const Bytes& plain, const Bytes& ad, const Bytes& nonce24, const Bytes& key)
{
    ct.resize (plain.size());
    tag.resize (16);
    unsigned long long tagLength = 0;
    // ptr() replaces the possibly null data() of an empty vector with a valid address. The nullptr
    // is the secret nonce argument, which this construction does not use. Detached mode keeps the
    // 16-byte tag apart from the cipher text, as the open functions expect.
    crypto_aead_xchacha20poly1305_ietf_encrypt_detached (ptr (ct), tag.data(), &tagLength, ptr (plain), plain.size(),
                                                         ptr (ad), ad.size(), nullptr, nonce24.data(), key.data());
}
} // namespace

TEST (ChaCha20, PublishedKeyStreamsAndEncryptions)
{
    for (const auto& r : readVectors ("chacha20.txt"))
    {
        SCOPED_TRACE ("record at line " + std::to_string (r.line));
        std::uint64_t counter = 0;
        std::uint8_t nonce[8];
        ietfToWide (r.hex ("nonce"), (std::uint32_t) std::stoul (r.get ("counter")), counter, nonce);
        const Bytes plain = r.message();
        Bytes out (plain.size());
        chacha20Xor (out.data(), plain.data(), plain.size(), r.hex ("key").data(), nonce, counter);
        EXPECT_EQ (toHex (out), r.get ("out"));

        // Deciphering in place gives the plain text back.
        chacha20Xor (out.data(), out.data(), out.size(), r.hex ("key").data(), nonce, counter);
        EXPECT_EQ (out, plain);

        // A one-block record also ties chacha20Block to chacha20Xor. A new 64-byte record must
        // have an all-zero text, or this comparison fails.
        if (plain.size() == 64)
        {
            Bytes block (64);
            chacha20Block (block.data(), r.hex ("key").data(), nonce, counter);
            EXPECT_EQ (toHex (block), r.get ("out")); // the plain text is zero: the cipher text is the key stream
        }
    }
}

TEST (ChaCha20, BlockCounterCarriesIntoTheHighWord)
{
    // The original 64-bit-counter ChaCha20 of libsodium carries the same way.
    std::mt19937_64 rng (7);
    const Bytes key = randomBytes (rng, 32);
    const Bytes nonce = randomBytes (rng, 8);
    // Start values just below and at the 32-bit edge, one with a high word already set, and the
    // largest 64-bit value, after which the counter wraps to 0.
    for (const std::uint64_t counter : { 0xfffffffeull, 0xffffffffull, 0x1ffffffffull, 0xffffffffffffffffull })
    {
        // 197 bytes take four blocks, so a start of 0xfffffffe uses 0xfffffffe, 0xffffffff,
        // 0x100000000 and 0x100000001, with the carry falling inside a single call.
        const Bytes plain = randomBytes (rng, 64 * 3 + 5);
        Bytes ours (plain.size()), theirs (plain.size());
        chacha20Xor (ours.data(), plain.data(), plain.size(), key.data(), nonce.data(), counter);
        crypto_stream_chacha20_xor_ic (ptr (theirs), ptr (plain), plain.size(), nonce.data(), counter, key.data());
        EXPECT_EQ (toHex (ours), toHex (theirs)) << "counter " << counter;
    }
}

TEST (ChaCha20, PartialLastBlockUsesOneMoreBlock)
{
    std::mt19937_64 rng (8);
    const Bytes key = randomBytes (rng, 32);
    const Bytes nonce = randomBytes (rng, 8);
    // Zeros XORed with the key stream give the key stream itself. With 65 bytes, exactly one comes
    // from the second block.
    Bytes zeros (65, 0), stream (65);
    chacha20Xor (stream.data(), zeros.data(), 65, key.data(), nonce.data(), 9);
    Bytes block0 (64), block1 (64);
    chacha20Block (block0.data(), key.data(), nonce.data(), 9);
    chacha20Block (block1.data(), key.data(), nonce.data(), 10);
    EXPECT_TRUE (std::equal (block0.begin(), block0.end(), stream.begin()));
    // Byte 64 is the first byte of the block at counter 10, which shows that the counter moved on
    // by one from 9.
    EXPECT_EQ (stream[64], block1[0]);
}

TEST (ChaCha20, MatchesLibsodiumOnRandomInputs)
{
    std::mt19937_64 rng (1);
    for (int i = 0; i < 2000; ++i)
    {
        const Bytes key = randomBytes (rng, 32);
        const Bytes nonce12 = randomBytes (rng, 12);
        // Starting below 1000 and using at most 11 blocks keeps the low word from overflowing. In
        // the wide layout a carry would run into the first nonce word, where the two layouts
        // differ.
        const std::uint32_t ic = (std::uint32_t) (rng() % 1000);
        const Bytes plain = randomBytes (rng, randomLength (rng, 700));
        std::uint64_t counter = 0;
        std::uint8_t nonce8[8];
        ietfToWide (nonce12, ic, counter, nonce8);
        Bytes ours (plain.size()), theirs (plain.size());
        chacha20Xor (ours.data(), plain.data(), plain.size(), key.data(), nonce8, counter);
        crypto_stream_chacha20_ietf_xor_ic (ptr (theirs), ptr (plain), plain.size(), nonce12.data(), ic, key.data());
        // ASSERT ends the test at the first mismatch instead of reporting up to 2000 of them.
        ASSERT_EQ (toHex (ours), toHex (theirs)) << "length " << plain.size();
    }
}

TEST (HChaCha20, PublishedSubkey)
{
    const auto records = readVectors ("xchacha20.txt");
    // The order of records in this file matters: the first holds the subkey vector, and the second
    // is the one PublishedOpen reads.
    const auto& r = records.at (0);
    Bytes subkey (32);
    hchacha20 (subkey.data(), r.hex ("key").data(), r.hex ("nonce").data());
    EXPECT_EQ (toHex (subkey), r.get ("subkey"));
}

TEST (HChaCha20, MatchesLibsodiumOnRandomInputs)
{
    std::mt19937_64 rng (2);
    for (int i = 0; i < 1000; ++i)
    {
        const Bytes key = randomBytes (rng, 32);
        const Bytes nonce = randomBytes (rng, 16);
        Bytes ours (32), theirs (32);
        hchacha20 (ours.data(), key.data(), nonce.data());
        // A null last argument makes libsodium use the standard ChaCha constant. Its nonce and key
        // come in the opposite order to hchacha20.
        crypto_core_hchacha20 (theirs.data(), nonce.data(), key.data(), nullptr);
        ASSERT_EQ (toHex (ours), toHex (theirs));
    }
}

TEST (Poly1305, PublishedTagsIncludingReductionEdges)
{
    for (const auto& r : readVectors ("poly1305.txt"))
    {
        SCOPED_TRACE ("record at line " + std::to_string (r.line));
        EXPECT_EQ (toHex (poly1305 (r.hex ("key"), r.message())), r.get ("tag"));
    }
}

TEST (Poly1305, ChunkedUpdatesGiveTheSameTag)
{
    std::mt19937_64 rng (3);
    for (int i = 0; i < 500; ++i)
    {
        const Bytes key = randomBytes (rng, 32);
        const Bytes message = randomBytes (rng, randomLength (rng, 300));
        Poly1305State state;
        poly1305Init (state, key.data());
        std::size_t at = 0;
        while (at < message.size())
        {
            // Pieces are 0 to 39 bytes, so some updates are empty, some only add to a partial
            // block and others span several. A zero piece makes no progress, and the loop simply
            // draws again.
            const std::size_t n = std::min<std::size_t> (message.size() - at, rng() % 40);
            poly1305Update (state, message.data() + at, n);
            // Whole 16-byte blocks must be absorbed during the update, leaving at most 15 bytes
            // pending between calls.
            EXPECT_LT (state.pendingCount, 16u);
            at += n;
        }
        Bytes tag (16);
        poly1305Final (state, tag.data());
        ASSERT_EQ (tag, poly1305 (key, message)) << "length " << message.size();
    }
}

TEST (Poly1305, MatchesLibsodiumOnRandomInputs)
{
    std::mt19937_64 rng (4);
    for (int i = 0; i < 3000; ++i)
    {
        Bytes key = randomBytes (rng, 32);
        if (i % 10 == 0) // keys whose r is all ones after the clamp, and large pads
            std::fill (key.begin(), key.end(), 0xff);
        // The two special patterns meet whenever i is a multiple of 70, giving an all-ones key
        // with an all-ones message, which drives the arithmetic to its largest values.
        Bytes message = randomBytes (rng, randomLength (rng, 600));
        if (i % 7 == 0)
            std::fill (message.begin(), message.end(), 0xff);
        Bytes theirs (16);
        crypto_onetimeauth_poly1305 (theirs.data(), ptr (message), message.size(), key.data());
        ASSERT_EQ (toHex (poly1305 (key, message)), toHex (theirs)) << "length " << message.size();
    }
}

TEST (Aead, OneTimeKeysAndPublishedOpen)
{
    const auto records = readVectors ("aead.txt");
    for (const auto& r : records)
    {
        SCOPED_TRACE ("record at line " + std::to_string (r.line));
        AeadContext context {};
        // The counter starts at 0 because RFC 8439 takes the Poly1305 key from block 0 and
        // enciphers the text from block 1.
        ietfToWide (r.hex ("nonce"), 0, context.counter, context.nonce);
        const Bytes key = r.hex ("key");
        std::memcpy (context.key, key.data(), 32);
        if (r.has ("polykey"))
        {
            Bytes block (64);
            chacha20Block (block.data(), context.key, context.nonce, context.counter);
            // Only the first 32 of the 64 block bytes form the one-time key.
            EXPECT_EQ (toHex (block.data(), 32), r.get ("polykey"));
            // Records with a polykey check the key derivation alone. Reading a field that a record
            // lacks reports a failure, so ct and ad are read only for the others.
            continue;
        }
        const Bytes ct = r.hex ("ct");
        const Bytes ad = r.hex ("ad");
        Bytes out (ct.size());
        ASSERT_EQ (aeadOpen (context, out.data(), r.hex ("tag").data(), ad.data(), ad.size(), ct.data(), ct.size()), 0);
        EXPECT_EQ (out, r.message());
    }
}

TEST (XChaCha20Poly1305, PublishedOpen)
{
    const auto r = readVectors ("xchacha20.txt").at (1);
    const Bytes ct = r.hex ("ct");
    const Bytes ad = r.hex ("ad");
    Bytes out (ct.size());
    ASSERT_EQ (xchacha20Poly1305Open (out.data(), r.hex ("tag").data(), r.hex ("key").data(), r.hex ("nonce").data(),
                                      ad.data(), ad.size(), ct.data(), ct.size()),
               0);
    EXPECT_EQ (out, r.message());
}

TEST (XChaCha20Poly1305, OpensWhatLibsodiumSealsForEveryLengthShape)
{
    std::mt19937_64 rng (5);
    for (int i = 0; i < 2000; ++i)
    {
        const Bytes key = randomBytes (rng, 32);
        const Bytes nonce = randomBytes (rng, 24);
        const Bytes ad = randomBytes (rng, randomLength (rng, 200)); // includes 0 and multiples of 16
        const Bytes plain = randomBytes (rng, randomLength (rng, 700));
        Bytes ct, tag;
        sodiumSeal (ct, tag, plain, ad, nonce, key);
        // The extra byte is a guard: it must still be 0xaa after the open.
        Bytes out (plain.size() + 1, 0xaa);
        ASSERT_EQ (xchacha20Poly1305Open (out.data(), tag.data(), key.data(), nonce.data(), ad.data(), ad.size(),
                                          ct.data(), ct.size()),
                   0)
            << "ad " << ad.size() << " text " << plain.size();
        EXPECT_TRUE (std::equal (plain.begin(), plain.end(), out.begin()));
        EXPECT_EQ (out.back(), 0xaa) << "wrote past the text";
    }
}

TEST (XChaCha20Poly1305, AnyChangedBitIsRefusedAndLeavesTheOutputUntouched)
{
    std::mt19937_64 rng (6);
    const Bytes key = randomBytes (rng, 32);
    const Bytes nonce = randomBytes (rng, 24);
    // Neither 21 nor 70 is a multiple of 16, so the additional data and the cipher text both end
    // in a partial block that has to be padded for the tag.
    const Bytes ad = randomBytes (rng, 21);
    const Bytes plain = randomBytes (rng, 70);
    Bytes ct, tag;
    sodiumSeal (ct, tag, plain, ad, nonce, key);

    enum Part { Tag, Key, Nonce, Ad, Cipher };
    for (const Part part : { Tag, Key, Nonce, Ad, Cipher })
    {
        Bytes k = key, n = nonce, a = ad, c = ct, t = tag;
        // A reference to one of the working copies, so the flips below change exactly one input of
        // the open call.
        Bytes& target = part == Tag ? t : part == Key ? k : part == Nonce ? n : part == Ad ? a : c;
        for (std::size_t bit = 0; bit < target.size() * 8; ++bit)
        {
            // Bit 13, for example, is byte 1 with mask 0x20.
            target[bit / 8] ^= (std::uint8_t) (1u << (bit % 8));
            // Refilled for each bit, so that deciphered or zeroed output would show up against the
            // pattern after a refusal.
            Bytes out (c.size(), 0x5c);
            ASSERT_EQ (xchacha20Poly1305Open (out.data(), t.data(), k.data(), n.data(), a.data(), a.size(), c.data(),
                                              c.size()),
                       -1)
                << "part " << part << " bit " << bit;
            ASSERT_EQ (out, Bytes (c.size(), 0x5c)) << "part " << part << " bit " << bit;
            // Flipping the same bit again restores the input. Without this the changes would pile
            // up and later rounds would no longer test a single bit.
            target[bit / 8] ^= (std::uint8_t) (1u << (bit % 8));
        }
    }
}

TEST (XChaCha20Poly1305, EmptyCipherTextIsAuthenticatedOverTheAdditionalDataAlone)
{
    std::mt19937_64 rng (9);
    const Bytes key = randomBytes (rng, 32);
    const Bytes nonce = randomBytes (rng, 24);
    // Covers no data, a partial block, exactly one block, and six blocks plus 14 bytes.
    for (const std::size_t adLength : { 0, 1, 16, 110 })
    {
        const Bytes ad = randomBytes (rng, adLength);
        Bytes ct, tag;
        sodiumSeal (ct, tag, {}, ad, nonce, key);
        // With a length of 0, both the output and the cipher text pointer may be null.
        EXPECT_EQ (xchacha20Poly1305Open (nullptr, tag.data(), key.data(), nonce.data(), ad.data(), ad.size(), nullptr, 0), 0);
        // Empty additional data has no last byte to change, and back() on an empty vector is
        // undefined.
        if (adLength > 0)
        {
            Bytes changed = ad;
            changed.back() ^= 1;
            EXPECT_EQ (xchacha20Poly1305Open (nullptr, tag.data(), key.data(), nonce.data(), changed.data(), changed.size(),
                                              nullptr, 0),
                       -1);
        }
    }
}

TEST (CryptoWipe, FinalStepsLeaveNoStateBehind)
{
    std::mt19937_64 rng (10);
    const Bytes key = randomBytes (rng, 32);
    // 37 bytes are two whole blocks and 5 pending bytes, so the state holds buffered message bytes
    // when the final step runs.
    const Bytes message = randomBytes (rng, 37);
    Poly1305State state;
    poly1305Init (state, key.data());
    poly1305Update (state, message.data(), message.size());
    std::uint8_t tag[16];
    poly1305Final (state, tag);
    // Viewing the state as raw bytes includes any padding between fields, so the whole object has
    // to be zero.
    const auto* raw = reinterpret_cast<const std::uint8_t*> (&state);
    EXPECT_TRUE (std::all_of (raw, raw + sizeof (state), [] (std::uint8_t b) { return b == 0; }));

    Bytes buffer = randomBytes (rng, 100);
    // Wipes 60 of 100 random bytes, leaving 40 to show that the length is respected.
    kt::cryptoWipe (buffer.data(), 60);
    EXPECT_TRUE (std::all_of (buffer.begin(), buffer.begin() + 60, [] (std::uint8_t b) { return b == 0; }));
    EXPECT_NE (Bytes (buffer.begin() + 60, buffer.end()), Bytes (40, 0)) << "wiped past the length";
}
