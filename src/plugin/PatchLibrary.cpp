/*
 * Builds and refreshes the list of loadable sounds: the factory bank's sounds first, then the JSON
 * files of the user's patch folder, each part sorted by name. bankCount marks the border between
 * them, so a scan can replace the user part and leave the bank part alone. Repeated scans stay
 * cheap in two steps: an unchanged listing ends the scan at once, and a cache by path spares
 * opening a file whose time and size are as before.
 */
#include "plugin/PatchLibrary.h"
#include "plugin/FactoryBank.h"
#include "patch/JsonReader.h"
#include "patch/Patch.h"

#include <algorithm>

namespace kt
{
namespace
{
int64_t wholeSecondsMs (juce::Time t)
{
    return (t.toMilliseconds() / 1000) * 1000;
}

void sortByName (std::vector<PatchLibraryEntry>& list)
{
    // Natural order ignores case and reads digits as numbers, so "Pad 2" comes before "pad 10".
    // The stable sort keeps entries with equal names in the order they came in.
    std::stable_sort (list.begin(), list.end(), [] (const PatchLibraryEntry& a, const PatchLibraryEntry& b)
    {
        return a.name.compareNatural (b.name, false) < 0;
    });
}
} // namespace

juce::File documentsFolder()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto dirs = home.getChildFile (".config").getChildFile ("user-dirs.dirs");
    juce::StringArray lines;
    if (dirs.existsAsFile())
        lines.addLines (dirs.loadFileAsString());
    for (auto line : lines)
    {
        line = line.trimStart();
        if (! line.startsWith ("XDG_DOCUMENTS_DIR"))
            continue;
        // With the home folder /home/u, the line XDG_DOCUMENTS_DIR="$HOME/Docs" becomes
        // /home/u/Docs. Trimming comes before unquoting, because unquoted() looks for quotes at
        // the very ends of the text.
        auto value = line.fromFirstOccurrenceOf ("=", false, false)
                         .replace ("$HOME", home.getFullPathName())
                         .trim()
                         .unquoted();
        // An entry that names no existing folder is passed over, and the search ends at
        // ~/Documents if no line fits.
        if (juce::File::isAbsolutePath (value) && juce::File (value).isDirectory())
            return juce::File (value);
    }
    return home.getChildFile ("Documents");
}

juce::File userPatchFolder()
{
    return userPatchFolder (documentsFolder());
}

juce::File userPatchFolder (const juce::File& documents)
{
    return documents.getChildFile ("MARLIN").getChildFile ("Patches");
}

juce::String readPatchName (const juce::String& text, const juce::String& fallback)
{
    // Checked before parsing, so a text nested too deeply never reaches readJson, whose result is
    // an error text that is empty on success.
    if (nestingTooDeep (text))
        return fallback;
    juce::var json;
    if (readJson (text, json).isNotEmpty())
        return fallback;
    return patchNameOf (json, fallback);
}

juce::String patchNameOf (const juce::var& document, const juce::String& fallback)
{
    const auto name = document.getProperty ("name", {}).toString();
    return name.isNotEmpty() ? name : fallback;
}

bool isBankPatchFileName (const juce::String& fileName)
{
    return fileName.endsWith (".json") && fileName != "directions.json" && fileName != "aliases.json"
           && ! fileName.startsWith ("queries");
}

void buildPatchLibrary (PatchLibrary& library, const FactoryBank& bank)
{
    library.entries.clear();
    library.nameCache.clear();
    library.listingKnown = false;
    library.bankCount = 0;

    std::vector<PatchLibraryEntry> entries;
    for (const auto& sound : bank.sounds())
    {
        PatchLibraryEntry e;
        e.isBank = true;
        e.resource = sound.fileName;
        e.bank = sound.stem;
        e.name = sound.name;
        entries.push_back (std::move (e));
    }
    sortByName (entries);
    library.entries = std::move (entries);
    // Must be right before the scan below, which takes whatever lies past this count as the user
    // part and replaces it.
    library.bankCount = static_cast<int> (library.entries.size());
    scanUserPatches (library);
}

bool scanUserPatches (PatchLibrary& library)
{
    return scanUserPatches (library, userPatchFolder());
}

bool scanUserPatches (PatchLibrary& library, const juce::File& folder)
{
    // The listing's own look at each file gives its time and size: no further look per file.
    std::vector<ListedPatchFile> listing;
    // files and listing grow in step, so one index means the same file in both. A missing folder
    // leaves both empty, which removes the user entries.
    std::vector<juce::File> files;
    if (folder.isDirectory())
    {
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.json", juce::File::findFiles))
        {
            files.push_back (entry.getFile());
            listing.push_back ({ entry.getFile().getFullPathName(), wholeSecondsMs (entry.getModificationTime()),
                                 entry.getFileSize() });
        }
    }
    const auto folderPath = folder.getFullPathName();
    // The comparison also covers the order of the files. If the folder lists them in another
    // order, the scan merely goes on to the slower comparison of entries below.
    if (library.listingKnown && library.listedFolder == folderPath && library.listing == listing)
        return false;

    std::vector<PatchLibraryEntry> user;
    bool allNamed = true;
    for (size_t i = 0; i < listing.size(); ++i)
    {
        const auto& listed = listing[i];
        // A path seen for the first time gets a new record with size -1 and no name, so the test
        // below has the file read. For "Warm Pad.json" without a name inside, the fallback is
        // "Warm Pad".
        auto& record = library.nameCache[listed.path];
        if (record.modified != listed.modified || record.size != listed.size || record.name.isEmpty())
        {
            const auto fallback = listed.path.fromLastOccurrenceOf ("/", false, false).upToLastOccurrenceOf (".", false, false);
            record = { listed.modified, listed.size, readPatchName (files[i].loadFileAsString(), fallback) };
        }
        // A file without a name is read again at every scan.
        allNamed = allNamed && record.name.isNotEmpty();
        PatchLibraryEntry e;
        e.name = record.name;
        e.isBank = false;
        e.file = files[i];
        user.push_back (std::move (e));
    }
    library.listedFolder = folderPath;
    library.listing = std::move (listing);
    // One empty name keeps the listing from counting as known, so the next scan cannot leave early
    // and tries that file again.
    library.listingKnown = allNamed;
    sortByName (user);

    const auto bankEnd = library.entries.begin() + library.bankCount;
    const auto currentCount = static_cast<size_t> (library.entries.end() - bankEnd);
    // Only path and name decide whether the list changed. A file saved with other settings under
    // the same name updates the listing and the cache, yet the scan returns false and the entries
    // stay as they are.
    if (currentCount == user.size())
    {
        bool same = true;
        for (size_t i = 0; i < user.size() && same; ++i)
        {
            const auto& cur = *(bankEnd + static_cast<long> (i));
            same = cur.file.getFullPathName() == user[i].file.getFullPathName() && cur.name == user[i].name;
        }
        if (same)
            return false;
    }
    library.entries.erase (bankEnd, library.entries.end());
    library.entries.insert (library.entries.end(), user.begin(), user.end());
    return true;
}
} // namespace kt
