#pragma once

#include "plugin/PatchFiles.h"
#include "plugin/PatchLibrary.h"
#include "ui/editor/SettingsMenu.h"
#include "ui/host/EditorHost.h"

#include <functional>
#include <vector>

namespace kt::ui
{
// The patch selector's menu and the history button's menu as plain data, like the settings
// menu, so that a test reads their items and chooses one without a window. Message thread.
namespace patchmenu
{
using Item = settingsmenu::Item;

enum Result : int
{
    dismissed = 0,
    // 1 .. entries: the library entry (index + 1)
    noUserPatches = 10001,
    newPatch = 10002,
    lastEntry = 9999,
};

// The library entry the patch comes from: the user entry of its file, else the bank entry of
// its bank sound; -1 when neither is in the list.
int currentEntry (const PatchLibrary& library, const EditorHost::Source& origin);

// "New patch", the bank's sounds and the user's patches, the current one ticked.
std::vector<Item> build (const PatchLibrary& library, int current);

// One History line: the version's local time, "  ·  " and its note, cut to 88 characters and
// "…" when longer than 90.
juce::String versionText (juce::Time time, const juce::String& note);

// "Versions of" the open file, then its versions (result index + 1), each ticked when its file
// holds the current patch.
std::vector<Item> history (const juce::String& originFile, const std::vector<HistoryVersion>& versions,
                           const juce::String& currentText);

// Shows items on the component they belong to, at least as wide as it, and later calls back
// with the chosen result (0 when dismissed).
using Presenter = std::function<void (std::vector<Item> items, juce::Component& target, std::function<void (int)> onResult)>;

// Shows a file chooser for one existing patch file from the start folder; calls back with the
// file picked, or with no file when cancelled.
using FilePicker = std::function<void (const juce::File& startFolder, std::function<void (const juce::File&)> onPicked)>;

// Where the file chooser starts: the user patch folder when there is one, else the folder
// XDG_DOCUMENTS_DIR names, else ~/Documents.
juce::File chooserStartFolder (const juce::File& patchFolder);
} // namespace patchmenu
} // namespace kt::ui
