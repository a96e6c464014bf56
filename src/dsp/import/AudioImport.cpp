/*
 * Turns an audio file on disk into a mono float buffer and keeps the result in a map by path.
 * importAudioFile checks the path and the file's stamp, answers from the cache while the stamp
 * still fits, and otherwise has decode pick a format by extension, open a RegularFileStream, check
 * the header and mix the channels down. A failure ends as a sentence in a second map, which
 * lastImportError reads, while cachedAudioFile reads the first. These three functions take the
 * same mutex, because both maps are shared statics.
 */
#include "dsp/import/AudioImport.h"

#include "dsp/import/AudioFileHeader.h"
#include "dsp/blocks/BuiltinSamples.h"
#include "dsp/import/Mpg123AudioFormat.h"
#include "dsp/import/OpusAudioFormat.h"
#include "patch/FileErrors.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace kt
{
namespace
{
// Tells whether a path still holds the file that was decoded. Both the time and the size must
// match, so a rewrite within one clock tick is still noticed if it changes the size.
struct FileStamp
{
    juce::int64 modifiedNs = 0;
    juce::int64 sizeBytes = 0;

    bool operator== (const FileStamp& o) const noexcept { return modifiedNs == o.modifiedNs && sizeBytes == o.sizeBytes; }
};

FileStamp stampOf (const struct stat& st) noexcept
{
    // The seconds are widened to 64 bits before the multiplication: 2 s and 5 ns become
    // 2000000005.
    return { (juce::int64) st.st_mtim.tv_sec * 1000000000 + (juce::int64) st.st_mtim.tv_nsec, (juce::int64) st.st_size };
}

struct ImportedFile
{
    // Shared with the callers. The cache's own reference counts as one, which the eviction in
    // importAudioFile relies on.
    std::shared_ptr<dsp::SampleBuffer> buffer;
    FileStamp stamp;
};

// Both guarded by the sample mutex.
std::map<juce::String, ImportedFile>& importCache()
{
    static std::map<juce::String, ImportedFile> cache;
    return cache;
}

std::map<juce::String, juce::String>& importErrors()
{
    static std::map<juce::String, juce::String> errors;
    return errors;
}

// Reads a regular file through a descriptor opened without blocking (so that a FIFO or a
// device swapped in for the file cannot stall the caller) and checked after opening.
class RegularFileStream : public juce::InputStream
{
public:
    ~RegularFileStream() override
    {
        if (fd >= 0)
            ::close (fd);
    }

    // Opens the path; on failure returns null and sets the reason.
    static std::unique_ptr<RegularFileStream> open (const juce::String& path, FileStamp& stamp, juce::String& error)
    {
        // O_CLOEXEC keeps the descriptor out of programs the process starts, and O_NOCTTY keeps a
        // terminal device from becoming the controlling terminal.
        const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
        {
            error = fileErrorSentence (errno);
            return {};
        }
        // The stream owns the descriptor before the checks below, so their early returns close it
        // through the destructor.
        std::unique_ptr<RegularFileStream> s (new RegularFileStream (fd));
        struct stat st {};
        if (::fstat (fd, &st) != 0 || ! S_ISREG (st.st_mode))
        {
            error = "Not a regular file.";
            return {};
        }
        if ((juce::int64) st.st_size > dsp::importMaxFileBytes)
        {
            error = "The file is larger than 2 GB.";
            return {};
        }
        s->length = (juce::int64) st.st_size;
        // Taken from the open descriptor and not from the path, so the stamp describes the very
        // file whose bytes are read, even if the path is replaced meanwhile.
        stamp = stampOf (st);
        return s;
    }

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }

    // Loops because pread may deliver less than was asked or be interrupted by a signal. An error
    // and the end of the file look alike to the caller: both give the bytes collected so far,
    // possibly 0.
    int read (void* dest, int bytes) override
    {
        if (bytes <= 0)
            return 0;
        int total = 0;
        while (total < bytes)
        {
            const ssize_t got = ::pread (fd, static_cast<char*> (dest) + total, (size_t) (bytes - total), (off_t) position);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            total += (int) got;
            position += got;
        }
        return total;
    }

    bool setPosition (juce::int64 pos) override
    {
        // A target outside the file is clamped and not refused: in a 100-byte file, 150 becomes
        // 100 and -5 becomes 0. A caller that must know where it landed has to ask getPosition.
        position = juce::jlimit ((juce::int64) 0, length, pos);
        return true;
    }

private:
    explicit RegularFileStream (int f) : fd (f) {}

    int fd = -1;
    juce::int64 length = 0;
    juce::int64 position = 0;
};

juce::AudioFormatManager& formats()
{
    // Built on the first call and kept for the life of the process. The manager owns the
    // registered formats, and decode tries them in the order of registration.
    static const std::unique_ptr<juce::AudioFormatManager> manager = [] {
        auto m = std::make_unique<juce::AudioFormatManager>();
        m->registerFormat (new juce::WavAudioFormat(), false);
        m->registerFormat (new juce::AiffAudioFormat(), false);
        m->registerFormat (new juce::FlacAudioFormat(), false);
        m->registerFormat (new juce::OggVorbisAudioFormat(), false);
        m->registerFormat (new dsp::OpusAudioFormat(), false);
        m->registerFormat (new dsp::Mpg123AudioFormat(), false);
        return m;
    }();
    return *manager;
}

// Returns the mono buffer, or null with the reason in error. The stamp is overwritten as soon as a
// file has been opened.
std::shared_ptr<dsp::SampleBuffer> decode (const juce::String& path, FileStamp& stamp, juce::String& error)
{
    const juce::File file (path);
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 fileBytes = 0;
    bool anyFormat = false;
    for (auto* format : formats())
    {
        // This test goes by the file's extension and does not look at the contents.
        if (! format->canHandleFile (file))
            continue;
        anyFormat = true;
        // Opened anew for each matching format, since a format that fails to make a reader has
        // already consumed and deleted its stream.
        auto stream = RegularFileStream::open (path, stamp, error);
        if (stream == nullptr)
            return {};
        fileBytes = stream->getTotalLength();
        // An empty string means the header passed. A header that is refused ends the import here,
        // without trying a further format.
        if (error = dsp::checkAudioHeader (*stream, format->getFormatName()); error.isNotEmpty())
            return {};
        // The reader owns the stream from here on; the true makes the format delete it when no
        // reader can be made.
        reader.reset (format->createReaderFor (stream.release(), true));
        if (reader != nullptr)
            break;
    }
    if (reader == nullptr)
    {
        error = anyFormat ? "The file is damaged or not in the format its extension names."
                          : "Not an audio file that can be imported (WAV, AIFF, FLAC, Ogg Vorbis, Opus or MP3).";
        return {};
    }

    const double rate = reader->sampleRate;
    // Written as a negated range so that a NaN rate, for which both comparisons are false, is
    // refused too.
    if (! (rate >= dsp::importMinRate && rate <= dsp::importMaxRate))
    {
        error = "The sample rate " + juce::String (rate, 0) + " Hz is outside 8000 to 768000 Hz.";
        return {};
    }
    const int channels = (int) reader->numChannels;
    if (channels < 1 || channels > dsp::importMaxChannels)
    {
        error = "The file has " + juce::String (channels) + " channels (1 to 8 can be imported).";
        return {};
    }
    if (reader->lengthInSamples < 1)
    {
        error = "The file holds no audio.";
        return {};
    }

    // Longer files are cut and not refused: at 44100 Hz the limit is 30 * 44100 = 1323000 frames.
    const auto limit = (juce::int64) (dsp::importMaxSeconds * rate);
    juce::int64 n = std::min (reader->lengthInSamples, limit);
    // Uncompressed files cannot hold more frames than their bytes allow: a damaged header that
    // claims more would otherwise make us allocate (and return) mostly silence.
    const auto formatName = reader->getFormatName();
    // Compressed formats are left out because their byte count says nothing about the number of
    // frames. Requiring 8 bits keeps frameBytes above zero for the division.
    if ((formatName == "WAV file" || formatName == "AIFF file") && reader->bitsPerSample >= 8)
    {
        // For 16-bit stereo a frame is 2 * 2 = 4 bytes, so a file of 1000 bytes is held to 250
        // frames. The header's bytes are counted as well, which makes this an upper bound.
        const juce::int64 frameBytes = (juce::int64) channels * (reader->bitsPerSample / 8);
        n = std::min (n, fileBytes / frameBytes);
        if (n < 1)
        {
            error = "The file holds no audio.";
            return {};
        }
    }

    auto buffer = std::make_shared<dsp::SampleBuffer>();
    buffer->sampleRate = rate;
    // The zeros matter: the loop below adds the channels into this buffer.
    buffer->samples.assign ((size_t) n, 0.0f);

    // Decode in chunks straight into the mono sum: the scratch space stays small whatever
    // the file's rate and channel count.
    constexpr int chunk = 8192;
    juce::AudioBuffer<float> scratch (channels, chunk);
    // Averaging keeps the sum in range: two channels both at 1.0 give 0.5 + 0.5 = 1.0.
    const float scale = 1.0f / (float) channels;
    for (juce::int64 start = 0; start < n; start += chunk)
    {
        // The last chunk may be short: 20000 frames are read as 8192, 8192 and 3616.
        const int count = (int) std::min ((juce::int64) chunk, n - start);
        scratch.clear();
        if (! reader->read (scratch.getArrayOfWritePointers(), channels, start, count))
        {
            error = "The file could not be decoded.";
            return {};
        }
        float* out = buffer->samples.data() + start;
        for (int c = 0; c < channels; ++c)
        {
            const float* in = scratch.getReadPointer (c);
            for (int j = 0; j < count; ++j)
            {
                // A sample that is not a number would silence every voice that plays it.
                if (! std::isfinite (in[j]))
                {
                    // The position is given in the file's time: frame 22050 at 44100 Hz is
                    // reported as 0.500 s. The partly filled buffer is dropped.
                    error = "The file holds samples that are not numbers (NaN or infinity) at "
                            + juce::String ((double) (start + j) / rate, 3) + " s.";
                    return {};
                }
                out[j] += in[j] * scale;
            }
        }
    }
    return buffer;
}
} // namespace

