/*
 * Turns a patch's modules and modulations into recipe lines, then measures, draws and hit-tests
 * them as a section. buildRecipeLines and expressionLine gather the data, and lineText makes it
 * into one attributed text. That text is laid out three times, in heightForWidth, paint and
 * moduleAt, so width and offsets must agree in all three. heightForWidth fills lineRects and has
 * to run before lines can be painted or hovered. moduleAt records what is under the mouse, and
 * paint and mouseUp act on that record.
 */
#include "ui/panels/RecipeSection.h"

#include "patch/DisplayNames.h"
#include "patch/UnicodeText.h"
#include "ui/look/Palette.h"
#include "ui/look/TextLayouts.h"
#include "ui/look/Typefaces.h"
#include "ui/panels/InspectorText.h"

#include <cmath>

namespace kt::inspector
{
namespace
{
const juce::Colour normal { 0xffc6c6c6 }, dimText { 0xff858585 }, builtinText { 0xffcfcfcf };

// Looks through the voice modules, then findFx, then the effects of each send; the first match
// wins. The result is null for an unknown id, which colourOf and isVolume accept. It may point
// into the patch, so don't keep it across a change to the patch.
const PatchModule* findTarget (const Patch& patch, const juce::String& id)
{
    for (const auto& m : patch.modules)
        if (m.id == id)
            return &m;
    if (const auto* fx = patch.findFx (id))
        return fx;
    for (const auto& send : patch.sends)
        for (const auto& m : send.fx)
            if (m.id == id)
                return &m;
    return nullptr;
}

juce::Colour colourOf (const PatchModule* m)
{
    return m != nullptr && m->desc != nullptr ? ui::roleColour (m->desc->role) : normal;
}

// The gain of a vca is what a listener hears as loudness, so it is presented as "Volume" instead
// of by module and parameter.
bool isVolume (const PatchModule* m, const juce::String& param)
{
    return m != nullptr && m->type == "vca" && param == "gain";
}

// The index must be valid in patch.modulations; it is also stored in the target, so that hovering
// can report this one connection.
RecipeTarget targetOf (const Patch& patch, int index, bool withSource)
{
    const auto& m = patch.modulations[(size_t) index];
    const auto* t = findTarget (patch, m.module);
    RecipeTarget target;
    target.name = isVolume (t, m.param) ? juce::String ("Volume") : displayName (m.module);
    // Left empty for a volume target, which makes lineText skip the separator and the parameter.
    target.param = isVolume (t, m.param) ? juce::String() : paramLabel (m.param);
    // Drops one closing full stop, as the note is shown as a fragment: "Opens slowly." becomes
    // "Opens slowly".
    target.note = m.why.endsWithChar ('.') ? m.why.dropLastCharacters (1) : m.why;
    target.colour = colourOf (t);
    if (withSource)
        target.source = m.from == "modwheel" ? juce::String ("Mod wheel") : displayName (m.from);
    target.modulation = index;
    return target;
}

// Appends the single target, the description and then one paragraph per target. With `starts`
// given, it also records the character position where each target begins, in the order of
// line.targets, so an index into one is an index into the other.
juce::AttributedString lineText (const RecipeLine& line, std::vector<int>* starts)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::left);
    s.setWordWrap (juce::AttributedString::byWord);
    s.setLineSpacing (1.5f);
    const auto plain = line.bypassed ? dimText : normal;
    if (line.singleTarget.isNotEmpty())
    {
        s.append (ui::utf8 ("\xe2\x86\x92 "), ui::regularFont (12.5f), plain);
        s.append (line.singleTarget, ui::uiFontOfWeight (500, 12.5f), line.bypassed ? dimText : line.singleTargetColour);
        s.append ("  ", ui::regularFont (12.5f), normal);
    }
    s.append (line.description, ui::regularFont (12.5f), plain);
    for (const auto& t : line.targets)
    {
        const int length = s.getText().length();
        // Skips the line break that comes before the target: after 11 characters of text the break
        // is at 11 and the target starts at 12. In an empty text a target with a source needs no
        // break and starts at 0.
        if (starts != nullptr)
            starts->push_back (length + (length > 0 ? 1 : 0));
        if (t.source.isNotEmpty())
            s.append ((length > 0 ? "\n" : "") + t.source + ui::utf8 (" \xe2\x86\x92 "), ui::regularFont (11.5f), builtinText);
        else
            s.append (ui::utf8 ("\n\xe2\x86\x92 "), ui::regularFont (11.5f), plain);
        s.append (t.name, ui::uiFontOfWeight (500, 11.5f), line.bypassed ? dimText : t.colour);
        if (t.param.isNotEmpty())
            s.append (ui::utf8 (" \xc2\xb7 ") + t.param, ui::regularFont (11.5f), plain);
        if (t.note.isNotEmpty())
            s.append ("  " + t.note, ui::regularFont (11.5f), dimText);
    }
    return s;
}
} // namespace

