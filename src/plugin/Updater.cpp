/*
 * Reads a manifest from the update server and, from its entry for one platform, downloads, checks
 * and starts an installer. check() fills `files`, download() takes the entry from there and leaves
 * a path in `downloadedFile`, and install() checks that file again before opening it. All three
 * set a busy state, give a job to runOnThread and end in a completion passed to finish, which
 * writes the next state and calls notify. A job works on constant configuration, copies, and the
 * atomics for progress, stopping and lifetime.
 */
#include "plugin/Updater.h"

#include "plugin/UpdateSettings.h"
#include "plugin/UpdateSystem.h"
#include "plugin/ProductConstants.h"

#include <juce_events/juce_events.h>

#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace kt
{
const char* const Updater::noAnswerMessage = "No answer from the update server. Check your connection.";
const char* const Updater::notVerifiedMessage = "The update could not be verified, so nothing was installed.";
const char* const Updater::downloadNotVerifiedMessage = "The download could not be verified, so nothing was installed.";
// Also shown when the part file could not be opened or the checked file could not be moved into
// place.
const char* const Updater::notFinishedMessage = "The download did not finish.";
const char* const Updater::notOpenedMessage = "The installer did not open.";

namespace
{
// Each function is filled in separately, so a Config may replace one and keep the system's others.
Updater::Network withSystemDefaults (Updater::Network network)
{
    const auto system = Updater::systemNetwork();
    if (! network.fetchText)
        network.fetchText = system.fetchText;
    if (! network.downloadTo)
        network.downloadTo = system.downloadTo;
    if (! network.openFile)
        network.openFile = system.openFile;
    return network;
}

juce::String orDefault (const juce::String& value, const juce::String& fallback)
{
    return value.isEmpty() ? fallback : value;
}

// An open, read-only descriptor that closes itself; shared by a job and its completion.
struct OpenFile
{
    // O_NONBLOCK keeps the open from hanging on a pipe that has no writer, and O_CLOEXEC closes
    // the descriptor in any program the process executes. A failed open leaves fd at -1, which the
    // destructor skips.
    explicit OpenFile (const juce::String& path) : fd (open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
    ~OpenFile()
    {
        if (fd >= 0)
            close (fd);
    }
    OpenFile (const OpenFile&) = delete;
    OpenFile& operator= (const OpenFile&) = delete;
    const int fd;
};

constexpr int64_t dayMs = 86400000;
} // namespace

// With all three flags false the job ended without a usable file, and folderProblem, if set, says
// why. The completion tests `cancelled` first, because a stop can leave another flag set as well.
struct Updater::DownloadResult
{
    bool success = false;
    bool cancelled = false;
    bool failedVerification = false;
    juce::String folderProblem; // why the download folder was refused
    juce::File target;
};

Updater::Updater (Config config)
    : verificationKey (config.verificationKey),
      manifestUrl (orDefault (config.manifestUrl, defaultManifestUrl())),
      platform (orDefault (config.platform, "none")),
      currentVersion (orDefault (config.currentVersion, productVersion)),
      downloadFolder (orDefault (config.downloadFolder, defaultUpdateFolder())),
      network (withSystemDefaults (std::move (config.network))),
      runInline (config.runInline),
      alive (std::make_shared<std::atomic<bool>> (true))
{
}

// The order matters: alive goes false first so that completions already queued do nothing, then
// the stop flag ends a running transfer at its next progress call. The join comes last, because
// the job uses this object's members until it returns.
Updater::~Updater()
{
    alive->store (false);
    stopRequested.store (true);
    if (worker.joinable())
        worker.join();
}

bool Updater::isReady() const
{
    const bool hasKey = std::any_of (verificationKey.begin(), verificationKey.end(), [] (uint8_t b) { return b != 0; });
    return hasKey && platform != "none";
}

void Updater::notify()
{
    if (onChange)
        onChange();
}

void Updater::runOnThread (std::function<void()> job)
{
    if (runInline)
    {
        job();
        return;
    }
    // The previous job has posted its completion already: no operation starts while a job's
    // state lasts.
    if (worker.joinable())
        worker.join();
    worker = std::thread (std::move (job));
}

void Updater::finish (std::function<void()> completion)
{
    if (runInline)
    {
        completion();
        return;
    }
    // The lambda owns a share of the alive flag, so the flag can still be read after the Updater
    // is gone.
    juce::MessageManager::callAsync ([token = alive, completion = std::move (completion)]
                                     {
                                         if (token->load())
                                             completion();
                                     });
}

// ---------------------------------------------------------------------------------------------
// Check

ManifestReading Updater::readManifest() const
{
    std::string text;
    const int32_t status = network.fetchText (manifestUrl, text);
    return readManifestText (status, text, verificationKey);
}

void Updater::check()
{
    // Dropping the call while a job runs also keeps runOnThread from blocking the message thread
    // in a join.
    if (! isReady() || state == State::Checking || state == State::Downloading || state == State::Installing)
        return;
    state = State::Checking;
    message.clear();
    notify();

    runOnThread ([this]
                 {
                     auto reading = std::make_shared<ManifestReading> (readManifest());
                     finish ([this, reading]
                             {
                                 // Earlier findings are dropped first, so a failed check leaves
                                 // `files` empty and a later download() begins with a new check.
                                 availableVersion.clear();
                                 files.clear();
                                 notes.clear();
                                 message.clear();
                                 const auto key = platform.toStdString();
                                 if (reading->code == ManifestCode::network)
                                 {
                                     message = noAnswerMessage;
                                     state = State::Failed;
                                 }
                                 else if (reading->code == ManifestCode::none)
                                 {
                                     state = State::UpToDate;
                                 }
                                 else if (reading->code == ManifestCode::ok && reading->files.count (key) != 0)
                                 {
                                     // A valid manifest that lists this platform means up to date
                                     // unless its version is newer. One without this platform
                                     // falls to the last branch and counts as not verified.
                                     state = State::UpToDate;
                                     if (isNewerVersion (reading->version, currentVersion.toStdString()))
                                     {
                                         availableVersion = juce::String::fromUTF8 (reading->version.c_str());
                                         files = reading->files;
                                         for (const auto& note : reading->notes)
                                             notes.add (juce::String::fromUTF8 (note.c_str()));
                                         state = State::Available;
                                     }
                                 }
                                 else
                                 {
                                     message = notVerifiedMessage;
                                     state = State::Failed;
                                 }
                                 notify();
                             });
                 });
}

// ---------------------------------------------------------------------------------------------
// Download

juce::String Updater::installerFileName (const juce::String& url)
{
    // Parameters go first, since they may contain a slash: "a/b/Setup 1.pkg?from=x/y" gives "Setup
    // 1.pkg", not "y".
    const juce::String withoutParameters = url.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
    juce::String name = withoutParameters.fromLastOccurrenceOf ("/", false, false);
    name = name.removeCharacters ("\"#@,;:<>*^|?\\/");
    if (name.length() > 128)
    {
        // The cut keeps an extension of up to 12 characters, dot included, so the file type
        // survives. A 200-character name ending in ".dmg" has its last dot at 196; 200 - 196 = 4,
        // so 124 characters plus ".dmg" make 128.
        const int dot = name.lastIndexOfChar ('.');
        const juce::String extension = dot >= 0 && name.length() - dot <= 12 ? name.substring (dot) : juce::String();
        name = name.substring (0, 128 - extension.length()) + extension;
    }
    // A name of dots alone would name the folder itself or its parent.
    if (name.isEmpty() || name.containsOnly ("."))
        name = "MARLIN installer";
    return name;
}

void Updater::download()
{
    if (! isReady() || (state != State::Available && state != State::Failed))
        return;
    const auto found = files.find (platform.toStdString());
    // After a failed check there is no entry, so the call asks for the manifest again. After a
    // failed download the entry is still here and the transfer is retried.
    if (found == files.end())
    {
        check();
        return;
    }
    const FileEntry entry = found->second;
    expectedSize = entry.size;
    progressBytes.store (0);
    // Reset before the worker starts: a stop left over from an earlier job must not end this one,
    // while one requested from here on counts.
    stopRequested.store (false);
    installerOpened = false;
    const juce::File target = juce::File (downloadFolder).getChildFile (installerFileName (juce::String::fromUTF8 (entry.url.c_str())));

    state = State::Downloading;
    message.clear();
    notify();

    runOnThread ([this, entry, target]
                 {
                     auto result = std::make_shared<DownloadResult> (runDownload (entry, target));
                     finish ([this, result]
                             {
                                 message.clear();
                                 if (result->cancelled)
                                 {
                                     state = State::Available;
                                 }
                                 else if (result->success)
                                 {
                                     downloadedFile = result->target.getFullPathName();
                                     state = State::Downloaded;
                                 }
                                 else
                                 {
                                     message = result->folderProblem.isNotEmpty() ? result->folderProblem
                                               : result->failedVerification       ? juce::String (downloadNotVerifiedMessage)
                                                                                  : juce::String (notFinishedMessage);
                                     state = State::Failed;
                                 }
                                 notify();
                             });
                 });
}

// The bytes go to a part file beside `target`, are checked there and only then moved, so an
// unfinished or wrong transfer does not take the target's name.
Updater::DownloadResult Updater::runDownload (const FileEntry& entry, const juce::File& target)
{
    DownloadResult result;
    result.target = target;

    result.folderProblem = preparePrivateFolder (downloadFolder);
    if (result.folderProblem.isNotEmpty())
        return result;

    const std::string targetPath = target.getFullPathName().toStdString();
    // An installer already in place, for example from a download stopped at its very end, saves
    // the transfer. Progress is then set by hand, as no progress call will do it.
    if (fileMatchesEntry (targetPath, entry, stopRequested))
    {
        progressBytes.store (entry.size);
        result.success = true;
        result.cancelled = stopRequested.load();
        return result;
    }
    if (stopRequested.load())
    {
        result.cancelled = true;
        return result;
    }

    // The random digits keep two instances from writing to the same part file.
    std::random_device device;
    const uint64_t random = ((uint64_t) device() << 32) ^ (uint64_t) device();
    const juce::File part = target.getSiblingFile (target.getFileName() + "." + juce::String::toHexString ((juce::int64) random) + ".part");

    bool transferred = false;
    {
        // The block closes the stream before the file is read back and moved.
        juce::FileOutputStream out (part, 16384);
        if (! out.openedOk())
        {
            result.cancelled = stopRequested.load();
            return result;
        }
        uint32_t lastNotice = 0;
        const auto progress = [this, &lastNotice] (int64_t count)
        {
            progressBytes.store (count);
            if (! runInline)
            {
                const uint32_t now = juce::Time::getMillisecondCounter();
                // Limits the notices queued on the message thread to about ten a second. The
                // unsigned difference survives the counter's wrap: from 4294967290 to 110 it is
                // 116.
                if (now - lastNotice > 100)
                {
                    lastNotice = now;
                    juce::MessageManager::callAsync ([this, token = alive]
                                                     {
                                                         if (token->load())
                                                             notify();
                                                     });
                }
            }
            return ! stopRequested.load();
        };
        transferred = network.downloadTo (juce::String::fromUTF8 (entry.url.c_str()), out, entry.size, progress);
        // Buffered bytes may meet a full disk only at the flush, so the status is read after it.
        out.flush();
        transferred = transferred && out.getStatus().wasOk();
    }

    if (transferred)
    {
        // Checks what is on the disk, not what came over the network, so a damaged write is caught
        // too.
        if (fileMatchesEntry (part.getFullPathName().toStdString(), entry, stopRequested))
        {
            if (part != target)
            {
                const bool moved = (! target.exists() || target.deleteFile()) && part.moveFileTo (target);
                // If the move fails, a target that matches the entry still counts, for instance
                // one another instance has just put there.
                result.success = moved || fileMatchesEntry (targetPath, entry, stopRequested);
            }
            else
            {
                result.success = true;
            }
        }
        else
        {
            result.failedVerification = true;
        }
    }
    part.deleteFile();

    if (result.success)
        clearFolder (target);
    // A stop that comes after success still counts as cancelled, but the file stays and the next
    // download() can use it.
    result.cancelled = stopRequested.load();
    return result;
}

void Updater::clearFolder (const juce::File& keep) const
{
    const juce::int64 now = juce::Time::currentTimeMillis();
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File (downloadFolder), false, "*", juce::File::findFiles))
    {
        const juce::File file = entry.getFile();
        if (file == keep)
            continue;
        if (file.hasFileExtension ("part"))
        {
            // A part file 3 hours old (10800000 ms) is kept, one 25 hours old (90000000 ms) is
            // deleted. A time that cannot be read comes back as 0, fails the first test and does
            // not protect the file.
            const juce::int64 modified = file.getLastModificationTime().toMilliseconds();
            if (modified > 0 && now - modified < dayMs)
                continue; // perhaps another instance's download in progress
        }
        file.deleteFile();
    }
}

