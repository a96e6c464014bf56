#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

// The assistant's vocabulary: one read-only JSON object assembled from the two vocabulary
// resources "language.json" and then "marlin.json". The code knows only section names and
// entry shapes; the words are data. An absent section or member reads as void and every
// reader treats void as empty.
//
// Where the texts come from is a seam: the plug-in layer installs a source that deciphers the
// sealed resources (and wipes the plain text once it has been parsed); tests install plain JSON
// fixtures with ScopedLanguageData. This layer never sees the cipher.

namespace kt
{
// The merged vocabulary, built on first use from the installed source and read-only afterwards.
// Safe to call from any thread; a second caller during the build waits for it.
const juce::var& languageData();
} // namespace kt

namespace kt::commands
{
// Receives the plain text of one resource; the text is valid only during the call.
using LanguageTextUser = std::function<void (const juce::String& plainText)>;

// Hands the plain text of the named resource ("language.json", "marlin.json",
// "real_words.txt") to the user, or the empty text when it is missing or does not open.
using LanguageSource = std::function<void (const juce::String& resourceName, const LanguageTextUser& use)>;

// Installs where the vocabulary comes from. Called once at start-up by the plug-in layer, before
// the first languageData(); a source installed after the vocabulary was built is not read.
void installLanguageSource (LanguageSource source);

// A copy of the member of the section "values" named by the key (void when absent).
juce::var languageSection (const juce::String& key);

// The first entry of the vocabulary's "qualities" with that exact "name"; void when none.
juce::var findQuality (const juce::String& name);

// The word replies use for a module kind: "LFO", "EQ" and "VCA" for those kinds; otherwise the
// first phrase listed for the kind under "modules"; otherwise the kind itself.
juce::String moduleWords (const juce::String& type);

// The place of an effect kind in an effect chain: the "rank" of the first "parts" entry whose
// "type" is the kind and whose "domain" is "fx"; 99 when there is none.
int partInfo (const juce::String& type);

namespace detail
{
struct LanguageTables;
// The vocabulary in use with the structures derived from it (built lazily, once per vocabulary).
LanguageTables& languageTables();
} // namespace detail

// Replaces the vocabulary for its own lifetime with plain JSON texts, merged exactly like the
// sealed resources (first text, then second text), and a plain real-word list. Every derived
// table is rebuilt from it. For tests and benchmarks on one thread: references into the
// vocabulary taken while it is installed must not outlive it. Instances nest.
class ScopedLanguageData
{
public:
    explicit ScopedLanguageData (const juce::String& languageJson,
                                 const juce::String& marlinJson = {},
                                 const juce::String& realWords = {});
    ~ScopedLanguageData();

    ScopedLanguageData (const ScopedLanguageData&) = delete;
    ScopedLanguageData& operator= (const ScopedLanguageData&) = delete;

private:
    std::unique_ptr<detail::LanguageTables> tables;
    detail::LanguageTables* previous = nullptr;
};
} // namespace kt::commands
