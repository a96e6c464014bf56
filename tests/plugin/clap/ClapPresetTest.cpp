// The factory bank and the user's patch files as a CLAP host indexes and loads them: through the
// built MARLIN.clap's entry, the preset-discovery factory, its provider and the preset-load
// extension, with the host's side written here as a host writes it.
#include "ClapTestHost.h"
#include "plugin/clap/PresetAbi.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>

namespace
{
using namespace kt::test::clap;
namespace abi = kt::clap::abi;
namespace fs = std::filesystem;

// The function-local static loads the plug-in file on the first call, and later calls share that
// one loaded module. So the entry's init runs once per test process, and its deinit runs when
// statics are destroyed at exit. Making it on first use also puts a load failure inside SetUp,
// where the error text can be shown.
Module& module()
{
    static Module m (MARLIN_CLAP_FILE);
    return m;
}

// ------------------------------------------------------------------ the indexer's side
struct Declared
{
    std::vector<std::string> extensions;
    // Name is flattened to an empty string when null, but location keeps null apart from "",
    // because a place inside the plug-in is recognised by having no path at all.
    struct Place
    {
        uint32_t flags, kind;
        std::string name;
        std::optional<std::string> location;
    };
    std::vector<Place> locations;
};

// Stands in for the host while a provider declares what it offers: the C callbacks copy their
// arguments into declared, which a test reads after init. Since indexer_data holds this object's
// address, an Indexer must stay where it was made for as long as a provider may call it.
class Indexer
{
public:
    Indexer()
    {
        indexer.clap_version = CLAP_VERSION_INIT;
        indexer.name = "MARLIN test indexer";
        indexer.vendor = "";
        indexer.url = "";
        indexer.version = "1";
        indexer.indexer_data = this;
        indexer.declare_filetype = [] (const abi::Indexer* i, const abi::FileType* type)
        {
            // The strings are copied into std::string here because the pointers belong to the
            // provider and need not outlive the callback.
            self (i).declared.extensions.emplace_back (type->file_extension != nullptr ? type->file_extension : "");
            return true;
        };
        indexer.declare_location = [] (const abi::Indexer* i, const abi::Location* l)
        {
            self (i).declared.locations.push_back ({ l->flags, l->kind, l->name != nullptr ? l->name : "",
                                                     l->location != nullptr ? std::optional<std::string> (l->location) : std::nullopt });
            return true;
        };
        indexer.declare_soundpack = [] (const abi::Indexer*, const abi::SoundPack*) { return true; };
        // This host offers the provider no extensions, so discovery has to work with the plain
        // indexer calls alone.
        indexer.get_extension = [] (const abi::Indexer*, const char*) -> const void* { return nullptr; };
    }

    static Indexer& self (const abi::Indexer* i) { return *static_cast<Indexer*> (i->indexer_data); }

