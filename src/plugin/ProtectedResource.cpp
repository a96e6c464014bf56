/*
 * Opens a sealed container and returns its text. The size and header are checked first, then the
 * tag and cipher text are opened with a key built for this one call. A refusal at any step ends in
 * the empty text.
 */
#include "plugin/ProtectedResource.h"

#include "plugin/crypto/ChaCha20.h"

#include <cstring>
#include <memory>

namespace kt
{
namespace
{
// Heap buffer that is wiped before it is freed, whatever way the call ends.
struct WipedBuffer
{
    explicit WipedBuffer (std::size_t n) : size (n), bytes (new std::uint8_t[n]()) {}
    // Runs on each return path, so the deciphered bytes do not stay in freed memory.
    ~WipedBuffer() { cryptoWipe (bytes.get(), size); }
    WipedBuffer (const WipedBuffer&) = delete;
    WipedBuffer& operator= (const WipedBuffer&) = delete;

    std::size_t size;
    std::unique_ptr<std::uint8_t[]> bytes;
};
} // namespace

juce::String openProtectedResource (const void* data, int size)
{
    using namespace resources;
    // Must come before the header comparison, which reads 110 bytes. Exactly 150 bytes is
    // accepted: the cipher text is then empty.
    if (data == nullptr || size < (int) kCipherOffset)
        return {};
    const auto* container = static_cast<const std::uint8_t*> (data);
    if (std::memcmp (container, kHeaderLine, kHeaderSize) != 0)
        return {};

    const std::size_t cipherSize = (std::size_t) size - kCipherOffset;
    WipedBuffer plain (cipherSize + 1); // one more byte than the cipher text

    std::uint8_t key[32];
    resourceKey (key);
    const int opened = crypto::xchacha20Poly1305Open (plain.bytes.get(), container + kTagOffset, key,
                                                      container + kNonceOffset, container, kHeaderSize,
                                                      container + kCipherOffset, cipherSize);
    // Wiped before the result is looked at, so a failed opening clears the key too.
    cryptoWipe (key, sizeof (key));

    juce::String text;
    if (opened == 0)
    {
        const auto* chars = reinterpret_cast<const char*> (plain.bytes.get());
        const void* zero = std::memchr (chars, 0, cipherSize); // a text stops at its first zero byte
        // The bytes "ab", zero, "cd" give a length of 2, not 5.
        const std::size_t length = zero != nullptr ? (std::size_t) (static_cast<const char*> (zero) - chars) : cipherSize;
        if (length > 0)
            text = juce::String::fromUTF8 (chars, (int) length);
    }
    return text;
}
} // namespace kt
