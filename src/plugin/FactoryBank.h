#pragma once

#include "assistant/SearchIndex.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace kt
{
// The factory bank read from the sealed resources: every sound and the vocabulary files beside
// them. The program names and the sound list come from the catalogue sealed with the bank, so
// a new bank deciphers only that; each resource is deciphered the first time its text is read
// and kept. Any thread may read it.
class FactoryBank
{
public:
    // One resource of the bank's table: the file name the bank records for it and its sealed bytes.
    struct SealedResource
    {
        juce::String fileName; // e.g. "supersaw_lead.json"
        const char* data = nullptr;
        int size = 0;
    };

    // Turns a resource's sealed bytes into its text; the empty text when they do not open.
    using Decipher = std::function<juce::String (const SealedResource&)>;

    // One patch of the bank.
    struct Sound
    {
        juce::String fileName; // "warm_pad.json"
        juce::String stem;     // "warm_pad": the name the sound list, the search and the state use
        juce::String name;     // its "name", else its file name: the program name
        bool listed = false;   // in the sound list: loadable by its stem, searchable
        size_t resource = 0;   // its place in the table
    };

    // Reads the catalogue when the table has one that opens; a patch it does not describe (or
    // every patch, without a catalogue) is deciphered and read here.
    FactoryBank (const std::vector<SealedResource>& resources, Decipher decipher);

    // The bank sealed into this program, made on first use and kept until the process ends:
    // it never changes, and every instance, the program lists and the shared search read the same
    // texts, so a host that opens many instances deciphers each resource once at most.
    static std::shared_ptr<const FactoryBank> sealed();

    // How many resources of the sealed bank this process has deciphered.
    static int sealedDecipherCount() noexcept;

    // The patches, in the table's order.
    const std::vector<Sound>& sounds() const noexcept { return patches; }

    // The sound-list sound with that stem, or null (names are matched exactly).
    const Sound* findListed (const juce::String& stem) const noexcept;

    // The text of the resource with that file name; empty when there is none. Message or
    // background thread: the first read of a resource deciphers it.
    juce::String text (const juce::String& fileName) const;
    juce::String text (const Sound& sound) const;

    // The sound's entry for the sound search, read from its text.
    ListedSound listing (const Sound& sound) const;

private:
    struct Resource
    {
        SealedResource sealed;
        mutable std::once_flag opened;
        mutable juce::String text;
    };

    const juce::String& textOf (size_t index) const;

    Decipher decipher;
    std::unique_ptr<Resource[]> table;
    size_t tableSize = 0;
    std::vector<Sound> patches;
};
} // namespace kt
