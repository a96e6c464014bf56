#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace kt
{
class FactoryBank;

struct PatchLibraryEntry
{
    juce::String name;
    bool isBank = true;
    juce::String resource; // a bank entry's file name in the bank ("warm_pad.json")
    juce::String bank;     // a bank entry's stem ("warm_pad")
    juce::File file;
};

struct CachedPatchName
{
    int64_t modified = 0;
    int64_t size = -1;
    juce::String name;
};

// One file of the user folder as its listing shows it.
struct ListedPatchFile
{
    juce::String path;
    int64_t modified = 0; // whole seconds, in milliseconds
    int64_t size = 0;
    bool operator== (const ListedPatchFile&) const = default;
};

// The processor's list of loadable sounds: the bank part first, then the user's files.
struct PatchLibrary
{
    std::vector<PatchLibraryEntry> entries;
    int bankCount = 0;
    std::map<juce::String, CachedPatchName> nameCache;
    // The user folder's listing that the user part was last made from; a scan that lists the
    // same files, times and sizes again has nothing to change (the timer scans twice a second).
    juce::String listedFolder;
    std::vector<ListedPatchFile> listing;
    bool listingKnown = false;
};

// "Patches" in the product folder "MARLIN" of the user's documents folder (not created here).
juce::File userPatchFolder();
// The same inside a documents folder already looked up.
juce::File userPatchFolder (const juce::File& documents);

// The documents folder as named by ~/.config/user-dirs.dirs, else ~/Documents.
juce::File documentsFolder();

// A patch's "name", or the fallback when it has none or the text is not a patch document.
juce::String readPatchName (const juce::String& text, const juce::String& fallback);
// The same from a document already read.
juce::String patchNameOf (const juce::var& document, const juce::String& fallback);

// Fills the library from scratch: the bank's sounds, sorted by name, then a first scan of the user folder.
void buildPatchLibrary (PatchLibrary& library, const FactoryBank& bank);

// Refreshes the user part; true when it changed.
bool scanUserPatches (PatchLibrary& library);
bool scanUserPatches (PatchLibrary& library, const juce::File& folder);

// True for the bank resource names that are patches (not the aliases, directions or query files).
bool isBankPatchFileName (const juce::String& fileName);
} // namespace kt
