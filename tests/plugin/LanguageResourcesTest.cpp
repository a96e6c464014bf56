/*
 * Tests that a sealed resource group hands out its texts by file name through a callback, and
 * wipes each text once the callback returns. The expected texts come from the plain fixture files
 * on disk.
 */
#include "plugin/LanguageResources.h"

#include <gtest/gtest.h>

// The fixture group sealed at build time from tests/data/resources.
namespace TestResourceData
{
extern const char* namedResourceList[];
extern const char* originalFilenames[];
extern const int namedResourceListSize;
const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes);
} // namespace TestResourceData

namespace kt
{
namespace
{
SealedResourceGroup fixtureGroup()
{
    // The values are matched by position, so their order has to follow the fields of
    // SealedResourceGroup.
    return { TestResourceData::namedResourceList, TestResourceData::originalFilenames,
             TestResourceData::namedResourceListSize, TestResourceData::getNamedResource };
}

juce::String plainFixture (const char* name)
{
    return juce::File (juce::String (MARLIN_TEST_DATA_DIR) + "/resources/" + name).loadFileAsString();
}

TEST (LanguageResources, SourceDeciphersByFileName)
{
    const auto source = sealedLanguageSource (fixtureGroup());
    // Names without a plain file expect an empty text, because loadFileAsString returns one for
    // them, yet the callback must still run once.
    for (const char* name : { "greeting.txt", "9 lives.json", "empty.txt", "missing.json", "9_lives_json", "" })
    {
        int calls = 0;
        juce::String seen;
        source (name, [&] (const juce::String& text) {
            ++calls;
            // Plain assignment would share the buffer that is wiped after the callback, and the
            // comparison below would then see an empty text.
            seen = juce::String::fromUTF8 (text.toRawUTF8()); // an independent copy
        });
        EXPECT_EQ (calls, 1) << name;
        EXPECT_EQ (seen, plainFixture (name)) << name;
    }
}

TEST (LanguageResources, DecipheredTextIsWipedAfterUse)
{
    const auto source = sealedLanguageSource (fixtureGroup());
    juce::String shared;
    source ("greeting.txt", [&] (const juce::String& text) { shared = text; }); // shares the buffer
    // An empty fixture would make the next check pass without proving anything.
    ASSERT_GT (plainFixture ("greeting.txt").length(), 0);
    EXPECT_TRUE (shared.isEmpty()) << "the buffer the text lived in reads as zeros";
}

TEST (LanguageResources, EmptyGroupGivesEmptyTexts)
{
    const auto source = sealedLanguageSource ({});
    int calls = 0;
    source ("language.json", [&] (const juce::String& text) {
        ++calls;
        EXPECT_TRUE (text.isEmpty());
    });
    EXPECT_EQ (calls, 1);
}
} // namespace
} // namespace kt
