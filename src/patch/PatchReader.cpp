/*
 * Turns the text of a patch into a PatchParse that also gathers errors and warnings. parsePatch
 * and readPatchState both send the text through readPatchDocument, which checks size and nesting
 * before parsing the JSON, and then through readPatchFrom, which upgrades the document in place
 * and fills the result with one PatchReader. Modules, effects, sends and macros are read before
 * connections and modulations, since ids() indexes those lists just once. A number out of range is
 * clamped with a warning, while a wrong type is an error. Reading goes on after such an error, so
 * one pass can report several, but readPatchState then leaves its state untouched.
 */
#include "patch/PatchReader.h"
#include "patch/JsonReader.h"
#include "patch/JsonWriter.h"
#include "patch/PatchMigration.h"

#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

namespace kt
{
namespace
{
constexpr int maxNesting = 64;
// The highest format this reader accepts. It has to equal the format migratePatch upgrades to, or
// documents that were just upgraded would be refused.
constexpr int currentFormat = 3;
constexpr int maxWhyLength = 40;
// A patch text of more than this many UTF-8 bytes is refused before it is read.
constexpr size_t maxPatchBytes = jsonLimits::maxDocumentBytes;
// Modules and effects of one patch, all lists together: far above any real sound, and where the
// engine still builds the patch in a fraction of a second.
constexpr int maxModules = 4096;
// The 64 is written out in the text, so it has to change together with maxNesting.
const char* const tooDeepError = "Not a MARLIN patch: its lists nest more than 64 levels deep.";

// Booleans and numbers in quotes do not count, so "format": "3" or "bpm": true is refused instead
// of converted.
bool isJsonNumber (const juce::var& v) { return v.isInt() || v.isInt64() || v.isDouble(); }

// A whole number as text, also for values far beyond 64 bits.
juce::String wholeNumberText (double value)
{
    // The bound lies just below the int64 maximum of about 9.22e18, so the cast is always defined.
    // Larger values go through the stream below.
    if (std::abs (value) < 9.0e18)
        return juce::String (static_cast<juce::int64> (value));

    std::ostringstream s;
    // The classic locale keeps digit grouping out of the text, and fixed notation with no decimals
    // keeps out exponents.
    s.imbue (std::locale::classic());
    s.setf (std::ios_base::fixed);
    s.precision (0);
    s << value;
    return juce::String (s.str());
}

// The integer value of a text: an optional sign, then digits up to the first other character.
juce::int64 leadingInteger (const juce::String& text)
{
    auto p = text.getCharPointer();
    bool negative = false;
    if (*p == '-') { negative = true; ++p; }
    else if (*p == '+') { ++p; }

    juce::int64 value = 0;
    // Digits stop being added once value reaches 1e12, so it stays below 1e13 and cannot overflow,
    // not even after the caller multiplies it by 12. The loop still runs over the remaining
    // digits.
    for (; *p >= '0' && *p <= '9'; ++p)
        if (value < 1000000000000LL)
            value = value * 10 + (*p - '0');

    return negative ? -value : value;
}

// Changes only a to z and copies every other character as it is, so the result does not depend on
// the system locale.
juce::String asciiUpper (const juce::String& text)
{
    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        auto c = *p;
        if (c >= 'a' && c <= 'z')
            c = c - 'a' + 'A';
        out += juce::String::charToString (c);
    }
    return out;
}

// The MIDI note of a preview root, or -1 when the value names no note 0..127.
int previewRootNote (const juce::var& value)
{
    // Three kinds of value arrive here: a note name, a double cut to its whole part, and anything
    // else converted to an integer. All of them end at the same 0..127 check. Digits in quotes
    // such as "60" fail, because a text has to start with a note letter.
    juce::int64 note = -1;

    if (value.isString())
    {
        const auto text = asciiUpper (value.toString().trim());
        if (text.isEmpty())
            return -1;

        // Indexed by letter from A, but the semitones count up from C, which is why A is 9 and C
        // is 0.
        static const int semitones[] = { 9, 11, 0, 2, 4, 5, 7 }; // A..G
        const auto first = text[0];
        if (first < 'A' || first > 'G')
            return -1;

        juce::int64 semitone = semitones[first - 'A'];
        auto rest = text.substring (1);
        // After upper-casing, a flat sign and the note B are the same character. Position tells
        // them apart: the first character is always the note, a B right after it is the flat, so
        // "bb2" reads as B flat 2.
        if (rest.startsWithChar ('#')) { ++semitone; rest = rest.substring (1); }
        else if (rest.startsWithChar ('B')) { --semitone; rest = rest.substring (1); }

        if (rest.isEmpty() || ! rest.containsOnly ("-0123456789"))
            return -1;

        // The last 12 puts octave -1 at note 0. "C3" gives 0 + 36 + 12 = 48, "Bb2" gives 10 + 24 +
        // 12 = 46, and "G9" gives 7 + 108 + 12 = 127, the highest note allowed.
        note = semitone + 12 * leadingInteger (rest) + 12;
    }
    else if (value.isDouble())
    {
        const auto d = static_cast<double> (value);
        // Tested before the cast, since converting a double that does not fit an int64 is
        // undefined. The negated form also turns away NaN.
        if (! (d > -2.0 && d < 1000.0))
            return -1;
        note = static_cast<juce::int64> (d);
    }
    else
    {
        note = static_cast<juce::int64> (value);
    }

    return note >= 0 && note <= 127 ? static_cast<int> (note) : -1;
}
} // namespace

