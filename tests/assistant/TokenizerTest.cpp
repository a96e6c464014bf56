/*
 * Checks the path from a tokenizer file to the ids a model is fed. First loadTokenizer reads and
 * refuses or accepts the file and fills a SearchModel with pieces, scores and special ids; then
 * segmentWord finds the best split of one word, and tokenizeText joins the words between the start
 * and end ids. Tests of the last two fill the model by hand with fillModel, so they need no file.
 * A refusal comes back as a sentence, success as an empty string.
 */
#include "assistant/TextEmbedding.h"

#include <gtest/gtest.h>

namespace kt
{
namespace
{
// U+2581 as UTF-8, three bytes. It marks the start of a word, so the piece for "w" at the start of
// a word is this mark followed by "w".
const char* marker = "\xE2\x96\x81";

struct TokenizerFile
{
    explicit TokenizerFile (const juce::String& json)
        : file (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getChildFile ("tokenizer-" + juce::String::toHexString (juce::Random().nextInt64()) + ".json"))
    {
        file.replaceWithText (json);
    }
    ~TokenizerFile() { file.deleteFile(); }
    juce::File file;
};

// The file's name is random, so its path is replaced with "P" to let the tables hold fixed
// sentences.
juce::String loadError (const juce::String& json, SearchModel& model)
{
    TokenizerFile f (json);
    return loadTokenizer (f.file, model).replace (f.file.getFullPathName(), "P");
}

TEST (Tokenizer, RefusalsTable)
{
    struct Case { const char* json; const char* error; };
    // Without an unk_id the default is 3: three pieces have the ids 0 to 2 and are refused, four
    // are enough. The rows on long numbers place the limit for whole numbers between 18 digits,
    // which pass, and 19, which do not.
    const Case cases[] = {
        { "not json", "P: not a Unigram tokenizer." },
        { "{\"model\": {\"type\": \"BPE\", \"vocab\": [[\"a\", 0]]}}", "P: not a Unigram tokenizer." },
        { "{\"model\": {\"type\": \"Unigram\", \"vocab\": {}}}", "P: not a Unigram tokenizer." },
        { "{\"model\": {\"type\": \"Unigram\", \"vocab\": [[\"a\", 0], [\"b\", true]]}}",
          "P: entry 1 of the vocabulary is not a piece and its score." },
        { "{\"model\": {\"type\": \"Unigram\", \"vocab\": [[\"a\"]]}}",
          "P: entry 0 of the vocabulary is not a piece and its score." },
        { "{\"model\": {\"type\": \"Unigram\", \"vocab\": [[\"a\", 0], [\"b\", 1], [\"c\", 2]]}}",
          "P: unk_id is not in the vocabulary." },
        { "{\"model\": {\"type\": \"Unigram\", \"unk_id\": -1, \"vocab\": [[\"a\", 0]]}}",
          "P: unk_id is not in the vocabulary." },
        { "{\"model\": {\"type\": \"Unigram\", \"vocab\": [[\"a\", 1], [\"b\", 2], [\"c\", 3], [\"d\", 4]]}}", "" },
        // Only strict JSON reaches the framework's parser, whole numbers it would wrap are refused;
        // digits in texts or after a point are fine.
        { "{\"model\": {\"type\": \"Unigram\", \"vocab\": [[\"a\", 1234567890123456789]]}}",
          "P: not a Unigram tokenizer." },
        { "[[[8888888888888888888888888888888888]]]", "P: not a Unigram tokenizer." },
        { "[[8E3333333333333333333]]", "P: not a Unigram tokenizer." },
        { "[[8.5e-12345]]", "P: not a Unigram tokenizer." },
        { "{\"model\": {\"type\": \"Unigram\", \"vocab\": [[\"a\", -\", 1], [\"b\", 2]]}}", "P: not a Unigram tokenizer." },
        { "{\"model\": {\"type\": \"Unigram\", \"vocab\": [[\"a\", 01]]}}", "P: not a Unigram tokenizer." },
        { "{\"model\": {\"type\": \"Unigram\", \"vocab\": [['a', 1]]}}", "P: not a Unigram tokenizer." },
        { "{\"model\": {\"type\": \"Unigram\", \"vocab\": [[\"a\", 1]]}} trailing", "P: not a Unigram tokenizer." },
        { "{\"model\": {\"type\": \"Unigram\", \"vocab\": [[\"12345678901234567890\", 0.1234567890123456789], "
          "[\"b\", 123456789012345678], [\"c'\\\"9999999999999999999\", -1.5e-300], [\"d\", 4]]}}", "" },
    };
    for (const auto& c : cases)
    {
        SearchModel model;
        EXPECT_EQ (loadError (c.json, model), c.error) << c.json;
        // These errors come up halfway through the vocabulary. In the first such row "a" was
        // already valid, yet nothing of it may remain in the model.
        if (juce::String (c.error).contains ("entry"))
        {
            EXPECT_TRUE (model.vocabulary.empty());
        }
    }
}

// An id is the position in the list, so "x" is 0, "</s>" 1 and "<s>" 2. The longest piece is
// "</s>" with 4 characters.
TEST (Tokenizer, ScoresIdsAndSpecialPieces)
{
    SearchModel model;
    ASSERT_EQ (loadError ("{\"model\": {\"type\": \"Unigram\", \"unk_id\": 1, \"vocab\": "
                          "[[\"x\", 2], [\"</s>\", 1], [\"<s>\", 5], [\"abc\", 3], [\"x\", -50]]}}", model), "");
    EXPECT_EQ (model.unkId, 1);
    EXPECT_EQ (model.bosId, 2);
    EXPECT_EQ (model.eosId, 1);
    EXPECT_FLOAT_EQ (model.unkScore, -60.0f); // lowest score (-50, duplicates included) minus 10
    EXPECT_EQ (model.maxPieceLength, 4);
    EXPECT_EQ (model.vocabulary.at ("x").id, 0); // the first occurrence keeps its id
    EXPECT_FLOAT_EQ (model.vocabulary.at ("x").score, 2.0f);

    SearchModel positive;
    ASSERT_EQ (loadError ("{\"model\": {\"type\": \"Unigram\", \"vocab\": [[\"a\", 1], [\"b\", 2], [\"c\", 3], [\"d\", 4]]}}", positive), "");
    // The lowest score is never taken as more than 0: the pieces score 1 to 4, yet the result is 0
    // - 10 and not 1 - 10.
    EXPECT_FLOAT_EQ (positive.unkScore, -10.0f);
}

// Fills in what loadTokenizer would: ids by position, the first of two equal pieces kept, lengths
// counted in bytes. The unknown score of -20 lies below the pieces used here, so known pieces win
// wherever they fit. The ids 100 and 101 lie outside the vocabularies, so start and end cannot be
// mistaken for pieces.
void fillModel (SearchModel& m, std::vector<std::pair<std::string, float>> pieces, int unkId = 0)
{
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        m.vocabulary.try_emplace (pieces[i].first, VocabEntry { static_cast<int> (i), pieces[i].second });
        m.maxPieceLength = std::max (m.maxPieceLength, static_cast<int> (pieces[i].first.size()));
    }
    m.unkId = unkId;
    m.unkScore = -20.0f;
    m.bosId = 100;
    m.eosId = 101;
}

TEST (Tokenizer, BestPathPrefersHigherScoreAndMergesUnknownRuns)
{
    SearchModel m;
    // The ids by position are 1 for the mark, 2 for "a", 3 for "b", 4 for "ab" and 5 for the mark
    // with "ab". A word is split by the highest sum of scores, not by the longest piece.
    fillModel (m, { { "<unk>", 0 }, { std::string (marker), -1 }, { "a", -2 }, { "b", -2 }, { "ab", -1 },
                          { std::string (marker) + "ab", -5 } });
    // "▁ab": "▁" + "ab" scores -2, "▁ab" scores -5, "▁"+"a"+"b" scores -5.
    EXPECT_EQ (segmentWord (m, std::string (marker) + "ab"), (std::vector<int64_t> { 1, 4 }));
    // Uncovered code points in a row give one unknown id.
    EXPECT_EQ (segmentWord (m, std::string (marker) + "xy\xC3\xA9" "a"), (std::vector<int64_t> { 1, 0, 2 }));
    // The known "a" separates "x" from "y", so there are two unknown runs and two ids of 0.
    EXPECT_EQ (segmentWord (m, std::string (marker) + "xay"), (std::vector<int64_t> { 1, 0, 2, 0 }));
}

// White space of any kind or length only separates words and gives no ids itself. Case is kept, so
// "w" and "W" are different pieces.
TEST (Tokenizer, TextsAreCutAtWhiteSpaceAndLimitedTo256Ids)
{
    SearchModel m;
    fillModel (m, { { "<unk>", 0 }, { std::string (marker) + "w", -1 }, { std::string (marker) + "W", -1 } });
    const auto oneSpace = tokenizeText (m, "w w");
    EXPECT_EQ (oneSpace, (std::vector<int64_t> { 100, 1, 1, 101 }));
    EXPECT_EQ (tokenizeText (m, "w  w"), oneSpace);
    EXPECT_EQ (tokenizeText (m, "w\tw\r\n"), oneSpace);
    EXPECT_EQ (tokenizeText (m, juce::String::fromUTF8 ("w\xC2\xA0w")), oneSpace);
    EXPECT_EQ (tokenizeText (m, "W w"), (std::vector<int64_t> { 100, 2, 1, 101 }));
    EXPECT_EQ (tokenizeText (m, ""), (std::vector<int64_t> { 100, 101 }));

    juce::StringArray many;
    for (int i = 0; i < 300; ++i)
        many.add ("w");
    // 300 words would give 302 ids. The words are cut, not the end: one start id, 254 words at
    // positions 1 to 254, and the end id at 255.
    const auto ids = tokenizeText (m, many.joinIntoString (" "));
    ASSERT_EQ (ids.size(), 256u);
    EXPECT_EQ (ids.front(), 100);
    EXPECT_EQ (ids[254], 1);
    EXPECT_EQ (ids.back(), 101);
}

// A model without a session is not an error, so a caller must look at the vector, not at the error
// text, to know whether there is a result.
TEST (Tokenizer, RunWithoutSessionGivesEmptyVectorAndNoError)
{
    SearchModel m;
    juce::String error;
    EXPECT_TRUE (runSearchModel (m, "anything", error).empty());
    EXPECT_TRUE (error.isEmpty());
}
} // namespace
} // namespace kt