std::shared_ptr<dsp::SampleBuffer> importAudioFile (const juce::String& path)
{
    // Held through the decode as well, so the lookup and the store see the same maps. A std::mutex
    // is not recursive: a thread that already holds it must not call the functions below.
    std::lock_guard<std::mutex> lock (dsp::sampleMutex());
    auto& errors = importErrors();
    // Keeps the map from growing with each new bad path. The reasons of other paths go too, and
    // lastImportError then gives an empty string for them.
    if (errors.size() > 256)
        errors.clear();

    // Records the reason under this path and yields the null result, so that a null return and a
    // stored reason go together.
    auto fail = [&] (const juce::String& why) {
        errors[path] = why;
        return std::shared_ptr<dsp::SampleBuffer>();
    };

    if (path.isEmpty())
        return fail ("No file was named.");
    // The framework counts a leading '~' as absolute, but stat and open do not expand it, so such
    // a path is refused here.
    if (! juce::File::isAbsolutePath (path) || path.startsWithChar ('~'))
        return fail ("The file path is not absolute.");

    struct stat st {};
    if (::stat (path.toRawUTF8(), &st) != 0)
        return fail (fileErrorSentence (errno));
    if (! S_ISREG (st.st_mode))
        return fail ("Not a regular file.");

    auto& cache = importCache();
    // A cached entry whose stamp differs is not removed here; it stays until a new decode
    // succeeds.
    if (auto it = cache.find (path); it != cache.end() && it->second.stamp == stampOf (st))
    {
        // An earlier failure, such as the file being absent for a while, may still be recorded
        // although the cached buffer is good again.
        errors.erase (path);
        return it->second.buffer;
    }

    FileStamp stamp = stampOf (st);
    juce::String error;
    auto buffer = decode (path, stamp, error);
    if (buffer == nullptr)
        return fail (error);

    // Drops the buffers that nobody but the cache holds. This comes before the new buffer is
    // stored and after a successful decode, so a failed import evicts nothing. erase returns the
    // next iterator, which keeps the loop valid.
    for (auto it = cache.begin(); it != cache.end();)
        it = it->second.buffer.use_count() == 1 ? cache.erase (it) : std::next (it);
    // Replaces an outdated entry of the same path; holders of the old buffer keep it alive through
    // their own references.
    cache[path] = { buffer, stamp };
    errors.erase (path);
    return buffer;
}

std::shared_ptr<dsp::SampleBuffer> cachedAudioFile (const juce::String& path)
{
    std::lock_guard<std::mutex> lock (dsp::sampleMutex());
    const auto& cache = importCache();
    const auto it = cache.find (path);
    // The returned reference raises the use count, which protects the entry from eviction for as
    // long as the caller keeps it.
    return it != cache.end() ? it->second.buffer : nullptr;
}

juce::String lastImportError (const juce::String& path)
{
    std::lock_guard<std::mutex> lock (dsp::sampleMutex());
    const auto& errors = importErrors();
    const auto it = errors.find (path);
    return it != errors.end() ? it->second : juce::String();
}
} // namespace kt
