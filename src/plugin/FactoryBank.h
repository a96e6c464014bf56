#pragma once

#include "assistant/SearchIndex.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kt
{
// The factory bank as deciphered text: every sound and the vocabulary files beside them, read
// once from the sealed resources. The program list and the sound search are both built from it,
// and the processor loads bank sounds from it. Nothing changes after construction, so any thread
// may read it.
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
        juce::String text;
        juce::String name; // its "name", else its file name: the program name
        // In the sound list (loadable by its stem, searchable) when listing.listed; what the
        // search index is built from.
        ListedSound listing;
    };

    // Deciphers every resource once, in the table's order.
    FactoryBank (const std::vector<SealedResource>& resources, const Decipher& decipher);

    // The bank sealed into this program, deciphered on first use and kept until the process ends:
    // it never changes, and every instance, the program lists and the shared search read the same
    // texts, so a host that opens many instances deciphers it once.
    static std::shared_ptr<const FactoryBank> sealed();

    // How many resources of the sealed bank this process has deciphered.
    static int sealedDecipherCount() noexcept;

    // The patches, in the table's order.
    const std::vector<Sound>& sounds() const noexcept { return patches; }

    // The sound-list sound with that stem, or null (names are matched exactly).
    const Sound* findListed (const juce::String& stem) const noexcept;

    // The text of the resource with that file name; empty when there is none.
    juce::String text (const juce::String& fileName) const;

private:
    std::vector<Sound> patches;
    std::vector<std::pair<juce::String, juce::String>> others; // file name, text
};
} // namespace kt
