// Feeds arbitrary bytes to the search's tokenizer reader and, when it takes them, cuts texts
// into pieces with the vocabulary read.
#include "assistant/TextEmbedding.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

namespace
{
juce::File folder;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    char dir[] = "/tmp/marlin-tokenizer-fuzz-XXXXXX";
    if (::mkdtemp (dir) != nullptr)
        folder = juce::File (dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (folder == juce::File() || size > (4u << 20))
        return -1;
    const auto file = folder.getChildFile ("tokenizer.json");
    if (! file.replaceWithData (data, size))
        return 0;
    kt::SearchModel model;
    if (kt::loadTokenizer (file, model).isNotEmpty())
        return 0;
    for (const auto* text : { "warm pad with a slow attack", "BRIGHTER, wider\xc2\xa0\xe2\x80\x83sound", "" })
    {
        const auto ids = kt::tokenizeText (model, juce::String::fromUTF8 (text));
        if (ids.size() > 257)
            __builtin_trap(); // bos, at most 255 pieces, eos
        for (const auto id : ids)
            if (id < 0)
                __builtin_trap();
    }
    return 0;
}
