#include "plugin/FactoryBank.h"
#include "patch/JsonReader.h"
#include "patch/Patch.h"
#include "plugin/PatchLibrary.h"
#include "plugin/ProtectedResource.h"
#include "plugin/ResourceGroups.h"

#include <atomic>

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
        if (r.data != nullptr)
            list.push_back (r);
    }
    return list;
}
} // namespace

FactoryBank::FactoryBank (const std::vector<SealedResource>& resources, const Decipher& decipher)
{
    for (const auto& r : resources)
    {
        auto text = decipher ? decipher (r) : juce::String();
        if (! isBankPatchFileName (r.fileName))
        {
            others.emplace_back (r.fileName, std::move (text));
            continue;
        }
        Sound sound;
        sound.fileName = r.fileName;
        sound.stem = r.fileName.upToLastOccurrenceOf (".json", false, false);
        // One reading of the text gives both the program name and the listing; a text the patch
        // reader refuses keeps the file name and is listed from the lenient reading, as before.
        juce::var document;
        if (! nestingTooDeep (text) && readJson (text, document).isEmpty())
        {
            sound.name = patchNameOf (document, r.fileName);
            sound.listing = readListedSound (sound.stem, document);
        }
        else
        {
            sound.name = r.fileName;
            sound.listing = readListedSound (sound.stem, text);
        }
        sound.text = std::move (text);
        patches.push_back (std::move (sound));
    }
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
        if (sound.listing.listed && sound.stem == stem)
            return &sound;
    return nullptr;
}

juce::String FactoryBank::text (const juce::String& fileName) const
{
    if (fileName.isEmpty())
        return {};
    for (const auto& sound : patches)
        if (sound.fileName == fileName)
            return sound.text;
    for (const auto& [name, text] : others)
        if (name == fileName)
            return text;
    return {};
}
} // namespace kt
