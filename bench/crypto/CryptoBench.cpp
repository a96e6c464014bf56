// Throughput of the cryptographic primitives and the time to open a protected resource.

#include "plugin/ProtectedResource.h"
#include "plugin/ResourceGroups.h"
#include "plugin/crypto/Blake2b.h"
#include "plugin/crypto/ChaCha20.h"
#include "plugin/crypto/Ed25519.h"
#include "plugin/crypto/Sha256.h"
#include "plugin/crypto/Sha512.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// The fixed seed makes each run work on the same bytes. Each 32-bit draw gives one byte, its
// lowest.
Bytes randomBytes (std::size_t n, unsigned seed)
{
    std::mt19937 rng (seed);
    Bytes b (n);
    for (auto& x : b)
        x = (std::uint8_t) rng();
    return b;
}

// Valid only for a benchmark whose first argument is its input size in bytes. Call it after the
// loop, when the iteration count is final.
void setBytes (benchmark::State& state)
{
    state.SetBytesProcessed ((std::int64_t) state.iterations() * state.range (0));
}

void BM_ChaCha20Xor (benchmark::State& state)
{
    // Inputs are made outside the loop, so that the generator's time is not counted.
    const Bytes key = randomBytes (32, 1), nonce = randomBytes (8, 2), in = randomBytes ((std::size_t) state.range (0), 3);
    Bytes out (in.size());
    for (auto _ : state)
    {
        kt::crypto::chacha20Xor (out.data(), in.data(), in.size(), key.data(), nonce.data(), 1);
        benchmark::DoNotOptimize (out.data());
    }
    setBytes (state);
}
// 64 bytes is a single ChaCha20 block and shows the cost of a call; 65536 bytes is 1024 blocks and
// shows the steady throughput.
BENCHMARK (BM_ChaCha20Xor)->Arg (64)->Arg (65536);

void BM_Poly1305 (benchmark::State& state)
{
    const Bytes key = randomBytes (32, 4), in = randomBytes ((std::size_t) state.range (0), 5);
    std::uint8_t tag[16];
    for (auto _ : state)
    {
        // Each pass goes through init, update and final in this order with a new state, because a
        // finished state cannot take another message. The time thus includes the key setup and the
        // final reduction, which weigh most at 64 bytes.
        kt::crypto::Poly1305State s;
        kt::crypto::poly1305Init (s, key.data());
        kt::crypto::poly1305Update (s, in.data(), in.size());
        kt::crypto::poly1305Final (s, tag);
        benchmark::DoNotOptimize (tag);
    }
    setBytes (state);
}
BENCHMARK (BM_Poly1305)->Arg (64)->Arg (65536);

void BM_Blake2b (benchmark::State& state)
{
    const Bytes in = randomBytes ((std::size_t) state.range (0), 6);
    std::uint8_t hash[32];
    for (auto _ : state)
    {
        kt::crypto::blake2b (hash, 32, in.data(), in.size());
        benchmark::DoNotOptimize (hash);
    }
    setBytes (state);
}
// With blocks of 128 bytes, 579 is four full blocks and 67 bytes over, so the last one is padded;
// 65536 is exactly 512 blocks.
BENCHMARK (BM_Blake2b)->Arg (579)->Arg (65536);

void BM_Sha256 (benchmark::State& state)
{
    const Bytes in = randomBytes ((std::size_t) state.range (0), 7);
    std::uint8_t hash[32];
    for (auto _ : state)
    {
        kt::crypto::sha256 (hash, in.data(), in.size());
        benchmark::DoNotOptimize (hash);
    }
    setBytes (state);
}
// 1024 blocks of 64 bytes, and one more for the padding and length.
BENCHMARK (BM_Sha256)->Arg (65536);

void BM_Sha512 (benchmark::State& state)
{
    const Bytes in = randomBytes ((std::size_t) state.range (0), 8);
    std::uint8_t hash[64];
    for (auto _ : state)
    {
        kt::crypto::sha512 (hash, in.data(), in.size());
        benchmark::DoNotOptimize (hash);
    }
    setBytes (state);
}
// SHA-512 has blocks of 128 bytes, so the same input is 512 blocks and one of padding.
BENCHMARK (BM_Sha512)->Arg (65536);

