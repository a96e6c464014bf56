/*
 * Builds both download addresses from the one host constant, and an updater configuration in which
 * everything but the verification key keeps its default.
 */
#include "plugin/UpdateSettings.h"

namespace kt
{
juce::String defaultManifestUrl()
{
    return juce::String ("https://") + updateDownloadHost + "/marlin/update.txt";
}

juce::String updateDownloadPageUrl()
{
    return juce::String ("https://") + updateDownloadHost + "/marlin/";
}

UpdateKey updateVerificationKey()
{
    return UpdateKey {};
}

Updater::Config deliverableUpdaterConfig()
{
    Updater::Config config;
    config.verificationKey = updateVerificationKey();
    return config;
}
} // namespace kt
