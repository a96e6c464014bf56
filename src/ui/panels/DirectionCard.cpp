/*
 * Turns a record of a patch change into a title, a summary and one line per changed setting, and
 * paints them with buttons to step, undo, fold and close. showChange compares the record's before
 * and after documents and fills the lines along with the sets of touched and added items. The
 * buttons only report through callbacks; the card's own state changes through showChange,
 * setFolded and markChangedSince. Measuring and painting share the same height helpers and fixed
 * gaps, so a gap changed in one place must be changed in the other.
 */
#include "ui/panels/DirectionCard.h"
#include "ui/panels/InspectorText.h"

#include "assistant/SearchService.h"
#include "assistant/pipeline/CommandRecord.h"
#include "patch/DisplayNames.h"
#include "patch/ModuleDesc.h"
#include "patch/ValuePaths.h"
#include "plugin/MarlinProcessor.h"
#include "ui/look/Typefaces.h"
#include "ui/look/TextLayouts.h"

#include <cmath>

namespace kt
{
using namespace ui;
}
namespace kt
{
namespace
{
const juce::String arrow = juce::String::fromUTF8 (" \xe2\x86\x92 ");

// Two decimals with the trailing zeros cut: 3.5 gives "3.5" and 12 gives "12". A small negative
// such as -0.004 would end as "-0" and is turned into "0". The test for a point keeps a text
// without decimals from losing zeros that count.
juce::String plainNumberText (const juce::var& v)
{
    if (! isNumber (v))
        return v.toString();
    auto text = juce::String ((double) v, 2);
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return text == "-0" ? juce::String ("0") : text;
}

// Without a descriptor the raw text of the value is used, and a missing value gives an empty text.
// The fine flag matters only for numbers; choices and toggles read the same either way.
juce::String valueText (const ParamDesc* desc, const juce::var& v, bool fine)
{
    if (desc == nullptr || v.isVoid())
        return v.isVoid() ? juce::String() : v.toString();
    if (desc->kind == Choice)
        return choiceLabel (v.toString());
    if (desc->kind == Toggle)
        return (bool) v ? "On" : "Off";
    if (! isNumber (v))
        return v.toString();
    return fine ? formatValue (*desc, (float) (double) v) : formatParamValue (*desc, (float) (double) v);
}

// When both values round to the same text, both are formatted again with the fine formatter, so
// that a small move does not read as a value changing into itself.
std::pair<juce::String, juce::String> valuePairTexts (const ParamDesc* desc, const juce::var& a, const juce::var& b)
{
    auto x = valueText (desc, a, false), y = valueText (desc, b, false);
    if (x == y)
        return { valueText (desc, a, true), valueText (desc, b, true) };
    return { x, y };
}

// A void module means nothing was found. The descriptor can be null even when the module was
// found, so the two are tested separately.
struct FoundModule
{
    juce::var module;
    const ModuleDesc* desc = nullptr;
};

// Searches the modules first, then the main effects, then the effects of each send, and the first
// match on the id wins. The side passed to the descriptor lookup is 0 for modules and 1 for both
// kinds of effect. A list that is absent simply yields no match.
FoundModule moduleWithDesc (const juce::var& document, const juce::String& id)
{
    const auto look = [&] (const juce::var& list, int side) -> FoundModule {
        if (const auto* array = list.getArray())
            for (const auto& m : *array)
                if (m.getProperty ("id", {}).toString() == id)
                    return { m, findModuleDesc (m.getProperty ("type", {}).toString(), side) };
        return {};
    };
    if (auto f = look (document.getProperty ("modules", {}), 0); ! f.module.isVoid())
        return f;
    if (auto f = look (document.getProperty ("fx", {}), 1); ! f.module.isVoid())
        return f;
    if (const auto* sends = document.getProperty ("sends", {}).getArray())
        for (const auto& s : *sends)
            if (auto f = look (s.getProperty ("fx", {}), 1); ! f.module.isVoid())
                return f;
    return {};
}

// The pointer leads into the descriptor's own parameter list and not into the FoundModule, so
// callers may pass a temporary and keep the result. Null stands for a module without a descriptor
// or a name it does not know.
const ParamDesc* paramOf (const FoundModule& m, const juce::String& param)
{
    if (m.desc == nullptr)
        return nullptr;
    const int i = m.desc->paramIndex (param);
    return i >= 0 ? &m.desc->params[(size_t) i] : nullptr;
}

// Accepts names such as "step1" or "level12"; "level" fails for want of a final digit and "step_1"
// because of the underscore. The empty check is needed because containsOnly is true for an empty
// text.
bool isStepValue (const juce::String& param)
{
    return param.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789") && param.isNotEmpty()
           && juce::CharacterFunctions::isDigit (param.getLastCharacter())
           && (param.startsWith ("step") || param.startsWith ("shape") || param.startsWith ("level"));
}

// A value that is missing or not a number counts as 0. nearbyint follows the current rounding
// mode, by default ties to even, so 0.125 becomes "12 %" and not "13 %".
juce::String percent (const juce::var& v)
{
    return juce::String ((int) std::nearbyint ((isNumber (v) ? (double) v : 0.0) * 100.0)) + " %";
}
} // namespace

DirectionCard::DirectionCard (MarlinProcessor& p) : processor (p)
{
    setName ("directionCard");
    setComponentID ("directionCard");
    closeButton.setButtonText (juce::String::fromUTF8 ("\xc3\x97"));
    lessButton.setButtonText (juce::String::fromUTF8 ("\xe2\x88\x92"));
    lessButton.setTooltip ("A little less");
    furtherButton.setTooltip ("Further");
    undoButton.setTooltip (juce::String ("Undo this change (") + "Ctrl+" + "Z" + ")");
    closeButton.setTooltip ("Close (the change stays; Undo is still in the top bar)");
    lessButton.onClick = [this] { if (onStep) onStep (-1); };
    furtherButton.onClick = [this] { if (onStep) onStep (1); };
    undoButton.onClick = [this] { if (onUndo) onUndo(); };
    // Asks for the opposite state but does not fold by itself: the card changes when setFolded is
    // called.
    foldButton.onClick = [this] { if (onFold) onFold (! folded); };
    closeButton.onClick = [this] { if (onClose) onClose(); };
    setFolded (false);
    for (auto* b : { &lessButton, &furtherButton, &undoButton, &foldButton, &closeButton })
    {
        b->setWantsKeyboardFocus (false);
        addAndMakeVisible (b);
    }
    // addAndMakeVisible has just made all five buttons visible, so the visibility rules must be
    // applied again after the loop.
    updateButtons();
}

// Besides the two step buttons, the title's width in titleHeight and paint depends on this, so a
// change of any of the three flags calls for a new layout and a repaint.
bool DirectionCard::stepsShown() const
{
    return canStep && ! stale && ! folded;
}

void DirectionCard::updateButtons()
{
    lessButton.setVisible (stepsShown());
    furtherButton.setVisible (stepsShown());
    undoButton.setVisible (! stale);
}

// Hides the step and undo buttons and adds the footer line, which makes contentHeight 21 px
// larger. The mark stays until the next showChange clears it.
void DirectionCard::markChangedSince()
{
    stale = true;
    updateButtons();
    resized();
    repaint();
}

// Does not call onFold, so whoever answers that callback can call this without starting a loop.
void DirectionCard::setFolded (bool shouldFold)
{
    folded = shouldFold;
    updateButtons();
    const juce::String text = juce::String::fromUTF8 (folded ? "\xe2\x96\xbe" : "\xe2\x96\xb4");
    if (foldButton.getButtonText() != text)
        foldButton.setButtonText (text);
    foldButton.setTooltip (folded ? "Show what changed" : "Fold");
    resized();
    repaint();
}

// What a moved macro did to each number it modulates: one indented line per target whose value
// the macro's move changed, its path marked with the two values.
void DirectionCard::addMacroConsequences (const juce::String& macroId, const juce::var& before, const juce::var& after)
{
    // A macro missing from a document counts as 0, so one found only in the later document is
    // shown as moving up from zero.
    const auto macroValue = [&] (const juce::var& doc) {
        const auto v = readPatchValue (doc, "macro." + macroId);
        return isNumber (v) ? (double) v : 0.0;
    };
    const double was = macroValue (before), now = macroValue (after);
    // getProperty returns a temporary, but copies of an array var share one reference-counted
    // array. The after document keeps that array alive, so the pointer stays valid through the
    // loop.
    const auto* mods = after.getProperty ("modulations", {}).getArray();
    if (mods == nullptr)
        return;
    for (const auto& m : *mods)
    {
        const auto amount = m.getProperty ("amount", {});
        if (m.getProperty ("from", {}).toString() != macroId || ! isNumber (amount))
            continue;
        const auto target = m.getProperty ("to", {}).toString();
        const auto module = target.upToFirstOccurrenceOf (".", false, false);
        const auto param = target.fromFirstOccurrenceOf (".", false, false);
        const auto* desc = paramOf (moduleWithDesc (after, module), param);
        if (desc == nullptr || desc->kind == Choice || desc->kind == Toggle)
            continue;
        // Both ends start from the base value in the after document, so the line shows the macro's
        // effect alone, even if the same change also moved the target's own setting. With an
        // amount of 0.5 and a macro going from 0.2 to 0.6, the base is shifted by 0.1 and then by
        // 0.3.
        const auto stored = readPatchValue (after, module + "." + param);
        const double base = isNumber (stored) ? (double) stored : (double) desc->defaultValue;
        const double from = desc->shifted (base, was * (double) amount), to = desc->shifted (base, now * (double) amount);
        // The tolerance is relative above 1 and absolute below: around 2000 a move of up to 0.002
        // is ignored, around 0.5 one of up to 0.000001. This drops targets that differ only by
        // floating-point noise.
        const double size = std::abs (from);
        if (std::abs (to - from) <= (size > 1.0 ? 1e-6 * size : 1e-6))
            continue;
        const auto [a, b] = valuePairTexts (desc, from, to);
        lines.push_back ({ displayName (module) + juce::String::fromUTF8 (" \xc2\xb7 ") + paramLabel (param), a, b, true });
        changedValues[target] = a + arrow + b;
        touchedModules.insert (module);
    }
}

// Returns how many lines from the top can be shown. If they don't all fit, 17 px are set aside for
// the "more" line: four 17 px lines in a space of 60 give two shown and two counted as hidden,
// while a space of 68 shows all four. A negative space gives 0.
int DirectionCard::linesThatFit (int space, int width) const
{
    int total = 0;
    std::vector<int> heights;
    for (const auto& line : lines)
    {
        heights.push_back (lineHeight (line, width));
        total += heights.back();
    }
    if (total <= space)
        return (int) lines.size();
    // Room is kept for the "more" line below the ones shown.
    int shown = 0, used = 17;
    while (shown < (int) lines.size() && used + heights[(size_t) shown] <= space)
        used += heights[(size_t) shown++];
    return shown;
}

juce::String DirectionCard::moreText (int hidden)
{
    return "+" + juce::String (hidden) + (hidden == 1 ? " more change" : " more changes");
}

// Rebuilds the whole card from one record. The touched and added sets come first, then the lines
// in display order: notes, settings in the order of changedPaths, and step counts per module.
// Everything from the previous record is cleared at the start, since the later passes only add.
// The fold state is left as it was.
void DirectionCard::showChange (const CommandRecord& record)
{
    const auto& service = processor.searchService();
    title = (record.isCommand ? record.title : (service != nullptr ? service->index.phraseFor (record.name) : record.name)).toUpperCase();
    summary = record.text;
    lines.clear();
    changedValues.clear();
    changedMacros.clear();
    touchedModules.clear();
    addedModules.clear();
    addedLinks.clear();
    const auto& before = record.before;
    const auto& after = record.after;

    // Collects the modules a path belongs to, without comparing values. For a modulation the
    // target counts and not the source, so "mod.a>b.c" touches b. Macro, voice, send and master
    // paths name no module and are left out.
    for (const auto& path : record.changedPaths)
    {
        const auto head = path.upToFirstOccurrenceOf (".", false, false);
        const auto tail = path.fromFirstOccurrenceOf (".", false, false);
        if (head == "mod")
            touchedModules.insert (tail.fromFirstOccurrenceOf (">", false, false).upToFirstOccurrenceOf (".", false, false));
        else if (head != "macro" && head != "voice" && head != "send" && path != "master_gain_db")
            touchedModules.insert (head);
    }
    // A module is new when its id is nowhere in the before document. That lookup also covers the
    // sends, so an effect moved from a send into the main list is not taken for an added one.
    for (const char* list : { "modules", "fx" })
        if (const auto* array = after.getProperty (list, {}).getArray())
            for (const auto& m : *array)
            {
                const auto id = m.getProperty ("id", {}).toString();
                if (moduleWithDesc (before, id).module.isVoid())
                {
                    touchedModules.insert (id);
                    addedModules.insert (id);
                }
            }
    // A link is identified by its two ends alone, so a modulation whose amount changed is not a
    // new link. Modulations and connections go into the same set.
    for (const char* list : { "modulations", "connections" })
    {
        const auto keys = [list] (const juce::var& doc) {
            juce::StringArray out;
            if (const auto* array = doc.getProperty (list, {}).getArray())
                for (const auto& l : *array)
                    out.add (l.getProperty ("from", {}).toString() + ">" + l.getProperty ("to", {}).toString());
            return out;
        };
        const auto was = keys (before);
        for (const auto& k : keys (after))
            if (! was.contains (k))
                addedLinks.insert (k);
    }
    for (const auto& note : record.notes)
        lines.push_back ({ note, {}, {}, false });

    // Step values are counted per module and written after the loop, so a rewritten pattern takes
    // one line instead of one for each step.
    std::map<juce::String, int> steps;
    for (const auto& path : record.changedPaths)
    {
        const auto head = path.upToFirstOccurrenceOf (".", false, false);
        const auto tail = path.fromFirstOccurrenceOf (".", false, false);
        const auto was = readPatchValue (before, path);
        const auto now = readPatchValue (after, path);
        if (head == "macro")
        {
            auto name = displayName (tail);
            if (const auto* macros = after.getProperty ("macros", {}).getArray())
                for (int i = 0; i < macros->size(); ++i)
                    if (macros->getReference (i).getProperty ("id", {}).toString() == tail)
                    {
                        name = macros->getReference (i).getProperty ("name", name).toString();
                        // The set holds positions in the macros array, not ids, so it fits only
                        // the order of the after document.
                        if (was != now)
                            changedMacros.insert (i);
                    }
            if (was != now)
                lines.push_back ({ "Macro " + juce::String::fromUTF8 ("\xc2\xb7 ") + name, percent (was), percent (now), false });
            addMacroConsequences (tail, before, after);
            continue;
        }
        if (was == now)
            continue;
        if (head == "mod")
        {
            // The tail "a>b.c" splits into source a, module b and parameter c. A source that
            // matches a macro's id takes that macro's name instead.
            const auto source = tail.upToFirstOccurrenceOf (">", false, false);
            const auto rest = tail.fromFirstOccurrenceOf (">", false, false);
            const auto module = rest.upToFirstOccurrenceOf (".", false, false);
            const auto param = rest.fromFirstOccurrenceOf (".", false, false);
            auto sourceName = displayName (source);
            if (const auto* macros = after.getProperty ("macros", {}).getArray())
                for (const auto& m : *macros)
                    if (m.getProperty ("id", {}).toString() == source)
                        sourceName = m.getProperty ("name", sourceName).toString();
            // Amounts read as the inspector shows them: semitones as such, else a share of the range.
            const auto* desc = paramOf (moduleWithDesc (after, module), param);
            const auto amountText = [desc] (const juce::var& v) {
                return desc != nullptr && isNumber (v) ? formatModAmount (*desc, (float) (double) v) : plainNumberText (v);
            };
            // A removed modulation reads as going to 0. A new one keeps an empty old value, for
            // which paint draws no arrow.
            const auto to = amountText (now.isVoid() ? juce::var (0) : now);
            lines.push_back ({ sourceName + arrow + displayName (module) + " " + paramLabel (param).toLowerCase(),
                               was.isVoid() ? juce::String() : amountText (was), to, false });
            continue;
        }
        if (head == "voice" || head == "send" || path == "master_gain_db")
        {
            // The last part of the path picks the fallback, the unit and the label, and
            // master_gain_db, which has no dot, is its own key. The fallback stands in for a value
            // the document does not store: bend_range going from unset to 12 reads "2 st" to "12
            // st". A send value that was unset is shown as new, without an old side.
            const auto key = path.containsChar ('.') ? path.fromLastOccurrenceOf (".", false, false) : path;
            const juce::var fallback = key == "mode" ? juce::var ("poly") : key == "polyphony" ? juce::var (8) : key == "bend_range" ? juce::var (2) : juce::var (0);
            const juce::String unit = key == "glide_ms" ? " ms" : key == "bend_range" ? " st" : key == "drift" ? " ct" : key.endsWith ("db") ? " dB" : "";
            const juce::String label = key == "glide_ms" ? juce::String ("Glide") : key == "spread" ? juce::String ("Stereo spread") : key == "mode" ? juce::String ("Voices")
                                     : path == "master_gain_db" ? juce::String ("Master")
                                     : head == "send" ? "Send " + juce::String::fromUTF8 ("\xc2\xb7 ") + displayName (tail.upToFirstOccurrenceOf (".", false, false))
                                                      : paramLabel (key);
            const auto side = [&] (const juce::var& v) { return key == "mode" ? choiceLabel (v.toString()) : plainNumberText (v) + unit; };
            const auto from = head == "send" && was.isVoid() ? juce::String() : side (was.isVoid() ? fallback : was);
            lines.push_back ({ label, from, side (now.isVoid() ? fallback : now), false });
            continue;
        }
        if (isStepValue (tail))
        {
            ++steps[head];
            continue;
        }
        const auto found = moduleWithDesc (after, head);
        const auto* desc = paramOf (found, tail);
        const bool isNew = moduleWithDesc (before, head).module.isVoid();
        const auto label = displayName (head) + juce::String::fromUTF8 (" \xc2\xb7 ") + paramLabel (tail);
        // A parameter of a new module has no earlier state, so only its value is shown. For a
        // module that was there before, an unset old value is read as the parameter's default.
        if (isNew)
        {
            const auto to = valueText (desc, now, false);
            lines.push_back ({ label, {}, to, false });
            changedValues[path] = to;
            continue;
        }
        const auto [from, to] = valuePairTexts (desc, was.isVoid() && desc != nullptr ? juce::var (desc->defaultValue) : was, now);
        lines.push_back ({ label, from, to, false });
        changedValues[path] = from + arrow + to;
    }
    for (const auto& [module, count] : steps)
        lines.push_back ({ displayName (module) + juce::String::fromUTF8 (" \xc2\xb7 ") + juce::String (count)
                               + (count == 1 ? " step rewritten" : " steps rewritten"),
                           {}, {}, false });

    // A command with a request text can be stepped both ways, and one without gets no step
    // buttons. For other records the position sets the limits: at 0 only further is enabled, at 4
    // only less, and from 1 to 3 both are.
    if (record.isCommand && record.request.isNotEmpty())
    {
        lessButton.setEnabled (true);
        furtherButton.setEnabled (true);
        canStep = true;
    }
    else
    {
        lessButton.setEnabled (record.position > 0);
        furtherButton.setEnabled (record.position <= 3);
        canStep = ! record.isCommand;
    }
    // Must come before updateButtons, which reads both this flag and canStep to decide what is
    // visible.
    stale = false;
    updateButtons();
    if (lines.empty())
        lines.push_back ({ record.position != 0 ? "No setting moved" : "Back to the patch as loaded", {}, {}, false });
    resized();
    repaint();
}

//==============================================================================
int DirectionCard::titleHeight (int width) const
{
    // The 128 is the two 11 px margins plus the close, fold and undo buttons with their gaps; the
    // step buttons take 54 more. At a width of 320, unfolded and with steps, 134 px remain, and a
    // wider title gets the two-line height of 40.
    const int room = width - 128 - (stepsShown() ? 54 : 0) - (folded ? 0 : 4);
    return textWidth (juce::Font (displayFont (14.0f, 0.12f)), title) <= (float) room ? 24 : 40;
}

juce::TextLayout DirectionCard::layoutSummary (int width) const
{
    juce::AttributedString text;
    text.setJustification (juce::Justification::topLeft);
    text.setWordWrap (juce::AttributedString::byWord);
    text.setLineSpacing (3.0f);
    text.append (summary, juce::Font (regularFont (13.0f)), juce::Colour (0xfff2f2f2));
    juce::TextLayout layout;
    // The 22 is the 11 px margin on either side. At least 1 px is kept so that a very narrow card
    // still gives the layout a positive width.
    layout.createLayout (text, (float) juce::jmax (1, width - 22));
    return layout;
}

juce::TextLayout DirectionCard::layoutChangeLine (const ChangeLine& line, int width) const
{
    juce::AttributedString text;
    text.setJustification (juce::Justification::topLeft);
    text.setWordWrap (juce::AttributedString::byWord);
    text.append ((line.indented ? juce::String::fromUTF8 ("\xe2\x86\xb3 ") : juce::String()) + line.text,
                 juce::Font (regularFont (11.5f)), juce::Colour (0xff858585));
    juce::TextLayout layout;
    layout.createLayout (text, (float) juce::jmax (1, width - 22));
    return layout;
}

// A line with a new value is a single row of 17 px. The others wrap, so their height depends on
// the width, with 3 px added and the same minimum.
int DirectionCard::lineHeight (const ChangeLine& line, int width) const
{
    if (line.to.isNotEmpty())
        return 17;
    return juce::jmax (17, (int) std::ceil (layoutChangeLine (line, width).getHeight()) + 3);
}

int DirectionCard::contentHeight (int width) const
{
    // The 29 is the 11 px top margin, 8 px below the title and 10 px below the summary; the 11 is
    // the bottom margin. The 21 for a stale card is a 4 px gap plus a 17 px footer. paint cuts the
    // same amounts.
    int h = titleHeight (width) + (int) std::ceil (layoutSummary (width).getHeight()) + 29 + 11;
    for (const auto& line : lines)
        h += lineHeight (line, width);
    return h + (stale ? 21 : 0);
}

void DirectionCard::resized()
{
    auto row = getLocalBounds().reduced (11, 0);
    if (! folded)
        row = row.withTrimmedTop (juce::jmin (11, row.getHeight())).withHeight (juce::jmax (0, juce::jmin (24, getHeight() - 22)));
    // Cuts the row from the right, and a null button just leaves a gap. Hidden buttons are placed
    // too, so the others stay put when some vanish. When the row runs out, the buttons furthest
    // left shrink to nothing first.
    const auto cut = [&] (juce::TextButton* b, int w) {
        const auto place = row.removeFromRight (juce::jmin (w, row.getWidth()));
        if (b != nullptr)
            b->setBounds (place.withSizeKeepingCentre (place.getWidth(), juce::jmin (22, place.getHeight())));
    };
    cut (&closeButton, 22);
    cut (nullptr, 4);
    cut (&foldButton, 22);
    cut (nullptr, 6);
    cut (&undoButton, 46);
    cut (nullptr, 6);
    cut (&furtherButton, 22);
    cut (nullptr, 4);
    cut (&lessButton, 22);
}

void DirectionCard::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.setColour (juce::Colour (0xff1c1c1c));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
    g.setColour (juce::Colour (0xff232323));
    g.drawRoundedRectangle (juce::Rectangle<float> (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f)), 3.0f, 1.0f);
    g.setColour (juce::Colour (folded ? 0xff2a2a2a : 0xffffd400));
    g.fillRect (0, 0, 2, h);
    const int titleW = juce::jmax (0, w - 128 - (stepsShown() ? 54 : 0) - (folded ? 0 : 4));
    if (folded)
    {
        g.setColour (juce::Colour (0xffc6c6c6));
        g.setFont (juce::Font (displayFont (12.5f, 0.12f)));
        ui::drawFittedText (g, title, g.getCurrentFont(), { 11, 0, titleW, h }, juce::Justification::centredLeft, 1, 0.8f);
        return;
    }
    juce::Rectangle<int> box (11, 11, juce::jmax (0, w - 22), juce::jmax (0, h - 22));
    const auto titleRow = box.removeFromTop (juce::jmin (titleHeight (w), box.getHeight()));
    g.setColour (juce::Colour (0xffffd400));
    g.setFont (juce::Font (displayFont (13.5f, 0.12f)));
    ui::drawFittedText (g, title, g.getCurrentFont(), titleRow.withWidth (titleW), juce::Justification::centredLeft, 2, 0.9f);
    box.removeFromTop (juce::jmin (8, box.getHeight()));
    const auto summaryLayout = layoutSummary (w);
    const auto summaryRow = box.removeFromTop (juce::jmin ((int) std::ceil (summaryLayout.getHeight()), box.getHeight()));
    summaryLayout.draw (g, summaryRow.toFloat());
    box.removeFromTop (juce::jmin (10, box.getHeight()));

    // The footer's 21 px are held back before counting, so a long list of changes cannot push the
    // stale notice off the card.
    const size_t drawn = (size_t) linesThatFit (box.getHeight() - (stale ? 21 : 0), w);
    const auto label = juce::Font (regularFont (11.5f));
    const auto mono = juce::Font (monoRegularFont (11.0f));
    for (size_t i = 0; i < drawn; ++i)
    {
        const auto& line = lines[i];
        const auto r = box.removeFromTop (juce::jmin (lineHeight (line, w), box.getHeight()));
        if (line.to.isEmpty())
        {
            const auto layout = layoutChangeLine (line, w);
            layout.draw (g, r.toFloat().withSizeKeepingCentre ((float) r.getWidth(), layout.getHeight()));
            continue;
        }
        g.setFont (label);
        g.setColour (juce::Colour (0xff858585));
        ui::drawText (g, (line.indented ? juce::String::fromUTF8 ("\xe2\x86\xb3 ") : juce::String()) + line.text, r,
                    juce::Justification::centredLeft, true);
        // The new value is measured and takes the right end of the row, with 1 px to spare for
        // rounding. The old value and its arrow are right-aligned in what remains, so they end
        // where the new value begins.
        const int toW = juce::jmin (r.getWidth(), (int) std::ceil (textWidth (mono, line.to)) + 1);
        auto rest = r;
        const auto toBox = rest.removeFromRight (toW);
        g.setFont (mono);
        g.setColour (juce::Colour (0xffffd400));
        ui::drawText (g, line.to, toBox, juce::Justification::centredRight, false);
        if (line.from.isNotEmpty())
        {
            g.setColour (juce::Colour (0xffc6c6c6));
            ui::drawText (g, line.from + arrow.trimEnd() + " ", rest, juce::Justification::centredRight, false);
        }
    }
    g.setFont (label);
    g.setColour (juce::Colour (0xff858585));
    if (drawn < lines.size())
    {
        ui::drawText (g, moreText ((int) (lines.size() - drawn)),
                    box.removeFromTop (juce::jmin (17, box.getHeight())), juce::Justification::centredLeft, false);
    }
    if (stale)
    {
        box.removeFromTop (juce::jmin (4, box.getHeight()));
        ui::drawText (g, "Changed since: use Undo in the top bar.", box.removeFromTop (juce::jmin (17, box.getHeight())),
                    juce::Justification::centredLeft, false);
    }
}
} // namespace kt