// ---------------------------------------------------------------------------------------------
// Install

struct Updater::InstallResult
{
    bool passed = false;
    bool cancelled = false;
    bool opened = false;
    juce::String file;
};

// Checks the file again because it may have changed on disk since download() finished. The entry
// and path are copied into the job, as the members belong to the message thread.
void Updater::install()
{
    if (state != State::Downloaded || files.count (platform.toStdString()) == 0)
        return;
    const FileEntry entry = files.at (platform.toStdString());
    stopRequested.store (false);
    installerOpened = false;
    state = State::Installing;
    message.clear();
    notify();

    runOnThread ([this, entry, file = downloadedFile]
                 {
                     // The installer is started from the very descriptor whose bytes were just
                     // checked, right after the check: replacing the file by its name meanwhile
                     // changes nothing of what runs.
                     auto result = std::make_shared<InstallResult>();
                     result->file = file;
                     {
                         const OpenFile opened (file);
                         result->passed = fileMatchesEntry (opened.fd, entry, stopRequested);
                         // Read after the check, so a stop requested during it still prevents the
                         // start.
                         result->cancelled = stopRequested.load();
                         if (result->passed && ! result->cancelled)
                             result->opened = network.openFile (file, opened.fd);
                     }
                     finish ([this, result]
                             {
                                 message.clear();
                                 if (result->cancelled)
                                 {
                                     state = State::Downloaded;
                                 }
                                 else if (result->passed)
                                 {
                                     installerOpened = result->opened;
                                     // The file passed, so even when nothing could open it the
                                     // state lets install() be called again.
                                     state = State::Downloaded;
                                     if (! installerOpened)
                                         message = notOpenedMessage;
                                 }
                                 else
                                 {
                                     // The entry stays in `files`, so download() can fetch a new
                                     // copy from the Failed state.
                                     juce::File (result->file).deleteFile();
                                     message = downloadNotVerifiedMessage;
                                     state = State::Failed;
                                 }
                                 notify();
                             });
                 });
}

Updater::Network Updater::systemNetwork()
{
    Network system;
    system.fetchText = fetchUpdateText;
    system.downloadTo = downloadUpdateFile;
    system.openFile = openInstaller;
    return system;
}
} // namespace kt
