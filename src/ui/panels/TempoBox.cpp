/*
 * Keeps one tempo that dragging, typing and tapping all change through setTempo. That method lets
 * showTempo round, limit and display the value, then calls onTempo if the result differs from
 * before. Calling showTempo directly changes the tempo silently. Taps are timed by now, which
 * prefers the clock hook over the framework's timer.
 */
#include "ui/panels/TempoBox.h"

#include "ui/look/Palette.h"
#include "ui/look/TextLayouts.h"
#include "ui/look/Typefaces.h"
#include "ui/panels/ControlLayouts.h"

#include <cmath>

namespace kt::editorparts
{
TempoBox::TempoBox()
{
    setName ("tempoBox");
    setComponentID ("tempoBox");
    setTooltip ("Tempo of the Standalone: drag up or down (Shift: 0.1 BPM), double-click to type. In a DAW, the DAW's tempo is used.");
    valueLabel.setText ("120.0", juce::dontSendNotification);
    valueLabel.setFont (ui::uiFont (14.0f));
    valueLabel.setJustificationType (juce::Justification::centredRight);
    valueLabel.setColour (juce::Label::textColourId, juce::Colour (ui::palette::text));
    valueLabel.setColour (juce::Label::textWhenEditingColourId, juce::Colour (ui::palette::text));
    valueLabel.setColour (juce::Label::backgroundWhenEditingColourId, juce::Colour (ui::palette::surface));
    // Lets mouse events through to the box, whose own handlers do the dragging and open the
    // label's editor.
    valueLabel.setInterceptsMouseClicks (false, false);
    // The box sets the label's text without notification, so this runs for a user's edit and not
    // for its own updates.
    valueLabel.onTextChange = [this] { takeTypedText (valueLabel.getText()); };
    tapButton.setTooltip ("Tap on the beat: the tempo follows your taps.");
    tapButton.setWantsKeyboardFocus (false);
    tapButton.onClick = [this] { tap(); };
    addAndMakeVisible (valueLabel);
    addAndMakeVisible (tapButton);
}

double TempoBox::now() const
{
    return clock ? clock() : juce::Time::getMillisecondCounterHiRes();
}

void TempoBox::showTempo (double newBpm)
{
    // Rounds first and limits second: 127.46 becomes 127.5, and 12 becomes 30.
    bpm = juce::jlimit (30.0, 300.0, std::round (newBpm * 10.0) / 10.0);
    valueLabel.setText (juce::String (bpm, 1), juce::dontSendNotification);
}

void TempoBox::setTempo (double newBpm)
{
    const double previous = bpm;
    showTempo (newBpm);
    // Compares the rounded values, so a move from 120.0 to 120.04 stays silent; the small
    // tolerance keeps floating-point noise from counting as a change.
    if (std::abs (bpm - previous) > 1.0e-6 && onTempo)
        onTempo (bpm);
}

void TempoBox::takeTypedText (const juce::String& text)
{
    juce::String kept;
    // Everything but digits and points is dropped: "128,5 bpm" is read as 128.5 and "-90" as 90.
    for (auto c : text.replaceCharacter (',', '.'))
        if ((c >= '0' && c <= '9') || c == '.')
            kept += juce::String::charToString (c);
    // Without a digit there is no number to take, so the label goes back to the current tempo.
    if (kept.containsAnyOf ("0123456789"))
        setTempo (kept.getDoubleValue());
    else
        valueLabel.setText (juce::String (bpm, 1), juce::dontSendNotification);
}

void TempoBox::tap()
{
    const double t = now();
    // A pause of more than 2 s starts a new series, so the gap does not enter the average.
    if (! taps.empty() && t - taps.back() > 2000.0)
        taps.clear();
    taps.push_back (t);
    // Five taps make four intervals, so the tempo follows the latest taps and older ones drop out.
    if (taps.size() > 5)
        taps.erase (taps.begin());
    // Averages over the whole series: taps at 0, 500 and 1000 ms give 2 * 60000 / 1000 = 120.
    // Requiring the last tap to be later than the first rules out a division by zero.
    if (taps.size() >= 2 && taps.back() > taps.front())
        setTempo ((double) (taps.size() - 1) * 60000.0 / (taps.back() - taps.front()));
}

void TempoBox::resized()
{
    const auto t = tempoBoxLayout (getWidth(), getHeight());
    tapButton.setBounds (t.tap);
    captionArea = t.caption;
    valueLabel.setBounds (t.value);
    unitArea = t.unit;
}

void TempoBox::paint (juce::Graphics& g)
{
    using namespace ui;
    const auto t = tempoBoxLayout (getWidth(), getHeight());
    g.setColour (juce::Colour (palette::surface));
    g.fillRect (t.band);
    g.setColour (juce::Colour (palette::accent));
    g.drawRoundedRectangle (0.75f, (float) t.band.getY() + 0.75f, (float) getWidth() - 1.5f, 22.5f, 1.5f, 1.5f);
    g.setFont (displayFont (11.0f, 0.18f));
    ui::drawText (g, "TEMPO", captionArea, juce::Justification::centred, false);
    g.setColour (juce::Colour (palette::dim));
    g.setFont (monoFont (12.0f));
    ui::drawText (g, "BPM", unitArea, juce::Justification::centredLeft, false);
}

void TempoBox::mouseDown (const juce::MouseEvent&)
{
    dragStartBpm = bpm;
}

void TempoBox::mouseDrag (const juce::MouseEvent& e)
{
    const double perPixel = e.mods.isShiftDown() ? 0.1 : 0.5;
    // Measures from the start of the drag, so rounding errors do not add up from event to event.
    // Upward distances are negative and raise the tempo: 20 pixels up from 120 gives 130, or 122
    // with Shift, which rescales the whole distance if pressed midway.
    setTempo (dragStartBpm - (double) e.getDistanceFromDragStartY() * perPixel);
}

void TempoBox::mouseDoubleClick (const juce::MouseEvent&)
{
    valueLabel.showEditor();
}
} // namespace kt::editorparts
