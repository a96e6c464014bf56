/*
 * Paints the Expression node and the sound display inside a wavetable or sample node. Both entry
 * points read a const scene and keep nothing between calls, so a change on screen comes from the
 * scene or from the lookups of built sounds and cached files. drawExpression walks sources and
 * ports in step, one row each. drawSourceChip paints in layers: background, frames or waveform
 * bars, outline, then the chips and the name. Module values are floats, which the helpers at the
 * top read and round before range tests pick a table or a label.
 */
#include "ui/graph/SourcePaint.h"

#include "patch/SourceNames.h"
#include "ui/graph/GraphPaint.h"

#include "dsp/import/AudioImport.h"
#include "dsp/blocks/BuiltinSamples.h"
#include "dsp/blocks/Wavetable.h"
#include "patch/UnicodeText.h"
#include "ui/host/EditorHost.h"
#include "ui/look/TextLayouts.h"
#include "ui/look/Typefaces.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace kt::ui
{
using namespace canvasColours;

namespace
{
juce::Colour colourOf (uint32_t argb) { return juce::Colour (argb); }

// Searches for the first level of 256 points instead of relying on its place in the list; level 0
// serves if there is none.
int level256()
{
    for (int level = 0; level < dsp::wavetableLevels; ++level)
        if (dsp::wavetableLevelSize (level) == 256)
            return level;
    return 0;
}

float storedValue (const PatchModule& module, int index)
{
    return index >= 0 && index < maxModuleParams ? module.values[(size_t) index] : 0.0f;
}

// Clamps before rounding so that the result fits an int: 2.6 gives 3, 5e9 gives 1000000. NaN and
// infinity give the fallback, and the default of -1 matches no table, sample or chip.
int nearest (float v, int fallback = -1)
{
    return std::isfinite (v) ? (int) std::lround (juce::jlimit (-1.0e6f, 1.0e6f, v)) : fallback;
}
} // namespace

void drawExpression (juce::Graphics& g, const ExpressionScene& scene)
{
    const auto& patch = scene.model.patch;
    const auto& highlightedRoutes = scene.model.highlightedRoutes;
    const auto& selection = scene.model.selection;
    const auto& highlightedModule = scene.model.highlightedModule;
    const auto& expressionSources = scene.model.expressionSources;
    const auto& expressionPorts = scene.model.expressionPorts;
    const auto b = scene.model.expressionBounds;
    const float x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();
    bool highlightedFromHere = false;
    // One highlighted route from a built-in source is enough to keep the node at full strength.
    // Route indices outside the patch are passed over.
    if (patch != nullptr)
        for (int route : highlightedRoutes)
            if (route >= 0 && route < (int) patch->modulations.size()
                && builtinSourceNames().contains (patch->modulations[(size_t) route].from))
                highlightedFromHere = true;
    // The optional starts the layer only when needed, yet keeps it alive until the function
    // returns, so all the painting below happens within its lifetime.
    std::optional<FadedLayer> faded;
    if (! highlightedFromHere && (! highlightedRoutes.empty() || selection.kind != 0 || highlightedModule.kind != 0))
        faded.emplace (g, b.expanded (60.0f).getSmallestIntegerContainer(), 0.4f);

    g.setColour (colourOf (hole));
    g.fillRoundedRectangle (b.translated (0.0f, 4.0f), 3.0f);
    g.setColour (colourOf (body));
    g.fillRoundedRectangle (b, 3.0f);
    g.setColour (colourOf (edge));
    g.drawRoundedRectangle ({ x + 0.5f, y + 0.5f, w - 1.0f, h - 1.0f }, 3.0f, 1.0f);
    if (scene.selected)
    {
        g.setColour (colourOf (accent));
        g.drawRoundedRectangle (b.expanded (3.0f), 4.0f, 2.0f);
    }
    g.setColour (colourOf (builtin));
    g.fillRect (juce::Rectangle<float> (x + 1.0f, y + 26.0f, w - 2.0f, 2.0f));
    if (w > 18.0f)
    {
        g.fillEllipse (x + 9.0f, y + 9.5f, 7.0f, 7.0f);
        g.setColour (colourOf (text));
        g.setFont (fontHeight::displayFont (14.0f, 0.08f).toFont());
        // Below a width of 32, w - 32 would turn negative, so the title box gets zero width
        // instead. At w = 40 it is 8 wide.
        const bool narrow = w - 18.0f < 14.0f;
        ui::drawText (g, "EXPRESSION", juce::Rectangle<float> (narrow ? x + 9.0f + (w - 18.0f) : x + 23.0f, y, narrow ? 0.0f : w - 32.0f, 26.0f),
                      juce::Justification::centredLeft, false);
    }

    const int note = scene.note;
    const float velocity = scene.velocity;

    // Width of the name column; the value column S takes the rest inside the margins. At w = 200
    // names get 78 and values 98, while at w = 100 nothing is left for values.
    const float R = std::min (w - 24.0f, 78.0f);
    for (int n = 0; n < expressionSources.size() && n < (int) expressionPorts.size(); ++n)
    {
        const auto& source = expressionSources[n];
        const auto port = expressionPorts[(size_t) n];
        const bool used = patch != nullptr
                          && std::any_of (patch->modulations.begin(), patch->modulations.end(),
                                          [&source] (const PatchModulation& m) { return m.from == source; });
        g.setColour (used ? colourOf (text) : colourOf (dim));
        g.setFont (fontHeight::regularFont (9.5f).withKerningFactor (0.08f).toFont());
        ui::drawText (g, source == "modwheel" ? juce::String ("MOD WHEEL") : toUpperCaseText (source),
                      juce::Rectangle<float> (x + 10.0f, port.y - 13.0f, R, 26.0f), juce::Justification::centredLeft, false);
        const float xv = x + 10.0f + R, S = w - 24.0f - R;
        const auto valueColour = used ? colourOf (builtin) : colourOf (dim);
        if (source == "key")
        {
            g.setColour (valueColour);
            g.setFont (fontHeight::monoRegularFont (10.0f).toFont());
            ui::drawText (g, note >= 0 ? noteName (note) : juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")),
                          juce::Rectangle<float> (xv, port.y - 13.0f, S, 26.0f), juce::Justification::centredLeft, false);
        }
        else if (source == "gate")
        {
            g.setColour (valueColour);
            g.drawEllipse (xv, port.y - 4.0f, 8.0f, 8.0f, 1.2f);
        }
        else
        {
            g.setColour (colourOf (edge).brighter (0.15f));
            fillRounded (g, { xv, port.y - 2.5f, S, 5.0f });
            // Only velocity gets a filled part: 0.5 on a track 98 wide fills 49. Other sources in
            // this branch keep the empty track.
            if (source == "velocity" && note >= 0 && velocity > 0.0f)
            {
                g.setColour (valueColour);
                fillRounded (g, { xv, port.y - 2.5f, S * velocity, 5.0f });
            }
        }
        const bool large = scene.hoveredSource == n || scene.pluggedSource == n;
        drawOutputArrow (g, valueColour, large, used, port);
    }
}

void drawSourceChip (juce::Graphics& g, const SourceChipScene& scene)
{
    const auto& node = scene.node;
    if (! node.sourceArea || node.module == nullptr)
        return;
    const auto& module = *node.module;
    const bool wavetable = module.type == "wavetable";
    const auto area = *node.sourceArea;
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    g.setColour (colourOf (hole));
    g.fillRoundedRectangle (area, 3.0f);

    const int number = nearest (storedValue (module, 0));
    const bool hasFile = ! wavetable && module.file.isNotEmpty();
    const bool missing = hasFile && scene.fileMissing;
    if (wavetable)
    {
        // With a number outside 0 to 39, or no table returned, no frames appear, but the outline
        // and the chips are still drawn.
        const auto* table = number >= 0 && number < 40 ? dsp::builtWavetable (number) : nullptr;
        if (table != nullptr)
        {
            const auto live = scene.livePosition;
            const float stored = storedValue (module, 1);
            const float p = live ? *live : stored;
            const int level = level256();
            // Goes from the far frame to the near one so that nearer lines land on top. gk = 1
            // sits highest and furthest right, gk = 0 lowest, 22 above the bottom edge.
            for (int k = 23; k >= 0; --k)
            {
                const float gk = (float) k / 23.0f;
                const float yb = y + 34.0f + (1.0f - gk) * (h - 56.0f);
                const float x0 = x + 10.0f + 0.2f * w * gk;
                juce::Path frame;
                for (int i = 0; i < 72; ++i)
                {
                    const float v = dsp::wavetableFrame (*table, level, gk, (double) i / 72.0);
                    const juce::Point<float> pt (x0 + (float) i * 0.68f * w / 71.0f, yb - v * 20.0f);
                    i == 0 ? frame.startNewSubPath (pt) : frame.lineTo (pt);
                }
                float width = 0.8f;
                // Frames are 1/23 apart, so half that distance picks the nearest: p = 0.3 is 6.9
                // steps and lights k = 7.
                if (std::abs (gk - p) <= 0.5f / 23.0f)
                {
                    g.setColour (colourOf (accent));
                    width = 1.8f;
                }
                else if (gk >= std::min (stored, p) && gk <= std::max (stored, p))
                    g.setColour (colourOf (other).withAlpha ((juce::uint8) 0x99));
                else
                    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x21));
                g.strokePath (frame, juce::PathStrokeType (width));
            }
            g.setColour (colourOf (dim));
            g.setFont (fontHeight::monoRegularFont (8.5f).toFont());
            ui::drawText (g, frameLabel (p), juce::Rectangle<float> (x + 7.0f, y + 4.0f, w - 14.0f, h - 8.0f), juce::Justification::bottomLeft, false);
        }
    }
    else
    {
        // Paint never decodes: a set file comes from the import's cache (filled after the
        // patch sync), a built-in sound only when the engine has built it.
        std::shared_ptr<dsp::SampleBuffer> imported;
        // Only borrows the data. For a file, imported is declared outside the branch so that it
        // still owns the buffer while the bars are drawn.
        const std::vector<float>* samples = nullptr;
        // A set file takes precedence over the built-in number: if it is missing or not cached, no
        // bars appear, rather than another sound's.
        if (hasFile)
        {
            if (! missing)
                imported = cachedAudioFile (module.file);
            if (imported != nullptr)
                samples = &imported->samples;
        }
        else if (const auto* built = number >= 0 && number < 60 ? dsp::builtSample (number) : nullptr)
        {
            samples = &built->samples;
        }
        const float start = storedValue (module, 1), end = storedValue (module, 2);
        // A width of at least 2 gives at least one bar, which the divisions by bars below need.
        if (samples != nullptr && ! samples->empty() && w >= 2.0f)
        {
            const auto n = (int64_t) samples->size();
            const int bars = (int) (w / 2.0f);
            for (int i = 0; i < bars; ++i)
            {
                // Each bar starts where the previous one ended: 1000 samples over 150 bars give 0
                // to 6, then 6 to 13. The products are 64-bit so that long files do not overflow.
                // With fewer samples than bars, some ranges are empty and peak stays 0.
                const int64_t from = (int64_t) i * n / bars, to = std::min (n, (int64_t) (i + 1) * n / bars);
                const int64_t length = to - from;
                // Limits the work to at most 127 reads a bar: a range of 1000 steps by 15 and
                // reads 67 samples. The peak is then an estimate, since a spike between steps goes
                // unseen.
                const int64_t step = length < 128 ? 1 : std::max<int64_t> (1, length / 64);
                float peak = 0.0f;
                for (int64_t j = from; j < to; j += step)
                    peak = std::max (peak, std::abs ((*samples)[(size_t) j]));
                const float t = peak * h * 0.46f;
                const float at = (float) i / (float) bars;
                g.setColour (at >= std::min (start, end) && at <= std::max (start, end) ? colourOf (accent)
                                                                                         : juce::Colours::white.withAlpha ((juce::uint8) 0x29));
                g.fillRect (juce::Rectangle<float> (x + 2.0f * (float) i, y + h / 2.0f - t, 1.4f, std::max (2.0f * t, 1.0f)));
            }
        }
        g.setColour (juce::Colours::white);
        g.fillRect (juce::Rectangle<float> (std::floor (x + start * w), y, 1.0f, h));
        g.fillRect (juce::Rectangle<float> (std::floor (x + end * w), y, 1.0f, h));
    }
    g.setColour (colourOf (rule));
    g.drawRoundedRectangle ({ x + 0.5f, y + 0.5f, w - 1.0f, h - 1.0f }, 3.0f, 1.0f);

    const auto font = fontHeight::uiFont (9.5f).toFont();
    // The control number picks the rectangle and is compared with hoveredControl, so the numbers
    // passed below must keep matching sourceChipRect. A control with an empty rectangle is not
    // drawn.
    auto chip = [&] (int control, const juce::String& label, bool on) {
        const auto r = GraphCanvas::sourceChipRect (node, control);
        if (r.isEmpty())
            return;
        const bool over = scene.hoveredControl == control;
        drawChipButton (g, label, font, on, over, nodeColour (node), r, 1.0f);
    };
    const auto ellipsis = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    const auto previous = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xb9")), next = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xba"));
    juce::String name;
    bool red = false;
    // Both branches must set these, as the arrows are numbered after the category chips: 5 and 6,
    // or 4 and 5.
    int prevIndex, nextIndex;
    if (wavetable)
    {
        const char* categories[5] = { "Analog", "Harmonic", "Digital", "Vocal", "Growl" };
        // Eight tables make a category, so 17 lights chip 2. The sign test matters because -1 / 8
        // is 0 in integer division and would light the first chip.
        for (int i = 0; i < 5; ++i)
            chip (i, categories[i], number >= 0 && number / 8 == i);
        prevIndex = 5;
        nextIndex = 6;
        const char* modes[5] = { "Off", "Bend", "Sync", "Fold", "Mirror" };
        const int warp = nearest (storedValue (module, 2));
        for (int i = 0; i < 5; ++i)
            chip (7 + i, modes[i], warp == i);
        if (number >= 0 && number < kt::wavetableNames().size())
            name = kt::wavetableNames()[number];
    }
    else
    {
        const char* families[4] = { "Attacks", "Clicks", "Noises", "Textures" };
        for (int i = 0; i < 4; ++i)
            chip (i, families[i], ! hasFile && number >= 0 && number / 15 == i);
        prevIndex = 4;
        nextIndex = 5;
        const float mode = storedValue (module, 3);
        chip (6, "One-shot", mode < 0.5f);
        chip (7, "Loop", mode >= 0.5f);
        chip (8, "Follow note", storedValue (module, 4) >= 0.5f);
        chip (9, "Load" + ellipsis, hasFile);
        if (hasFile)
        {
            const auto fileName = module.file.fromLastOccurrenceOf ("/", false, false);
            name = missing ? "Not found: " + fileName : fileName;
            red = missing;
        }
        else if (number >= 0 && number < kt::sampleNames().size())
            name = kt::sampleNames()[number];
    }
    chip (prevIndex, previous, false);
    chip (nextIndex, next, false);
    const auto prev = GraphCanvas::sourceChipRect (node, prevIndex), nxt = GraphCanvas::sourceChipRect (node, nextIndex);
    // The name starts 28 right of the previous arrow's left edge and ends 4 before the next arrow.
    // The clamp stops the width from going negative.
    const float nameWidth = std::max (nxt.getX() - prev.getX() - 32.0f, 0.0f);
    // The local bool red hides the colour of that name, hence the qualified form.
    g.setColour (red ? colourOf (canvasColours::red) : colourOf (text));
    g.setFont (fontHeight::uiFont (10.0f).toFont());
    g.drawFittedText (name, juce::Rectangle<float> (prev.getX() + 28.0f, prev.getY(), nameWidth, prev.getHeight()).toNearestInt(),
                      juce::Justification::centred, 1, 0.7f);
}
} // namespace kt::ui
