#pragma once

#include "assistant/SearchIndex.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace kt
{
// Finds factory sounds, directions and parts by meaning. Loads the optional
// embedding model on a thread of its own; until it is ready every search works
// on words alone.
class SearchService : public juce::Thread
{
public:
    enum State { notStarted = 0, loading = 1, readyState = 2, failed = 3 };

    // Builds the index from the given bank texts and the vocabulary's "parts" list.
    SearchService (const std::vector<BankSound>& bankSounds, const juce::String& directionsText,
                   const juce::String& aliasesText, const juce::var& parts);
    // The same from sounds already read (the factory bank reads each once for the whole process).
    SearchService (const std::vector<ListedSound>& sounds, const juce::String& directionsText,
                   const juce::String& aliasesText, const juce::var& parts);
    ~SearchService() override;

    void run() override;

    // Starts the loading when it has not started yet or has failed; true when this call started it.
    bool start();

    int getState() const noexcept { return state.load(); }
    juce::String getStatus() const;

    SearchIndex index;

private:
    void initialise (std::vector<ListedSound> sounds, const juce::String& directionsText,
                     const juce::String& aliasesText, const juce::var& parts);
    juce::String load();
    juce::String embedIndex (const juce::File& folder);

    std::atomic<int> state { notStarted };
    juce::CriticalSection statusLock;
    juce::String status;
};

// The folder that holds (or should hold) the runtime library, the model and the tokenizer.
juce::File searchModelFolder();

// The same choice between a machine-wide folder (trusted only when it and its runtime
// library are owned by root and not writable by group or others) and a per-user folder.
juce::File searchModelFolderIn (const juce::File& machineFolder, const juce::File& userFolder);

// The per-user search folder.
juce::File userSearchFolder();

// The process-wide service, shared by every plug-in instance; made on first use.
std::shared_ptr<SearchService> sharedSearchService (const std::function<std::shared_ptr<SearchService>()>& make);
} // namespace kt
