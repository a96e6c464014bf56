/*
 * Checks audio file headers before decoding and returns either an empty string or a sentence
 * saying why the file is refused. checkAudioHeader picks a checker by format name; the checker
 * pulls fields through one Fields reader, which remembers when the stream ran out. WAV and AIFF
 * are walked chunk by chunk, and the verdict on missing format or sound waits until the walk ends.
 * FLAC, Vorbis and Opus are judged by the first block or packet alone. Limits on channels, rate
 * and bits are shared helpers, so the formats refuse with the same wording.
 */
#include "dsp/import/AudioFileHeader.h"

#include "dsp/import/AudioImport.h"

#include <cstdint>
#include <cstring>

namespace kt::dsp
{
namespace
{
const juce::String damaged ("The file is damaged or not in the format its extension names.");
const juce::String noAudio ("The file holds no audio.");

// Packs the first character into the lowest byte, the order in which le32 assembles a tag from the
// file: "RIFF" becomes 0x46464952 both ways.
constexpr std::uint32_t tag (const char (&t)[5]) noexcept
{
    return (std::uint32_t) (unsigned char) t[0] | (std::uint32_t) (unsigned char) t[1] << 8
           | (std::uint32_t) (unsigned char) t[2] << 16 | (std::uint32_t) (unsigned char) t[3] << 24;
}

// Reads fixed-size fields; a read past the end of the file marks the reader as short.
class Fields
{
public:
    explicit Fields (juce::InputStream& s) : in (s) {}

    // The buffer is zeroed first, so missing bytes read as zeros and not as stack contents.
    // shortRead is sticky: after one failure this returns false even if a later read succeeds,
    // which lets callers read several fields and test once.
    bool bytes (void* dest, int n)
    {
        std::memset (dest, 0, (size_t) n);
        if (in.read (dest, n) != n)
            shortRead = true;
        return ! shortRead;
    }
    std::uint32_t le32()
    {
        unsigned char b[4];
        bytes (b, 4);
        return (std::uint32_t) b[0] | (std::uint32_t) b[1] << 8 | (std::uint32_t) b[2] << 16 | (std::uint32_t) b[3] << 24;
    }
    std::uint32_t be32()
    {
        unsigned char b[4];
        bytes (b, 4);
        return (std::uint32_t) b[3] | (std::uint32_t) b[2] << 8 | (std::uint32_t) b[1] << 16 | (std::uint32_t) b[0] << 24;
    }
    unsigned le16()
    {
        unsigned char b[2];
        bytes (b, 2);
        return (unsigned) b[0] | (unsigned) b[1] << 8;
    }
    unsigned be16()
    {
        unsigned char b[2];
        bytes (b, 2);
        return (unsigned) b[1] | (unsigned) b[0] << 8;
    }
    std::uint64_t le64()
    {
        // The low half is read in a statement of its own because the operands of | have no fixed
        // order of evaluation, and the two reads must follow the file.
        const std::uint64_t low = le32();
        return low | (std::uint64_t) le32() << 32;
    }
    // The tag as the file spells it, for comparison with tag().
    std::uint32_t fourCC() { return le32(); }
    juce::int64 position() { return in.getPosition(); }
    void seek (juce::int64 to) { in.setPosition (to); }
    bool exhausted() { return in.isExhausted(); }

