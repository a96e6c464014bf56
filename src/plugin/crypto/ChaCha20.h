#pragma once

#include <cstddef>
#include <cstdint>

namespace kt
{
// Overwrites a buffer with zeros through volatile stores, so that the writes survive
// optimisation. Used on keys, cipher states and deciphered text before they are freed.
void cryptoWipe (void* buffer, std::size_t length);

namespace crypto
{
// ChaCha20 with a 64-bit block counter (words 12 and 13) and an 8-byte nonce (words 14, 15).
void chachaCore (std::uint32_t out[16], const std::uint32_t in[16]);
void chacha20Block (std::uint8_t out[64], const std::uint8_t key[32], const std::uint8_t nonce[8],
                    std::uint64_t counter);
// XChaCha20 subkey from the key and the first 16 bytes of a 24-byte nonce.
void hchacha20 (std::uint8_t out[32], const std::uint8_t key[32], const std::uint8_t nonce[16]);
// XORs `length` bytes with the key stream from block `counter`; `out` may equal `in`.
void chacha20Xor (std::uint8_t* out, const std::uint8_t* in, std::uint64_t length,
                  const std::uint8_t key[32], const std::uint8_t nonce[8], std::uint64_t counter);

struct Poly1305State
{
    std::uint8_t pending[16];
    std::uint32_t pendingCount;
    std::uint32_t r[4];
    std::uint32_t pad[4];
    std::uint32_t h[5];
};

void poly1305Init (Poly1305State& state, const std::uint8_t key[32]);
void poly1305Blocks (Poly1305State& state, const std::uint8_t block[16], std::uint32_t endBit);
void poly1305Update (Poly1305State& state, const std::uint8_t* bytes, std::uint64_t length);
void poly1305Final (Poly1305State& state, std::uint8_t tag[16]);

struct AeadContext
{
    std::uint64_t counter;
    std::uint8_t key[32];
    std::uint8_t nonce[8];
};

// Poly1305 over ad, padding, ciphertext, padding and the two lengths.
void aeadMac (std::uint8_t tag[16], const std::uint8_t authKey[32],
              const std::uint8_t* ad, std::uint64_t adLength,
              const std::uint8_t* ciphertext, std::uint64_t ciphertextLength);

// Checks the tag in constant time, then deciphers into `out` (only when genuine).
// Returns 0 when the tag is genuine, -1 otherwise (and `out` is not written).
int aeadOpen (const AeadContext& context, std::uint8_t* out, const std::uint8_t tag[16],
              const std::uint8_t* ad, std::uint64_t adLength,
              const std::uint8_t* ciphertext, std::uint64_t length);

int xchacha20Poly1305Open (std::uint8_t* out, const std::uint8_t tag[16], const std::uint8_t key[32],
                           const std::uint8_t nonce[24], const std::uint8_t* ad, std::uint64_t adLength,
                           const std::uint8_t* ciphertext, std::uint64_t length);
} // namespace crypto
} // namespace kt
