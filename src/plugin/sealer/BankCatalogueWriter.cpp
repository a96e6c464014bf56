// Build-time tool: reads the bank's patch files and writes the catalogue the program reads
// instead of them at start-up (see plugin/BankCatalogue.h). It reads them with the program's
// own reading, so the catalogue always says what reading the patch itself would.
//
//   marlin_bank_catalogue <output> [file...]
//
// Files that are not patches (the directions, the aliases, the queries) are passed over.

#include "plugin/BankCatalogue.h"
#include "plugin/PatchLibrary.h"

#include <algorithm>
#include <cstdio>

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s <output> [file...]\n", argv[0]);
        return 2;
    }
    std::vector<juce::File> files;
    for (int i = 2; i < argc; ++i)
        files.emplace_back (juce::String::fromUTF8 (argv[i]));
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b) { return a.getFileName() < b.getFileName(); });

    std::vector<kt::BankPatchSummary> summaries;
    for (const auto& file : files)
    {
        const auto fileName = file.getFileName();
        if (! kt::isBankPatchFileName (fileName))
            continue;
        if (! file.existsAsFile())
        {
            std::fprintf (stderr, "marlin_bank_catalogue: cannot read %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
        const auto reading = kt::readBankPatch (fileName, file.loadFileAsString());
        summaries.push_back ({ fileName, reading.name, reading.listing.listed });
    }

    const auto text = kt::writeBankCatalogue (summaries);
    const juce::File output (juce::String::fromUTF8 (argv[1]));
    if (output.existsAsFile() && output.loadFileAsString() == text)
        return 0; // unchanged: keep the time stamp so nothing is sealed again
    if (! output.getParentDirectory().createDirectory() || ! output.replaceWithText (text, false, false, "\n"))
    {
        std::fprintf (stderr, "marlin_bank_catalogue: cannot write %s\n", output.getFullPathName().toRawUTF8());
        return 1;
    }
    return 0;
}
