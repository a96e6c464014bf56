#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

// What the last assistant change did, as the processor keeps it: the request pipeline builds
// follow-ups from it, the change card lists what moved from it and the editor steps between
// its two documents. One record for all of them.

namespace kt
{
struct CommandRecord
{
    juce::String name;             // "command", or the direction's name after a direction move
    juce::String text;             // the explanation (a multi-step request: the steps' joined by " ")
    int position = 1;              // 1 for a command; the direction's position after a move
    int steps = 1;                 // 1 for a command; the steps asked of a direction move
    juce::StringArray changedPaths; // value paths the change touched, in its order
    juce::var before;              // the patch document before the change (an own copy)
    juce::var after;               // the patch document after it (an own copy)
    int serial = 0;                // one more than the record it replaced
    juce::String title;            // heading of a command; empty for a direction move
    juce::StringArray notes;       // further reply sentences (the master-level note and the like)
    bool isCommand = false;        // a command (result, sequence, edit or recorded steps), not a direction move
    juce::String quality;          // the quality's name when the change was a quality request
    bool fromPanel = false;        // a Generate panel made the change, not the assistant
    juce::String request;          // the request text that can be run again; empty when it cannot
    int quiet = 0;                 // non-zero: the caller wants no change card for it
    std::vector<std::pair<juce::String, float>> macroValues; // macro ids and host values after the change
};
} // namespace kt
