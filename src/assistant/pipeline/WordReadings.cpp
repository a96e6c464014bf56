#include "assistant/pipeline/WordReadings.h"
#include "assistant/commands/DocumentQueries.h"
#include "assistant/commands/Words.h"
#include "assistant/pipeline/OwnNames.h"

namespace kt
{
namespace
{
bool allEnvelopesDieAway (const juce::var& patch)
{
    const auto envelopes = commands::modulesOfType (patch, "env");
    if (envelopes.empty())
        return false;
    for (const auto& ref : envelopes)
    {
        const auto sustain = ref.module.getProperty ("params", {}).getProperty ("sustain", {});
        if (sustain.isVoid() || (double) sustain > 0.0)
            return false;
    }
    return true;
}

// The intensity said with the request, as the words the quality parser reads.
juce::String strengthWords (double strength)
{
    if (strength >= 1.9)
        return "much ";
    if (strength > 1.1)
        return "very ";
    if (strength < 0.9)
        return "bit ";
    return {};
}
} // namespace

juce::String sustainAsRing (const commands::Change& asked, const juce::var& patch)
{
    if (asked.quality || asked.valueKind != commands::ValueKind::none)
        return {};
    if (asked.kind != commands::ChangeKind::more && ! (asked.kind == commands::ChangeKind::set && asked.direction > 0))
        return {};
    // Only the sustain said on its own: "more sustain on the filter envelope" names its envelope.
    if (asked.items.size() > 1 || (asked.items.size() == 1 && ! asked.items[0].module.isEmpty()))
        return {};
    const bool sustain = asked.setting == "sustain" || (asked.items.size() == 1 && asked.items[0].setting == "sustain");
    if (! sustain || ! allEnvelopesDieAway (patch))
        return {};
    return strengthWords (asked.strength) + "longer";
}

bool namesAnEffect (const juce::String& clause, const juce::var& patch)
{
    const auto words = commands::tokenize (clause);
    for (const auto& named : ownNamesOf (patch))
        if (findOwnName (words, named.words) >= 0)
            return named.ref.side == 1;
    return false;
}
} // namespace kt
