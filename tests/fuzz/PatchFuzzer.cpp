// Feeds arbitrary bytes to the patch reader, the format upgrade and the writer.
#include "patch/JsonReader.h"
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
        // A document the reader accepted must read again once written, and write the same the
        // second time: what a save writes can always be opened, and saving again changes nothing.
        const auto written = kt::toJsonText (state.document);
        kt::PatchState again;
        juce::StringArray againErrors, againWarnings;
        if (! kt::readPatchState (again, written, againErrors, againWarnings))
            __builtin_trap();
        if (kt::toJsonText (again.document) != written)
            __builtin_trap();
    }

    // The upgrade on its own, also on documents the reader refuses.
    juce::var document;
    if (! kt::nestingTooDeep (text) && kt::readJson (text, document).isEmpty())
    {
        juce::StringArray notes;
        kt::migratePatch (document, &notes);
        kt::toJsonText (document);
    }

    return 0;
}
