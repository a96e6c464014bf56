#pragma once

#include <cstddef>
#include <cstdint>

namespace kt::crypto
{
// Unkeyed BLAKE2b (RFC 7693).
struct Blake2bState
{
    std::uint64_t hash[8];
    std::uint64_t inputOffset[2]; // bytes compressed so far, low word first
    std::uint64_t input[16];      // the current block as little-endian words
    std::size_t inputIndex;       // bytes in the current block, 0 to 128
    std::size_t hashSize;
};

// One-call hash; hashSize 1 to 64.
void blake2b (std::uint8_t* hash, std::size_t hashSize, const std::uint8_t* message, std::size_t messageSize);

void blake2bInit (Blake2bState& state, std::size_t hashSize);
void blake2bUpdate (Blake2bState& state, const std::uint8_t* message, std::size_t messageSize);
void blake2bCompress (Blake2bState& state, bool isLast);
void blake2bFinal (Blake2bState& state, std::uint8_t* hash);
} // namespace kt::crypto
