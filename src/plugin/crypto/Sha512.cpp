/*
 * Hashes a message in 128-byte blocks, either in one call or piece by piece through a Sha512State
 * that carries the chaining value, the partly filled block and the bit count between calls. The
 * order is init, any number of updates, then final; the split of the message over the updates does
 * not change the result. Update packs bytes into big-endian words and compresses each block as it
 * fills, and final pads what is left and writes the hash. Bytes are ORed into the block, so its
 * words must be zero before a new block starts.
 */
#include "plugin/crypto/Sha512.h"

#include "plugin/crypto/ByteOrder.h"
#include "plugin/crypto/ChaCha20.h"

namespace kt::crypto
{
using namespace bytes;

namespace
{
constexpr std::uint64_t kRound[80] = {
    0x428a2f98d728ae22ull, 0x7137449123ef65cdull, 0xb5c0fbcfec4d3b2full, 0xe9b5dba58189dbbcull,
    0x3956c25bf348b538ull, 0x59f111f1b605d019ull, 0x923f82a4af194f9bull, 0xab1c5ed5da6d8118ull,
    0xd807aa98a3030242ull, 0x12835b0145706fbeull, 0x243185be4ee4b28cull, 0x550c7dc3d5ffb4e2ull,
    0x72be5d74f27b896full, 0x80deb1fe3b1696b1ull, 0x9bdc06a725c71235ull, 0xc19bf174cf692694ull,
    0xe49b69c19ef14ad2ull, 0xefbe4786384f25e3ull, 0x0fc19dc68b8cd5b5ull, 0x240ca1cc77ac9c65ull,
    0x2de92c6f592b0275ull, 0x4a7484aa6ea6e483ull, 0x5cb0a9dcbd41fbd4ull, 0x76f988da831153b5ull,
    0x983e5152ee66dfabull, 0xa831c66d2db43210ull, 0xb00327c898fb213full, 0xbf597fc7beef0ee4ull,
    0xc6e00bf33da88fc2ull, 0xd5a79147930aa725ull, 0x06ca6351e003826full, 0x142929670a0e6e70ull,
    0x27b70a8546d22ffcull, 0x2e1b21385c26c926ull, 0x4d2c6dfc5ac42aedull, 0x53380d139d95b3dfull,
    0x650a73548baf63deull, 0x766a0abb3c77b2a8ull, 0x81c2c92e47edaee6ull, 0x92722c851482353bull,
    0xa2bfe8a14cf10364ull, 0xa81a664bbc423001ull, 0xc24b8b70d0f89791ull, 0xc76c51a30654be30ull,
    0xd192e819d6ef5218ull, 0xd69906245565a910ull, 0xf40e35855771202aull, 0x106aa07032bbd1b8ull,
    0x19a4c116b8d2d0c8ull, 0x1e376c085141ab53ull, 0x2748774cdf8eeb99ull, 0x34b0bcb5e19b48a8ull,
    0x391c0cb3c5c95a63ull, 0x4ed8aa4ae3418acbull, 0x5b9cca4f7763e373ull, 0x682e6ff3d6b2b8a3ull,
    0x748f82ee5defb2fcull, 0x78a5636f43172f60ull, 0x84c87814a1f0ab72ull, 0x8cc702081a6439ecull,
    0x90befffa23631e28ull, 0xa4506cebde82bde9ull, 0xbef9a3f7b2c67915ull, 0xc67178f2e372532bull,
    0xca273eceea26619cull, 0xd186b8c721c0c207ull, 0xeada7dd6cde0eb1eull, 0xf57d4f7fee6ed178ull,
    0x06f067aa72176fbaull, 0x0a637dc5a2c898a6ull, 0x113f9804bef90daeull, 0x1b710b35131c471bull,
    0x28db77f523047d84ull, 0x32caab7b40c72493ull, 0x3c9ebe0a15c9bebcull, 0x431d67c49c100d4cull,
    0x4cc5d4becb3e42b6ull, 0x597f299cfc657e2aull, 0x5fcb6fab3ad6faecull, 0x6c44198c4a475817ull,
};

constexpr std::uint64_t kInitial[8] = {
    0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull, 0xa54ff53a5f1d36f1ull,
    0x510e527fade682d1ull, 0x9b05688c2b3e6c1full, 0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull,
};

// Adds to a 128-bit count kept in two words. Unsigned addition wraps, so a low word smaller than
// what was just added means a carry into the high word.
void countBits (Sha512State& state, std::uint64_t bits)
{
    state.inputSize[1] += bits;
    if (state.inputSize[1] < bits)
        ++state.inputSize[0];
}
} // namespace

void sha512Init (Sha512State& state)
{
    for (int i = 0; i < 8; ++i)
        state.hash[i] = kInitial[i];
    for (auto& w : state.input)
        w = 0;
    state.inputSize[0] = state.inputSize[1] = 0;
    state.inputIndex = 0;
}

// Mixes the current block into the chaining value. It leaves the block and inputIndex as they are,
// so a caller that goes on to fill another block must clear the words itself.
void sha512Compress (Sha512State& state)
{
    std::uint64_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = state.input[i];
    // Each new word reads back as far as 16 places, so the words must be built in rising order.
    for (int i = 16; i < 80; ++i)
    {
        const std::uint64_t s0 = rotr64 (w[i - 15], 1) ^ rotr64 (w[i - 15], 8) ^ (w[i - 15] >> 7);
        const std::uint64_t s1 = rotr64 (w[i - 2], 19) ^ rotr64 (w[i - 2], 61) ^ (w[i - 2] >> 6);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }

    std::uint64_t a = state.hash[0], b = state.hash[1], c = state.hash[2], d = state.hash[3];
    std::uint64_t e = state.hash[4], f = state.hash[5], g = state.hash[6], h = state.hash[7];
    for (int i = 0; i < 80; ++i)
    {
        const std::uint64_t t1 = h + (rotr64 (e, 14) ^ rotr64 (e, 18) ^ rotr64 (e, 41)) + ((e & f) ^ (~e & g))
                               + kRound[i] + w[i];
        const std::uint64_t t2 = (rotr64 (a, 28) ^ rotr64 (a, 34) ^ rotr64 (a, 39)) + ((a & b) ^ (a & c) ^ (b & c));
        // The order matters: each variable is copied onward before it is overwritten, and e takes
        // the old d before d changes.
        h = g; g = f; f = e; e = d + t1;
        d = c; c = b; b = a; a = t1 + t2;
    }
    state.hash[0] += a; state.hash[1] += b; state.hash[2] += c; state.hash[3] += d;
    state.hash[4] += e; state.hash[5] += f; state.hash[6] += g; state.hash[7] += h;
    // The first 16 schedule words are the message block itself, so they are not left on the stack.
    cryptoWipe (w, sizeof (w));
}

void sha512Update (Sha512State& state, const std::uint8_t* message, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
    {
        const std::size_t word = state.inputIndex >> 3;
        // The first byte of a word goes to its top: at inputIndex 10 the byte lands in word 1,
        // shifted left by 40.
        const int shift = 8 * (7 - (int) (state.inputIndex & 7));
        state.input[word] |= (std::uint64_t) message[i] << shift;
        if (++state.inputIndex == 128)
        {
            sha512Compress (state);
            countBits (state, 1024);
            state.inputIndex = 0;
            for (auto& w : state.input)
                w = 0;
        }
    }
}

void sha512Final (Sha512State& state, std::uint8_t hash[64])
{
    // Update counted only full blocks, so the rest is added here, before the padding moves
    // inputIndex. Padding is not part of the length.
    countBits (state, 8 * (std::uint64_t) state.inputIndex);
    state.input[state.inputIndex >> 3] |= (std::uint64_t) 0x80 << (8 * (7 - (int) (state.inputIndex & 7)));
    ++state.inputIndex;
    // With 111 bytes pending the index is now 112 and the length still fits; with 112 it is 113,
    // so this block goes out and the length gets a zeroed block of its own.
    if (state.inputIndex > 112) // fewer than 16 bytes left for the length
    {
        sha512Compress (state);
        for (auto& w : state.input)
            w = 0;
    }
    state.input[14] = state.inputSize[0];
    state.input[15] = state.inputSize[1];
    sha512Compress (state);
    for (int i = 0; i < 8; ++i)
        store64be (hash + 8 * i, state.hash[i]);
    // This clears the chaining value too, so the state needs sha512Init before it is used again.
    cryptoWipe (&state, sizeof (state));
}

void sha512 (std::uint8_t hash[64], const std::uint8_t* message, std::size_t size)
{
    Sha512State state;
    sha512Init (state);
    sha512Update (state, message, size);
    sha512Final (state, hash);
}
} // namespace kt::crypto
