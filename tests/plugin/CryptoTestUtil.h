#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Helpers for the crypto tests: hex, random buffers and the vector files in tests/data/crypto.
namespace kt::test::crypto
{
using Bytes = std::vector<std::uint8_t>;

inline Bytes fromHex (const std::string& hex)
{
    auto nibble = [] (char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        ADD_FAILURE() << "bad hex character " << c;
        return 0;
    };
    EXPECT_EQ (hex.size() % 2, 0u) << hex;
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back ((std::uint8_t) (nibble (hex[i]) * 16 + nibble (hex[i + 1])));
    return out;
}

inline std::string toHex (const std::uint8_t* data, std::size_t size)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i)
    {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

inline std::string toHex (const Bytes& b) { return toHex (b.data(), b.size()); }

// One record of a vector file: "key = value" lines, records separated by blank lines,
// "#" starts a comment line.
struct Record
{
    std::map<std::string, std::string> fields;
    int line = 0;

    bool has (const std::string& k) const { return fields.count (k) != 0; }
    const std::string& get (const std::string& k) const
    {
        static const std::string empty;
        auto it = fields.find (k);
        if (it == fields.end())
        {
            ADD_FAILURE() << "record at line " << line << " has no " << k;
            return empty;
        }
        return it->second;
    }
    Bytes hex (const std::string& k) const { return fromHex (get (k)); }

    // The message of a record: "msg" (hex), "text" (ASCII, \n for a line feed),
    // "zeros" (a count of zero bytes) or "byte" repeated "count" times.
    Bytes message() const
    {
        if (has ("msg"))
            return hex ("msg");
        if (has ("zeros"))
            return Bytes ((std::size_t) std::stoul (get ("zeros")), 0);
        if (has ("byte"))
            return Bytes ((std::size_t) std::stoul (get ("count")), fromHex (get ("byte")).at (0));
        const std::string& t = get ("text");
        Bytes out;
        for (std::size_t i = 0; i < t.size(); ++i)
        {
            if (t[i] == '\\' && i + 1 < t.size() && t[i + 1] == 'n')
            {
                out.push_back ('\n');
                ++i;
            }
            else
            {
                out.push_back ((std::uint8_t) t[i]);
            }
        }
        return out;
    }
};

inline std::vector<Record> readVectors (const std::string& name)
{
    const std::string path = std::string (MARLIN_TEST_DATA_DIR) + "/crypto/" + name;
    std::ifstream in (path);
    EXPECT_TRUE (in.good()) << "cannot open " << path;
    std::vector<Record> records;
    Record current;
    std::string line;
    int number = 0;
    while (std::getline (in, line))
    {
        ++number;
        if (! line.empty() && line[0] == '#')
            continue;
        if (line.empty())
        {
            if (! current.fields.empty())
                records.push_back (current);
            current = {};
            continue;
        }
        const auto eq = line.find (" =");
        if (eq == std::string::npos)
        {
            ADD_FAILURE() << path << ":" << number << ": not a field";
            continue;
        }
        if (current.fields.empty())
            current.line = number;
        std::string value = line.substr (eq + 2);
        if (! value.empty() && value[0] == ' ')
            value.erase (0, 1);
        current.fields[line.substr (0, eq)] = value;
    }
    if (! current.fields.empty())
        records.push_back (current);
    EXPECT_FALSE (records.empty()) << path;
    return records;
}

// A pointer that is never null, for libsodium calls on empty buffers.
inline const std::uint8_t* ptr (const Bytes& b)
{
    static const std::uint8_t none = 0;
    return b.empty() ? &none : b.data();
}

inline std::uint8_t* ptr (Bytes& b)
{
    static std::uint8_t none = 0;
    return b.empty() ? &none : b.data();
}

inline Bytes randomBytes (std::mt19937_64& rng, std::size_t n)
{
    Bytes out (n);
    for (auto& b : out)
        b = (std::uint8_t) rng();
    return out;
}

// A length drawn so that short, block-sized and multi-block inputs all come up often.
inline std::size_t randomLength (std::mt19937_64& rng, std::size_t max)
{
    switch (rng() % 4)
    {
        case 0: return rng() % 20;
        case 1: return (rng() % 9) * 16 + rng() % 3;        // near multiples of 16
        case 2: return (rng() % 5) * 64 + (rng() % 3);         // near multiples of 64
        default: return rng() % (max + 1);
    }
}
} // namespace kt::test::crypto
