#pragma once

// Resource groups compiled into the program at build time. Each resource is known by an
// identifier made from its file name (every character other than a letter, a digit or an
// underscore becomes an underscore, and a leading digit gets an underscore in front, so
// "aliases.json" is "aliases_json"); the original file name stays available. The bank and
// the commands hold protected containers for openProtectedResource.
namespace BankData
{
extern const char* namedResourceList[];
extern const char* originalFilenames[];
extern const int namedResourceListSize;

// The bytes of a resource and their count, or null (and a count of 0) for an unknown name.
const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes);
// The file name recorded for a resource, or null for an unknown name.
const char* getNamedResourceOriginalFilename (const char* resourceNameUTF8);
} // namespace BankData

namespace CommandsData
{
extern const char* namedResourceList[];
extern const char* originalFilenames[];
extern const int namedResourceListSize;

const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes);
const char* getNamedResourceOriginalFilename (const char* resourceNameUTF8);
} // namespace CommandsData
