#include "assistant/commands/LanguageData.h"
#include "assistant/commands/Words.h"
#include "assistant/pipeline/Cascade.h"
#include "patch/Patch.h"
#include "patch/UnicodeText.h"

// "Undo that, more resonance instead": the player takes the last change back and says what to do
// in its place, in one request. The undo runs as the history command does; the rest is a request
// of its own, read as if typed after the undo.

namespace kt
{
namespace
{
bool isUndoPhrase (const juce::String& text)
{
    const auto joined = commands::tokenizeWithoutSmallWords (text).joinIntoString (" ");
    if (joined.isEmpty())
        return false;
    const auto phrases = languageData().getProperty ("history", {}).getProperty ("undo", {});
    if (const auto* list = phrases.getArray())
        for (const auto& p : *list)
            if (commands::tokenizeWithoutSmallWords (p.toString()).joinIntoString (" ") == joined)
                return true;
    return false;
}

// The rest without the words that only say it stands in for what was undone: "try a chorus
// instead" is "a chorus", which the parser reads as adding one.
juce::String withoutInsteadWords (const juce::String& rest)
{
    auto words = commands::tokenize (rest);
    static const juce::StringArray endings[] = { { "instead", "of", "that" }, { "instead", "of", "it" },
                                                 { "instead" }, { "rather" } };
    for (const auto& ending : endings)
        if (words.size() > ending.size())
        {
            bool same = true;
            for (int k = 0; k < ending.size() && same; ++k)
                same = words[words.size() - ending.size() + k] == ending[k];
            if (same)
            {
                words.removeRange (words.size() - ending.size(), ending.size());
                break;
            }
        }
    static const juce::StringArray openers[] = { { "and", "then" }, { "and" }, { "then" }, { "try" },
                                                 { "use" }, { "go", "with" }, { "rather" } };
    for (bool removed = true; removed;)
    {
        removed = false;
        for (const auto& opener : openers)
            if (words.size() > opener.size())
            {
                bool same = true;
                for (int k = 0; k < opener.size() && same; ++k)
                    same = words[k] == opener[k];
                if (same)
                {
                    words.removeRange (0, opener.size());
                    removed = true;
                    break;
                }
            }
    }
    return words.joinIntoString (" ");
}
} // namespace

bool Cascade::undoThenInstead (const juce::String& request)
{
    const auto text = toLowerCaseText (request);
    int at = -1, length = 0;
    for (const char* separator : { ",", ";", " and ", " then " })
    {
        const int found = text.indexOf (separator);
        if (found > 0 && (at < 0 || found < at))
        {
            at = found;
            length = juce::String (separator).length();
        }
    }
    if (at < 0 || ! isUndoPhrase (request.substring (0, at)))
        return false;
    const auto rest = withoutInsteadWords (request.substring (at + length));
    if (rest.isEmpty())
        return false;

    // Only while the patch is still as the last follow-up left it: an edit by hand since then is
    // the newest step, and the chain behind it is not what "that" names.
    const int chain = host->historyPosition() == lastChangePosition && toJsonText (host->patch()) == lastChangeAfter
                          ? followUpsOnLast
                          : 0;
    if (! host->undo())
    {
        // Nothing of this pipeline's to take back: the rest is still what the player wants now.
        answerRequest (rest);
        return true;
    }
    // "Add chorus", "more", then "undo that, a phaser instead": the chorus is what goes, with the
    // follow-ups that only set how much of it.
    for (int k = 0; k < chain; ++k)
        if (! host->undo())
            break;
    followUpsOnLast = 0;
    // The change just undone is no longer there to build on: "more" after this is about the rest.
    lastRequest.clear();
    lastChange.reset();
    lastOwnLevel.reset();
    lastKnob.reset();

    answerRequest (rest);
    const bool changed = result.handled;
    result.reply = ("Undone. " + result.reply).trim();
    result.answered = true;
    result.handled = true;
    result.reverted = ! changed;
    return true;
}
} // namespace kt