juce::String messageNumber (double value)
{
    std::ostringstream s;
    s.imbue (std::locale::classic());
    s.precision (6);
    s << value;
    return juce::String (s.str());
}

// Scans the raw bytes once without recursion and counts open brackets outside quoted texts.
// Multi-byte UTF-8 characters need no care, because their bytes are all above the ASCII range and
// match none of the characters tested. It does not check that brackets pair up; that is left to
// the JSON reader.
bool nestingTooDeep (const juce::String& text)
{
    const auto* p = reinterpret_cast<const unsigned char*> (text.toRawUTF8());
    int depth = 0;
    unsigned char quote = 0;
    bool escaped = false;

    for (; *p != 0; ++p)
    {
        const auto c = *p;
        if (quote != 0)
        {
            // A backslash toggles the flag, so in \\" the second backslash cancels the first and
            // the quote closes the text, while in \" the quote is skipped.
            if (c == '\\')
                escaped = ! escaped;
            else if (c == quote && ! escaped)
                quote = 0;
            else
                escaped = false;
            continue;
        }

        if (c == '"' || c == '\'')
            quote = c;
        else if (c == '[' || c == '{')
        {
            if (++depth > maxNesting)
                return true;
        }
        else if (c == ']' || c == '}')
            depth = std::max (0, depth - 1);
    }

    return false;
}

// The result always lies within low..high, so callers can cast it without a check of their own.
// Anything but a number is an error and gives low, not the caller's default.
double PatchReader::readNumber (const juce::var& value, const juce::String& location, double low, double high)
{
    if (! isJsonNumber (value))
    {
        parse.addError (location + ": expected a number, got " + toJsonLine (value) + ".");
        return low;
    }

    const auto v = static_cast<double> (value);
    const auto larger = std::max (std::abs (low), std::abs (high));
    // Rounding noise at the edges is clamped without a warning. For 0..2000 the tolerance is
    // 0.002, so 2000.001 silently becomes 2000, while 2000.01 also becomes 2000 but warns. Ranges
    // within -1..1 use 1e-6.
    const auto tolerance = larger > 1.0 ? larger * 1.0e-6 : 1.0e-6;

    // Written as a negation so that NaN, which fails every comparison, warns too. It needs its own
    // return below, since the clamp would pass it through.
    if (! (v >= low - tolerance && v <= high + tolerance))
        parse.addWarning (location + ": " + messageNumber (v) + " is out of range [" + messageNumber (low) + ", "
                          + messageNumber (high) + "], clamped.");

    if (std::isnan (v))
        return low;
    return v < low ? low : (v > high ? high : v);
}

