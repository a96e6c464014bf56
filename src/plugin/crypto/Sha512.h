#pragma once

#include <cstddef>
#include <cstdint>

namespace kt::crypto
{
// SHA-512 (FIPS 180-4).
struct Sha512State
{
    std::uint64_t hash[8];
    std::uint64_t input[16];     // the current block as big-endian words
    std::uint64_t inputSize[2];  // bits counted so far, high word first
    std::size_t inputIndex;      // bytes in the current block
};

void sha512Init (Sha512State& state);
void sha512Update (Sha512State& state, const std::uint8_t* message, std::size_t size);
void sha512Compress (Sha512State& state);
void sha512Final (Sha512State& state, std::uint8_t hash[64]);
void sha512 (std::uint8_t hash[64], const std::uint8_t* message, std::size_t size);
} // namespace kt::crypto