    abi::Indexer indexer {};
    Declared declared;
};

// What a receiver heard: each preset with what was said of it, and the errors.
struct Heard
{
    struct Preset
    {
        std::string name;
        // No value means the provider passed a null key, which is what a file holding one patch is
        // expected to do. An empty string would be a key that was given but is blank.
        std::optional<std::string> key;
        std::vector<std::pair<std::string, std::string>> plugins;
        // Left empty until set_flags is called, so a test comparing it with an expected flag also
        // fails when the provider said nothing about flags.
        std::optional<uint32_t> flags;
        std::vector<std::string> features;
    };
    std::vector<Preset> presets;
    std::vector<std::pair<int32_t, std::string>> errors;
    // Counts plugin ids, flags and features that arrive before the first begin_preset. Those calls
    // describe the preset begun last, so without one they have nothing to belong to.
    int metadataOutsideAPreset = 0;
    size_t stopAfter = SIZE_MAX; // begin_preset answers false once this many were heard
};

// Collects one crawl. The provider's callbacks arrive as begin_preset followed by details for that
// preset, and the details are attached to the newest entry in result.presets. The callbacks find
// the object through receiver_data, so it has to stay in place until get_metadata returns.
class Receiver
{
public:
    Receiver()
    {
        receiver.receiver_data = this;
        receiver.on_error = [] (const abi::MetadataReceiver* r, int32_t os, const char* message)
        { heard (r).errors.emplace_back (os, message != nullptr ? message : ""); };
        receiver.begin_preset = [] (const abi::MetadataReceiver* r, const char* name, const char* key)
        {
            auto& h = heard (r);
            // With stopAfter at 3, the calls that find 0, 1 and 2 presets are accepted and the
            // fourth is refused without being recorded. The default of SIZE_MAX lets a crawl run
            // to its end.
            if (h.presets.size() >= h.stopAfter)
                return false;
            h.presets.push_back ({ name != nullptr ? name : "", key != nullptr ? std::optional<std::string> (key) : std::nullopt, {}, {}, {} });
            return true;
        };
        receiver.add_plugin_id = [] (const abi::MetadataReceiver* r, const abi::UniversalPluginId* id)
        {
            if (auto* p = current (r))
                p->plugins.emplace_back (id->abi, id->id);
        };
        // Soundpacks, creators, descriptions, timestamps and extra info are accepted and dropped.
        // They still need a function, because a provider may call any member of the receiver.
        receiver.set_soundpack_id = [] (const abi::MetadataReceiver*, const char*) {};
        receiver.set_flags = [] (const abi::MetadataReceiver* r, uint32_t flags)
        {
            if (auto* p = current (r))
                p->flags = flags;
        };
        receiver.add_creator = [] (const abi::MetadataReceiver*, const char*) {};
        receiver.set_description = [] (const abi::MetadataReceiver*, const char*) {};
        receiver.set_timestamps = [] (const abi::MetadataReceiver*, abi::Timestamp, abi::Timestamp) {};
        receiver.add_feature = [] (const abi::MetadataReceiver* r, const char* feature)
        {
            if (auto* p = current (r))
                p->features.emplace_back (feature);
        };
        receiver.add_extra_info = [] (const abi::MetadataReceiver*, const char*, const char*) {};
    }

    static Heard& heard (const abi::MetadataReceiver* r) { return static_cast<Receiver*> (r->receiver_data)->result; }
    // Gives the preset that details belong to, or null after counting a stray call. After a
    // refused begin_preset this is still the last accepted preset, so details sent too late would
    // pile up there and be noticed.
    static Heard::Preset* current (const abi::MetadataReceiver* r)
    {
        auto& h = heard (r);
        if (h.presets.empty())
        {
            ++h.metadataOutsideAPreset;
            return nullptr;
        }
        return &h.presets.back();
    }

    abi::MetadataReceiver receiver {};
    Heard result;
};

// ------------------------------------------------------------------ the host's preset-load side
struct LoadReport
{
    uint32_t kind;
    std::optional<std::string> location, key;
    std::string message; // empty for a load
};

std::optional<std::string> optionalText (const char* text)
{
    return text != nullptr ? std::optional<std::string> (text) : std::nullopt;
}

// Adds the preset-load extension to the plain test host and records what the plug-in reports
// through it. The downcast from Host is valid because these callbacks are installed by this
// class's own constructor, so the Host behind the pointer is a PresetHost.
class PresetHost : public Host
{
public:
    PresetHost()
    {
        // The Host constructor has already installed its own lookup, which is saved before being
        // replaced. In the other order the new function would save itself and recurse without end
        // for an id other than preset-load.
        baseExtension = host.get_extension;
        host.get_extension = [] (const clap_host_t* h, const char* id) -> const void*
        {
            auto& me = static_cast<PresetHost&> (Host::self (h));
            if (std::strcmp (id, abi::presetLoadId) == 0)
                return &me.presetLoad;
            return me.baseExtension (h, id);
        };
    }

    static PresetHost& me (const clap_host_t* h) { return static_cast<PresetHost&> (Host::self (h)); }

