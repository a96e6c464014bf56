#include "plugin/UpdateSystem.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kt
{
namespace
{
constexpr int timeoutMs = 10000;
constexpr int redirectLimit = 5;

std::unique_ptr<juce::InputStream> openUrl (const juce::String& url, int& status)
{
    status = 0;
    return juce::URL (url).createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                  .withConnectionTimeoutMs (timeoutMs)
                                                  .withNumRedirectsToFollow (redirectLimit)
                                                  .withStatusCode (&status));
}

juce::String folderSentence (const juce::String& folder, const char* reason)
{
    return "The download folder \"" + folder + "\" " + reason + ", so nothing was downloaded.";
}

// Resolves a program name as the shell would: an absolute path as it is, else the first
// executable of that name along PATH. Empty when there is none.
std::string findProgram (const std::string& name)
{
    if (name.find ('/') != std::string::npos)
        return access (name.c_str(), X_OK) == 0 ? name : std::string();
    const char* pathVariable = std::getenv ("PATH");
    const std::string path = pathVariable != nullptr ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= path.size())
    {
        size_t end = path.find (':', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string folder = end > start ? path.substr (start, end - start) : ".";
        const std::string candidate = folder + "/" + name;
        struct stat info {};
        if (stat (candidate.c_str(), &info) == 0 && S_ISREG (info.st_mode) && access (candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

// Starts a detached process in a new session: a child forks the process that runs the
// program and ends at once, so nothing is left for the host to reap. `execFd` >= 0 runs the
// program from that descriptor, otherwise `argv[0]` is the program's path. True when the
// program itself was started (its exec succeeded); everything is prepared before the fork,
// since the child of a threaded process may only make async-signal-safe calls.
bool startDetached (const std::vector<std::string>& arguments, int execFd)
{
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));
    argv.push_back (nullptr);

    int status[2];
    if (pipe2 (status, O_CLOEXEC) != 0)
        return false;

    const pid_t child = fork();
    if (child == 0)
    {
        const pid_t grandchild = fork();
        if (grandchild != 0)
        {
            if (grandchild < 0)
            {
                const int error = errno;
                [[maybe_unused]] auto written = write (status[1], &error, sizeof error);
            }
            _exit (0);
        }
        setsid();
        sigset_t none;
        sigemptyset (&none);
        sigprocmask (SIG_SETMASK, &none, nullptr);
        signal (SIGPIPE, SIG_DFL);
        if (execFd >= 0)
        {
            // A script reads itself back through /dev/fd/N, so the descriptor must survive.
            fcntl (execFd, F_SETFD, 0);
            fexecve (execFd, argv.data(), environ);
        }
        else
        {
            execv (argv[0], argv.data());
        }
        const int error = errno;
        [[maybe_unused]] auto written = write (status[1], &error, sizeof error);
        _exit (127);
    }
    close (status[1]);
    if (child < 0)
    {
        close (status[0]);
        return false;
    }
    while (waitpid (child, nullptr, 0) < 0 && errno == EINTR)
    {
    }
    // End of file: the exec closed the last copy of the writing end.
    int error = 0;
    ssize_t got;
    do
        got = read (status[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    close (status[0]);
    return got == 0;
}
} // namespace

juce::String defaultUpdateFolder()
{
    const char* tmp = std::getenv ("TMPDIR");
    const juce::String base = tmp != nullptr && tmp[0] == '/' ? juce::String::fromUTF8 (tmp) : juce::String ("/tmp");
    return juce::File (base).getChildFile ("MARLIN update-" + juce::String ((int) geteuid())).getFullPathName();
}

juce::String preparePrivateFolder (const juce::String& folder)
{
    if (! juce::File::isAbsolutePath (folder))
        return folderSentence (folder, "is not a full path");
    const juce::File dir (folder);
    const std::string path = dir.getFullPathName().toStdString();
    if (! dir.getParentDirectory().isDirectory())
        dir.getParentDirectory().createDirectory();
    if (mkdir (path.c_str(), 0700) == 0)
        chmod (path.c_str(), 0700); // whatever the umask took away
    else if (errno != EEXIST)
        return folderSentence (folder, "could not be created");

    // lstat: a link named like the folder is refused, never followed.
    struct stat info {};
    if (lstat (path.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode))
        return folderSentence (folder, "is not a folder");
    if (info.st_uid != geteuid())
        return folderSentence (folder, "belongs to another user");
    if ((info.st_mode & 077) != 0)
        return folderSentence (folder, "can be opened by other users");
    return {};
}

bool openInstaller (const juce::String& file, int verifiedFd)
{
    if (file.isEmpty() || ! juce::File (file).existsAsFile())
        return false;
    const std::string path = file.toStdString();

    struct stat info {};
    if (verifiedFd >= 0 && fstat (verifiedFd, &info) == 0 && S_ISREG (info.st_mode) && (info.st_mode & 0111) != 0)
        return startDetached ({ path }, verifiedFd);

    // Not a program: the desktop's opener or a browser opens it. The path is handed over as
    // an argument of the shell, never as part of its command text.
    static const std::array<const char*, 8> openers { "xdg-open", "/etc/alternatives/x-www-browser", "firefox", "mozilla",
                                                      "google-chrome", "chromium-browser", "opera", "konqueror" };
    std::vector<std::string> arguments { "/bin/sh", "-c", "file=$1; shift; for opener do \"$opener\" \"$file\" && exit 0; done; exit 1",
                                         "sh", path };
    for (const char* opener : openers)
        if (const auto found = findProgram (opener); ! found.empty())
            arguments.push_back (found);
    if (arguments.size() == 5)
        return false; // nothing on this system could open it
    return startDetached (arguments, -1);
}

int32_t fetchUpdateText (const juce::String& url, std::string& out)
{
    int status = 0;
    const auto stream = openUrl (url, status);
    if (stream == nullptr)
        return status;
    // One byte more than a manifest may have tells a long answer from one of the largest size.
    constexpr size_t limit = 65537;
    std::string text (limit, '\0');
    size_t total = 0;
    while (total < limit)
    {
        const int got = stream->read (text.data() + total, (int) (limit - total));
        if (got <= 0)
            break;
        total += (size_t) got;
    }
    if (total < limit)
        out.assign (text.data(), total);
    return status;
}

bool downloadUpdateFile (const juce::String& url, juce::OutputStream& out, int64_t expectedSize,
                         const std::function<bool (int64_t)>& progress)
{
    int status = 0;
    const auto stream = openUrl (url, status);
    if (stream == nullptr)
        return false;
    std::vector<char> buffer (65536);
    int64_t total = 0;
    while (! stream->isExhausted())
    {
        const int got = stream->read (buffer.data(), (int) buffer.size());
        if (got <= 0)
            break;
        total += got;
        if (total > expectedSize || ! out.write (buffer.data(), (size_t) got))
            return false;
        if (! progress (total))
            return false;
    }
    return total == expectedSize;
}
} // namespace kt
