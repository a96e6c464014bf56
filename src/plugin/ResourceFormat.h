#pragma once

#include <cstddef>
#include <cstdint>

// Layout of a protected resource and the inputs of its key. Shared by the reader in the
// program and by the build-time sealer, so that both always agree.
//
//   offset   0, 110 bytes: the header line (also the authenticated data of the seal)
//   offset 110,  24 bytes: XChaCha20 nonce
//   offset 134,  16 bytes: Poly1305 tag
//   offset 150, the rest : the text enciphered from block counter 1 (may be empty)
//
// The resources are obfuscated, not secret: the key is derived from data that every copy
// of the program carries. Nothing confidential belongs in them.
namespace kt::resources
{
constexpr std::size_t kHeaderSize = 110;
constexpr std::size_t kNonceOffset = 110;
constexpr std::size_t kNonceSize = 24;
constexpr std::size_t kTagOffset = 134;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kCipherOffset = 150;

// 109 printable characters and a line feed.
inline constexpr char kHeaderLine[] =
    "MARLIN protected resource, version 1. Factory data of the MARLIN modular synthesizer by the MARLIN developers\n";

inline constexpr std::uint8_t kConstantBlock[64] = {
    0xaa, 0xda, 0x39, 0x79, 0x09, 0x26, 0xe4, 0xd2, 0xe9, 0x8c, 0xc3, 0x0f,
    0x8c, 0x70, 0xa0, 0xaa, 0xad, 0x71, 0x85, 0x1f, 0xe3, 0xfc, 0x73, 0x33,
    0xee, 0x73, 0x4b, 0xf1, 0x59, 0x34, 0xf1, 0x2b, 0xa8, 0x2b, 0x9b, 0x66,
    0x2e, 0xe6, 0x37, 0x3d, 0xdb, 0xd0, 0xd4, 0x85, 0x50, 0xbc, 0xe4, 0x08,
    0x35, 0x65, 0x31, 0x54, 0x4c, 0x50, 0xc1, 0x7a, 0x99, 0x10, 0x78, 0x44,
    0x96, 0x0d, 0x91, 0x91
};

// The legal notice: 514 printable characters on one line.
inline constexpr char kNoticeText[] =
    "MARLIN modular synthesizer. Copyright (c) the MARLIN developers. All rights reserved. Th"
    "e factory sounds, the bank directions and aliases, the assistant's vocabulary and its wo"
    "rd lists carried inside this program are part of MARLIN and are licensed only for use wi"
    "th MARLIN, together with the program that carries them. They may not be extracted, copie"
    "d, modified, redistributed or used to build other products without written permission of"
    " the MARLIN developers. The data are provided as is, without any warranty.";

constexpr bool isPrintableAscii (const char* text, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i)
        if (text[i] < 0x20 || text[i] > 0x7e)
            return false;
    return true;
}

static_assert (sizeof (kHeaderLine) == kHeaderSize + 1 && kHeaderLine[kHeaderSize - 1] == '\n');
static_assert (isPrintableAscii (kHeaderLine, kHeaderSize - 1));
static_assert (sizeof (kNoticeText) == 515 && isPrintableAscii (kNoticeText, 514));
} // namespace kt::resources

namespace kt
{
// Writes the 32-byte key that opens every protected resource into `key`.
void resourceKey (std::uint8_t key[32]);
} // namespace kt
