/*
 * Computes unkeyed BLAKE2b, in one call through blake2b or piecewise by init, updates and final in
 * that order. Update gathers input into 128-byte blocks of little-endian words in the state and
 * compresses a full block once more bytes follow; final compresses what is left with the
 * last-block mark set. Final also wipes the state, so init must run again before the state is
 * reused.
 */
#include "plugin/crypto/Blake2b.h"

#include "plugin/crypto/ByteOrder.h"
#include "plugin/crypto/ChaCha20.h"

namespace kt::crypto
{
using namespace bytes;

namespace
{
constexpr std::uint64_t kIv[8] = {
    0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull, 0xa54ff53a5f1d36f1ull,
    0x510e527fade682d1ull, 0x9b05688c2b3e6c1full, 0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull,
};

// Row r gives the order in which round r feeds the 16 message words to its eight mixes. There are
// ten rows for twelve rounds, so rounds 10 and 11 reuse rows 0 and 1.
constexpr std::uint8_t kSchedule[10][16] = {
    { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 },
    { 14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3 },
    { 11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4 },
    { 7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8 },
    { 9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13 },
    { 2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9 },
    { 12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11 },
    { 13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10 },
    { 6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5 },
    { 10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0 },
};

inline void mix (std::uint64_t* v, int a, int b, int c, int d, std::uint64_t x, std::uint64_t y)
{
    v[a] = v[a] + v[b] + x; v[d] = rotr64 (v[d] ^ v[a], 32);
    v[c] = v[c] + v[d];     v[b] = rotr64 (v[b] ^ v[c], 24);
    v[a] = v[a] + v[b] + y; v[d] = rotr64 (v[d] ^ v[a], 16);
    v[c] = v[c] + v[d];     v[b] = rotr64 (v[b] ^ v[c], 63);
}
} // namespace

// The digest length enters the starting value: for 64 bytes hash[0] is XORed with 0x01010040. A
// shorter hash is therefore not a prefix of a longer one.
void blake2bInit (Blake2bState& state, std::size_t hashSize)
{
    for (int i = 0; i < 8; ++i)
        state.hash[i] = kIv[i];
    // Parameter block: digest length, no key, fan-out 1, depth 1.
    state.hash[0] ^= 0x01010000u ^ (std::uint64_t) hashSize;
    state.inputOffset[0] = state.inputOffset[1] = 0;
    for (auto& w : state.input)
        w = 0;
    state.inputIndex = 0;
    state.hashSize = hashSize;
}

void blake2bCompress (Blake2bState& state, bool isLast)
{
    // Counts the message bytes, not the zero padding: 200 bytes give 128 at the first compression
    // and 200 at the second. A sum smaller than what was added has wrapped, which carries into the
    // high word.
    state.inputOffset[0] += state.inputIndex;
    if (state.inputOffset[0] < state.inputIndex)
        ++state.inputOffset[1];

    std::uint64_t v[16];
    for (int i = 0; i < 8; ++i)
    {
        v[i] = state.hash[i];
        v[8 + i] = kIv[i];
    }
    v[12] ^= state.inputOffset[0];
    v[13] ^= state.inputOffset[1];
    // Inverting this word sets the last block apart from a full block in mid-message.
    if (isLast)
        v[14] = ~v[14];

    const std::uint64_t* m = state.input;
    for (int round = 0; round < 12; ++round)
    {
        const std::uint8_t* s = kSchedule[round % 10];
        // Four mixes on the columns of the 4 by 4 word matrix, then four on its diagonals.
        mix (v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
        mix (v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
        mix (v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
        mix (v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
        mix (v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
        mix (v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
        mix (v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
        mix (v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
    }
    for (int i = 0; i < 8; ++i)
        state.hash[i] ^= v[i] ^ v[8 + i];
    cryptoWipe (v, sizeof (v));
}

void blake2bUpdate (Blake2bState& state, const std::uint8_t* message, std::size_t messageSize)
{
    while (messageSize > 0)
    {
        if (state.inputIndex == 128)
        {
            // A full block is compressed only once more input shows it is not the last.
            blake2bCompress (state, false);
            state.inputIndex = 0;
            // The byte path below ORs into the words, and final relies on zeros after the last
            // byte.
            for (auto& w : state.input)
                w = 0;
        }
        // Takes a whole word when the index is on a word boundary; 128 is a multiple of 8, so this
        // cannot run past the block.
        if ((state.inputIndex & 7) == 0 && messageSize >= 8)
        {
            state.input[state.inputIndex >> 3] = load64le (message);
            state.inputIndex += 8;
            message += 8;
            messageSize -= 8;
        }
        else
        {
            // At index 10 this is word 1, shifted by 16 bits.
            state.input[state.inputIndex >> 3] |= (std::uint64_t) *message << (8 * (state.inputIndex & 7));
            ++state.inputIndex;
            ++message;
            --messageSize;
        }
    }
}

void blake2bFinal (Blake2bState& state, std::uint8_t* hash)
{
    // The words past inputIndex are already zero.
    blake2bCompress (state, true);
    // At most 64 bytes exist in the hash words, whatever size was asked for.
    const std::size_t size = state.hashSize < 64 ? state.hashSize : 64;
    for (std::size_t i = 0; i < size; ++i)
        hash[i] = (std::uint8_t) (state.hash[i >> 3] >> (8 * (i & 7)));
    cryptoWipe (&state, sizeof (state));
}

void blake2b (std::uint8_t* hash, std::size_t hashSize, const std::uint8_t* message, std::size_t messageSize)
{
    Blake2bState state;
    blake2bInit (state, hashSize);
    if (messageSize != 0)
        blake2bUpdate (state, message, messageSize);
    blake2bFinal (state, hash);
}
} // namespace kt::crypto
