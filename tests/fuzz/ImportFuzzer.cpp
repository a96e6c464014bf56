// Feeds arbitrary bytes to the sample importer as an audio file; the first byte chooses the
// extension, and with it the decoder.
#include "dsp/import/AudioImport.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace
{
const char* const extensions[] = { "wav", "aiff", "aif", "flac", "ogg", "opus", "mp3", "bwf" };
juce::String folder;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    char dir[] = "/tmp/marlin-import-fuzz-XXXXXX";
    if (::mkdtemp (dir) != nullptr)
        folder = dir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1 || folder.isEmpty())
        return -1;
    static int serial = 0;
    // A new name each time: the importer's cache knows a file by its path, time and size.
    const auto path = folder + "/input-" + juce::String (++serial % 1000) + "." + extensions[data[0] % std::size (extensions)];
    const int fd = ::open (path.toRawUTF8(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0)
        return 0;
    const bool written = ::write (fd, data + 1, size - 1) == (ssize_t) (size - 1);
    ::close (fd);
    if (written)
    {
        if (auto buffer = kt::importAudioFile (path))
        {
            if (! (buffer->sampleRate >= kt::dsp::importMinRate && buffer->sampleRate <= kt::dsp::importMaxRate)
                || buffer->samples.empty())
                __builtin_trap();
            for (float v : buffer->samples)
                if (! std::isfinite (v))
                    __builtin_trap();
        }
        else if (kt::lastImportError (path).isEmpty())
        {
            __builtin_trap(); // a refusal always says why
        }
    }
    ::unlink (path.toRawUTF8());
    return 0;
}
