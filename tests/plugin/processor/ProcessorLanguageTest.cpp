#include "ProcessorTestSupport.h"
#include "assistant/commands/LanguageData.h"
#include "plugin/ProtectedResource.h"
#include "plugin/ResourceGroups.h"

namespace kt
{
namespace
{
// The top-level names of a sealed vocabulary resource of this program, in their order.
juce::StringArray sealedSections (const char* fileName)
{
    juce::StringArray names;
    for (int i = 0; i < CommandsData::namedResourceListSize; ++i)
        if (juce::String::fromUTF8 (CommandsData::originalFilenames[i]) == fileName)
        {
            int size = 0;
            const char* data = CommandsData::getNamedResource (CommandsData::namedResourceList[i], size);
            const auto parsed = juce::JSON::parse (openProtectedResource (data, size));
            if (auto* object = parsed.getDynamicObject())
                for (const auto& m : object->getProperties())
                    names.add (m.name.toString());
        }
    return names;
}

using ProcessorLanguage = test::ProcessorFixture;

// A processor installs the program's sealed vocabulary before anything reads it; the sections
// are those of "language.json" followed by those only "marlin.json" defines.
TEST_F (ProcessorLanguage, VocabularyComesFromTheSealedResources)
{
    auto expected = sealedSections ("language.json");
    for (const auto& name : sealedSections ("marlin.json"))
        expected.addIfNotAlreadyThere (name);

    juce::StringArray sections;
    auto* object = languageData().getDynamicObject();
    ASSERT_NE (object, nullptr);
    for (const auto& m : object->getProperties())
        sections.add (m.name.toString());
    EXPECT_EQ (sections, expected);
}
} // namespace
} // namespace kt
