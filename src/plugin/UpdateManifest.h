#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kt
{
// One installer that the update manifest lists for a platform.
struct UpdateFileEntry
{
    std::string url;    // begins with "https://"
    std::string sha256; // 64 lower-case hexadecimal characters
    int64_t size = 0;   // byte count
};

// How reading the manifest ended. Only ok, none and network lead to messages of their own;
// every other code means the manifest was refused as a whole.
enum class ManifestCode
{
    ok,
    none,      // the server has no manifest (HTTP 404)
    network,   // no usable answer
    format,    // not laid out as a manifest (also: too long)
    signature, // no key, a malformed signature, or one that does not verify
    file,      // a malformed "file" line
    line,      // any other malformed line
    version    // no version line
};

const char* manifestCodeName (ManifestCode code);

// The result of reading a manifest. Everything but the code is empty unless the code is ok.
struct ManifestReading
{
    ManifestCode code = ManifestCode::network;
    std::string version;
    std::map<std::string, UpdateFileEntry> files; // by platform
    std::vector<std::string> notes;
};

using UpdateKey = std::array<uint8_t, 32>;

// The largest manifest in bytes; a longer answer is never read.
inline constexpr size_t manifestByteLimit = 65536;
inline constexpr const char* manifestHeader = "MARLIN-UPDATE-1";

// Checks and reads a fetched manifest: the HTTP status and the text that came with it.
// Nothing of the text is interpreted before its signature has been verified with `key`.
ManifestReading readManifestText (int32_t httpStatus, const std::string& text, const UpdateKey& key);

// Whether `offered` is a later version than `current`: dot-separated decimal parts, missing
// parts read as 0, so 1.0.10 is later than 1.0.9 and 1.0.1 equals 1.0.1.0.
bool isNewerVersion (const std::string& offered, const std::string& current);

// Whether the open file `fd` holds exactly the entry's bytes (size, then SHA-256). Reads from
// offset 0 whatever the descriptor's position; gives up (false) as soon as `stop` is set.
bool fileMatchesEntry (int fd, const UpdateFileEntry& entry, const std::atomic<bool>& stop);
// The same for a file named by its path; false when it is missing or not a regular file.
bool fileMatchesEntry (const std::string& path, const UpdateFileEntry& entry, const std::atomic<bool>& stop);

// Lower-case hexadecimal text of bytes, and its inverse for exact lower-case input.
std::string toLowerHex (const uint8_t* bytes, size_t size);
bool isLowerHex (const std::string& text, size_t length);
} // namespace kt
