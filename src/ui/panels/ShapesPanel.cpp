/*
 * Gathers style, density and smoothness for a generated rhythm and sends them on through
 * generate::run. The constructor gives the record and the controls their starting values
 * separately, and generate later overwrites the record from the controls. Until then request()
 * returns the record's own starting values, not what the controls show.
 */
#include "ui/panels/ShapesPanel.h"

#include "ui/panels/GeneratePanelParts.h"

#include <cmath>

namespace kt::ui
{
ShapesPanel::ShapesPanel (const juce::String& moduleId, float smooth)
{
    record.sequencer = moduleId;
    record.style = 0;
    record.density = 0.6f;
    record.smoothness = 0.15f;
    hint = "Each Generate replaces the last one. Ctrl+Z: back to the steps before.";
    title.setText ("GENERATE A RHYTHM", juce::dontSendNotification);
    generate::styleTitle (title);

    const auto& styles = changes::shapesStyleName();
    for (int i = 0; i < styles.size(); ++i)
        styleBox.addItem (styles[i], i + 1);
    // Id 2 is the second style; generate stores it as index 1.
    styleBox.setSelectedId (2, juce::dontSendNotification);
    styleBox.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff1c1c1c));
    generateButton.getProperties().set ("tint", (juce::int64) 0xff1f6bff);
    generateButton.getProperties().set ("strong", true);

    generate::styleSlider (density, 60.0);
    // Snaps the setting to the nearest 5 percent, then limits it: 0.33 gives 6.6, rounds to 7 and
    // shows 35, while 1.2 gives 120 and shows 100. A NaN or infinite setting opens at 0, because
    // limiting cannot turn a NaN into a number.
    const double smoothPercent = std::isfinite (smooth) ? juce::jlimit (0.0, 100.0, std::round ((double) smooth * 20.0) * 5.0) : 0.0;
    generate::styleSlider (smoothness, smoothPercent);
    const juce::String densityTip = "How many steps play: 0 % keeps the beats only, 100 % plays every step.";
    const juce::String smoothTip = "Softens the edges between the steps: 0 % = sharp, clicky cuts; higher = rounder.";
    density.setTooltip (densityTip);
    densityLabel.setTooltip (densityTip);
    smoothness.setTooltip (smoothTip);
    smoothLabel.setTooltip (smoothTip);
    for (auto* l : { &styleLabel, &densityLabel, &smoothLabel })
        generate::styleRowLabel (*l);
    generate::styleHint (hintLabel, hint);
    generateButton.onClick = [this] { generate(); };

    for (auto* c : std::initializer_list<juce::Component*> { &title, &hintLabel, &styleLabel, &densityLabel, &smoothLabel, &styleBox,
                                                             &generateButton, &density, &smoothness })
        addAndMakeVisible (c);
    setSize (330, 222);
}

ShapesPanel::~ShapesPanel() = default;

void ShapesPanel::generate()
{
    // Combo ids start at 1 and the record's style at 0, hence the subtraction.
    record.style = styleBox.getSelectedId() - 1;
    // Both sliders run in percent while the record holds fractions: 60 becomes 0.6.
    record.density = (float) (density.getValue() / 100.0);
    record.smoothness = (float) (smoothness.getValue() / 100.0);
    generate::run (onGenerate, record, lastGenerated, hintLabel, hint);
}

void ShapesPanel::paint (juce::Graphics& g) { generate::paintPanel (g, getWidth()); }

void ShapesPanel::resized()
{
    // layOut fills these through the pointers paired with the labels, so they are empty until it
    // returns and the controls can be placed only afterwards.
    juce::Rectangle<int> style, dens, smooth;
    generate::layOut (getLocalBounds(), title, { { &styleLabel, &style }, { &densityLabel, &dens }, { &smoothLabel, &smooth } }, generateButton,
                      hintLabel);
    styleBox.setBounds (style);
    density.setBounds (dens);
    smoothness.setBounds (smooth);
}
} // namespace kt::ui
