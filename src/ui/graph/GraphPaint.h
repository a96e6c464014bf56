#pragma once

#include "ui/graph/GraphCanvas.h"
#include "ui/look/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

// The drawing helpers the canvas painters share, and the rules behind the pictures as plain
// functions (so that each rule can be checked without drawing).
namespace kt::ui
{
// The first and the last point of a cable's path (where its plugs sit), without walking it.
juce::Point<float> pathStart (const juce::Path& path);
juce::Point<float> pathEnd (const juce::Path& path);

// The output port of a modulator, player or expression source: a triangle pointing right
// centred near c, larger when hovered or dragged, filled in the colour when in use.
void drawOutputArrow (juce::Graphics& g, juce::Colour colour, bool large, bool filled, juce::Point<float> c);

// Fills r with the editor's chip corner (2.5) in the current colour.
void fillRounded (juce::Graphics& g, juce::Rectangle<float> r);

// A faded layer over part of a drawing, clipped to an area, closed and composited however the
// drawing inside it ends.
class FadedLayer
{
public:
    FadedLayer (juce::Graphics& g, juce::Rectangle<int> clip, float opacity) : graphics (g)
    {
        graphics.saveState();
        graphics.reduceClipRegion (clip);
        graphics.beginTransparencyLayer (opacity);
    }
    ~FadedLayer()
    {
        graphics.endTransparencyLayer();
        graphics.restoreState();
    }
    FadedLayer (const FadedLayer&) = delete;
    FadedLayer& operator= (const FadedLayer&) = delete;

private:
    juce::Graphics& graphics;
};

// How many cycles the LFO picture shows for a fade-in of so many ms over a period: one without
// a fade, else the fade's cycles rounded up and one more, 2..8.
int lfoCyclesShown (double fadeMs, double periodMs);
// The period the LFO picture draws, in ms: synced, the division's beats at 120 beats a minute;
// free, 1000 / rate (the rate held to at least 0.01 Hz).
double lfoPeriodMs (bool sync, int division, float rate);

// Where a change chip goes: moved up above every placed chip it would touch (2 units apart),
// one chip height and gap (19) above the one it met.
juce::Rectangle<float> placeChangeChip (juce::Rectangle<float> chip, const std::vector<juce::Rectangle<float>>& placed);

// The canvas's colours under the names its painters use; every one is a palette colour.
namespace canvasColours
{
inline constexpr uint32_t background = palette::argb::canvas;
inline constexpr uint32_t grid = palette::argb::canvasGrid;
inline constexpr uint32_t hole = palette::argb::hole;
inline constexpr uint32_t body = palette::argb::calloutFill;
inline constexpr uint32_t button = palette::argb::surface;
inline constexpr uint32_t frame = palette::argb::frame;
inline constexpr uint32_t rule = palette::argb::outline;
inline constexpr uint32_t edge = palette::argb::edge;
inline constexpr uint32_t dim = palette::argb::dim;
inline constexpr uint32_t soft = palette::argb::chipText;
inline constexpr uint32_t builtin = palette::argb::builtin;
inline constexpr uint32_t text = palette::argb::text;
inline constexpr uint32_t accent = palette::argb::accent;
inline constexpr uint32_t macro = palette::argb::macro;
inline constexpr uint32_t other = palette::argb::blue;
inline constexpr uint32_t onAccent = palette::argb::onAccent;
inline constexpr uint32_t red = palette::argb::red;
inline constexpr uint32_t veil = palette::argb::veil;
} // namespace canvasColours

// The colour of a node: its kind's role colour.
juce::Colour nodeColour (const GraphCanvas::Node& node);

// The source colour of a modulation: the node colour of a voice module shown as a node, the
// macro red, the light grey of a built-in source, else blue.
juce::Colour modulationSourceColour (const GraphModel& model, const juce::String& source);

// A node colour brightened by 0.25 (each channel v becomes 255 - (255 - v) / 1.25): the accent
// of a node's previews.
juce::Colour previewAccent (juce::Colour colour);

// Whether a value reads as changed from the patch as loaded: more than max(|loaded|, 1) x 1e-4 off.
bool differsFromLoaded (float value, float loaded);

// How a node stands to the selection (its ring and its dimming).
struct NodeEmphasis
{
    bool focus = false;   // the node is the selection
    bool related = false; // a selected macro moves one of its knobs
    bool dimmed = false;
    bool outputInUse = false; // a modulator whose output feeds a cable or a modulation
};
NodeEmphasis nodeEmphasis (const GraphCanvas& canvas, int nodeIndex);

// A knob is dimmed when the module's mode makes the parameter irrelevant.
bool isParamInactive (const PatchModule& module, int param);
// The stored value of the named parameter rounded to the nearest whole number; -1 when the kind
// has no such parameter.
int storedIntParam (const PatchModule& module, const juce::String& paramId);

// The size factor of the change tags: 1 / zoom, kept to 0.8333333 .. 2.857143.
float changeTagFactor (float zoom);

// The compressor picture's transfer curve: output level in dB for an input level, with a 6 dB
// soft knee around the threshold.
float compressorOutputDb (float inputDb, float thresholdDb, float ratio);

// Labels of the previews.
juce::String noteName (int midiNote);          // sharps and octave, 60 = C4
juce::String scopeWindowLabel (bool cyclesMode, float cycles, float timeMs, float noteHz);
juce::String resonatorLabel (float model);      // "GUITAR BODY · fixed"
juce::String pitchLabel (float hz);             // "A4 · 440 Hz", "D#6 · 1.23 kHz"
juce::String monoBelowLabel (float index);      // "Off", "120 Hz"
juce::String chipKnobValueText (const GraphModel::ChipKnob& knob);
// "FRAME 17 / 64" for a wavetable position.
juce::String frameLabel (float position);

// The chip button of the source, filter, EQ and shapes controls.
void drawChipButton (juce::Graphics& g, const juce::String& text, const juce::Font& font, bool on, bool hover,
                     juce::Colour onColour, juce::Rectangle<float> r, float alpha);
// The snapshot slot of an effect node (index in its chain, sends from 16 + 8 x send), or of a
// voice node (its module index); the scope ring key (voice index, or 1000 + effect slot).
int displaySlotOf (const GraphCanvas::Node& node);
int scopeKeyOf (const GraphCanvas::Node& node);
// The processor's sample rate for pictures (48000 when it reads 0 or less).
double pictureRate (const EditorHost& host);
} // namespace kt::ui
