// Ways of asking for the same thing do the same thing. Each row of the paraphrase table names a plain
// request whose edit is right on the row's factory sounds, and the other wordings musicians type for
// it; on every sound each wording must move the same settings the same way as the plain request (how
// far may differ: "a bit brighter" is still brighter), add and remove the same kinds of part, or be
// refused where the plain request is. The master level is left out: it follows the heard level.

#include "ProcessorTestSupport.h"
#include "assistant/pipeline/Cascade.h"
#include "plugin/ProcessorCascadeHost.h"

#include <map>
#include <set>

namespace kt
{
namespace
{
// The key of one item of a patch list: its id, its route, or its place.
juce::String itemKey (const juce::var& item, int index)
{
    if (const auto id = item.getProperty ("id", {}).toString(); id.isNotEmpty())
        return id;
    const auto from = item.getProperty ("from", {}).toString(), to = item.getProperty ("to", {}).toString();
    if (from.isNotEmpty() || to.isNotEmpty())
        return from + ">" + to;
    return juce::String (index);
}

// Every leaf of the patch by its path, numbers as numbers and the rest as text.
void flatten (const juce::var& node, const juce::String& path, std::map<juce::String, juce::var>& leaves)
{
    if (auto* object = node.getDynamicObject())
    {
        for (const auto& [name, value] : object->getProperties())
            flatten (value, path + "/" + name.toString(), leaves);
        return;
    }
    if (const auto* items = node.getArray())
    {
        for (int i = 0; i < items->size(); ++i)
            flatten (items->getReference (i), path + "/" + itemKey (items->getReference (i), i), leaves);
        return;
    }
    leaves[path] = node;
}

// What an edit did, as a set of "path +", "path -", "path =" (a text changed), "path new" and "path gone".
std::set<juce::String> movesOf (const juce::var& before, const juce::var& after)
{
    std::map<juce::String, juce::var> was, now;
    flatten (before, {}, was);
    flatten (after, {}, now);
    const auto counted = [] (const juce::String& path) { return path != "/master_gain_db"; };
    std::set<juce::String> moves;
    for (const auto& [path, value] : now)
    {
        if (! counted (path))
            continue;
        const auto it = was.find (path);
        if (it == was.end())
            moves.insert (path.upToLastOccurrenceOf ("/", false, false) + " new");
        else if ((value.isDouble() || value.isInt() || value.isInt64()) && ! it->second.isString())
        {
            const double d = (double) value - (double) it->second;
            if (std::abs (d) > 1.0e-9)
                moves.insert (path + (d > 0 ? " +" : " -"));
        }
        else if (value.toString() != it->second.toString())
            moves.insert (path + " =");
    }
    for (const auto& [path, value] : was)
        if (counted (path) && now.find (path) == now.end())
            moves.insert (path.upToLastOccurrenceOf ("/", false, false) + " gone");
    return moves;
}

juce::String describe (const std::set<juce::String>& moves)
{
    juce::StringArray items;
    for (const auto& m : moves)
        items.add (m);
    return items.isEmpty() ? juce::String ("(nothing)") : items.joinIntoString (", ");
}

// The table runs in slices of rows, so that the suite's runners can spread it over cores (each
// wording goes through the whole processor, and under the thread sanitizer the table takes minutes).
constexpr int rowSlices = 8;

struct Paraphrases : public test::ProcessorFixture, public ::testing::WithParamInterface<int>
{
    std::unique_ptr<ProcessorCascadeHost> host;

    void SetUp() override
    {
        test::ProcessorFixture::SetUp();
        host = std::make_unique<ProcessorCascadeHost> (*processor);
    }

    // Loads the sound afresh, types the request and gives what it did, and its reply.
    std::pair<std::set<juce::String>, juce::String> movesFor (const juce::String& sound, const juce::String& request)
    {
        const auto patchText = juce::File (MARLIN_BANK_DIR).getChildFile (sound + ".json").loadFileAsString();
        EXPECT_TRUE (processor->loadPatchText (patchText, {}, true)) << sound;
        Cascade cascade (host.get(), &processor->searchService()->index);
        const auto before = cloneVar (processor->currentPatch().document);
        const auto answer = cascade.handleRequest (request);
        return { movesOf (before, processor->currentPatch().document), answer.reply };
    }
};
} // namespace

TEST_P (Paraphrases, EveryWordingDoesWhatThePlainRequestDoes)
{
    juce::StringArray lines;
    juce::File (MARLIN_TEST_DATA_DIR).getChildFile ("assistant/paraphrases.jsonl").readLines (lines);
    int rows = 0, index = 0;
    for (const auto& line : lines)
    {
        const auto row = juce::JSON::parse (line);
        if (! row.isObject() || index++ % rowSlices != GetParam())
            continue;
        ++rows;
        const auto canonical = row.getProperty ("canonical", {}).toString();
        const auto* sounds = row.getProperty ("sounds", {}).getArray();
        const auto* wordings = row.getProperty ("paraphrases", {}).getArray();
        ASSERT_TRUE (sounds != nullptr && ! sounds->isEmpty() && wordings != nullptr && ! wordings->isEmpty()) << line;
        for (const auto& sound : *sounds)
        {
            const auto [expected, plainReply] = movesFor (sound.toString(), canonical);
            // The table's plain requests are edits: a row whose plain request changes nothing checks nothing.
            EXPECT_FALSE (expected.empty()) << "\"" << canonical << "\" on " << sound.toString() << ": " << plainReply;
            for (const auto& wording : *wordings)
            {
                const auto [moves, reply] = movesFor (sound.toString(), wording.toString());
                EXPECT_EQ (describe (moves), describe (expected))
                    << "\"" << wording.toString() << "\" (as \"" << canonical << "\") on " << sound.toString() << ": " << reply;
            }
        }
    }
    EXPECT_GE (rows, 1);
}

INSTANTIATE_TEST_SUITE_P (Rows, Paraphrases, ::testing::Range (0, rowSlices));
} // namespace kt
