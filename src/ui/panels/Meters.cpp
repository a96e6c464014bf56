/*
 * Turns output peaks into falling bars and lets the user set one master level on them by drag,
 * wheel or double-click. Each gesture writes readings.masterDb and calls onGainChange as it goes;
 * commitNow() then reports the settled level. A drag commits on release if the level changed, a
 * double-click at once, and a wheel burst when commitIfDue() finds now() past commitAt. paint()
 * and the mouse handlers take their geometry from metersLayout() over the same bounds.
 */
#include "ui/panels/Meters.h"

#include "ui/look/Palette.h"
#include "ui/look/Typefaces.h"
#include "ui/panels/ControlLayouts.h"

#include <cmath>

namespace kt::editorparts
{
namespace
{
constexpr float minDb = -24.0f, maxDb = 12.0f;

// Rounds before it clamps, to the 0.1 dB steps of the control: 3.14 gives 3.1, and 12.3 gives 12.
float roundedDb (float db)
{
    return juce::jlimit (minDb, maxDb, std::round (db * 10.0f) / 10.0f);
}

// A baseline on a text line: its centre plus 0.36 of the font's ascent.
float baselineOf (const juce::Rectangle<float>& line, const juce::Font& font)
{
    return std::round (line.getCentreY() + 0.36f * font.getAscent());
}

void drawRightAligned (juce::Graphics& g, const juce::Font& font, const juce::String& text, float right, float baseline)
{
    g.setFont (font);
    g.drawSingleLineText (text, juce::roundToInt (right), juce::roundToInt (baseline), juce::Justification::right);
}
} // namespace

Meters::Meters()
{
    setName ("meters");
    setComponentID ("meters");
}

double Meters::now() const
{
    return clock ? clock() : juce::Time::getMillisecondCounterHiRes();
}

// Maps -60..0 dB onto 0..1: a peak of 0.5 is about -6 dB, so (-6 + 60) / 60 = 0.9. The negated
// test also turns a NaN peak into 0, and peaks above 1.0 stay at full height.
float Meters::barHeight (float peak)
{
    if (! (peak > 0.0f))
        return 0.0f;
    const float db = 20.0f * std::log10 (peak);
    if (db <= -60.0f)
        return 0.0f;
    return juce::jmin (1.0f, (db + 60.0f) / 60.0f);
}

juce::String Meters::levelText (float db)
{
    // -0.04 rounds to -0.0 here, which compares equal to 0 and is replaced by a plain 0 below.
    float r = std::round (db * 10.0f) / 10.0f;
    if (r == 0.0f)
        r = 0.0f; // no "-0.0"
    return (r > 0.0f ? "+" : "") + juce::String (r, 1) + " dB";
}

// The fall is per call, so its speed follows how often this is called: after a full bar, silence
// gives 0.8, 0.64, 0.512.
void Meters::takePeaks (float leftPeak, float rightPeak)
{
    readings.left = juce::jmax (0.8f * readings.left, barHeight (leftPeak));
    readings.right = juce::jmax (0.8f * readings.right, barHeight (rightPeak));
}

// Also ends a drag: later mouseDrag() and mouseUp() calls return early until the next press.
// readings.masterDb is left as it is.
void Meters::abandonCommit()
{
    stopTimer();
    pending = false;
    dragging = false;
}

void Meters::commitNow()
{
    stopTimer();
    pending = false;
    if (onGainCommit)
        onGainCommit (readings.masterDb);
}

void Meters::commitIfDue()
{
    if (pending && now() >= commitAt)
        commitNow();
}

void Meters::timerCallback()
{
    commitIfDue();
}

bool Meters::inside (juce::Point<float> p) const
{
    return metersLayout (getLocalBounds().toFloat()).sensitive.contains (p);
}

void Meters::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (inside (e.position) ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
}

void Meters::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}

void Meters::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

void Meters::mouseDown (const juce::MouseEvent& e)
{
    if (! inside (e.position))
        return;
    // A waiting wheel burst is committed first, so the drag starts from a settled level and the
    // two gestures are reported apart.
    if (pending)
        commitNow();
    dragging = true;
    dragStartDb = readings.masterDb;
}

void Meters::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;
    float perPixel = metersLayout (getLocalBounds().toFloat()).dbPerPixel;
    if (e.mods.isShiftDown())
        perPixel /= 10.0f;
    // Counted from the level at the press, not from the last step, so rounding to 0.1 dB does not
    // add up over a long drag.
    const float value = dragStartDb + (float) e.getDistanceFromDragStartX() * perPixel;
    // A wheel turn during the drag can leave a burst pending; its unrounded level must follow, or
    // the next wheel step would start from an old value.
    if (pending)
        pendingDb = juce::jlimit (minDb, maxDb, value);
    readings.masterDb = roundedDb (value);
    if (onGainChange)
        onGainChange (readings.masterDb);
    repaint();
}

void Meters::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;
    dragging = false;
    if (std::abs (readings.masterDb - dragStartDb) > 0.0001f)
        commitNow();
    repaint();
}