// The section must be 0 to 3. The module's own reason is used as the description when it has one;
// otherwise a text is derived from the patch. Only section 2 collects the connections that leave
// the module.
void buildRecipeLines (const Patch& patch, RecipeLists& sections, const PatchModule& module, juce::Colour colour, int section,
                       const ui::Selection& selection)
{
    RecipeLine line;
    line.name = displayName (module.id);
    line.description = module.why.isNotEmpty() ? module.why : ui::describeModSources (patch, module);
    line.colour = colour;
    line.selection = selection;
    line.bypassed = module.bypass;
    line.moduleId = module.id;
    line.bypassable = true;
    if (section == 2)
    {
        for (size_t k = 0; k < patch.modulations.size(); ++k)
            if (patch.modulations[k].from == module.id)
                line.modulations.push_back ((int) k);
        // A single connection goes in front of the description, as in "→ Volume  reason". Without
        // a reason, one connection adds nothing here and the derived description stands alone. Two
        // or more are listed below the description, one target each.
        if (line.modulations.size() == 1 && module.why.isNotEmpty())
        {
            const auto& m = patch.modulations[(size_t) line.modulations[0]];
            const auto* t = findTarget (patch, m.module);
            line.singleTarget = isVolume (t, m.param) ? juce::String ("Volume") : displayName (m.module);
            line.singleTargetColour = colourOf (t);
        }
        else if (line.modulations.size() > 1)
            for (int k : line.modulations)
                line.targets.push_back (targetOf (patch, k, false));
    }
    sections[(size_t) section].push_back (std::move (line));
}

RecipeLine expressionLine (const Patch& patch)
{
    RecipeLine line;
    line.name = "Expression";
    line.colour = builtinText;
    // Not a module's id but a marker for this line. bypassable keeps its default of false, so the
    // line gets no power button, and its selection stays empty.
    line.moduleId = "@expression";
    for (size_t k = 0; k < patch.modulations.size(); ++k)
        if (builtinSourceNames().contains (patch.modulations[k].from))
        {
            // Both lists grow together, so hovering the line reports all its connections and
            // hovering a target reports its own.
            line.modulations.push_back ((int) k);
            line.targets.push_back (targetOf (patch, (int) k, true));
        }
    if (line.targets.empty())
        line.description = "Not connected yet: drag from an output to a knob";
    return line;
}

juce::AttributedString recipeLineText (const RecipeLine& line) { return lineText (line, nullptr); }

// Positions are appended to `starts` without clearing it, so pass an empty vector.
juce::AttributedString recipeLineTextMarked (const RecipeLine& line, std::vector<int>& starts)
{
    return lineText (line, &starts);
}

// The highlighted set is borrowed, not copied: it must outlive the section, and changes to it show
// at the next paint. Null means no highlighting.
RecipeSection::RecipeSection (juce::String t, std::vector<RecipeLine> l, float nameWidth, const std::set<juce::String>* marked)
    : title (std::move (t)), lines (std::move (l)), nameColumnWidth (nameWidth), highlighted (marked)
{
}

