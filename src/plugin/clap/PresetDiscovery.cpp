// The preset-discovery factory: how a CLAP host indexes the factory bank and the user's patch
// files without creating an instance. Hosts index in the background, often in a process of their
// own, so nothing here needs the framework's message thread or an instance.
#include "plugin/clap/PresetDiscovery.h"

#include "patch/FileErrors.h"
#include "patch/JsonReader.h"
#include "patch/Patch.h"
#include "plugin/FactoryBank.h"
#include "plugin/PatchLibrary.h"
#include "plugin/clap/ClapPlugin.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace kt::clap
{
namespace
{
const abi::ProviderDescriptor providerDescriptor { CLAP_VERSION_INIT, "org.marlin.synth.presets", "MARLIN presets",
                                                   "MARLIN developers" };

// The family a bank patch names in its "bank" block ("lead", "pad"...), empty without one.
juce::String familyOf (const juce::var& document)
{
    return document.getProperty ("bank", {}).getProperty ("family", {}).toString();
}

class Provider
{
public:
    explicit Provider (const abi::Indexer* i) : indexer (i)
    {
        provider.desc = &providerDescriptor;
        provider.provider_data = this;
        provider.init = [] (const abi::Provider* p) { return self (p).init(); };
        provider.destroy = [] (const abi::Provider* p) { delete &self (p); };
        provider.get_metadata = [] (const abi::Provider* p, uint32_t kind, const char* location, const abi::MetadataReceiver* receiver)
        {
            // Nothing may leave through the host's C frames.
            try
            {
                return self (p).metadata (kind, location, receiver);
            }
            catch (...)
            {
                return false;
            }
        };
        provider.get_extension = [] (const abi::Provider*, const char*) -> const void* { return nullptr; };
    }

    static Provider& self (const abi::Provider* p) { return *static_cast<Provider*> (p->provider_data); }

    abi::Provider provider {};

private:
    bool init()
    {
        const abi::FileType patchFile { "MARLIN patch", "A sound of MARLIN as a patch document", "json" };
        if (indexer->declare_filetype != nullptr)
            indexer->declare_filetype (indexer, &patchFile);
        if (indexer->declare_location == nullptr)
            return false;
        const abi::Location bank { abi::isFactoryContent, "MARLIN factory bank", abi::locationPlugin, nullptr };
        if (! indexer->declare_location (indexer, &bank))
            return false;
        // Declared even before the first save creates it: the host then watches where files will come.
        userFolder = userPatchFolder().getFullPathName().toStdString();
        const abi::Location user { abi::isUserContent, "MARLIN user patches", abi::locationFile, userFolder.c_str() };
        indexer->declare_location (indexer, &user);
        return true;
    }

    bool metadata (uint32_t kind, const char* location, const abi::MetadataReceiver* receiver)
    {
        if (receiver == nullptr || receiver->begin_preset == nullptr)
            return false;
        if (kind == abi::locationPlugin && (location == nullptr || *location == 0))
            return listBank (*receiver);
        if (kind == abi::locationFile && location != nullptr && *location != 0)
            return describeFile (*receiver, location);
        return fail (*receiver, 0, "MARLIN has no presets at this location.");
    }

    static bool fail (const abi::MetadataReceiver& receiver, int osError, const juce::String& message)
    {
        if (receiver.on_error != nullptr)
            receiver.on_error (&receiver, osError, message.toRawUTF8());
        return false;
    }

    // What every preset of ours says after its name: the plug-in that plays it, whose it is, its family.
    static void describe (const abi::MetadataReceiver& receiver, uint32_t flags, const juce::String& family)
    {
        const abi::UniversalPluginId plugin { "clap", descriptor().id };
        if (receiver.add_plugin_id != nullptr)
            receiver.add_plugin_id (&receiver, &plugin);
        if (receiver.set_flags != nullptr)
            receiver.set_flags (&receiver, flags);
        if (family.isNotEmpty() && receiver.add_feature != nullptr)
            receiver.add_feature (&receiver, family.toRawUTF8());
    }

    static bool listBank (const abi::MetadataReceiver& receiver)
    {
        const auto bank = FactoryBank::sealed();
        for (const auto& sound : bank->sounds())
        {
            juce::var document;
            readJson (bank->text (sound), document);
            if (! receiver.begin_preset (&receiver, sound.name.toRawUTF8(), sound.stem.toRawUTF8()))
                return true; // the host has what it wants
            describe (receiver, abi::isFactoryContent, familyOf (document));
        }
        return true;
    }

    static bool describeFile (const abi::MetadataReceiver& receiver, const char* path)
    {
        const juce::File file (juce::String::fromUTF8 (path));
        struct stat status {};
        if (! juce::File::isAbsolutePath (file.getFullPathName()) || ::stat (path, &status) != 0)
        {
            const int error = juce::File::isAbsolutePath (file.getFullPathName()) ? errno : ENOENT;
            return fail (receiver, error, "Cannot open " + file.getFullPathName() + ": " + fileErrorSentence (error));
        }
        if (! S_ISREG (status.st_mode))
            return fail (receiver, 0, file.getFullPathName() + " is not a patch file.");
        // The reader refuses larger texts anyway; this keeps a huge file from being read at all.
        if ((uint64_t) status.st_size > jsonLimits::maxDocumentBytes)
            return fail (receiver, 0, file.getFullPathName() + " is larger than a patch can be.");

        PatchState state;
        juce::StringArray errors, warnings;
        if (! readPatchState (state, file.loadFileAsString(), errors, warnings))
            return fail (receiver, 0, file.getFileName() + ": " + errors.joinIntoString (" "));
        const auto name = patchNameOf (state.document, file.getFileNameWithoutExtension());
        if (! receiver.begin_preset (&receiver, name.toRawUTF8(), nullptr)) // one patch a file: no load key
            return true;
        describe (receiver, abi::isUserContent, familyOf (state.document));
        return true;
    }

    const abi::Indexer* indexer;
    std::string userFolder;
};

uint32_t providerCount (const abi::PresetDiscoveryFactory*)
{
    return 1;
}

const abi::ProviderDescriptor* providerAt (const abi::PresetDiscoveryFactory*, uint32_t index)
{
    return index == 0 ? &providerDescriptor : nullptr;
}

const abi::Provider* createProvider (const abi::PresetDiscoveryFactory*, const abi::Indexer* indexer, const char* id)
{
    if (indexer == nullptr || id == nullptr || std::strcmp (id, providerDescriptor.id) != 0
        || ! clap_version_is_compatible (indexer->clap_version))
        return nullptr;
    return &(new Provider (indexer))->provider;
}

const abi::PresetDiscoveryFactory factory { providerCount, providerAt, createProvider };
} // namespace

const abi::PresetDiscoveryFactory& presetDiscoveryFactory()
{
    return factory;
}
} // namespace kt::clap
