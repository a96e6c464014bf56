#pragma once

#include <cstddef>
#include <cstdint>

namespace kt::crypto
{
// SHA-256 (FIPS 180-4). Incremental: a caller may feed a file block by block and stop
// between any two updates.
struct Sha256State
{
    std::uint32_t hash[8];
    std::uint8_t block[64];
    std::uint64_t bitCount;  // bits in the compressed blocks
    std::size_t blockIndex;  // bytes in the current block
};

void sha256Init (Sha256State& state);
void sha256Update (Sha256State& state, const std::uint8_t* message, std::size_t size);
void sha256Final (Sha256State& state, std::uint8_t hash[32]);
void sha256 (std::uint8_t hash[32], const std::uint8_t* message, std::size_t size);
} // namespace kt::crypto