    bool shortRead = false;

private:
    juce::InputStream& in;
};

juce::String checkChannels (unsigned channels)
{
    // The sentence spells out its range, so it has to change together with importMaxChannels; the
    // same goes for the rate limits below.
    if (channels < 1 || channels > (unsigned) importMaxChannels)
        return "The file has " + juce::String (channels) + " channels (1 to 8 can be imported).";
    return {};
}

juce::String checkRate (double rate)
{
    // Written as a negated range so that a NaN would be refused too.
    if (! (rate >= importMinRate && rate <= importMaxRate))
        return "The sample rate " + juce::String (rate, 0) + " Hz is outside 8000 to 768000 Hz.";
    return {};
}

juce::String checkPcmBits (unsigned bits)
{
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return "The file stores " + juce::String (bits) + " bits per sample (8, 16, 24 or 32 can be imported).";
    return {};
}

//==============================================================================
struct WavFormat
{
    unsigned channels = 0, bits = 0;
};

// One "fmt " chunk, as the framework's reader will take it.
juce::String checkWavFormat (Fields& f, std::uint32_t length, WavFormat& out)
{
    // The fields read up to the bit depth take 16 bytes: 2 + 2 + 4 + 4 + 2 + 2.
    if (length < 16)
        return damaged;
    const unsigned format = f.le16();
    const unsigned channels = f.le16();
    const std::uint32_t rate = f.le32();
    f.le32(); // bytes per second
    f.le16(); // block alignment
    const unsigned bits = f.le16();
    if (f.shortRead)
        return damaged;
    if (auto why = checkChannels (channels); why.isNotEmpty())
        return why;
    if (auto why = checkRate ((double) rate); why.isNotEmpty())
        return why;
    // Comes before the PCM check so that, say, 64-bit float is reported as a floating-point
    // problem.
    if (format == 3 && bits != 32)
        return "The file stores " + juce::String (bits) + "-bit floating-point samples (32-bit can be imported).";
    if (auto why = checkPcmBits (bits); why.isNotEmpty())
        return why;

    bool isFloat = format == 3;
    if (format == 0xFFFE)
    {
        // The extensible form adds 24 bytes to the basic 16: extension size 2, valid bits 2,
        // channel mask 4 and a 16-byte subformat GUID, read here as a 32-bit number and a 12-byte
        // tail.
        if (length < 40)
            return damaged;
        f.le16(); // extension size
        f.le16(); // valid bits
        const std::uint32_t mask = f.le32();
        const std::uint32_t subFormat = f.le32();
        unsigned char guidTail[12];
        f.bytes (guidTail, 12);
        if (f.shortRead)
            return damaged;
        // Bits 0-17 name the speakers of the format; the others (and "all speakers") name none.
        if ((mask >> 18) != 0)
            return "The file's speaker layout (channel mask " + juce::String::toHexString ((int) mask) + ") names no known speakers.";
        // PCM or float in the media subtype family, or ambisonic B-format PCM.
        static const unsigned char mediaTail[12] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };
        static const unsigned char ambisonicTail[12] = { 0x21, 0x07, 0xD3, 0x11, 0x86, 0x44, 0xC8, 0xC1, 0xCA, 0x00, 0x00, 0x00 };
        const bool media = std::memcmp (guidTail, mediaTail, 12) == 0 && (subFormat == 1 || subFormat == 3);
        const bool ambisonic = std::memcmp (guidTail, ambisonicTail, 12) == 0 && subFormat == 1;
        if (! media && ! ambisonic)
            return "The file's samples are encoded in a way that cannot be imported (only PCM and floating-point WAV files can).";
        isFloat = subFormat == 3;
    }
    else if (format != 1 && format != 3)
        return "The file's samples are encoded in a way that cannot be imported (only PCM and floating-point WAV files can).";
    // Format 3 has already passed this test above; here it catches float declared through the
    // extensible subformat.
    if (isFloat && bits != 32)
        return "The file stores " + juce::String (bits) + "-bit floating-point samples (32-bit can be imported).";
    // Written only once the whole chunk has passed, for checkWav to work out the frame size.
    out.channels = channels;
    out.bits = bits;
    return {};
}

juce::String checkWav (Fields& f)
{
    const auto first = f.fourCC();
    std::uint64_t end = 0;
    bool rf64 = false;
    std::uint64_t rf64DataLength = 0;
    if (first == tag ("RF64"))
    {
        // The 32-bit length is skipped, as RF64 keeps its sizes in the ds64 chunk. Until that is
        // read, end stays 0.
        f.le32();
        rf64 = true;
    }
    else if (first == tag ("RIFF"))
    {
        const std::uint64_t length = f.le32();
        // The RIFF length counts from just after its own field, at byte 8: a length of 36 puts the
        // end at 44.
        end = length + (std::uint64_t) f.position();
    }
    else
        return damaged;
    const juce::int64 startOfRiff = f.position();
    if (f.fourCC() != tag ("WAVE"))
        return damaged;
    // The && matters: in a plain RIFF file no tag is read here, so the first chunk is left for the
    // loop. An RF64 file without ds64 keeps end at 0, skips the loop and comes out as damaged.
    if (rf64 && f.fourCC() == tag ("ds64"))
    {
        const std::uint32_t length = f.le32();
        if (length < 28)
            return damaged;
        // Chunks are padded to an even length: one of 29 bytes takes up 30.
        const juce::int64 chunkEnd = f.position() + length + (length & 1);
        end = f.le64() + (std::uint64_t) startOfRiff;
        rf64DataLength = f.le64();
        f.seek (chunkEnd);
    }

    WavFormat format;
    bool anyFormat = false;
    std::uint64_t frames = 0;
    bool anyData = false;
    while ((std::uint64_t) f.position() < end && ! f.exhausted())
    {
        const auto type = f.fourCC();
        const std::uint32_t length = f.le32();
        // A chunk header cut off by the end of the file ends the walk without an error of its own;
        // what was found before it decides.
        if (f.shortRead)
            break;
        juce::int64 chunkEnd = f.position() + length + (length & 1);
        if (type == tag ("fmt "))
        {
            // Each format chunk met is checked, not just the first, and a later one replaces the
            // values used for the data chunks after it.
            if (auto why = checkWavFormat (f, length, format); why.isNotEmpty())
                return why;
            anyFormat = true;
        }
        else if (type == tag ("data"))
        {
            const std::uint64_t bytes = rf64 ? rf64DataLength : length;
            // Stereo at 16 bits gives 4 bytes a frame. Before any format chunk the product is 0,
            // and the test below then counts no frames instead of dividing by zero.
            const unsigned frameBytes = format.channels * format.bits / 8;
            frames = frameBytes > 0 ? bytes / frameBytes : 0;
            anyData = true;
            // The 32-bit length cannot express data of 4 GiB or more, so the next chunk is found
            // from the ds64 size when there is one.
            if (rf64 && rf64DataLength > 0)
                chunkEnd = f.position() + (juce::int64) (rf64DataLength + (rf64DataLength & 1));
        }
        // Jumps to the computed end however much of the chunk was read, so unknown chunks and
        // surplus fields are passed over.
        f.seek (chunkEnd);
    }
    if (! anyFormat)
        return damaged;
    if (! anyData || frames < 1)
        return noAudio;
    return {};
}

//==============================================================================
juce::String checkAiff (Fields& f)
{
    if (f.fourCC() != tag ("FORM"))
        return damaged;
    // Read as signed: with the top bit set the length is negative, end lies before the current
    // position, the loop does not run and the file counts as damaged.
    const auto length = (std::int32_t) f.be32();
    const juce::int64 end = f.position() + length;
    const auto kind = f.fourCC();
    if (kind != tag ("AIFF") && kind != tag ("AIFC"))
        return damaged;

    bool anyCommon = false, anySound = false;
    juce::int64 frames = 0;
    juce::int64 soundBytes = 0;
    unsigned frameBytes = 0;
    while (f.position() < end && ! f.shortRead)
    {
        const auto type = f.fourCC();
        const std::uint32_t chunkLength = f.be32();
        if (f.shortRead)
            break;
        const juce::int64 chunkEnd = f.position() + chunkLength;
        if (type == tag ("COMM"))
        {
            const unsigned channels = f.be16();
            // Also signed, so a count with the top bit set turns negative and fails the frames
            // test at the end.
            frames = (std::int32_t) f.be32();
            const unsigned bits = f.be16();
            unsigned char rateBytes[10];
            f.bytes (rateBytes, 10);
            // Channels, frames, bits and rate take 2 + 4 + 2 + 10 = 18 bytes.
            if (f.shortRead || chunkLength < 18)
                return damaged;
            if (auto why = checkChannels (channels); why.isNotEmpty())
                return why;
            // An 80-bit float the framework reads only between 2^2 and 2^30 Hz.
            const int exponent = ((rateBytes[0] & 0x7F) << 8) | rateBytes[1];
            if ((rateBytes[0] & 0x80) != 0 || exponent < 16384 || exponent > 16412)
                return damaged;
            const std::uint32_t mantissa = (std::uint32_t) rateBytes[2] << 24 | (std::uint32_t) rateBytes[3] << 16
                                           | (std::uint32_t) rateBytes[4] << 8 | rateBytes[5];
            // The exponent bounds above keep this shift between 2 and 30, valid for 32 bits; any
            // fraction is dropped. For 44100 Hz the exponent is 16398 and the mantissa 0xAC440000,
            // and shifting by 16 gives 0xAC44, which is 44100.
            if (auto why = checkRate ((double) (mantissa >> (16414 - exponent))); why.isNotEmpty())
                return why;
            if (auto why = checkPcmBits (bits); why.isNotEmpty())
                return why;
            // The chunk's length, not the AIFF or AIFC kind, decides whether a compression tag is
            // read.
            if (chunkLength > 18)
            {
                const auto compression = f.fourCC();
                const bool isFloat = compression == tag ("fl32") || compression == tag ("FL32");
                if (! isFloat && compression != tag ("NONE") && compression != tag ("twos") && compression != tag ("sowt"))
                    return "The file's samples are compressed in a way that cannot be imported (only uncompressed AIFF files can).";
                if (isFloat && bits != 32)
                    return "The file stores " + juce::String (bits) + "-bit floating-point samples (32-bit can be imported).";
            }
            frameBytes = channels * bits / 8;
            anyCommon = true;
        }
        else if (type == tag ("SSND"))
        {
            const auto offset = (std::int32_t) f.be32();
            // Eight bytes, offset and block size, precede the sound. The 64-bit subtraction goes
            // negative for a chunk shorter than that, so even an offset of 0 is refused.
            if (offset < 0 || (std::int64_t) offset > (std::int64_t) chunkLength - 8)
                return damaged;
            soundBytes = (juce::int64) chunkLength - 8 - offset;
            anySound = true;
        }
        // Pads by file position, which amounts to padding by length: the first chunk starts at
        // byte 12, headers take 8 bytes and each seek lands on an even position.
        f.seek (chunkEnd + (chunkEnd & 1));
    }
    if (! anyCommon)
        return damaged;
    // The zero test has to stand before the division. With 4000 sound bytes and 4 bytes a frame,
    // 1000 frames are there.
    if (! anySound || frames < 1 || frameBytes == 0 || soundBytes / frameBytes < 1)
        return noAudio;
    return {};
}

//==============================================================================
// Skips an ID3v2 tag at the start, as the FLAC decoder does.
void skipId3 (Fields& f)
{
    unsigned char h[10];
    f.bytes (h, 10);
    if (! f.shortRead && h[0] == 'I' && h[1] == 'D' && h[2] == '3')
    {
        // The size is stored with 7 bits to a byte: 00 00 02 01 means 2 * 128 + 1 = 257. The tag
        // then ends at 267, the 10-byte header included, or 277 when flag 0x10 announces a footer.
        const juce::int64 size = (juce::int64) (h[6] & 0x7F) << 21 | (h[7] & 0x7F) << 14 | (h[8] & 0x7F) << 7 | (h[9] & 0x7F);
        f.seek (10 + size + ((h[5] & 0x10) != 0 ? 10 : 0));
    }
    else
    {
        // The flag is sticky, so it is cleared before going back; the reads from the start are
        // then judged on their own.
        f.shortRead = false;
        f.seek (0);
    }
}

juce::String checkFlac (Fields& f)
{
    skipId3 (f);
    if (f.fourCC() != tag ("fLaC"))
        return damaged;
    // Four bytes of block header, then the 34 bytes of STREAMINFO.
    unsigned char b[4 + 34];
    f.bytes (b, (int) sizeof (b));
    const unsigned blockLength = (unsigned) b[1] << 16 | (unsigned) b[2] << 8 | b[3];
    // Masks off the top bit, which marks the last metadata block; the type left over must be 0,
    // STREAMINFO, which FLAC requires to come first.
    if (f.shortRead || (b[0] & 0x7F) != 0 || blockLength < 34)
        return damaged;
    const unsigned char* info = b + 4;
    const unsigned minBlock = (unsigned) info[0] << 8 | info[1];
    const unsigned maxBlock = (unsigned) info[2] << 8 | info[3];
    // The rate is 20 bits over two and a half bytes: 0A C4 42 yields 0xAC44, 44100 Hz. The next
    // three bits hold the channel count less one, so the same 0x42 means 2 channels.
    const unsigned rate = (unsigned) info[10] << 12 | (unsigned) info[11] << 4 | (unsigned) info[12] >> 4;
    const unsigned channels = ((info[12] >> 1) & 7) + 1;
    if (minBlock < 16 || maxBlock < minBlock)
        return damaged;
    if (auto why = checkChannels (channels); why.isNotEmpty())
        return why;
    return checkRate ((double) rate);
}

//==============================================================================
// The first packet of an Ogg stream, when it fits in the first page.
bool firstOggPacket (Fields& f, unsigned char* packet, int size)
{
    // A page header has 27 bytes: version at 4, number of segments at 26.
    unsigned char page[27];
    f.bytes (page, 27);
    if (f.shortRead || std::memcmp (page, "OggS", 4) != 0 || page[4] != 0)
        return false;
    unsigned char segments[255];
    // One length byte per segment, at most 255, so the buffer cannot overflow. They are read to
    // get past them to the packet, which follows directly.
    f.bytes (segments, page[26]);
    return ! f.shortRead && f.bytes (packet, size);
}

juce::String checkVorbis (Fields& f)
{
    unsigned char p[16];
    // Packet type 1 and the name fill 7 bytes and the version 4, which puts the channels at 11 and
    // the rate, low byte first, at 12: 80 BB 00 00 is 48000.
    if (! firstOggPacket (f, p, 16) || std::memcmp (p, "\x01vorbis", 7) != 0)
        return damaged;
    if (auto why = checkChannels (p[11]); why.isNotEmpty())
        return why;
    const std::uint32_t rate = (std::uint32_t) p[12] | (std::uint32_t) p[13] << 8 | (std::uint32_t) p[14] << 16 | (std::uint32_t) p[15] << 24;
    return checkRate ((double) rate);
}

juce::String checkOpus (Fields& f)
{
    unsigned char p[10];
    // Only the upper half of the version byte must be zero, so versions 0 to 15 pass. No rate is
    // checked, since the one in an Opus header merely records the source's.
    if (! firstOggPacket (f, p, 10) || std::memcmp (p, "OpusHead", 8) != 0 || (p[8] & 0xF0) != 0)
        return damaged;
    return checkChannels (p[9]);
}
} // namespace

juce::String checkAudioHeader (juce::InputStream& in, const juce::String& formatName)
{
    Fields f (in);
    in.setPosition (0);
    juce::String why;
    // The names must match exactly; with any other, why stays empty and the file passes.
    if (formatName == "WAV file")
        why = checkWav (f);
    else if (formatName == "AIFF file")
        why = checkAiff (f);
    else if (formatName == "FLAC file")
        why = checkFlac (f);
    else if (formatName == "Ogg-Vorbis file")
        why = checkVorbis (f);
    else if (formatName == "Opus file")
        why = checkOpus (f);
    // The checkers return from many places and leave the stream anywhere, so the rewind is done
    // once here.
    in.setPosition (0);
    return why;
}
} // namespace kt::dsp
