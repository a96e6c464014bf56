#include "plugin/ProtectedResource.h"
#include "plugin/ResourceGroups.h"

#include <gtest/gtest.h>

namespace
{
// The assistant's vocabulary is sealed into the program at build time: each resource must
// open to exactly the file it was sealed from, so the assistant reads what the tests check.
TEST (CommandsResources, SealedFilesOpenToThePlainFiles)
{
    const std::pair<const char*, const char*> resources[] = {
        { "language_json", "language.json" },
        { "marlin_json", "marlin.json" },
        { "real_words_txt", "real_words.txt" },
    };
    const auto folder = juce::File (MARLIN_BANK_DIR).getSiblingFile ("commands");
    EXPECT_EQ (CommandsData::namedResourceListSize, (int) std::size (resources));
    for (const auto& [identifier, fileName] : resources)
    {
        int size = 0;
        const char* data = CommandsData::getNamedResource (identifier, size);
        ASSERT_NE (data, nullptr) << identifier;
        EXPECT_STREQ (CommandsData::getNamedResourceOriginalFilename (identifier), fileName);
        const auto plain = folder.getChildFile (fileName).loadFileAsString();
        ASSERT_TRUE (plain.isNotEmpty()) << fileName;
        EXPECT_TRUE (kt::openProtectedResource (data, size) == plain) << fileName;
    }
}
} // namespace
