/*
 * Turns a Change into one line of JSON text, so that tests can compare whole records as strings
 * and a failure prints both sides. changeText writes a parser's result through changeToJson and
 * itemToJson. expectationText goes the other way first, filling a Change from JSON, and then uses
 * the same writer, so spelling and member order in a data file don't matter. A field added to
 * Change has to be added to both directions, or the comparison will not see it.
 */
#pragma once

#include "assistant/commands/Change.h"
#include "assistant/commands/LanguageData.h"

#include <juce_core/juce_core.h>

#include <optional>

// The vocabulary the request parser tests are written against, and a canonical JSON form of a
// Change (only the fields that differ from a new Change) so that a whole record compares at once.

namespace kt::commands::testing
{
inline juce::File requestDataFile (const char* name)
{
    return juce::File (MARLIN_TEST_DATA_DIR).getChildFile ("commands").getChildFile (name);
}

// loadFileAsString answers an empty string for a file it can't open, so a wrong data directory
// raises no error here.
inline juce::String requestVocabularyText()
{
    return requestDataFile ("request-vocabulary.json").loadFileAsString();
}

inline juce::String requestRealWordsText()
{
    return requestDataFile ("request-real-words.txt").loadFileAsString();
}

inline juce::var itemToJson (const ChangeItem& item)
{
    // The returned var takes shared ownership of this reference-counted object, so nothing has to
    // delete it.
    auto* o = new juce::DynamicObject();
    auto put = [o] (const char* name, const juce::String& text) {
        if (text.isNotEmpty())
            o->setProperty (name, text);
    };
    put ("text", item.text);
    put ("module", item.module);
    // 0 stands for "no number given" and is left out, like the empty strings.
    if (item.ordinal != 0)
        o->setProperty ("ordinal", item.ordinal);
    put ("setting", item.setting);
    put ("part", item.part);
    put ("envelopeTarget", item.envelopeTarget);
    put ("value", item.value);
    return juce::var (o);
}

// The order of the calls below is part of the format: DynamicObject keeps members in the order
// they were set, and many tests compare the result with a literal string. Moving a line here
// breaks those literals.
inline juce::var changeToJson (const Change& c)
{
    // A new Change supplies the fallbacks for text and flags, so they follow its defaults. The
    // numeric fields are compared with literals instead, which have to agree with the defaults by
    // hand.
    const Change d;
    auto* o = new juce::DynamicObject();
    auto text = [o] (const char* name, const juce::String& value, const juce::String& fallback) {
        if (value != fallback)
            o->setProperty (name, value);
    };
    auto flag = [o] (const char* name, bool value, bool fallback) {
        if (value != fallback)
            o->setProperty (name, value);
    };
    // Indexed by the value of ChangeKind, so the order must match the enum and the list in
    // expectationText.
    static const char* const kinds[] = { "add", "more", "less", "remove", "set", "move", "replace", "swap", "vary" };
    // Written even for a default change. The clamp to 0..8 keeps an out-of-range value from
    // reading past the nine names.
    o->setProperty ("kind", kinds[juce::jlimit (0, 8, (int) c.kind)]);
    text ("target", c.target, d.target);
    text ("variant", c.variant, d.variant);
    flag ("another", c.another, d.another);
    if (c.ordinal != 0)
        o->setProperty ("ordinal", c.ordinal);
    if (c.placement != 0)
        o->setProperty ("placement", c.placement);
    if (! c.items.empty())
    {
        juce::Array<juce::var> items;
        for (const auto& item : c.items)
            items.add (itemToJson (item));
        o->setProperty ("items", items);
    }
    text ("setting", c.setting, d.setting);
    text ("words", c.words, d.words);
    text ("aspect", c.aspect, d.aspect);
    // Written as the enum's number, so expectations contain 1 beside a number, 2 beside a text
    // value and 4 beside an on/off setting.
    if (c.valueKind != ValueKind::none)
        o->setProperty ("valueKind", (int) c.valueKind);
    if (c.number != 0.0)
        o->setProperty ("number", c.number);
    text ("unit", c.unit, d.unit);
    text ("value", c.value, d.value);
    text ("division", c.division, d.division);
    // Defaults to true, unlike the other flags read back below, so it shows up just when it is
    // false, as in "remove sync off".
    flag ("onOrMax", c.onOrMax, d.onOrMax);
    if (c.direction != 0)
        o->setProperty ("direction", c.direction);
    flag ("signedNumber", c.signedNumber, d.signedNumber);
    // 1.0 is the neutral strength and stays out; "bit" gives 0.5 and is written.
    if (c.strength != 1.0)
        o->setProperty ("strength", c.strength);
    flag ("quality", c.quality, d.quality);
    flag ("mute", c.mute, d.mute);
    flag ("invert", c.invert, d.invert);
    flag ("drop", c.drop, d.drop);
    flag ("addOrMove", c.addOrMove, d.addOrMove);
    flag ("parallel", c.parallel, d.parallel);
    flag ("chain", c.chain, d.chain);
    text ("newPart", c.newPart, d.newPart);
    if (c.seed != 0)
        o->setProperty ("seed", c.seed);
    flag ("pitchComplaint", c.pitchComplaint, d.pitchComplaint);
    flag ("complaint", c.complaint, d.complaint);
    flag ("turnOn", c.turnOn, d.turnOn);
    flag ("alone", c.alone, d.alone);
    return juce::var (o);
}

// One line of JSON: "null" for no change.
inline juce::String changeText (const std::optional<Change>& change)
{
    return change ? juce::JSON::toString (changeToJson (*change), true) : juce::String ("null");
}

// The same canonical line for an expectation read from a data file (member order normalised).
inline juce::String expectationText (const juce::var& expected)
{
    // A null, a missing member or anything else that is not an object means "no change expected"
    // and equals what changeText gives for an empty optional.
    if (! expected.isObject())
        return "null";
    Change c;
    static const juce::StringArray kinds { "add", "more", "less", "remove", "set", "move", "replace", "swap", "vary" };
    // indexOf answers -1 for a name not in the list, and jmax lifts that to 0, so an unknown kind
    // reads as "add", the same as an absent one.
    c.kind = (ChangeKind) juce::jmax (0, kinds.indexOf (expected.getProperty ("kind", "add").toString()));
    auto text = [&expected] (const char* name) { return expected.getProperty (name, {}).toString(); };
    auto flag = [&expected] (const char* name, bool fallback) { return (bool) expected.getProperty (name, fallback); };
    c.target = text ("target");
    c.variant = text ("variant");
    c.another = flag ("another", false);
    c.ordinal = expected.getProperty ("ordinal", 0);
    c.placement = expected.getProperty ("placement", 0);
    // getArray gives a null pointer when "items" is absent or not an array, which leaves the list
    // empty. The braces fill ChangeItem by position, so they must follow the order in which its
    // fields are declared.
    if (const auto* items = expected.getProperty ("items", {}).getArray())
        for (const auto& i : *items)
            c.items.push_back ({ i.getProperty ("text", {}).toString(), i.getProperty ("module", {}).toString(),
                                 i.getProperty ("ordinal", 0), i.getProperty ("setting", {}).toString(),
                                 i.getProperty ("part", {}).toString(), i.getProperty ("envelopeTarget", {}).toString(),
                                 i.getProperty ("value", {}).toString() });
    c.setting = text ("setting");
    c.words = text ("words");
    c.aspect = text ("aspect");
    // A var converts to int but not to an enum, hence the two casts.
    c.valueKind = (ValueKind) (int) expected.getProperty ("valueKind", 0);
    c.number = expected.getProperty ("number", 0.0);
    c.unit = text ("unit");
    c.value = text ("value");
    c.division = text ("division");
    // The fallback must be true here and 1.0 for strength, matching what changeToJson leaves out;
    // otherwise an expectation that omits the field would no longer equal a parsed change that has
    // the default.
    c.onOrMax = flag ("onOrMax", true);
    c.direction = expected.getProperty ("direction", 0);
    c.signedNumber = flag ("signedNumber", false);
    c.strength = expected.getProperty ("strength", 1.0);
    c.quality = flag ("quality", false);
    c.mute = flag ("mute", false);
    c.invert = flag ("invert", false);
    c.drop = flag ("drop", false);
    c.addOrMove = flag ("addOrMove", false);
    c.parallel = flag ("parallel", false);
    c.chain = flag ("chain", false);
    c.newPart = text ("newPart");
    c.seed = expected.getProperty ("seed", 0);
    c.pitchComplaint = flag ("pitchComplaint", false);
    c.complaint = flag ("complaint", false);
    c.turnOn = flag ("turnOn", false);
    c.alone = flag ("alone", false);
    return changeText (c);
}
} // namespace kt::commands::testing
