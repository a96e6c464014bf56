// The CLAP entry point of MARLIN.clap: the plug-in factory and the preset-discovery factory.
#include "plugin/clap/ClapPlugin.h"
#include "plugin/clap/PresetDiscovery.h"

#include <clap/entry.h>
#include <clap/plugin-factory.h>

#include <cstring>

namespace
{
// The framework is started by the first instance and stopped with the last one (see
// JuceRuntime), not held from init to deinit: a host that calls deinit from its exit handlers
// would otherwise stop it after some of its statics are already gone.
bool entryInit (const char*)
{
    return true;
}

void entryDeinit() {}

uint32_t factoryCount (const clap_plugin_factory*)
{
    return 1;
}

const clap_plugin_descriptor_t* factoryDescriptor (const clap_plugin_factory*, uint32_t index)
{
    return index == 0 ? &kt::clap::descriptor() : nullptr;
}

const clap_plugin_t* factoryCreate (const clap_plugin_factory*, const clap_host_t* host, const char* pluginId)
{
    if (host == nullptr || pluginId == nullptr || std::strcmp (pluginId, kt::clap::descriptor().id) != 0)
        return nullptr;
    if (! clap_version_is_compatible (host->clap_version))
        return nullptr;
    return kt::clap::createPlugin (host);
}

const clap_plugin_factory_t pluginFactory { factoryCount, factoryDescriptor, factoryCreate };

const void* entryFactory (const char* factoryId)
{
    if (factoryId != nullptr && std::strcmp (factoryId, CLAP_PLUGIN_FACTORY_ID) == 0)
        return &pluginFactory;
    if (factoryId != nullptr
        && (std::strcmp (factoryId, kt::clap::abi::presetDiscoveryFactoryId) == 0
            || std::strcmp (factoryId, kt::clap::abi::presetDiscoveryFactoryDraftId) == 0))
        return &kt::clap::presetDiscoveryFactory();
    return nullptr;
}
} // namespace

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry { CLAP_VERSION_INIT, entryInit, entryDeinit, entryFactory };
