/*
 * Builds, fills and draws a strip of playing controls. An edit to a voice or arpeggiator control
 * goes to commit, which posts a key and a value to the owner's hooks; values come back through
 * showPatch, which sets the controls without notification, so showing a patch does not echo as an
 * edit. The dials are kept in one list in the order they were added, and that position is shared
 * by the gesture stamps, the layout's rectangles and knobValue. The keyboard fields are plain
 * data: set them first, then call showKeys.
 */
#include "ui/panels/PlayingBar.h"

#include "patch/TempoDivisions.h"
#include "ui/look/Palette.h"
#include "ui/look/TextLayouts.h"
#include "ui/look/Typefaces.h"
#include "ui/panels/ControlLayouts.h"

#include <cmath>

namespace kt::editorparts
{
namespace
{
constexpr float dimmedAlpha = 0.35f;
const juce::String sixteenth = "1/16";

// Captions are ASCII; their upper case must not follow the user's locale.
juce::String asciiUpper (const juce::String& text)
{
    juce::String out;
    for (auto c : text)
        out += juce::String::charToString (c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
    return out;
}

juce::String wholeText (double v)
{
    return juce::String (juce::roundToInt (v));
}
} // namespace

PlayingBar::PlayingBar()
{
    setName ("playingBar");
    setComponentID ("playingBar");

    // JUCE keeps item id 0 for "nothing selected", so the ids start at 1. The rest of the class
    // works with the item index, which starts at 0.
    voiceMode.addItemList ({ "Poly", "Mono", "Legato" }, 1);
    voiceMode.setTooltip ("Poly: chords. Mono: one note at a time, each note restarts the sound. Legato: one note, "
                          "overlapping notes slide without restarting (bass and lead lines).");
    voiceMode.onChange = [this] {
        static const char* modes[] = { "poly", "mono", "legato" };
        const int index = voiceMode.getSelectedItemIndex();
        // The index is -1 while nothing is selected, so the bounds check guards the table. Index 1
        // commits "mode" with "mono".
        if (index >= 0 && index < 3)
            commit ("mode", modes[index]);
    };
    addAndMakeVisible (voiceMode);

    // The order of the add calls fixes each dial's index: 0 to 4 here, then 5 to 8 for the
    // arpeggiator. showPatch fills voiceKnobs by position, and setGlideRange relies on Glide being
    // voiceKnobs[1].
    add (voiceKnobs[0], "Voices", "polyphony", "How many notes can sound at once.", { 1.0, 16.0, 1.0 }, true);
    add (voiceKnobs[1], "Glide", "glide_ms",
         "Time to slide from one note to the next (0 = no slide). In legato mode, only overlapping notes slide.",
         { 0.0, 2000.0 }, false);
    add (voiceKnobs[2], "Bend", "bend_range", "How far the pitch wheel bends, in semitones.", { 0.0, 24.0, 1.0 }, true);
    add (voiceKnobs[3], "Spread", "spread", "Pans the voices apart in the stereo field (width for pads and chords).",
         { 0.0, 1.0 }, false);
    add (voiceKnobs[4], "Drift", "drift",
         "Each note tunes every oscillator a little differently, up to this many cents: played rather than mechanical, "
         "as on an analog synth (0 = off).",
         { 0.0, 25.0, 0.5 }, false);

    arpOn.setTooltip ("Arpeggiator: the held notes are played one after the other, in time with the tempo, instead of "
                      "together. Hold a chord to hear the pattern.");
    arpOn.onClick = [this] { commit ("arp.on", arpOn.getToggleState()); };
    addAndMakeVisible (arpOn);
    arpMode.addItemList ({ "Up", "Down", "Up & down", "Random", "As played", "Chord" }, 1);
    arpMode.setTooltip ("Order of the notes: up, down, up and down, random, as played, or chord = all the held notes "
                        "together on every step.");
    arpMode.onChange = [this] {
        if (arpMode.getSelectedItemIndex() >= 0)
            commit ("arp.mode", arpMode.getSelectedItemIndex());
    };
    addAndMakeVisible (arpMode);

    // Set before the first showArp below, because setKnob mirrors the value when this flag is on.
    arpKnobs[0].reversed = true;
    add (arpKnobs[0], "Rate", "arp.division", "How fast the steps go, against the tempo: faster to the right.",
         { 0.0, (double) (divisionNames().size() - 1), 1.0 }, true);
    add (arpKnobs[1], "Octaves", "arp.octaves", "How many octaves the pattern climbs before it starts again.",
         { 1.0, 4.0, 1.0 }, true);
    add (arpKnobs[2], "Gate", "arp.gate", "Length of each note, as a share of the step: short = staccato.", { 0.05, 1.0 },
         false);
    add (arpKnobs[3], "Swing", "arp.swing",
         "Delays every second step: a long-short, shuffled rhythm. 50 % is straight, 67 % a triplet feel.", { 0.0, 0.5 },
         false);
    // Starts the arpeggiator in its off state at a 1/16 rate. This has to follow the add calls,
    // since mirroring the rate needs the slider's minimum and maximum. Mode -1 leaves the order
    // box untouched.
    showArp (false, -1, divisionIndex (sixteenth), 1.0, 0.5, 0.0);

    holdButton.setTooltip ("Hold: notes keep playing after you let go of the keys. Play new keys to replace them, turn "
                           "Hold off to stop them.");
    // JUCE has already flipped the toggle when onClick runs, so the hook receives the new state.
    // The hook may be left unset.
    holdButton.onClick = [this] {
        if (onHold)
            onHold (holdButton.getToggleState());
    };
    keysButton.onClick = [this] {
        if (onKeys)
            onKeys (keysButton.getToggleState());
    };
    pianoButton.setTooltip ("On-screen piano: show or hide it.");
    // The title is the name that screen readers announce.
    pianoButton.setTitle ("On-screen piano");
    pianoButton.getProperties().set ("icon", "piano");
    pianoButton.onClick = [this] {
        if (onPiano)
            onPiano (pianoButton.getToggleState());
    };
    // fromUTF8 is needed because the arrows (U+2039 and U+203A) lie outside ASCII, which is what
    // the plain char constructor expects.
    octaveDown.setButtonText (juce::String::fromUTF8 ("\xe2\x80\xb9"));
    octaveUp.setButtonText (juce::String::fromUTF8 ("\xe2\x80\xba"));
    for (auto* button : { &octaveDown, &octaveUp })
    {
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
        button->setColour (juce::TextButton::textColourOffId, juce::Colour (ui::palette::dim));
        button->getProperties().set ("flat", true);
    }
    octaveDown.onClick = [this] {
        if (onOctave)
            onOctave (-1);
    };
    octaveUp.onClick = [this] {
        if (onOctave)
            onOctave (1);
    };
    for (juce::Component* c : std::initializer_list<juce::Component*> { &holdButton, &keysButton, &pianoButton, &octaveDown, &octaveUp })
        addAndMakeVisible (c);
    // Keep this loop last: it reaches just the children that have been added by now, so a control
    // added after it would keep its default focus behaviour.
    for (auto* child : getChildren())
        child->setWantsKeyboardFocus (false);
}

// Sets up one dial and gives it the next free index. The list holds pointers to the knobs in the
// member arrays, which stay in place for the bar's lifetime. begunIn has knobCount slots, so
// adding another dial means raising that constant too.
void PlayingBar::add (Knob& k, const juce::String& label, const juce::String& key, const juce::String& help,
                      juce::NormalisableRange<double> range, bool integer)
{
    k.label = label;
    k.key = key;
    k.integer = integer;
    k.slider.setNormalisableRange (range);
    k.slider.setTooltip (help);
    k.slider.valueColour = juce::Colour (ui::palette::accent);
    const int index = (int) knobs.size();
    // Stamps the gesture with the current generation. If it begins at 4 and abandonGestures then
    // raises the count to 5, onEnd sees 4 against 5 and commits nothing.
    k.slider.edit.onBegin = [this, index] { begunIn[(size_t) index] = generation; };
    // The bar paints the value text itself, so it must repaint while the dial moves. The commit
    // waits for onEnd, giving one per gesture.
    k.slider.edit.onChange = [this] (float) { repaint(); };
    k.slider.edit.onEnd = [this, index] (float) {
        if (begunIn[(size_t) index] == generation)
            commit (knobs[(size_t) index]->key, knobValue (index));
    };
    addAndMakeVisible (k.slider);
    knobs.push_back (&k);
}

void PlayingBar::setGlideRange (juce::NormalisableRange<double> range)
{
    auto& glide = voiceKnobs[1].slider;
    // The value is read before the range changes and put back without notification, so the dial
    // keeps its position in milliseconds, not its angle.
    const double v = glide.getValue();
    glide.setNormalisableRange (range);
    glide.setValue (v, juce::dontSendNotification);
}

juce::var PlayingBar::knobValue (int index) const
{
    const auto& k = *knobs[(size_t) index];
    // A reversed dial is mirrored within its range. With a range of 0 to 10, a slider at 7 means
    // 3; applying the same formula again gives 7 back, which is why setKnob can use it too.
    const double v = k.reversed ? k.slider.getMinimum() + k.slider.getMaximum() - k.slider.getValue() : k.slider.getValue();
    // The type of the var matters to the receiver: integer dials give an int, the others a double.
    // 0.12345 becomes 123 thousandths, so 0.123.
    if (k.integer)
        return juce::roundToInt (v);
    return (double) std::round (v * 1000.0) / 1000.0;
}

void PlayingBar::setKnob (Knob& k, double value)
{
    // The mirror reads the slider's limits, so the range must be set before any value is shown.
    k.slider.setValue (k.reversed ? k.slider.getMinimum() + k.slider.getMaximum() - value : value, juce::dontSendNotification);
}

void PlayingBar::commit (const juce::String& key, const juce::var& value)
{
    // The lambda holds a weak reference and its own copies of key and value, so it depends on
    // nothing from this call. The hooks are looked up on delivery, not when the change is posted.
    juce::WeakReference<PlayingBar> bar (this);
    juce::MessageManager::callAsync ([bar, key, value] {
        if (bar == nullptr)
            return;
        // "arp.octaves" reaches onArp as "octaves", while "spread" reaches onVoice unchanged.
        if (key.startsWith ("arp."))
        {
            if (bar->onArp)
                bar->onArp (key.fromFirstOccurrenceOf (".", false, false), value);
        }
        else if (bar->onVoice)
            bar->onVoice (key, value);
    });
}

void PlayingBar::showArp (bool on, int mode, double division, double octaves, double gate, double swing)
{
    arpOn.setToggleState (on, juce::dontSendNotification);
    // A negative mode means there is none to show, so the box keeps its last selection.
    if (mode >= 0)
        arpMode.setSelectedItemIndex (mode, juce::dontSendNotification);
    // Same order as the add calls for arpKnobs.
    const double values[4] = { division, octaves, gate, swing };
    for (int i = 0; i < 4; ++i)
        setKnob (arpKnobs[(size_t) i], values[i]);
    // arpOn is left out of this list: it must stay usable while the arpeggiator is off, being the
    // control that turns it on.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &arpMode, &arpKnobs[0].slider, &arpKnobs[1].slider,
                                                                        &arpKnobs[2].slider, &arpKnobs[3].slider })
    {
        c->setEnabled (on);
        c->setAlpha (on ? 1.0f : dimmedAlpha);
    }
}

