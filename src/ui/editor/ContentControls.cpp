// The playing bar, the meters, the tempo box and the computer keys: their hooks and what the
// content shows in them.
#include "ui/editor/Content.h"

#include "plugin/MarlinProcessor.h"
#include "ui/graph/GraphEdits.h"
#include "ui/graph/GraphHelpers.h"

namespace kt
{
namespace
{
const PatchModule* lastArpeggiator (const Patch& patch)
{
    const PatchModule* found = nullptr;
    for (const auto& m : patch.modules)
        if (m.type == "arp")
            found = &m;
    return found;
}

// Sets one parameter of the module with this id; a choice arrives as its index and is stored by
// name, as patch files write it.
ui::PatchChange setArpParameter (const juce::String& id, const ParamDesc& param, const juce::var& value)
{
    const juce::var stored = param.kind == Choice ? juce::var (param.choices[(int) value]) : value;
    return [id, key = param.id, stored] (juce::var& document) {
        if (auto* modules = document.getProperty ("modules", {}).getArray())
            for (auto& module : *modules)
                if (module.getProperty ("id", {}).toString() == id)
                {
                    auto params = module.getProperty ("params", {});
                    if (! params.isObject())
                    {
                        params = juce::var (new juce::DynamicObject());
                        module.getDynamicObject()->setProperty ("params", params);
                    }
                    params.getDynamicObject()->setProperty (key, stored);
                }
        return juce::String();
    };
}
} // namespace

void MarlinEditor::Content::wireControls()
{
    playingBar.onKeys = [this] (bool on) { setComputerKeys (on); };
    playingBar.onOctave = [this] (int step) { shiftOctave (step); };
    playingBar.onVoice = [this] (const juce::String& key, const juce::var& value) {
        editPatch ([key, value] (juce::var& document) {
            setVoiceValue (document, key, value);
            return juce::String();
        });
    };
    playingBar.onArp = [this] (const juce::String& key, const juce::var& value) { arpChange (key, value); };
    auto glide = makeNumberParam ("glide_ms", "ms", {}, 0.0f, 2000.0f, 0.0f);
    glide.scale = 1;
    glide.logOffset = 10.0f;
    playingBar.setGlideRange (ui::paramRange (glide));
    ui::keys::keyboardHelpText (playingBar, (int) ui::keys::Layout::qwerty);
    computerKeys.setEnabled (processor.viewSettings().computerKeys());
}

void MarlinEditor::Content::arpChange (const juce::String& key, const juce::var& value)
{
    const auto* arp = lastArpeggiator (host.currentPatch().patch);
    if (key == "on")
    {
        if ((bool) value && arp == nullptr)
        {
            if (const auto* desc = findModuleDesc ("arp", 0))
                editPatch (ui::changes::addModuleAt (*desc, false, -1, {}));
        }
        else if (! (bool) value && arp != nullptr)
            editPatch (ui::changes::removeModuleById (arp->id));
        return;
    }
    if (arp == nullptr || arp->desc == nullptr)
        return;
    const int index = arp->desc->paramIndex (key);
    if (index >= 0)
        editPatch (setArpParameter (arp->id, arp->desc->params[(size_t) index], value));
}

void MarlinEditor::Content::showPlayingValues()
{
    const auto& state = host.currentPatch();
    editorparts::PlayingBar::Shown v;
    v.loaded = state.loaded;
    const auto& voice = state.patch.voice;
    v.mode = voice.mode;
    v.polyphony = voice.polyphony;
    v.glideMs = voice.glideMs;
    v.bendRange = voice.bendRange;
    v.spread = voice.spread;
    v.drift = voice.drift;
    if (const auto* arp = lastArpeggiator (state.patch); arp != nullptr && arp->desc != nullptr)
    {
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
