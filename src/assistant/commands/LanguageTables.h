#pragma once

#include "assistant/commands/Idioms.h"
#include "assistant/commands/KnownWords.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/PhraseList.h"
#include "assistant/commands/QualityWords.h"
#include "assistant/commands/TypoCorrection.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace kt::commands::detail
{
// A value built on first use, once, by whichever thread asks first; read-only afterwards.
template <typename T>
class BuiltOnce
{
public:
    template <typename Build>
    const T& get (Build&& build)
    {
        std::call_once (once, [&] { value.emplace (build()); });
        return *value;
    }

private:
    std::once_flag once;
    std::optional<T> value;
};

// One vocabulary and everything derived from it. The merged object is built in the
// constructor; the derived structures on first use. Structures that depend on the vocabulary
// belong here rather than in statics of their own, so that they always match the vocabulary in
// use.
struct LanguageTables
{
    explicit LanguageTables (LanguageSource source);

    LanguageSource source;
    juce::var data;

    const std::set<juce::String>& smallWords();
    // Phrase lists of fixed sections: "modules", "settings"."names", the parts' phrases and the
    // member names of "values" (what a part reference is matched against).
    const PhraseList& modulePhrases();
    const PhraseList& settingPhrases();
    const PhraseList& partPhrases();
    const PhraseList& valuePhrases();
    const IdiomList& frenchIdioms();
    const IdiomList& plainIdioms();
    const QualityWordTables& qualityWords();
    // The names of the qualities marked "first" (the first entry of each name decides), so that
    // the parser asks without searching the list the dispatcher then searches.
    const std::set<juce::String>& qualitiesTakenFirst();
    // A phrase list the request parsers read on every request, built once per vocabulary and
    // kept under its name.
    const PhraseList& namedPhrases (const juce::String& name, const std::function<PhraseList()>& build);
    const WordWeights& vocabulary();
    const WordWeights& typoTargets();
    const std::vector<TypoTarget>& typoTargetList();
    const std::unordered_set<std::string>& realWords();

private:
    BuiltOnce<std::set<juce::String>> smallWordSet;
    BuiltOnce<PhraseList> modulePhraseList;
    BuiltOnce<PhraseList> settingPhraseList;
    BuiltOnce<PhraseList> partPhraseList;
    BuiltOnce<PhraseList> valuePhraseList;
    BuiltOnce<IdiomList> frenchIdiomList;
    BuiltOnce<IdiomList> plainIdiomList;
    BuiltOnce<QualityWordTables> qualityWordTables;
    BuiltOnce<std::set<juce::String>> firstQualities;
    std::mutex namedPhraseMutex;
    std::map<juce::String, std::unique_ptr<PhraseList>> namedPhraseLists;
    BuiltOnce<WordWeights> knownWords;
    BuiltOnce<WordWeights> targets;
    BuiltOnce<std::vector<TypoTarget>> targetList;
    BuiltOnce<std::unordered_set<std::string>> realWordSet;
};
} // namespace kt::commands::detail
