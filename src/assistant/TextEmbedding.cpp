/*
 * Turns text into vectors of unit length with an ONNX model. loadTokenizer() fills the vocabulary
 * after StrictJson has checked the file's syntax. For each text, runSearchModel() calls
 * tokenizeText(), which splits it into words and has segmentWord() cut each word into the
 * best-scoring pieces. The resulting ids go through the session, and the output rows are added up
 * and scaled to length 1. The tokenizer and the session must both be loaded before a text is run.
 */
#include "assistant/TextEmbedding.h"
#include "assistant/FileInBlocks.h"
#include "patch/UnicodeText.h"
#include "patch/Patch.h"

#include <cctype>
#include <cmath>
#include <cstring>

namespace kt
{
// Takes over the status and releases it after copying the message. A null status means success and
// gives an empty string. An error without a message still gets a text, because callers test for
// emptiness.
juce::String onnxError (const ModelRuntime& runtime, OrtStatus* status)
{
    if (status == nullptr)
        return {};
    if (runtime.api == nullptr)
        return "ONNX Runtime error";
    ort::Api api (runtime.api);
    juce::String message;
    if (auto* text = api.GetErrorMessage (status))
        message = juce::String::fromUTF8 (text);
    api.ReleaseStatus (status);
    return message.isEmpty() ? juce::String ("ONNX Runtime error") : message;
}

juce::String normalizeSpaces (const juce::String& text)
{
    // tokenizeText() splits only at ASCII white space, so other Unicode spaces are turned into
    // plain ones first. Without this, two words joined by U+00A0 would be cut as one. Runs of
    // spaces are not shortened.
    auto codePoints = decodeUtf8Lenient (text);
    for (auto& c : codePoints)
    {
        if (c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029
            || c == 0x202F || c == 0x205F || c == 0x3000)
            c = U' ';
    }
    return encodeUtf8 (codePoints);
}

namespace
{
// Checks that bytes are strict JSON (RFC 8259) before the framework's parser sees them. That
// parser trusts its input: it reads on past a zero byte, takes "-" before any character as a
// number, and wraps a whole number of more than 18 digits or an exponent of more than 9 (undefined
// behaviour). Our own patch reader has limits far below a tokenizer's vocabulary, so the tokenizer
// is checked here and then read by the framework. Nesting deeper than 64 is refused too.
class StrictJson
{
public:
    // Keeps pointers into the caller's bytes, which must outlive the object. The methods move p
    // forward as they accept input, and after a false result p is not reset.
    StrictJson (const char* text, size_t size) : p (text), end (text + size) {}

    bool document()
    {
        space();
        if (! value (0))
            return false;
        space();
        // Exactly one value may be present. Anything but white space after it, including a zero
        // byte, makes the result false.
        return p == end;
    }

private:
    void space()
    {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    }

    bool literal (const char* word)
    {
        const auto n = std::strlen (word);
        // The remaining length is compared first, so memcmp never reads past end. In "truex" the
        // word itself passes, and the caller then refuses the x.
        if ((size_t) (end - p) < n || std::memcmp (p, word, n) != 0)
            return false;
        p += n;
        return true;
    }

    // The first byte decides the kind of value. Anything unexpected, such as a stray bracket,
    // falls to number(), which refuses it.
    bool value (int depth)
    {
        if (p == end)
            return false;
        switch (*p)
        {
            case '{': return container (depth, '}');
            case '[': return container (depth, ']');
            case '"': return string();
            case 't': return literal ("true");
            case 'f': return literal ("false");
            case 'n': return literal ("null");
            default: return number();
        }
    }

    bool container (int depth, char close)
    {
        // The outermost container has depth 0, so 64 nested ones pass and the 65th is refused.
        // This bounds the recursion between value() and container().
        if (depth >= 64)
            return false;
        ++p;
        space();
        if (p < end && *p == close)
        {
            ++p;
            return true;
        }
        // Each round reads one member or element. After a comma another one must follow, so "[1,]"
        // fails when value() meets the closing bracket.
        for (;;)
        {
            if (close == '}')
            {
                if (p == end || *p != '"' || ! string())
                    return false;
                space();
                if (p == end || *p != ':')
                    return false;
                ++p;
                space();
            }
            if (! value (depth + 1))
                return false;
            space();
            if (p == end)
                return false;
            if (*p == close)
            {
                ++p;
                return true;
            }
            if (*p != ',')
                return false;
            ++p;
            space();
        }
    }

