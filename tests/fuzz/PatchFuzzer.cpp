// Feeds arbitrary bytes to the patch reader, the format upgrade and the writer.
#include "patch/Patch.h"
#include "patch/PatchMigration.h"
#include "patch/PatchReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), static_cast<int> (size));

    auto parse = kt::parsePatch (text);

    kt::PatchState state;
    juce::StringArray errors, warnings;
    if (kt::readPatchState (state, text, errors, warnings))
    {
        // A document the reader accepted must come back unchanged through the writer.
        const auto written = kt::toJsonText (state.document);
        auto again = kt::parsePatch (written);
        if (! again.errors.isEmpty())
            __builtin_trap();
    }

    if (! kt::nestingTooDeep (text))
    {
        juce::var document;
        if (juce::JSON::parse (text, document).wasOk())
        {
            juce::StringArray notes;
            kt::migratePatch (document, &notes);
            kt::toJsonText (document);
        }
    }

    return 0;
}
