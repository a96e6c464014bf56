// Build-time tool: seals resource files into protected containers and writes them as a
// C++ resource group (byte arrays with the lookups of plugin/ResourceGroups.h).
//
//   marlin_resource_sealer <GroupName> <output.cpp> [file...]
//
// The nonce of each container is derived from the resource's file name and contents, so
// the output is the same on every build of the same files.

#include "plugin/ResourceFormat.h"
#include "plugin/crypto/Blake2b.h"
#include "plugin/crypto/ChaCha20.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

struct Resource
{
    std::string identifier;
    std::string fileName;
    Bytes container;
};

std::string baseName (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    return slash == std::string::npos ? path : path.substr (slash + 1);
}

std::string makeIdentifier (const std::string& fileName)
{
    std::string id;
    for (const char c : fileName)
    {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        id += keep ? c : '_';
    }
    if (id.empty() || (id[0] >= '0' && id[0] <= '9'))
        id.insert (id.begin(), '_');
    return id;
}

bool readFile (const std::string& path, Bytes& out)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
        return false;
    out.assign (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
    return ! in.bad();
}

// The same construction as the reader's open, run forwards: encipher from block 1, then
// authenticate the header line and the cipher text with the key stream's block 0.
Bytes seal (const std::string& name, const Bytes& plain)
{
    using namespace kt::resources;

    Bytes container (kCipherOffset + plain.size());
    std::memcpy (container.data(), kHeaderLine, kHeaderSize);

    Bytes nonceInput (name.begin(), name.end());
    nonceInput.push_back (0);
    nonceInput.insert (nonceInput.end(), plain.begin(), plain.end());
    std::uint8_t* nonce = container.data() + kNonceOffset;
    kt::crypto::blake2b (nonce, kNonceSize, nonceInput.data(), nonceInput.size());

    std::uint8_t key[32];
    kt::resourceKey (key);
    std::uint8_t subkey[32];
    kt::crypto::hchacha20 (subkey, key, nonce);
    kt::cryptoWipe (key, sizeof (key));

    const std::uint8_t* shortNonce = nonce + 16;
    kt::crypto::chacha20Xor (container.data() + kCipherOffset, plain.data(), plain.size(), subkey, shortNonce, 1);
    std::uint8_t block[64];
    kt::crypto::chacha20Block (block, subkey, shortNonce, 0);
    kt::crypto::aeadMac (container.data() + kTagOffset, block, container.data(), kHeaderSize,
                         container.data() + kCipherOffset, plain.size());
    kt::cryptoWipe (block, sizeof (block));
    kt::cryptoWipe (subkey, sizeof (subkey));
    return container;
}

std::string cString (const std::string& s)
{
    std::string out = "\"";
    for (const char c : s)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        if ((unsigned char) c < 0x20 || (unsigned char) c > 0x7e)
        {
            char buffer[8];
            std::snprintf (buffer, sizeof (buffer), "\\%03o", (unsigned char) c);
            out += buffer;
        }
        else
        {
            out += c;
        }
    }
    return out + "\"";
}