    std::vector<LoadReport> loads, errors;
    // The lambdas fill the struct by position: the error callback first, then the loaded callback.
    // The unnamed int32_t is the system error number, which LoadReport does not keep.
    const abi::HostPresetLoad presetLoad {
        [] (const clap_host_t* h, uint32_t kind, const char* location, const char* key, int32_t, const char* message)
        { me (h).errors.push_back ({ kind, optionalText (location), optionalText (key), message != nullptr ? message : "" }); },
        [] (const clap_host_t* h, uint32_t kind, const char* location, const char* key)
        { me (h).loads.push_back ({ kind, optionalText (location), optionalText (key), {} }); }
    };

private:
    const void* (*baseExtension) (const clap_host_t*, const char*) = nullptr;
};

// ------------------------------------------------------------------ the fixture
// Each test has a home folder of its own, so the user's patch folder is one the test fills.
class ClapPresets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (module().handle, nullptr) << module().error;
        ASSERT_TRUE (module().initialised);
        // The process id keeps test programs running at the same time out of each other's folders.
        // Tests within one process run in turn and reuse the name, so the folder is emptied first.
        home = fs::temp_directory_path() / ("marlin-clap-presets-" + std::to_string (::getpid()));
        fs::remove_all (home);
        fs::create_directories (home / "Documents" / "MARLIN" / "Patches");
        // The old value is copied into a string before setenv, which may invalidate the pointer
        // getenv returned. HOME has to point at the test folder before a provider is made, since
        // the user location it declares is expected under that folder.
        if (const char* h = std::getenv ("HOME"))
            previousHome = h;
        ::setenv ("HOME", home.c_str(), 1);
        factory = static_cast<const abi::PresetDiscoveryFactory*> (module().entry->get_factory (abi::presetDiscoveryFactoryId));
        ASSERT_NE (factory, nullptr);
    }

    // GoogleTest calls this even when an ASSERT ended SetUp early, which is why previousHome is
    // tested rather than assumed to be set.
    void TearDown() override
    {
        if (previousHome)
            ::setenv ("HOME", previousHome->c_str(), 1);
        fs::remove_all (home);
    }

    fs::path patchFolder() const { return home / "Documents" / "MARLIN" / "Patches"; }

    fs::path write (const fs::path& path, const std::string& text) const
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before the path is handed back.
        std::ofstream (path, std::ios::binary) << text;
        return path;
    }

    // A provider made and initialised as a host does; destroyed with the test.
    const abi::Provider* provider (Indexer& indexer)
    {
        const auto* p = factory->create (factory, &indexer.indexer, factory->get_descriptor (factory, 0)->id);
        if (p != nullptr)
        {
            // Ownership is taken before init, so a provider whose init fails is still destroyed.
            // The deleter goes through the provider's own destroy, since its memory belongs to the
            // plug-in.
            providers.emplace_back (p, [] (const abi::Provider* q) { q->destroy (q); });
            EXPECT_TRUE (p->init (p));
        }
        return p;
    }

    // Asks for the metadata of one location and returns a copy of what was heard. The return value
    // of get_metadata goes to lastCrawlResult, which the next crawl overwrites, so check it before
    // crawling again.
    Heard crawl (const abi::Provider* p, uint32_t kind, const char* location, size_t stopAfter = SIZE_MAX)
    {
        Receiver r;
        r.result.stopAfter = stopAfter;
        lastCrawlResult = p->get_metadata (p, kind, location, &r.receiver);
        return r.result;
    }

    // The macros' ids in their order (their names follow the patch's macros).
    static std::vector<clap_id> macroIds (Instance& p)
    {
        // Relies on the eight macros being the plug-in's first eight parameters, at index 0 to 7.
        // A failed get_info still adds an entry, the invalid id, so position i keeps meaning macro
        // i + 1.
        std::vector<clap_id> ids;
        for (uint32_t i = 0; i < 8; ++i)
        {
            clap_param_info_t info {};
            ids.push_back (p.params->get_info (p.plugin, i, &info) ? info.id : CLAP_INVALID_ID);
        }
        return ids;
    }

    // The macro values the host is told of at the next flush, by macro number (1 to 8).
    static std::map<int, double> flushedMacros (Instance& p)
    {
        // Events carry parameter ids, so the ids are first mapped back to macro numbers: ids[0]
        // becomes 1 and ids[7] becomes 8. The flush sends no input events, so what comes out is
        // what the plug-in had queued itself. If a macro is reported twice, the later value stays.
        std::map<clap_id, int> numbers;
        const auto ids = macroIds (p);
        for (int m = 1; m <= 8; ++m)
            numbers[ids[(size_t) m - 1]] = m;
        OutputEvents out;
        InputEvents none;
        // CLAP allows flush on the main thread while the plug-in is not active, and the instances
        // in these tests are not activated.
        p.params->flush (p.plugin, none.get(), out.get());
        std::map<int, double> told;
        for (const auto& e : out.events)
            if (e.type == CLAP_EVENT_PARAM_VALUE)
                told[numbers[e.id]] = e.value;
        return told;
    }

    static std::vector<double> macros (Instance& p)
    {
        std::vector<double> values;
        for (auto id : macroIds (p))
            values.push_back (p.value (id));
        return values;
    }

    fs::path home;
    std::optional<std::string> previousHome;
    const abi::PresetDiscoveryFactory* factory = nullptr;
    std::vector<std::unique_ptr<const abi::Provider, void (*) (const abi::Provider*)>> providers;
    bool lastCrawlResult = false;
};

