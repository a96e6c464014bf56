#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace kt
{
// One saved version of a patch file, as the History menu lists it.
struct HistoryVersion
{
    juce::String path; // full path of the version's ".json" file
    int64_t time = 0;  // modification time in ms (whole seconds), 0 when unreadable
    juce::String note; // "Opened", "Changed on disk" or "Saved"; empty without a note file
};

// The product folder "MARLIN" of the documents folder (the parent of the user patch folder).
juce::File productFolder();

// The folder that holds the versions of one patch file: History/{name up to its last "."} for a
// file directly inside the user patch folder, History/{that name}.{digest of the full path}
// for any other file.
juce::File historyFolderFor (const juce::String& patchPath);

// A file's modification time in milliseconds, whole seconds only; 0 when it cannot be read.
int64_t fileTimeMs (const juce::File& file);

// The file a save under this name writes in the folder: the name trimmed and made into a legal
// file name, plus ".json". The save-as panel asks about the same file before it is replaced.
juce::File namedPatchFile (const juce::File& folder, const juce::String& name);

// The texts are the same once every CR LF is read as LF (files are written with CR LF, the patch
// in memory has LF). One pass over both, without copying either. Any thread.
bool sameIgnoringLineEnds (const juce::String& a, const juce::String& b);
} // namespace kt