void PlayingBar::showPatch (const Shown& v)
{
    voiceMode.setSelectedItemIndex (v.mode, juce::dontSendNotification);
    const double voice[5] = { v.polyphony, v.glideMs, v.bendRange, v.spread, v.drift };
    for (int i = 0; i < 5; ++i)
        setKnob (voiceKnobs[(size_t) i], voice[i]);
    // Voice count and stereo spread concern several voices at once, so their dials are disabled in
    // mono and legato.
    polyMode = v.mode == 0;
    for (auto* c : { &voiceKnobs[0].slider, &voiceKnobs[3].slider })
    {
        c->setEnabled (polyMode);
        c->setAlpha (polyMode ? 1.0f : dimmedAlpha);
    }
    // Without an arpeggiator the dials fall back to the constructor's resting values, so nothing
    // from the previous patch stays on show.
    if (v.loaded && v.hasArp)
        showArp (true, v.arpMode, v.division, v.octaves, v.gate, v.swing);
    else
        showArp (false, -1, divisionIndex (sixteenth), 1.0, 0.5, 0.0);
    repaint();
    setEnabled (v.loaded);
}

void PlayingBar::showKeys()
{
    holdButton.setToggleState (hold, juce::dontSendNotification);
    keysButton.setToggleState (computerKeys, juce::dontSendNotification);
    pianoButton.setToggleState (piano, juce::dontSendNotification);
    // Integer division drops the note within the octave: 48 gives 48 / 12 - 1 = 3, so "C3", and 50
    // gives the same text.
    octaveText = "C" + juce::String (baseNote / 12 - 1);
    // Only the opacity changes here; the buttons stay enabled and still call onOctave.
    for (auto* button : { &octaveDown, &octaveUp })
        button->setAlpha (computerKeys ? 1.0f : dimmedAlpha);
    repaint();
}

