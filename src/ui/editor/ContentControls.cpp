// The playing bar, the meters, the tempo box and the computer keys: their hooks and what the
// content shows in them.
#include "ui/editor/Content.h"

#include "plugin/MarlinProcessor.h"
#include "ui/graph/GraphHelpers.h"

#include <utility>

namespace kt
{
namespace
{
// Null when there is none. With several the last one wins, the same pick as in setArpSetting, so
// the bar shows the arpeggiator whose settings it changes.
const PatchModule* lastArpeggiator (const Patch& patch)
{
    const PatchModule* found = nullptr;
    for (const auto& m : patch.modules)
        if (m.type == "arp")
            found = &m;
    return found;
}
} // namespace

void MarlinEditor::Content::wireControls()
{
    // Built only to describe the glide range, 0 to 2000 ms, to the playing bar; it belongs to no
    // module.
    auto glide = makeNumberParam ("glide_ms", "ms", {}, 0.0f, 2000.0f, 0.0f);
    glide.scale = 1;
    glide.logOffset = 10.0f;
    playingBar.setGlideRange (ui::paramRange (glide));
    ui::keys::keyboardHelpText (playingBar, (int) ui::keys::Layout::qwerty);
    computerKeys.setEnabled (processor.viewSettings().computerKeys());
    // Turning a macro's dial is host automation of its parameter, not a patch edit.
    for (auto& knob : macroKnobs)
        knob->attach (processor.macroParameter (knob->slot));
}

void MarlinEditor::Content::showTempoBox()
{
    tempoBox.showTempo (processor.standaloneTempo());
    tempoBox.onTempo = [this] (double bpm) { setStandaloneTempo (bpm); };
    addAndMakeVisible (tempoBox);
    resized();
}

// Copies the current patch's voice settings, and those of its arpeggiator if it has one, into a
// plain value for the bar.
void MarlinEditor::Content::showPlayingValues()
{
    const auto& state = host.currentPatch();
    // The exchange stores the current count and returns the one seen last time. A difference means
    // a patch was installed in between, and a gesture begun on the old patch must not go on.
    if (std::exchange (playingBarInstalls, host.installCount()) != host.installCount())
        playingBar.abandonGestures();
    editorparts::PlayingBar::Shown v;
    v.loaded = state.loaded;
    const auto& voice = state.patch.voice;
    v.mode = voice.mode;
    v.polyphony = voice.polyphony;
    v.glideMs = voice.glideMs;
    v.bendRange = voice.bendRange;
    v.spread = voice.spread;
    v.drift = voice.drift;
    // Without an arpeggiator, or with one that has no description, the arpeggiator fields keep
    // their defaults.
    if (const auto* arp = lastArpeggiator (state.patch); arp != nullptr && arp->desc != nullptr)
    {
        // Values are stored in the order of the description's parameters, so the id is turned into
        // an index first. An unknown id reads as 0.
        const auto value = [arp] (const char* id) {
            const int i = arp->desc->paramIndex (id);
            return i >= 0 ? (double) arp->values[(size_t) i] : 0.0;
        };
        v.hasArp = true;
        v.arpMode = juce::roundToInt (value ("mode"));
        v.division = value ("division");
        v.octaves = value ("octaves");
        v.gate = value ("gate");
        v.swing = value ("swing");
    }
    playingBar.showPatch (v);
}
} // namespace kt
