#include "PatchTestUtil.h"
#include "patch/JsonReader.h"
#include "patch/JsonWriter.h"
#include "patch/PatchReader.h"
#include "support/WorkGrowth.h"

using namespace kt;
using kt::test::patchWith;

namespace
{
// `count` tips of `length` characters each, as one JSON list without spaces.
juce::String tipsList (int count, int length)
{
    const auto tip = "\"" + juce::String::repeatedString ("t", length) + "\"";
    juce::StringArray items;
    items.ensureStorageAllocated (count);
    for (int i = 0; i < count; ++i)
        items.add (tip);
    return "\"tips\": [" + items.joinIntoString (",") + "]";
}

bool reads (const juce::String& text, PatchState& state, juce::StringArray& errors)
{
    juce::StringArray warnings;
    return readPatchState (state, text, errors, warnings);
}
} // namespace

// A patch given without spaces just under the limit grows past it once indented; MARLIN writes
// it on one line instead, so that the project or file it saved opens again, as the same patch.
TEST (PatchSize, APatchNearTheLimitIsWrittenSoThatItOpensAgain)
{
    const int length = 260;
    const int count = (int) ((jsonLimits::maxDocumentBytes - 64 * 1024) / (size_t) (length + 3));
    const auto text = patchWith (tipsList (count, length));
    ASSERT_LE (text.getNumBytesAsUTF8(), jsonLimits::maxDocumentBytes);

    PatchState state;
    juce::StringArray errors;
    ASSERT_TRUE (reads (text, state, errors)) << errors.joinIntoString ("\n");
    std::string indented;
    writeJson (indented, state.document, true, 4);
    ASSERT_GT (indented.size(), jsonLimits::maxDocumentBytes) << "the case no longer reaches the limit once indented";

    const auto written = toJsonText (state.document);
    EXPECT_LE (written.getNumBytesAsUTF8(), jsonLimits::maxDocumentBytes);
    PatchState again;
    ASSERT_TRUE (reads (written, again, errors)) << errors.joinIntoString ("\n");
    EXPECT_EQ (toJsonText (again.document), written);
    EXPECT_EQ (again.patch.tips.size(), count);

    // Far from the limit the file stays indented, as people read it.
    PatchState small;
    ASSERT_TRUE (reads (patchWith (tipsList (3, 10)), small, errors));
    EXPECT_TRUE (toJsonText (small.document).contains ("\r\n  "));
}

// A document whose written form is past the limit even on one line (numbers given short and
// written out long) is refused when it is read, rather than played and never reopened.
TEST (PatchSize, APatchThatCannotBeWrittenWithinTheLimitIsRefused)
{
    juce::StringArray row;
    for (int i = 0; i < jsonLimits::maxListItems; ++i)
        row.add ("1E5");
    const auto list = "[" + row.joinIntoString (",") + "]";
    juce::StringArray lists;
    for (int i = 0; i < 17; ++i)
        lists.add (list);
    const auto text = patchWith ("\"preview\": {\"style\": \"chord\"}, \"extra\": [" + lists.joinIntoString (",") + "]");
    ASSERT_LE (text.getNumBytesAsUTF8(), jsonLimits::maxDocumentBytes);

    PatchState state;
    juce::StringArray errors;
    EXPECT_FALSE (reads (text, state, errors));
    ASSERT_EQ (errors.size(), 1) << errors.joinIntoString ("\n");
    EXPECT_TRUE (errors[0].startsWith ("The patch is 1")) << errors[0];
    EXPECT_TRUE (errors[0].endsWith (" MB as MARLIN writes it, more than the 16 MB a patch can have.")) << errors[0];
    EXPECT_FALSE (state.loaded);
}
