/*
 * Deciphers and authenticates XChaCha20-Poly1305 messages. xchacha20Poly1305Open derives a subkey
 * from the key and the first 16 nonce bytes, then aeadOpen takes the Poly1305 key from key-stream
 * block 0, checks the tag over the additional data and the ciphertext, and deciphers from block 1
 * on when the tag matches. Poly1305 runs as init, updates, final; its state buffers an incomplete
 * block between updates. Buffers with key material are wiped before the functions return.
 */
#include "plugin/crypto/ChaCha20.h"

#include "plugin/crypto/ByteOrder.h"

#include <cstring>

namespace kt
{
void cryptoWipe (void* buffer, std::size_t length)
{
    volatile std::uint8_t* p = static_cast<volatile std::uint8_t*> (buffer);
    for (std::size_t i = 0; i < length; ++i)
        p[i] = 0;
}

namespace crypto
{
using namespace bytes;

namespace
{
// "expand 32-byte k"
constexpr std::uint32_t kSigma[4] = { 0x61707865u, 0x3320646eu, 0x79622d32u, 0x6b206574u };

// One add, XOR and rotate sequence over four state words; additions wrap modulo 2^32.
inline void quarterRound (std::uint32_t* x, int a, int b, int c, int d)
{
    x[a] += x[b]; x[d] = rotl32 (x[d] ^ x[a], 16);
    x[c] += x[d]; x[b] = rotl32 (x[b] ^ x[c], 12);
    x[a] += x[b]; x[d] = rotl32 (x[d] ^ x[a], 8);
    x[c] += x[d]; x[b] = rotl32 (x[b] ^ x[c], 7);
}

// Fills the 4 by 4 word state: constants in words 0 to 3, key in 4 to 11, block counter in 12
// (low) and 13 (high), nonce in 14 and 15.
void initState (std::uint32_t state[16], const std::uint8_t key[32], const std::uint8_t nonce[8],
                std::uint64_t counter)
{
    for (int i = 0; i < 4; ++i)
        state[i] = kSigma[i];
    for (int i = 0; i < 8; ++i)
        state[4 + i] = load32le (key + 4 * i);
    state[12] = (std::uint32_t) counter;
    state[13] = (std::uint32_t) (counter >> 32);
    state[14] = load32le (nonce);
    state[15] = load32le (nonce + 4);
}

// Absorbs 16 bytes: h = (h + block + endBit * 2^128) * r modulo 2^130 - 5. endBit is 1 for full
// blocks and 0 for the padded last one, whose end mark lies inside the block itself.
void process (Poly1305State& s, const std::uint8_t* block, std::uint32_t endBit)
{
    // s = h + block + endBit * 2^128
    const std::uint64_t s0 = (std::uint64_t) s.h[0] + load32le (block);
    // Each sum passes its carry, the bits from 32 up, to the next word.
    const std::uint64_t s1 = (std::uint64_t) s.h[1] + load32le (block + 4) + (s0 >> 32);
    const std::uint64_t s2 = (std::uint64_t) s.h[2] + load32le (block + 8) + (s1 >> 32);
    const std::uint64_t s3 = (std::uint64_t) s.h[3] + load32le (block + 12) + (s2 >> 32);
    const std::uint64_t s4 = (std::uint64_t) s.h[4] + (s3 >> 32) + endBit;

    const std::uint64_t a0 = (std::uint32_t) s0, a1 = (std::uint32_t) s1, a2 = (std::uint32_t) s2,
                        a3 = (std::uint32_t) s3;
    const std::uint64_t r0 = s.r[0], r1 = s.r[1], r2 = s.r[2], r3 = s.r[3];
    // Words of r times 2^128 fold back as 5/4 of themselves (2^130 = 5 modulo p); the clamp
    // makes r1..r3 multiples of 4, and r0's low two bits stay above 2^128 in x4.
    const std::uint64_t q0 = (r0 >> 2) * 5, q1 = (r1 >> 2) * 5, q2 = (r2 >> 2) * 5, q3 = (r3 >> 2) * 5;

    // Schoolbook product by word position. With r words below 2^28 each product stays near 2^60,
    // so the five terms fit in 64 bits. As an example of the folding, r1 = 4 at weight 2^128 is
    // 2^130, which is 5, and q1 is (4 >> 2) * 5 = 5.
    const std::uint64_t x0 = a0 * r0 + a1 * q3 + a2 * q2 + a3 * q1 + s4 * q0;
    const std::uint64_t x1 = a0 * r1 + a1 * r0 + a2 * q3 + a3 * q2 + s4 * q1;
    const std::uint64_t x2 = a0 * r2 + a1 * r1 + a2 * r0 + a3 * q3 + s4 * q2;
    const std::uint64_t x3 = a0 * r3 + a1 * r2 + a2 * r1 + a3 * r0 + s4 * q3;
    const std::uint64_t x4 = s4 * (r0 & 3);

    // Partial reduction: bits from 2^130 up come back multiplied by 5.
    const std::uint64_t top = x4 + (x3 >> 32);
    // The bits of top from 2 up have weight 2^130 and return here times 5; its low two bits stay
    // in the fifth word. So h remains small enough for the next block, though it may still be p or
    // more.
    const std::uint64_t u0 = (top >> 2) * 5 + (x0 & 0xffffffffu);
    const std::uint64_t u1 = (u0 >> 32) + (x1 & 0xffffffffu) + (x0 >> 32);
    const std::uint64_t u2 = (u1 >> 32) + (x2 & 0xffffffffu) + (x1 >> 32);
    const std::uint64_t u3 = (u2 >> 32) + (x3 & 0xffffffffu) + (x2 >> 32);
    const std::uint64_t u4 = (u3 >> 32) + (top & 3);

    s.h[0] = (std::uint32_t) u0;
    s.h[1] = (std::uint32_t) u1;
    s.h[2] = (std::uint32_t) u2;
    s.h[3] = (std::uint32_t) u3;
    s.h[4] = (std::uint32_t) u4;
}

// Feeds the data, then zeros up to a multiple of 16: 20 bytes get 12 zeros, and empty data adds
// nothing. The padding is worked out from this length alone, so no bytes may be pending on entry;
// each call leaves none behind either.
void updatePadded (Poly1305State& state, const std::uint8_t* bytes, std::uint64_t length)
{
    static constexpr std::uint8_t zeros[16] = {};
    if (length == 0)
        return;
    poly1305Update (state, bytes, length);
    if ((length & 15) != 0)
        poly1305Update (state, zeros, 16 - (length & 15));
}
} // namespace

void chachaCore (std::uint32_t out[16], const std::uint32_t in[16])
{
    // Works in the caller's output words, so no copy of the state is left here.
    std::uint32_t* x = out;
    // memmove allows out and in to be the same array.
    std::memmove (x, in, 16 * sizeof (std::uint32_t));
    // Ten passes of a column round and a diagonal round make the 20 rounds. The input is not added
    // back here: chacha20Block and chacha20Xor do that themselves, and hchacha20 must not.
    for (int i = 0; i < 10; ++i)
    {
        quarterRound (x, 0, 4, 8, 12);
        quarterRound (x, 1, 5, 9, 13);
        quarterRound (x, 2, 6, 10, 14);
        quarterRound (x, 3, 7, 11, 15);
        quarterRound (x, 0, 5, 10, 15);
        quarterRound (x, 1, 6, 11, 12);
        quarterRound (x, 2, 7, 8, 13);
        quarterRound (x, 3, 4, 9, 14);
    }
}

void chacha20Block (std::uint8_t out[64], const std::uint8_t key[32], const std::uint8_t nonce[8],
                    std::uint64_t counter)
{
    std::uint32_t state[16];
    std::uint32_t x[16];
    initState (state, key, nonce, counter);
    chachaCore (x, state);
    // Adding the input state keeps the block from being undone by running the rounds backwards.
    for (int i = 0; i < 16; ++i)
        store32le (out + 4 * i, x[i] + state[i]);
    cryptoWipe (state, sizeof (state));
    cryptoWipe (x, sizeof (x));
}

void hchacha20 (std::uint8_t out[32], const std::uint8_t key[32], const std::uint8_t nonce[16])
{
    std::uint32_t state[16];
    std::uint32_t x[16];
    for (int i = 0; i < 4; ++i)
        state[i] = kSigma[i];
    for (int i = 0; i < 8; ++i)
        state[4 + i] = load32le (key + 4 * i);
    // The 16 nonce bytes fill the places that the counter and the short nonce take in initState.
    for (int i = 0; i < 4; ++i)
        state[12 + i] = load32le (nonce + 4 * i);
    chachaCore (x, state);
    // The subkey is words 0 to 3 and 12 to 15 after the rounds, without the addition of the input
    // state.
    for (int i = 0; i < 4; ++i)
    {
        store32le (out + 4 * i, x[i]);
        store32le (out + 16 + 4 * i, x[12 + i]);
    }
    cryptoWipe (state, sizeof (state));
    cryptoWipe (x, sizeof (x));
}

void chacha20Xor (std::uint8_t* out, const std::uint8_t* in, std::uint64_t length,
                  const std::uint8_t key[32], const std::uint8_t nonce[8], std::uint64_t counter)
{
    std::uint32_t state[16];
    std::uint32_t x[16];
    initState (state, key, nonce, counter);

    while (length >= 64)
    {
        chachaCore (x, state);
        // Each input word is read before the output word at the same place is written, which is
        // what makes deciphering in place work.
        for (int i = 0; i < 16; ++i)
            store32le (out + 4 * i, load32le (in + 4 * i) ^ (x[i] + state[i]));
        in += 64;
        out += 64;
        length -= 64;
        // The counter is 64 bits over two words: when the low one wraps to 0, the high one takes
        // the carry.
        if (++state[12] == 0)
            ++state[13];
    }

    // A last part of 1 to 63 bytes needs a whole key-stream block, of which the rest is dropped. A
    // length of 0 writes nothing.
    if (length > 0)
    {
        std::uint8_t block[64];
        chachaCore (x, state);
        for (int i = 0; i < 16; ++i)
            store32le (block + 4 * i, x[i] + state[i]);
        for (std::uint64_t i = 0; i < length; ++i)
            out[i] = in[i] ^ block[i];
        cryptoWipe (block, sizeof (block));
    }
    cryptoWipe (state, sizeof (state));
    cryptoWipe (x, sizeof (x));
}

// The first 16 key bytes become the multiplier r, the last 16 the pad added at the end. The masks
// clear the top four bits of each r word and the low two of r[1] to r[3]; process relies on both
// for its folding and its 64-bit sums.
void poly1305Init (Poly1305State& state, const std::uint8_t key[32])
{
    state.r[0] = load32le (key) & 0x0fffffffu;
    state.r[1] = load32le (key + 4) & 0x0ffffffcu;
    state.r[2] = load32le (key + 8) & 0x0ffffffcu;
    state.r[3] = load32le (key + 12) & 0x0ffffffcu;
    for (int i = 0; i < 4; ++i)
        state.pad[i] = load32le (key + 16 + 4 * i);
    for (auto& w : state.h)
        w = 0;
    std::memset (state.pending, 0, sizeof (state.pending));
    state.pendingCount = 0;
}

void poly1305Blocks (Poly1305State& state, const std::uint8_t block[16], std::uint32_t endBit)
{
    process (state, block, endBit);
}

// Splits the input into 16-byte blocks wherever the caller cuts it. With 5 bytes pending, 30 new
// ones give 11 to complete that block, 16 taken directly and 3 left pending. A block is processed
// as soon as it is full, so 0 to 15 bytes are pending on return.
void poly1305Update (Poly1305State& state, const std::uint8_t* bytes, std::uint64_t length)
{
    if (state.pendingCount > 0)
    {
        while (length > 0 && state.pendingCount < 16)
        {
            state.pending[state.pendingCount++] = *bytes++;
            --length;
        }
        if (state.pendingCount < 16)
            return;
        process (state, state.pending, 1);
        state.pendingCount = 0;
    }
    while (length >= 16)
    {
        process (state, bytes, 1);
        bytes += 16;
        length -= 16;
    }
    while (length > 0)
    {
        state.pending[state.pendingCount++] = *bytes++;
        --length;
    }
}

void poly1305Final (Poly1305State& state, std::uint8_t tag[16])
{
    if (state.pendingCount > 0)
    {
        // The byte 1 marks where the message ends, so a short block differs from the same bytes
        // followed by zeros. It stands in for the end bit, hence the 0 passed below.
        state.pending[state.pendingCount] = 1;
        for (std::uint32_t i = state.pendingCount + 1; i < 16; ++i)
            state.pending[i] = 0;
        process (state, state.pending, 0);
    }

    // h is below 2p: subtracting p is the same as adding 5 and dropping 2^130,
    // and only the low 128 bits are kept anyway.
    std::uint64_t c = 5;
    // Follows the carry of h + 5 through the words without keeping the sum.
    for (int i = 0; i < 4; ++i)
        c = (c + state.h[i]) >> 32;
    c = (c + state.h[4]) >> 2; // 1 when h >= p
    // Starts the addition of the pad with 5 when h has to lose p, otherwise with 0. The carry out
    // of the fourth word is dropped, so the tag is taken modulo 2^128.
    std::uint64_t carry = c * 5;
    for (int i = 0; i < 4; ++i)
    {
        carry += (std::uint64_t) state.h[i] + state.pad[i];
        store32le (tag + 4 * i, (std::uint32_t) carry);
        carry >>= 32;
    }
    cryptoWipe (&state, sizeof (state));
}

void aeadMac (std::uint8_t tag[16], const std::uint8_t authKey[32],
              const std::uint8_t* ad, std::uint64_t adLength,
              const std::uint8_t* ciphertext, std::uint64_t ciphertextLength)
{
    Poly1305State state;
    poly1305Init (state, authKey);
    updatePadded (state, ad, adLength);
    updatePadded (state, ciphertext, ciphertextLength);
    std::uint8_t lengths[16];
    // The lengths fix where the additional data ends and the ciphertext begins, which the zero
    // padding alone would leave open.
    store64le (lengths, adLength);
    store64le (lengths + 8, ciphertextLength);
    poly1305Update (state, lengths, 16);
    poly1305Final (state, tag);
}

int aeadOpen (const AeadContext& context, std::uint8_t* out, const std::uint8_t tag[16],
              const std::uint8_t* ad, std::uint64_t adLength,
              const std::uint8_t* ciphertext, std::uint64_t length)
{
    std::uint8_t block[64];
    std::uint8_t expected[16];
    // The first 32 bytes of the block at the context's counter are the Poly1305 key. The
    // ciphertext starts one block later, so this key stream is never used on text.
    chacha20Block (block, context.key, context.nonce, context.counter);
    aeadMac (expected, block, ad, adLength, ciphertext, length);

    // Collects the differing bits of both halves, with no early exit at the first difference.
    const std::uint64_t diff = (load64le (expected) ^ load64le (tag))
                             | (load64le (expected + 8) ^ load64le (tag + 8));
    // Folds 64 bits into 32 so that a difference in the high half is kept, as 2^40 becomes 256,
    // and so that subtracting 1 borrows into the upper word for 0 alone.
    const std::uint64_t folded = (std::uint32_t) diff | (std::uint32_t) (diff >> 32);
    // (folded - 1) >> 32 has its low bit set only when folded is 0.
    const int result = (int) (((folded - 1) >> 32) & 1) - 1;

    // The tag was computed over the ciphertext above, so out may overwrite it now.
    if (result == 0)
        chacha20Xor (out, ciphertext, length, context.key, context.nonce, context.counter + 1);

    cryptoWipe (block, sizeof (block));
    cryptoWipe (expected, sizeof (expected));
    return result;
}

int xchacha20Poly1305Open (std::uint8_t* out, const std::uint8_t tag[16], const std::uint8_t key[32],
                           const std::uint8_t nonce[24], const std::uint8_t* ad, std::uint64_t adLength,
                           const std::uint8_t* ciphertext, std::uint64_t length)
{
    AeadContext context;
    // The first 16 of the 24 nonce bytes go into the subkey and the last 8 become the cipher's own
    // nonce.
    hchacha20 (context.key, key, nonce);
    context.counter = 0;
    std::memcpy (context.nonce, nonce + 16, 8);
    const int result = aeadOpen (context, out, tag, ad, adLength, ciphertext, length);
    cryptoWipe (&context, sizeof (context));
    return result;
}
} // namespace crypto
} // namespace kt
