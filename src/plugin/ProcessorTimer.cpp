#include "plugin/MarlinProcessor.h"
#include "patch/JsonReader.h"

namespace kt
{
namespace
{
constexpr int newestKnownFormat = 3;
} // namespace

double MarlinProcessor::monotonicNow() const
{
    return monotonicClock ? monotonicClock() : juce::Time::getMillisecondCounterHiRes();
}

void MarlinProcessor::timerCallback()
{
    // Also with no editor open, so that the notes waiting to be shown stay few.
    showIncomingNotes();

    // Looked up once a tick: the user's folder settings are a file to read.
    const auto documents = documentsFolder();

    // 1. A problem reported by the audio thread becomes a capture of the two seconds after it.
    problems.timerTick (monotonicNow(), diagnosticsFolder (documents));

    // 2. Live edits since the last state snapshot.
    if (session.liveEdits() != blob.snapshotChangeCount())
        refreshStateSnapshot();

    // 3. The open patch file changed on disk.
    if (session.origin().file.isNotEmpty() && juce::File::isAbsolutePath (session.origin().file) && juce::File (session.origin().file).exists())
    {
        const juce::File file (session.origin().file);
        const auto m = fileTimeMs (file);
        if (m != session.fileTime())
        {
            session.setFileTime (m);
            const auto text = file.loadFileAsString();
            const PatchOrigin sameFile = session.origin();
            if (! loadPatchText (text, sameFile, true))
            {
                juce::var document;
                const auto format = nestingTooDeep (text) || readJson (text, document).isNotEmpty()
                                        ? 0.0 : (double) document.getProperty ("format", 0);
                if (format > newestKnownFormat)
                    session.setOrigin ({});
                else
                    session.setSaveAsNewFile (true);
                session.addNotice ("The sound open here is kept. Saving it writes a new file: " + file.getFileName()
                             + " stays as it is.");
                publishChange();
            }
        }
    }

    // 4. New or removed user patch files, while a view shows them.
    if (userPatchWatchers > 0 && scanUserPatches (bank, userPatchFolder (documents)))
        publishChange();
}

void MarlinProcessor::watchUserPatches (bool watching)
{
    userPatchWatchers = juce::jmax (0, userPatchWatchers + (watching ? 1 : -1));
    // The folder may have changed while nobody looked: the first view opens on the files as they are.
    if (watching && userPatchWatchers == 1 && scanUserPatches (bank))
        publishChange();
}
} // namespace kt