    // Starts on the opening quote and ends just past the closing one. Raw bytes below 0x20 are
    // refused.
    bool string()
    {
        ++p;
        while (p < end && *p != '"')
        {
            const auto c = (unsigned char) *p++;
            if (c < 0x20)
                return false;
            if (c != '\\')
                continue;
            if (p == end)
                return false;
            // The escaped character is consumed here, so an escaped quote does not end the string.
            // The check for 0 below is needed because strchr also finds the terminating zero of
            // its list.
            const char e = *p++;
            if (e == 'u')
            {
                for (int i = 0; i < 4; ++i, ++p)
                    if (p == end || ! std::isxdigit ((unsigned char) *p))
                        return false;
            }
            else if (std::strchr ("\"\\/bfnrt", e) == nullptr || e == 0)
                return false;
        }
        if (p == end)
            return false;
        ++p;
        return true;
    }

    // Only counts the digits and never converts them, so a long run cannot overflow a value.
    int digits()
    {
        int n = 0;
        while (p < end && *p >= '0' && *p <= '9')
        {
            ++p;
            ++n;
        }
        return n;
    }

    bool number()
    {
        if (p < end && *p == '-')
            ++p;
        if (p == end || *p < '0' || *p > '9')
            return false;
        const bool zero = *p == '0';
        const int whole = digits();
        // A zero may stand only by itself before the point: "0.5" passes and "007" fails, with
        // three digits after a leading zero.
        if (whole > 18 || (zero && whole > 1))
            return false;
        if (p < end && *p == '.')
        {
            ++p;
            if (digits() == 0)
                return false;
        }
        if (p < end && (*p == 'e' || *p == 'E'))
        {
            ++p;
            if (p < end && (*p == '+' || *p == '-'))
                ++p;
            // Digits are counted, not valued: e9999 passes, e10000 does not.
            const int exponent = digits();
            if (exponent == 0 || exponent > 4)
                return false;
        }
        return true;
    }

