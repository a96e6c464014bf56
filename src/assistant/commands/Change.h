#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// A request turned into data before anything touches the patch: what kind of edit, about which
// part, module or setting, with which spoken value and how strongly. The parsers fill it, the
// request pipeline keeps the last one for follow-ups, the appliers read it. Plain value records:
// copies are deep; a moved-from record keeps its numbers and flags but loses its texts and items.
// A parser that understands nothing returns an empty std::optional<Change>, never a marker value.

namespace kt::commands
{
enum class ChangeKind : int
{
    add = 0,     // add the target part (or switch it on); also a route or macro request
    more = 1,    // more of the target, setting or quality (every quality request)
    less = 2,    // less of it
    remove = 3,  // remove, mute or switch off
    set = 4,     // give a setting a value, or a toggle setting spoken alone
    move = 5,    // move a part in the chain or onto a send
    replace = 6, // replace the target (or the first item) by newPart
    swap = 7,    // exchange two parts
    vary = 8     // a random variation (set by the request pipeline with seed)
};

enum class ValueKind : int
{
    none = 0,     // no spoken value
    number = 1,   // number, unit, direction, signedNumber
    named = 2,    // value
    division = 3, // division
    toggle = 4,   // onOrMax: true for on
    extreme = 5   // onOrMax: true for maximum
};

// One module, setting or part as the user named it.
struct ChangeItem
{
    juce::String text;           // the reference's words without ordinal words, joined by one space
    juce::String module;         // a "modules" kind, empty when none
    int ordinal = 0;             // instance number (ordinal word, or a number up to 16 after the first word)
    juce::String setting;        // a "settings"."names" key ("division" for an arpeggiator's rate, "end" for a sample's end)
    juce::String part;           // a "parts" entry name
    juce::String envelopeTarget; // for "env": "filter", "vca" or "pitch"
    juce::String value;          // a "values" key, kept only when no module kind was named

    // True when nothing was named: module, setting, part and value are all empty.
    bool isEmpty() const { return module.isEmpty() && setting.isEmpty() && part.isEmpty() && value.isEmpty(); }
};

struct Change
{
    Change() = default;
    Change (const Change&) = default;
    Change (Change&&) noexcept = default;
    Change& operator= (const Change&) = default;
    // Leaves the source with empty texts and no items, whatever this record held before
    // (plain member-wise moves of juce::String would swap the texts instead).
    Change& operator= (Change&& other) noexcept;
    ~Change() = default;

    ChangeKind kind = ChangeKind::add;
    juce::String target;  // a "parts" name, "macro", "route", "missing:<index>", or a quality's name
    juce::String variant; // a key of the target part's "variants"
    bool another = false; // an extra instance was asked for
    int ordinal = 0;      // which instance of the target (0 when none was said)
    int placement = 0;    // 0 none, 1 after, 2 before, 3 between, 4 into, 5 another "places" key
    std::vector<ChangeItem> items;
    juce::String setting; // a "settings"."names" key, or one derived from a unit
    juce::String words;   // the words that named the setting or quality; a route's source key
    juce::String aspect;  // the setting an adjective moves; "speed" for "slower"/"faster"
    ValueKind valueKind = ValueKind::none;
    double number = 0.0;   // with valueKind number
    juce::String unit;     // a "units" key said after the number
    juce::String value;    // a "values" key (valueKind named)
    juce::String division; // a tempo division as text (valueKind division)
    bool onOrMax = true;   // toggle: on; extreme: maximum
    int direction = 0;     // +1/-1 for a step from the current value, 0 when the number is the new value
    bool signedNumber = false;
    double strength = 1.0; // product of the intensity words
    bool quality = false;  // target names a "qualities" entry
    bool mute = false;
    bool invert = false;
    bool drop = false;
    bool every = false; // a kind said in the plural ("mute the saws"): each one of it, not one of them
    bool addOrMove = false;
    bool parallel = false;    // on a send
    bool chain = false;       // in series in the effects chain
    juce::String newPart;     // replace and swap: the part that comes in
    int seed = 0;             // vary
    bool pitchComplaint = false;
    bool complaint = false;
    bool turnOn = false;
    bool alone = false; // an added part stays unconnected
    juce::String request; // the request text the change was read from
    bool repeat = false;  // `request` runs again as it stands: the command record keeps it
};

inline Change& Change::operator= (Change&& other) noexcept
{
    if (this != &other)
    {
        Change taken (std::move (other));
        auto takenItems = std::move (taken.items);
        *this = taken; // texts are shared by reference count, the item list is empty
        items = std::move (takenItems);
    }
    return *this;
}
} // namespace kt::commands
