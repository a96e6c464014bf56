// Requests as musicians type them, each with the change it must parse to, through the pipeline's
// order for a one-step request: typo correction, then the change parser.
#include "RequestFixture.h"

#include "assistant/commands/ChangeParser.h"
#include "assistant/commands/TypoCorrection.h"

#include <gtest/gtest.h>

namespace kt::commands
{
TEST (GoldenRequests, EachRequestParsesToItsChange)
{
    const ScopedLanguageData data (testing::requestVocabularyText(), {}, testing::requestRealWordsText());
    const auto corpus = juce::JSON::parse (testing::requestDataFile ("golden-requests.json"));
    const auto* cases = corpus.getArray();
    ASSERT_NE (cases, nullptr);
    EXPECT_GE (cases->size(), 150);
    for (const auto& c : *cases)
    {
        const auto request = c.getProperty ("request", {}).toString();
        juce::StringArray corrections;
        const auto corrected = correctTypos (request, corrections);
        const auto actual = testing::changeText (parseChange (corrected));
        EXPECT_EQ (actual, testing::expectationText (c.getProperty ("change", {})))
            << "request: \"" << request << "\" (read as \"" << corrected << "\")";
    }
}
} // namespace kt::commands
