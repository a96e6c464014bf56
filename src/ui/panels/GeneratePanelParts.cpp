/*
 * Sets colours, fonts and slider behaviour on widgets the caller owns, paints the panel background
 * and stacks the rows in fixed pixel steps. Hint text goes through showOutcome both at set-up and
 * after a run, so its text and colour change together.
 */
#include "ui/panels/GeneratePanelParts.h"

#include "ui/look/Typefaces.h"

namespace kt::ui::generate
{
void styleSlider (juce::Slider& slider, double value)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setRange (0.0, 100.0, 5.0);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 44, 20);
    slider.setTextValueSuffix (" %");
    slider.setColour (juce::Slider::trackColourId, juce::Colour (0xff1f6bff));
    slider.setColour (juce::Slider::thumbColourId, juce::Colour (0xfff2f2f2));
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffc6c6c6));
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    // Set after the range, so the value snaps to a step (52 becomes 50), and silently, so styling
    // does not reach the slider's listeners.
    slider.setValue (value, juce::dontSendNotification);
}

void styleRowLabel (juce::Label& label)
{
    label.setFont (displayFont (9.5f, 0.14f));
    label.setColour (juce::Label::textColourId, juce::Colour (0xff858585));
}

void styleTitle (juce::Label& label)
{
    label.setFont (displayFont (13.0f, 0.12f));
    label.setColour (juce::Label::textColourId, juce::Colour (0xfff2f2f2));
}

void styleHint (juce::Label& label, const juce::String& text)
{
    label.setFont (regularFont (12.0f));
    label.setJustificationType (juce::Justification::topLeft);
    showOutcome (label, {}, text);
}

void showOutcome (juce::Label& label, const juce::String& warning, const juce::String& hint)
{
    label.setText (warning.isNotEmpty() ? warning : hint, juce::dontSendNotification);
    // The colour is set on each call, so a success after a warning turns the label grey again.
    label.setColour (juce::Label::textColourId, juce::Colour (warning.isNotEmpty() ? 0xffff1f1f : 0xff858585));
}

void paintPanel (juce::Graphics& g, int width)
{
    g.fillAll (juce::Colour (0xff161616));
    g.setColour (juce::Colour (0xff1f6bff));
    g.fillRect (0, 30, width, 2);
    g.fillEllipse (10.5f, 11.5f, 7.0f, 7.0f);
}

void layOut (juce::Rectangle<int> bounds, juce::Label& title, const std::vector<std::pair<juce::Label*, juce::Rectangle<int>*>>& rows,
             juce::Component& generate, juce::Label& hint)
{
    const int w = bounds.getWidth(), h = bounds.getHeight();
    // Starting at 24 keeps the text clear of the dot, which paintPanel ends at x 17.5.
    title.setBounds (24, 0, std::max (0, w - 48), std::min (32, h));
    int y = 44;
    for (const auto& [label, control] : rows)
    {
        // Rows are 34 apart: two rows sit at 44 and 78, Generate at 112 and the hint at 152. The
        // control's bounds are only written through the pointer; the caller has to apply them.
        label->setBounds (14, y, 90, 26);
        *control = { 104, y, std::max (0, w - 118), 26 };
        y += 26 + 8;
    }
    generate.setBounds (14, y, std::max (0, w - 28), 34);
    y += 34 + 6;
    hint.setBounds (14, y, std::max (0, w - 28), std::max (0, h - 12 - y));
}
} // namespace kt::ui::generate
