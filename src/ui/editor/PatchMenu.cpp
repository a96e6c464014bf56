/*
 * Turns the patch library, a patch's origin and its saved versions into flat lists of menu items,
 * and picks the folder a file chooser opens in. The index that currentEntry finds is meant for
 * build, which ticks the item at that index. Entries and versions hand back their index plus one,
 * because 0 means dismissed, so a caller subtracts one to get back to the entry or version.
 */
#include "ui/editor/PatchMenu.h"

#include <algorithm>
#include <cstdlib>

namespace kt::ui::patchmenu
{
// A file in the origin decides alone: bank entries are then passed over, even when the origin
// names a bank too. Without a file only a bank entry can match, and with both empty the result is
// -1.
int currentEntry (const PatchLibrary& library, const EditorHost::Source& origin)
{
    const int n = (int) library.entries.size();
    for (int i = 0; i < n; ++i)
    {
        const auto& entry = library.entries[(size_t) i];
        if (origin.file.isNotEmpty() ? (! entry.isBank && entry.file.getFullPathName() == origin.file)
                                     : (entry.isBank && origin.bank.isNotEmpty() && entry.bank == origin.bank))
            return i;
    }
    return -1;
}

std::vector<Item> build (const PatchLibrary& library, int current)
{
    std::vector<Item> items;
    const auto add = [&] (Item::Kind kind, const juce::String& text, int result, bool enabled, bool ticked) {
        Item item;
        item.kind = kind;
        item.text = text;
        item.result = result;
        item.enabled = enabled;
        item.ticked = ticked;
        items.push_back (std::move (item));
    };
    add (Item::Kind::item, "New patch", newPatch, true, false);
    add (Item::Kind::separator, {}, 0, true, false);
    add (Item::Kind::header, "BANK", 0, true, false);
    // The cap of 9999 keeps entry results below 10001 and 10002, which the menu uses for its own
    // items.
    const int n = std::min ((int) library.entries.size(), (int) lastEntry);
    // The loops below rely on the bank's entries coming first in the library; the clamp keeps an
    // out-of-range count from indexing past the list.
    const int bankCount = std::clamp (library.bankCount, 0, n);
    for (int i = 0; i < bankCount; ++i)
        add (Item::Kind::item, library.entries[(size_t) i].name, i + 1, true, i == current);
    add (Item::Kind::header, "MY PATCHES", 0, true, false);
    if (bankCount == n)
        add (Item::Kind::item, "(none yet: Save one)", noUserPatches, false, false);
    for (int i = bankCount; i < n; ++i)
        add (Item::Kind::item, library.entries[(size_t) i].name, i + 1, true, i == current);
    return items;
}

juce::String versionText (juce::Time time, const juce::String& note)
{
    const auto text = time.formatted ("%d/%m %H:%M") + juce::String::fromUTF8 ("  \xc2\xb7  ") + note;
    if (text.length() <= 90)
        return text;
    // A text of 91 characters becomes 88 plus the ellipsis, while one of exactly 90 stays whole.
    return text.substring (0, 88) + juce::String::fromUTF8 ("\xe2\x80\xa6");
}

std::vector<Item> history (const juce::String& originFile, const std::vector<HistoryVersion>& versions,
                           const juce::String& currentText)
{
    std::vector<Item> items;
    Item header;
    header.kind = Item::Kind::header;
    header.text = "Versions of " + originFile.fromLastOccurrenceOf ("/", false, false);
    items.push_back (header);
    if (versions.empty())
    {
        Item none;
        none.text = "No earlier version yet";
        // Differs from a version's result, which starts at 1, and from the 0 of a dismissed menu.
        none.result = -1;
        none.enabled = false;
        items.push_back (none);
    }
    for (size_t i = 0; i < versions.size(); ++i)
    {
        // Each version's file is read from disk on every call, and several lines are ticked when
        // their files hold the same text.
        const auto& v = versions[i];
        Item item;
        item.text = versionText (juce::Time (v.time), v.note);
        item.result = (int) i + 1;
        // Versions are written with CR LF, the patch in memory has LF.
        item.ticked = sameIgnoringLineEnds (juce::File (v.path).loadFileAsString(), currentText);
        items.push_back (std::move (item));
    }
    return items;
}

juce::File chooserStartFolder (const juce::File& patchFolder)
{
    if (patchFolder.getFullPathName().isNotEmpty() && patchFolder.isDirectory())
        return patchFolder;
    // A relative value names no folder the chooser could open.
    if (const char* documents = std::getenv ("XDG_DOCUMENTS_DIR"); documents != nullptr && juce::File::isAbsolutePath (documents))
        return juce::File (juce::String::fromUTF8 (documents));
    return juce::File ("~/Documents");
}
} // namespace kt::ui::patchmenu
