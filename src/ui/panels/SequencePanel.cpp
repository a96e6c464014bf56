/*
 * Collects the settings of a note sequence from two combo boxes, a pair of range buttons and a
 * slider. The constructor fills and styles the controls; generate copies their state into the
 * record and passes it with onGenerate to generate::run. The record's scale, style, range and root
 * share therefore follow the controls only when generate runs, not while the user changes them.
 */
#include "ui/panels/SequencePanel.h"

#include "patch/DisplayNames.h"
#include "patch/ModuleDesc.h"
#include "ui/panels/GeneratePanelParts.h"

namespace kt::ui
{
namespace
{
// A combo box id, not a style index: ids start at 1, so this is the fourth style, which the record
// holds as 3.
constexpr int melodic = 4;
double rootDefault (int styleId) { return styleId == melodic ? 10.0 : 25.0; }
} // namespace

SequencePanel::SequencePanel (const juce::String& moduleId, int scale)
{
    record.sequencer = moduleId;
    hint = "Writes the notes. Each Generate replaces the last one; Ctrl+Z: back to the notes before.";
    title.setText ("GENERATE A SEQUENCE", juce::dontSendNotification);
    generate::styleTitle (title);

    const auto& names = scaleNames();
    // Entry 0 is left out because JUCE keeps id 0 for "nothing selected". Each id is thus the
    // scale's own index and goes into the record unchanged.
    for (int i = 1; i < names.size() && i <= 11; ++i)
        scaleBox.addItem (choiceLabel (names[i]), i);
    // A value outside 1..11 has no item to select, so 0 or 12 both open on id 2.
    scaleBox.setSelectedId (scale < 1 || scale > 11 ? 2 : scale, juce::dontSendNotification);
    const auto& styles = changes::sequenceStyleNames();
    for (int i = 0; i < styles.size(); ++i)
        styleBox.addItem (styles[i], i + 1);
    styleBox.setSelectedId (melodic, juce::dontSendNotification);
    // Choosing a style replaces a share the user has set: 10 for melodic, 25 for the others.
    styleBox.onChange = [this] { rootShare.setValue (rootDefault (styleBox.getSelectedId()), juce::dontSendNotification); };
    for (auto* box : { &scaleBox, &styleBox })
        box->setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff1c1c1c));

    // The cast picks a property type that can hold the colour: 0xff1f6bff is larger than a signed
    // 32-bit integer allows.
    for (auto* b : { &narrow, &wide, &generateButton })
        b->getProperties().set ("tint", (juce::int64) 0xff1f6bff);
    generateButton.getProperties().set ("strong", true);
    for (auto* b : { &narrow, &wide })
    {
        // Toggling together with a shared radio group makes the two buttons exclude each other, so
        // generate needs to read only narrow.
        b->setClickingTogglesState (true);
        b->setRadioGroupId (1);
        b->getProperties().set ("tech", true);
    }
    narrow.setConnectedEdges (juce::Button::ConnectedOnRight);
    wide.setConnectedEdges (juce::Button::ConnectedOnLeft);
    wide.setToggleState (true, juce::dontSendNotification);

    generate::styleSlider (rootShare, rootDefault (styleBox.getSelectedId()));
    const juce::String rootTip = "The share of the 16 steps on the note played (0), the strong beats first; Melodic starts with the first and the last step. 25 % puts it on the 4 beats, 100 % on every step.";
    rootShare.setTooltip (rootTip);
    rootLabel.setTooltip (rootTip);
    const juce::String rangeTip = "How far the notes may go from the note played: 7 semitones (a fifth) or 12 (an octave) either side. Rolling bass, Acid and Arp stay at and above it.";
    for (auto* c : std::initializer_list<juce::SettableTooltipClient*> { &narrow, &wide, &rangeLabel })
        c->setTooltip (rangeTip);
    for (auto* l : { &scaleLabel, &styleLabel, &rangeLabel, &rootLabel })
        generate::styleRowLabel (*l);
    generate::styleHint (hintLabel, hint);
    generateButton.onClick = [this] { generate(); };

    for (auto* c : std::initializer_list<juce::Component*> { &title, &hintLabel, &scaleLabel, &styleLabel, &rangeLabel, &rootLabel,
                                                             &scaleBox, &styleBox, &narrow, &wide, &generateButton, &rootShare })
        addAndMakeVisible (c);
    setSize (330, 284);
}

SequencePanel::~SequencePanel() = default;

void SequencePanel::generate()
{
    record.scale = scaleBox.getSelectedId();
    // Back from id to index: the melodic id 4 becomes 3.
    record.style = styleBox.getSelectedId() - 1;
    record.range = narrow.getToggleState() ? 7 : 12;
    // The slider counts in percent and the record in fractions, so 25 becomes 0.25.
    record.rootShare = (float) (rootShare.getValue() / 100.0);
    generate::run (onGenerate, record, lastGenerated, hintLabel, hint);
}

void SequencePanel::paint (juce::Graphics& g) { generate::paintPanel (g, getWidth()); }

void SequencePanel::resized()
{
    juce::Rectangle<int> scale, style, range, root;
    generate::layOut (getLocalBounds(), title, { { &scaleLabel, &scale }, { &styleLabel, &style }, { &rangeLabel, &range }, { &rootLabel, &root } },
                      generateButton, hintLabel);
    scaleBox.setBounds (scale);
    styleBox.setBounds (style);
    // removeFromLeft also cuts the piece off range, so wide gets exactly what remains: a row 101
    // wide splits into 50 and 51.
    narrow.setBounds (range.removeFromLeft (range.getWidth() / 2));
    wide.setBounds (range);
    rootShare.setBounds (root);
}
} // namespace kt::ui
