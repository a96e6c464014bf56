/*
 * Loads a file into a memory block piece by piece, turning away files over the limit before memory
 * is taken for them, and reports how the reading ended.
 */
#include "assistant/FileInBlocks.h"

namespace kt
{
FileInBlocks readFileInBlocks (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& into,
                               const std::function<bool()>& stopRequested)
{
    into.reset();
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return file.exists() ? FileInBlocks::failed : FileInBlocks::missing;
    const auto total = in.getTotalLength();
    if (total < 0)
        return FileInBlocks::failed;
    if (total > maxBytes)
        return FileInBlocks::tooLarge;

    constexpr int block = 1 << 20;
    into.setSize ((size_t) total);
    juce::int64 done = 0;
    while (done < total)
    {
        // Asked before the first block too; an empty file skips the loop and counts as read.
        if (stopRequested && stopRequested())
        {
            into.reset();
            return FileInBlocks::stopped;
        }
        const int want = (int) std::min ((juce::int64) block, total - done);
        const int got = in.read (static_cast<char*> (into.getData()) + done, want);
        if (got <= 0)
            break; // the file shrank while being read: keep what it still had
        done += got;
    }
    // Cuts off the part that was sized but not filled.
    into.setSize ((size_t) done);
    return FileInBlocks::read;
}
} // namespace kt