// A genuine-looking check: the result does not matter for the time, which is variable
// only through the scalars' bit patterns.
void BM_Ed25519Check (benchmark::State& state)
{
    Bytes sig = randomBytes (64, 9);
    // S is little-endian in bytes 32 to 63, so byte 63 is its highest. Clearing the upper four
    // bits keeps S under 2^252, while L lies just above that. A check that refuses a larger S
    // early would leave the curve arithmetic untimed.
    sig[63] &= 0x0f; // S below L
    // The base point as public key and as R: both decode.
    Bytes point (32, 0x66);
    point[0] = 0x58;
    // Replaces only the first half of the signature, R; the random S in the second half stays.
    std::memcpy (sig.data(), point.data(), 32);
    const Bytes msg = randomBytes (1024, 10);
    for (auto _ : state)
        benchmark::DoNotOptimize (kt::crypto::ed25519Check (sig.data(), point.data(), msg.data(), msg.size()));
}
BENCHMARK (BM_Ed25519Check);

// Times the making of the key alone, the same call that largestContainer() uses to seal.
void BM_ResourceKey (benchmark::State& state)
{
    std::uint8_t key[32];
    for (auto _ : state)
    {
        kt::resourceKey (key);
        benchmark::DoNotOptimize (key);
    }
}
BENCHMARK (BM_ResourceKey);

// Opening the largest resource the program carries; with no resources yet, a 256 KiB
// container sealed here the way the build step seals.
Bytes largestContainer()
{
    // Points into data built into the program, so it is not owned here. As the size starts at 0,
    // an empty resource is never picked.
    const char* best = nullptr;
    int bestSize = 0;
    // Both resource tables have the same generated shape, so one scan serves them and carries the
    // best so far from the first to the second.
    auto scan = [&] (const char** list, int count, const char* (*get) (const char*, int&)) {
        for (int i = 0; i < count; ++i)
        {
            int size = 0;
            const char* data = get (list[i], size);
            if (data != nullptr && size > bestSize)
            {
                best = data;
                bestSize = size;
            }
        }
    };
    scan (BankData::namedResourceList, BankData::namedResourceListSize, BankData::getNamedResource);
    scan (CommandsData::namedResourceList, CommandsData::namedResourceListSize, CommandsData::getNamedResource);
    if (best != nullptr)
        return Bytes (best, best + bestSize);

    using namespace kt::resources;
    const std::size_t textSize = 256 * 1024;
    Bytes plain (textSize, 'x');
    // A stream cipher adds no padding: the cipher text is as long as the plain text, and the
    // container is larger by kCipherOffset bytes.
    Bytes c (kCipherOffset + textSize);
    std::memcpy (c.data(), kHeaderLine, kHeaderSize);
    const Bytes nonce = randomBytes (24, 11);
    std::memcpy (c.data() + kNonceOffset, nonce.data(), 24);
    std::uint8_t key[32], subkey[32], block[64];
    kt::resourceKey (key);
    // The XChaCha20 construction: the first 16 nonce bytes and the key give the subkey, and the
    // last 8 bytes are the nonce of the ChaCha20 calls below.
    kt::crypto::hchacha20 (subkey, key, nonce.data());
    // The text starts at block counter 1, because block 0 is kept for the key of the
    // authentication tag.
    kt::crypto::chacha20Xor (c.data() + kCipherOffset, plain.data(), textSize, subkey, nonce.data() + 16, 1);
    kt::crypto::chacha20Block (block, subkey, nonce.data() + 16, 0);
    // Must come last: the tag covers the header and the finished cipher text, so a change to
    // either after this line would make it no longer match.
    kt::crypto::aeadMac (c.data() + kTagOffset, block, c.data(), kHeaderSize, c.data() + kCipherOffset, textSize);
    return c;
}

void BM_OpenLargestResource (benchmark::State& state)
{
    // Found or sealed once, ahead of the loop, so the time is that of opening only.
    const Bytes container = largestContainer();
    for (auto _ : state)
    {
        const juce::String text = kt::openProtectedResource (container.data(), (int) container.size());
        benchmark::DoNotOptimize (text.getCharPointer().getAddress());
    }
    // Throughput counts the whole container, header, nonce and tag included, and not just the text
    // that comes out.
    state.SetBytesProcessed ((std::int64_t) state.iterations() * (std::int64_t) container.size());
    state.SetLabel (std::to_string (container.size()) + " bytes");
}
BENCHMARK (BM_OpenLargestResource);
} // namespace