std::string writeGroup (const std::string& group, const std::vector<Resource>& resources)
{
    std::ostringstream out;
    out << "// Generated at build time by marlin_resource_sealer. Do not edit.\n\n"
        << "#include \"plugin/ResourceGroups.h\"\n\n#include <cstring>\n\n"
        << "namespace " << group << "\n{\nnamespace\n{\n";
    for (std::size_t i = 0; i < resources.size(); ++i)
    {
        out << "const unsigned char data" << i << "[] = {";
        const Bytes& bytes = resources[i].container;
        for (std::size_t b = 0; b < bytes.size(); ++b)
            out << (b % 24 == 0 ? "\n    " : "") << (int) bytes[b] << ",";
        out << "\n};\n\n";
    }
    out << "struct Entry\n{\n    const char* name;\n    const char* file;\n    const unsigned char* data;\n"
        << "    int size;\n};\n\n";
    out << "const Entry entries[] = {\n";
    for (std::size_t i = 0; i < resources.size(); ++i)
        out << "    { " << cString (resources[i].identifier) << ", " << cString (resources[i].fileName) << ", data"
            << i << ", " << resources[i].container.size() << " },\n";
    out << "    { nullptr, nullptr, nullptr, 0 },\n};\n";
    out << "} // namespace\n\n";

    out << "const char* namedResourceList[] = {\n";
    for (const auto& r : resources)
        out << "    " << cString (r.identifier) << ",\n";
    out << "    nullptr,\n};\n\n";
    out << "const char* originalFilenames[] = {\n";
    for (const auto& r : resources)
        out << "    " << cString (r.fileName) << ",\n";
    out << "    nullptr,\n};\n\n";
    out << "extern const int namedResourceListSize; // external linkage even without the group's header\n"
        << "const int namedResourceListSize = " << resources.size() << ";\n\n";

    out << "const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes)\n{\n"
        << "    for (const Entry* e = entries; resourceNameUTF8 != nullptr && e->name != nullptr; ++e)\n"
        << "    {\n        if (std::strcmp (e->name, resourceNameUTF8) == 0)\n        {\n"
        << "            dataSizeInBytes = e->size;\n"
        << "            return reinterpret_cast<const char*> (e->data);\n        }\n    }\n"
        << "    dataSizeInBytes = 0;\n    return nullptr;\n}\n\n";
    out << "const char* getNamedResourceOriginalFilename (const char* resourceNameUTF8)\n{\n"
        << "    for (const Entry* e = entries; resourceNameUTF8 != nullptr && e->name != nullptr; ++e)\n"
        << "        if (std::strcmp (e->name, resourceNameUTF8) == 0)\n"
        << "            return e->file;\n"
        << "    return nullptr;\n}\n";
    out << "} // namespace " << group << "\n";
    return out.str();
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s <GroupName> <output.cpp> [file...]\n", argv[0]);
        return 2;
    }
    const std::string group = argv[1];
    const std::string outputPath = argv[2];

    std::vector<std::string> paths (argv + 3, argv + argc);
    std::sort (paths.begin(), paths.end(),
               [] (const std::string& a, const std::string& b) { return baseName (a) < baseName (b); });

    std::vector<Resource> resources;
    std::set<std::string> used;
    for (const auto& path : paths)
    {
        Bytes plain;
        if (! readFile (path, plain))
        {
            std::fprintf (stderr, "marlin_resource_sealer: cannot read %s\n", path.c_str());
            return 1;
        }
        if (plain.size() > (std::size_t) 0x7fffffff - kt::resources::kCipherOffset)
        {
            std::fprintf (stderr, "marlin_resource_sealer: %s is too large\n", path.c_str());
            return 1;
        }
        Resource r;
        r.fileName = baseName (path);
        r.identifier = makeIdentifier (r.fileName);
        for (int n = 2; used.count (r.identifier) != 0; ++n)
            r.identifier = makeIdentifier (r.fileName) + "_" + std::to_string (n);
        used.insert (r.identifier);
        r.container = seal (r.fileName, plain);
        kt::cryptoWipe (plain.data(), plain.size());
        resources.push_back (std::move (r));
    }

    const std::string text = writeGroup (group, resources);
    Bytes existing;
    if (readFile (outputPath, existing) && std::string (existing.begin(), existing.end()) == text)
        return 0; // unchanged: keep the time stamp so nothing recompiles

    const std::string temporary = outputPath + ".tmp";
    {
        std::ofstream out (temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (! out)
        {
            std::fprintf (stderr, "marlin_resource_sealer: cannot write %s\n", temporary.c_str());
            return 1;
        }
    }
    if (std::rename (temporary.c_str(), outputPath.c_str()) != 0)
    {
        std::fprintf (stderr, "marlin_resource_sealer: cannot write %s\n", outputPath.c_str());
        return 1;
    }
    return 0;
}
