/*
 * Turns request words into a ChangeItem and part names into reply wording. findPartReference first
 * pulls the instance number out of the words, then matches the remaining ones against the module,
 * setting, part and value phrase lists of the current vocabulary. The order matters: words
 * consumed by the module are marked as used before the setting is sought, and later corrections
 * depend on both results. The smaller functions look up single vocabulary entries.
 */
#include "assistant/commands/PartWords.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/LanguageTables.h"
#include "assistant/commands/PhraseList.h"
#include "patch/ModuleDesc.h"
#include "patch/UnicodeText.h"

namespace kt
{
juce::String partLabel (const juce::String& name)
{
    const auto part = commands::findPart (name);
    if (part.isVoid())
        return name;
    return part.getProperty ("label", {}).toString();
}
} // namespace kt

namespace kt::commands
{
namespace
{
// Value of a digits-only word, saturated so that a long run cannot overflow.
int smallDigitsValue (const juce::String& word)
{
    // The cap of 1000 lies well above the highest accepted instance, 16, so a long number cannot
    // end up as a valid one: "12345" goes 1, 12, 123, 1000, 1000.
    int value = 0;
    for (auto p = word.getCharPointer(); ! p.isEmpty(); ++p)
        value = juce::jmin (value * 10 + (int) (*p - '0'), 1000);
    return value;
}

bool isDigitsOnly (const juce::String& word)
{
    return word.isNotEmpty() && word.containsOnly ("0123456789");
}

// Instance numbers: a digits-only word after the first kept word, at most 16; zeros are dropped.
int takeInstanceNumber (juce::StringArray& kept)
{
    // Starts at 1 because a leading number is not an instance. After a removal the index stays
    // put, since the next word has moved into that place. "lfo 0 2 rate" drops the 0, returns 2
    // and leaves "lfo rate"; in "filter 20" the 20 stays among the words and the result is 0.
    for (int i = 1; i < kept.size();)
    {
        if (! isDigitsOnly (kept[i]))
        {
            ++i;
            continue;
        }
        const int value = smallDigitsValue (kept[i]);
        if (value == 0)
        {
            kept.remove (i);
            continue;
        }
        if (value <= 16)
        {
            kept.remove (i);
            return value;
        }
        ++i;
    }
    return 0;
}

} // namespace

juce::String envelopeTargetOf (const juce::StringArray& kept, juce::String target)
{
    // The last matching word wins, so "amp filter" gives "filter".
    for (const auto& w : kept)
    {
        if (w == "filter" || w == "cutoff")
            target = "filter";
        else if (w == "amp" || w == "volume" || w == "vca")
            target = "vca";
        else if (w == "pitch")
            target = "pitch";
    }
    return target;
}

juce::var findPart (const juce::String& name)
{
    if (const auto* parts = languageData().getProperty ("parts", {}).getArray())
        for (const auto& part : *parts)
            if (part.getProperty ("name", {}).toString() == name)
                return part;
    return {};
}

juce::String labelInSentence (const juce::String& name)
{
    const auto label = partLabel (name);
    // Guards the reading of the first character below; a part may exist without a label.
    if (label.isEmpty())
        return label;
    const bool secondIsCapital = label.length() >= 2 && foldToLower (label[1]) != label[1];
    if (secondIsCapital)
        return label;
    return juce::String::charToString (foldToLower (label[0])) + label.substring (1);
}

int ordinalValue (const juce::String& word)
{
    // Keeps empty words and bare punctuation from becoming identifiers. A word absent from
    // "ordinals" reads as void, which converts to 0.
    if (word.isEmpty() || ! isLetterOrDigit (word[0]))
        return 0;
    return (int) languageData().getProperty ("ordinals", {}).getProperty (juce::Identifier (word), {});
}

ChangeItem findPartReference (const juce::StringArray& words, int from, int to)
{
    ChangeItem item;
    from = juce::jlimit (0, words.size(), from);
    // The upper bound is clamped against the already clamped `from`, so a reversed range reads no
    // words.
    to = juce::jlimit (from, words.size(), to);

    juce::StringArray kept;
    for (int i = from; i < to; ++i)
    {
        // Ordinal words are taken out of the text to match, and the last one wins. "the second
        // filter" gives 2 and leaves "the filter".
        if (const int ordinal = ordinalValue (words[i]); ordinal != 0)
            item.ordinal = ordinal;
        else
            kept.add (words[i]);
    }
    // Digits are consulted only when no ordinal word was found; otherwise they stay among the
    // words to match.
    if (item.ordinal == 0)
        item.ordinal = takeInstanceNumber (kept);
    item.text = kept.joinIntoString (" ");

    // The vocabulary never changes while it is in use, so its phrase lists are built once.
    auto& tables = detail::languageTables();
    // One flag per kept word, so it must be sized after the instance number has been removed.
    UsedWords used ((size_t) kept.size(), false);
    const auto module = matchLongestPhrase (kept, 0, kept.size(), tables.modulePhrases());
    if (module.found())
    {
        item.module = module.key;
        for (int i = module.start; i < module.start + module.length; ++i)
            used[(size_t) i] = true;
        // "the filter env", "amp envelope": the envelope that moves that module, not the module.
        if (item.module != "env" && envelopeTargetOf (kept, {}).isNotEmpty())
            if (const auto env = matchLongestPhrase (kept, 0, kept.size(), tables.modulePhrases(), &used); env.found() && env.key == "env")
            {
                // Both spans are now marked: in "filter env" the module becomes "env", and neither
                // "filter" nor "env" can be read again as a setting.
                item.module = "env";
                for (int i = env.start; i < env.start + env.length; ++i)
                    used[(size_t) i] = true;
            }
        // Also covers requests where the envelope matched at once. The target keeps its earlier
        // value when no word names one.
        if (item.module == "env")
            item.envelopeTarget = envelopeTargetOf (kept, item.envelopeTarget);
    }

    const auto setting = matchLongestPhrase (kept, 0, kept.size(), tables.settingPhrases(), &used);
    if (setting.found())
        item.setting = setting.key;

    // For an arp, "rate" is stored as "division", so this has to come after the setting match.
    if (item.module == "arp" && item.setting == "rate")
        item.setting = "division";
    // "end" is only a fallback for a sample, used when no setting phrase matched.
    if (item.module == "sample" && item.setting.isEmpty() && kept.contains ("end"))
        item.setting = "end";

    // Searches without the used flags, so a part phrase may include words already taken by the
    // module or setting.
    const auto part = matchLongestPhrase (kept, 0, kept.size(), tables.partPhrases());
    if (part.found())
        item.part = part.key;

    const auto value = matchLongestPhrase (kept, 0, kept.size(), tables.valuePhrases());
    // A named value is kept only when no module was recognized; the module takes precedence.
    if (value.found() && item.module.isEmpty())
        item.value = value.key;
    return item;
}

juce::String valueParts (int count, const juce::String& word)
{
    return juce::String (count) + " " + word + (count >= 2 ? "s" : "");
}

juce::var kindParamValue (const juce::var& table, const juce::String& type, const juce::String& setting)
{
    // The renaming comes before both lookups: kind "osc" with "tune" tries "osc.pitch", then
    // "pitch". A specific member that is not a number falls through to the general one.
    const juce::String name = setting == "tune" ? juce::String ("pitch") : setting;
    if (name.isEmpty())
        return {};
    const auto specific = table.getProperty (juce::Identifier (type + "." + name), {});
    if (isNumber (specific))
        return specific;
    return table.getProperty (juce::Identifier (name), {});
}
} // namespace kt::commands
