#include "assistant/SearchService.h"
#include "plugin/BankResources.h"
#include "plugin/ProtectedResource.h"
#include "plugin/ResourceGroups.h"

namespace kt
{
std::vector<BankResource> bankResources()
{
    std::vector<BankResource> list;
    list.reserve ((size_t) juce::jmax (0, BankData::namedResourceListSize));
    for (int i = 0; i < BankData::namedResourceListSize; ++i)
    {
        BankResource r;
        r.fileName = juce::String::fromUTF8 (BankData::originalFilenames[i]);
        r.data = BankData::getNamedResource (BankData::namedResourceList[i], r.size);
        if (r.data != nullptr)
            list.push_back (r);
    }
    return list;
}

juce::String readBankResource (const juce::String& fileName)
{
    if (fileName.isEmpty())
        return {};
    for (const auto& r : bankResources())
        if (r.fileName == fileName)
            return openProtectedResource (r.data, r.size);
    return {};
}

void buildPatchLibrary (PatchLibrary& library)
{
    std::vector<BankResourceRef> refs;
    for (const auto& r : bankResources())
    {
        const char* data = r.data;
        const int size = r.size;
        refs.push_back ({ r.fileName, r.fileName, [data, size] { return openProtectedResource (data, size); } });
    }
    buildPatchLibrary (library, refs);
}

namespace
{
std::vector<BankSound> readBankSounds()
{
    std::vector<BankSound> sounds;
    for (const auto& r : bankResources())
        if (isBankPatchFileName (r.fileName))
            sounds.push_back ({ r.fileName.upToLastOccurrenceOf (".json", false, false),
                                openProtectedResource (r.data, r.size) });
    return sounds;
}
} // namespace

SearchService::SearchService()
    : SearchService (readBankSounds(), readBankResource ("directions.json"), readBankResource ("aliases.json"), juce::var())
{
}
} // namespace kt
