/*
 * Checks how a bank of sealed factory patches becomes a sound list, and how the processor's
 * programs, library and search follow that list. The first tests build small banks from plain
 * texts and count decipher calls, so the laziness of reading is measured along with its results. A
 * bank may carry a catalogue of its patches; what it says is compared with what reading the
 * patches says. The later tests use the real sealed resources, first directly and then through
 * processors that share one bank, where the decipher count belongs to the process and outlasts the
 * instances.
 */
#include "ProcessorTestSupport.h"
#include "plugin/BankCatalogue.h"
#include "plugin/FactoryBank.h"
#include "plugin/PatchLibrary.h"
#include "plugin/ProductConstants.h"
#include "plugin/ProtectedResource.h"
#include "plugin/ResourceGroups.h"

#include <cstring>
#include <deque>
#include <string>

namespace kt
{
namespace
{
// The variable exists so that the registration runs during static initialisation, before the tests
// start. googletest sets the environment up ahead of the first test and takes ownership of the
// object, so nothing here deletes it.
const auto* const messageLoop = ::testing::AddGlobalTestEnvironment (new test::MessageLoopEnvironment());

using test::ProcessorFixture;

// A bank whose "sealed" bytes are the texts themselves; the decipher counts its calls.
struct TextBank
{
    int deciphers = 0;
    std::vector<FactoryBank::SealedResource> table;
    // A deque because the table keeps raw pointers into these strings. emplace_back leaves a
    // deque's existing elements in place, while a growing vector could move them and leave
    // dangling pointers to short strings, whose characters live inside the object.
    std::deque<std::string> bytes;

    void add (const juce::String& fileName, const juce::String& text)
    {
        const auto& kept = bytes.emplace_back (text.toStdString());
        table.push_back ({ fileName, kept.c_str(), (int) kept.size() });
    }

    // The decipher holds this TextBank by pointer and also runs after construction, when a text is
    // first read. The TextBank therefore has to outlive the bank and stay where it is.
    FactoryBank make()
    {
        return FactoryBank (table, [this] (const FactoryBank::SealedResource& r)
        {
            // Counted before the outcome is known, so a refused container costs one call just like
            // one that opens.
            ++deciphers;
            // "<refused>" stands for a container that does not open.
            return std::strcmp (r.data, "<refused>") == 0 ? juce::String() : juce::String::fromUTF8 (r.data, r.size);
        });
    }
};

// The patches of the tests below: a described sound, a program, and texts the reader refuses.
void addPatches (TextBank& texts)
{
    texts.add ("b_lead.json", R"({"name": "Lead", "bank": {"description": "A lead.", "tags": ["bright"]}})");
    texts.add ("directions.json", R"({"directions": []})");
    texts.add ("a_organ.json", R"({"name": "Organ"})");
    texts.add ("aliases.json", R"({"aliases": {}})");
    texts.add ("c_broken.json", "{ not json");
    texts.add ("d_refused.json", "<refused>");
    texts.add ("e_blank.json", R"({"name": "", "bank": {"description": ""}})");
}

// The catalogue the build would seal for these patches, from the program's own reading of them.
juce::String catalogueOf (const TextBank& texts, const juce::String& leftOut)
{
    std::vector<BankPatchSummary> summaries;
    for (const auto& r : texts.table)
        if (r.fileName != leftOut && isBankPatchFileName (r.fileName))
        {
            // For d_refused.json the reader gets the marker text here but an empty text in the
            // bank. Neither is JSON, and the tests expect the same name and flag from both.
            const auto reading = readBankPatch (r.fileName, juce::String::fromUTF8 (r.data, r.size));
            summaries.push_back ({ r.fileName, reading.name, reading.listing.listed });
        }
    return writeBankCatalogue (summaries);
}

TEST (FactoryBankReading, SeparatesPatchesFromVocabularyAndListsOnlyDescribedSounds)
{
    TextBank texts;
    addPatches (texts);
    const auto bank = texts.make();
    EXPECT_EQ (texts.deciphers, 5) << "without a catalogue every patch is read when the bank is made";

    struct Row { const char* fileName; const char* stem; const char* name; bool listed; };
    // The rows follow the table's order, not the alphabet: b_lead.json was added before
    // a_organ.json. A patch that yields no name of its own goes by its full file name, extension
    // included.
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
        EXPECT_EQ (sound.listed, expected[i].listed) << sound.fileName;
        EXPECT_EQ (bank.listing (sound).listed, expected[i].listed) << sound.fileName;
        EXPECT_EQ (bank.findListed (sound.stem) != nullptr, expected[i].listed) << sound.fileName;
    }

