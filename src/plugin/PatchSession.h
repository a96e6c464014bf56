#pragma once

#include "patch/Patch.h"
#include "patch/PatchEdits.h"
#include "plugin/UndoHistory.h"

#include <juce_graphics/juce_graphics.h>

#include <map>

namespace kt
{
// Where the current patch came from; each field is empty when it is not the source.
struct PatchOrigin
{
    juce::String resource; // a bank resource ("*.json")
    juce::String bank;     // a sound of the factory bank's sound list, by its stem
    juce::String file;     // full path of a patch file
};

// The playing patch as the editor, the assistant and the files see it: its model and document,
// the version as loaded, where it came from, what the last load had to say, whether and how
// often it was edited, and its undo history. The engine plays a compiled copy of it. Message
// thread only (or a host thread holding the message thread still, see HostThreadWork).
class PatchSession
{
public:
    const PatchState& current() const { return playing; }
    const PatchState& asLoaded() const { return loaded; }
    const PatchOrigin& origin() const { return from; }
    // The open file's modification time as last read or written (0 without one).
    int64_t fileTime() const { return openFileTime; }
    // The open file changed on disk into something this version cannot read: saving writes a new file.
    bool savesAsNewFile() const { return saveAsNew; }
    const juce::StringArray& notices() const { return noticeList; }
    const juce::StringArray& warnings() const { return warningList; }
    bool isEdited() const { return edited; }
    // The last load failed (its reasons are the notices); the previous patch plays on.
    bool loadFailed() const noexcept { return failedLoad; }
    // Live edits so far (values, bypass, modulation amounts, node positions).
    int liveEdits() const { return liveEditCount; }
    // Sounds loaded so far; a reload of the open file does not count.
    int loadCount() const { return loads; }
    // Patches installed so far (each one a new engine).
    int generation() const { return installs; }
    UndoHistory& history() { return undo; }
    const UndoHistory& history() const { return undo; }

    // The current patch for operations that rewrite its model and document in place (macro
    // values, a rename before saving); they count their own changes.
    PatchState& currentForEdit() { return playing; }

    // Takes the model and document of a patch just installed in the engine (state gets the
    // previous document back), its reader's warnings and the files its sample modules cannot
    // play; the notices start again from the kept-state notice, if any.
    void install (PatchState& state, const juce::StringArray& readingWarnings, const juce::String& keptNotice);
    void setAsLoaded (PatchState state) { loaded = std::move (state); }
    void setOrigin (const PatchOrigin& newOrigin) { from = newOrigin; }
    void setFileTime (int64_t time) { openFileTime = time; }
    void setSaveAsNewFile (bool asNew) { saveAsNew = asNew; }
    void setEdited (bool isEdited) { edited = isEdited; }
    void countLoad() { ++loads; }
    void setNotices (const juce::StringArray& list) { noticeList = list; }
    // A load that failed, with its reasons; install() clears the mark.
    void setLoadFailure (const juce::StringArray& reasons)
    {
        noticeList = reasons;
        failedLoad = true;
    }
    void addNotice (const juce::String& notice) { noticeList.add (notice); }
    void removeNotice (const juce::String& notice) { noticeList.removeString (notice); }

    // Live edits of the model and its document. Each counts as one live edit and marks the
    // patch edited; none pushes an undo step.
    void setParameterValue (const ParamTarget& target, int index, float value);
    // A missing target or the output module changes nothing but the count.
    void setModuleBypass (const ParamTarget& target, bool bypassed);
    void setModulationAmount (int index, float amount);
    // Positions by module id ("@expression" for the Expression node); nothing when empty.
    void storeNodePositions (const std::map<juce::String, juce::Point<float>>& positions);
    // Drops every stored position, without counting it: the graph lays the nodes out itself.
    void dropStoredNodePositions();

    // The value a parameter had as loaded (its default when the module is new or changed kind).
    float parameterValue (const ParamTarget& target, int index) const;
    // Whether the patch differs from the version as loaded, node positions aside.
    bool isChangedSinceLoad() const;

private:
    void countLiveEdit()
    {
        ++liveEditCount;
        edited = true;
    }

    PatchState playing;
    PatchState loaded;
    PatchOrigin from;
    int64_t openFileTime = 0;
    bool saveAsNew = false;
    juce::StringArray noticeList;
    juce::StringArray warningList;
    bool edited = false;
    bool failedLoad = false;
    int liveEditCount = 0;
    int loads = 0;
    int installs = 0;
    UndoHistory undo;
};
} // namespace kt