// A complete small patch with two macros at 0.25 and 0.75. The family in its bank entry is what
// discovery is expected to report as the preset's feature, and the macro values are what a load is
// expected to set.
const char* nightDrive = R"({"name": "Night Drive", "modules": [
  {"id": "osc1", "type": "osc", "params": {"wave": "square"}},
  {"id": "env1", "type": "env"}, {"id": "amp", "type": "vca"}, {"id": "out", "type": "output"}],
 "connections": [{"from": "osc1", "to": "amp"}, {"from": "amp", "to": "out"}],
 "modulations": [{"from": "env1", "to": "amp.gain", "amount": 1}],
 "macros": [{"id": "m1", "name": "One", "value": 0.25}, {"id": "m2", "name": "Two", "value": 0.75}],
 "bank": {"family": "keys"}})";

// ------------------------------------------------------------------ discovery
TEST_F (ClapPresets, TheFactoryAndItsProviderAreFoundAsAHostLooksForThem)
{
    // Compares addresses: both the final id and the draft id must lead to the same factory object.
    EXPECT_EQ (module().entry->get_factory (abi::presetDiscoveryFactoryDraftId), factory) << "hosts of the last draft";
    ASSERT_EQ (factory->count (factory), 1u);
    const auto* d = factory->get_descriptor (factory, 0);
    ASSERT_NE (d, nullptr);
    EXPECT_TRUE (clap_version_is_compatible (d->clap_version));
    EXPECT_STREQ (d->id, "org.marlin.synth.presets");
    EXPECT_EQ (factory->get_descriptor (factory, 1), nullptr);

    Indexer indexer;
    // A provider is refused for an id the factory does not list and for a missing indexer. Neither
    // failed call may declare anything, which the check on locations below confirms.
    EXPECT_EQ (factory->create (factory, &indexer.indexer, "org.other.presets"), nullptr);
    EXPECT_EQ (factory->create (factory, nullptr, d->id), nullptr);
    EXPECT_TRUE (indexer.declared.locations.empty()) << "nothing is declared before init";

    const auto* p = provider (indexer);
    ASSERT_NE (p, nullptr);
    // File types are declared by their bare extension, without a dot.
    EXPECT_EQ (indexer.declared.extensions, (std::vector<std::string> { "json" }));
    ASSERT_EQ (indexer.declared.locations.size(), 2u);
    const auto& bank = indexer.declared.locations[0];
    EXPECT_EQ (bank.kind, abi::locationPlugin);
    EXPECT_EQ (bank.flags, abi::isFactoryContent);
    EXPECT_FALSE (bank.location.has_value()) << "presets inside the plug-in have no path";
    const auto& user = indexer.declared.locations[1];
    EXPECT_EQ (user.kind, abi::locationFile);
    EXPECT_EQ (user.flags, abi::isUserContent);
    EXPECT_EQ (user.location, patchFolder().string());
}

