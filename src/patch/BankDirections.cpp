/*
 * Reads a bank's description, tags and directions from a parsed JSON document into plain
 * structures. Problems are appended to the caller's message list rather than thrown, and a missing
 * or wrongly typed field simply reads as empty.
 */
#include "patch/BankDirections.h"

namespace kt
{
namespace
{
void addTexts (const juce::var& list, juce::StringArray& target)
{
    // Anything but an array adds nothing, so an absent list is not an error.
    if (auto* items = list.getArray())
        for (auto& item : *items)
            target.add (item.toString());
}
} // namespace

BankDirections readBankDirections (const juce::var& document, juce::StringArray& messages)
{
    BankDirections result;
    const auto bank = document.getProperty ("bank", {});
    if (bank.getDynamicObject() == nullptr)
    {
        messages.add ("No \"bank\" object.");
        return result;
    }

    result.description = bank.getProperty ("description", {}).toString();
    addTexts (bank.getProperty ("tags", {}), result.tags);

    if (auto* directions = bank.getProperty ("directions", {}).getArray())
    {
        for (auto& element : *directions)
        {
            BankDirection direction;
            direction.name = element.getProperty ("name", {}).toString();
            direction.why = element.getProperty ("why", {}).toString();
            addTexts (element.getProperty ("phrases", {}), direction.phrases);

            if (auto* changes = element.getProperty ("changes", {}).getArray())
                for (auto& change : *changes)
                    direction.changes.push_back ({ change.getProperty ("target", {}).toString(), change.getProperty ("to", {}) });

            // An incomplete direction is reported once but still added below, so callers can meet
            // one with an empty name or no changes.
            if (direction.name.isEmpty() || direction.changes.empty())
                messages.add ("bank.directions: each direction needs a name and changes.");

            result.directions.push_back (std::move (direction));
        }
    }

    return result;
}
} // namespace kt
