/*
 * Collects one listing per bank sound, in bank order, then hands them with two JSON texts to a new
 * shared search service.
 */
#include "plugin/BankSearch.h"
#include "plugin/FactoryBank.h"

namespace kt
{
std::shared_ptr<SearchService> makeBankSearch (const FactoryBank& bank)
{
    std::vector<ListedSound> sounds;
    sounds.reserve (bank.sounds().size());
    for (const auto& sound : bank.sounds())
        sounds.push_back (bank.listing (sound));
    return std::make_shared<SearchService> (sounds, bank.text ("directions.json"), bank.text ("aliases.json"), juce::var());
}
} // namespace kt
