#pragma once

#include "plugin/UpdateManifest.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <thread>

namespace kt
{
// Asks the maker's update server for a newer version, downloads this platform's installer,
// proves it genuine and starts it. One job (check, download or installation) runs at a time
// on a worker thread; every result is applied on the message thread, which alone changes the
// state and calls onChange. Builds that pass no platform never check, download or start
// anything (isReady is false).
class Updater
{
public:
    using FileEntry = UpdateFileEntry;

    enum class State : int32_t
    {
        Idle = 0,
        Checking = 1,
        Available = 2,
        UpToDate = 3,
        Downloading = 4,
        Downloaded = 5, // also after the installer was started or failed to start
        Installing = 6,
        Failed = 7
    };

    // The functions that reach outside the process. Each empty one is replaced by the system's.
    struct Network
    {
        // Worker thread. Fetches a text; returns the HTTP status (0 when no answer came).
        std::function<int32_t (const juce::String& url, std::string& out)> fetchText;
        // Worker thread. Writes the body of `url` to `out`; true when exactly `expectedSize`
        // bytes came. `progress` gets the running count and returns false to stop.
        std::function<bool (const juce::String& url, juce::OutputStream& out, int64_t expectedSize,
                            const std::function<bool (int64_t)>& progress)>
            downloadTo;
        // Worker thread, right after the check. Starts the installer `file`, whose bytes were
        // just checked through the open descriptor `verifiedFd`; true when something was
        // started to open it.
        std::function<bool (const juce::String& file, int verifiedFd)> openFile;
    };

    struct Config
    {
        UpdateKey verificationKey {};  // all zero: no key, nothing is ever accepted
        juce::String manifestUrl;      // empty: the maker's manifest address
        juce::String platform;         // empty: "none"
        juce::String currentVersion;   // empty: this build's version
        juce::String downloadFolder;   // empty: a private folder in the user's temporary folder
        Network network;
        bool runInline = false;        // jobs and completions run on the calling thread (tests)
    };

    explicit Updater (Config config);
    ~Updater();

    // Message thread.
    bool isReady() const;
    void check();
    void download();
    void install();

    // Message thread: what the update card shows.
    State getState() const { return state; }
    const juce::String& getMessage() const { return message; }
    const juce::String& getAvailableVersion() const { return availableVersion; }
    const juce::StringArray& getNotes() const { return notes; }
    const juce::String& getDownloadedFile() const { return downloadedFile; }
    int64_t getExpectedSize() const { return expectedSize; }
    bool wasInstallerOpened() const { return installerOpened; }
    void clearInstallerOpened() { installerOpened = false; }
    // Called after every change of state and every progress notice; set and emptied by the card.
    void setOnChange (std::function<void()> callback) { onChange = std::move (callback); }

    // Any thread.
    int64_t getProgressBytes() const { return progressBytes.load(); }
    void requestStop() { stopRequested.store (true); }

    // Read-only configuration.
    const juce::String& getPlatform() const { return platform; }
    const juce::String& getManifestUrl() const { return manifestUrl; }
    const juce::String& getDownloadFolder() const { return downloadFolder; }
    const juce::String& getCurrentVersion() const { return currentVersion; }

    // The system's network functions: the framework's URL streams and a detached child process.
    static Network systemNetwork();

    // The file name a download of `url` is stored under.
    static juce::String installerFileName (const juce::String& url);

    // The messages for the user.
    static const char* const noAnswerMessage;
    static const char* const notVerifiedMessage;
    static const char* const downloadNotVerifiedMessage;
    static const char* const notFinishedMessage;
    static const char* const notOpenedMessage;

private:
    struct DownloadResult;
    struct InstallResult;

    // Worker thread.
    ManifestReading readManifest() const;
    DownloadResult runDownload (const FileEntry& entry, const juce::File& target);
    void clearFolder (const juce::File& keep) const;

    void runOnThread (std::function<void()> job);
    void finish (std::function<void()> completion);
    void notify();

    // Message thread only.
    std::function<void()> onChange;
    // Configuration, read-only after construction.
    const UpdateKey verificationKey;
    const juce::String manifestUrl, platform, currentVersion, downloadFolder;
    const Network network;
    const bool runInline;
    // Message thread only.
    State state = State::Idle;
    juce::String availableVersion;
    std::map<std::string, FileEntry> files;
    juce::StringArray notes;
    juce::String message;
    juce::String downloadedFile;
    int64_t expectedSize = 0;
    bool installerOpened = false;
    // Shared between the message thread and the worker.
    std::atomic<int64_t> progressBytes { 0 };
    std::atomic<bool> stopRequested { false };
    std::thread worker;
    std::shared_ptr<std::atomic<bool>> alive;

    JUCE_DECLARE_NON_COPYABLE (Updater)
};
} // namespace kt