// A missing key, or a value that is not an object, gives defaultValue as it is, without a range
// check. A key that is present but holds null goes to readNumber and is an error.
double PatchReader::readNumberKey (const juce::var& object, const juce::Identifier& key, double defaultValue,
                                   const juce::String& location, double low, double high)
{
    auto* o = object.getDynamicObject();
    if (o == nullptr || ! o->hasProperty (key))
        return defaultValue;
    return readNumber (o->getProperty (key), location, low, high);
}

// Numbers and booleans are accepted and turned into text, and a void value gives an empty text.
// Only lists and objects are errors, with the quoted value cut to 60 characters to keep the
// message short.
juce::String PatchReader::readText (const juce::var& value, const juce::String& location)
{
    if (value.isArray() || value.getDynamicObject() != nullptr)
    {
        auto shown = toJsonLine (value);
        if (shown.length() > 60)
            shown = shown.substring (0, 60) + juce::String::fromUTF8 ("\xe2\x80\xa6");
        parse.addError (location + ": expected a text, got " + shown + ".");
        return {};
    }
    return value.toString();
}

// Unknown keys only warn, so a patch with extra keys still loads. The comparison is
// case-sensitive: "Mode" is reported where "mode" is expected.
void PatchReader::warnUnknownKeys (const juce::var& value, const juce::String& location, const juce::StringArray& expected)
{
    auto* o = value.getDynamicObject();
    if (o == nullptr)
        return;

    auto& props = o->getProperties();
    for (int i = 0; i < props.size(); ++i)
    {
        const auto key = props.getName (i).toString();
        if (! expected.contains (key))
            parse.addWarning (location + ": unknown key \"" + key + "\" ignored (expected: " + expected.joinIntoString (", ") + ").");
    }
}

void PatchReader::readVoiceSettings (const juce::var& voice)
{
    if (voice.isVoid())
        return;

    static const juce::StringArray keys { "mode", "polyphony", "glide_ms", "bend_range", "spread", "drift", "why" };
    warnUnknownKeys (voice, "voice", keys);

    auto& v = parse.voice;
    // readText returns an empty text after an error. Comparing the error count keeps that from
    // being reported a second time as an unknown mode.
    const auto errorsBefore = parse.errors.size();
    const auto mode = readText (voice.getProperty ("mode", "poly"), "voice.mode");
    if (parse.errors.size() != errorsBefore) v.mode = 0;
    else if (mode == "poly") v.mode = 0;
    else if (mode == "mono") v.mode = 1;
    else if (mode == "legato") v.mode = 2;
    else
    {
        parse.addError ("voice.mode: \"" + mode + "\" is not one of poly, mono, legato.");
        v.mode = 0;
    }

    // The cast cuts off decimals after clamping, so 4.7 becomes 4 voices and the value stays
    // within 1..16.
    v.polyphony = static_cast<int> (readNumberKey (voice, "polyphony", 8, "voice.polyphony", 1, 16));
    v.glideMs = static_cast<float> (readNumberKey (voice, "glide_ms", 0, "voice.glide_ms", 0, 2000));
    v.bendRange = static_cast<float> (readNumberKey (voice, "bend_range", 2, "voice.bend_range", 0, 24));
    v.spread = static_cast<float> (readNumberKey (voice, "spread", 0, "voice.spread", 0, 1));
    v.drift = static_cast<float> (readNumberKey (voice, "drift", 0, "voice.drift", 0, 25));
    v.why = readText (voice.getProperty ("why", {}), "voice.why");
}

// The caller passes the same set for every list, which makes ids unique over the whole patch and
// not just within one list. The dot is reserved because targets are written as "module.param".
void PatchReader::checkIds (std::unordered_set<juce::String>& idSet, const juce::String& id)
{
    if (! idSet.insert (id).second)
        parse.addError ("Duplicate id \"" + id + "\" (ids must be unique across modules, fx and macros).");
    if (builtinSourceNames().contains (id))
        parse.addError ("\"" + id + "\" is a built-in source name and cannot be used as an id.");
    if (id.containsChar ('.'))
        parse.addError ("Id \"" + id + "\" must not contain a dot.");
}