    const char* p;
    const char* end;
};
} // namespace

// Returns an empty string on success, otherwise a message for the user. The file's bytes are
// checked as UTF-8 and as JSON before their values are used. If an entry or unk_id is refused, the
// vocabulary is left empty rather than half filled.
juce::String loadTokenizer (const juce::File& tokenizerFile, SearchModel& model, const std::function<bool()>& stopRequested)
{
    const auto path = tokenizerFile.getFullPathName();
    juce::MemoryBlock bytes;
    switch (readFileInBlocks (tokenizerFile, maxTokenizerBytes, bytes, stopRequested))
    {
        case FileInBlocks::read: break;
        case FileInBlocks::stopped: return "Stopped.";
        case FileInBlocks::tooLarge: return path + ": larger than " + juce::String (maxTokenizerBytes >> 20) + " MB, too large for a tokenizer.";
        case FileInBlocks::missing:
        case FileInBlocks::failed: return path + ": cannot be read.";
    }
    // The framework's text decoder reads past the end of malformed UTF-8.
    if (! isValidUtf8 (static_cast<const char*> (bytes.getData()), bytes.getSize()))
        return path + ": not UTF-8 text.";
    const auto* data = static_cast<const char*> (bytes.getData());
    // A leading byte order mark is not JSON, so its three bytes are skipped for the checker and
    // the parser alike.
    const bool bom = bytes.getSize() >= 3 && std::memcmp (data, "\xef\xbb\xbf", 3) == 0;
    const auto text = juce::String::fromUTF8 (data + (bom ? 3 : 0), (int) bytes.getSize() - (bom ? 3 : 0));
    // If either the checker or the parser refuses the text, json ends up void. The lookups below
    // then find nothing, and the file is reported as not a Unigram tokenizer.
    juce::var json;
    if (! StrictJson (data + (bom ? 3 : 0), bytes.getSize() - (bom ? 3 : 0)).document()
        || juce::JSON::parse (text, json).failed())
        json = juce::var();
    const auto modelObject = json.getProperty ("model", {});
    const juce::var vocab = modelObject.getProperty ("vocab", {});
    const auto type = modelObject.getProperty ("type", {}).toString();

    auto* entries = vocab.getArray();
    if (entries == nullptr || type != "Unigram")
        return path + ": not a Unigram tokenizer.";

    model.vocabulary.clear();
    model.vocabulary.reserve (static_cast<size_t> (entries->size()));
    model.maxPieceLength = 0;
    double lowest = 0.0;

    for (int j = 0; j < entries->size(); ++j)
    {
        const auto& entry = entries->getReference (j);
        auto* pair = entry.getArray();
        // The types are checked before conversion, since a var would otherwise turn other types
        // into a number silently. Items after the first two are ignored.
        const bool valid = pair != nullptr && pair->size() >= 2 && pair->getReference (0).isString()
                           && (pair->getReference (1).isInt() || pair->getReference (1).isInt64()
                               || pair->getReference (1).isDouble());
        if (! valid)
        {
            model.vocabulary.clear();
            return path + ": entry " + juce::String (j) + " of the vocabulary is not a piece and its score.";
        }
        const auto piece = pair->getReference (0).toString().toStdString();
        const auto score = static_cast<double> (pair->getReference (1));
        // A piece's id is its position in the list. If a piece occurs twice the first one is kept,
        // but the second still uses up a position, so later ids do not shift.
        model.vocabulary.try_emplace (piece, VocabEntry { j, static_cast<float> (score) });
        // Measured in bytes, as segmentWord() compares byte lengths.
        model.maxPieceLength = std::max (model.maxPieceLength, static_cast<int> (piece.size()));
        lowest = std::min (lowest, score);
    }

    const auto unk = modelObject.getProperty ("unk_id", {});
    // Without unk_id the id is 3. The range check covers this default too, so a vocabulary of
    // three entries without unk_id is refused.
    model.unkId = unk.isVoid() ? 3 : static_cast<int> (unk);
    if (model.unkId < 0 || model.unkId >= entries->size())
    {
        model.vocabulary.clear();
        return path + ": unk_id is not in the vocabulary.";
    }
    // An unknown character costs 10 more than the worst piece: with a lowest score of -14.5 it
    // gets -24.5. As lowest starts at 0, the result is never above -10.
    model.unkScore = static_cast<float> (lowest - 10.0);
    // If a marker is not in the vocabulary, the id already held by the model stays.
    if (auto it = model.vocabulary.find ("<s>"); it != model.vocabulary.end())
        model.bosId = it->second.id;
    if (auto it = model.vocabulary.find ("</s>"); it != model.vocabulary.end())
        model.eosId = it->second.id;
    return {};
}

// Finds the split of a word with the highest total score. best[e] is the best score for the text
// up to boundary e, back[e] is where its last piece starts and ids[e] is that piece's id.
std::vector<int64_t> segmentWord (const SearchModel& model, const std::string& s)
{
    // Code point boundaries by UTF-8 lead bytes; any other byte counts as one code point.
    std::vector<size_t> offsets;
    for (size_t i = 0; i < s.size();)
    {
        offsets.push_back (i);
        const auto b = static_cast<unsigned char> (s[i]);
        size_t len = 1;
        if ((b & 0xE0) == 0xC0) len = 2;
        else if ((b & 0xF0) == 0xE0) len = 3;
        else if ((b & 0xF8) == 0xF0) len = 4;
        // A sequence cut off at the end of the string is clipped to the string's length.
        i = std::min (s.size(), i + len);
    }
    const size_t n = offsets.size();
    offsets.push_back (s.size());

    std::vector<double> best (n + 1, -1e30);
    std::vector<int> back (n + 1, -1);
    std::vector<int> ids (n + 1, model.unkId);
    best[0] = 0.0;

    for (size_t i = 0; i < n; ++i)
    {
        // Scores start at -1e30, so a value this low marks a boundary that no piece has reached.
        if (best[i] <= -1e29)
            continue;
        bool singleFound = false;
        for (size_t e = i + 1; e <= n; ++e)
        {
            const auto length = offsets[e] - offsets[i];
            // Lengths only grow with e, so once one is too long the rest are too.
            if (static_cast<int> (length) > model.maxPieceLength)
                break;
            auto it = model.vocabulary.find (s.substr (offsets[i], length));
            if (it == model.vocabulary.end())
                continue;
            if (e == i + 1)
                singleFound = true;
            // Say "a" scores -3, "b" -4 and "ab" -5. Going through "a" gives -7 for "ab", but the
            // whole piece was entered first with -5, so -7 does not replace it.
            const double candidate = best[i] + it->second.score;
            if (candidate > best[e])
            {
                best[e] = candidate;
                back[e] = static_cast<int> (i);
                ids[e] = it->second.id;
            }
        }
        // With no piece for this single character, the unknown id carries the path one character
        // on. Otherwise a character outside the vocabulary could leave the end of the word
        // unreachable.
        if (! singleFound)
        {
            const double candidate = best[i] + model.unkScore;
            if (candidate > best[i + 1])
            {
                best[i + 1] = candidate;
                back[i + 1] = static_cast<int> (i);
                ids[i + 1] = model.unkId;
            }
        }
    }

    std::vector<int64_t> reversed;
    // Follows back from the end to the start, so the ids come out last first and are turned round
    // on return. Neighbouring unknown ids merge into one: three unknown characters in a row give a
    // single id.
    for (int k = static_cast<int> (n); k > 0 && back[static_cast<size_t> (k)] >= 0; k = back[static_cast<size_t> (k)])
    {
        const int id = ids[static_cast<size_t> (k)];
        if (id == model.unkId && ! reversed.empty() && reversed.back() == model.unkId)
            continue;
        reversed.push_back (id);
    }
    return { reversed.rbegin(), reversed.rend() };
}

std::vector<int64_t> tokenizeText (const SearchModel& model, const juce::String& text)
{
    std::vector<int64_t> ids { model.bosId };
    const auto clean = normalizeSpaces (text).toStdString();
    std::string word;
    auto flush = [&]
    {
        if (word.empty())
            return;
        // The prefix is U+2581, the mark that Unigram vocabularies of this kind put where a word
        // begins.
        auto pieces = segmentWord (model, "\xE2\x96\x81" + word);
        ids.insert (ids.end(), pieces.begin(), pieces.end());
        word.clear();
    };
    // Going byte by byte is fine here, because bytes of multi-byte UTF-8 characters are never
    // ASCII white space.
    for (char c : clean)
    {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            flush();
        else
            word.push_back (c);
    }
    flush();
    // Cuts to 255 ids including the start id, then adds the end id, so at most 256 reach the
    // model. Cutting first keeps the end id in long texts. An empty text gives just the two
    // markers.
    if (ids.size() > 255)
        ids.resize (255);
    ids.push_back (model.eosId);
    return ids;
}

// error must be empty on entry, because each step runs only while it is. Without a loaded session
// the result is an empty vector and error is left as it was.
std::vector<float> runSearchModel (const SearchModel& model, const juce::String& text, juce::String& error)
{
    if (model.session == nullptr || model.runtime == nullptr || model.runtime->api == nullptr)
        return {};

    const auto& runtime = *model.runtime;
    ort::Api api (runtime.api);

    auto ids = tokenizeText (model, text);
    const auto n = static_cast<int64_t> (ids.size());
    // One text is run at a time without padding, so every position counts and the mask is all
    // ones.
    std::vector<int64_t> mask (ids.size(), 1);
    std::vector<int64_t> types (ids.size(), 0);
    const int64_t shape[2] { 1, n };

    OrtValue* inputs[3] { nullptr, nullptr, nullptr };
    OrtValue* output = nullptr;
    std::vector<float> result;
    const size_t inputCount = model.usesTokenTypeIds ? 3 : 2;
    int64_t* buffers[3] { ids.data(), mask.data(), types.data() };

    // The tensors point into these buffers instead of copying them, so ids, mask and types must
    // stay alive and unresized until the run is over.
    for (size_t i = 0; i < inputCount && error.isEmpty(); ++i)
        error = onnxError (runtime, api.CreateTensorWithDataAsOrtValue (runtime.memoryInfo, buffers[i],
                                                                        ids.size() * sizeof (int64_t), shape, 2,
                                                                        ort::elementInt64, &inputs[i]));

    // The order matches buffers. With an inputCount of 2 the last name is not passed.
    const char* inputNames[3] { "input_ids", "attention_mask", "token_type_ids" };
    const auto outputName = runtime.outputName.toStdString();
    const char* outputNames[1] { outputName.c_str() };
    if (error.isEmpty())
        error = onnxError (runtime, api.Run (model.session, nullptr, inputNames, inputs, inputCount, outputNames, 1, &output));

    int64_t rows = 0, dims = 0;
    if (error.isEmpty())
    {
        OrtTensorTypeAndShapeInfo* info = nullptr;
        error = onnxError (runtime, api.GetTensorTypeAndShape (output, &info));
        int elementType = 0;
        size_t dimCount = 0, elementCount = 0;
        int64_t shapeOut[3] { 0, 0, 0 };
        if (error.isEmpty())
            error = onnxError (runtime, api.GetTensorElementType (info, &elementType));
        if (error.isEmpty())
            error = onnxError (runtime, api.GetDimensionsCount (info, &dimCount));
        if (error.isEmpty() && dimCount == 3)
            error = onnxError (runtime, api.GetDimensions (info, shapeOut, 3));
        if (error.isEmpty())
            error = onnxError (runtime, api.GetTensorShapeElementCount (info, &elementCount));
        // Released whether or not the queries succeeded, so an error above must not return early.
        if (info != nullptr)
            api.ReleaseTensorTypeAndShapeInfo (info);

        if (error.isEmpty())
        {
            rows = shapeOut[1];
            dims = shapeOut[2];
            // The shape must agree with the element count before memory is read through it. For
            // example, 1 x 12 x 384 needs 4608 elements. If there are not three dimensions,
            // shapeOut stays zero and the check fails.
            const bool ok = elementType == ort::elementFloat && dimCount == 3 && shapeOut[0] == 1 && rows >= 1
                            && dims >= 1 && dims <= 65536 && static_cast<size_t> (rows * dims) == elementCount;
            if (! ok)
                error = "The search model's output is not what this version reads (one row of float vectors).";
        }
    }

    if (error.isEmpty())
    {
        void* data = nullptr;
        error = onnxError (runtime, api.GetTensorMutableData (output, &data));
        if (error.isEmpty())
        {
            const auto* values = static_cast<const float*> (data);
            // Adds up the rows, one per token. Dividing by their number is not needed, since
            // scaling to length 1 would cancel it.
            std::vector<float> sum (static_cast<size_t> (dims), 0.0f);
            for (int64_t r = 0; r < rows; ++r)
                for (int64_t k = 0; k < dims; ++k)
                    sum[static_cast<size_t> (k)] += values[r * dims + k];

            double squares = 0.0;
            for (auto v : sum)
                squares += static_cast<double> (v) * static_cast<double> (v);
            // One infinite or NaN component makes the sum of squares non-finite, so this single
            // test covers the whole vector.
            if (! std::isfinite (squares))
            {
                error = "The search model gave numbers that cannot be compared.";
            }
            else
            {
                // Sums of 3 and 4 give squares of 25 and a scale of 0.2, so the vector becomes 0.6
                // and 0.8. An all-zero vector stays zero instead of dividing by zero.
                const float scale = squares <= 0.0 ? 0.0f : static_cast<float> (1.0 / std::sqrt (squares));
                for (auto& v : sum)
                    v *= scale;
                result = std::move (sum);
            }
        }
    }

    // Failed runs come through here as well, so the tensors are released on either outcome. result
    // holds its own copy of the numbers and does not depend on output.
    if (output != nullptr)
        api.ReleaseValue (output);
    for (auto* v : inputs)
        if (v != nullptr)
            api.ReleaseValue (v);
    if (error.isNotEmpty())
        return {};
    return result;
}
} // namespace kt
