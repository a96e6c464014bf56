/*
 * Describes module parameters and turns their values into text. The make functions fill in
 * ParamDesc records, and a catalogue built once on first use holds the ModuleDesc entries that the
 * find functions search by type and side. Range arithmetic, knob and modulation rules and the
 * formatters all read those records. Whether a range counts as logarithmic decides the unit of a
 * modulation amount: octaves if it does, plain value units if not.
 */
#include "patch/ModuleDesc.h"

#include <charconv>
#include <cmath>

namespace kt
{
namespace
{
// Fixed-point text of a value, independent of the process locale.
juce::String fixedText (double value, int decimals)
{
    // Enough for a float in fixed form with three decimals, which has at most 39 digits before the
    // point. A double too long for it makes to_chars report an error, and the text comes back
    // empty.
    char buffer[64];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return {};
    return juce::String (buffer, (size_t) (result.ptr - buffer));
}

bool endsWithDigit (const juce::String& text)
{
    return text.isNotEmpty() && juce::CharacterFunctions::isDigit (text.getLastCharacter());
}

// The lower end plus the offset must be above zero, since log2 has no finite result otherwise. A
// range from 0 with offset 0 is therefore treated as linear even when scale is 1.
bool isLogarithmic (const ParamDesc& p)
{
    return p.scale == 1 && (double) p.min + (double) p.logOffset > 0.0;
}
} // namespace

// Width of the range in the unit that shifted() takes: 20 to 20480 with offset 0 is log2 (1024) =
// 10 octaves, while a linear range gives max minus min.
double ParamDesc::span() const
{
    if (isLogarithmic (*this))
        return std::log2 (((double) max + (double) logOffset) / ((double) min + (double) logOffset));
    return (double) max - (double) min;
}

// Moves a value by an amount in the unit of span() and holds the result within min and max. On a
// logarithmic range the offset is added before scaling and removed after: 440 with offset 100,
// moved by 1, gives 2 * 540 - 100 = 980.
double ParamDesc::shifted (double value, double amount) const
{
    double result;
    if (isLogarithmic (*this))
    {
        // Keeps exp2 finite: an infinite factor times a value plus offset of zero would be NaN,
        // which the range checks below let through.
        const double octaves = juce::jlimit (-20.0, 20.0, amount);
        result = std::exp2 (octaves) * (value + (double) logOffset) - (double) logOffset;
    }
    else
    {
        result = value + amount;
    }
    if (result < (double) min)
        return (double) min;
    if (result > (double) max)
        return (double) max;
    return result;
}

ParamDesc makeNumberParam (const juce::String& id, const juce::String& unit, const juce::String& help,
                           float min, float max, float defaultValue)
{
    ParamDesc p;
    p.id = id;
    p.unit = unit;
    p.help = help;
    p.kind = Number;
    p.min = min;
    p.max = max;
    p.defaultValue = defaultValue;
    return p;
}

ParamDesc makeChoiceParam (const juce::String& id, juce::StringArray choices, int defaultIndex, const juce::String& help)
{
    ParamDesc p;
    p.id = id;
    p.help = help;
    p.kind = Choice;
    p.choices = std::move (choices);
    p.min = 0.0f;
    // Counts p.choices because the argument has been moved from. The value is an index, so three
    // choices give the range 0 to 2.
    p.max = (float) (p.choices.size() - 1);
    p.defaultValue = (float) defaultIndex;
    return p;
}

ParamDesc makeChoiceParamFirst (const juce::String& id, juce::StringArray choices, const juce::String& help)
{
    return makeChoiceParam (id, std::move (choices), 0, help);
}

static ParamDesc makeToggle (const juce::String& id, const juce::String& help, float defaultValue)
{
    ParamDesc p;
    p.id = id;
    p.help = help;
    p.kind = Toggle;
    p.min = 0.0f;
    p.max = 1.0f;
    p.defaultValue = defaultValue;
    return p;
}

ParamDesc makeToggleParamOn (const juce::String& id, const juce::String& help)
{
    return makeToggle (id, help, 1.0f);
}

ParamDesc makeToggleParamOff (const juce::String& id, const juce::String& help)
{
    return makeToggle (id, help, 0.0f);
}

// Position of the first parameter with exactly this id, or -1, which callers must check before
// indexing.
int ModuleDesc::paramIndex (const juce::String& id) const
{
    for (size_t i = 0; i < params.size(); ++i)
        if (params[i].id == id)
            return (int) i;
    return -1;
}

bool isKnobParam (const juce::String& type, const ParamDesc& param)
{
    if (param.kind == Choice || param.kind == Toggle)
        return false;
    if (type == "arp")
        return false;
    // Matches ids such as step3 or step12; an id like steps has no final digit and stays a knob.
    if (type == "seq" && param.id.startsWith ("step") && param.id.length() > 4 && endsWithDigit (param.id))
        return false;
    if (type == "shapes" && endsWithDigit (param.id))
        return false;
    if (type == "sample" && (param.id == "start" || param.id == "end"))
        return false;
    if (type == "multiband"
        && (param.id.endsWith ("_split") || param.id.endsWith ("_above") || param.id.endsWith ("_below")))
        return false;
    return true;
}

// The arp is refused whatever the reach. With anyNumber the knob test is skipped, so a numeric
// step3 of a seq qualifies there but not with a narrower reach.
bool isModulatableParam (const ModuleDesc& kind, const ParamDesc& param, ModulationReach reach)
{
    if (param.kind != Number && param.kind != Frequency)
        return false;
    if (kind.kindId == ModuleKind::arp)
        return false;
    return reach == ModulationReach::anyNumber || isKnobParam (kind.type, param);
}

const std::vector<ModuleDesc>& moduleDescs()
{
    // Initialised once, even when several threads call first, so pointers into it stay valid while
    // the program runs. buildModuleDescs must not call back into this function, as that would
    // re-enter the initialisation.
    static const std::vector<ModuleDesc> catalogue = buildModuleDescs();
    return catalogue;
}

// Type and side must both match. The catalogue keeps ownership of the result, which is null when
// nothing matches.
const ModuleDesc* findModuleDesc (const juce::String& type, int side)
{
    for (const auto& desc : moduleDescs())
        if (desc.type == type && desc.side == side)
            return &desc;
    return nullptr;
}

const ModuleDesc* findVoiceModuleDesc (const juce::String& type)
{
    return findModuleDesc (type, 0);
}

juce::String formatValue (const ParamDesc& param, float value)
{
    const double v = (double) value;
    switch (param.kind)
    {
        case Choice:
        {
            const int count = param.choices.size();
            if (count == 0)
                return {};
            // Clamped while still a double, so the cast to int cannot overflow. With three choices
            // 1.6 gives index 2, 7 gives 2 and -3 gives 0; NaN fails both comparisons and also
            // gives 0.
            const double r = std::round (v);
            int index = 0;
            if (r >= (double) (count - 1))
                index = count - 1;
            else if (r > 0.0)
                index = (int) r;
            return param.choices[index];
        }
        case Toggle:
            return value >= 0.5f ? "true" : "false";
        case Frequency:
            if (v >= 1000.0)
                return fixedText (v / 1000.0, 2) + " kHz";
            if (v < 10.0)
                return fixedText (v, 2) + " Hz";
            return fixedText (v, 0) + " Hz"; // ties go to the even neighbour
        default:
            break;
    }

    const double r = std::round (v);
    // The tolerance hides float noise, so 2.00005 prints as 2.
    const bool isWhole = std::abs (v - r) < 0.0001;
    juce::String text;
    if (isWhole)
    {
        text = fixedText (r, 0);
    }
    else
    {
        text = fixedText (v, 3);
        if (text.containsChar ('.'))
        {
            // Only done after a point is found, or 100 would lose its zeros. 1.500 becomes 1.5,
            // and 0.000 becomes 0. and then 0.
            text = text.trimCharactersAtEnd ("0");
            if (text.endsWithChar ('.'))
                text = text.dropLastCharacters (1);
        }
    }

    if (param.unit.isEmpty())
        return text;
    if (isWhole && r == 1.0 && (param.unit == "cycles" || param.unit == "voices" || param.unit == "steps"))
        return text + " " + param.unit.dropLastCharacters (1);
    return text + " " + param.unit;
}

juce::String formatParamValue (const ParamDesc& param, float value)
{
    if (param.kind != Number)
        return formatValue (param, value);

    const double v = (double) value;
    const double magnitude = std::abs (v);
    const double step = magnitude >= 99.95 ? 1.0 : magnitude >= 9.995 ? 0.1 : magnitude >= 0.0995 ? 0.01 : 0.001;
    const double rounded = std::round (v / step) * step;

    auto text = formatValue (param, (float) rounded);
    // A small negative such as -0.0004 rounds to negative zero. The trailing space in the test
    // leaves -0.5 with a unit alone.
    if (text == "-0" || text.startsWith ("-0 "))
        text = text.substring (1);
    return text;
}

namespace
{
juce::String wholeOrOneDecimal (double v, bool whole)
{
    if (whole)
        return juce::String ((long long) std::llround (v));
    return juce::String (v, 1);
}
} // namespace

// Shows a modulation amount with its sign, in the parameter's own unit for st, ct and oct,
// otherwise as a percentage of the range. An amount that is not finite counts as 0.
juce::String formatModAmount (const ParamDesc& param, float amount)
{
    const double a = std::isfinite (amount) ? (double) amount : 0.0;
    juce::String number, unit;
    if (param.kind != Frequency && (param.unit == "st" || param.unit == "ct" || param.unit == "oct"))
    {
        number = wholeOrOneDecimal (a, std::abs (a - std::round (a)) < 0.001);
        unit = param.unit;
    }
    else
    {
        const bool logarithmic = param.scale == 1 && (double) param.min + (double) param.logOffset > 0.0;
        // Same width as ParamDesc::span(), so the two must change together. Over 10 octaves, an
        // amount of 2.5 reads +25 %.
        const double width = logarithmic ? std::log2 (((double) param.max + param.logOffset) / ((double) param.min + param.logOffset))
                                         : (double) param.max - (double) param.min;
        // The floor avoids dividing by zero when min equals max.
        const double p = a / std::max (1.0e-6, width) * 100.0;
        // From 10 percent up the decimal is dropped: 12.34 reads 12, while 3.456 reads 3.5.
        number = wholeOrOneDecimal (p, std::abs (p - std::round (p)) < 0.001 || std::abs (p) >= 10.0);
        unit = "%";
    }
    if (number == "-0" || number == "-0.0")
        number = number.substring (1);
    return (number.startsWithChar ('-') ? juce::String() : juce::String ("+")) + number + " " + unit;
}

const juce::StringArray& scaleNames()
{
    static const juce::StringArray names { "off", "major", "minor", "dorian", "phrygian", "lydian",
                                           "mixolydian", "harmonic minor", "minor pentatonic",
                                           "major pentatonic", "blues", "chromatic" };
    return names;
}

// Booleans and strings holding digits do not count as numbers here.
bool isNumber (const juce::var& value)
{
    return value.isInt() || value.isInt64() || value.isDouble();
}
} // namespace kt
