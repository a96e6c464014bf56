// Checks the assistant's vocabulary files against the module catalogue: every kind, parameter
// and value they name must exist, the words the parsers test must survive, and every reply
// sentence must read as a sentence. The parsers treat a missing or misspelt entry as empty, so
// without these checks a slip in the data would only show as a request that is not understood.

#include "assistant/commands/LanguageData.h"
#include "assistant/commands/TypoCorrection.h"
#include "patch/ModuleDesc.h"
#include "patch/TempoDivisions.h"
#include "patch/UnicodeText.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace kt
{
namespace
{
// MARLIN_BANK_DIR is a macro the build has to define. The vocabulary sits in a folder named
// "commands" beside that directory, so a bank at data/marlin gives data/commands.
juce::File commandsFolder()
{
    return juce::File (MARLIN_BANK_DIR).getSiblingFile ("commands");
}

// Hands back whatever was parsed and writes to error only on failure, so the caller can share one
// error string between several calls; a second failure replaces the first message. A missing file
// loads as an empty string, which JUCE parses to a void value without reporting an error, so
// callers also have to check the type of the result.
juce::var parseFile (const juce::String& name, juce::String& error)
{
    juce::var parsed;
    const auto result = juce::JSON::parse (commandsFolder().getChildFile (name).loadFileAsString(), parsed);
    if (result.failed())
        error = name + ": " + result.getErrorMessage();
    return parsed;
}

// Both files as they are read: a section of the second file replaces the same section of the first.
struct Files
{
    juce::var language, marlin;
    // Empty when both files parsed; otherwise the file name and message of the last failure.
    juce::String error;

    // Sections are not merged: a name found in the second file hides the first file's section
    // entirely. A name in neither file gives a void value, which entries() and items() turn into
    // an empty list.
    juce::var section (const juce::String& name) const
    {
        if (marlin.hasProperty (name))
            return marlin[name.toRawUTF8()];
        return language[name.toRawUTF8()];
    }
};

// The files are read on the first call and kept for the whole test run, so the tests share one
// read-only copy and no test depends on another having run first.
const Files& files()
{
    static const Files loaded = [] {
        Files f;
        f.language = parseFile ("language.json", f.error);
        f.marlin = parseFile ("marlin.json", f.error);
        return f;
    }();
    return loaded;
}

// Returned by value, yet cheap: a copied juce::var shares its array or object by reference count.
// The shared data must therefore be treated as read-only.
juce::var section (const char* name)
{
    return files().section (name);
}

// Members of an object in order; an "about" member is prose, not an entry.
std::vector<std::pair<juce::String, juce::var>> entries (const juce::var& object)
{
    // A value that is not an object gives an empty list, so a range loop over an absent table
    // passes without checking anything. Tests that need content have to assert a size or a type
    // themselves.
    std::vector<std::pair<juce::String, juce::var>> out;
    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            if (p.name.toString() != "about")
                out.emplace_back (p.name.toString(), p.value);
    return out;
}

// The array counterpart of entries(): anything but an array gives an empty list, which lets
// optional members be looped over without a test first.
std::vector<juce::var> items (const juce::var& array)
{
    std::vector<juce::var> out;
    if (auto* a = array.getArray())
        out.assign (a->begin(), a->end());
    return out;
}

// ---- the catalogue ----------------------------------------------------------------------------

bool isKind (const juce::String& type)
{
    // The catalogue is searched by side, and a kind on either side counts. Code that needs an
    // effect kind must ask for side 1 itself, as the parts test does.
    return findModuleDesc (type, 0) != nullptr || findModuleDesc (type, 1) != nullptr;
}

// Returns nullptr both for an unknown kind and for a known kind without the setting, so one check
// covers both slips. Side 0 is tried first; a kind found there without the setting still gets its
// chance on side 1.
const ParamDesc* param (const juce::String& type, const juce::String& id)
{
    for (int side : { 0, 1 })
        if (auto* desc = findModuleDesc (type, side))
            if (auto index = desc->paramIndex (id); index >= 0)
                return &desc->params[(size_t) index];
    return nullptr;
}

// True when some module kind with the setting `id` has a "mode" choice of that kind ("hp" for
// hp12 and hp24).
bool isModeKindOf (const juce::String& modeKind, const juce::String& id)
{
    // The same kind must hold both the setting and a "mode". Trailing digits are cut from each
    // choice before comparing: "hp12" becomes "hp" and matches, while "notch" has none and is
    // compared whole.
    for (const auto& desc : moduleDescs())
        if (desc.paramIndex (id) >= 0)
            if (const auto index = desc.paramIndex ("mode"); index >= 0)
                for (const auto& choice : desc.params[(size_t) index].choices)
                    if (choice.trimCharactersAtEnd ("0123456789") == modeKind)
                        return true;
    return false;
}

// The voice has no entry among the module kinds, so param() cannot supply these choices and they
// are listed by hand. A new voice mode has to be added here before the vocabulary can name it.
const juce::StringArray& voiceModes()
{
    static const juce::StringArray modes { "poly", "mono", "legato" };
    return modes;
}

// Settings of the voice and the whole patch, which no module kind holds.
const std::set<juce::String>& voiceAndMasterSettings()
{
    // Kept by hand, since the catalogue cannot be asked for them. A vocabulary entry for a new
    // voice or master setting fails isSettingId() until its id is added here, unless some module
    // kind has a setting with the same id.
    static const std::set<juce::String> names { "glide_ms", "polyphony", "spread",        "bend_range", "drift",
                                                "mode",     "master_gain_db", "mono_below_hz", "send_level" };
    return names;
}

// Tells that the id exists somewhere, not where. Use param() when the kind is known, since that
// catches a real setting paired with the wrong module.
bool anyKindHasParam (const juce::String& id)
{
    for (const auto& desc : moduleDescs())
        if (desc.paramIndex (id) >= 0)
            return true;
    return false;
}

// The loosest of the id checks, meant for tables whose keys carry no kind: a module setting, a
// voice setting and a master setting all pass.
bool isSettingId (const juce::String& id)
{
    return anyKindHasParam (id) || voiceAndMasterSettings().count (id) > 0;
}

// A per-kind table key: "kind.param" or "param".
bool isKindParamKey (const juce::String& key)
{
    // The split is at the first dot, so "filter.cutoff" asks whether the kind "filter" has
    // "cutoff". A key with a dot never falls back to the bare check, so a misspelt kind fails even
    // when the setting exists elsewhere.
    if (key.containsChar ('.'))
        return param (key.upToFirstOccurrenceOf (".", false, false), key.fromFirstOccurrenceOf (".", false, false)) != nullptr;
    return isSettingId (key);
}

// A value fits a parameter: one of its choices, a truth value for a switch, a number in range.
::testing::AssertionResult fitsParam (const juce::String& type, const juce::String& id, const juce::var& value)
{
    // The result carries its own message, so a failing EXPECT_TRUE names the kind, the setting and
    // the value; callers add just the place in the vocabulary.
    auto* p = param (type, id);
    if (p == nullptr)
        return ::testing::AssertionFailure() << type << " has no parameter " << id;
    if (p->kind == Choice)
    {
        // The string test comes first because toString() would also turn a number into text that
        // might match a choice. The comparison is case-sensitive.
        if (! value.isString() || ! p->choices.contains (value.toString()))
            return ::testing::AssertionFailure() << type << "." << id << " has no choice " << value.toString();
    }
    else if (p->kind == Toggle)
    {
        // JSON true or false is required; 0 and 1 are refused.
        if (! value.isBool())
            return ::testing::AssertionFailure() << type << "." << id << " is a switch, not " << value.toString();
    }
    else if (! isNumber (value) || (double) value < p->min - 1e-9 || (double) value > p->max + 1e-9)
    {
        // The slack of 1e-9 at both ends keeps a value written exactly at a bound from failing
        // through floating-point rounding. The type is tested before the conversion, so text is
        // reported here and not read as a number.
        return ::testing::AssertionFailure() << type << "." << id << " = " << value.toString() << " is outside "
                                             << p->min << " to " << p->max;
    }
    return ::testing::AssertionSuccess();
}

// A settings list ([{"name", "value", "why"}]) or a spoken-values object ({param: value}).
void expectSettingsFit (const juce::String& where, const juce::String& type, const juce::var& settings)
{
    // Settings are optional wherever they appear, so callers pass the member without testing for
    // it; an absent one is no failure.
    if (settings.isVoid())
        return;
    if (settings.isArray())
    {
        // In the list form the setting and its value are separate members; "why" is left to the
        // prose test.
        for (const auto& s : items (settings))
            EXPECT_TRUE (fitsParam (type, s["name"].toString(), s["value"])) << where;
        return;
    }
    // ASSERT returns from this helper and not from the test that called it, so the caller goes on
    // with its next check after a failure here.
    ASSERT_TRUE (settings.isObject()) << where;
    for (const auto& [id, value] : entries (settings))
        EXPECT_TRUE (fitsParam (type, id, value)) << where;
}

// ---- words -----------------------------------------------------------------------------------

// The words of a phrase as the parsers cut them: lower case, letters and digits only.
juce::StringArray wordsOf (const juce::String& text)
{
    // Any other character ends a word, so "Low-Pass 24" gives "low", "pass" and "24". The check
    // for an empty current word keeps a run of separators, such as a comma and a space, from
    // adding empty words.
    juce::StringArray words;
    juce::String current;
    for (auto c : toLowerCaseText (text))
    {
        if (isLetterOrDigit (c))
            current += juce::String::charToString (c);
        else if (current.isNotEmpty())
        {
            words.add (current);
            current.clear();
        }
    }
    // The last word has no separator behind it and would be lost without this.
    if (current.isNotEmpty())
        words.add (current);
    return words;
}

const std::set<juce::String>& smallWords()
{
    // Built once from the vocabulary. Lookups use words cut by wordsOf(), so an entry with a
    // capital or a hyphen could never be found; a later test holds the entries to that form.
    static const std::set<juce::String> words = [] {
        std::set<juce::String> out;
        for (const auto& w : items (section ("small_words")))
            out.insert (w.toString());
        return out;
    }();
    return words;
}

// A phrase made only of small words is empty once they are dropped, and never matches.
::testing::AssertionResult survivesSmallWords (const juce::String& phrase)
{
    // One word outside the set is enough. A phrase with no words at all, such as an empty string
    // or bare punctuation, runs through the loop and fails as well.
    for (const auto& w : wordsOf (phrase))
        if (smallWords().count (w) == 0)
            return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << phrase << "\" is nothing but small words";
}

bool arrayHas (const juce::var& array, const juce::String& text)
{
    // The whole text has to match, case included; neither side is cut into words.
    for (const auto& v : items (array))
        if (v.toString() == text)
            return true;
    return false;
}

const juce::var* findPart (const juce::String& name)
{
    // The list is static so that the returned pointer stays valid after the call. With two parts
    // of one name the first would win, which is why the parts test insists on unique names.
    static const std::vector<juce::var> parts = items (section ("parts"));
    for (const auto& p : parts)
        if (p["name"].toString() == name)
            return &p;
    return nullptr;
}

// ---- tests -----------------------------------------------------------------------------------

TEST (Vocabulary, BothFilesParseAsObjectsAndShareNoSection)
{
    // The three ASSERTs belong together: the error string catches broken JSON, and the object
    // checks catch a file that was absent or empty, or that holds an array at the top.
    ASSERT_TRUE (files().error.isEmpty()) << files().error;
    ASSERT_TRUE (files().language.isObject());
    ASSERT_TRUE (files().marlin.isObject());

    // A section that both files define is taken whole from the second: the first one's words
    // would be lost without a trace.
    for (const auto& [name, value] : entries (files().language))
        EXPECT_FALSE (files().marlin.hasProperty (name)) << name << " is in both files";

    // Absence has to be tested by name, because a loop over a missing section runs zero times and
    // the tests below would pass with nothing checked.
    const char* required[] = { "small_words", "parts",     "ordinals",     "modules",         "settings",
                               "values",      "tuned_words", "french",     "idioms",          "verbs",
                               "qualities",   "joins",     "history",      "polite",          "sound_kinds",
                               "intensity",   "units",     "routes",       "missing",         "adjectives",
                               "divisions",   "division_marks", "directions", "numbers",       "clause_breaks",
                               "chain",       "fillers",   "lfo_shapes",   "eq_at",           "quality_fillers",
                               "change_cues", "places",    "follow_up",    "vary" };
    for (auto* name : required)
        EXPECT_FALSE (section (name).isVoid()) << name;
}

TEST (Vocabulary, ModulesNameEveryCatalogueKind)
{
    const auto modules = section ("modules");
    for (const auto& desc : moduleDescs())
    {
        // Looked up by the catalogue's own type name, so a newly added module kind fails here
        // until it has between two and five phrases.
        const auto phrases = modules[desc.type.toRawUTF8()];
        ASSERT_TRUE (phrases.isArray()) << desc.type;
        EXPECT_GE (phrases.size(), 2) << desc.type;
        EXPECT_LE (phrases.size(), 5) << desc.type;
        for (const auto& p : items (phrases))
            EXPECT_TRUE (survivesSmallWords (p.toString())) << desc.type;
    }
    // Besides the kinds, a placement names the send buses and the effects chain as modules
    // ("on a send", "into the chain"): the action parser looks for these two keys.
    for (auto* place : { "send", "chain" })
        EXPECT_GT (modules[place].size(), 0) << place;
    // The loop above finds kinds without phrases; this one goes the other way and finds phrases
    // filed under a name that is no kind.
    for (const auto& [type, phrases] : entries (modules))
        EXPECT_TRUE (isKind (type) || type == "send" || type == "chain") << type << " is not a kind of the catalogue";
}

TEST (Vocabulary, PartsTheCodeNamesExistWithTheirClass)
{
    struct Case
    {
        const char* name;
        const char* kind;
        const char* type; // empty: no module kind of its own
    };
    // Several parts may add the same module: "osc" and "sub" both stand for an "osc", and "shapes"
    // and "rolling" both for "shapes". The part name is therefore the key here, not the type.
    const Case cases[] = {
        { "macro", "macro", "" },        { "sequencer", "modulator", "seq" }, { "shapes", "shapes", "shapes" },
        { "rolling", "shapes", "shapes" }, { "arp", "player", "arp" },       { "filter", "insert", "filter" },
        { "osc", "source", "osc" },      { "sub", "source", "osc" },         { "envelope", "modulator", "env" },
        { "lfo", "modulator", "lfo" },   { "fm", "fm", "" },                 { "sync", "sync", "" },
        { "noise", "source", "noise" },  { "reverb", "insert", "reverb" },   { "delay", "insert", "delay" },
        { "chorus", "insert", "chorus" }, { "eq", "insert", "eq" },           { "drive", "insert", "drive" },
    };
    for (const auto& c : cases)
    {
        auto* part = findPart (c.name);
        // Stops before the null pointer would be followed in the next two lines.
        ASSERT_NE (part, nullptr) << c.name;
        EXPECT_EQ ((*part)["kind"].toString(), c.kind) << c.name;
        // An absent "type" member reads as empty text, so for "macro", "fm" and "sync" leaving it
        // out and writing an empty string both pass.
        EXPECT_EQ ((*part)["type"].toString(), c.type) << c.name;
    }
    // These three lookups are followed without a null check because "osc", "rolling" and "sub" are
    // in the table above, whose ASSERT has already ended the test if one is gone. Keep them there
    // if the table changes.
    EXPECT_TRUE ((*findPart ("osc"))["first"].isObject());
    // An absent member converts to false, so this asks for the flag to be present as well as set.
    EXPECT_TRUE ((bool) (*findPart ("rolling"))["rolling"]);
    EXPECT_TRUE ((bool) (*findPart ("sub"))["octave_below"]);

    // Every kind a user can ask for has a part; the output is always there.
    for (const auto& desc : moduleDescs())
    {
        // Starting at true for "output" is what exempts it; for other kinds one part with a
        // matching type is enough.
        bool found = desc.type == "output";
        for (const auto& p : items (section ("parts")))
            found = found || p["type"].toString() == desc.type;
        EXPECT_TRUE (found) << "no part adds a " << desc.type;
    }
}

TEST (Vocabulary, PartsNameRealKindsParametersAndValues)
{
    const std::set<juce::String> classes { "source", "insert", "modulator", "player", "shapes", "macro", "fm", "sync" };
    std::set<juce::String> names, fxTypes;
    for (const auto& part : items (section ("parts")))
    {
        const auto name = part["name"].toString();
        const auto type = part["type"].toString();
        // Adds the part's name to the failures reported in this pass of the loop, so the messages
        // below need not repeat it.
        SCOPED_TRACE (name.toStdString());
        // insert() reports false in second when the name was already there, which turns the set
        // into a check for duplicates.
        EXPECT_TRUE (names.insert (name).second) << "two parts are named " << name;
        EXPECT_TRUE (part["label"].toString().isNotEmpty());
        EXPECT_TRUE (classes.count (part["kind"].toString()) > 0) << part["kind"].toString();
        ASSERT_GT (part["phrases"].size(), 0);
        for (const auto& p : items (part["phrases"]))
            EXPECT_TRUE (survivesSmallWords (p.toString()));
        EXPECT_GT (part["meaning"].size(), 0) << "the search matches parts by their meaning";
        // A part without a module kind has no catalogue entry to compare with, so the remaining
        // checks, all of which need a type, do not apply.
        if (type.isEmpty())
            continue;

        ASSERT_TRUE (isKind (type)) << type;
        if (part["domain"].toString() == "fx")
        {
            EXPECT_NE (findModuleDesc (type, 1), nullptr) << "an effect part needs an effect kind";
            // A rank written as 3.0 is parsed as a floating-point value and fails; it has to be
            // written as 3.
            EXPECT_TRUE (part["rank"].isInt()) << "the chain order reads the rank as a whole number";
            EXPECT_TRUE (fxTypes.insert (type).second) << "the chain order reads only the first effect part of " << type;
        }
        else
        {
            EXPECT_NE (findVoiceModuleDesc (type), nullptr) << "a voice part needs a voice kind";
        }
        expectSettingsFit ("settings", type, part["settings"]);
        // Each variant holds a full settings value of its own and is checked against the part's
        // kind just like the plain settings.
        for (const auto& [variant, settings] : entries (part["variants"]))
            expectSettingsFit ("variant " + variant, type, settings);
        // A push changes a value relative to where it stands, by a factor or by an amount. Choices
        // and switches have no such scale, so the setting must be a number or a frequency.
        for (const auto& push : items (part["push"]))
        {
            auto* p = param (type, push["name"].toString());
            ASSERT_NE (p, nullptr) << push["name"].toString();
            EXPECT_TRUE (p->kind == Number || p->kind == Frequency) << push["name"].toString();
            EXPECT_TRUE (isNumber (push["factor"]) || isNumber (push["by"])) << push["name"].toString();
        }
        // A place names its neighbour under "after" or "before"; when both are present this checks
        // "after".
        for (const auto& place : items (part["place"]))
            EXPECT_TRUE (isKind (place.hasProperty ("after") ? place["after"].toString() : place["before"].toString()));
        if (const auto first = part["first"]; first.isObject())
        {
            expectSettingsFit ("first", type, first["settings"]);
            // These settings belong to an envelope, so they are checked against "env" and not
            // against the part's own type.
            expectSettingsFit ("first envelope", "env", first["env_settings"]);
        }
        // The carrier names its own module type, which may differ from the part's.
        if (const auto carrier = part["carrier"]; carrier.isObject())
            expectSettingsFit ("carrier", carrier["type"].toString(), carrier["settings"]);

        if (part["kind"].toString() != "modulator")
            continue;
        // A modulator's default target: a kind (or every oscillator) and one of its settings.
        const auto target = part["target"].toString();
        // "filter.cutoff" splits into "filter" and "cutoff". "osc*" is no catalogue kind, so the
        // lookup below swaps it for "osc".
        const auto targetKind = target.upToFirstOccurrenceOf (".", false, false);
        const auto targetParam = target.fromFirstOccurrenceOf (".", false, false);
        EXPECT_NE (param (targetKind == "osc*" ? juce::String ("osc") : targetKind, targetParam), nullptr) << target;
        EXPECT_TRUE (isNumber (part["amount"]) && isNumber (part["factor"]) && isNumber (part["limit"]));
        // The key is a setting of the module being modulated, while the settings under it belong
        // to the modulator itself; hence the two different checks.
        for (const auto& [setting, onTarget] : entries (part["on_target"]))
        {
            EXPECT_TRUE (anyKindHasParam (setting)) << setting;
            expectSettingsFit ("on_target " + setting, type, onTarget["settings"]);
        }
        // Both members are optional. Indexing into an absent one gives a void value, and
        // expectSettingsFit() returns at once for that.
        expectSettingsFit ("on_time", type, part["on_time"]["settings"]);
        expectSettingsFit ("on_short", type, part["on_short"]["settings"]);
        // The mode is set on the module being modulated, so it is checked against the target's
        // kind and not the part's type.
        if (const auto mode = part["target_mode"]; mode.isObject())
        {
            EXPECT_TRUE (fitsParam (targetKind, mode["param"].toString(), mode["value"]));
        }
        // Each key has to repeat one of the part's phrases exactly, and each value has to be a key
        // of the table of setting names.
        for (const auto& [phrase, setting] : entries (part["phrase_targets"]))
        {
            EXPECT_TRUE (arrayHas (part["phrases"], phrase)) << phrase << " is not a phrase of the part";
            EXPECT_TRUE (section ("settings")["names"].hasProperty (setting.toString())) << setting.toString();
        }
    }
}

TEST (Vocabulary, SettingTablesNameRealSettings)
{
    const auto settings = section ("settings");
    const auto names = settings["names"];
    // A floor, so that a table emptied or cut short by accident cannot pass simply because the
    // loop has little to do.
    EXPECT_GE ((int) entries (names).size(), 80);
    for (const auto& [id, phrases] : entries (names))
    {
        EXPECT_TRUE (isSettingId (id)) << id;
        ASSERT_GT (phrases.size(), 0) << id;
        for (const auto& p : items (phrases))
            EXPECT_TRUE (survivesSmallWords (p.toString())) << id;
    }

    // Tables keyed by a setting, with the shape of their values.
    for (auto* table : { "said", "on", "off", "steps", "together", "provide", "homes" })
        for (const auto& [id, value] : entries (settings[table]))
            EXPECT_TRUE (isSettingId (id)) << table << ": " << id;
    // Here the value is the setting and the key is just the alias, so the value is what must
    // exist.
    for (const auto& [alias, id] : entries (settings["set_alias"]))
        EXPECT_TRUE (isSettingId (id.toString())) << alias;
    for (auto* table : { "amounts", "env_amounts", "macro_spans" })
        for (const auto& [key, value] : entries (settings[table]))
        {
            // A key may be bare or carry a kind, such as "cutoff" or "filter.cutoff"; the second
            // form is held to that one kind.
            EXPECT_TRUE (isKindParamKey (key)) << table << ": " << key;
            EXPECT_TRUE (isNumber (value)) << table << ": " << key;
        }
    // The keys were checked with the other tables above; what remains is that the state to switch
    // to is given as a number.
    for (auto* table : { "on", "off" })
        for (const auto& [id, value] : entries (settings[table]))
            EXPECT_TRUE (isNumber (value)) << table << ": " << id;

    for (const auto& [id, step] : entries (settings["steps"]))
    {
        // Comparing the two truth values for inequality demands exactly one: a step with both
        // "factor" and "by" fails, and so does one with neither.
        EXPECT_TRUE (isNumber (step["factor"]) != isNumber (step["by"])) << id << ": a step is a factor or an increment";
        if (const auto least = step["least"]; least.isObject())
        {
            // The limit needs its number and the reply that goes with it. That reply is shown to
            // the user, so the prose test checks its wording.
            EXPECT_TRUE (isNumber (least["below"]) && least["cannot"].isString()) << id;
        }
    }
    for (const auto& [id, rules] : entries (settings["together"]))
        for (const auto& rule : items (rules))
        {
            // The rule raises a parameter of the same module: some kind must have both.
            bool together = false;
            // Both settings must be found on one and the same kind. Two settings that exist on
            // separate kinds would each pass isSettingId() and still fail here.
            for (const auto& desc : moduleDescs())
                together = together || (desc.paramIndex (id) >= 0 && desc.paramIndex (rule["name"].toString()) >= 0);
            EXPECT_TRUE (together) << id << " with " << rule["name"].toString();
            // Either a least value, or a setting of the same module the other stays over.
            if (const auto over = rule["over"].toString(); over.isNotEmpty())
            {
                // With "over" three settings are involved: the one being changed, the one raised
                // along with it, and the one it stays over. One kind must hold all three, which is
                // stricter than the pair check above.
                bool all = false;
                for (const auto& desc : moduleDescs())
                    all = all || (desc.paramIndex (id) >= 0 && desc.paramIndex (over) >= 0 && desc.paramIndex (rule["name"].toString()) >= 0);
                EXPECT_TRUE (all) << id << " over " << over;
                // The factor may be left out here, but a factor that is present has to be a
                // number.
                EXPECT_TRUE (rule["factor"].isVoid() || isNumber (rule["factor"])) << id;
            }
            else
                EXPECT_TRUE (isNumber (rule["at_least"])) << id;
        }
    for (const auto& [id, home] : entries (settings["homes"]))
        for (const auto& entry : items (home))
        {
            const auto text = entry.toString();
            // These two homes are not module kinds, so there is no catalogue entry to look up.
            if (text == "master" || text == "voice")
                continue;
            // An entry may carry a qualifier after a colon, which is cut off and not checked.
            // Without a colon the whole text is the kind.
            const auto kind = text.upToFirstOccurrenceOf (":", false, false);
            EXPECT_NE (param (kind, id), nullptr) << id << " does not live in " << kind;
        }
    for (const auto& [id, partName] : entries (settings["provide"]))
    {
        auto* part = findPart (partName.toString());
        ASSERT_NE (part, nullptr) << id << ": " << partName.toString();
        const auto type = (*part)["type"].toString();
        // A part with no module kind of its own, such as "macro", cannot be looked up in the
        // catalogue; that the part exists is all that is checked.
        if (type.isNotEmpty())
        {
            EXPECT_NE (param (type, id), nullptr) << partName.toString() << " does not bring " << id;
        }
    }
    for (const auto& [key, sentence] : entries (settings["explain"]))
    {
        // "comb:position": the sentence of a setting on one module kind; "hp:cutoff": on one kind
        // of mode (a mode's choices without their slope digits) of a kind that has the setting.
        if (key.containsChar (':'))
        {
            // The qualifier is tried as a module kind first and as a kind of mode second. For
            // "hp:cutoff" there has to be a kind with a "cutoff" and a mode choice such as "hp12".
            const auto qualifier = key.upToFirstOccurrenceOf (":", false, false);
            const auto id = key.fromFirstOccurrenceOf (":", false, false);
            EXPECT_TRUE (param (qualifier, id) != nullptr || isModeKindOf (qualifier, id)) << key;
            continue;
        }
        // A key without a dot is taken whole as the setting; "mode.poly" gives the setting "mode"
        // and the value "poly".
        const auto id = key.upToFirstOccurrenceOf (".", false, false);
        EXPECT_TRUE (isSettingId (id)) << key;
        if (key.containsChar ('.'))
        {
            const auto value = key.fromFirstOccurrenceOf (".", false, false);
            // "mode" exists on the voice and on several module kinds, so the voice's choices are
            // tried first and then those of each kind with the setting. A match in any of them is
            // enough, as the key does not say which is meant.
            bool known = id == "mode" && voiceModes().contains (value);
            for (const auto& desc : moduleDescs())
                if (auto index = desc.paramIndex (id); index >= 0)
                    known = known || desc.params[(size_t) index].choices.contains (value);
            EXPECT_TRUE (known) << key << " names no choice";
        }
    }

    // Tables keyed by a module kind.
    for (auto* table : { "default_of", "speed_of" })
        for (const auto& [kind, id] : entries (settings[table]))
            EXPECT_NE (param (kind, id.toString()), nullptr) << table << ": " << kind << "." << id.toString();
    // Unlike the two tables above, a kind here has a list of settings, and each of them has to
    // exist on that kind.
    for (const auto& [kind, ids] : entries (settings["length_of"]))
        for (const auto& id : items (ids))
            EXPECT_NE (param (kind, id.toString()), nullptr) << "length_of: " << kind << "." << id.toString();
}

TEST (Vocabulary, ValuesAreChoicesOfTheSettingsTheySet)
{
    std::map<juce::String, std::set<juce::String>> said; // "type.param" -> choices some value sets
    for (const auto& [phrase, list] : entries (section ("values")))
    {
        ASSERT_GT (list.size(), 0) << phrase;
        EXPECT_TRUE (survivesSmallWords (phrase));
        for (const auto& entry : items (list))
        {
            const auto type = entry["type"].toString();
            const auto id = entry["param"].toString();
            // Read as text, so fitsParam() below receives a string: right for a choice, while a
            // switch would be refused even if the vocabulary wrote true.
            const auto value = entry["value"].toString();
            // The voice is not in the catalogue, so its entries are compared with the fixed list
            // of modes; passing them to fitsParam() would fail them all.
            if (type == "voice")
            {
                EXPECT_EQ (id, "mode") << phrase;
                EXPECT_TRUE (voiceModes().contains (value)) << phrase;
                // Both members are optional and hold a voice mode, which is why they are checked
                // like the value itself.
                for (auto* mode : { "kept_by", "only_from" })
                    if (entry.hasProperty (mode))
                    {
                        EXPECT_TRUE (voiceModes().contains (entry[mode].toString())) << phrase;
                    }
            }
            else
            {
                EXPECT_TRUE (fitsParam (type, id, value)) << phrase;
            }
            if (entry.hasProperty ("slope"))
            {
                EXPECT_TRUE (type == "filter" && id == "mode" && (entry["slope"] == "12" || entry["slope"] == "24")) << phrase;
            }
            // Recorded for voice and module entries alike, under keys such as "filter.mode", for
            // the coverage check after the loop.
            said[type + "." + id].insert (value);
        }
    }

    // The choices users say by name all have a value word.
    struct Case
    {
        const char* type;
        const char* id;
        juce::StringArray choices; // empty: every choice of the parameter
    };
    // The last two rows list their choices: "voice" because the catalogue has no such kind, and
    // "filter.mode" because just these modes are required to have a word. A filter mode missing
    // from the row may go without one.
    const Case cases[] = {
        { "osc", "wave", {} },          { "lfo", "shape", {} },          { "drive", "mode", {} },
        { "noise", "color", {} },       { "arp", "mode", {} },           { "reverb", "type", {} },
        { "resonator", "model", {} },   { "filter", "character", {} },   { "sample", "mode", {} },
        { "voice", "mode", voiceModes() }, { "filter", "mode", { "lp24", "lp12", "hp12", "bp12", "notch", "formant" } },
    };
    for (const auto& c : cases)
    {
        // The result of param() is followed without a null check, so a row with an empty list must
        // name a real kind and setting. The "voice" row in particular has to keep its explicit
        // list.
        const auto choices = c.choices.isEmpty() ? param (c.type, c.id)->choices : c.choices;
        for (const auto& choice : choices)
            EXPECT_TRUE (said[juce::String (c.type) + "." + c.id].count (choice) > 0)
                << "no value word sets " << c.type << "." << c.id << " to " << choice;
    }

    // These phrases do not hold a shape themselves but point to a key of "values", whose entries
    // were checked above.
    for (const auto& [phrase, key] : entries (section ("lfo_shapes")))
        EXPECT_TRUE (section ("values").hasProperty (key.toString())) << phrase << " -> " << key.toString();
}

TEST (Vocabulary, QualitiesCoverOppositesAndDirectionsWithRealSteps)
{
    std::set<juce::String> names;
    std::map<juce::String, juce::String> claimed; // phrase -> the quality that claims it
    for (const auto& q : items (section ("qualities")))
    {
        const auto name = q["name"].toString();
        SCOPED_TRACE (name.toStdString());
        EXPECT_TRUE (names.insert (name).second);
        EXPECT_TRUE (q["label"].toString().isNotEmpty());
        ASSERT_GT (q["phrases"].size(), 0);
        for (const auto& p : items (q["phrases"]))
        {
            // The first quality to claim a phrase keeps it; a later claim is dead vocabulary.
            const auto words = wordsOf (p.toString()).joinIntoString (" ");
            // Phrases are compared as their words, so "More bass!" and "more bass" count as the
            // same. emplace() leaves the first claim in place, which is why the message can still
            // name the quality that holds it. A phrase repeated within one quality fails too.
            EXPECT_TRUE (claimed.emplace (words, name).second) << words << " is also a phrase of " << claimed[words];
            EXPECT_TRUE (survivesSmallWords (p.toString()));
        }
        ASSERT_GT (q["strategies"].size(), 0);
        for (const auto& strategy : items (q["strategies"]))
        {
            // Two truth values that must differ: a strategy with both a command and steps fails,
            // and so does one with neither.
            EXPECT_NE (strategy["command"].isString(), strategy["steps"].isArray())
                << "a strategy is a command or a list of steps";
            // Both lists are optional, and each entry in them must name a command.
            for (auto* commands : { "first", "then" })
                for (const auto& c : items (strategy[commands]))
                    EXPECT_TRUE (c["command"].toString().isNotEmpty()) << commands;
            if (const auto missing = strategy["missing"]; missing.isObject())
            {
                EXPECT_TRUE (isKind (missing["type"].toString())) << missing["type"].toString();
            }
            // A misspelt source kind would let the strategy speak for every sound.
            for (auto* sources : { "for_sources", "not_for_sources", "also_not_for_sources" })
                for (const auto& kind : items (strategy[sources]))
                    EXPECT_TRUE (isKind (kind.toString())) << sources << ": " << kind.toString();
            for (const auto& step : items (strategy["steps"]))
            {
                const auto type = step["type"].toString();
                const auto id = step["param"].toString();
                if (type == "modulation")
                {
                    // A modulation step acts on modulation amounts and names no setting, so it
                    // ends here, before the catalogue lookup that would fail for the type
                    // "modulation".
                    EXPECT_TRUE (isNumber (step["factor"]));
                    for (const auto& kind : items (step["from"]))
                        EXPECT_TRUE (isKind (kind.toString())) << kind.toString();
                    continue;
                }
                // A note length (a synced division) steps shorter or longer by a whole count.
                const bool noteSteps = step.hasProperty ("notes");
                // The cast to int and back tests for a whole number: 2 and -1 pass, 1.5 becomes 1
                // and no longer matches, and 0 is refused because it would not move anything.
                if (noteSteps)
                    EXPECT_TRUE (isNumber (step["notes"]) && (int) step["notes"] != 0 && (double) (int) step["notes"] == (double) step["notes"])
                        << type << "." << id;
                else
                    EXPECT_TRUE (isNumber (step["factor"]) || isNumber (step["by"])) << type << "." << id;
                // Neither is a module kind, so there is no setting to look up; what is checked is
                // the module kinds listed under "holds".
                if (type == "master" || type == "send")
                {
                    for (const auto& kind : items (step["holds"]))
                        EXPECT_TRUE (isKind (kind.toString())) << kind.toString();
                    continue;
                }
                if (type == "voice")
                {
                    EXPECT_TRUE (voiceAndMasterSettings().count (id) > 0) << id;
                    continue;
                }
                // Past this point the type has to be a real module kind, as the special types have
                // all left the loop.
                auto* p = param (type, id);
                ASSERT_NE (p, nullptr) << type << "." << id;
                // Stepping by notes makes sense only along an ordered list of lengths, so it is
                // limited to the choices "division" and "length". The other steps scale or shift a
                // value and need a continuous setting.
                if (noteSteps)
                    EXPECT_TRUE (p->kind == Choice && (id == "division" || id == "length")) << type << "." << id;
                else
                    EXPECT_TRUE (p->kind == Number || p->kind == Frequency) << type << "." << id;
                // The modes the step applies to are values of the same kind's "mode" setting, so a
                // misspelt one fails.
                for (const auto& mode : items (step["modes"]))
                    EXPECT_TRUE (fitsParam (type, "mode", mode)) << mode.toString();
                // "when" is one condition or a list of them, each on a setting of the step's kind.
                const auto when = step["when"];
                // The three branches bring the forms to one type: a list is used as it is, a
                // single condition is wrapped in a list of one, and an absent one becomes an empty
                // list.
                for (const auto& each : when.isArray() ? items (when) : when.isObject() ? std::vector<juce::var> { when } : items (when))
                {
                    EXPECT_NE (param (type, each["param"].toString()), nullptr) << each["param"].toString();
                }
            }
        }
        if (const auto instead = q["instead_for"]; instead.isObject())
        {
            // The whole section is searched instead of the set of names, since that set is still
            // being filled and would lack a quality that stands later in the file.
            bool found = false;
            for (const auto& other : items (section ("qualities")))
                found = found || other["name"] == instead["quality"];
            EXPECT_TRUE (found) << instead["quality"].toString();
        }
    }

    // The opposite of every quality the editor can step back, and every direction of the bank.
    const char* opposites[] = { "darker",        "brighter",        "thinner",        "fatter",       "dirtier",
                                "cleaner",       "more_resonant",   "less_resonant",  "punchier",     "softer",
                                "faster_attack", "slower_attack",   "longer",         "shorter",      "wetter",
                                "drier",         "wider",           "narrower",       "more_movement", "less_movement",
                                "faster_movement", "slower_movement", "louder",       "quieter",      "harsher",
                                "more_energy",   "less_energy",     "warmer" };
    // Runs after the loop because the set of names is complete only then.
    for (auto* name : opposites)
        EXPECT_TRUE (names.count (name) > 0) << name;
    // Read from the bank's own directory, not from the folder of the vocabulary, so a direction
    // added to the bank fails here until a quality of the same name exists. An unreadable file
    // gives a void value of size 0, which the next line stops on.
    const auto directions = juce::JSON::parse (juce::File (MARLIN_BANK_DIR).getChildFile ("directions.json"));
    ASSERT_GT (directions["directions"].size(), 0);
    for (const auto& d : items (directions["directions"]))
        EXPECT_TRUE (names.count (d["name"].toString()) > 0) << "direction " << d["name"].toString();
}

TEST (Vocabulary, SmallWordsLeaveTheWordsTheParsersTest)
{
    // Words the parsers look for after the small words are gone: placements, separators, the
    // "too"/"more"/"less" rewrites, extremes, switches, tempo words and the pitch complaint.
    const char* tested[] = { "to",      "at",      "on",       "off",     "and",     "with",     "for",     "by",
                             "into",    "in",      "instead",  "too",     "more",    "less",     "much",    "many",
                             "after",   "before",  "between",  "max",     "maximum", "min",      "minimum", "send",
                             "another", "new",     "additional", "sharp", "flat",    "semitone", "semitones", "end",
                             "not",     "enough",  "up",       "down",    "half",    "double",   "speed",   "time",
                             "parallel", "chain",  "oscillator", "osc",   "layer",   "wave",     "second",  "third",
                             "drop",    "lose",    "mute",     "silence", "swap",    "exchange", "trade",   "make",
                             "set",     "turn",    "is",       "plus",    "moins",   "et" };
    for (auto* word : tested)
        EXPECT_EQ (smallWords().count (word), 0u) << word;
    // Small words are looked up by the output of wordsOf(), so an entry must come through it
    // unchanged. "don't" would be cut into "don" and "t", and the entry itself would never match.
    for (const auto& w : smallWords())
        EXPECT_EQ (wordsOf (w).joinIntoString (" "), w) << "a small word is one lower-case word: " << w;

    // Phrase sections compared after the small words are dropped.
    for (auto* name : { "units", "divisions", "directions", "places", "verbs", "follow_up", "history" })
        for (const auto& [key, list] : entries (section (name)))
            for (const auto& p : items (list))
                EXPECT_TRUE (survivesSmallWords (p.toString())) << name << "." << key;
    // These two sections are plain lists without keys, hence the separate loop.
    for (auto* name : { "clause_breaks", "change_cues" })
        for (const auto& p : items (section (name)))
            EXPECT_TRUE (survivesSmallWords (p.toString())) << name;
}

TEST (Vocabulary, SectionsHoldTheKeysTheirReadersUse)
{
    struct Case
    {
        const char* section;
        juce::StringArray keys;
    };
    // Presence is all that is asked of these keys. A key that is there but holds an empty list
    // passes, so add a check of its own where the content matters.
    const Case cases[] = {
        { "units", { "hz", "khz", "ms", "s", "db", "%", "st", "ct", "oct", "voices", "steps", "bars" } },
        { "verbs", { "add", "remove", "more", "less", "move", "replace", "change_to", "add_or_move" } },
        { "places", { "after", "before", "between", "into", "on" } },
        { "directions", { "1", "-1" } },
        { "follow_up", { "much", "bit", "slower", "faster", "subtler", "more", "less", "again" } },
        { "history", { "undo", "redo", "reset", "next", "vary" } },
        { "polite", { "how_to", "openers" } },
        { "sound_kinds", { "openers", "names", "not_kinds", "amounts", "describing" } },
        { "chain", { "after", "on", "openers", "ends" } },
        { "eq_at", { "up", "down", "fillers", "low_below", "high_above" } },
        { "routes", { "sources", "links", "labels", "why", "amounts", "level_by_source", "level_why", "level_why_control" } },
        { "vary", { "settings", "count" } },
    };
    for (const auto& c : cases)
        for (const auto& key : c.keys)
            EXPECT_TRUE (section (c.section).hasProperty (key)) << c.section << "." << key;

    // The literal verbs that raise the flags of an action request, in the group that tests them.
    const std::pair<const char*, const char*> verbs[] = {
        { "remove", "mute" },     { "remove", "silence" },  { "remove", "drop" },    { "remove", "lose" },
        { "more", "invert" },     { "more", "flip" },       { "add", "turn on" },    { "add", "switch on" },
        { "add", "enable" },      { "add", "activate" },    { "add", "add" },        { "add", "layer" },
        { "add", "stack" },       { "add", "mix in" },      { "add", "blend in" },   { "add", "bring in" },
        { "add", "throw in" },    { "replace", "swap" },    { "replace", "exchange" }, { "replace", "trade" },
    };
    // The verb must stand in its group as a separate entry with this exact text; a longer phrase
    // that contains it does not count.
    for (const auto& [group, verb] : verbs)
        EXPECT_TRUE (arrayHas (section ("verbs")[group], verb)) << group << ": " << verb;

    const auto eqAt = section ("eq_at");
    // With the bounds swapped or equal, a frequency could count as low and high at once or leave
    // nothing in between.
    EXPECT_LT ((double) eqAt["low_below"], (double) eqAt["high_above"]);
    for (const auto& [source, phrases] : entries (section ("routes")["sources"]))
    {
        // Source by source, because a new route source needs both a label and a reason to be put
        // into words.
        EXPECT_TRUE (section ("routes")["labels"][source.toRawUTF8()].isString()) << source;
        EXPECT_TRUE (section ("routes")["why"][source.toRawUTF8()].isString()) << source;
    }
    for (const auto& [key, amount] : entries (section ("routes")["amounts"]))
        EXPECT_TRUE (isKindParamKey (key) && isNumber (amount)) << "routes.amounts: " << key;
    for (const auto& [source, amount] : entries (section ("routes")["level_by_source"]))
        EXPECT_TRUE (section ("routes")["sources"].hasProperty (source) && isNumber (amount)) << source;
    for (const auto& [word, value] : entries (section ("intensity")))
        EXPECT_TRUE (isNumber (value) && (double) value > 0.0) << word;
    // Whole numbers other than 0: negative ones are allowed, while 0 and 1.5 fail.
    for (const auto& [word, value] : entries (section ("ordinals")))
        EXPECT_TRUE (value.isInt() && (int) value != 0) << word;
    for (const auto& [word, value] : entries (section ("numbers")))
        EXPECT_TRUE (isNumber (value)) << word;
    for (const auto& [word, aspects] : entries (section ("adjectives")))
    {
        // Members come in the order they are written, and the first one is what is tested here, so
        // reordering an adjective's members can break this check. Later members are not looked at.
        const auto first = entries (aspects);
        ASSERT_FALSE (first.empty()) << word;
        EXPECT_TRUE (first[0].first == "speed" || first[0].first == "length") << word;
        // The value is a direction and not an amount: 1 or -1.
        EXPECT_TRUE ((int) first[0].second == 1 || (int) first[0].second == -1) << word;
    }
    juce::StringArray divisions;
    for (const auto& d : tempoDivisions())
        divisions.add (d.name);
    for (const auto& [division, phrases] : entries (section ("divisions")))
        EXPECT_TRUE (divisions.contains (division)) << division;
    // The mark is joined to "1/8 " and the result has to be a known division name; a mark "T"
    // would need a division called "1/8 T".
    for (const auto& [word, mark] : entries (section ("division_marks")))
        EXPECT_TRUE (divisions.contains ("1/8 " + mark.toString())) << word;
    // The settings that get varied are held to the same rules as steps elsewhere: a real setting
    // of a real kind, with either a factor or an increment but not both.
    for (const auto& entry : items (section ("vary")["settings"]))
    {
        EXPECT_NE (param (entry["type"].toString(), entry["param"].toString()), nullptr) << entry["param"].toString();
        EXPECT_TRUE (isNumber (entry["factor"]) != isNumber (entry["by"])) << entry["param"].toString();
    }
    for (const auto& missing : items (section ("missing")["parts"]))
        EXPECT_GT (missing["phrases"].size(), 0) << missing["message"].toString();
}

// Members whose texts are shown to the user as they stand.
bool isProse (const juce::String& name)
{
    // Matched anywhere in the name, so "level_why" counts as prose. The match is on letters and
    // not on words: a new member called "multiple" would count too, because it contains "tip".
    for (auto* part : { "why", "about", "explain", "tip" })
        if (name.contains (part))
            return true;
    // These names have to match whole, unlike the fragments above, so a new kind of reply must be
    // added here before its text is checked.
    for (auto* reply : { "message", "cannot", "cannot_for", "cannot_over_sine", "already", "say" })
        if (name == reply)
            return true;
    return false;
}

// Walks the whole tree. Once a member counts as prose, the flag is handed down, so texts nested
// under "explain" are collected whatever their own keys are. The path is for failure messages,
// such as "marlin.settings.explain.cutoff"; items of a list share the path of the list. Numbers
// and truth values are passed over.
void collectProse (const juce::var& value, bool prose, const juce::String& path, std::vector<std::pair<juce::String, juce::String>>& out)
{
    if (value.isString())
    {
        if (prose)
            out.emplace_back (path, value.toString());
    }
    else if (value.isArray())
    {
        for (const auto& v : items (value))
            collectProse (v, prose, path, out);
    }
    else if (auto* o = value.getDynamicObject())
    {
        // Goes through the raw properties because entries() would leave out the "about" members,
        // which are prose and have to be checked.
        for (const auto& p : o->getProperties())
            collectProse (p.value, prose || isProse (p.name.toString()), path + "." + p.name.toString(), out);
    }
}

TEST (Vocabulary, ProseMembersAreSentencesWithoutIdentifiers)
{
    std::vector<std::pair<juce::String, juce::String>> prose;
    collectProse (files().language, false, "language", prose);
    collectProse (files().marlin, false, "marlin", prose);
    // Guards the loop below, which would pass on an empty list if the members were renamed and
    // isProse() no longer knew them.
    ASSERT_GT (prose.size(), 100u);

    // Finds a dot with lower-case text directly on both sides, as in "osc1.w" or "filter.cutoff".
    // A sentence end has a space after the dot and does not match. Nor does "e.g.", because
    // without a digit before the dot two characters have to follow it.
    const std::regex identifier ("[a-z][a-z0-9]*[0-9]\\.[a-z]|[a-z]+\\.[a-z_]+[a-z]");
    for (const auto& [path, text] : prose)
    {
        ASSERT_TRUE (text.isNotEmpty()) << path;
        const auto first = text[0];
        // The second half rules out characters without case: "4" equals its own upper form but
        // also its lower form, so a text that starts with a digit or a quotation mark fails.
        EXPECT_TRUE (foldToUpper (first) == first && foldToLower (first) != first) << path << ": " << text;
        EXPECT_TRUE (text.endsWithChar ('.') || text.endsWithChar ('!') || text.endsWithChar ('?')) << path << ": " << text;
        EXPECT_FALSE (text.containsChar ('_')) << path << ": " << text;
        EXPECT_FALSE (text.contains ("  ")) << path << ": " << text;
        EXPECT_FALSE (std::regex_search (text.toStdString(), identifier)) << path << ": " << text;
    }
}
// ---- real words ------------------------------------------------------------------------------

// Every word the assistant knows: the words of the vocabulary outside its prose, the catalogue's
// kinds and parameters.
void collectWords (const juce::var& value, std::set<juce::String>& out)
{
    if (value.isString())
    {
        for (const auto& w : wordsOf (value.toString().replaceCharacter ('_', ' ')))
            out.insert (w);
    }
    else if (value.isArray())
    {
        for (const auto& v : items (value))
            collectWords (v, out);
    }
    else if (auto* o = value.getDynamicObject())
    {
        for (const auto& p : o->getProperties())
        {
            // Both the member's name and its content add words. A member skipped here drops its
            // name and everything below it.
            const auto name = p.name.toString();
            if (name.contains ("why") || name.contains ("about") || name.contains ("explain") || name.contains ("tip")
                || name == "message")
                continue;
            collectWords (name, out);
            collectWords (p.value, out);
        }
    }
}

// Optimal-string-alignment distance, the one the corrector measures slips with.
int slipDistance (const juce::String& a, const juce::String& b)
{
    // Works on the bytes of the UTF-8 text, so an accented letter such as "é" counts as two
    // characters. The listed real words are held to a to z.
    const auto x = a.toStdString(), y = b.toStdString();
    // d[i][j] is the distance between the first i characters of x and the first j of y. The first
    // row and column are the cost of starting from nothing, which is the length of the other
    // piece.
    std::vector<std::vector<int>> d (x.size() + 1, std::vector<int> (y.size() + 1));
    for (size_t i = 0; i <= x.size(); ++i)
        d[i][0] = (int) i;
    for (size_t j = 0; j <= y.size(); ++j)
        d[0][j] = (int) j;
    for (size_t i = 1; i <= x.size(); ++i)
        for (size_t j = 1; j <= y.size(); ++j)
        {
            // The cheapest of deleting a character, inserting one, and replacing one, where
            // replacing is free if the two are equal.
            d[i][j] = std::min ({ d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1) });
            // Two neighbouring letters in swapped order cost 1 and not 2: "dealy" and "delay"
            // differ in "al" against "la", which gives a distance of 1. The index guards keep i -
            // 2 and j - 2 inside the table.
            if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1])
                d[i][j] = std::min (d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[x.size()][y.size()];
}

TEST (RealWords, CommonWordsOutOfTheCorrectorsReach)
{
    // Read as the corrector reads it: "#" lines are comments, other lines are words at spaces.
    // The words after the marker line are the most common words, kept although a slip away from
    // a vocabulary word, since people type them on purpose ("write a melody", "tight bass").
    const juce::String nearMarker ("# Common words kept although a slip away from a vocabulary word:");
    juce::StringArray lines;
    lines.addLines (commandsFolder().getChildFile ("real_words.txt").loadFileAsString());
    std::set<juce::String> real, near;
    bool inNearBlock = false;
    for (const auto& line : lines)
    {
        // The line has to match the marker exactly, and the switch is never turned back, so all
        // words from there to the end of the file belong to the second set. The marker itself
        // starts with "#" and is skipped as a comment below.
        if (line == nearMarker)
            inNearBlock = true;
        // Splitting at spaces can give empty tokens where two spaces meet, so these are dropped.
        if (! line.startsWith ("#"))
            for (const auto& w : juce::StringArray::fromTokens (line, " ", ""))
                if (w.isNotEmpty())
                    (inNearBlock ? near : real).insert (w);
    }
    // Also stops the test when the file is absent, as the loop over the words would then pass
    // without checking one.
    ASSERT_GE (real.size(), 2000u);

    std::set<juce::String> known;
    collectWords (files().language, known);
    collectWords (files().marlin, known);
    for (const auto& desc : moduleDescs())
    {
        // The catalogue's names go through the same cutting as the vocabulary, so an id such as
        // "glide_ms" counts as the words "glide" and "ms".
        collectWords (desc.type, known);
        for (const auto& p : desc.params)
            collectWords (p.id, known);
    }

    // A real word is never corrected, so a less common one within a slip of a known word would
    // stop the corrector from fixing that slip ("relay" for "delay").
    for (const auto& word : real)
    {
        EXPECT_TRUE (word.containsOnly ("abcdefghijklmnopqrstuvwxyz") && word.length() >= 4) << word;
        EXPECT_EQ (known.count (word), 0u) << word << " is a word of the vocabulary";
        // Words of four or five letters may be one slip away from a target, longer ones two.
        const int reach = word.length() < 6 ? 1 : 2;
        for (const auto& target : known)
        {
            // The distance can never be less than the difference in length, so such pairs are
            // skipped before the costly table is built. Known words of one or two letters are not
            // considered as targets.
            if (target.length() < 3 || std::abs (target.length() - word.length()) > reach)
                continue;
            const int d = slipDistance (word, target);
            // A distance of 1 always counts; a distance of 2 counts only when the first letters
            // agree. "relay" against "delay" has five letters, so the reach is 1, and its distance
            // of 1 fails whatever the first letter.
            EXPECT_FALSE (d <= reach && (d < 2 || word[0] == target[0])) << word << " is a slip away from " << target;
        }
    }
    // The distance to known words is deliberately not tested here, since being a slip away is what
    // puts a word in this block. It must still be no vocabulary word and stand in one block only.
    for (const auto& word : near)
    {
        EXPECT_TRUE (word.containsOnly ("abcdefghijklmnopqrstuvwxyz") && word.length() >= 4) << word;
        EXPECT_EQ (known.count (word), 0u) << word << " is a word of the vocabulary";
        EXPECT_EQ (real.count (word), 0u) << word << " is listed twice";
    }

    // Words typed on purpose stay as typed; slips of music words stay correctable.
    for (const char* typed : { "write", "tight", "line", "thanks", "like", "better" })
        EXPECT_TRUE (known.count (typed) + near.count (typed) + real.count (typed) == 1) << typed << " would be corrected";
    // Being in any of the three sets would keep the slip as typed, so the sum has to be 0.
    for (const char* slip : { "base", "relay", "dealy", "revreb", "cutof" })
        EXPECT_TRUE (known.count (slip) + near.count (slip) + real.count (slip) == 0) << slip << " would never be corrected";
}

// The corrector with the shipped files: common words typed on purpose stay, slips are fixed.
TEST (RealWords, ShippedCorrectorKeepsWordsAndFixesSlips)
{
    const auto text = [] (const char* name) { return commandsFolder().getChildFile (name).loadFileAsString(); };
    // A named local, so it lives until the end of the test and covers all the calls in the loop
    // below.
    const commands::ScopedLanguageData data (text ("language.json"), text ("marlin.json"), text ("real_words.txt"));
    // The first four must come back unchanged, the last three repaired. Both halves are needed: a
    // corrector that does nothing would pass the first, and one that is too eager would pass the
    // second.
    const std::pair<const char*, const char*> cases[] = {
        { "write a melody", "write a melody" },
        { "make it tight", "make it tight" },
        { "add a delay line", "add a delay line" },
        { "thanks", "thanks" },
        { "add a revreb", "add a reverb" },
        { "add dealy", "add delay" },
        { "more resonence", "more resonance" },
    };
    for (const auto& [typed, expected] : cases)
    {
        // A fresh list for each phrase, so nothing is carried over; the test compares the returned
        // text and does not look at the list.
        juce::StringArray corrections;
        EXPECT_EQ (commands::correctTypos (typed, corrections), expected) << typed;
    }
}
} // namespace
} // namespace kt