TEST_F (ClapPresets, TheBankIsListedWithStableKeysAndItsFamilies)
{
    Indexer indexer;
    const auto* p = provider (indexer);
    ASSERT_NE (p, nullptr);
    const auto heard = crawl (p, abi::locationPlugin, nullptr);
    EXPECT_TRUE (lastCrawlResult);
    EXPECT_TRUE (heard.errors.empty());
    EXPECT_EQ (heard.metadataOutsideAPreset, 0);
    ASSERT_EQ (heard.presets.size(), 70u);

    // Sets drop duplicates, so a size equal to the number of presets proves that no key and no
    // name occurs twice. Two sounds sharing a key would leave 69 entries here.
    std::set<std::string> keys, names, families;
    for (const auto& preset : heard.presets)
    {
        SCOPED_TRACE (preset.name);
        ASSERT_TRUE (preset.key.has_value()) << "a preset inside the plug-in needs its key";
        keys.insert (*preset.key);
        names.insert (preset.name);
        EXPECT_EQ (preset.plugins, (std::vector<std::pair<std::string, std::string>> { { "clap", "org.marlin.synth" } }));
        EXPECT_EQ (preset.flags, abi::isFactoryContent);
        ASSERT_EQ (preset.features.size(), 1u);
        families.insert (preset.features[0]);
    }
    EXPECT_EQ (keys.size(), 70u) << "every key names one sound";
    EXPECT_EQ (names.size(), 70u);
    EXPECT_EQ (families, (std::set<std::string> { "arp", "bass", "bell", "blown", "bowed", "brass", "drums", "fx", "keys",
                                                  "lead", "organ", "pad", "pluck", "sequence", "texture" }));

    struct Known { const char* key; const char* name; const char* family; };
    // Three sounds pinned by key, name and family together. The counts above would not notice if a
    // key were renamed, yet a host that stored the old key could then no longer find its sound.
    for (const auto& k : { Known { "supersaw_lead", "Supersaw Lead", "lead" }, Known { "air_pad", "Air Pad", "pad" },
                           Known { "acid_bass", "Acid Bass", "bass" } })
    {
        const auto it = std::find_if (heard.presets.begin(), heard.presets.end(), [&] (const auto& x) { return x.key == k.key; });
        ASSERT_NE (it, heard.presets.end()) << k.key;
        EXPECT_EQ (it->name, k.name);
        EXPECT_EQ (it->features, (std::vector<std::string> { k.family }));
    }

    // A second crawl gives the same keys in the same order: a host's index stays valid.
    const auto again = crawl (p, abi::locationPlugin, nullptr);
    ASSERT_EQ (again.presets.size(), heard.presets.size());
    for (size_t i = 0; i < again.presets.size(); ++i)
        EXPECT_EQ (again.presets[i].key, heard.presets[i].key);

    // A host that has heard enough stops the crawl; nothing more is said after the refusal.
    const auto three = crawl (p, abi::locationPlugin, nullptr, 3);
    // Being stopped by the receiver is not a failure, so get_metadata still answers true.
    EXPECT_TRUE (lastCrawlResult);
    EXPECT_EQ (three.presets.size(), 3u);
    // Had the provider gone on after the refusal, the fourth preset's plugin id would have been
    // added to the third, making this 2.
    EXPECT_EQ (three.presets.back().plugins.size(), 1u);
}