void Meters::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! inside (e.position))
        return;
    if (pending)
        pendingDb = 0.0f;
    readings.masterDb = 0.0f;
    if (onGainChange)
        onGainChange (0.0f);
    repaint();
    commitNow();
}

void Meters::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (wheel.isInertial || ! inside (e.position))
        return;
    float delta = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? wheel.deltaX : wheel.deltaY;
    if (wheel.isReversed)
        delta = -delta;
    if (delta == 0.0f)
        return;
    // Smooth devices move in proportion, at most 2 dB an event; notched wheels move 0.5 dB
    // whatever their delta.
    const float step = wheel.isSmooth ? juce::jlimit (-2.0f, 2.0f, delta * 6.0f) : (delta > 0.0f ? 0.5f : -0.5f);
    // Small steps add up in the unrounded pendingDb: two of 0.03 dB from 0 give 0.06 and show 0.1,
    // while adding to the rounded level would stay at 0.
    const float base = pending ? pendingDb : readings.masterDb;
    pending = true;
    pendingDb = juce::jlimit (minDb, maxDb, base + step);
    readings.masterDb = roundedDb (base + step);
    if (onGainChange)
        onGainChange (readings.masterDb);
    repaint();
    // Each step moves the deadline on, so a burst lasts until the wheel pauses for wheelCommitMs.
    commitAt = now() + wheelCommitMs;
    // The timer only polls: the deadline above decides, so an injected clock decides in tests.
    startTimer (20);
}

void Meters::paint (juce::Graphics& g)
{
    using namespace ui;
    const auto m = metersLayout (getLocalBounds().toFloat());
    const bool lit = dragging || isMouseOverOrDragging();

    const juce::Font count = uiFont (11.0f), mono = monoFont (11.0f);
    const float base1 = baselineOf (m.line1, mono), base2 = baselineOf (m.line2, mono);
    const juce::String grey = " / " + juce::String (readings.voiceLimit) + " voices";
    g.setColour (juce::Colour (palette::dim));
    drawRightAligned (g, mono, grey, m.textRight, base1);
    g.setColour (juce::Colour (palette::text));
    drawRightAligned (g, count, juce::String (readings.voices), m.textRight - textWidth (mono, grey), base1);
    g.setColour (juce::Colour (palette::dim));
    drawRightAligned (g, mono, "CPU " + juce::String (100.0f * readings.load, 1) + " %", m.textRight, base2);

    const juce::Font caption = displayFont (9.5f, 0.14f);
    g.setColour (juce::Colour (lit ? palette::chipText : palette::dim));
    g.setFont (caption);
    g.drawSingleLineText ("OUT", juce::roundToInt (m.gx + 3.0f), juce::roundToInt (baselineOf (m.line1, caption)));
    g.setColour (juce::Colour (lit ? palette::text : palette::chipText));
    drawRightAligned (g, mono, levelText (readings.masterDb), m.gx + m.g - 3.0f, base1);

    const float rows[2] = { readings.left, readings.right };
    const float ys[2] = { m.leftBarY, m.rightBarY };
    for (int i = 0; i < 2; ++i)
    {
        const juce::Rectangle<float> bar (m.barX, ys[i], m.barWidth, 5.0f);
        g.setColour (juce::Colour (0xff222222));
        g.fillRect (bar);
        if (rows[i] > 0.0f)
        {
            // The gradient spans the whole bar, not its filled part, so a colour marks the same
            // level at any fill: accent up to 0.6 (-24 dB), red from 0.85 (-9 dB).
            juce::ColourGradient fill (juce::Colour (palette::accent), bar.getX(), 0.0f, juce::Colour (0xffff2a1f), bar.getRight(), 0.0f, false);
            fill.clearColours();
            fill.addColour (0.0, juce::Colour (palette::accent));
            fill.addColour (0.6, juce::Colour (palette::accent));
            fill.addColour (0.85, juce::Colour (0xffff2a1f));
            fill.addColour (1.0, juce::Colour (0xffff2a1f));
            g.setGradientFill (fill);
            g.fillRect (bar.withWidth (juce::jlimit (0.0f, 1.0f, rows[i]) * m.barWidth));
        }
    }

    const float zeroX = m.xOfDb (0.0f) - 0.5f, mid = m.line2.getY();
    g.setColour (juce::Colour (palette::dim).withAlpha ((juce::uint8) 0x99));
    g.fillRect (zeroX, mid - 2.0f, 1.0f, 2.0f);
    g.fillRect (zeroX, mid + 15.0f, 1.0f, 2.0f);

    const float hx = m.xOfDb (readings.masterDb) - 3.0f, hy = m.leftBarY - 1.0f;
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
    g.fillRect (hx - 1.0f, hy - 1.0f, 8.0f, 17.0f);
    g.setColour (lit ? juce::Colour (0xffffffff) : juce::Colour (palette::text));
    g.fillRoundedRectangle (hx, hy, 6.0f, 15.0f, 2.0f);
}
} // namespace kt::editorparts
