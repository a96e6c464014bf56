/*
 * Creates the updater when none is held yet, then returns that one.
 */
#include "plugin/MarlinProcessor.h"
#include "plugin/UpdateSettings.h"

namespace kt
{
Updater& MarlinProcessor::getUpdater()
{
    if (updater == nullptr)
        updater = std::make_unique<Updater> (deliverableUpdaterConfig());
    return *updater;
}
} // namespace kt
