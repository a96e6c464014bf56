/*
 * Holds two separate things for the host, each under its own lock: the latest snapshot with its
 * edit count, and a kept blob with its notice. A host thread calls expectSnapshot, requests a
 * build, then calls waitForSnapshot and reads snapshot.
 */
#include "plugin/StateBlob.h"

namespace kt
{
void StateBlob::storeSnapshot (juce::MemoryBlock& fresh, int liveEdits)
{
    {
        const juce::ScopedLock sl (snapshotLock);
        // The caller's block leaves with the previous snapshot in it.
        snapshotBlock.swapWith (fresh);
        snapshotEdits = liveEdits;
    }
    built.signal();
}

int StateBlob::snapshotChangeCount() const
{
    const juce::ScopedLock sl (snapshotLock);
    return snapshotEdits;
}

void StateBlob::expectSnapshot()
{
    // Must precede the request for a build: an earlier signal left standing would end the wait at
    // once.
    built.reset();
}

void StateBlob::waitForSnapshot (int milliseconds)
{
    built.wait (milliseconds);
}

juce::MemoryBlock StateBlob::snapshot() const
{
    const juce::ScopedLock sl (snapshotLock);
    return snapshotBlock;
}

void StateBlob::keep (const void* data, int sizeInBytes)
{
    const juce::ScopedLock sl (keptLock);
    keptBlock.replaceAll (data, (size_t) sizeInBytes);
}

bool StateBlob::copyKept (juce::MemoryBlock& destination) const
{
    const juce::ScopedLock sl (keptLock);
    // An empty block means that nothing is kept.
    if (keptBlock.getSize() == 0)
        return false;
    destination = keptBlock;
    return true;
}

juce::MemoryBlock StateBlob::kept() const
{
    const juce::ScopedLock sl (keptLock);
    return keptBlock;
}

juce::String StateBlob::keptNotice() const
{
    const juce::ScopedLock sl (keptLock);
    return notice;
}

juce::String StateBlob::replaceKeptNotice (const juce::String& newNotice)
{
    const juce::ScopedLock sl (keptLock);
    auto previous = notice;
    notice = newNotice;
    return previous;
}

void StateBlob::forgetKept()
{
    const juce::ScopedLock sl (keptLock);
    keptBlock.reset();
    notice.clear();
}
} // namespace kt
