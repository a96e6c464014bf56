/*
 * Drives an Updater through check, download and install and compares its state, message, files on
 * disk and network call counts after the steps. The fixture signs a manifest that offers 1.2.0,
 * make() builds an updater that takes itself for 1.0.1, and FakeNetwork plays back the status,
 * manifest and payload that were put into it beforehand. Most tests run the jobs inline, so
 * results can be read as soon as a call returns. The last two use a worker and have to pump the
 * message loop until the expected state shows up.
 */
#include "UpdateTestSupport.h"

#include "plugin/UpdateSettings.h"
#include "plugin/UpdateSystem.h"

namespace kt::test
{
namespace
{
// Registered during static initialisation, so the environment is in place before the tests run.
// GoogleTest takes ownership of the pointer, so nothing here deletes it.
const auto* const messageLoop = ::testing::AddGlobalTestEnvironment (new UpdateMessageLoop());

const std::string platform = "linux-x64";
// 26 bytes of script, 5000 filler bytes and a newline make 5027 bytes. Tests below change a single
// byte or the length.
const std::string installer = "#!/bin/sh\necho installing\n" + std::string (5000, '#') + "\n";
const std::string installerUrl = "https://127.0.0.1/marlin/MARLIN-setup.sh?token=1";

// An updater on fake network functions in a private folder of the test's own.
struct UpdaterFixture : public ::testing::Test
{
    Signer signer;
    TempFolder temp;
    FakeNetwork net;
    // Only a path: nothing creates the folder here, so a test can prepare it or leave that to
    // download(). make() reads it when called, so a new value has to be set before that.
    std::string folder = temp / "downloads";
    int changes = 0;

    void SetUp() override { net.manifest = signer.sign (manifestBody ({ "version 1.2.0", fileLine (platform, installerUrl, installer), "note Faster" })); }

    std::unique_ptr<Updater> make (bool inlineJobs = true, const std::string& withPlatform = platform)
    {
        Updater::Config config;
        config.verificationKey = signer.key;
        config.manifestUrl = "https://127.0.0.1/update.txt";
        config.platform = withPlatform;
        config.currentVersion = "1.0.1";
        config.downloadFolder = folder;
        config.network = net.functions();
        config.runInline = inlineJobs;
        auto updater = std::make_unique<Updater> (std::move (config));
        // The callback holds the fixture's address, so an updater must not outlive the fixture.
        updater->setOnChange ([this] { ++changes; });
        return updater;
    }