namespace kt
{
namespace
{
// Files no parser should see are refused by their bytes; a stop request ends the reading at the
// next block, and a file too large for a tokenizer is not read at all.
TEST (Tokenizer, HostileFilesAreRefusedBeforeParsingAndReadingStopsWhenAsked)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("marlin-tokenizer-" + juce::String::toHexString (juce::Random().nextInt64()));
    ASSERT_TRUE (folder.createDirectory());
    const auto valid = juce::String ("{\"model\": {\"type\": \"Unigram\", \"unk_id\": 0, \"vocab\": [[\"a\", 0]]}}");
    const auto withBom = "\xef\xbb\xbf" + valid.toStdString();
    const auto big = folder.getChildFile ("big.json");
    {
        juce::FileOutputStream out (big);
        // Gives a file of maxTokenizerBytes + 2 bytes by seeking and writing one. The scope closes
        // the stream before the size is looked at.
        out.setPosition (maxTokenizerBytes + 1);
        out.writeByte (' ');
    }
    const auto large = folder.getChildFile ("large.json");
    {
        // Three blocks' worth of spaces after a valid document: still a tokenizer, read in blocks.
        juce::FileOutputStream out (large);
        out.writeText (valid, false, false, nullptr);
        out.writeRepeatedByte (' ', (size_t) 3 << 20);
    }
    struct Case
    {
        const char* what;
        juce::File file;
        std::string bytes; // written unless empty
        int stopAtCall;    // 0: never asked to stop
        const char* error;
        int calls;         // how often the stop request was asked about
    };
    // The file of several blocks is 3 MiB and a few bytes long, which makes 4 blocks and 4
    // questions. Files that are too large or missing are turned down before the first question.
    // The zero byte is valid UTF-8, so that row fails as a tokenizer and not as text; its length
    // of 4 is given because the literal would otherwise end at the zero.
    const Case cases[] = {
        { "stray byte", folder.getChildFile ("stray.json"), "{\"model\": {\"type\": \"Unigram\", \"vocab\": [[\"\xff\", 0]]}}", 0, "P: not UTF-8 text.", 1 },
        { "zero byte", folder.getChildFile ("zero.json"), std::string ("[[-\0", 4) + "1234567890123456789012]]", 0, "P: not a Unigram tokenizer.", 1 },
        { "cut sequence", folder.getChildFile ("cut.json"), "{\"model\": \"\xe2\x96", 0, "P: not UTF-8 text.", 1 },
        { "byte order mark", folder.getChildFile ("bom.json"), withBom, 0, "", 1 },
        { "larger than a tokenizer may be", big, {}, 0, "P: larger than 64 MB, too large for a tokenizer.", 0 },
        { "several blocks", large, {}, 0, "", 4 },
        { "stop before the first block", large, {}, 1, "Stopped.", 1 },
        { "stop after the second block", large, {}, 3, "Stopped.", 3 },
        { "missing", folder.getChildFile ("missing.json"), {}, 0, "P: cannot be read.", 0 },
    };
    for (const auto& c : cases)
    {
        // Rows without bytes use the file as it is: big and large were made above, and missing
        // must stay absent.
        if (! c.bytes.empty())
        {
            ASSERT_TRUE (c.file.replaceWithData (c.bytes.data(), c.bytes.size()));
        }
        int calls = 0;
        SearchModel model;
        const auto error = loadTokenizer (c.file, model, [&] { return ++calls == c.stopAtCall; });
        // "Stopped." holds no path, so the replacement leaves it alone.
        EXPECT_EQ (error.replace (c.file.getFullPathName(), "P"), c.error) << c.what;
        EXPECT_EQ (calls, c.calls) << c.what;
    }
    folder.deleteRecursively();
}
} // namespace
} // namespace kt
