/*
 * Checks the free-text reasons in a patch document against the numbers they explain, and removes a
 * reason that contradicts its parameter value or modulation amount. resolveSpokenValues lists the
 * modules, finds the descriptor of each parameter or modulation target, and asks
 * reasonAgreesWithValue or reasonAgreesWithAmount for a verdict. Both take their numbers from
 * parseSpokenValues, which runs two regular expressions over the UTF-8 bytes and brings units to
 * one spelling, so units can be compared as plain text. A number that follows a word such as
 * "above" or "from" is not held against the value. The document is edited in place.
 */
#include "patch/SpokenValues.h"
#include "patch/UnicodeText.h"

#include <cmath>
#include <locale>
#include <regex>

namespace kt
{
namespace
{
// Counted in characters. It bounds the regex work: a longer reason is not searched, so nothing in
// it can contradict and it is kept.
constexpr int maxReasonLength = 2000;

// The locale has to be set before the pattern is assigned, because imbue leaves a regex matching
// nothing. The classic locale keeps \d, \b and case folding independent of the process locale.
std::regex makePattern (const char* pattern, bool ignoreCase)
{
    std::regex r;
    r.imbue (std::locale::classic());
    auto flags = std::regex::ECMAScript;
    if (ignoreCase)
        flags |= std::regex::icase;
    r.assign (pattern, flags);
    return r;
}

// The closing lookahead stops a unit from matching the start of a longer word: "5 steps" is
// neither 5 s nor 5 st. Matching is case-sensitive, and the static compiles the pattern once, on
// first use.
const std::regex& unitPattern()
{
    static const auto r = makePattern (R"((-?\d+(?:\.\d+)?)\s*(kHz|Hz|ms|seconds?|s|dB|%|st|semitones?|ct|cents?|oct|octaves?|voices)(?![A-Za-z]))", false);
    return r;
}

// Group 1 is the number, group 2 the unit and group 3 a trailing "and a half". Each wording that
// group 1 admits needs a row in wordNumber, or it would count as 0.
const std::regex& wordPattern()
{
    static const auto r = makePattern (R"(\b(half an?|(?:one|two|three|four|five) and a half|an?|one|two|three|four|five|six|seven|eight)\s+(octaves?|semitones?)(\s+and a half)?\b)", true);
    return r;
}

// Finds relative wording such as "20% brighter" or "by 20%". It is case-sensitive, so the caller
// passes lower-cased text.
const std::regex& percentPattern()
{
    static const auto r = makePattern (R"(\d+\s*%\s*(of|brighter|darker|higher|lower|up|down)|\bby \d+\s*%)", false);
    return r;
}

const std::regex& frequencyRangePattern()
{
    static const auto r = makePattern (R"((\d+(?:\.\d+)?)\s*(kHz|Hz)\s*(?:to|->)\s*~?(\d+(?:\.\d+)?)\s*(kHz|Hz))", false);
    return r;
}

const std::regex& timeRangePattern()
{
    static const auto r = makePattern (R"((\d+(?:\.\d+)?)\s*(ms|s|seconds?)\s*(?:down |up )?(?:to|->)\s*~?(\d+(?:\.\d+)?)\s*(ms|s|seconds?)(?![A-Za-z]))", false);
    return r;
}

juce::String fromUtf8 (const std::string& s, size_t start, size_t length)
{
    return juce::String::fromUTF8 (s.data() + start, static_cast<int> (length));
}

double parseDecimal (const std::string& digits)
{
    // JUCE's reader ignores the process locale; a run of digits too long for a double reads as infinity.
    return juce::String (digits).getDoubleValue();
}

// The window is cut in bytes and may begin inside a multi-byte character; the lenient decoder
// turns such leftovers into U+FFFD. A match at byte 20 gets bytes 6 to 19, one at byte 14 or
// earlier gets everything from the start.
juce::String beforeText (const std::string& text, size_t matchStart)
{
    const auto start = matchStart > 14 ? matchStart - 14 : 0;
    return toLowerCaseText (encodeUtf8 (decodeUtf8Lenient (text.data() + start, matchStart - start)));
}

double wordNumber (juce::String word)
{
    word = toLowerCaseText (word);
    word = word.replace ("\t", " ").replace ("\n", " ").replace ("\r", " ");
    static const std::pair<const char*, double> table[] = {
        { "a", 1 }, { "an", 1 }, { "one", 1 }, { "two", 2 }, { "three", 3 }, { "four", 4 }, { "five", 5 },
        { "six", 6 }, { "seven", 7 }, { "eight", 8 }, { "half a", 0.5 }, { "half an", 0.5 },
        { "one and a half", 1.5 }, { "two and a half", 2.5 }, { "three and a half", 3.5 },
        { "four and a half", 4.5 }, { "five and a half", 5.5 },
    };
    for (auto& [name, value] : table)
        if (word == name)
            return value;
    return 0.0;
}

// Gives the unit in the spelling canonicalUnit produces. A Frequency parameter counts as "hz"
// whatever its unit text says.
juce::String unitOf (const ParamDesc& param)
{
    return param.kind == Frequency ? juce::String ("hz") : toLowerCaseText (param.unit);
}

// The smallest tolerance per unit, for values where 12 percent would be too strict: at 2 st that
// is only 0.24, so 0.5 applies. Hz and ms have no floor, so against a reference of 0 only a spoken
// 0 agrees.
double floorFor (const juce::String& unit)
{
    if (unit == "st" || unit == "ct" || unit == "voices") return 0.5;
    if (unit == "oct") return 0.15;
    if (unit == "db") return 0.6;
    return 0.0;
}

// Booleans and numeric text are left out on purpose, since juce::var would convert both to a
// double without complaint.
bool isJsonNumber (const juce::var& v) { return v.isInt() || v.isInt64() || v.isDouble(); }

// A reason of a parameter whose value is reference: false when one of its numbers says otherwise.
bool reasonAgreesWithValue (const juce::String& reason, const ParamDesc& param, double reference)
{
    const auto unit = unitOf (param);
    for (auto& spoken : parseSpokenValues (reason))
    {
        // Bounds and range ends are not claims about the value itself.
        if (isComparisonContext (spoken.before))
            continue;

        if (spoken.unit == unit)
        {
            // At 1000 Hz the tolerance is 120, so "1.1 kHz" agrees and "1.2 kHz" does not. Octaves
            // and semitones are compared without sign, because "an octave down" is read as 1 and
            // must agree with -1.
            const auto tolerance = std::max (floorFor (unit), 0.12 * std::abs (reference));
            const auto difference = (unit == "oct" || unit == "st") ? std::abs (std::abs (spoken.value) - std::abs (reference))
                                                                      : std::abs (spoken.value - reference);
            if (difference > tolerance)
                return false;
        }
        else if (spoken.unit == "%" && param.unit.isEmpty() && param.min >= 0.0f && param.max <= 1.0f)
        {
            // A unitless parameter within 0..1 may be spoken of in percent. "30%" against 0.27 is
            // off by 0.03 with 0.0324 allowed and agrees; against 0.25 it is off by 0.05 and does
            // not.
            const auto tolerance = std::max (0.011, 0.12 * std::abs (reference));
            if (std::abs (spoken.value / 100.0 - reference) > tolerance)
                return false;
        }
    }
    return true;
}

struct ListedModule
{
    // Copying a juce::var shares the underlying object, so a change made through this copy reaches
    // the document.
    juce::var module;
    // 0 for an entry of "modules", 1 for an effect; findModuleDesc needs it along with the type.
    int side;
};

// The order matters when ids repeat, as the modulation check takes the first match: modules, then
// the main effects, then those of each send. A missing or non-array list adds nothing.
std::vector<ListedModule> listModules (const juce::var& document)
{
    std::vector<ListedModule> list;
    auto add = [&] (const juce::var& items, int side)
    {
        if (auto* a = items.getArray())
            for (auto& m : *a)
                list.push_back ({ m, side });
    };
    add (document.getProperty ("modules", {}), 0);
    add (document.getProperty ("fx", {}), 1);
    // The array pointer outlives the temporary var because the document keeps its own reference to
    // the array.
    if (auto* sends = document.getProperty ("sends", {}).getArray())
        for (auto& send : *sends)
            add (send.getProperty ("fx", {}), 1);
    return list;
}

// Null when the type is unknown on that side or has no such parameter; callers then leave the
// entry untouched.
const ParamDesc* descriptorOf (const ListedModule& m, const juce::String& paramId)
{
    const auto* desc = findModuleDesc (m.module.getProperty ("type", {}).toString(), m.side);
    if (desc == nullptr)
        return nullptr;
    const auto index = desc->paramIndex (paramId);
    return index < 0 ? nullptr : &desc->params[(size_t) index];
}
} // namespace

// Changes both arguments, so number and unit stay in step: "kHz" with 2.5 becomes "hz" with 2500.
// Units not listed here, such as "db" or "voices", are only lower-cased.
juce::String canonicalUnit (juce::String& unit, double& number)
{
    unit = toLowerCaseText (unit);
    if (unit == "khz")
    {
        unit = "hz";
        number *= 1000.0;
    }
    else if (unit == "s" || unit.startsWith ("second"))
    {
        unit = "ms";
        number *= 1000.0;
    }
    else if (unit.startsWith ("semitone"))
        unit = "st";
    else if (unit.startsWith ("cent"))
        unit = "ct";
    else if (unit.startsWith ("octave"))
        unit = "oct";
    return unit;
}

std::vector<SpokenValue> parseSpokenValues (const juce::String& text)
{
    std::vector<SpokenValue> values;
    if (text.length() > maxReasonLength)
        return values;

    // Match positions are byte offsets into this string, which is why fromUtf8 and beforeText work
    // on bytes. It must outlive the iterators below.
    const auto utf8 = text.toStdString();

    for (std::sregex_iterator it (utf8.begin(), utf8.end(), unitPattern()), end; it != end; ++it)
    {
        const auto& m = *it;
        SpokenValue v;
        v.value = parseDecimal (m[1].str());
        v.unit = fromUtf8 (utf8, (size_t) m.position (2), (size_t) m.length (2));
        canonicalUnit (v.unit, v.value);
        v.before = beforeText (utf8, (size_t) m.position (0));
        values.push_back (v);
    }

    for (std::sregex_iterator it (utf8.begin(), utf8.end(), wordPattern()), end; it != end; ++it)
    {
        const auto& m = *it;
        SpokenValue v;
        v.value = wordNumber (fromUtf8 (utf8, (size_t) m.position (1), (size_t) m.length (1)));
        // "two octaves and a half" has its half after the unit: 2 from group 1, plus 0.5.
        if (m[3].matched)
            v.value += 0.5;
        v.unit = fromUtf8 (utf8, (size_t) m.position (2), (size_t) m.length (2));
        canonicalUnit (v.unit, v.value);
        v.before = beforeText (utf8, (size_t) m.position (0));
        values.push_back (v);
    }

    return values;
}

// Expects lower-cased text, as beforeText gives it. In "from 200 Hz to 2 kHz" both numbers are
// skipped, one for "from " and one for "to ". An ending longer than the 14-byte window could never
// match.
bool isComparisonContext (const juce::String& before)
{
    static const char* const endings[] = { "above ", "below ", "than ", "under ", "over ", "up to ", "from ", " to ",
                                           "beyond ", "past ", "instead of ", "between ", "at most ", "at least ",
                                           "~", "to ", "= " };
    for (auto* ending : endings)
        if (before.endsWith (ending))
            return true;
    return false;
}

bool reasonAgreesWithAmount (const juce::String& reason, const ParamDesc& param, double amount)
{
    // parseSpokenValues has its own limit, but the percent and range patterns below search the
    // text directly and need this one.
    if (reason.length() > maxReasonLength)
        return true;

    // The sign is dropped here, so the checks below compare sizes.
    const auto a = std::abs (amount);
    const auto unit = unitOf (param);
    const auto spoken = parseSpokenValues (reason);
    const auto utf8 = reason.toStdString();
    // Up to an amount of 1.25 the fixed 0.15 octaves applies, above that 12 percent; an amount of
    // 2 allows 0.24.
    const auto octaveTolerance = std::max (0.15, 0.12 * a);

    // Amounts on a frequency are in octaves. A percentage cannot be squared with that and fails at
    // once, and a single Hz figure is not judged.
    if (unit == "hz")
    {
        const auto lower = toLowerCaseText (reason).toStdString();
        if (std::regex_search (lower, percentPattern()))
            return false;

        for (auto& v : spoken)
            if (! isComparisonContext (v.before) && v.unit == "oct" && std::abs (v.value - a) > octaveTolerance)
                return false;

        std::smatch m;
        if (std::regex_search (utf8, m, frequencyRangePattern()))
        {
            auto firstUnit = juce::String (m[2].str());
            auto secondUnit = juce::String (m[4].str());
            auto first = parseDecimal (m[1].str());
            auto second = parseDecimal (m[3].str());
            // Each end carries its own unit, so both are brought to Hz before the division: "800
            // Hz to 1.6 kHz" compares 1600 with 800.
            canonicalUnit (firstUnit, first);
            canonicalUnit (secondUnit, second);
            if (first > 0.0 && std::abs (std::log2 (second / first) - a) > 0.25)
                return false;
        }
        return true;
    }

    // Here the amount counts octaves of the value plus logOffset. With an offset of 10, "10 ms to
    // 150 ms" is log2 (160 / 20) = 3 octaves.
    if (param.logOffset > 0.0f)
    {
        const auto offset = static_cast<double> (param.logOffset);
        for (auto& v : spoken)
        {
            if (isComparisonContext (v.before))
                continue;
            if (v.unit == "oct" && std::abs (v.value - a) > octaveTolerance)
                return false;
            // "by 50 ms" claims a fixed step, which an amount in octaves never is, so it fails
            // whatever the number.
            if (v.unit == unit && v.before.endsWith ("by "))
                return false;
        }

        std::smatch m;
        if (std::regex_search (utf8, m, timeRangePattern()))
        {
            auto firstUnit = juce::String (m[2].str());
            auto secondUnit = juce::String (m[4].str());
            auto first = parseDecimal (m[1].str());
            auto second = parseDecimal (m[3].str());
            canonicalUnit (firstUnit, first);
            canonicalUnit (secondUnit, second);
            // The offset is above zero, which keeps the logarithm finite when a range starts or
            // ends at 0. The inner abs lets falling times count by their size.
            if (std::abs (std::abs (std::log2 ((second + offset) / (first + offset))) - a) > 0.25)
                return false;
        }
        return true;
    }

    for (auto& v : spoken)
    {
        if (isComparisonContext (v.before))
            continue;

        // Semitone amounts may also be spoken in octaves: "an octave" is 12 and agrees with an
        // amount of 12. Other units count only after "by ", since a bare "6 dB" may describe
        // something other than the amount.
        if (unit == "st")
        {
            const auto tolerance = std::max (0.5, 0.12 * a);
            if (v.unit == "st" && std::abs (v.value - a) > tolerance)
                return false;
            if (v.unit == "oct" && std::abs (v.value * 12.0 - a) > tolerance)
                return false;
        }
        else if (v.unit == unit && v.before.endsWith ("by "))
        {
            if (std::abs (v.value - a) > std::max (floorFor (unit), 0.12 * a))
                return false;
        }
    }
    return true;
}

void resolveSpokenValues (juce::var& document)
{
    // The list shares its objects with the document, so the edits below go straight into it.
    const auto modules = listModules (document);

    for (auto& m : modules)
    {
        auto* params = m.module.getProperty ("params", {}).getDynamicObject();
        if (params == nullptr)
            continue;

        const auto snapshot = params->getProperties(); // a copy: replacing a property leaves the walk alone
        for (int i = 0; i < snapshot.size(); ++i)
        {
            const auto& value = snapshot.getValueAt (i);
            if (value.getDynamicObject() == nullptr || ! value.getProperty ("why", {}).isString())
                continue;

            const auto name = snapshot.getName (i);
            const auto* param = descriptorOf (m, name.toString());
            // The value of a choice or toggle is a selection, not a quantity that a number in the
            // reason could contradict.
            if (param == nullptr || param->kind == Choice || param->kind == Toggle)
                continue;

            const auto stored = value.getProperty ("value", {});
            // A missing or non-numeric value is judged against the parameter's default.
            const auto reference = isJsonNumber (stored) ? static_cast<double> (stored) : static_cast<double> (param->defaultValue);
            if (! reasonAgreesWithValue (value.getProperty ("why", {}).toString(), *param, reference))
            {
                // Without a stored value the reason spoke of the default: dropping the
                // entry keeps that default, where a null would make the patch unreadable.
                if (stored.isVoid())
                    params->removeProperty (name);
                else
                    params->setProperty (name, stored);
            }
        }
    }

    if (auto* routes = document.getProperty ("modulations", {}).getArray())
    {
        for (auto& route : *routes)
        {
            auto* object = route.getDynamicObject();
            if (object == nullptr || ! object->getProperty ("why").isString())
                continue;

            const auto to = object->getProperty ("to").toString();
            // Only the first dot separates module from parameter; later dots stay in the parameter
            // id.
            const auto dot = to.indexOfChar ('.');
            const auto moduleId = dot < 0 ? to : to.substring (0, dot);
            const auto paramId = dot < 0 ? juce::String() : to.substring (dot + 1);

            const ListedModule* target = nullptr;
            for (auto& m : modules)
                if (m.module.getProperty ("id", {}).toString() == moduleId)
                {
                    target = &m;
                    break;
                }
            if (target == nullptr)
                continue;

            const auto* param = descriptorOf (*target, paramId);
            if (param == nullptr)
                continue;

            // A missing amount reads as 0. On disagreement only the text goes; the modulation
            // itself stays.
            if (! reasonAgreesWithAmount (object->getProperty ("why").toString(), *param,
                                          static_cast<double> (object->getProperty ("amount"))))
                object->removeProperty ("why");
        }
    }
}
} // namespace kt
