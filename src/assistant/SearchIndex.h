#pragma once

#include "assistant/OrtBinding.h"
#include "patch/BankDirections.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kt
{
struct VocabEntry
{
    int id = 0;
    float score = 0.0f;
};

// The loaded embedding runtime and the handles made from it.
struct ModelRuntime
{
    juce::DynamicLibrary library;
    const OrtApi* api = nullptr;
    OrtEnv* env = nullptr;
    OrtSessionOptions* sessionOptions = nullptr;
    OrtMemoryInfo* memoryInfo = nullptr;
    juce::String outputName;

    ModelRuntime() = default;
    ~ModelRuntime();
    ModelRuntime (const ModelRuntime&) = delete;
    ModelRuntime& operator= (const ModelRuntime&) = delete;
};

// The runtime, the session and the tokenizer of the text-embedding model.
struct SearchModel
{
    std::unique_ptr<ModelRuntime> runtime;
    OrtSession* session = nullptr;
    std::unordered_map<std::string, VocabEntry> vocabulary;
    int maxPieceLength = 0;
    int unkId = 3;
    int bosId = 0;
    int eosId = 2;
    float unkScore = -100.0f;
    bool usesTokenTypeIds = false;

    SearchModel() = default;
    ~SearchModel();
    SearchModel (const SearchModel&) = delete;
    SearchModel& operator= (const SearchModel&) = delete;

    // Releases the session through the runtime that made it.
    void releaseSession();
};

struct SearchPhrase
{
    juce::String name;
    juce::String phrase;
    bool positive = true;
    std::vector<float> embedding;
};

struct SoundEntry
{
    juce::String resource;
    juce::String name;
    juce::String document;
    juce::StringArray aliases;
    juce::StringArray namePhrases;
    juce::String description;
    juce::StringArray tags;
    std::vector<BankDirection> directions;
};

// One bank patch as the constructor reads it: resource name and deciphered text.
struct BankSound
{
    juce::String resource;
    juce::String text;
};

struct SearchIndex
{
    std::vector<SoundEntry> sounds;
    std::vector<SearchPhrase> directionPhrases;
    std::vector<SearchPhrase> partPhrases;
    std::map<juce::String, juce::String> directionLabels;
    std::vector<std::vector<float>> soundEmbeddings;
    std::vector<juce::StringArray> soundWords;
    std::map<juce::String, float> wordIdf;
    float averageWords = 1.0f;
    SearchModel model;
    juce::CriticalSection mutex;
    std::atomic<bool> ready { false };

    // The display label of a direction name.
    juce::String phraseFor (const juce::String& directionName) const;
};

// What the sound list and the search keep of one bank patch. A sound is listed (found by its
// name, searched) when its text is a JSON object whose bank block has a description.
struct ListedSound
{
    juce::String resource;
    juce::String name;
    BankDirections info;
    bool listed = false;
};
ListedSound readListedSound (const juce::String& resource, const juce::String& text);
// The same from a document already read (void or not an object: not listed).
ListedSound readListedSound (const juce::String& resource, const juce::var& patch);

// Builds the index from sounds already read; those not listed are left out.
void indexListedSounds (SearchIndex& index, const std::vector<ListedSound>& sounds,
                        const juce::String& directionsText, const juce::String& aliasesText);

// Reads each text, then indexListedSounds.
void buildSearchIndex (SearchIndex& index, const std::vector<BankSound>& sounds,
                       const juce::String& directionsText, const juce::String& aliasesText);

// The one word splitter of every search: lower-cased words of letters, digits, ' and -.
juce::StringArray splitSearchWords (const juce::String& text);

// Whether a phrase asks for less of something; rest receives what it names.
bool splitNegation (const juce::String& text, juce::String& rest);

// BM25 keyword score of one indexed sound for a request's search words.
float keywordScore (const SearchIndex& index, size_t soundIndex, const juce::StringArray& requestWords);
} // namespace kt