// Built on the first call and never refreshed. It holds pointers into the lists of parse, so call
// it only once modules, fx, sends and macros are complete: entries added later would not be found,
// and entries that move would leave dangling pointers. With duplicate ids the first entry wins, as
// emplace does not replace.
const PatchReader::Lookup& PatchReader::ids()
{
    if (! lookupBuilt)
    {
        for (auto& m : parse.modules)
            lookup.voice.emplace (m.id, &m);
        for (auto& m : parse.fx)
            lookup.fx.emplace (m.id, &m);
        for (auto& send : parse.sends)
            for (auto& m : send.fx)
                lookup.fx.emplace (m.id, &m);
        for (auto& macro : parse.macros)
            lookup.macros.insert (macro.id);
        lookupBuilt = true;
    }
    return lookup;
}

void PatchReader::readPreview (const juce::var& preview)
{
    static const juce::StringArray keys { "style", "root", "bpm", "bars" };
    warnUnknownKeys (preview, "preview", keys);

    auto* o = preview.getDynamicObject();
    if (o == nullptr)
        return;

    auto& p = parse.preview;
    if (o->hasProperty ("style"))
    {
        const auto& styles = previewStyleNames();
        const auto value = o->getProperty ("style");
        // A style has to be a text with the exact name; a number is not taken as an index. On an
        // error the previous style stays in place.
        const auto index = value.isString() ? styles.indexOf (value.toString()) : -1;
        if (index >= 0)
            p.style = index;
        else
            parse.addError ("preview.style: " + toJsonLine (value) + " is not one of " + styles.joinIntoString (", ") + ".");
    }

    if (o->hasProperty ("root"))
    {
        const auto note = previewRootNote (o->getProperty ("root"));
        if (note < 0)
            parse.addError ("preview.root: expected a note name like \"C3\" or a MIDI number.");
        else
            p.root = note;
    }

    p.bpm = readNumberKey (preview, "bpm", p.bpm, "preview.bpm", 40, 250);
    p.bars = static_cast<int> (readNumberKey (preview, "bars", 2, "preview.bars", 1, 32));
}

