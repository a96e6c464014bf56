/*
 * Computes SHA-256 digests, either in one call or over a message that arrives in pieces. The state
 * carries the chaining value, a partly filled block and a bit count from call to call.
 * Initialisation must come first, then updates in message order, then one finalisation, which pads
 * the message and writes the digest. Each full 64-byte block, padding included, goes through the
 * same compression function.
 */
#include "plugin/crypto/Sha256.h"

#include "plugin/crypto/ByteOrder.h"
#include "plugin/crypto/ChaCha20.h"

#include <cstring>

namespace kt::crypto
{
using namespace bytes;

namespace
{
constexpr std::uint32_t kRound[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u,
    0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
    0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u,
    0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
    0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu,
    0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
    0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u,
    0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
    0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u,
    0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
    0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u,
    0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
    0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u,
    0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u,
    0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u,
};

constexpr std::uint32_t kInitial[8] = {
    0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
    0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u,
};

void compress (std::uint32_t hash[8], const std::uint8_t block[64])
{
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = load32be (block + 4 * i);
    // Stretches the 16 message words to 64, one per round. Sums wrap modulo 2^32, as the algorithm
    // requires.
    for (int i = 16; i < 64; ++i)
    {
        const std::uint32_t s0 = rotr32 (w[i - 15], 7) ^ rotr32 (w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = rotr32 (w[i - 2], 17) ^ rotr32 (w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = hash[0], b = hash[1], c = hash[2], d = hash[3];
    std::uint32_t e = hash[4], f = hash[5], g = hash[6], h = hash[7];
    for (int i = 0; i < 64; ++i)
    {
        const std::uint32_t t1 = h + (rotr32 (e, 6) ^ rotr32 (e, 11) ^ rotr32 (e, 25)) + ((e & f) ^ (~e & g))
                               + kRound[i] + w[i];
        const std::uint32_t t2 = (rotr32 (a, 2) ^ rotr32 (a, 13) ^ rotr32 (a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // The order matters: each variable takes its neighbour's old value, so e must read d
        // before d is overwritten.
        h = g; g = f; f = e; e = d + t1;
        d = c; c = b; b = a; a = t1 + t2;
    }
    // Adding the old chaining value keeps the rounds from simply being run backwards.
    hash[0] += a; hash[1] += b; hash[2] += c; hash[3] += d;
    hash[4] += e; hash[5] += f; hash[6] += g; hash[7] += h;
    cryptoWipe (w, sizeof (w));
}
} // namespace

void sha256Init (Sha256State& state)
{
    std::memcpy (state.hash, kInitial, sizeof (kInitial));
    std::memset (state.block, 0, sizeof (state.block));
    state.bitCount = 0;
    state.blockIndex = 0;
}

void sha256Update (Sha256State& state, const std::uint8_t* message, std::size_t size)
{
    while (size > 0)
    {
        // Reading straight from the caller's memory is right only when nothing is buffered, or
        // bytes would be hashed out of order. With 10 bytes buffered and 100 arriving, 54 complete
        // the block and 46 stay buffered.
        if (state.blockIndex == 0 && size >= 64)
        {
            compress (state.hash, message);
            state.bitCount += 512;
            message += 64;
            size -= 64;
            continue;
        }
        std::size_t take = 64 - state.blockIndex;
        if (take > size)
            take = size;
        std::memcpy (state.block + state.blockIndex, message, take);
        state.blockIndex += take;
        message += take;
        size -= take;
        // Emptying a full block at once keeps blockIndex below 64 between calls, which leaves
        // sha256Final room for its 0x80 byte.
        if (state.blockIndex == 64)
        {
            compress (state.hash, state.block);
            state.bitCount += 512;
            state.blockIndex = 0;
        }
    }
}

void sha256Final (Sha256State& state, std::uint8_t hash[32])
{
    // Taken before padding moves blockIndex, so only message bytes count: "abc" gives 24.
    const std::uint64_t bits = state.bitCount + 8 * (std::uint64_t) state.blockIndex;
    state.block[state.blockIndex++] = 0x80;
    // The length needs the last 8 bytes. With 55 bytes buffered, the marker makes 56 and one block
    // suffices; with 56 it makes 57, so a second block follows.
    if (state.blockIndex > 56)
    {
        std::memset (state.block + state.blockIndex, 0, 64 - state.blockIndex);
        compress (state.hash, state.block);
        state.blockIndex = 0;
    }
    std::memset (state.block + state.blockIndex, 0, 56 - state.blockIndex);
    store64be (state.block + 56, bits);
    compress (state.hash, state.block);
    for (int i = 0; i < 8; ++i)
        store32be (hash + 4 * i, state.hash[i]);
    // This clears the chaining value too, so the state needs sha256Init before another message.
    cryptoWipe (&state, sizeof (state));
}

void sha256 (std::uint8_t hash[32], const std::uint8_t* message, std::size_t size)
{
    Sha256State state;
    sha256Init (state);
    sha256Update (state, message, size);
    sha256Final (state, hash);
}
} // namespace kt::crypto
