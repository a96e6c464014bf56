#pragma once

#include <cstddef>
#include <cstdint>

namespace kt::crypto
{
// Ed25519 signature check (RFC 8032, cofactored equation). Returns 0 for a genuine
// signature, -1 otherwise. Runs in variable time: only public data enters it.
int ed25519Check (const std::uint8_t signature[64], const std::uint8_t publicKey[32],
                  const std::uint8_t* message, std::size_t messageSize);

// The check equation for h = SHA-512(R, A, message) reduced modulo L.
int ed25519VerifyCore (const std::uint8_t signature[64], const std::uint8_t publicKey[32],
                       const std::uint8_t h[32]);

// A 64-byte little-endian number modulo the group order L.
void scalarReduce (std::uint8_t out[32], const std::uint8_t in[64]);
} // namespace kt::crypto
