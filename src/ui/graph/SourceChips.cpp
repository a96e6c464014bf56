/*
 * Turns presses on a sample or wavetable node's chips into patch changes. A press becomes a
 * category, step, mode or file action, and a sound choice then takes one of two routes. With a
 * file loaded on a sample module, the patch document is edited so the parameter and the file
 * change together; otherwise the parameter is set on the processor after an undo point. Picking a
 * file is asynchronous and edits the document once the dialog closes.
 */
#include "ui/graph/GraphEdits.h"

#include "patch/SourceNames.h"

#include <cmath>
#include <cstdlib>

namespace kt::ui
{
namespace
{
// The built-in sounds come in categories of a fixed size: 8 tables, 15 samples.
constexpr int tablesPerCategory = 8;
constexpr int samplesPerCategory = 15;

// The value of a parameter as the patch document stores it: a choice by its name, a switch as
// true or false, a number as such.
juce::var storedValue (const ParamDesc& p, float v)
{
    // Rounds to the nearest choice and clamps, so 1.6 among three choices stores the third name
    // and 7 does too. A choice parameter with no names falls through and is stored as a number.
    if (p.kind == Choice && ! p.choices.isEmpty())
        return p.choices[juce::jlimit (0, p.choices.size() - 1, (int) std::lround (v))];
    if (p.kind == Toggle)
        return v >= 0.5f;
    return (double) v;
}

// Sets one parameter of module `id` in the document, keeping a value stored with its reason.
void setParamInDocument (juce::var& document, const juce::String& id, const ParamDesc& p, float v)
{
    for (auto* list : moduleLists (document))
    {
        for (auto& element : *list)
        {
            auto* module = element.getDynamicObject();
            if (module == nullptr || element.getProperty ("id", {}).toString() != id)
                continue;
            // A missing or non-object "params" is replaced first, so the pointer fetched below is
            // not null.
            if (! module->getProperty ("params").isObject())
                module->setProperty ("params", juce::var (new juce::DynamicObject()));
            auto* params = module->getProperty ("params").getDynamicObject();
            const juce::Identifier key (p.id);
            // A value may be an object that holds more than the number; replacing just its "value"
            // property keeps the rest.
            if (auto* withWhy = params->getProperty (key).getDynamicObject())
                withWhy->setProperty ("value", storedValue (p, v));
            else
                params->setProperty (key, storedValue (p, v));
            // Stops at the first module with this id; if none matches, the document stays as it
            // was.
            return;
        }
    }
}

juce::File musicFolder()
{
    // A relative or empty path is ignored in favour of Music in the home directory.
    const char* xdg = std::getenv ("XDG_MUSIC_DIR");
    if (xdg != nullptr && *xdg != 0 && juce::File::isAbsolutePath (xdg))
        return juce::File (xdg);
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Music");
}
} // namespace

const char* const GraphCanvas::soundFilePatterns = "*.wav;*.aif;*.aiff;*.flac;*.ogg;*.mp3;*.opus";

namespace changes
{
// Captures by value, so the returned change stays valid after the caller's node is gone.
PatchChange chooseBuiltinSound (const juce::String& id, const ParamDesc& soundParam, int sound)
{
    return [id, soundParam, sound] (juce::var& document) {
        setParamInDocument (document, id, soundParam, (float) sound);
        setModuleFile (document, id, {});
        return juce::String();
    };
}
} // namespace changes

void GraphCanvas::chooseSound (const Node& node, int sound)
{
    const auto& module = *node.module;
    if (module.type == "sample" && module.file.isNotEmpty())
    {
        // The built-in sound plays again in place of the file: one change, so one undo step.
        edit (changes::chooseBuiltinSound (module.id, module.desc->params[0], sound));
        return;
    }
    processor.pushUndo();
    processor.setParameterValue (node.target.target, 0, (float) sound);
}

void GraphCanvas::pressSourceChip (int nodeIndex, int control)
{
    if (! hasModuleNode (nodeIndex))
        return;
    const auto& node = nodes[(size_t) nodeIndex];
    const auto& module = *node.module;
    const bool table = module.type == "wavetable";
    if ((! table && module.type != "sample") || module.desc->params.empty())
        return;
    const int n = table ? wavetableNames().size() : sampleNames().size();
    if (n <= 0)
        return;
    const int cur = juce::jlimit (0, n - 1, (int) std::lround (module.values[0]));
    const int categories = table ? 5 : 4;
    // The step controls follow the categories: 5 and 6 for tables, 4 and 5 for samples. Both wrap,
    // so with 40 sounds, previous from 0 gives 39 and next from 39 gives 0.
    const int prev = categories, next = categories + 1;
    auto setChoice = [this, &node] (const char* param, float value) {
        processor.pushUndo();
        setModuleValue (node, param, value);
    };

    // A category selects its first sound: table category 2 gives 16, sample category 3 gives 45,
    // capped at the last sound when the list is shorter.
    if (control >= 0 && control < categories)
        chooseSound (node, std::min (n - 1, control * (table ? tablesPerCategory : samplesPerCategory)));
    else if (control == prev)
        chooseSound (node, (n + cur - 1) % n);
    else if (control == next)
        chooseSound (node, (cur + 1) % n);
    else if (table && control >= 7 && control <= 11)
        setChoice ("warp", (float) (control - 7));
    else if (! table && (control == 6 || control == 7))
        setChoice ("mode", (float) (control - 6));
    else if (! table && control == 8)
    {
        // A negative index counts as off, which also keeps it from indexing the values.
        const int track = module.desc->paramIndex ("track");
        setChoice ("track", track >= 0 && module.values[(size_t) track] >= 0.5f ? 0.0f : 1.0f);
    }
    else if (! table && control == 9)
        openSoundFile (module.id, module.file);
    else
        return;
    requestRepaint();
}

void GraphCanvas::openSoundFile (const juce::String& id, const juce::String& current)
{
    const auto start = current.isNotEmpty() && juce::File::isAbsolutePath (current) ? juce::File (current) : musicFolder();
    // Held in a member because launchAsync returns at once and the chooser must outlive this call.
    fileChooser = std::make_unique<juce::FileChooser> ("Load a sound", start, soundFilePatterns);
    // Becomes null if the canvas is deleted while the dialog is open, which the callback checks
    // before editing.
    juce::Component::SafePointer<GraphCanvas> self (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [self, id] (const juce::FileChooser& chooser) {
                                  const auto path = chooser.getResult().getFullPathName();
                                  // Cancelling yields an empty path, leaving the current sound in
                                  // place.
                                  if (self == nullptr || path.isEmpty())
                                      return;
                                  self->edit ([id, path] (juce::var& document) {
                                      setModuleFile (document, id, path);
                                      return juce::String();
                                  });
                              });
}
} // namespace kt::ui
