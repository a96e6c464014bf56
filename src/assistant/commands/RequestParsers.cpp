/*
 * Turns the split words of a request into a Change for a macro, for one thing put in place of
 * another, or for a quality of the sound, and gives nullopt when the words do not fit that form.
 * Each parser first finds an anchor phrase (macro, verb or quality) in lists built from the
 * language data and cached, then reads the words left around it as items, values or strengths. The
 * longest phrase wins, and a mask of used words keeps one word from being read twice where two
 * phrases are sought in the same text. The remaining helpers answer small questions about words,
 * raw text and the sequencers in a patch document.
 */
#include "assistant/commands/RequestParsers.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/LanguageTables.h"
#include "assistant/commands/ParserSupport.h"
#include "assistant/commands/PartWords.h"
#include "assistant/commands/Words.h"
#include "patch/UnicodeText.h"

namespace kt::commands
{
using detail::joinWords;
using detail::memberNamed;

namespace
{
bool phraseAt (const juce::StringArray& words, int start, const Phrase& phrase, const UsedWords* used)
{
    // No bounds check is made on `words`: StringArray gives an empty string past its end, so a
    // phrase running over the end fails on the comparison. With `used` given, a single word
    // already taken is enough to refuse the whole phrase.
    for (int k = 0; k < phrase.words.size(); ++k)
    {
        if (words[start + k] != phrase.words[k])
            return false;
        if (used != nullptr && (size_t) (start + k) < used->size() && (*used)[(size_t) (start + k)])
            return false;
    }
    return true;
}

// The words of [from, to) outside a span.
juce::StringArray wordsOutside (const juce::StringArray& words, int from, int to, const PhraseMatch& span)
{
    juce::StringArray out;
    // The range is clamped to the array, so a caller may pass limits outside it. With a span that
    // was not found, all the words of the range are kept.
    for (int i = juce::jmax (0, from); i < juce::jmin (to, words.size()); ++i)
        if (! span.found() || i < span.start || i >= span.start + span.length)
            out.add (words[i]);
    return out;
}

juce::StringArray slice (const juce::StringArray& words, int from, int to)
{
    juce::StringArray out;
    for (int i = juce::jmax (0, from); i < juce::jmin (to, words.size()); ++i)
        out.add (words[i]);
    return out;
}

bool intensityOf (const juce::String& word, double& factor)
{
    const auto v = memberNamed (languageData().getProperty ("intensity", {}), word);
    // `factor` is written only on success, so on a false return the caller's value stands.
    if (! detail::isNumberValue (v))
        return false;
    factor = (double) v;
    return true;
}

// The part the first item names: its module kind, else its part.
juce::var partOfItem (const ChangeItem& item)
{
    return findPart (item.module.isNotEmpty() ? item.module : item.part);
}
} // namespace

PhraseList lookupVerbs (const juce::String& group)
{
    // The group's name becomes the key of its phrases. The list is built again on each call;
    // verbPhrases is the cached way to the same list.
    return phrasesFromList (memberNamed (languageData().getProperty ("verbs", {}), group), group);
}

namespace detail
{
const PhraseList& qualityPlacePhrases()
{
    return cachedPhrases ("quality_places", [] { return phrasesFromList (languageData().getProperty ("quality_places", {}), "place"); });
}

juce::String lastVariantIn (const juce::var& part, const juce::StringArray& words, int from, int to)
{
    // Variants are tried in the order the part lists them and a later hit overwrites an earlier
    // one, so "last" means last in that list, not last in the sentence. Small words are dropped
    // from the variant's name before it is looked for. Empty when none occurs.
    juce::String found;
    if (auto* variants = part.getProperty ("variants", {}).getDynamicObject())
        for (const auto& v : variants->getProperties())
            if (occursIn (words, from, to, tokenizeWithoutSmallWords (v.name.toString())))
                found = v.name.toString();
    return found;
}

const PhraseList& verbPhrases (const juce::String& group)
{
    // The group is part of the cache key, so that each verb group keeps its own list and none
    // meets the plain keys used here, such as "macro" or "qualities".
    return cachedPhrases ("verbs:" + group, [group] { return lookupVerbs (group); });
}
} // namespace detail

bool vocabularyListHas (const juce::String& word, const juce::String& listName)
{
    // A list the vocabulary does not have reads as one without the word, and entries that are not
    // strings are passed over.
    if (const auto* list = memberNamed (languageData(), listName).getArray())
        for (const auto& element : *list)
            if (element.isString() && element.toString() == word)
                return true;
    return false;
}

PhraseMatch findLongestPhrase (const juce::StringArray& words, int start, int end, const PhraseList& phrases)
{
    return matchLongestPhrase (words, start, end, phrases, nullptr);
}

PhraseMatch findBestPhraseUnused (const UnusedPhraseContext& context, int position)
{
    // The phrase must start exactly at `position`, not just somewhere after it. Only a strictly
    // longer phrase replaces the best so far, so of two with the same length the one listed first
    // is kept.
    PhraseMatch best;
    if (position < 0)
        return best;
    const int end = juce::jmin (context.end, context.words.size());
    for (const auto& phrase : context.phrases)
    {
        const int length = phrase.words.size();
        if (length == 0 || length <= best.length || position + length > end)
            continue;
        if (phraseAt (context.words, position, phrase, &context.used))
            best = { position, length, phrase.key };
    }
    return best;
}

int numberWithUnitAt (const juce::StringArray& words, int position)
{
    // The result counts words, the number included: a number followed by a unit of one word gives
    // 2. A number that ends the words, or is followed by something other than a unit, gives 0, the
    // same as no number at all.
    if (position < 0 || position + 1 >= words.size() || ! isNumberWord (words[position]))
        return 0;
    const UsedWords none ((size_t) words.size(), false);
    const auto unit = findBestPhraseUnused ({ detail::sectionPhrases ("units"), words.size(), none, words }, position + 1);
    return unit.found() ? 1 + unit.length : 0;
}

bool findChangeCues (const juce::StringArray& words)
{
    const auto& cues = detail::cachedPhrases ("change_cues", [] { return phrasesFromList (languageData().getProperty ("change_cues", {}), {}); });
    return findLongestPhrase (words, 0, words.size(), cues).found();
}

std::optional<Change> parseMacroRequest (const juce::StringArray& words)
{
    const int n = words.size();
    const auto& macroPhrases = detail::cachedPhrases ("macro", [] { return phrasesFromList (findPart ("macro").getProperty ("phrases", {}), "macro"); });
    const auto macro = findLongestPhrase (words, 0, n, macroPhrases);
    if (! macro.found())
        return std::nullopt;

    // The macro's own words are marked before the removal verb is sought, so the verb cannot be
    // found inside them. Whatever stays unmarked is then free to name the macro's target.
    UsedWords used ((size_t) n, false);
    detail::markSpan (used, macro);
    Change change;
    change.target = "macro";
    const auto remove = matchLongestPhrase (words, 0, n, detail::verbPhrases ("remove"), &used);
    if (remove.found())
    {
        change.kind = ChangeKind::remove;
        detail::markSpan (used, remove);
    }

    // Words that only say a macro is to be made or tied to something. They are taken out so that
    // findPartReference sees little beyond the target; with nothing left, the change names the
    // macro alone and has no items.
    static const juce::StringArray ignored { "new", "create", "map", "assign", "link", "give", "me",
                                             "add", "controlling", "controls", "moving", "moves", "that" };
    juce::StringArray rest;
    for (int i = 0; i < n; ++i)
        if (! used[(size_t) i] && ! vocabularyListHas (words[i], "fillers") && ! ignored.contains (words[i]))
            rest.add (words[i]);
    if (! rest.isEmpty())
    {
        change.items.push_back (findPartReference (rest, 0, rest.size()));
        // The setting is kept in the words the player used, as found in `rest`, beside the item
        // that findPartReference resolved.
        const auto setting = findLongestPhrase (rest, 0, rest.size(), detail::languageTables().settingPhrases());
        if (setting.found())
            change.words = detail::matchText (rest, setting);
    }
    return change;
}

std::optional<Change> parseSwapRequest (const juce::StringArray& words)
{
    const int n = words.size();
    juce::StringArray oldSide, newSide;
    juce::String separator;
    bool swapVerb = false;

    // Here the order is turned round: what comes in stands before "instead" and what goes out
    // after it. With "add" as the verb, "add a saw instead of the sine" gives "a saw" as the new
    // side and "of the sine" as the old one.
    if (const int a = words.indexOf ("instead"); a >= 0)
    {
        oldSide = slice (words, a + 1, n);
        const auto verb = findLongestPhrase (words, 0, a, detail::verbPhrases ("add"));
        newSide = wordsOutside (words, 0, a, verb);
        separator = "instead";
    }
    else
    {
        auto verb = findLongestPhrase (words, 0, n, detail::verbPhrases ("replace"));
        juce::StringArray separators;
        bool changeTo = false;
        if (verb.found())
        {
            const auto& first = words[verb.start];
            // The verb's first word decides how the rest is split. "And" parts the two sides only
            // after a swapping verb; after the other replacing verbs it stays inside a side, and
            // "into" and "to" may part them instead.
            swapVerb = first == "swap" || first == "exchange" || first == "trade";
            separators = swapVerb ? juce::StringArray { "and", "with", "for", "by" }
                                  : juce::StringArray { "with", "for", "by", "into", "to" };
        }
        else
        {
            verb = findLongestPhrase (words, 0, n, detail::verbPhrases ("change_to"));
            if (! verb.found())
                return std::nullopt;
            separators = { "to", "into" };
            changeTo = true;
        }
        const int verbEnd = verb.start + verb.length;
        int at = -1;
        // The first separator after the verb splits the sides, so any later one belongs to the new
        // side: "replace the delay with a chorus for width" is cut at "with".
        for (int i = verbEnd; i < n && at < 0; ++i)
            if (separators.contains (words[i]))
                at = i;
        if (at < 0)
            return std::nullopt;
        separator = words[at];
        oldSide = slice (words, verbEnd, at);
        newSide = slice (words, at + 1, n);
        // When nothing is said before "to" or "into", the request is taken only if a known value
        // follows. A part alone would not say what it is to replace.
        if (changeTo && oldSide.isEmpty()
            && ! findLongestPhrase (newSide, 0, newSide.size(), detail::languageTables().valuePhrases()).found())
            return std::nullopt;
    }

    if (newSide.isEmpty())
        return std::nullopt;
    const auto value = findLongestPhrase (newSide, 0, newSide.size(), detail::languageTables().valuePhrases());
    const auto part = findLongestPhrase (newSide, 0, newSide.size(), detail::languageTables().partPhrases());
    Change change;
    if (! oldSide.isEmpty())
        change.items.push_back (findPartReference (oldSide, 0, oldSide.size()));

    // A value found on the new side makes this a setting and not an exchange. On equal length the
    // value beats the part, while a longer part phrase beats the value. After "and" the second
    // side is a thing to exchange, never a value.
    if (value.found() && separator != "and" && (! part.found() || value.length >= part.length))
    {
        change.kind = ChangeKind::set;
        change.valueKind = ValueKind::named;
        change.value = value.key;
        return change;
    }
    if (! part.found())
    {
        // Neither a value nor a part (or a value joined by "and"): only a modulator taking a new
        // target ("replace the lfo with the cutoff") remains.
        if (oldSide.isEmpty())
            return std::nullopt;
        // The old side is not empty here, so `items` holds its one entry and front() below is
        // valid.
        auto reference = findPartReference (newSide, 0, newSide.size());
        if (partOfItem (change.items.front()).getProperty ("kind", {}).toString() == "modulator"
            && (reference.module.isNotEmpty() || reference.setting.isNotEmpty()))
        {
            // Item order carries the meaning: the modulator comes first, its new target second.
            change.items.push_back (std::move (reference));
            change.kind = ChangeKind::replace;
            return change;
        }
        return std::nullopt;
    }
    if (oldSide.isEmpty())
        return std::nullopt;
    // "Swap the delay and the chorus" exchanges the two, but "swap the delay for a chorus" puts
    // one in place of the other, so the verb alone does not decide. Either way `items` holds the
    // old side first and the new one second.
    change.kind = swapVerb && (separator == "and" || separator == "with") ? ChangeKind::swap : ChangeKind::replace;
    change.newPart = part.key;
    change.items.push_back (findPartReference (newSide, 0, newSide.size()));
    change.variant = detail::lastVariantIn (findPart (part.key), newSide, 0, newSide.size());
    return change;
}

const PhraseList& detail::qualityPhrases()
{
    // The phrases of all qualities go into one flat list, each keyed by its quality's name.
    // Vocabulary order is kept, and it matters: the single-word search in parseQualityRequest
    // takes the first entry that fits.
    return detail::cachedPhrases ("qualities", [] {
        PhraseList all;
        if (const auto* entries = languageData().getProperty ("qualities", {}).getArray())
            for (const auto& entry : *entries)
            {
                auto list = phrasesFromList (entry.getProperty ("phrases", {}), entry.getProperty ("name", {}).toString());
                all.insert (all.end(), list.begin(), list.end());
            }
        return all;
    });
}

std::optional<Change> parseQualityRequest (const juce::StringArray& words, bool relaxed)
{
    const auto& qualities = detail::qualityPhrases();
    auto match = findLongestPhrase (words, 0, words.size(), qualities);

    juce::String said;
    if (! match.found())
    {
        // No phrase stands there as typed, so single words are tried through their comparative
        // forms. Words under three letters, fillers and words of intensity are skipped, or a word
        // that only colours the request could be taken for its quality.
        for (int i = 0; i < words.size() && ! match.found(); ++i)
        {
            const auto& word = words[i];
            double factor = 0.0;
            if (word.length() < 3 || vocabularyListHas (word, "quality_fillers") || intensityOf (word, factor))
                continue;
            juce::StringArray bases { word };
            // Verbs in "en" are brought back to their adjective: "darken" gives "dark", "loosen"
            // gives "loose" by losing only the "n", and "fatten", with its doubled letter, gives
            // "fat". The minimum of five letters also keeps the index `len - 4` inside the word.
            if (word.endsWith ("en") && word.length() >= 5)
            {
                bases.add (word.dropLastCharacters (2));
                bases.add (word.dropLastCharacters (1));
                const int len = word.length();
                if (word[len - 4] == word[len - 3])
                    bases.add (word.dropLastCharacters (3));
            }
            for (const auto& base : bases)
            {
                for (const auto& form : comparativeForms (base))
                {
                    for (const auto& phrase : qualities)
                        if (phrase.words.size() == 1 && phrase.words[0] == form)
                        {
                            if (phrase.key.isNotEmpty())
                            {
                                match = { i, 1, phrase.key };
                                said = form;
                            }
                            // The first phrase equal to the form settles it, even when its key is
                            // empty; in that case the next form is tried.
                            break;
                        }
                    if (match.found())
                        break;
                }
                if (match.found())
                    break;
            }
        }
        if (! match.found())
            return std::nullopt;
    }

    Change change;
    // The kind is the same for each quality, because the direction lies in which quality was
    // matched.
    change.kind = ChangeKind::more;
    change.quality = true;
    change.target = match.key;
    change.words = said.isNotEmpty() ? said : detail::matchText (words, match);
    // "less muddy in the low mids", "warmer down low": where in the sound the player hears the
    // quality, after it, says no more than the quality itself does.
    const auto& places = detail::qualityPlacePhrases();
    // Words from `end` on are left out of the check at the bottom. The place must reach exactly to
    // the last word, and the scan starts right after the quality, so the longest such tail is the
    // one cut.
    int end = words.size();
    for (int k = match.start + match.length; k < end; ++k)
        if (const auto place = findLongestPhrase (words, k, end, places); place.found() && place.start == k && place.length == end - k)
        {
            end = k;
            break;
        }
    // "The top end is harsh", "the highs are too harsh": the place said first, as the subject of
    // the complaint, says no more either; unless it makes a quality of its own with the quality
    // said after it, which is then the quality read ("the attack gentler" is a gentler attack,
    // "the highs are a bit harsh" a bit less harsh highs).
    int begin = 0;
    // Tries the longest subject first, the first k words, and shortens it word by word until one
    // is a place. `begin` then excuses those words from the check at the bottom.
    for (int k = match.start; k > 0 && begin == 0; --k)
    {
        juce::StringArray subject (words.begin(), k);
        auto turned = matchedWords (words, match);
        turned.addArray (subject);
        if (const auto own = findLongestPhrase (turned, 0, turned.size(), qualities); own.start == 0 && own.length == turned.size())
        {
            // The words between subject and quality, and those after the quality, are put back so
            // that their intensity still counts: "highs a bit harsh" becomes "harsh highs a bit".
            // The recursion ends because the number of words stays the same while the phrase found
            // grows by at least k words each time.
            turned.addArray (words, k, match.start - k);
            turned.addArray (words, match.start + match.length, words.size() - match.start - match.length);
            return parseQualityRequest (turned, relaxed);
        }
        // A place that is a setting of its own ("the attack") is that setting's, read as such; the
        // bands of the spectrum ("the top end") are settings only as the EQ's gains.
        if (const auto setting = findLongestPhrase (subject, 0, k, detail::languageTables().settingPhrases());
            setting.start == 0 && setting.length == k && ! setting.key.endsWith ("_gain"))
            break;
        if (const auto place = findLongestPhrase (subject, 0, k, places); place.start == 0 && place.length == k)
            begin = k;
        // Places may be listed with their preposition, as in "in the low mids", so a subject said
        // without one is tried again with "in" before it.
        subject.insert (0, "in");
        if (const auto place = findLongestPhrase (subject, 0, k + 1, places); place.start == 0 && place.length == k + 1)
            begin = k;
    }
    // Every word still in range must be an intensity, a filler or, when relaxed, a linking verb;
    // one other word refuses the whole request. Intensities multiply, so two factors of 0.5 scale
    // the strength by 0.25.
    for (int i = begin; i < end; ++i)
    {
        if (i >= match.start && i < match.start + match.length)
            continue;
        double factor = 1.0;
        if (intensityOf (words[i], factor))
            change.strength *= factor;
        // A complaint links its subject by "is", or by "are" when the player names the notes
        // ("the notes are too short").
        else if (! vocabularyListHas (words[i], "quality_fillers") && ! (relaxed && (words[i] == "is" || words[i] == "are")))
            return std::nullopt;
    }
    return change;
}

juce::StringArray splitRequestWords (const juce::String& text)
{
    // Hyphens, commas and question marks become spaces, so "low-mid" is two words; other
    // punctuation stays on its word. The empty pieces that neighbouring spaces leave are dropped
    // below.
    const auto spaced = foldAccents (toLowerCaseText (detail::wellFormed (text))).replaceCharacters ("-,?", "   ");
    juce::StringArray out;
    for (const auto& w : juce::StringArray::fromTokens (spaced, " ", ""))
        if (w.trim().isNotEmpty())
            out.add (w);
    return out;
}

bool findWordSequence (const juce::String& text, const juce::StringArray& phrases, int count)
{
    // The space put before the phrase makes it start at a word, so `text` needs a leading space
    // for its first word to be found. The end is open: "arp" also matches "arpeggio". Only the
    // first `count` phrases are tried.
    for (int i = 0; i < juce::jmin (count, phrases.size()); ++i)
        if (text.contains (" " + phrases[i]))
            return true;
    return false;
}

juce::String playerWord (const juce::String& text)
{
    // "Shapes" is looked for first and wins when both are named. The result is empty when neither
    // is.
    const auto words = splitRequestWords (text);
    if (words.contains ("shape") || words.contains ("shapes"))
        return "shapes";
    if (words.contains ("arp") || words.contains ("arpeggiator"))
        return "arp";
    return {};
}

ModuleRef findMelodySequencer (const juce::var& document, const juce::String& moduleId)
{
    const auto sequencers = modulesOfType (document, "seq");
    for (const auto& ref : sequencers)
    {
        const auto id = ref.module.getProperty ("id", {}).toString();
        // A given id must match exactly, and the routes are not looked at. Without one, the first
        // sequencer with a route to a target ending in ".pitch" is taken, since that is what makes
        // it play a melody. When nothing fits, an empty ModuleRef is returned.
        if (moduleId.isNotEmpty())
        {
            if (id == moduleId)
                return ref;
            continue;
        }
        if (const auto* routes = document.getProperty ("modulations", {}).getArray())
            for (const auto& route : *routes)
                if (route.getProperty ("from", {}).toString() == id && route.getProperty ("to", {}).toString().endsWith (".pitch"))
                    return ref;
    }
    return {};
}

namespace detail
{
bool qualityComesFirst (const juce::String& name)
{
    return languageTables().qualitiesTakenFirst().count (name) > 0;
}
} // namespace detail
} // namespace kt::commands