void PlayingBar::setKeyboardHelp (const juce::String& keysHelp, const juce::String& octaveHelp)
{
    keysButton.setTooltip (keysHelp);
    octaveDown.setTooltip (octaveHelp);
    octaveUp.setTooltip (octaveHelp);
}

juce::String PlayingBar::valueText (const juce::String& key, double v)
{
    if (key == "polyphony")
        return wholeText (v);
    // The switch comes at 999.5 because that value would round to "1000 ms"; it reads "1.00 s"
    // instead.
    if (key == "glide_ms")
        return v < 999.5 ? wholeText (v) + " ms" : juce::String (v / 1000.0, 2) + " s";
    if (key == "bend_range")
        return juce::String::fromUTF8 ("\xc2\xb1") + wholeText (v) + " st";
    // Closes the gap before the T and D suffixes and drops the plural to save width: "1/8 T" would
    // read "1/8T".
    if (key == "arp.division")
        return divisionNames()[juce::roundToInt (v)].replace (" T", "T").replace (" D", "D").replace (" bars", " bar");
    if (key == "arp.octaves")
        return wholeText (v) + " oct";
    if (key == "arp.gate")
        return wholeText (100.0 * v) + " %";
    // The stored value runs from 0 to 0.5, but the text gives the long step's share of the pair:
    // 0.34 gives 50 * 0.34 + 50 = 67 %.
    if (key == "arp.swing")
        return v < 0.005 ? juce::String ("Off") : wholeText (50.0 * v + 50.0) + " %";
    if (key == "drift")
    {
        // Half steps need a decimal. From 10 up the space goes, to keep the text short: "7.5 ct"
        // but "12.5ct".
        if (std::abs (v - std::round (v)) > 0.01)
            return juce::String (v, 1) + (v < 10.0 ? " ct" : "ct");
        return wholeText (v) + " ct";
    }
    // Of the bar's own dials, Spread alone gets here, shown as "0.25".
    return juce::String (v, 2);
}

