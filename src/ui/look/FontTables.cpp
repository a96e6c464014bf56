/*
 * Looks into the raw bytes of a font file to tell whether its character map reaches a character
 * and what one of its naming records says. Both entry points wrap the bytes in a Reader, find
 * their table through the file's directory and then follow offsets read from the data. Number
 * reads are bounds-checked and give 0 past the end, so the walking code can read first and judge
 * the value afterwards.
 */
#include "ui/look/FontTables.h"

#include <optional>

namespace kt::ui::fontTables
{
namespace
{
// Bounds-checked big-endian reads over one font file.
struct Reader
{
    const juce::uint8* bytes;
    size_t size;

    // Subtracts rather than adds, because offset + length could wrap around on broken data. With
    // size 100, offset 98 and length 4 the test is 4 <= 2, which fails.
    bool has (size_t offset, size_t length) const { return offset <= size && length <= size - offset; }
    juce::uint32 u16 (size_t offset) const
    {
        return has (offset, 2) ? (juce::uint32) ((bytes[offset] << 8) | bytes[offset + 1]) : 0u;
    }
    juce::uint32 u32 (size_t offset) const
    {
        // All four bytes are checked first; otherwise a value cut off by the end of the file would
        // come back half read instead of as 0.
        return has (offset, 4) ? (u16 (offset) << 16) | u16 (offset + 2) : 0u;
    }
};

std::optional<std::pair<size_t, size_t>> findTable (const Reader& r, const char* tag)
{
    const auto numTables = r.u16 (4);
    for (juce::uint32 i = 0; i < numTables; ++i)
    {
        // A 12-byte header comes before the 16-byte directory records, so record 2 starts at 12 +
        // 32 = 44.
        const size_t record = 12 + 16 * (size_t) i;
        if (! r.has (record, 16))
            return std::nullopt;
        if (std::memcmp (r.bytes + record, tag, 4) == 0)
        {
            const size_t offset = r.u32 (record + 8), length = r.u32 (record + 12);
            // An entry that points outside the file counts as a missing table, so callers may rely
            // on the returned range lying within the data.
            if (! r.has (offset, length))
                return std::nullopt;
            return std::make_pair (offset, length);
        }
    }
    return std::nullopt;
}

bool format4Covers (const Reader& r, size_t sub, juce::juce_wchar c)
{
    if (c > 0xffff)
        return false;
    // The field stores twice the number of segments.
    const auto segCount = r.u16 (sub + 6) / 2;
    // Four parallel arrays of 2-byte values follow the header, with 2 bytes of padding after the
    // end codes. With sub at 0 and 3 segments they start at 14, 22, 28 and 34.
    const size_t ends = sub + 14, starts = ends + 2 * segCount + 2;
    const size_t deltas = starts + 2 * segCount, rangeOffsets = deltas + 2 * segCount;
    for (juce::uint32 s = 0; s < segCount; ++s)
    {
        const auto end = r.u16 (ends + 2 * s);
        if ((juce::uint32) c > end)
            continue;
        const auto start = r.u16 (starts + 2 * s);
        // Segments are sorted by end code, so the first one that ends at or after c is the only
        // candidate. If it starts after c, the character lies in a gap.
        if ((juce::uint32) c < start)
            return false;
        const auto delta = r.u16 (deltas + 2 * s);
        const size_t rangeAt = rangeOffsets + 2 * s;
        const auto rangeOffset = r.u16 (rangeAt);
        // The sum wraps at 65536, which is how a delta moves glyph numbers down: 0x41 + 0xFFC0 is
        // 0x10001, so glyph 1.
        if (rangeOffset == 0)
            return ((c + delta) & 0xffff) != 0;
        // The offset counts from the position of its own entry: with rangeAt 100, an offset of 8
        // and c two past the start, the glyph number is at 112.
        const size_t glyphAt = rangeAt + rangeOffset + 2 * (size_t) (c - start);
        const auto glyph = r.u16 (glyphAt);
        return glyph != 0 && ((glyph + delta) & 0xffff) != 0;
    }
    return false;
}

bool format12Covers (const Reader& r, size_t sub, juce::juce_wchar c)
{
    const auto groups = r.u32 (sub + 12);
    for (juce::uint32 g = 0; g < groups; ++g)
    {
        const size_t at = sub + 16 + 12 * (size_t) g;
        // Also ends the loop early when the group count is larger than the data can hold.
        if (! r.has (at, 12))
            return false;
        const auto first = r.u32 (at), last = r.u32 (at + 4), glyph = r.u32 (at + 8);
        // Glyph numbers run on within a group: one that maps 0x20 to glyph 3 gives 0x41 glyph 36.
        if ((juce::uint32) c >= first && (juce::uint32) c <= last)
            return glyph + ((juce::uint32) c - first) != 0;
    }
    return false;
}
} // namespace

bool coversCharacter (const void* data, size_t size, juce::juce_wchar c)
{
    // Null data gets size 0, so every bounds check fails and the table is not found.
    const Reader r { static_cast<const juce::uint8*> (data), data == nullptr ? 0 : size };
    const auto cmap = findTable (r, "cmap");
    if (! cmap)
        return false;

    // Prefer the full-range map, then the basic-plane one.
    std::optional<size_t> best;
    int bestRank = 0;
    const auto count = r.u16 (cmap->first + 2);
    for (juce::uint32 i = 0; i < count; ++i)
    {
        const size_t record = cmap->first + 4 + 8 * (size_t) i;
        const auto platform = r.u16 (record), encoding = r.u16 (record + 2);
        const size_t sub = cmap->first + r.u32 (record + 4);
        const auto format = r.u16 (sub);
        const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        if (! unicode || ! r.has (sub, 16))
            continue;
        // Other formats rank 0 and never beat the starting rank, so they are never chosen. Between
        // two maps of equal rank the first stays.
        const int rank = format == 12 ? 2 : (format == 4 ? 1 : 0);
        if (rank > bestRank)
        {
            best = sub;
            bestRank = rank;
        }
    }
    if (! best)
        return false;
    return bestRank == 2 ? format12Covers (r, *best, c) : format4Covers (r, *best, c);
}

juce::String nameRecord (const void* data, size_t size, int nameId)
{
    const Reader r { static_cast<const juce::uint8*> (data), data == nullptr ? 0 : size };
    const auto table = findTable (r, "name");
    if (! table)
        return {};
    const auto count = r.u16 (table->first + 2);
    const size_t strings = table->first + r.u16 (table->first + 4);
    juce::String mac;
    for (juce::uint32 i = 0; i < count; ++i)
    {
        const size_t record = table->first + 6 + 12 * (size_t) i;
        if (! r.has (record, 12) || (int) r.u16 (record + 6) != nameId)
            continue;
        const auto platform = r.u16 (record), encoding = r.u16 (record + 2);
        const size_t length = r.u16 (record + 8), at = strings + r.u16 (record + 10);
        if (! r.has (at, length))
            continue;
        if (platform == 3 && (encoding == 1 || encoding == 10))
        {
            juce::String text;
            // The text is stored as big-endian 16-bit units; a stray last byte of an odd length is
            // left out.
            for (size_t k = 0; k + 1 < length; k += 2)
                text += juce::String::charToString ((juce::juce_wchar) r.u16 (at + k));
            // The first readable Windows record wins; its language field is not looked at.
            return text;
        }
        // Only remembered, not returned, because a Windows record may still follow in the table.
        if (platform == 1 && mac.isEmpty())
            mac = juce::String (reinterpret_cast<const char*> (r.bytes + at), length);
    }
    return mac;
}
} // namespace kt::ui::fontTables
