#pragma once

#include "plugin/UpdateManifest.h"
#include "plugin/Updater.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <sodium.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kt::test
{
// The framework's message loop for the whole program: the test thread is the message thread.
class UpdateMessageLoop : public ::testing::Environment
{
public:
    void SetUp() override { initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { initialiser.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

// Delivers posted messages until `done` holds or the number of rounds runs out.
inline bool pumpUntil (const std::function<bool()>& done, int rounds = 1000)
{
    for (int i = 0; i < rounds && ! done(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return done();
}

// A private temporary folder, removed with everything in it.
struct TempFolder
{
    TempFolder()
    {
        char name[] = "/tmp/marlin-update-test-XXXXXX";
        path = mkdtemp (name) != nullptr ? name : "";
        EXPECT_FALSE (path.empty());
    }
    ~TempFolder() { juce::File (path).deleteRecursively(); }
    std::string operator/ (const std::string& child) const { return path + "/" + child; }
    std::string path;
};

inline void writeFile (const std::string& path, const std::string& bytes, mode_t mode = 0600)
{
    {
        std::ofstream out (path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    chmod (path.c_str(), mode);
}

inline std::string readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return std::string ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
}

inline bool exists (const std::string& path)
{
    struct stat info {};
    return lstat (path.c_str(), &info) == 0;
}

// SHA-256 from libsodium, independent of the product's own.
inline std::string sha256Hex (const std::string& bytes)
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256 (digest, reinterpret_cast<const unsigned char*> (bytes.data()), bytes.size());
    return toLowerHex (digest, sizeof digest);
}

// A fresh Ed25519 key pair made by libsodium; signs manifest bodies.
struct Signer
{
    Signer()
    {
        EXPECT_GE (sodium_init(), 0);
        crypto_sign_keypair (key.data(), secret);
    }

    // `body` is everything up to and including the line feed before the signature line.
    std::string sign (const std::string& body) const
    {
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached (signature, nullptr, reinterpret_cast<const unsigned char*> (body.data()), body.size(), secret);
        return body + "sig " + toLowerHex (signature, sizeof signature) + "\n";
    }

    UpdateKey key {};
    unsigned char secret[crypto_sign_SECRETKEYBYTES] {};
};

// "MARLIN-UPDATE-1" and the given lines, each ended by a line feed.
inline std::string manifestBody (const std::vector<std::string>& lines)
{
    std::string body = std::string (manifestHeader) + "\n";
    for (const auto& line : lines)
        body += line + "\n";
    return body;
}

inline std::string fileLine (const std::string& platform, const std::string& url, const std::string& bytes)
{
    return "file " + platform + " " + url + " " + sha256Hex (bytes) + " " + std::to_string (bytes.size());
}

// Runs a program (no shell) and waits at most `limitMs` for it; its exit code, or -1.
inline int runProgram (const std::vector<std::string>& arguments, int limitMs = 60000,
                       const std::vector<std::string>& extraEnvironment = {})
{
    std::vector<char*> argv;
    for (const auto& a : arguments)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);
    std::vector<std::string> envStrings (extraEnvironment);
    for (char** e = environ; *e != nullptr; ++e)
        envStrings.emplace_back (*e);
    std::vector<char*> envp;
    for (auto& e : envStrings)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    pid_t pid = 0;
    if (posix_spawnp (&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    int status = 0;
    for (int waited = 0; waited <= limitMs; waited += 10)
    {
        if (waitpid (pid, &status, WNOHANG) == pid)
            return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    kill (pid, SIGKILL);
    waitpid (pid, &status, 0);
    return -1;
}

// Waits a bounded number of rounds for a file that a detached process writes.
inline bool waitForFile (const std::string& path, int rounds = 500)
{
    for (int i = 0; i < rounds && ! exists (path); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    return exists (path);
}

// Network functions that only count their calls and answer with fixed values.
struct FakeNetwork
{
    int fetches = 0, downloads = 0, opens = 0;
    int32_t status = 200;
    std::string manifest;
    std::string payload;         // what a download delivers
    juce::String openedFile;
    bool openResult = true;
    std::function<bool (int64_t)> onProgress; // called with each count before the caller's progress

    Updater::Network functions()
    {
        Updater::Network network;
        network.fetchText = [this] (const juce::String&, std::string& out)
        {
            ++fetches;
            out = manifest;
            return status;
        };
        network.downloadTo = [this] (const juce::String&, juce::OutputStream& out, int64_t expected,
                                     const std::function<bool (int64_t)>& progress)
        {
            ++downloads;
            int64_t total = 0;
            for (size_t at = 0; at < payload.size(); at += 1000)
            {
                const size_t n = std::min<size_t> (1000, payload.size() - at);
                total += (int64_t) n;
                if (total > expected || ! out.write (payload.data() + at, n))
                    return false;
                if ((onProgress && ! onProgress (total)) || ! progress (total))
                    return false;
            }
            return total == expected;
        };
        network.openFile = [this] (const juce::String& file, int)
        {
            ++opens;
            openedFile = file;
            return openResult;
        };
        return network;
    }
};
} // namespace kt::test