void PlayingBar::resized()
{
    // The layout's dials and texts are matched to the knobs by index, so it must list them in the
    // order of the add calls. Rectangles without a child component are stored for paint.
    const auto p = playingBarLayout (getLocalBounds());
    voiceMode.setBounds (p.voiceMode);
    arpOn.setBounds (p.arpOn);
    arpMode.setBounds (p.arpMode);
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        knobs[i]->slider.setBounds (p.dials[i]);
        knobs[i]->textArea = p.texts[i];
    }
    voiceDivider = p.voiceDivider;
    keysDivider = p.keysDivider;
    keysCaption = p.keysCaption;
    octaveArea = p.octaveArea;
    octaveDown.setBounds (p.octaveDown);
    octaveUp.setBounds (p.octaveUp);
    pianoButton.setBounds (p.piano);
    keysButton.setBounds (p.keys);
    holdButton.setBounds (p.hold);
}

void PlayingBar::paint (juce::Graphics& g)
{
    using namespace ui;
    g.setColour (juce::Colour (palette::accent));
    g.setFont (displayFont (13.0f, 0.12f));
    ui::drawText (g, "PLAYING", juce::Rectangle<int> (0, 0, 78, getHeight()), juce::Justification::centredLeft, false);
    g.setColour (juce::Colour (palette::outline));
    g.fillRect (voiceDivider);
    g.fillRect (keysDivider);
    g.setColour (juce::Colour (palette::dim));
    g.setFont (displayFont (10.0f, 0.16f));
    ui::drawText (g, "KEYS", keysCaption, juce::Justification::centredLeft, false);

    const auto octave = octaveArea.toFloat();
    g.setColour (juce::Colour (palette::surface));
    g.fillRoundedRectangle (octave, 3.0f);
    g.setColour (juce::Colour (palette::outline));
    g.drawRoundedRectangle (octave.reduced (0.5f), 3.0f, 1.0f);
    g.setColour (juce::Colour (keysButton.getToggleState() ? palette::text : palette::dim));
    g.setFont (monoFont (11.5f));
    ui::drawText (g, octaveText, octaveArea.reduced (16, 0), juce::Justification::centred, false);

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const auto& k = *knobs[i];
        // isEnabled is also false while a parent is disabled, so the captions dim for the whole
        // bar when showPatch has no loaded patch.
        const bool on = k.slider.isEnabled();
        // A copy, because removeFromTop cuts the rectangle it is called on: the caption takes the
        // top half and what is left holds the value.
        auto area = k.textArea;
        const auto top = area.removeFromTop (area.getHeight() / 2);
        g.setColour (juce::Colour (palette::dim).withAlpha (on ? 1.0f : 0.5f));
        g.setFont (displayFont (11.0f, 0.04f));
        ui::drawFittedText (g, asciiUpper (k.label), g.getCurrentFont(), top, juce::Justification::bottomLeft, 1, 0.85f);
        g.setColour (juce::Colour (on ? palette::text : palette::dim));
        g.setFont (monoFont (11.5f));
        // Reading through knobValue undoes the mirroring and applies the same rounding as a
        // commit, so the text agrees with what would be sent.
        const auto value = knobValue ((int) i);
        ui::drawText (g, valueText (k.key, (double) value), area, juce::Justification::topLeft, false);
    }
}
} // namespace kt::editorparts
