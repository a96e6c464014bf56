#include "plugin/ResourceFormat.h"

#include "plugin/crypto/Blake2b.h"
#include "plugin/crypto/ChaCha20.h"

#include <cstring>

namespace kt
{
void resourceKey (std::uint8_t key[32])
{
    // 64 constant bytes, the 514 bytes of the notice and its terminating zero.
    std::uint8_t buffer[64 + 514 + 1];
    std::memcpy (buffer, resources::kConstantBlock, 64);
    std::memcpy (buffer + 64, resources::kNoticeText, 515);
    crypto::blake2b (key, 32, buffer, sizeof (buffer));
    cryptoWipe (buffer, sizeof (buffer));
}
} // namespace kt