    EXPECT_EQ (bank.text (*bank.findListed ("b_lead")), bank.text ("b_lead.json"));
    EXPECT_EQ (bank.findListed ("Lead"), nullptr) << "stems are matched exactly";
    EXPECT_EQ (bank.findListed (""), nullptr);
    EXPECT_EQ (bank.text ("aliases.json"), R"({"aliases": {}})");
    // The refusal is remembered too: this container was tried when the bank was made, and asking
    // again adds no call. Five calls at the start and one for aliases.json make the six below; the
    // unknown names reach no container.
    EXPECT_TRUE (bank.text ("d_refused.json").isEmpty());
    EXPECT_TRUE (bank.text ("missing.json").isEmpty());
    EXPECT_TRUE (bank.text ("").isEmpty());
    EXPECT_EQ (bank.text ("aliases.json"), R"({"aliases": {}})");
    EXPECT_EQ (texts.deciphers, 6) << "the aliases once, when first read; nothing twice";
}

// With a catalogue the bank starts from it alone, says what reading every patch would say, and
// deciphers each resource the first time its text is read. A patch the catalogue leaves out,
// or a catalogue that does not open, is read when the bank is made.
TEST (FactoryBankReading, ACatalogueNamesTheSoundsAndEachTextIsDecipheredWhenFirstRead)
{
    struct Case
    {
        const char* what;
        const char* leftOut;  // a patch the catalogue does not describe
        bool refused;         // the catalogue's container does not open
        // One call for the catalogue plus one for each patch it fails to describe: 1 + 0, then 1 +
        // 1 for a_organ.json, and 1 + 5 when the catalogue cannot be read at all.
        int decipheredAtStart;
    };
    const Case cases[] = {
        { "a whole catalogue", "", false, 1 },
        { "a patch left out of it", "a_organ.json", false, 2 },
        { "a catalogue that does not open", "", true, 6 },
    };
    TextBank plain;
    addPatches (plain);
    const auto reference = plain.make();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TextBank texts;
        addPatches (texts);
        const auto catalogue = c.refused ? juce::String ("<refused>") : catalogueOf (texts, c.leftOut);
        texts.add (bankCatalogueFileName, catalogue);
        const auto bank = texts.make();
        EXPECT_EQ (texts.deciphers, c.decipheredAtStart);

        ASSERT_EQ (bank.sounds().size(), reference.sounds().size()) << "the catalogue is not a sound";
        for (size_t i = 0; i < bank.sounds().size(); ++i)
        {
            const auto& sound = bank.sounds()[i];
            const auto& read = reference.sounds()[i];
            EXPECT_EQ (sound.fileName, read.fileName);
            EXPECT_EQ (sound.name, read.name) << sound.fileName;
            EXPECT_EQ (sound.listed, read.listed) << sound.fileName;
        }

        const auto* lead = bank.findListed ("b_lead");
        ASSERT_NE (lead, nullptr);
        // A refused catalogue has already forced b_lead.json to be read, so its text costs nothing
        // more. In the other two cases the catalogue described it, and the read below is its
        // first.
        const int before = texts.deciphers;
        EXPECT_EQ (bank.text (*lead), reference.text ("b_lead.json"));
        EXPECT_EQ (texts.deciphers, before + (c.refused ? 0 : 1)) << "only the sound read";
        const auto listing = bank.listing (*lead);
        EXPECT_EQ (listing.name, "Lead");
        EXPECT_EQ (listing.info.tags, juce::StringArray ({ "bright" }));
        EXPECT_EQ (bank.text ("b_lead.json"), reference.text ("b_lead.json"));
        EXPECT_EQ (texts.deciphers, before + (c.refused ? 0 : 1)) << "nothing twice";
    }
}