// Runs a table of locations through one provider, so a failed crawl must not disturb those after
// it. Good files give one preset without a key; the rest give one error and no preset, which means
// a file has to be read and understood before begin_preset is called.
TEST_F (ClapPresets, EachUserFileIsOnePresetAndWhatCannotLoadIsAnError)
{
    Indexer indexer;
    const auto* p = provider (indexer);
    ASSERT_NE (p, nullptr);
    const auto named = write (patchFolder() / "night.json", nightDrive);
    std::string unnamedText = nightDrive;
    // The removed text is 23 characters: 6 for the quoted word name, 2 for the colon and space, 13
    // for the quoted title, 2 for the comma and space. Searching for the title as well keeps the
    // macros' own names untouched.
    unnamedText.replace (unnamedText.find ("\"name\": \"Night Drive\", "), 23, "");
    const auto unnamed = write (patchFolder() / "untitled sketch.json", unnamedText);
    const auto broken = write (patchFolder() / "broken.json", "{\"name\": \"Half\", \"modules\": [");
    // Valid JSON with an array at the top, so it gets past the parser and must be turned down for
    // its content.
    const auto notAPatch = write (patchFolder() / "list.json", "[1, 2, 3]");
    const auto missing = patchFolder() / "gone.json";

    struct Case
    {
        const char* what;
        uint32_t kind;
        std::optional<std::string> location;
        std::optional<std::string> name; // none: an error is expected
        std::vector<std::string> features;
        // The system error expected with a failure. It stays 0 where the cause is the content or
        // the arguments, and is ENOENT where no file is found.
        int32_t osError = 0;
    };
    // The relative path names a file that does exist in the patch folder, so its ENOENT shows that
    // paths are not resolved against that folder. The wrong-kind cases use the path of a readable
    // patch, so the kind alone is the reason for refusal.
    const Case cases[] = {
        { "a named patch", abi::locationFile, named.string(), "Night Drive", { "keys" } },
        { "a patch without a name is named by its file", abi::locationFile, unnamed.string(), "untitled sketch", { "keys" } },
        { "text that is not JSON", abi::locationFile, broken.string(), std::nullopt, {} },
        { "JSON that is not a patch", abi::locationFile, notAPatch.string(), std::nullopt, {} },
        { "a missing file", abi::locationFile, missing.string(), std::nullopt, {}, ENOENT },
        { "the folder itself", abi::locationFile, patchFolder().string(), std::nullopt, {} },
        { "a relative path", abi::locationFile, std::string ("night.json"), std::nullopt, {}, ENOENT },
        { "a file location without a path", abi::locationFile, std::nullopt, std::nullopt, {} },
        { "a path given as a plug-in location", abi::locationPlugin, named.string(), std::nullopt, {} },
        { "a kind that does not exist", 7, named.string(), std::nullopt, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A location without a value is passed on as a null pointer, not as an empty string.
        const auto heard = crawl (p, c.kind, c.location ? c.location->c_str() : nullptr);
        if (c.name)
        {
            EXPECT_TRUE (lastCrawlResult);
            EXPECT_TRUE (heard.errors.empty());
            ASSERT_EQ (heard.presets.size(), 1u);
            EXPECT_EQ (heard.presets[0].name, *c.name);
            EXPECT_FALSE (heard.presets[0].key.has_value()) << "a file of one patch needs no key";
            EXPECT_EQ (heard.presets[0].flags, abi::isUserContent);
            EXPECT_EQ (heard.presets[0].plugins.size(), 1u);
            EXPECT_EQ (heard.presets[0].features, c.features);
        }
        else
        {
            EXPECT_FALSE (lastCrawlResult);
            EXPECT_TRUE (heard.presets.empty());
            ASSERT_EQ (heard.errors.size(), 1u);
            EXPECT_FALSE (heard.errors[0].second.empty());
            EXPECT_EQ (heard.errors[0].first, c.osError);
        }
    }
}

// ------------------------------------------------------------------ preset load
TEST_F (ClapPresets, APresetLoadsByItsLocationTellsTheHostAndRoundTripsThroughTheState)
{
    const auto file = write (patchFolder() / "night.json", nightDrive);
    struct Case
    {
        const char* what;
        uint32_t kind;
        std::optional<std::string> location, key;
        // The key the host should be told after the load: the same key for a factory sound, and
        // none for a file.
        std::optional<std::string> toldKey;
        // The expected values of macros 1 to 8. Slots the preset does not use are expected at 0.
        std::vector<double> macros;
    };
    const Case cases[] = {
        { "a factory sound by its key", abi::locationPlugin, std::nullopt, "air_pad", "air_pad", { 0.5, 0.2667, 0, 0, 0, 0, 0, 0 } },
        { "a user file by its path", abi::locationFile, file.string(), std::nullopt, std::nullopt, { 0.25, 0.75, 0, 0, 0, 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PresetHost host;
        Instance p (module(), host);
        ASSERT_TRUE (p.ok());
        // Starts from a known sound with a single macro, so that loading the preset has something
        // to replace and a macro that moves.
        ASSERT_TRUE (p.load (stateBlob (testPatch())));
        flushedMacros (p); // whatever the state load had queued
        const auto* ext = static_cast<const abi::PluginPresetLoad*> (p.plugin->get_extension (p.plugin, abi::presetLoadId));
        ASSERT_NE (ext, nullptr);
        EXPECT_EQ (p.plugin->get_extension (p.plugin, abi::presetLoadDraftId), ext);

        // Read after the queue was emptied and before the load, so the comparison below sees the
        // changes made by this preset alone.
        const auto before = macros (p);
        const int flushes = host.flushRequests;
        ASSERT_TRUE (ext->from_location (p.plugin, c.kind, c.location ? c.location->c_str() : nullptr, c.key ? c.key->c_str() : nullptr));
        EXPECT_TRUE (host.errors.empty()) << host.errors[0].message;
        ASSERT_EQ (host.loads.size(), 1u);
        EXPECT_EQ (host.loads[0].kind, c.kind);
        EXPECT_EQ (host.loads[0].location, c.location);
        EXPECT_EQ (host.loads[0].key, c.toldKey);

        // The host hears of every macro that moved, and of no other.
        EXPECT_GT (host.flushRequests, flushes);
        const auto told = flushedMacros (p);
        // If the macros all stood at 0 before, the user file with 0.25 and 0.75 gives moved = {1,
        // 2}, and heard must hold exactly those two. A macro that already had its new value is not
        // to be reported.
        std::set<int> moved, heard;
        for (int m = 1; m <= 8; ++m)
            if (std::abs (c.macros[(size_t) m - 1] - before[(size_t) m - 1]) > 1e-6)
                moved.insert (m);
        for (const auto& [m, value] : told)
        {
            heard.insert (m);
            EXPECT_NEAR (value, c.macros[(size_t) m - 1], 1e-6) << "macro " << m;
        }
        EXPECT_EQ (heard, moved);
        // Without this, a preset that changed no macro would pass the comparison above with two
        // empty sets.
        EXPECT_FALSE (moved.empty());
        const auto values = macros (p);
        for (size_t i = 0; i < 8; ++i)
            EXPECT_NEAR (values[i], c.macros[i], 1e-6) << "macro " << i + 1;

        // Saved and restored in a fresh instance, the preset comes back as it was, and saves the same again.
        const auto saved = p.save();
        ASSERT_FALSE (saved.empty());
        // A plain Host without the preset-load extension: the saved state must be enough to bring
        // the sound back, with no need to find the preset again.
        Host otherHost;
        Instance restored (module(), otherHost);
        ASSERT_TRUE (restored.ok());
        ASSERT_TRUE (restored.load (saved));
        const auto restoredValues = macros (restored);
        for (size_t i = 0; i < 8; ++i)
            EXPECT_NEAR (restoredValues[i], c.macros[i], 1e-6) << "macro " << i + 1;
        // Compares the saved bytes, so anything lost or altered on the way through load and save
        // shows up, not just the macros.
        EXPECT_EQ (restored.save(), saved);
    }
}

// Puts one instance through several failing loads in a row. Each must be reported once with the
// arguments it was given, and must leave the macros, the queue to the host and the saved state
// exactly as they were.
TEST_F (ClapPresets, APresetThatCannotLoadIsReportedAndTheSoundPlaysOn)
{
    const auto broken = write (patchFolder() / "broken.json", "{\"name\": \"Half\", \"modules\": [");
    struct Case
    {
        const char* what;
        uint32_t kind;
        std::optional<std::string> location, key;
    };
    // The last case has a key that loads under the proper kind, so the unknown kind is the reason
    // it fails.
    const Case cases[] = {
        { "a key the bank does not have", abi::locationPlugin, std::nullopt, "no_such_sound" },
        { "a factory preset without a key", abi::locationPlugin, std::nullopt, std::nullopt },
        { "a missing file", abi::locationFile, (patchFolder() / "gone.json").string(), std::nullopt },
        { "a file that is not a patch", abi::locationFile, broken.string(), std::nullopt },
        { "a file location without a path", abi::locationFile, std::nullopt, std::nullopt },
        { "a kind that does not exist", 7, std::nullopt, "air_pad" },
    };
    PresetHost host;
    Instance p (module(), host);
    ASSERT_TRUE (p.ok());
    ASSERT_TRUE (p.load (stateBlob (testPatch())));
    const auto* ext = static_cast<const abi::PluginPresetLoad*> (p.plugin->get_extension (p.plugin, abi::presetLoadId));
    ASSERT_NE (ext, nullptr);
    // A successful load first, so there is a preset in place to be lost. Its report and its queued
    // macro values are then cleared, otherwise they would be mistaken for effects of the failing
    // loads.
    ASSERT_TRUE (ext->from_location (p.plugin, abi::locationPlugin, nullptr, "air_pad"));
    flushedMacros (p);
    host.loads.clear();
    const auto before = p.save();
    const auto valuesBefore = macros (p);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Errors are cleared per case so that one new entry can be expected. The loads are left
        // alone and must stay empty through the whole table.
        host.errors.clear();
        EXPECT_FALSE (ext->from_location (p.plugin, c.kind, c.location ? c.location->c_str() : nullptr, c.key ? c.key->c_str() : nullptr));
        EXPECT_TRUE (host.loads.empty());
        ASSERT_EQ (host.errors.size(), 1u);
        EXPECT_EQ (host.errors[0].kind, c.kind);
        // Null arguments have to come back as null, which the optional members tell apart from
        // empty strings.
        EXPECT_EQ (host.errors[0].location, c.location);
        EXPECT_EQ (host.errors[0].key, c.key);
        EXPECT_FALSE (host.errors[0].message.empty());
        EXPECT_TRUE (flushedMacros (p).empty()) << "no macro moved";
        EXPECT_EQ (macros (p), valuesBefore);
        EXPECT_EQ (p.save(), before) << "the sound that played before still plays";
    }
}
} // namespace