namespace
{
// The JSON document of a patch text, or false with the reason in result.
bool readPatchDocument (const juce::String& text, juce::var& document, PatchParse& result)
{
    // The limit counts UTF-8 bytes, not characters. Size and nesting are tested before readJson,
    // so the parser never receives a text beyond either limit.
    const auto bytes = text.getNumBytesAsUTF8();
    if (bytes > maxPatchBytes)
    {
        result.addError ("The patch is " + juce::String ((double) bytes / (1024.0 * 1024.0), 1) + " MB, more than the "
                         + juce::String (maxPatchBytes / (1024 * 1024)) + " MB a patch can have.");
        return false;
    }

    if (nestingTooDeep (text))
    {
        result.addError (tooDeepError);
        return false;
    }

    const auto error = readJson (text, document);
    if (error.isNotEmpty())
    {
        result.addError (error);
        return false;
    }
    return true;
}

// What MARLIN writes of the document is read again by this reader: the writer's multi-line form
// falls back to one line past the limit, and a document whose one line is still past it (its
// numbers written out longer than given, its upgrade adding to it) is refused here rather than
// played and then never reopened. Below an eighth of the limit no written form can reach it.
void checkWrittenSize (const juce::var& document, size_t textBytes, PatchParse& result)
{
    if (textBytes <= maxPatchBytes / 8)
        return;
    const auto written = toJsonText (document).getNumBytesAsUTF8();
    if (written > maxPatchBytes)
        result.addError ("The patch is " + juce::String ((double) written / (1024.0 * 1024.0), 1)
                         + " MB as MARLIN writes it, more than the " + juce::String (maxPatchBytes / (1024 * 1024))
                         + " MB a patch can have.");
}

// Upgrades the document in place and reads it into result.
void readPatchFrom (juce::var& document, PatchParse& result, size_t textBytes)
{
    juce::StringArray notes;
    // Runs before any check on the document, so migratePatch has to cope with a root that is not
    // an object and with any value of "format".
    migratePatch (document, &notes);

    PatchReader reader (result);
    // Every way out of this function has to go through finish, or the upgrade notes are lost. They
    // come after the reader's own warnings.
    auto finish = [&]
    {
        result.warnings.addArray (notes);
    };

    auto* root = document.getDynamicObject();
    if (root == nullptr || document.isArray())
    {
        result.addError ("The patch must be a JSON object.");
        return finish();
    }

    static const juce::StringArray topKeys { "name", "summary", "voice", "modules", "connections", "modulations",
                                             "macros", "fx", "sends", "master_gain_db", "mono_below_hz", "tips",
                                             "preview", "why", "bank", "idea", "expression", "format" };
    reader.warnUnknownKeys (document, "patch", topKeys);

    {
        // Counted before any module is read, so an oversized patch is refused without building its
        // lists. Values that are not lists count as 0; a total of 4096 passes and 4097 does not.
        auto sizeOf = [] (const juce::var& list) { return list.isArray() ? list.size() : 0; };
        auto count = (juce::int64) sizeOf (root->getProperty ("modules")) + sizeOf (root->getProperty ("fx"));
        if (auto* sends = root->getProperty ("sends").getArray())
            for (auto& send : *sends)
                count += sizeOf (send.getProperty ("fx", {}));
        if (count > maxModules)
        {
            result.addError ("The patch has " + juce::String (count) + " modules and effects, more than the "
                             + juce::String (maxModules) + " a patch can have.");
            return finish();
        }
    }

    if (root->hasProperty ("format"))
    {
        const auto format = root->getProperty ("format");
        const juce::String wholeError = "\"format\" must be a whole number from 1 to " + juce::String (currentFormat) + ".";
        if (! isJsonNumber (format))
        {
            result.addError (wholeError);
            return finish();
        }

        const auto value = static_cast<double> (format);
        const auto integer = std::trunc (value);
        // The newer-format test comes before the whole-number test, so 4.5 is reported as format 4
        // from a newer version, while 3.5, 0.5, 0 and negative values get the whole-number
        // message. A missing "format" is accepted.
        if (integer > currentFormat)
        {
            result.addError ("This patch was made by a newer version of MARLIN (format " + wholeNumberText (integer)
                             + "): update the plugin to open it.");
            return finish();
        }
        if (! (integer > 0) || integer != value)
        {
            result.addError (wholeError);
            return finish();
        }
    }

    // Only a missing name becomes "Untitled"; a name given as an empty text stays empty.
    result.name = root->hasProperty ("name") ? reader.readText (root->getProperty ("name"), "name") : juce::String ("Untitled");
    result.summary = reader.readText (root->getProperty ("summary"), "summary");
    result.idea = reader.readText (root->getProperty ("idea"), "idea");

    result.masterGainDb = static_cast<float> (reader.readNumberKey (document, "master_gain_db", 0, "master_gain_db", -24, 12));
    result.monoBelowHz = static_cast<float> (reader.readNumberKey (document, "mono_below_hz", 0, "mono_below_hz", 0, 300));

    const auto expression = root->getProperty ("expression");
    if (expression.getDynamicObject() != nullptr && ! expression.isArray())
    {
        static const juce::StringArray expressionKeys { "pos" };
        reader.warnUnknownKeys (expression, "expression", expressionKeys);
        // Set for any expression object, even one without a usable pos. The position is taken only
        // from a list of exactly two entries.
        result.hasExpression = true;
        const auto pos = expression.getProperty ("pos", {});
        if (auto* a = pos.getArray(); a != nullptr && a->size() == 2)
            result.expressionPos = std::array<float, 2> { static_cast<float> (a->getReference (0)),
                                                          static_cast<float> (a->getReference (1)) };
    }

    if (auto* tips = root->getProperty ("tips").getArray())
        for (int i = 0; i < tips->size(); ++i)
            result.tips.add (reader.readText (tips->getReference (i), "tips[" + juce::String (i) + "]"));

    reader.readVoiceSettings (root->getProperty ("voice"));

    reader.readModules (root->getProperty ("modules"), 0, result.modules, "modules");
    reader.readModules (root->getProperty ("fx"), 1, result.fx, "fx");
    reader.readSends (root->getProperty ("sends"));
    reader.readMacros (root->getProperty ("macros"));

    // Checked after all four lists are read and before connections and modulations, which refer to
    // modules by id.
    std::unordered_set<juce::String> idSet;
    for (auto& m : result.modules)
        reader.checkIds (idSet, m.id);
    for (auto& m : result.fx)
        reader.checkIds (idSet, m.id);
    for (auto& send : result.sends)
    {
        reader.checkIds (idSet, send.id);
        for (auto& m : send.fx)
            reader.checkIds (idSet, m.id);
    }
    for (auto& macro : result.macros)
        reader.checkIds (idSet, macro.id);

    // Only the voice modules are counted; an "output" among the effects does not satisfy the rule.
    int outputs = 0;
    for (auto& m : result.modules)
        if (m.type == "output")
            ++outputs;
    if (outputs != 1)
        result.addError ("The voice graph needs exactly one \"output\" module (found " + juce::String (outputs) + ").");

    reader.readConnections (root->getProperty ("connections"));
    reader.readModulations (root->getProperty ("modulations"));

    if (root->hasProperty ("preview"))
        reader.readPreview (root->getProperty ("preview"));

    // The length of why matters only for patches with an idea. 40 characters pass, 41 give a
    // warning.
    if (result.idea.isNotEmpty())
    {
        auto checkWhy = [&] (const PatchModule& m)
        {
            const auto length = m.why.length();
            if (length > maxWhyLength)
                result.addWarning ("module \"" + m.id + "\": why of " + juce::String (length) + " characters, keep it under "
                                   + juce::String (maxWhyLength) + " (it is the module's line in the recipe).");
        };
        for (auto& m : result.modules)
            checkWhy (m);
        for (auto& m : result.fx)
            checkWhy (m);
    }

    // lintPatch runs only on a patch that read without errors. The test is repeated for the size
    // check, so errors added by linting would also skip writing out the whole document.
    if (result.errors.isEmpty())
        reader.lintPatch();
    if (result.errors.isEmpty())
        checkWrittenSize (document, textBytes, result);

    finish();
}
} // namespace

