#pragma once

#include <juce_events/juce_events.h>

namespace kt
{
// The state the host saves with its project, as the last snapshot built from the playing patch,
// and a blob of ours kept aside as it came because it could not be played here. The message
// thread builds snapshots; host threads read them; each part is guarded by its own lock.
class StateBlob
{
public:
    // Message thread: stores a freshly built snapshot that reflects the given count of live edits,
    // and wakes a host thread waiting for it.
    void storeSnapshot (juce::MemoryBlock& fresh, int liveEdits);
    // Message thread: the count of live edits the last snapshot reflects (-1 before the first).
    int snapshotChangeCount() const;

    // Host thread: forgets that a snapshot was built, asks for one elsewhere, then waits up to
    // the given time for it.
    void expectSnapshot();
    void waitForSnapshot (int milliseconds);
    // Any thread: a copy of the last snapshot.
    juce::MemoryBlock snapshot() const;

    // Any thread: the blob kept aside, and the notice that tells the user about it.
    void keep (const void* data, int sizeInBytes);
    // Copies the kept blob into destination; false (destination untouched) when none is kept.
    bool copyKept (juce::MemoryBlock& destination) const;
    juce::MemoryBlock kept() const;
    juce::String keptNotice() const;
    // Sets the notice and returns the one it replaces.
    juce::String replaceKeptNotice (const juce::String& notice);
    // A new sound was loaded: nothing is kept any more.
    void forgetKept();

private:
    // Guards snapshotBlock and snapshotEdits.
    juce::CriticalSection snapshotLock;
    juce::MemoryBlock snapshotBlock;
    int snapshotEdits = -1;
    juce::WaitableEvent built { false };

    // Guards keptBlock and notice.
    juce::CriticalSection keptLock;
    juce::MemoryBlock keptBlock;
    juce::String notice;
};
} // namespace kt
