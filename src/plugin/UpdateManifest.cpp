/*
 * Decides whether a fetched manifest may be believed and whether a file on disk is the one it
 * lists. readManifestText checks the status, the layout and the signature in that order, and only
 * then splits the signed part into lines; the first bad line refuses the whole manifest.
 * isNewerVersion compares version texts, and fileMatchesEntry compares a file's size and hash with
 * an entry. The parsing helpers return false or -1 on malformed input and leave the choice of code
 * to readManifestText.
 */
#include "plugin/UpdateManifest.h"

#include "plugin/crypto/Ed25519.h"
#include "plugin/crypto/Sha256.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kt
{
namespace
{
constexpr const char* hexDigits = "0123456789abcdef";

// Upper-case digits give -1 as well, which is what makes isLowerHex strict.
int hexValue (char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool isDigits (const std::string& text)
{
    return ! text.empty() && std::all_of (text.begin(), text.end(), [] (char c) { return c >= '0' && c <= '9'; });
}

// Dots may stand anywhere, even doubled or alone; versionPart later reads the empty parts between
// them as 0.
bool isVersionText (const std::string& text)
{
    return ! text.empty()
           && std::all_of (text.begin(), text.end(), [] (char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// A run of decimal digits as a signed 64-bit count; false when it does not fit.
bool readCount (const std::string& digits, int64_t& out)
{
    if (! isDigits (digits))
        return false;
    int64_t value = 0;
    for (char c : digits)
    {
        const int d = c - '0';
        // Tested before multiplying, since signed overflow is undefined. After 922337203685477580
        // a final 7 still fits and gives INT64_MAX, while an 8 lowers the bound to
        // 922337203685477579 and is refused.
        if (value > (INT64_MAX - d) / 10)
            return false;
        value = value * 10 + d;
    }
    out = value;
    return true;
}

// Keeps empty parts, so n separators always give n + 1 parts and an empty text gives one empty
// part. The callers rely on this to notice doubled spaces and the final line feed.
std::vector<std::string> splitAt (const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;)
    {
        const size_t end = text.find (separator, start);
        if (end == std::string::npos)
        {
            parts.push_back (text.substr (start));
            return parts;
        }
        parts.push_back (text.substr (start, end - start));
        start = end + 1;
    }
}

// A "file" value: platform, URL, SHA-256 and size, separated by single spaces.
bool readFileValue (const std::string& value, std::string& platform, UpdateFileEntry& entry)
{
    const auto words = splitAt (value, ' ');
    if (words.size() != 4 || std::any_of (words.begin(), words.end(), [] (const std::string& w) { return w.empty(); }))
        return false;
    // rfind from position 0 can match only at the start, so this is a prefix test.
    if (words[1].rfind ("https://", 0) != 0 || ! isLowerHex (words[2], 64))
        return false;
    int64_t size = 0;
    if (! readCount (words[3], size))
        return false;
    platform = words[0];
    entry = { words[1], words[2], size };
    return true;
}

// Starts from a fresh reading, so a version or files already gathered from earlier lines do not
// reach the caller.
ManifestReading refused (ManifestCode code)
{
    ManifestReading reading;
    reading.code = code;
    return reading;
}

// The decimal digits of one version part without leading zeros ("" for 0 or a missing part).
std::string versionPart (const std::vector<std::string>& parts, size_t index)
{
    if (index >= parts.size())
        return {};
    const std::string& part = parts[index];
    std::string digits;
    for (char c : part)
        if (c >= '0' && c <= '9')
            digits += c;
    // "010" becomes "10" and "000" becomes "", the same as a missing part, so that equal numbers
    // have equal texts.
    const size_t first = digits.find_first_not_of ('0');
    return first == std::string::npos ? std::string() : digits.substr (first);
}
} // namespace

const char* manifestCodeName (ManifestCode code)
{
    switch (code)
    {
        case ManifestCode::ok: return "ok";
        case ManifestCode::none: return "none";
        case ManifestCode::network: return "network";
        case ManifestCode::format: return "format";
        case ManifestCode::signature: return "signature";
        case ManifestCode::file: return "file";
        case ManifestCode::line: return "line";
        case ManifestCode::version: return "version";
    }
    // Reached only by a value outside the enumeration; without a default label the compiler can
    // warn about a code that has no name yet.
    return "network";
}

std::string toLowerHex (const uint8_t* bytes, size_t size)
{
    std::string text;
    text.reserve (size * 2);
    for (size_t i = 0; i < size; ++i)
    {
        text += hexDigits[bytes[i] >> 4];
        text += hexDigits[bytes[i] & 15];
    }
    return text;
}

bool isLowerHex (const std::string& text, size_t length)
{
    return text.size() == length && std::all_of (text.begin(), text.end(), [] (char c) { return hexValue (c) >= 0; });
}

ManifestReading readManifestText (int32_t httpStatus, const std::string& text, const UpdateKey& key)
{
    if (httpStatus == 404)
        return refused (ManifestCode::none);
    if (httpStatus != 200)
        return refused (ManifestCode::network);
    if (std::all_of (key.begin(), key.end(), [] (uint8_t b) { return b == 0; }))
        return refused (ManifestCode::signature);

    const std::string header = std::string (manifestHeader) + "\n";
    // The first match counts. Everything after it up to the final line feed must be the signature,
    // so no further line can follow unsigned.
    const size_t sigLine = text.find ("\nsig ");
    if (text.size() > manifestByteLimit || text.rfind (header, 0) != 0 || sigLine == std::string::npos
        || text.back() != '\n')
        return refused (ManifestCode::format);

    // 5 is the length of "\nsig ". The text ends with a line feed and the match with a space, so
    // sigStart is at most size - 1 and the subtraction cannot wrap.
    const size_t sigStart = sigLine + 5;
    const std::string sigText = text.substr (sigStart, text.size() - 1 - sigStart);
    if (! isLowerHex (sigText, 128))
        return refused (ManifestCode::signature);
    uint8_t signature[64];
    // Two digits make a byte, high half first: "a3" is 10 * 16 + 3 = 163. isLowerHex has already
    // ruled out -1 here.
    for (size_t i = 0; i < 64; ++i)
        signature[i] = (uint8_t) (hexValue (sigText[2 * i]) * 16 + hexValue (sigText[2 * i + 1]));

    // The signed bytes run up to and including the line feed before "sig ".
    const size_t signedSize = sigLine + 1;
    if (crypto::ed25519Check (signature, key.data(), reinterpret_cast<const uint8_t*> (text.data()), signedSize) != 0)
        return refused (ManifestCode::signature);

    // Only now is the manifest's content read. The signed part ends with a line feed, so the
    // last piece of the split is empty; the first is the header.
    auto lines = splitAt (text.substr (0, signedSize), '\n');
    lines.pop_back();
    ManifestReading reading;
    bool haveVersion = false;
    for (size_t i = 1; i < lines.size(); ++i)
    {
        const std::string& line = lines[i];
        const size_t space = line.find (' ');
        // Without a space the whole line is the key and the value is empty. A blank line has an
        // empty key and is refused below.
        const std::string lineKey = line.substr (0, space);
        const std::string value = space == std::string::npos ? std::string() : line.substr (space + 1);
        // A version line with a bad value falls through to the last branch, so it ends as line,
        // not as version.
        if (lineKey == "version" && isVersionText (value))
        {
            reading.version = value;
            haveVersion = true;
        }
        else if (lineKey == "file")
        {
            std::string platform;
            UpdateFileEntry entry;
            if (! readFileValue (value, platform, entry))
                return refused (ManifestCode::file);
            // A later line for the same platform replaces the earlier one, as a later version line
            // does.
            reading.files[platform] = entry;
        }
        else if (lineKey == "note")
        {
            reading.notes.push_back (value);
        }
        else
        {
            return refused (ManifestCode::line);
        }
    }
    if (! haveVersion)
        return refused (ManifestCode::version);
    reading.code = ManifestCode::ok;
    return reading;
}

bool isNewerVersion (const std::string& offered, const std::string& current)
{
    const auto a = splitAt (offered, '.');
    const auto b = splitAt (current, '.');
    for (size_t i = 0; i < std::max (a.size(), b.size()); ++i)
    {
        // Compared as digit strings, so that parts of any length compare as numbers.
        const std::string x = versionPart (a, i), y = versionPart (b, i);
        // Without leading zeros the longer text is the larger number, and texts of equal length
        // order as their numbers do: "10" beats "9" by length, "12" beats "10" by its digits. The
        // first differing part decides.
        if (x != y)
            return x.size() != y.size() ? x.size() > y.size() : x > y;
    }
    return false;
}

bool fileMatchesEntry (int fd, const UpdateFileEntry& entry, const std::atomic<bool>& stop)
{
    struct stat info {};
    // The size is compared first, so a file of the wrong length is refused without reading it.
    if (fd < 0 || fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || (int64_t) info.st_size != entry.size)
        return false;

    crypto::Sha256State state;
    crypto::sha256Init (state);
    // The lower bound keeps the buffer from being empty for an entry of size 0, whose loop does
    // not run at all.
    std::vector<uint8_t> buffer ((size_t) std::clamp<int64_t> (entry.size, 32, 65536));
    int64_t offset = 0;
    while (offset < entry.size)
    {
        const ssize_t got = pread (fd, buffer.data(), buffer.size(), (off_t) offset);
        if (got < 0 && errno == EINTR)
            continue;
        // A read of 0 bytes here means the file became shorter than the size just checked.
        if (got <= 0)
            return false;
        // Hashed in steps of 64 bytes so that `stop` is looked at before each one; 130 bytes go in
        // as 64, 64 and 2.
        for (ssize_t done = 0; done < got; done += 64)
        {
            if (stop.load())
                return false;
            crypto::sha256Update (state, buffer.data() + done, (size_t) std::min<ssize_t> (64, got - done));
        }
        offset += got;
    }
    // The file may have grown while it was read.
    if (fstat (fd, &info) != 0 || (int64_t) info.st_size != entry.size)
        return false;
    uint8_t digest[32];
    crypto::sha256Final (state, digest);
    return toLowerHex (digest, 32) == entry.sha256;
}

bool fileMatchesEntry (const std::string& path, const UpdateFileEntry& entry, const std::atomic<bool>& stop)
{
    // O_NONBLOCK keeps the open from waiting on a named pipe without a writer, which the S_ISREG
    // test then refuses. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int fd = open (path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool matches = fileMatchesEntry (fd, entry, stop);
    close (fd);
    return matches;
}
} // namespace kt
