#include "UpdateTestSupport.h"

#include <climits>
#include <poll.h>

// The updater against a real HTTPS server on a loopback port, with the system network
// functions: the framework's URL streams over curl, and the real start of the installer.
//
// curl trusts only the system's certificate bundle and reads no setting of its own from the
// environment, so the checks run in a child of this test that has its own view of the files:
// a user and mount namespace in which the test's certificate authority is bound over the
// system bundle. Nothing outside that child sees the change.

namespace kt::test
{
namespace
{
constexpr const char* systemBundle = "/etc/ssl/certs/ca-certificates.crt";
constexpr const char* tlsDirVariable = "MARLIN_UPDATE_TEST_TLS_DIR";
const std::string platform = "linux-x64";

std::string programPath (const std::vector<std::string>& candidates)
{
    for (const auto& c : candidates)
    {
        if (c.find ('/') != std::string::npos)
        {
            if (access (c.c_str(), X_OK) == 0)
                return c;
            continue;
        }
        if (runProgram ({ "/bin/sh", "-c", "command -v \"$1\" >/dev/null", "sh", c }, 10000) == 0)
            return c;
    }
    return {};
}

std::string selfPath()
{
    char buffer[PATH_MAX] {};
    const ssize_t n = readlink ("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string (buffer, (size_t) n) : std::string();
}

// A certificate authority and a certificate for 127.0.0.1 signed by it, made with openssl.
bool makeCertificates (const std::string& dir)
{
    writeFile (dir + "/server.ext", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    const std::vector<std::vector<std::string>> steps {
        { "openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
          dir + "/ca.key", "-out", dir + "/ca.pem", "-days", "2", "-subj", "/CN=Update test authority", "-addext",
          "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign" },
        { "openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
          dir + "/server.key", "-out", dir + "/server.csr", "-subj", "/CN=127.0.0.1" },
        { "openssl", "x509", "-req", "-in", dir + "/server.csr", "-CA", dir + "/ca.pem", "-CAkey", dir + "/ca.key",
          "-CAcreateserial", "-out", dir + "/server.pem", "-days", "2", "-extfile", dir + "/server.ext" },
    };
    for (const auto& step : steps)
        if (runProgram (step) != 0)
            return false;
    return true;
}

// The test's HTTPS server: files of one folder under three paths. "/plain/NAME" sends the
// file; "/truncate/NAME" announces it whole, sends half and closes; "/stall/NAME" announces
// it whole, sends half and then nothing for up to a minute. Anything else is 404.
const char* const serverScript = R"PY(
import http.server, os, ssl, sys, time
root, cert, key = sys.argv[1:4]

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def do_GET(self):
        mode, _, name = self.path.split("?")[0].lstrip("/").partition("/")
        full = os.path.join(root, name)
        if mode not in ("plain", "truncate", "stall") or "/" in name or not os.path.isfile(full):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        data = open(full, "rb").read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if mode == "plain":
            self.wfile.write(data)
            return
        self.wfile.write(data[:len(data) // 2])
        self.wfile.flush()
        if mode == "stall":
            for _ in range(600):
                time.sleep(0.1)
        self.close_connection = True

class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

class HttpsServer
{
public:
    HttpsServer (const std::string& python, const std::string& dir)
    {
        writeFile (dir + "/server.py", serverScript);
        int out[2];
        if (pipe (out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, out[1], 1);
        posix_spawn_file_actions_addclose (&actions, out[0]);
        const std::vector<std::string> args { python, dir + "/server.py", dir + "/www", dir + "/server.pem", dir + "/server.key" };
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);
        if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = 0;
        posix_spawn_file_actions_destroy (&actions);
        close (out[1]);

        // The port is the server's first line; wait for it a bounded time.
        std::string line;
        pollfd p { out[0], POLLIN, 0 };
        while (pid != 0 && line.find ('\n') == std::string::npos && poll (&p, 1, 15000) > 0)
        {
            char c[64];
            const ssize_t n = read (out[0], c, sizeof c);
            if (n <= 0)
                break;
            line.append (c, (size_t) n);
        }
        close (out[0]);
        port = std::atoi (line.c_str());
    }

    ~HttpsServer()
    {
        if (pid <= 0)
            return;
        kill (pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 300 && waitpid (pid, &status, WNOHANG) != pid; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        if (kill (pid, 0) == 0)
        {
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
        }
    }

    std::string url (const std::string& mode, const std::string& name) const
    {
        return "https://127.0.0.1:" + std::to_string (port) + "/" + mode + "/" + name;
    }

    pid_t pid = 0;
    int port = 0;
};
} // namespace

// Prepares the certificates and runs the checks below in a child with the test authority
// trusted. Skipped where the tools or user namespaces are not available.
TEST (UpdaterOverHttps, GenuineUpdatesInstallAndEveryFaultEndsWithNothingStarted)
{
    if (std::getenv (tlsDirVariable) != nullptr)
        GTEST_SKIP() << "this is the child run";
    if (programPath ({ "openssl" }).empty() || programPath ({ "/usr/bin/python3", "python3" }).empty()
        || programPath ({ "unshare" }).empty() || access (systemBundle, R_OK) != 0)
        GTEST_SKIP() << "needs openssl, python3, unshare and " << systemBundle;
    if (runProgram ({ "unshare", "-rm", "true" }) != 0)
        GTEST_SKIP() << "user namespaces are not available here";

    TempFolder tls;
    ASSERT_TRUE (makeCertificates (tls.path));
    const int code = runProgram ({ "unshare", "-rm", "/bin/sh", "-c",
                                   "mount --bind \"$1\" \"$2\" && exec \"$3\" --gtest_filter='UpdaterHttpsInside.*'", "sh",
                                   tls / "ca.pem", systemBundle, selfPath() },
                                 300000, { std::string (tlsDirVariable) + "=" + tls.path });
    EXPECT_EQ (code, 0) << "the checks over HTTPS failed; their output is above";
}

namespace
{
// Hands every byte on to the download's file and counts them: what reaches the disk.
class CountingStream : public juce::OutputStream
{
public:
    CountingStream (juce::OutputStream& file, int64_t& count) : target (file), written (count) {}
    void flush() override { target.flush(); }
    bool setPosition (juce::int64 position) override { return target.setPosition (position); }
    juce::int64 getPosition() override { return target.getPosition(); }
    bool write (const void* data, size_t bytes) override
    {
        written += (int64_t) bytes;
        return target.write (data, bytes);
    }

private:
    juce::OutputStream& target;
    int64_t& written;
};

// Runs inside the child: one server for all cases.
struct UpdaterHttpsInside : public ::testing::Test
{
    static void SetUpTestSuite()
    {
        if (const char* dir = std::getenv (tlsDirVariable))
        {
            tlsDir = dir;
            mkdir ((tlsDir + "/www").c_str(), 0700);
            server = new HttpsServer (programPath ({ "/usr/bin/python3", "python3" }), tlsDir);
        }
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        if (server == nullptr)
            GTEST_SKIP() << "runs only in the child of UpdaterOverHttps";
        ASSERT_GT (server->port, 0) << "the HTTPS server did not start";

        // The desktop's opener of this test runs the installer it is handed, and logs that it
        // was asked.
        const std::string bin = temp / "bin";
        mkdir (bin.c_str(), 0700);
        writeFile (bin + "/xdg-open", "#!/bin/sh\necho \"$1\" >> '" + openerLog + "'\nexec /bin/sh \"$1\"\n", 0700);
        if (const char* old = std::getenv ("PATH"))
            savedPath = old;
        setenv ("PATH", (bin + ":" + savedPath).c_str(), 1);
    }
    void TearDown() override
    {
        if (! savedPath.empty())
            setenv ("PATH", savedPath.c_str(), 1);
    }

    void serve (const std::string& name, const std::string& bytes) { writeFile (tlsDir + "/www/" + name, bytes); }

    std::unique_ptr<Updater> make (const std::string& manifestName, const std::string& manifestMode = "plain")
    {
        Updater::Config config;
        config.verificationKey = signer.key;
        config.manifestUrl = server->url (manifestMode, manifestName);
        config.platform = platform;
        config.currentVersion = "1.0.9";
        config.downloadFolder = temp / "downloads";
        config.runInline = true;
        // The system's download, through a count of the bytes it writes.
        written = 0;
        config.network.downloadTo = [this] (const juce::String& url, juce::OutputStream& out, int64_t expectedSize,
                                            const std::function<bool (int64_t)>& progress)
        {
            CountingStream counted (out, written);
            return Updater::systemNetwork().downloadTo (url, counted, expectedSize, progress);
        };
        return std::make_unique<Updater> (std::move (config));
    }

    static inline std::string tlsDir;
    static inline HttpsServer* server = nullptr;
    Signer signer;
    TempFolder temp;
    std::string marker = temp / "installed";
    std::string openerLog = temp / "opener.log";
    std::string savedPath;
    int64_t written = 0;
};
} // namespace

TEST_F (UpdaterHttpsInside, EachFaultEndsInItsStateAndMessageAndOnlyAGenuineInstallerRuns)
{
    const std::string installer = "#!/bin/sh\necho installed > '" + marker + "'\n" + std::string (300000, '#') + "\n";
    std::string tampered = installer;
    tampered[installer.size() - 2] = '!';
    // A server that sends more than the manifest lists: the listed bytes are a genuine
    // installer's start, followed by 1 MiB more.
    constexpr size_t listedSize = 1000;
    const std::string longer = installer.substr (0, listedSize) + std::string (1 << 20, '#');
    serve ("MARLIN-setup.sh", installer);
    serve ("tampered.sh", tampered);
    serve ("longer.sh", longer);

    const auto manifestListing = [&] (const std::string& mode, const std::string& name, const std::string& listed)
    {
        return signer.sign (manifestBody ({ "version 1.0.10", "note Test release",
                                            "file " + platform + " " + server->url (mode, name) + " " + sha256Hex (listed) + " "
                                                + std::to_string (listed.size()) }));
    };
    const auto manifestFor = [&] (const std::string& mode, const std::string& name) { return manifestListing (mode, name, installer); };
    const auto signedPart = [] (const std::string& manifest) { return manifest.substr (0, manifest.find ("\nsig ") + 1); };
    // Padded with a note line to an exact size, signed.
    const auto manifestOfSize = [&] (size_t size)
    {
        const std::string fixed = manifestFor ("plain", "MARLIN-setup.sh");
        return signer.sign (signedPart (fixed) + "note " + std::string (size - fixed.size() - 6, 'x') + "\n");
    };

    struct Case
    {
        const char* name;
        std::string manifest; // empty: none on the server
        Updater::State afterCheck;
        Updater::State afterDownload;
        const char* message;
        const char* manifestMode = "plain"; // how the server sends the manifest itself
    };
    const std::vector<Case> cases {
        { "no manifest on the server", "", Updater::State::UpToDate, Updater::State::UpToDate, "" },
        { "bad signature", Signer().sign (signedPart (manifestFor ("plain", "MARLIN-setup.sh"))),
          Updater::State::Failed, Updater::State::Failed, Updater::notVerifiedMessage },
        { "65,537-byte manifest", manifestOfSize (65537), Updater::State::Failed, Updater::State::Failed, Updater::notVerifiedMessage },
        { "tampered installer", manifestFor ("plain", "tampered.sh"), Updater::State::Available, Updater::State::Failed,
          Updater::downloadNotVerifiedMessage },
        { "truncated download", manifestFor ("truncate", "MARLIN-setup.sh"), Updater::State::Available, Updater::State::Failed,
          Updater::notFinishedMessage },
        { "stalled server", manifestFor ("stall", "MARLIN-setup.sh"), Updater::State::Available, Updater::State::Failed,
          Updater::notFinishedMessage },
        { "longer than listed", manifestListing ("plain", "longer.sh", longer.substr (0, listedSize)), Updater::State::Available,
          Updater::State::Failed, Updater::notFinishedMessage },
        // Half the manifest, then silence: the check gives up on the slow answer and trusts none of it.
        { "manifest server stalls", manifestFor ("plain", "MARLIN-setup.sh"), Updater::State::Failed, Updater::State::Failed,
          Updater::notVerifiedMessage, "stall" },
    };
    ASSERT_EQ (manifestOfSize (65537).size(), 65537u);

    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const std::string name = "update-" + std::to_string (n++) + ".txt";
        if (! c.manifest.empty())
            serve (name, c.manifest);
        auto updater = make (name, c.manifestMode);
        updater->check();
        EXPECT_EQ (updater->getState(), c.afterCheck) << updater->getMessage();
        updater->download();
        updater->install();
        EXPECT_EQ (updater->getState(), c.afterDownload);
        EXPECT_EQ (updater->getMessage(), c.message);
        EXPECT_FALSE (updater->wasInstallerOpened());
        // Never more written than the manifest lists, give or take a small margin.
        EXPECT_LE (written, updater->getExpectedSize() + 4096);
        // Nothing kept, nothing started.
        EXPECT_FALSE (exists (temp / "downloads/MARLIN-setup.sh"));
        EXPECT_FALSE (exists (temp / "downloads/tampered.sh"));
        EXPECT_FALSE (exists (temp / "downloads/longer.sh"));
        EXPECT_FALSE (exists (openerLog));
        EXPECT_FALSE (exists (marker));
    }

    // The largest manifest allowed, listing the genuine installer: downloaded over HTTPS,
    // verified on its real bytes, and started.
    serve ("largest.txt", manifestOfSize (65536));
    auto updater = make ("largest.txt");
    updater->check();
    ASSERT_EQ (updater->getState(), Updater::State::Available) << updater->getMessage();
    EXPECT_EQ (updater->getAvailableVersion(), "1.0.10");
    updater->download();
    ASSERT_EQ (updater->getState(), Updater::State::Downloaded) << updater->getMessage();
    EXPECT_EQ (updater->getProgressBytes(), (int64_t) installer.size());
    EXPECT_EQ (written, (int64_t) installer.size());
    EXPECT_EQ (readFile (updater->getDownloadedFile().toStdString()), installer);
    updater->install();
    EXPECT_TRUE (updater->wasInstallerOpened());
    EXPECT_EQ (updater->getMessage(), "");
    EXPECT_TRUE (waitForFile (marker));
}
} // namespace kt::test
