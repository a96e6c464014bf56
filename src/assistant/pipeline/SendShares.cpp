#include "assistant/pipeline/WordReadings.h"
#include "assistant/commands/ChangeParser.h"
#include "assistant/commands/DocumentQueries.h"
#include "assistant/commands/Words.h"
#include "assistant/pipeline/OwnNames.h"

#include <cmath>

namespace kt
{
juce::String wetShareOnASend (const juce::String& clause, const juce::var& patch)
{
    const auto asked = commands::parseChange (clause);
    if (! asked || asked->kind != commands::ChangeKind::set || asked->valueKind != commands::ValueKind::number
        || asked->direction != 0 || asked->signedNumber || asked->items.empty())
        return {};
    if (asked->setting != "mix" && ! (asked->setting.isEmpty() && asked->unit == "%"))
        return {};
    // "delay mix 50%" names the effect's own knob, and that is what it sets.
    const auto words = commands::tokenize (clause);
    if (words.contains ("mix"))
        return {};
    double share = asked->number;
    if (asked->unit == "%" || (asked->unit.isEmpty() && share > 1.0 && share <= 100.0))
        share /= 100.0;
    else if (asked->unit.isNotEmpty())
        return {};
    if (share < 0.0 || share > 1.0)
        return {};

    // The effect said, by its kind or its own name: every one of them on the same send.
    const auto& item = asked->items.front();
    commands::ModuleRef effect;
    for (const auto& ref : commands::allModules (patch))
    {
        const auto id = ref.module.getProperty ("id", {}).toString();
        const bool named = findOwnName (words, commands::tokenize (id.replaceCharacter ('_', ' '))) >= 0;
        const bool ofKind = item.module.isNotEmpty() && ref.module.getProperty ("type", {}).toString() == item.module;
        if (! named && ! ofKind)
            continue;
        if (ref.send < 0 || (effect.isValid() && effect.send != ref.send))
            return {};
        effect = ref;
    }
    if (! effect.isValid())
        return {};

    // The send's copy beside the dry sound at gain g is a share g / (1 + g) of what is heard.
    constexpr double lowestDb = -60.0, highestDb = 12.0;
    const double db = share <= 0.0 ? lowestDb
                      : share >= 1.0 ? highestDb
                                     : juce::jlimit (lowestDb, highestDb, 20.0 * std::log10 (share / (1.0 - share)));
    const auto id = effect.module.getProperty ("id", {}).toString().replaceCharacter ('_', ' ');
    return "set " + id + " send level to " + juce::String (std::round (db * 10.0) / 10.0) + " db";
}
} // namespace kt
