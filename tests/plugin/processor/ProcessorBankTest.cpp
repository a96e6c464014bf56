#include "ProcessorTestSupport.h"
#include "plugin/FactoryBank.h"
#include "plugin/ProductConstants.h"
#include "plugin/ResourceGroups.h"

#include <cstring>

namespace kt
{
namespace
{
const auto* const messageLoop = ::testing::AddGlobalTestEnvironment (new test::MessageLoopEnvironment());

using test::ProcessorFixture;

// A bank whose "sealed" bytes are the texts themselves; the decipher counts its calls.
struct TextBank
{
    int deciphers = 0;
    std::vector<FactoryBank::SealedResource> table;

    void add (const char* fileName, const char* text) { table.push_back ({ fileName, text, (int) std::strlen (text) }); }

    FactoryBank make()
    {
        return FactoryBank (table, [this] (const FactoryBank::SealedResource& r)
        {
            ++deciphers;
            // "<refused>" stands for a container that does not open.
            return std::strcmp (r.data, "<refused>") == 0 ? juce::String() : juce::String::fromUTF8 (r.data, r.size);
        });
    }
};

TEST (FactoryBankReading, SeparatesPatchesFromVocabularyAndListsOnlyDescribedSounds)
{
    TextBank texts;
    texts.add ("b_lead.json", R"({"name": "Lead", "bank": {"description": "A lead.", "tags": []}})");
    texts.add ("directions.json", R"({"directions": []})");
    texts.add ("a_organ.json", R"({"name": "Organ"})");
    texts.add ("aliases.json", R"({"aliases": {}})");
    texts.add ("c_broken.json", "{ not json");
    texts.add ("d_refused.json", "<refused>");
    texts.add ("e_blank.json", R"({"name": "", "bank": {"description": ""}})");
    const auto bank = texts.make();
    EXPECT_EQ (texts.deciphers, 7) << "every resource once, when the bank is made";

    struct Row { const char* fileName; const char* stem; const char* name; bool listed; };
    const Row expected[] = {
        { "b_lead.json", "b_lead", "Lead", true },
        { "a_organ.json", "a_organ", "Organ", false },       // no bank block: a program, not a sound-list sound
        { "c_broken.json", "c_broken", "c_broken.json", false },
        { "d_refused.json", "d_refused", "d_refused.json", false },
        { "e_blank.json", "e_blank", "e_blank.json", false },
    };
    ASSERT_EQ (bank.sounds().size(), std::size (expected)) << "directions and aliases are not sounds";
    for (size_t i = 0; i < std::size (expected); ++i)
    {
        const auto& sound = bank.sounds()[i];
        EXPECT_EQ (sound.fileName, expected[i].fileName);
        EXPECT_EQ (sound.stem, expected[i].stem);
        EXPECT_EQ (sound.name, expected[i].name) << sound.fileName;
        EXPECT_EQ (sound.listing.listed, expected[i].listed) << sound.fileName;
        EXPECT_EQ (bank.findListed (sound.stem) != nullptr, expected[i].listed) << sound.fileName;
    }

    EXPECT_EQ (bank.findListed ("b_lead")->text, bank.text ("b_lead.json"));
    EXPECT_EQ (bank.findListed ("Lead"), nullptr) << "stems are matched exactly";
    EXPECT_EQ (bank.findListed (""), nullptr);
    EXPECT_EQ (bank.text ("aliases.json"), R"({"aliases": {}})");
    EXPECT_TRUE (bank.text ("d_refused.json").isEmpty());
    EXPECT_TRUE (bank.text ("missing.json").isEmpty());
    EXPECT_TRUE (bank.text ("").isEmpty());
    EXPECT_EQ (texts.deciphers, 7) << "reading the bank deciphers nothing again";
}

TEST (FactoryBankReading, TheSealedBankIsDecipheredOncePerProcess)
{
    test::TempHome home;
    const auto bank = FactoryBank::sealed();
    EXPECT_EQ (FactoryBank::sealedDecipherCount(), BankData::namedResourceListSize);

    auto first = std::make_unique<MarlinProcessor>();
    auto second = std::make_unique<MarlinProcessor>();
    EXPECT_EQ (&first->factorySounds(), bank.get());
    EXPECT_EQ (&second->factorySounds(), bank.get());
    for (int i = 0; i < first->getNumPrograms(); ++i)
        first->loadProgram (i);
    juce::MemoryBlock state;
    first->getStateInformation (state);
    second->setStateInformation (state.getData(), (int) state.getSize());

    // With every instance gone, the next one builds a fresh search from the same bank.
    first.reset();
    second.reset();
    auto third = std::make_unique<MarlinProcessor>();
    EXPECT_EQ (third->currentPatch().patch.name, "Supersaw Lead");
    EXPECT_EQ (FactoryBank::sealedDecipherCount(), BankData::namedResourceListSize);
}

TEST_F (ProcessorFixture, ProgramsSearchAndDefaultSoundAgreeWithTheBank)
{
    auto& p = *processor;
    const auto& sounds = p.factorySounds().sounds();
    ASSERT_EQ (sounds.size(), 3u);
    ASSERT_EQ (p.getNumPrograms(), (int) sounds.size());

    juce::StringArray listed;
    for (const auto& sound : sounds)
    {
        if (sound.listing.listed)
            listed.add (sound.stem);
        int found = 0;
        for (const auto& entry : p.patchLibrary().entries)
            if (entry.isBank && entry.bank == sound.stem)
            {
                ++found;
                EXPECT_EQ (entry.resource, sound.fileName);
                EXPECT_EQ (entry.name, sound.name);
            }
        EXPECT_EQ (found, 1) << sound.stem;
    }
    listed.sort (false);

    juce::StringArray searched;
    for (const auto& entry : p.searchService()->index.sounds)
        searched.add (entry.resource);
    EXPECT_EQ (searched, listed) << "the search indexes the bank's sound list";
    EXPECT_EQ (searched, juce::StringArray ({ "supersaw_lead", "warm_pad" }));

    // Every program plays the bank's text; a sound-list sound is remembered by its stem, any
    // other by its file name.
    for (int i = 0; i < p.getNumPrograms(); ++i)
    {
        p.loadProgram (i);
        const auto& entry = p.patchLibrary().entries[(size_t) i];
        const auto* sound = p.factorySounds().findListed (entry.bank);
        EXPECT_EQ (p.currentPatch().patch.name, entry.name);
        EXPECT_EQ (p.patchOrigin().bank, sound != nullptr ? entry.bank : juce::String()) << entry.name;
        EXPECT_EQ (p.patchOrigin().resource, sound != nullptr ? juce::String() : entry.resource) << entry.name;
        PatchState fromBank;
        juce::StringArray errors, warnings;
        ASSERT_TRUE (readPatchState (fromBank, p.factorySounds().text (entry.resource), errors, warnings));
        EXPECT_EQ (toJsonText (p.currentPatch().document), toJsonText (fromBank.document)) << entry.name;
    }

    ASSERT_NE (p.factorySounds().findListed (defaultSoundName), nullptr);
    MarlinProcessor fresh;
    EXPECT_EQ (fresh.patchOrigin().bank, defaultSoundName);
}
} // namespace
} // namespace kt
