/*
 * Builds a list of patches from a table of sealed resources and deciphers their texts on demand.
 * The constructor reads the catalogue first, then makes one Sound per patch file, deciphering a
 * patch only when the catalogue lacks it. Texts are reached through textOf, which fills each table
 * entry once, whichever thread asks first. The table and the patch list keep their size after
 * construction, so pointers from findListed last as long as the bank.
 */
#include "plugin/FactoryBank.h"
#include "plugin/BankCatalogue.h"
#include "plugin/PatchLibrary.h"
#include "plugin/ProtectedResource.h"
#include "plugin/ResourceGroups.h"

#include <atomic>
#include <map>

namespace kt
{
namespace
{
std::atomic<int> sealedDeciphers { 0 };

std::vector<FactoryBank::SealedResource> sealedResources()
{
    std::vector<FactoryBank::SealedResource> list;
    list.reserve ((size_t) juce::jmax (0, BankData::namedResourceListSize));
    for (int i = 0; i < BankData::namedResourceListSize; ++i)
    {
        FactoryBank::SealedResource r;
        r.fileName = juce::String::fromUTF8 (BankData::originalFilenames[i]);
        r.data = BankData::getNamedResource (BankData::namedResourceList[i], r.size);
        // Entries without data are left out, so a place in this list can differ from the place in
        // BankData's tables.
        if (r.data != nullptr)
            list.push_back (r);
    }
    return list;
}
} // namespace

FactoryBank::FactoryBank (const std::vector<SealedResource>& resources, Decipher decipherWith)
    : decipher (std::move (decipherWith)),
      table (std::make_unique<Resource[]> (resources.size())),
      tableSize (resources.size())
{
    std::map<juce::String, BankPatchSummary> catalogue;
    for (size_t i = 0; i < tableSize; ++i)
    {
        // Stored before textOf below, which deciphers from this entry. The catalogue gets a pass
        // of its own because it may stand after the patches it describes.
        table[i].sealed = resources[i];
        if (resources[i].fileName == bankCatalogueFileName)
        {
            std::vector<BankPatchSummary> summaries;
            readBankCatalogue (textOf (i), summaries);
            for (auto& s : summaries)
                catalogue.emplace (s.fileName, std::move (s));
        }
    }

    for (size_t i = 0; i < tableSize; ++i)
    {
        const auto& fileName = resources[i].fileName;
        if (! isBankPatchFileName (fileName))
            continue;
        Sound sound;
        sound.fileName = fileName;
        sound.stem = fileName.upToLastOccurrenceOf (".json", false, false);
        sound.resource = i;
        if (const auto it = catalogue.find (fileName); it != catalogue.end())
        {
            sound.name = it->second.name;
            sound.listed = it->second.listed;
        }
        else
        {
            // The text read here stays in the table, so a later text() for this patch does not
            // decipher it again.
            const auto reading = readBankPatch (fileName, textOf (i));
            sound.name = reading.name;
            sound.listed = reading.listing.listed;
        }
        patches.push_back (std::move (sound));
    }
}

const juce::String& FactoryBank::textOf (size_t index) const
{
    auto& r = table[index];
    // Threads arriving together wait for the first one's result. An empty result counts as opened
    // and is not tried again; a decipher that throws leaves the flag unset, so the next caller
    // retries.
    std::call_once (r.opened, [this, &r] {
        if (decipher)
            r.text = decipher (r.sealed);
    });
    return r.text;
}

std::shared_ptr<const FactoryBank> FactoryBank::sealed()
{
    static const auto bank = std::make_shared<const FactoryBank> (sealedResources(), [] (const SealedResource& r)
    {
        ++sealedDeciphers;
        return openProtectedResource (r.data, r.size);
    });
    return bank;
}

int FactoryBank::sealedDecipherCount() noexcept
{
    return sealedDeciphers.load();
}

const FactoryBank::Sound* FactoryBank::findListed (const juce::String& stem) const noexcept
{
    for (const auto& sound : patches)
        if (sound.listed && sound.stem == stem)
            return &sound;
    return nullptr;
}

juce::String FactoryBank::text (const juce::String& fileName) const
{
    if (fileName.isEmpty())
        return {};
    for (size_t i = 0; i < tableSize; ++i)
        if (table[i].sealed.fileName == fileName)
            return textOf (i);
    return {};
}

juce::String FactoryBank::text (const Sound& sound) const
{
    // The bound covers an index past this table only: a default-made Sound has resource 0 and gets
    // the first entry's text.
    return sound.resource < tableSize ? textOf (sound.resource) : juce::String();
}

ListedSound FactoryBank::listing (const Sound& sound) const
{
    return readBankPatch (sound.fileName, text (sound)).listing;
}
} // namespace kt
