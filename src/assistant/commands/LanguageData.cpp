/*
 * Holds the vocabulary in use and serves lookups into it. The installed source feeds the
 * LanguageTables constructor, which merges the two JSON resources into `data`; every derived table
 * is then computed from that object or the source on first request. languageTables() picks the
 * tables each time it is called: those of a live ScopedLanguageData if there is one, otherwise the
 * process-wide set built once from the installed source. languageData() and the lookups at the end
 * go through it, so they follow the current choice.
 */
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/LanguageTables.h"
#include "patch/ModuleDesc.h"
#include "patch/UnicodeText.h"

#include <atomic>

namespace kt::commands
{
namespace
{
const char* const resourceNames[] = { "language.json", "marlin.json" };

// A function-local static is constructed on first call, so the lock is usable even during the
// static initialization of another source file.
std::mutex& sourceLock()
{
    static std::mutex lock;
    return lock;
}

LanguageSource& installedSource()
{
    static LanguageSource source;
    return source;
}

// Returns a copy, so the source later runs without the lock being held.
LanguageSource currentSource()
{
    const std::scoped_lock guard (sourceLock());
    return installedSource();
}

// Tables installed by ScopedLanguageData in place of the sealed vocabulary.
std::atomic<detail::LanguageTables*> replacement { nullptr };

// Sets each top-level member of the parsed text on the merged object: a name both texts define
// keeps its first place and takes the later value whole.
void mergeResource (juce::DynamicObject& merged, const LanguageSource& source, const char* name)
{
    // Calling an empty std::function throws. With no source installed the merged object simply
    // stays empty.
    if (! source)
        return;
    juce::var parsed;
    // The text must be parsed inside the callback because it is valid only during that call. Only
    // the parsed value leaves it, and it stays void when the text is empty.
    source (name, [&parsed] (const juce::String& text) {
        if (text.isNotEmpty())
            parsed = juce::JSON::parse (text);
    });
    // A text that fails to parse, or whose root is not an object, contributes nothing and leaves
    // earlier members as they were.
    if (auto* object = parsed.getDynamicObject())
        for (const auto& m : object->getProperties())
            merged.setProperty (m.name, m.value);
}

detail::LanguageTables& sealedTables()
{
    static detail::LanguageTables tables (currentSource());
    return tables;
}
} // namespace

void installLanguageSource (LanguageSource source)
{
    const std::scoped_lock guard (sourceLock());
    installedSource() = std::move (source);
}

namespace detail
{
LanguageTables::LanguageTables (LanguageSource s)
    : source (std::move (s))
{
    auto merged = juce::DynamicObject::Ptr (new juce::DynamicObject());
    for (const char* name : resourceNames)
        mergeResource (*merged, source, name);
    // The var takes its own reference to the object, which therefore outlives the local pointer.
    data = juce::var (merged.get());
}

const std::set<juce::String>& LanguageTables::smallWords()
{
    return smallWordSet.get ([this] {
        std::set<juce::String> words;
        if (const auto* list = data.getProperty ("small_words", {}).getArray())
            for (const auto& w : *list)
                words.insert (w.toString());
        return words;
    });
}

const std::set<juce::String>& LanguageTables::qualitiesTakenFirst()
{
    return firstQualities.get ([this] {
        // Each name is recorded in `seen` whether or not its entry is marked, so a later duplicate
        // cannot change the outcome. With "warm" unmarked and then "warm" marked "first", "warm"
        // stays out, in line with findQuality returning the first entry.
        std::set<juce::String> seen, first;
        if (const auto* qualities = data.getProperty ("qualities", {}).getArray())
            for (const auto& quality : *qualities)
                if (const auto name = quality.getProperty ("name", {}).toString(); seen.insert (name).second)
                    if ((bool) quality.getProperty ("first", false))
                        first.insert (name);
        return first;
    });
}

const PhraseList& LanguageTables::modulePhrases()
{
    return modulePhraseList.get ([this] { return phrasesFromSection (data.getProperty ("modules", {})); });
}

const PhraseList& LanguageTables::settingPhrases()
{
    return settingPhraseList.get ([this] { return phrasesFromSection (data.getProperty ("settings", {}).getProperty ("names", {})); });
}

const PhraseList& LanguageTables::partPhrases()
{
    // The `commands::` qualifier is needed: an unqualified call would find this member function
    // and re-enter the same call_once while it is still running.
    return partPhraseList.get ([] { return commands::partPhrases(); });
}

const PhraseList& LanguageTables::valuePhrases()
{
    return valuePhraseList.get ([this] { return phrasesFromObject (data.getProperty ("values", {})); });
}

const IdiomList& LanguageTables::frenchIdioms()
{
    return frenchIdiomList.get ([] { return idiomList ("french", {}); });
}

const IdiomList& LanguageTables::plainIdioms()
{
    return plainIdiomList.get ([this] { return idiomList ("idioms", data.getProperty ("small_words", {})); });
}

const QualityWordTables& LanguageTables::qualityWords()
{
    return qualityWordTables.get ([this] { return buildQualityWordTables (data); });
}

const PhraseList& LanguageTables::namedPhrases (const juce::String& name, const std::function<PhraseList()>& build)
{
    // The lock is held while `build` runs and is not recursive, so a build must not ask for
    // another named list. The first build under a name wins, and later callers' builds are
    // ignored. The reference stays valid after unlocking because the list sits behind its own
    // pointer and is never replaced.
    const std::lock_guard<std::mutex> lock (namedPhraseMutex);
    auto& list = namedPhraseLists[name];
    if (list == nullptr)
        list = std::make_unique<PhraseList> (build());
    return *list;
}

const WordWeights& LanguageTables::vocabulary()
{
    return knownWords.get ([this] { return buildVocabulary (data); });
}

const WordWeights& LanguageTables::typoTargets()
{
    // vocabulary() may be built from inside this build. That works because each table has its own
    // once flag and vocabulary() does not ask for the typo targets.
    return targets.get ([this] { return buildTypoTargets (data, vocabulary()); });
}

const std::vector<TypoTarget>& LanguageTables::typoTargetList()
{
    return targetList.get ([this] {
        std::vector<TypoTarget> list;
        // Walks the map in byte order of the words, so the list has a stable order. A word that
        // decodes to no characters is skipped.
        for (const auto& [word, weight] : typoTargets())
        {
            auto chars = decodeUtf8Lenient (word.data(), word.size());
            if (! chars.empty())
                list.push_back ({ std::move (chars), word, weight });
        }
        return list;
    });
}

const std::unordered_set<std::string>& LanguageTables::realWords()
{
    return realWordSet.get ([this] {
        std::unordered_set<std::string> words;
        // The real words are read here, on first use, which is why the struct keeps its source
        // after construction.
        if (source)
            source ("real_words.txt", [&words] (const juce::String& text) { words = parseRealWords (text); });
        return words;
    });
}

LanguageTables& languageTables()
{
    // The acquire pairs with the release in ScopedLanguageData, so a thread that sees the pointer
    // also sees fully constructed tables.
    if (auto* tables = replacement.load (std::memory_order_acquire))
        return *tables;
    return sealedTables();
}
} // namespace detail

ScopedLanguageData::ScopedLanguageData (const juce::String& languageJson, const juce::String& marlinJson,
                                        const juce::String& realWords)
{
    // Captures copies of the texts, since the real-word list may be requested long after the
    // constructor's arguments are gone.
    auto source = [languageJson, marlinJson, realWords] (const juce::String& name, const LanguageTextUser& use) {
        if (name == "language.json")
            use (languageJson);
        else if (name == "marlin.json")
            use (marlinJson);
        else if (name == "real_words.txt")
            use (realWords);
        else
            use ({});
    };
    // The tables are complete before they are published. The exchange remembers what was installed
    // before, which is what lets instances nest.
    tables = std::make_unique<detail::LanguageTables> (source);
    previous = replacement.exchange (tables.get(), std::memory_order_acq_rel);
}

ScopedLanguageData::~ScopedLanguageData()
{
    // Runs before the `tables` member is destroyed, so the pointer never refers to freed tables.
    // Nested instances must end in reverse order of creation, or a stale pointer would be
    // restored.
    replacement.store (previous, std::memory_order_release);
}

juce::var languageSection (const juce::String& key)
{
    // A juce::Identifier must not be made from an empty string, hence the early return.
    if (key.isEmpty())
        return {};
    return languageData().getProperty ("values", {}).getProperty (juce::Identifier (key), {});
}

juce::var findQuality (const juce::String& name)
{
    if (const auto* qualities = languageData().getProperty ("qualities", {}).getArray())
        for (const auto& quality : *qualities)
            if (quality.getProperty ("name", {}).toString() == name)
                return quality;
    return {};
}

juce::String moduleWords (const juce::String& type)
{
    // These three kinds are answered before the vocabulary is consulted, so phrases listed for
    // them under "modules" do not affect replies.
    if (type == "lfo" || type == "eq" || type == "vca")
        return type.toUpperCase();
    if (type.isNotEmpty())
        if (const auto* phrases = languageData().getProperty ("modules", {}).getProperty (juce::Identifier (type), {}).getArray())
            if (! phrases->isEmpty())
                return phrases->getFirst().toString();
    return type;
}

int partInfo (const juce::String& type)
{
    // A matching entry without a "rank" yields 0, since a void var converts to 0. The 99 is only
    // for kinds with no matching entry.
    if (const auto* parts = languageData().getProperty ("parts", {}).getArray())
        for (const auto& part : *parts)
            if (part.getProperty ("type", {}).toString() == type && part.getProperty ("domain", {}).toString() == "fx")
                return (int) part.getProperty ("rank", {});
    return 99;
}
} // namespace kt::commands

namespace kt
{
const juce::var& languageData()
{
    return commands::detail::languageTables().data;
}
} // namespace kt
