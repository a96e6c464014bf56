#pragma once

// The preset-discovery factory and the preset-load extension of the CLAP interface, declared here
// because the CLAP headers we build against predate them. These are binary interfaces shared with
// hosts: the identifiers, the order of the members and the calling convention must match what
// every CLAP host compiled against the stable interface expects, so nothing here may be reordered
// or extended. The names are ours (a later header that declares the same interface cannot clash).

#include <clap/plugin.h>
#include <clap/version.h>

#include <cstddef>
#include <cstdint>

namespace kt::clap::abi
{
// Looked up through the entry's get_factory; hosts built against the last draft ask by its id,
// whose layout is the same.
inline constexpr const char* presetDiscoveryFactoryId = "clap.preset-discovery-factory/2";
inline constexpr const char* presetDiscoveryFactoryDraftId = "clap.preset-discovery-factory/draft-2";

// Looked up through the plug-in's get_extension (and the host's), likewise under two ids.
inline constexpr const char* presetLoadId = "clap.preset-load/2";
inline constexpr const char* presetLoadDraftId = "clap.preset-load.draft/2";

// Where presets live: a file or folder of the file system (the location is its path), or inside
// the plug-in itself (the location is null and each preset is named by its load key).
inline constexpr uint32_t locationFile = 0;
inline constexpr uint32_t locationPlugin = 1;

// Flags of a location, a sound pack or a preset.
inline constexpr uint32_t isFactoryContent = 1u << 0;
inline constexpr uint32_t isUserContent = 1u << 1;
inline constexpr uint32_t isDemoContent = 1u << 2;
inline constexpr uint32_t isFavorite = 1u << 3;

// Seconds since 1970; 0 when unknown.
using Timestamp = uint64_t;

// A plug-in in any plug-in format: "clap" and the plug-in's id for ours.
struct UniversalPluginId
{
    const char* abi;
    const char* id;
};

// The host's receiver of what one location holds. begin_preset opens each preset; the calls after
// it describe that preset. A false begin_preset means the host wants no more.
struct MetadataReceiver
{
    void* receiver_data;
    void (*on_error) (const MetadataReceiver* receiver, int32_t os_error, const char* error_message);
    bool (*begin_preset) (const MetadataReceiver* receiver, const char* name, const char* load_key);
    void (*add_plugin_id) (const MetadataReceiver* receiver, const UniversalPluginId* plugin_id);
    void (*set_soundpack_id) (const MetadataReceiver* receiver, const char* soundpack_id);
    void (*set_flags) (const MetadataReceiver* receiver, uint32_t flags);
    void (*add_creator) (const MetadataReceiver* receiver, const char* creator);
    void (*set_description) (const MetadataReceiver* receiver, const char* description);
    void (*set_timestamps) (const MetadataReceiver* receiver, Timestamp creation_time, Timestamp modification_time);
    void (*add_feature) (const MetadataReceiver* receiver, const char* feature);
    void (*add_extra_info) (const MetadataReceiver* receiver, const char* key, const char* value);
};

struct FileType
{
    const char* name;
    const char* description;    // may be null
    const char* file_extension; // without the dot
};

struct Location
{
    uint32_t flags;
    const char* name;
    uint32_t kind;
    const char* location; // null for a plug-in location
};

struct SoundPack
{
    uint32_t flags;
    const char* id;
    const char* name;
    const char* description;
    const char* homepage_url;
    const char* vendor;
    const char* image_path;
    Timestamp release_timestamp;
};

struct ProviderDescriptor
{
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
};

// One provider, used by one host thread at a time.
struct Provider
{
    const ProviderDescriptor* desc;
    void* provider_data;
    bool (*init) (const Provider* provider);
    void (*destroy) (const Provider* provider);
    bool (*get_metadata) (const Provider* provider, uint32_t location_kind, const char* location,
                          const MetadataReceiver* metadata_receiver);
    const void* (*get_extension) (const Provider* provider, const char* extension_id);
};

// The host's side of a provider: what the provider declares from its init.
struct Indexer
{
    clap_version_t clap_version;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    void* indexer_data;
    bool (*declare_filetype) (const Indexer* indexer, const FileType* filetype);
    bool (*declare_location) (const Indexer* indexer, const Location* location);
    bool (*declare_soundpack) (const Indexer* indexer, const SoundPack* soundpack);
    const void* (*get_extension) (const Indexer* indexer, const char* extension_id);
};

// Every function may be called from any thread.
struct PresetDiscoveryFactory
{
    uint32_t (*count) (const PresetDiscoveryFactory* factory);
    const ProviderDescriptor* (*get_descriptor) (const PresetDiscoveryFactory* factory, uint32_t index);
    const Provider* (*create) (const PresetDiscoveryFactory* factory, const Indexer* indexer, const char* provider_id);
};

// The plug-in's extension. Main thread.
struct PluginPresetLoad
{
    bool (*from_location) (const clap_plugin_t* plugin, uint32_t location_kind, const char* location, const char* load_key);
};

// The host's extension. Main thread. loaded names a preset the plug-in now plays; on_error one it
// could not load (os_error 0 when no system call failed).
struct HostPresetLoad
{
    void (*on_error) (const clap_host_t* host, uint32_t location_kind, const char* location, const char* load_key,
                      int32_t os_error, const char* msg);
    void (*loaded) (const clap_host_t* host, uint32_t location_kind, const char* location, const char* load_key);
};
// The layout hosts read on x86-64: a member out of place would make a host call the wrong function.
static_assert (sizeof (MetadataReceiver) == 11 * sizeof (void*));
static_assert (offsetof (Location, kind) == 16 && sizeof (Location) == 32);
static_assert (offsetof (SoundPack, release_timestamp) == 56 && sizeof (SoundPack) == 64);
static_assert (offsetof (ProviderDescriptor, id) == 16 && sizeof (ProviderDescriptor) == 40);
static_assert (offsetof (Provider, get_metadata) == 32 && sizeof (Provider) == 48);
static_assert (offsetof (Indexer, indexer_data) == 48 && sizeof (Indexer) == 88);
static_assert (sizeof (PresetDiscoveryFactory) == 3 * sizeof (void*));
static_assert (sizeof (HostPresetLoad) == 2 * sizeof (void*));
} // namespace kt::clap::abi
