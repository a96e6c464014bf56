// Feeds arbitrary bytes to the patch reader, the format upgrade and the writer.
#include "patch/JsonReader.h"
#include "patch/Patch.h"
#include "patch/PatchMigration.h"
#include "patch/PatchReader.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // As a file arrives: its bytes with a zero after them (the framework's decoding may look one past a
    // cut sequence).
    const std::string bytes (reinterpret_cast<const char*> (data), size);
    const auto text = juce::String::fromUTF8 (bytes.c_str(), static_cast<int> (size));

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

    // Member names live on in the framework's process-wide string pool until it next collects them
    // (every 30 s): over millions of inputs it grows so large that adding a name takes seconds. Each
    // input starts from a collected pool, as one patch read in a plug-in does.
    juce::StringPool::getGlobalPool().garbageCollect();
    return 0;
}
