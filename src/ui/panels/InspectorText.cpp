/*
 * Turns patch data into the short texts the inspector shows: parameter values, what a module
 * drives, and the step rows of sequencers. Stored values pass through shownValue before they are
 * rounded, compared or formatted. The step functions take their length from "steps" and find each
 * value by counting on from the first numbered parameter. That needs a module's values to run
 * parallel to its descriptor's params, and numbered parameters to stand next to each other in
 * order. The last two functions build styled text from finished strings.
 */
#include "ui/panels/InspectorText.h"

#include "dsp/blocks/ScaleQuantizer.h"
#include "patch/DisplayNames.h"
#include "ui/look/Typefaces.h"

#include <cmath>

namespace kt::ui
{
namespace
{
// The value of a parameter by id, as shown; the default when the kind has no such parameter.
float valueOf (const PatchModule& module, const juce::String& id)
{
    if (module.desc == nullptr)
        return 0.0f;
    const int i = module.desc->paramIndex (id);
    // An unknown id reads as 0, so a module without "steps" gets one step, and one without
    // "quantize" or "scale" counts as neither quantized nor in a scale.
    if (i < 0)
        return 0.0f;
    return shownValue (module.desc->params[(size_t) i], module.values[(size_t) i]);
}

int stepCount (const PatchModule& module)
{
    return juce::jlimit (1, 16, roundHalfEven (valueOf (module, "steps")));
}

// The index of the first of a run of numbered parameters ("step1", "shape1").
int firstOf (const PatchModule& module, const juce::String& id)
{
    return module.desc != nullptr ? module.desc->paramIndex (id) : -1;
}
} // namespace

float shownValue (const ParamDesc& param, float value)
{
    // NaN is tested first because it compares false with both limits and would pass through jlimit
    // unchanged. Infinities need no test: they clamp to min or max.
    if (std::isnan (value))
        return param.defaultValue;
    return juce::jlimit (param.min, param.max, value);
}

int roundHalfEven (double value)
{
    if (! std::isfinite (value))
        return 0;
    // nearbyint follows the current rounding mode, by default half to even: 2.5 gives 2 and 3.5
    // gives 4. The clamp keeps the cast within int, as converting a larger double is undefined.
    return (int) std::nearbyint (juce::jlimit (-1.0e9, 1.0e9, value));
}

juce::String paramValueLabel (const ParamDesc& param, float value)
{
    value = shownValue (param, value);
    if (param.kind == Toggle)
    {
        if (param.id == "quantize")
            return value >= 0.5f ? "Whole" : "Free";
        return value >= 0.5f ? "On" : "Off";
    }
    if (param.kind == Choice)
        return choiceLabel (formatParamValue (param, value));
    return formatParamValue (param, value);
}

juce::String describeModSources (const Patch& patch, const PatchModule& module)
{
    juce::StringArray entries;
    for (const auto& m : patch.modulations)
        if (m.from == module.id)
            entries.add (displayName (m.module) + utf8 (" \xc2\xb7 ") + paramLabel (m.param));

    const auto role = module.desc != nullptr ? module.desc->role : juce::String();
    // Connections count only for these two roles, and only when no modulation leaves the module.
    // Any other module without modulations falls through to its title.
    if (entries.isEmpty() && (role == "modulator" || role == "player"))
        for (const auto& c : patch.connections)
            if (c.from == module.id)
                entries.add (displayName (c.to));

    if (! entries.isEmpty())
    {
        // Only the first target is named and the rest are counted, so three entries end in " +2".
        // Entries are not merged: two connections to the same module count twice.
        auto text = utf8 ("\xe2\x86\x92 ") + entries[0];
        if (entries.size() > 1)
            text << " +" << (entries.size() - 1);
        return text;
    }

    auto text = moduleTitle (module.type);
    if (module.desc != nullptr)
        for (size_t i = 0; i < module.desc->params.size(); ++i)
        {
            const auto& p = module.desc->params[i];
            // A choice with the id "phase" is passed over and the search goes on; the first other
            // choice ends it.
            if (p.kind == Choice && p.id != "phase")
            {
                text << utf8 (" \xc2\xb7 ") << paramValueLabel (p, module.values[i]);
                break;
            }
        }
    return text;
}

juce::String sequencerStepsText (const PatchModule& module, bool& semitones)
{
    const int n = stepCount (module);
    // Truncation drops the fraction, so 2.9 selects scale 2. Zero or less means no scale.
    const int s = (int) std::trunc (valueOf (module, "scale"));
    const bool quantize = valueOf (module, "quantize") >= 0.5f;
    semitones = s > 0 || quantize;
    const int first = firstOf (module, "step1");
    juce::StringArray numbers;
    // first is -1 when the descriptor is null, so testing it before params.size() also guards the
    // dereference. The row ends early if the parameters run out before n steps.
    for (int k = 0; k < n && first >= 0 && first + k < (int) module.desc->params.size(); ++k)
    {
        const int i = first + k;
        const float v = shownValue (module.desc->params[(size_t) i], module.values[(size_t) i]);
        int number = 0;
        // Without a scale, 0.25 reads as 3 when quantized (times 12) and as 25 when free (times
        // 100). With a scale the value is snapped first and then counted in twelfths, whatever
        // quantize says.
        if (s <= 0)
            number = roundHalfEven ((double) v * (quantize ? 12.0 : 100.0));
        else
            number = roundHalfEven ((double) quantizeToScale (s, v) * 12.0);
        numbers.add (number > 0 ? "+" + juce::String (number) : juce::String (number));
    }
    return numbers.joinIntoString (" ");
}

juce::String shapeStepsText (const PatchModule& module)
{
    const int n = stepCount (module);
    const int shapes = firstOf (module, "shape1"), levels = firstOf (module, "level1");
    juce::StringArray entries;
    // Both runs must exist, otherwise the text is empty. An index of 0 or more also proves that
    // the descriptor is not null.
    if (shapes < 0 || levels < 0)
        return {};
    const auto& names = module.desc->params[(size_t) shapes].choices;
    for (int k = 0; k < n && levels + k < (int) module.desc->params.size(); ++k)
    {
        const auto& shapeDesc = module.desc->params[(size_t) (shapes + k)];
        const auto& levelDesc = module.desc->params[(size_t) (levels + k)];
        const int shape = roundHalfEven (shownValue (shapeDesc, module.values[(size_t) (shapes + k)]));
        const float level = shownValue (levelDesc, module.values[(size_t) (levels + k)]);
        // Shapes 9 and 0 show a bare sign without a level. The others take their name from the
        // first step's choices, so a level of 0.5 adds " 50".
        if (shape == 9)
            entries.add ("~");
        else if (shape == 0)
            entries.add ("-");
        else
            entries.add (names[shape] + " " + juce::String (roundHalfEven ((double) level * 100.0)));
    }
    return entries.joinIntoString (", ");
}

juce::AttributedString makeText (const juce::String& text, juce::Colour colour, float size)
{
    // Justification, spacing and wrapping belong to the whole string, font and colour to the
    // appended run, so later runs can bring their own.
    juce::AttributedString s;
    s.setJustification (juce::Justification::left);
    s.setLineSpacing (3.0f);
    s.setWordWrap (juce::AttributedString::byWord);
    s.append (text, regularFont (size), colour);
    return s;
}

void appendLabelledLine (juce::AttributedString& text, const juce::String& label, const juce::String& value,
                         juce::Colour labelColour)
{
    text.append (label + " ", monoRegularFont (11.0f), labelColour);
    text.append (value, uiFont (11.0f), juce::Colour (0xfff2f2f2));
}
} // namespace kt::ui
