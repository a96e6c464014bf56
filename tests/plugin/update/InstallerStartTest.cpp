#include "UpdateTestSupport.h"

#include "plugin/UpdateSystem.h"

#include <fcntl.h>

namespace kt::test
{
namespace
{
// Replaces PATH for one test.
struct ScopedPath
{
    explicit ScopedPath (const std::string& value)
    {
        if (const char* old = std::getenv ("PATH"))
            saved = old;
        setenv ("PATH", value.c_str(), 1);
    }
    ~ScopedPath() { setenv ("PATH", saved.c_str(), 1); }
    std::string saved;
};

// A script that writes `text` and its first argument into `marker`.
std::string markerScript (const std::string& marker, const std::string& text, int exitCode = 0)
{
    return "#!/bin/sh\nprintf '%s|%s' '" + text + "' \"$1\" > '" + marker + "'\nexit " + std::to_string (exitCode) + "\n";
}

struct InstallerStart : public ::testing::Test
{
    TempFolder temp;
    std::string marker = temp / "marker";
    // Quote, dollar sign, semicolon and spaces: nothing of it may be read as shell syntax.
    std::string installer = temp / "it's $HOME; `x` setup.run";

    int openVerified (const std::string& path) { return open (path.c_str(), O_RDONLY | O_CLOEXEC); }
};
} // namespace

TEST_F (InstallerStart, AnExecutableInstallerRunsFromTheVerifiedDescriptor)
{
    writeFile (installer, markerScript (marker, "verified"), 0700);
    const int fd = openVerified (installer);
    ASSERT_GE (fd, 0);

    // The path now names other bytes; what runs is what was opened and checked.
    const std::string swapped = temp / "swapped";
    writeFile (swapped, markerScript (marker, "swapped"), 0700);
    ASSERT_EQ (rename (swapped.c_str(), installer.c_str()), 0);

    EXPECT_TRUE (openInstaller (installer, fd));
    close (fd);
    ASSERT_TRUE (waitForFile (marker));
    for (int i = 0; i < 100 && readFile (marker).empty(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    EXPECT_EQ (readFile (marker).substr (0, 9), "verified|");
}

TEST_F (InstallerStart, AnythingElseGoesToTheFirstOpenerThatWorksAsOneLiteralWord)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, int>> openers; // program name, its exit code
        const char* opened;                               // the one expected to write the marker
    };
    const std::vector<Case> cases {
        { "the desktop's opener", { { "xdg-open", 0 }, { "firefox", 0 } }, "xdg-open" },
        { "a browser after a failing opener", { { "xdg-open", 1 }, { "firefox", 0 } }, "firefox" },
    };
    writeFile (installer, "not a program", 0600);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const std::string bin = temp / ("bin-" + std::to_string (&c - cases.data()));
        mkdir (bin.c_str(), 0700);
        for (const auto& [name, code] : c.openers)
            writeFile (bin + "/" + name, code == 0 ? markerScript (marker, name) : "#!/bin/sh\nexit 1\n", 0700);
        unlink (marker.c_str());
        ScopedPath path (bin);
        const int fd = openVerified (installer);
        EXPECT_TRUE (openInstaller (installer, fd));
        close (fd);
        ASSERT_TRUE (waitForFile (marker));
        for (int i = 0; i < 100 && readFile (marker).empty(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        EXPECT_EQ (readFile (marker), std::string (c.opened) + "|" + installer);
    }
}

TEST_F (InstallerStart, ReportsFailureWhenNothingCouldBeStarted)
{
    const std::string emptyBin = temp / "empty-bin";
    mkdir (emptyBin.c_str(), 0700);
    ScopedPath path (emptyBin);

    // An executable file that is no program: the exec fails and that is reported.
    writeFile (installer, std::string ("\x7f" "ELF garbage", 12), 0700);
    int fd = openVerified (installer);
    EXPECT_FALSE (openInstaller (installer, fd));
    close (fd);

    EXPECT_FALSE (openInstaller ("", -1));
    EXPECT_FALSE (openInstaller (temp / "missing", -1));

    // A document with no opener on this system.
    if (access ("/etc/alternatives/x-www-browser", X_OK) != 0)
    {
        writeFile (installer, "not a program", 0600);
        fd = openVerified (installer);
        EXPECT_FALSE (openInstaller (installer, fd));
        close (fd);
    }
    EXPECT_FALSE (exists (marker));
}
} // namespace kt::test