    std::string target() const { return folder + "/MARLIN-setup.sh"; }
};
} // namespace

TEST_F (UpdaterFixture, WithoutPlatformOrKeyNothingEverReachesTheNetwork)
{
    // The shipped configuration, with counting functions in place of the system's.
    auto shipped = deliverableUpdaterConfig();
    shipped.network = net.functions();
    shipped.runInline = true;
    Updater deliverable (std::move (shipped));
    EXPECT_EQ (deliverable.getPlatform(), "none");
    EXPECT_TRUE (deliverable.getManifestUrl().startsWith ("https://"));

    auto noKeyConfig = Updater::Config();
    noKeyConfig.platform = platform;
    noKeyConfig.network = net.functions();
    noKeyConfig.runInline = true;
    Updater noKey (std::move (noKeyConfig));

    auto noPlatform = make (true, "none");
    for (Updater* updater : { &deliverable, &noKey, noPlatform.get() })
    {
        EXPECT_FALSE (updater->isReady());
        updater->check();
        updater->download();
        updater->install();
        EXPECT_EQ (updater->getState(), Updater::State::Idle);
    }
    EXPECT_EQ (net.fetches + net.downloads + net.opens, 0);
    // Only the updater from make() has a change callback, so this covers that one; the other two
    // are judged by their state and the network counts.
    EXPECT_EQ (changes, 0);
}

TEST_F (UpdaterFixture, CheckEndsInTheStateAndMessageOfEachAnswer)
{
    struct Case
    {
        const char* name;
        int32_t status;
        // Gets the fixture's signer, because the updater checks manifests with that signer's key.
        // The bad signature case ignores it and signs with a fresh one.
        std::function<std::string (const Signer&)> manifest;
        Updater::State state;
        const char* message;
    };
    const std::vector<Case> cases {
        { "newer version", 200, [] (const Signer& s) { return s.sign (manifestBody ({ "version 1.0.10", fileLine (platform, installerUrl, installer) })); },
          Updater::State::Available, "" },
        { "same version", 200, [] (const Signer& s) { return s.sign (manifestBody ({ "version 1.0.1.0", fileLine (platform, installerUrl, installer) })); },
          Updater::State::UpToDate, "" },
        { "no manifest", 404, [] (const Signer&) { return std::string(); }, Updater::State::UpToDate, "" },
        { "no connection", 0, [] (const Signer&) { return std::string(); }, Updater::State::Failed, Updater::noAnswerMessage },
        { "nothing for this platform", 200, [] (const Signer& s) { return s.sign (manifestBody ({ "version 2.0", fileLine ("mac", installerUrl, installer) })); },
          Updater::State::Failed, Updater::notVerifiedMessage },
        { "bad signature", 200, [] (const Signer&) { return Signer().sign (manifestBody ({ "version 2.0", fileLine (platform, installerUrl, installer) })); },
          Updater::State::Failed, Updater::notVerifiedMessage },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        net.status = c.status;
        net.manifest = c.manifest (signer);
        auto updater = make();
        updater->check();
        EXPECT_EQ (updater->getState(), c.state);
        EXPECT_EQ (updater->getMessage(), c.message);
        const bool offered = c.state == Updater::State::Available;
        EXPECT_EQ (updater->getAvailableVersion().isNotEmpty(), offered);
    }
}

TEST_F (UpdaterFixture, OffersTheUpdateWithItsNotesAndDownloadsAndStartsIt)
{
    auto updater = make();
    updater->check();
    ASSERT_EQ (updater->getState(), Updater::State::Available);
    EXPECT_EQ (updater->getAvailableVersion(), "1.2.0");
    EXPECT_EQ (updater->getNotes(), juce::StringArray ("Faster"));

    net.payload = installer;
    updater->download();
    ASSERT_EQ (updater->getState(), Updater::State::Downloaded) << updater->getMessage();
    EXPECT_EQ (updater->getDownloadedFile().toStdString(), target());
    EXPECT_EQ (readFile (target()), installer);
    EXPECT_EQ (updater->getProgressBytes(), (int64_t) installer.size());

    // The folder was made private to this user.
    struct stat info {};
    // lstat looks at the path itself, so a link in its place would not pass for the folder. The
    // mask below drops the file type bits.
    ASSERT_EQ (lstat (folder.c_str(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);
    EXPECT_EQ (info.st_uid, geteuid());

    updater->install();
    EXPECT_EQ (net.opens, 1);
    EXPECT_EQ (net.openedFile.toStdString(), target());
    // Starting the installer leaves the state at Downloaded, so install() can be called a second
    // time below.
    EXPECT_EQ (updater->getState(), Updater::State::Downloaded);
    EXPECT_TRUE (updater->wasInstallerOpened());
    EXPECT_EQ (updater->getMessage(), "");

    // An installer that could not be started says so.
    net.openResult = false;
    updater->install();
    EXPECT_FALSE (updater->wasInstallerOpened());
    EXPECT_EQ (updater->getMessage(), Updater::notOpenedMessage);
}

TEST_F (UpdaterFixture, ADownloadThatDoesNotMatchTheManifestIsNeverKept)
{
    struct Case
    {
        const char* name;
        std::string payload;
        const char* message;
    };
    std::string otherBytes = installer;
    // Flips the lowest bit of the e in echo, giving d. The length stays 5027, so only a check of
    // the content can notice.
    otherBytes[10] ^= 1;
    // A wrong length (5028 or 5026 bytes) is reported as an unfinished transfer, a right length
    // with wrong content as a failed verification.
    const std::vector<Case> cases {
        { "other bytes", otherBytes, Updater::downloadNotVerifiedMessage },
        { "one byte more", installer + "x", Updater::notFinishedMessage },
        { "one byte short", installer.substr (1), Updater::notFinishedMessage },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto updater = make();
        updater->check();
        net.payload = c.payload;
        updater->download();
        EXPECT_EQ (updater->getState(), Updater::State::Failed);
        EXPECT_EQ (updater->getMessage(), c.message);
        // Neither the installer nor a partial file is left behind.
        EXPECT_EQ (juce::File (folder).getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
}

TEST_F (UpdaterFixture, AStoredVerifiedInstallerIsNotFetchedAgainAndOldFilesAreCleared)
{
    auto updater = make();
    updater->check();
    ASSERT_EQ (preparePrivateFolder (folder), "");
    writeFile (target(), installer);
    writeFile (folder + "/old-installer.deb", "old");
    writeFile (folder + "/fresh.part", "someone's download in progress");
    writeFile (folder + "/stale.part", "left over");
    // A .part file is judged by its age: this one is two days old and gets cleared, while a fresh
    // one may belong to a running download and stays.
    juce::File (folder + "/stale.part").setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::days (2));

    updater->download();
    EXPECT_EQ (updater->getState(), Updater::State::Downloaded);
    EXPECT_EQ (net.downloads, 0);
    EXPECT_EQ (updater->getProgressBytes(), (int64_t) installer.size());
    // Without a transfer nothing is cleared; a real download clears the folder.
    net.payload = installer;
    // Removing the stored installer forces a real transfer, and check() brings the updater from
    // Downloaded back to an offer that download() can act on.
    unlink (target().c_str());
    updater->check();
    updater->download();
    ASSERT_EQ (updater->getState(), Updater::State::Downloaded);
    EXPECT_TRUE (exists (target()));
    EXPECT_FALSE (exists (folder + "/old-installer.deb"));
    EXPECT_TRUE (exists (folder + "/fresh.part"));
    EXPECT_FALSE (exists (folder + "/stale.part"));
}

TEST_F (UpdaterFixture, AnInstallerChangedAfterItsDownloadIsDeletedAndNotStarted)
{
    auto updater = make();
    updater->check();
    net.payload = installer;
    updater->download();
    ASSERT_EQ (updater->getState(), Updater::State::Downloaded);

    std::string changed = installer;
    // Replaces one byte and keeps the length, so install() has to verify the content again to
    // notice.
    changed[20] = '!';
    writeFile (target(), changed);
    updater->install();
    EXPECT_EQ (net.opens, 0);
    EXPECT_EQ (updater->getState(), Updater::State::Failed);
    EXPECT_EQ (updater->getMessage(), Updater::downloadNotVerifiedMessage);
    EXPECT_FALSE (exists (target()));
}

TEST_F (UpdaterFixture, ADownloadFolderThatIsNotPrivateIsRefused)
{
    struct Case
    {
        const char* name;
        std::function<void (const std::string&)> prepare;
        const char* says;
    };
    // chmod follows mkdir because the umask can strip bits from the mode given to mkdir. The link
    // points to a folder made with 0700, so the link itself is the reason for the refusal. In the
    // last case a group of -1 leaves the group as it is, and the result of chown is ignored
    // because the loop looks at the owner afterwards.
    const std::vector<Case> cases {
        { "open to others", [] (const std::string& f) { mkdir (f.c_str(), 0700); chmod (f.c_str(), 0755); }, "can be opened by other users" },
        { "a link to a folder", [this] (const std::string& f) { mkdir ((temp / "elsewhere").c_str(), 0700); symlink ((temp / "elsewhere").c_str(), f.c_str()); }, "is not a folder" },
        { "a file", [] (const std::string& f) { writeFile (f, "x"); }, "is not a folder" },
        { "another owner", [] (const std::string& f) { mkdir (f.c_str(), 0700); [[maybe_unused]] int r = chown (f.c_str(), geteuid() + 1, (gid_t) -1); }, "belongs to another user" },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        folder = temp / ("case" + std::to_string (n++));
        c.prepare (folder);
        if (std::string (c.name) == "another owner")
        {
            struct stat info {};
            lstat (folder.c_str(), &info);
            // Without privilege chown fails and the folder stays private and ours, so download()
            // would accept it and the expectations below would not hold.
            if (info.st_uid == geteuid())
                continue; // only a privileged test run can give a folder away
        }
        auto updater = make();
        updater->check();
        net.payload = installer;
        updater->download();
        EXPECT_EQ (updater->getState(), Updater::State::Failed);
        EXPECT_TRUE (updater->getMessage().contains (c.says)) << updater->getMessage();
        EXPECT_TRUE (updater->getMessage().contains (folder));
        EXPECT_EQ (net.downloads, 0);
    }
}

TEST (UpdaterNames, TargetFileNamesAreMadeLegal)
{
    struct Case
    {
        const char* url;
        juce::String name;
    };
    // Query and fragment are cut off, characters that are illegal in file names are removed, and a
    // name that comes out empty or as two dots gets a fixed default. Percent escapes stay as
    // written, so %2e%2e does not turn into two dots. In the last case the backslashes vanish and
    // ....x is left, a plain name without separators.
    const std::vector<Case> cases {
        { "https://h/a/MARLIN-1.2.deb?x=1#y", "MARLIN-1.2.deb" },
        { "https://h/a/we\"ird:na*me|.sh", "weirdname.sh" },
        { "https://h/a/", "MARLIN installer" },
        { "https://h/a/..", "MARLIN installer" },
        { "https://h/a/%2e%2e", "%2e%2e" },
        { "https://h/a/\\..\\..\\x", "....x" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Updater::installerFileName (c.url), c.name) << c.url;

    const juce::String longName = juce::String::repeatedString ("n", 200);
    // Names are held to 128 characters. A short last extension survives: 125 n plus .gz is 128,
    // and .tar is lost with the rest. An extension too long to keep is cut like other text.
    EXPECT_EQ (Updater::installerFileName ("https://h/" + longName + ".tar.gz"), juce::String::repeatedString ("n", 125) + ".gz");
    EXPECT_EQ (Updater::installerFileName ("https://h/" + longName + ".averyveryverylongextension").length(), 128);
    EXPECT_FALSE (Updater::installerFileName ("https://h/" + longName + ".averyveryverylongextension").endsWith ("extension"));
}

TEST_F (UpdaterFixture, JobsRunOnAWorkerAndOneAtATime)
{
    // Both are touched by the worker and by this thread, hence atomic. They are declared before
    // the updater and so destroyed after it, which keeps them alive for a worker still running at
    // an early return.
    std::atomic<bool> release { false };
    std::atomic<int> inside { 0 };
    auto updater = make (false);
    updater->check();
    ASSERT_TRUE (pumpUntil ([&] { return updater->getState() == Updater::State::Available; }));

    // The download waits inside the network until released; a check meanwhile does nothing.
    net.payload = installer;
    net.onProgress = [&] (int64_t)
    {
        ++inside;
        // Each call waits at most about 2000 times 5 ms, or 10 s, so a failed assertion that
        // returns early does not block the worker for good.
        for (int i = 0; i < 2000 && ! release.load(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        return true;
    };
    updater->download();
    EXPECT_EQ (updater->getState(), Updater::State::Downloading);
    ASSERT_TRUE (pumpUntil ([&] { return inside.load() > 0; }));
    updater->check();
    updater->download();
    EXPECT_EQ (net.fetches, 1);
    EXPECT_EQ (net.downloads, 1);
    release = true;
    ASSERT_TRUE (pumpUntil ([&] { return updater->getState() == Updater::State::Downloaded; }));

    // Cancelling goes back to the offer, with no message and no file.
    unlink (target().c_str());
    updater->check();
    ASSERT_TRUE (pumpUntil ([&] { return updater->getState() == Updater::State::Available; }));
    // The gate has to be closed before download(), or the transfer could finish before the stop is
    // requested.
    release = false;
    inside = 0;
    updater->download();
    ASSERT_TRUE (pumpUntil ([&] { return inside.load() > 0; }));
    updater->requestStop();
    release = true;
    ASSERT_TRUE (pumpUntil ([&] { return updater->getState() == Updater::State::Available; }));
    EXPECT_EQ (updater->getMessage(), "");
    EXPECT_FALSE (exists (target()));
}

TEST_F (UpdaterFixture, DestroyingTheUpdaterEndsARunningDownloadAndNoCompletionRunsAfterwards)
{
    std::atomic<int> inside { 0 };
    auto updater = make (false);
    updater->check();
    ASSERT_TRUE (pumpUntil ([&] { return updater->getState() == Updater::State::Available; }));
    net.payload = std::string (2000000, 'x'); // many blocks, so the stop is seen between them
    net.onProgress = [&] (int64_t)
    {
        ++inside;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
        return true;
    };
    updater->download();
    ASSERT_TRUE (pumpUntil ([&] { return inside.load() > 0; }));
    updater.reset(); // waits for the worker, which stops at its next block
    const int changesAtDestruction = changes;
    const int blocks = inside.load();
    // The condition is never true, so this pumps for its full time limit and gives a completion
    // left in the queue the chance to run and show up in the counter.
    pumpUntil ([] { return false; }, 20);
    EXPECT_EQ (changes, changesAtDestruction);
    EXPECT_LT (blocks, 2000);
}
} // namespace kt::test
