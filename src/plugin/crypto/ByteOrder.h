/*
 * Builds integers from bytes, and bytes from integers, by shifting, so the results do not depend
 * on the byte order of the machine and the pointers need no alignment. The 64-bit forms are put
 * together from two 32-bit ones.
 */
#pragma once

#include <cstdint>

// Little- and big-endian loads and stores shared by the hash and cipher code.
namespace kt::crypto::bytes
{
inline std::uint32_t load32le (const std::uint8_t* p)
{
    // Each byte is widened before its shift: a plain p[3] << 24 would work on a signed int and
    // could reach its sign bit.
    return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16)
         | ((std::uint32_t) p[3] << 24);
}

inline void store32le (std::uint8_t* p, std::uint32_t v)
{
    p[0] = (std::uint8_t) v;
    p[1] = (std::uint8_t) (v >> 8);
    p[2] = (std::uint8_t) (v >> 16);
    p[3] = (std::uint8_t) (v >> 24);
}

inline std::uint64_t load64le (const std::uint8_t* p)
{
    return (std::uint64_t) load32le (p) | ((std::uint64_t) load32le (p + 4) << 32);
}

inline void store64le (std::uint8_t* p, std::uint64_t v)
{
    store32le (p, (std::uint32_t) v);
    store32le (p + 4, (std::uint32_t) (v >> 32));
}

inline std::uint32_t load32be (const std::uint8_t* p)
{
    return ((std::uint32_t) p[0] << 24) | ((std::uint32_t) p[1] << 16) | ((std::uint32_t) p[2] << 8)
         | (std::uint32_t) p[3];
}

inline void store32be (std::uint8_t* p, std::uint32_t v)
{
    p[0] = (std::uint8_t) (v >> 24);
    p[1] = (std::uint8_t) (v >> 16);
    p[2] = (std::uint8_t) (v >> 8);
    p[3] = (std::uint8_t) v;
}

inline std::uint64_t load64be (const std::uint8_t* p)
{
    return ((std::uint64_t) load32be (p) << 32) | (std::uint64_t) load32be (p + 4);
}

inline void store64be (std::uint8_t* p, std::uint64_t v)
{
    store32be (p, (std::uint32_t) (v >> 32));
    store32be (p + 4, (std::uint32_t) v);
}

// For these rotations n must lie strictly between 0 and the word width, as a shift by the full
// width is undefined.
constexpr std::uint32_t rotl32 (std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
constexpr std::uint32_t rotr32 (std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
constexpr std::uint64_t rotr64 (std::uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }
} // namespace kt::crypto::bytes