PatchParse parsePatch (const juce::String& text)
{
    PatchParse result;
    // Cleared so that a patch refused before its name is read comes back with an empty name.
    result.name = {};
    juce::var document;
    if (readPatchDocument (text, document, result))
        readPatchFrom (document, result, text.getNumBytesAsUTF8());
    return result;
}

bool readPatchState (PatchState& state, const juce::String& text, juce::StringArray& errors, juce::StringArray& warnings)
{
    PatchParse result;
    result.name = {};
    juce::var document;
    if (readPatchDocument (text, document, result))
        readPatchFrom (document, result, text.getNumBytesAsUTF8());

    // Messages are appended to what the caller's lists already hold, and warnings are passed on
    // even when reading fails.
    errors.addArray (result.errors);
    warnings.addArray (result.warnings);

    if (! result.errors.isEmpty())
        return false;

    // From here nothing can fail, so state changes completely or not at all. The document kept is
    // the upgraded one, not the text as it was given.
    state.document = document;
    // The cast picks the Patch part out of the parse result, leaving errors and warnings behind.
    // The move is fine for the pointers of ids(), because the reader that held them ended with
    // readPatchFrom.
    state.patch = std::move (static_cast<Patch&> (result));
    state.loaded = true;
    return true;
}
} // namespace kt
