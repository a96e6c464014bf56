/*
 * Turns bank patches into summaries and stores those as a JSON table with one "patches" array.
 * Writing and reading use the same three keys, "file", "name" and "listed", so a key changed on
 * one side must change on the other.
 */
#include "plugin/BankCatalogue.h"
#include "patch/JsonReader.h"
#include "patch/Patch.h"
#include "plugin/PatchLibrary.h"

namespace kt
{
BankPatchReading readBankPatch (const juce::String& fileName, const juce::String& text)
{
    const auto stem = fileName.upToLastOccurrenceOf (".json", false, false);
    BankPatchReading reading;
    juce::var document;
    // Depth is checked before parsing, and an empty result from readJson means success.
    if (! nestingTooDeep (text) && readJson (text, document).isEmpty())
    {
        reading.name = patchNameOf (document, fileName);
        reading.listing = readListedSound (stem, document);
    }
    else
    {
        reading.name = fileName;
        reading.listing = readListedSound (stem, text);
    }
    return reading;
}

juce::String writeBankCatalogue (const std::vector<BankPatchSummary>& summaries)
{
    juce::Array<juce::var> list;
    for (const auto& s : summaries)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("file", s.fileName);
        entry->setProperty ("name", s.name);
        entry->setProperty ("listed", s.listed);
        list.add (juce::var (entry));
    }
    auto* root = new juce::DynamicObject();
    root->setProperty ("patches", list);
    return toJsonText (juce::var (root));
}

bool readBankCatalogue (const juce::String& text, std::vector<BankPatchSummary>& summaries)
{
    // Cleared first, so each false return leaves no old entries behind.
    summaries.clear();
    juce::var document;
    if (text.isEmpty() || nestingTooDeep (text) || readJson (text, document).isNotEmpty())
        return false;
    const auto* list = document.getProperty ("patches", {}).getArray();
    // A missing array is a failure, while an empty one succeeds with no summaries.
    if (list == nullptr)
        return false;
    for (const auto& entry : *list)
    {
        BankPatchSummary s;
        s.fileName = entry.getProperty ("file", {}).toString();
        s.name = entry.getProperty ("name", {}).toString();
        // An entry without "listed" counts as not listed.
        s.listed = (bool) entry.getProperty ("listed", false);
        if (s.fileName.isNotEmpty())
            summaries.push_back (std::move (s));
    }
    return true;
}
} // namespace kt
