/*
 * Opens a patch file into the session, saves the playing patch as JSON text and keeps time-stamped
 * copies of it in a History folder beside the patch folder. A save settles the target file, writes
 * it, then records it as the session's origin. The history methods find their folder through that
 * origin, so it must be set before a snapshot is taken. Going back to an old version reads its
 * text first and replaces the playing patch, after an undo step, only if the text could be read.
 */
#include "plugin/PatchFiles.h"
#include "plugin/PatchLibrary.h"
#include "plugin/MarlinProcessor.h"
#include "plugin/crypto/Blake2b.h"
#include "patch/FileErrors.h"
#include "patch/WorkCount.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace kt
{
namespace
{
constexpr size_t historyKept = 50;

// Text files are written whole through a temporary file, UTF-8 without a byte-order mark, CR LF.
bool writeTextFile (const juce::File& target, const juce::String& text)
{
    return target.replaceWithText (text, false, false, "\r\n");
}

// The first free "{name}.json" in the folder, named after the patch.
juce::File freePatchFile (const juce::File& folder, const juce::String& patchName)
{
    // A taken name gets a number, so a second "Pad" becomes "Pad2.json" and no existing file is
    // overwritten.
    return folder.getNonexistentChildFile (juce::File::createLegalFileName (patchName), ".json", false);
}
} // namespace

// Walks both texts in step and skips the CR of a CR LF pair on either side, so "a\r\nb" equals
// "a\nb". A lone CR is not skipped and has to be matched by the other text.
bool sameIgnoringLineEnds (const juce::String& a, const juce::String& b)
{
    const char* p = a.toRawUTF8();
    const char* q = b.toRawUTF8();
    std::uint64_t compared = 0;
    for (;; ++p, ++q, ++compared)
    {
        if (p[0] == '\r' && p[1] == '\n')
            ++p;
        if (q[0] == '\r' && q[1] == '\n')
            ++q;
        if (*p != *q || *p == 0)
            break;
    }
    // The extra one covers the position that ended the loop, because the break skips the
    // increment.
    work::count (compared + 1);
    return *p == *q;
}

juce::File namedPatchFile (const juce::File& folder, const juce::String& name)
{
    // The extension is appended, not swapped in, so "Lead 1.2" gives "Lead 1.2.json". Unlike
    // freePatchFile, this returns the same file whether or not it exists already.
    return folder.getChildFile (juce::File::createLegalFileName (name.trim()) + ".json");
}

juce::File productFolder()
{
    return userPatchFolder().getParentDirectory();
}

juce::File historyFolderFor (const juce::String& patchPath)
{
    auto name = patchPath.fromLastOccurrenceOf ("/", false, false);
    if (name.containsChar ('.'))
        name = name.upToLastOccurrenceOf (".", false, false);
    const auto history = productFolder().getChildFile ("History");

    // Names are unique inside the patch folder, and the versions its files have had so far are
    // kept under the name alone: those folders stay as they are. A file anywhere else may share
    // its name with another one, so its folder also carries a digest of its full path.
    if (juce::File::isAbsolutePath (patchPath) && juce::File (patchPath).getParentDirectory() == userPatchFolder())
        return history.getChildFile (name);

    // A relative path has no full form to derive here, so it is digested as given. The eight
    // digest bytes become 16 hex digits without spaces after the name and a dot.
    const juce::String path (juce::File::isAbsolutePath (patchPath) ? juce::File (patchPath).getFullPathName() : patchPath);
    std::uint8_t digest[8];
    crypto::blake2b (digest, sizeof (digest), reinterpret_cast<const std::uint8_t*> (path.toRawUTF8()), path.getNumBytesAsUTF8());
    return history.getChildFile (name + "." + juce::String::toHexString (digest, (int) sizeof (digest), 0));
}

int64_t fileTimeMs (const juce::File& file)
{
    if (! file.exists())
        return 0;
    const auto ms = file.getLastModificationTime().toMilliseconds();
    // The integer division drops the part below a second: 12345 becomes 12000. The library scan
    // rounds its times in the same way.
    return ms > 0 ? (ms / 1000) * 1000 : 0;
}

//==============================================================================
bool MarlinProcessor::openPatchFile (const juce::String& path)
{
    PatchOrigin from;
    from.file = path;
    const juce::File file (path);
    if (juce::File::isAbsolutePath (path) && file.existsAsFile())
        return loadPatchText (file.loadFileAsString(), from, true);

    // Name the reason when the path is there but leads to no file (a loop of links, no permission).
    struct stat st {};
    // errno is read straight after stat fails, before another call can overwrite it. A missing
    // path, a relative one or a folder leaves the reason empty and gets the "File not found"
    // wording.
    const auto reason = juce::File::isAbsolutePath (path) && ::stat (path.toRawUTF8(), &st) != 0 && errno != ENOENT
                            ? fileErrorSentence (errno) : juce::String();
    session.setLoadFailure (juce::StringArray (reason.isEmpty() ? "File not found: " + path : "Cannot open " + path + ": " + reason));
    publishChange();
    return false;
}

juce::String MarlinProcessor::savePatchFile (const juce::String& name)
{
    const EditorCall call (*this);
    storeMacroValues();

    const auto folder = userPatchFolder();
    folder.createDirectory();

    const auto n = name.trim();
    if (n.isNotEmpty() && n != session.current().patch.name)
    {
        // Copies of a juce::var share their object, so the new name is set on a clone; set
        // directly, it would change the playing document even when applyPatchVar refuses the
        // result.
        auto renamed = cloneVar (session.current().document);
        if (auto* object = renamed.getDynamicObject())
            object->setProperty ("name", n);
        juce::String message;
        if (! applyPatchVar (renamed, message))
        {
            session.setNotices (juce::StringArray (message));
            publishChange();
            return {};
        }
    }

    // A given name wins and may replace an existing file. Without one, the open file is written
    // again if it lies in the patch folder or below it; otherwise, as for a bank sound, a free
    // name in the patch folder is taken.
    juce::File target;
    if (n.isNotEmpty())
        target = namedPatchFile (folder, n);
    else if (session.origin().file.isNotEmpty() && juce::File::isAbsolutePath (session.origin().file) && juce::File (session.origin().file).isAChildOf (folder))
        target = juce::File (session.origin().file);
    else
        target = freePatchFile (folder, session.current().patch.name);

    // The open file changed on disk into something this version cannot read: leave it alone.
    if (session.savesAsNewFile() && target.getFullPathName() == session.origin().file)
        target = freePatchFile (folder, session.current().patch.name);

    if (! writeTextFile (target, toJsonText (session.current().document)))
    {
        session.setNotices (juce::StringArray ("Could not write " + target.getFullPathName()));
        publishChange();
        return {};
    }

    // A fresh origin leaves the resource and bank fields empty. It is set before
    // addHistorySnapshot, which derives its folder from it, and the file time is read after the
    // write so that it is the new one.
    PatchOrigin saved;
    saved.file = target.getFullPathName();
    session.setOrigin (saved);
    session.setFileTime (fileTimeMs (target));
    session.setEdited (false);
    // The file just written is ours again: the next save writes it instead of yet another new file.
    session.setSaveAsNewFile (false);
    addHistorySnapshot ("Saved");
    scanUserPatches (bank);
    publishChange();
    return target.getFullPathName();
}

void MarlinProcessor::addHistorySnapshot (const juce::String& note)
{
    if (session.origin().file.isEmpty())
        return;
    const auto folder = historyFolderFor (session.origin().file);
    folder.createDirectory();

    const auto text = toJsonText (session.current().document);
    const auto versions = listHistory();
    // Only the newest version is compared, so saving A, B and A again stores three versions. The
    // file holds CR LF and the text in memory LF, so a plain comparison would miss equal texts and
    // store another copy.
    if (! versions.empty()
        && sameIgnoringLineEnds (juce::File (versions.front().path).loadFileAsString(), text))
        return;

    const auto stamp = localNow().formatted ("%Y-%m-%d_%H-%M-%S");
    // A second version within the same second gets "_2" after its stamp. listHistory still puts it
    // first, since '_' sorts after the '.' of the extension.
    const auto version = folder.getNonexistentChildFile (stamp, ".json", false);
    if (! writeTextFile (version, text))
        return;
    // The note shares the version's base name, which is how listHistory finds it. If this write
    // fails, the version stays and is listed with an empty note.
    writeTextFile (version.withFileExtension ("txt"), note);

    // The list runs newest first, so the high indices are the oldest versions; each is deleted
    // together with its note.
    for (size_t i = historyKept; i < versions.size(); ++i)
    {
        const juce::File old (versions[i].path);
        old.withFileExtension ("txt").deleteFile();
        old.deleteFile();
    }
}

std::vector<HistoryVersion> MarlinProcessor::listHistory() const
{
    std::vector<HistoryVersion> list;
    if (session.origin().file.isEmpty())
        return list;

    const auto folder = historyFolderFor (session.origin().file);
    if (! folder.isDirectory())
        return list;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.json"))
    {
        HistoryVersion v;
        v.path = f.getFullPathName();
        v.time = fileTimeMs (f);
        const auto noteFile = f.withFileExtension ("txt");
        if (noteFile.existsAsFile())
            v.note = noteFile.loadFileAsString().trim();
        list.push_back (std::move (v));
    }
    // Newest first, by name and not by modification time: the stamp runs from year to second in
    // fixed widths, so byte order is time order, and a file touched later keeps its place. The
    // names stay in variables because toRawUTF8 points into them.
    std::sort (list.begin(), list.end(), [] (const HistoryVersion& a, const HistoryVersion& b)
    {
        const auto nameA = a.path.fromLastOccurrenceOf ("/", false, false);
        const auto nameB = b.path.fromLastOccurrenceOf ("/", false, false);
        return std::strcmp (nameA.toRawUTF8(), nameB.toRawUTF8()) > 0;
    });
    return list;
}

bool MarlinProcessor::loadHistoryVersion (const juce::String& text, juce::String& message)
{
    const EditorCall call (*this);
    // Read first: a version that is not a patch must not leave an undo step that changes nothing.
    PatchState state;
    juce::StringArray errors, readingWarnings;
    if (! readPatchState (state, text, errors, readingWarnings))
    {
        message = errors.isEmpty() ? juce::String ("It is not a patch.") : errors.joinIntoString (" ");
        return false;
    }
    storeMacroValues();
    const auto saved = captureMacroValues();
    // The undo step comes before the install, while the session still holds the outgoing patch.
    // The macro values were captured before it too, and are handed back once the new patch is in.
    pushUndo();
    installPatch (state, readingWarnings);
    session.setEdited (true);
    restoreMacroValues (saved);
    publishChange();
    return true;
}

juce::Time MarlinProcessor::localNow() const
{
    // A clock set in localClock replaces the system time, and with it the stamps that order the
    // history.
    return localClock ? localClock() : juce::Time::getCurrentTime();
}
} // namespace kt
