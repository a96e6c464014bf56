/*
 * Checks how a signed update manifest is read, how versions are compared and how a file is matched
 * against its manifest entry. The manifest tests build a body from lines, sign it with a fresh key
 * pair and hand the text, an HTTP status and a public key to readManifestText. The result is a
 * code plus the version, files and notes, which stay empty in the table's refused cases. The file
 * test writes real files to a temporary folder and passes them to fileMatchesEntry by path and by
 * descriptor.
 */
#include "UpdateTestSupport.h"

#include <fcntl.h>

namespace kt::test
{
namespace
{
// Must stay above the next two constants: they are computed from it at start-up, in the order of
// definition.
const std::string installer = "#!/bin/sh\necho installing\n";
const std::string goodFile = fileLine ("linux-x64", "https://127.0.0.1/marlin/setup.sh", installer);
const std::string hash = sha256Hex (installer);

std::string upper (std::string text)
{
    for (auto& c : text)
        c = (char) std::toupper ((unsigned char) c);
    return text;
}

struct ManifestCase
{
    const char* name;
    // A function rather than a string, because the signer is created inside the test and each text
    // has to be signed with its key.
    std::function<std::string (const Signer&)> text;
    ManifestCode code;
    // The HTTP status given to the reader; 0 stands for no answer at all.
    int32_t status = 200;
};

std::string signedLines (const Signer& s, const std::vector<std::string>& lines)
{
    return s.sign (manifestBody (lines));
}

// Pads a signed manifest with note lines to exactly `size` bytes.
std::string signedOfSize (const Signer& s, size_t size)
{
    // The signature line has the same length for any body, so signing once with an empty note
    // measures everything but the padding. That comes to 169 bytes, which leaves 65367 letters for
    // a size of 65536. A size below the fixed part would wrap round in the subtraction.
    const size_t fixed = s.sign (manifestBody ({ "version 2.0.0", "note " })).size();
    return s.sign (manifestBody ({ "version 2.0.0", "note " + std::string (size - fixed, 'x') }));
}
} // namespace

TEST (UpdateManifest, ReadsSignedManifestsAndRefusesAnyFaultWhole)
{
    const Signer signer;
    // Each row expects the code of the first check that fails. The 404 and 500 rows carry
    // well-signed texts, so the status decides before the content does. The rows with code line,
    // file or version are signed correctly, so they get past the signature and fail on what they
    // say. In the altered row, t[24] is the first digit of the version, after the 16-byte header
    // line and the word "version" with its space: 1.2.0 becomes 3.2.0.
    const std::vector<ManifestCase> cases {
        { "valid", [] (const Signer& s) { return signedLines (s, { "version 1.2.0", goodFile, "note First", "note " }); }, ManifestCode::ok },
        { "largest allowed size", [] (const Signer& s) { return signedOfSize (s, 65536); }, ManifestCode::ok },
        { "one byte over the limit", [] (const Signer& s) { return signedOfSize (s, 65537); }, ManifestCode::format },
        { "no manifest on the server", [] (const Signer& s) { return signedLines (s, { "version 1.2.0" }); }, ManifestCode::none, 404 },
        { "server error", [] (const Signer& s) { return signedLines (s, { "version 1.2.0" }); }, ManifestCode::network, 500 },
        { "no answer", [] (const Signer&) { return std::string(); }, ManifestCode::network, 0 },
        { "empty answer", [] (const Signer&) { return std::string(); }, ManifestCode::format },
        { "wrong header", [] (const Signer& s) { return s.sign ("MARLIN-UPDATE-2\nversion 1.2.0\n"); }, ManifestCode::format },
        { "no final line feed", [] (const Signer& s) { auto t = signedLines (s, { "version 1.2.0" }); t.pop_back(); return t; }, ManifestCode::format },
        { "no signature line", [] (const Signer&) { return manifestBody ({ "version 1.2.0" }); }, ManifestCode::format },
        { "line after the signature", [] (const Signer& s) { return signedLines (s, { "version 1.2.0" }) + "note late\n"; }, ManifestCode::signature },
        { "upper-case signature", [] (const Signer& s) {
              const std::string body = manifestBody ({ "version 1.2.0" });
              const std::string t = s.sign (body);
              // Skips the four characters of "sig " and takes the 128 hex digits of the 64-byte
              // signature. The bytes would be the same in either case, so this shows that capitals
              // are refused.
              return body + "sig " + upper (t.substr (body.size() + 4, 128)) + "\n"; }, ManifestCode::signature },
        { "one signed byte altered", [] (const Signer& s) { auto t = signedLines (s, { "version 1.2.0", goodFile }); t[24] = '3'; return t; }, ManifestCode::signature },
        { "signed with another key", [] (const Signer&) { return Signer().sign (manifestBody ({ "version 1.2.0" })); }, ManifestCode::signature },
        { "unknown key", [] (const Signer& s) { return signedLines (s, { "version 1.2.0", goodFile, "channel beta" }); }, ManifestCode::line },
        { "empty line", [] (const Signer& s) { return signedLines (s, { "version 1.2.0", "" }); }, ManifestCode::line },
        { "version with a letter", [] (const Signer& s) { return signedLines (s, { "version 1.2.0b" }); }, ManifestCode::line },
        { "carriage return kept in the line", [] (const Signer& s) { return signedLines (s, { "version 1.2.0\r" }); }, ManifestCode::line },
        { "empty version", [] (const Signer& s) { return signedLines (s, { "version" }); }, ManifestCode::line },
        { "two spaces in a file line", [] (const Signer& s) {
              return signedLines (s, { "version 1.2.0", "file linux-x64  https://h/a " + hash + " 10" }); }, ManifestCode::file },
        { "plain http", [] (const Signer& s) {
              return signedLines (s, { "version 1.2.0", "file linux-x64 http://h/a " + hash + " 10" }); }, ManifestCode::file },
        { "upper-case hash", [] (const Signer& s) {
              return signedLines (s, { "version 1.2.0", "file linux-x64 https://h/a " + upper (hash) + " 10" }); }, ManifestCode::file },
        { "short hash", [] (const Signer& s) {
              // Dropping the first digit leaves 63 of the 64 that a SHA-256 has.
              return signedLines (s, { "version 1.2.0", "file linux-x64 https://h/a " + hash.substr (1) + " 10" }); }, ManifestCode::file },
        { "size with a sign", [] (const Signer& s) {
              return signedLines (s, { "version 1.2.0", "file linux-x64 https://h/a " + hash + " -10" }); }, ManifestCode::file },
        { "size beyond 64 bits", [] (const Signer& s) {
              // This is 2 to the power 63, one more than the largest int64_t.
              return signedLines (s, { "version 1.2.0", "file linux-x64 https://h/a " + hash + " 9223372036854775808" }); }, ManifestCode::file },
        { "five words", [] (const Signer& s) {
              return signedLines (s, { "version 1.2.0", "file linux-x64 https://h/a " + hash + " 10 extra" }); }, ManifestCode::file },
        { "no version", [] (const Signer& s) { return signedLines (s, { goodFile, "note hello" }); }, ManifestCode::version },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto reading = readManifestText (c.status, c.text (signer), signer.key);
        // Comparing the names makes a failure print a readable code.
        EXPECT_STREQ (manifestCodeName (reading.code), manifestCodeName (c.code));
        // A fault must leave nothing usable behind, even when good lines came first: the row with
        // "channel beta" has a valid version and file line before it.
        if (c.code != ManifestCode::ok)
        {
            EXPECT_TRUE (reading.version.empty());
            EXPECT_TRUE (reading.files.empty());
            EXPECT_TRUE (reading.notes.empty());
        }
    }
}

// Repeated lines replace earlier ones by key, while notes add up. The inputs differ in URL, hash
// and size, so a mixture of the two linux-x64 lines would show.
TEST (UpdateManifest, KeepsTheLastVersionAndFileLineAndEveryNoteInOrder)
{
    const Signer signer;
    const std::string other = "#!/bin/sh\necho other\n";
    const auto reading = readManifestText (200,
                                           signer.sign (manifestBody ({ "version 1.0.2", "note a  b ", goodFile, "version 1.0.3",
                                                                        "note", fileLine ("linux-x64", "https://h/new.sh", other),
                                                                        fileLine ("mac", "https://h/mac.pkg", other) })),
                                           signer.key);
    ASSERT_EQ (reading.code, ManifestCode::ok);
    EXPECT_EQ (reading.version, "1.0.3");
    // The text after "note " is kept as it is, with its double and trailing spaces. A bare "note"
    // gives an empty note.
    EXPECT_EQ (reading.notes, (std::vector<std::string> { "a  b ", "" }));
    // Three file lines give two entries: the second linux-x64 line replaces the first, and mac is
    // kept beside it.
    ASSERT_EQ (reading.files.size(), 2u);
    EXPECT_EQ (reading.files.at ("linux-x64").url, "https://h/new.sh");
    EXPECT_EQ (reading.files.at ("linux-x64").sha256, sha256Hex (other));
    EXPECT_EQ (reading.files.at ("linux-x64").size, (int64_t) other.size());
}

TEST (UpdateManifest, AnAllZeroKeyAcceptsNothing)
{
    const Signer signer;
    const auto reading = readManifestText (200, signer.sign (manifestBody ({ "version 9.0" })), UpdateKey {});
    EXPECT_EQ (reading.code, ManifestCode::signature);
}

TEST (UpdateManifest, ComparesVersionsPartByPart)
{
    struct Case
    {
        const char* offered;
        const char* current;
        bool newer;
    };
    const Case cases[] = {
        { "1.0.10", "1.0.9", true },  { "1.0.9", "1.0.10", false }, { "1.0.1", "1.0.1.0", false },
        { "1.0.1.0", "1.0.1", false }, { "1.0.1.1", "1.0.1", true }, { "2", "1.9.9", true },
        { "1..2", "1.0.1", true },    { "01.0.2", "1.0.1", true },  { "1.0.1", "1.0.1", false },
        { "10000000000000000000000.0", "9999999999999999999999.9", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isNewerVersion (c.offered, c.current), c.newer) << c.offered << " vs " << c.current;
}

TEST (UpdateManifest, FileCheckNeedsTheExactSizeAndHash)
{
    TempFolder folder;
    const std::string bytes (70000, 'q'); // more than one read block
    const UpdateFileEntry entry { "https://h/f", sha256Hex (bytes), (int64_t) bytes.size() };
    std::string sameSize = bytes;
    // The difference is in the last byte, so a check that stopped after the first block would miss
    // it.
    sameSize[69999] = 'r';

    struct Case
    {
        const char* name;
        std::string content; // empty: no file at all
        UpdateFileEntry entry;
        bool matches;
    };
    const std::vector<Case> cases {
        { "exact", bytes, entry, true },
        { "one byte short", bytes.substr (1), entry, false },
        { "one byte more", bytes + "q", entry, false },
        { "same size, other bytes", sameSize, entry, false },
        { "missing", "", entry, false },
        { "hash in upper case", bytes, { entry.url, upper (entry.sha256), entry.size }, false },
    };
    // The flag is the stop request; false lets the check run to its end.
    const std::atomic<bool> running { false };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const std::string path = folder / "file";
        // Clears the file of the case before, so that the "missing" row really finds none.
        unlink (path.c_str());
        if (! c.content.empty())
            writeFile (path, c.content);
        EXPECT_EQ (fileMatchesEntry (path, c.entry, running), c.matches);
    }

    // A stop request ends the check as a failure; a descriptor is read from its start.
    writeFile (folder / "file", bytes);
    const std::atomic<bool> stopped { true };
    EXPECT_FALSE (fileMatchesEntry (folder / "file", entry, stopped));
    const int fd = open ((folder / "file").c_str(), O_RDONLY);
    ASSERT_GE (fd, 0);
    // Read from here, the file would give 69500 bytes instead of 70000 and fail to match, so a
    // pass shows that the check goes back to the start.
    ASSERT_EQ (lseek (fd, 500, SEEK_SET), 500);
    EXPECT_TRUE (fileMatchesEntry (fd, entry, running));
    close (fd);
}
} // namespace kt::test