// The catalogue the build seals with a bank says of every patch what reading it says.
TEST (FactoryBankReading, TheSealedCatalogueAgreesWithTheSealedPatches)
{
    std::vector<FactoryBank::SealedResource> table;
    for (int i = 0; i < BankData::namedResourceListSize; ++i)
    {
        FactoryBank::SealedResource r;
        r.fileName = juce::String::fromUTF8 (BankData::originalFilenames[i]);
        // getNamedResource writes the byte count into r.size, so this one call fills both data and
        // size. The two BankData arrays run in parallel: index i gives the original file name in
        // one and the lookup name in the other.
        r.data = BankData::getNamedResource (BankData::namedResourceList[i], r.size);
        table.push_back (r);
    }
    int deciphers = 0;
    const FactoryBank bank (table, [&deciphers] (const FactoryBank::SealedResource& r)
    {
        ++deciphers;
        return openProtectedResource (r.data, r.size);
    });
    EXPECT_EQ (deciphers, 1) << "only the catalogue when the bank is made";
    ASSERT_EQ (bank.sounds().size(), 3u);
    for (const auto& sound : bank.sounds())
    {
        const auto reading = readBankPatch (sound.fileName, bank.text (sound));
        EXPECT_EQ (sound.name, reading.name) << sound.fileName;
        EXPECT_EQ (sound.listed, reading.listing.listed) << sound.fileName;
    }
    EXPECT_EQ (deciphers, 4);
}

TEST (FactoryBankReading, EachSealedResourceIsDecipheredOncePerProcessAtMost)
{
    test::TempHome home;
    const auto bank = FactoryBank::sealed();

    auto first = std::make_unique<MarlinProcessor>();
    auto second = std::make_unique<MarlinProcessor>();
    EXPECT_EQ (&first->factorySounds(), bank.get());
    EXPECT_EQ (&second->factorySounds(), bank.get());
    auto useEverything = [] (MarlinProcessor& p, MarlinProcessor& other)
    {
        for (int i = 0; i < p.getNumPrograms(); ++i)
            p.loadProgram (i);
        juce::MemoryBlock state;
        p.getStateInformation (state);
        other.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_FALSE (p.searchService()->index.sounds.empty());
    };
    useEverything (*first, *second);
    // The count is process-wide, so tests that ran earlier may have added to it. That is why an
    // upper bound is checked here, and why the later check compares with this snapshot instead of
    // a fixed number.
    const int afterAll = FactoryBank::sealedDecipherCount();
    EXPECT_LE (afterAll, BankData::namedResourceListSize);

    // With every instance gone, the next one builds a fresh search from the same bank.
    first.reset();
    second.reset();
    auto third = std::make_unique<MarlinProcessor>();
    EXPECT_EQ (third->currentPatch().patch.name, "Supersaw Lead");
    MarlinProcessor fourth;
    useEverything (*third, fourth);
    EXPECT_EQ (FactoryBank::sealedDecipherCount(), afterAll);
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
        if (sound.listed)
            listed.add (sound.stem);
        // Counts the matches instead of stopping at the first, so a sound that the library holds
        // twice fails just like a missing one.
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

    // In the search index the resource field holds a stem, whereas in the library it holds a file
    // name. The comparison is ordered, so the index has to be sorted by stem. Two of the three
    // sounds appear, because the third is not listed.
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
        // Program i is library entry i, so the bank's entries have to come first in the library.
        // findListed returns null for the unlisted sound, whose origin then has an empty bank and
        // a filled resource.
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