float RecipeSection::descriptionWidth() const
{
    // Leaves 16 for the dot, then the name column, and 26 at the right for the power button: 300
    // wide with a name column of 90 gives 168. The floor of 40 keeps the text laid out in a very
    // narrow panel.
    return std::max (40.0f, (float) getWidth() - 16.0f - nameColumnWidth - 26.0f);
}

int RecipeSection::heightForWidth (int width)
{
    // The same sum as descriptionWidth, but from the width passed in, since the component may not
    // have that size yet. Change both together, or the text wraps differently from what was
    // measured.
    const float dw = std::max (40.0f, (float) width - 16.0f - nameColumnWidth - 26.0f);
    float y = 22.0f;
    lineRects.clear();
    for (const auto& line : lines)
    {
        juce::TextLayout layout;
        layout.createLayout (recipeLineText (line), dw);
        const float th = layout.getHeight();
        // Text of one line gets a fixed height of 27; taller text gets 10 of padding, so 30
        // becomes 40.
        const float h = th > 17.0f ? th + 10.0f : 27.0f;
        lineRects.emplace_back (0.0f, y, (float) width, h);
        y += h;
    }
    return (int) std::ceil (y);
}

void RecipeSection::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.setColour (dimText);
    g.setFont (ui::displayFont (10.0f, 0.2f));
    ui::drawText (g, toUpperCaseText (title), juce::Rectangle<int> (0, 4, w, std::min (h, 22) - 4), juce::Justification::centredLeft, true);
    const float dw = descriptionWidth();
    // Bounded by both lists, because lineRects is empty until heightForWidth has run.
    for (size_t i = 0; i < lines.size() && i < lineRects.size(); ++i)
    {
        const auto& line = lines[i];
        const auto r = lineRects[i];
        // Painted from back to front: highlight, hover fill, then dot, name and description, so
        // the text ends up on top.
        if (highlighted != nullptr && highlighted->count (line.moduleId) > 0)
        {
            g.setColour (juce::Colour (0x14ffd400));
            g.fillRect (r.getX() - 6.0f, r.getY(), r.getWidth() + 6.0f, r.getHeight());
            g.setColour (juce::Colour (0xffffd400));
            g.fillRect (r.getX() - 6.0f, r.getY(), 2.0f, r.getHeight());
        }
        if ((int) i == hoveredLine)
        {
            g.setColour (juce::Colour (0xff1b1b1b).brighter (0.06f));
            g.fillRoundedRectangle (r.getX() - 6.0f, r.getY(), r.getWidth() + 6.0f, r.getHeight(), 3.0f);
        }
        g.setColour (line.colour);
        g.fillEllipse (r.getX(), r.getY() + 10.0f, 7.0f, 7.0f);
        g.setColour (line.bypassed ? dimText : juce::Colour (0xfff2f2f2));
        ui::drawFittedText (g, toUpperCaseText (line.name), ui::displayFont (12.0f, 0.06f),
                            juce::Rectangle<int> ((int) r.getX() + 16, (int) r.getY() + 5, (int) std::round (nameColumnWidth - 8.0f), 17),
                            juce::Justification::centredLeft, 1, 0.7f);
        // The offsets of 16 plus the name column and 5 from the top are repeated in moduleAt; if
        // they differ, the mouse picks the wrong target.
        recipeLineText (line).draw (g, { 16.0f + nameColumnWidth, r.getY() + 5.0f, dw, r.getHeight() });
        // Shown under the mouse, and kept on a bypassed line so that it can be seen to be off and
        // switched back on.
        if (line.bypassable && ((int) i == hoveredLine || line.bypassed))
        {
            const float right = r.getRight();
            if (line.bypassed)
            {
                g.setColour (juce::Colour (0x29ffd400));
                g.fillRoundedRectangle (right - 20.0f, r.getY() + 4.5f, 18.0f, 18.0f, 2.5f);
            }
            juce::Path power;
            const float cx = right - 11.0f, cy = r.getY() + 14.0f;
            // JUCE measures these angles clockwise from the top, so the arc leaves a gap of about
            // 0.69 radians (40 degrees) on either side of it, where the vertical stroke goes.
            power.addCentredArc (cx, cy, 5.0f, 5.0f, 0.0f, 0.6911504f, 5.592035f, true);
            power.startNewSubPath (cx, r.getY() + 7.5f);
            power.lineTo (cx, r.getY() + 13.5f);
            g.setColour (line.bypassed ? juce::Colour (0xffffd400) : hoverOnButton ? juce::Colour (0xfff2f2f2) : dimText);
            g.strokePath (power, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    }
}

// Works out line, target and button under the point, then reports and repaints if any of them
// changed. mouseExit passes (-1, -1), which lies outside the line rectangles and so clears the
// hover.
void RecipeSection::moduleAt (juce::Point<float> p)
{
    int line = -1;
    for (size_t i = 0; i < lineRects.size(); ++i)
        if (lineRects[i].contains (p))
        {
            line = (int) i;
            break;
        }
    int target = -1;
    bool button = false;
    if (line >= 0)
    {
        const auto& l = lines[(size_t) line];
        const auto r = lineRects[(size_t) line];
        // Targets are looked up only in the description column; over the dot or name the whole
        // line counts.
        if (! l.targets.empty() && p.x >= 16.0f + nameColumnWidth)
        {
            std::vector<int> starts;
            juce::TextLayout layout;
            layout.createLayout (recipeLineTextMarked (l, starts), descriptionWidth());
            int first = 0;
            for (int k = 0; k < layout.getNumLines(); ++k)
            {
                const auto& tl = layout.getLine (k);
                first = tl.stringRange.getStart();
                // Baseline plus descent is the bottom of a text line, so this stops at the first
                // one that ends below the mouse. Below the last line, `first` keeps that line's
                // start.
                if (tl.lineOrigin.y + tl.descent > p.y - (r.getY() + 5.0f))
                    break;
            }
            for (size_t k = 0; k < starts.size(); ++k)
                if (starts[k] <= first)
                    target = (int) k;
        }
        // Reaches 3 units beyond the drawn button on each side, which makes it easier to hit.
        button = l.bypassable && juce::Rectangle<float> (r.getRight() - 23.0f, r.getY() + 1.5f, 24.0f, 24.0f).contains (p);
    }
    // Mouse moves arrive in quick succession; leaving here avoids calling onHover and repainting
    // when nothing changed.
    if (line == hoveredLine && target == hoveredTarget && button == hoverOnButton)
        return;
    hoveredLine = line;
    hoveredTarget = target;
    hoverOnButton = button;
    if (onHover)
    {
        // Off the lines, an empty selection and list clear the preview. On a line all its
        // connections are sent, on a target just that one.
        if (line < 0)
            onHover (ui::Selection {}, {});
        else if (target < 0)
            onHover (lines[(size_t) line].selection, lines[(size_t) line].modulations);
        else
        {
            const int m = lines[(size_t) line].targets[(size_t) target].modulation;
            onHover (lines[(size_t) line].selection, m >= 0 ? std::vector<int> { m } : std::vector<int> {});
        }
    }
    setMouseCursor (line >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void RecipeSection::mouseUp (const juce::MouseEvent& e)
{
    // Acts on the hover state left by moduleAt. A drag is ignored because only mouseMove and
    // mouseExit refresh that state, so it may no longer match the release point.
    if (e.mouseWasDraggedSinceMouseDown() || hoveredLine < 0 || hoveredLine >= (int) lines.size())
        return;
    const auto& line = lines[(size_t) hoveredLine];
    if (hoverOnButton)
    {
        if (onToggle)
            onToggle (line);
    }
    else if (onSelect)
        onSelect (line.selection);
}
} // namespace kt::inspector
