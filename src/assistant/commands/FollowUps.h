#pragma once

#include "assistant/commands/Change.h"

#include <juce_core/juce_core.h>

#include <optional>

// Short requests about the last change rather than about the patch: "again", "more", "much more",
// "a bit less", "subtler", "faster". Also the table of opposite qualities and the measure of a
// polite opener at the start of a request.

namespace kt::commands
{
struct FollowUp
{
    std::optional<Change> change; // the change to apply now; absent when none is needed
    bool repeatLast = false;      // no last change: run the last request text again
    bool isFollowUp = false;      // a bare follow-up ("again", "subtler", "more", "moins" ...)
    bool subtler = false;         // undo the last change and apply it again at half strength
    bool tooMuch = false;         // "too much", "too far": the last change went past what was wanted
};

// `lastChange`: the last request's change; `addedModuleId`: the module it added (may be empty);
// `document`: the current patch document.
FollowUp parseFollowUp (const juce::String& request, const std::optional<Change>& lastChange,
                        const juce::String& addedModuleId, const juce::var& document);

// "Even longer" after "longer release": "even" and words the last request said, which then runs
// once more (the same way by the same step).
bool sameWayAgain (const juce::String& request, const juce::String& lastRequest);

// "Even drier", "brighter still", "still too loud": the request without the word that only says
// "once more" (the comparative itself says which way); empty when the request has no such word.
// `yet` is set when the word can only mean "yet" there ("still" before "too" or opening the
// request), never the stillness of a sound that moves.
juce::String withoutStill (const juce::String& request, bool* yet = nullptr);

// "Bigger" after a reverb was added: a word said of a setting's name ("said_of_names") turned on
// that setting of the module just changed, as a request ("more reverb 1 size"); empty when the
// request is more than the word and an amount, or the module has no setting of that name.
juce::String saidOfPart (const juce::String& request, const juce::String& moduleId, const juce::var& document);

// The other quality of a built-in pair ("darker" and "brighter"); "softer" gives "punchier"; empty
// for a name outside the table.
juce::String oppositeQuality (const juce::String& quality);

// Length in characters of the longest element of the list (an array of texts) that equals the text
// or begins it followed by a space; 0 when none does or the list is no array.
int startsWithPhrase (const juce::String& text, const juce::var& list);
} // namespace kt::commands
