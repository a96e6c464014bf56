/*
 * Keeps the display settings in one properties file and corrects what it reads from it. The
 * constructor loads the file, and the getters then answer from the copy in memory, so a value
 * changed by another editor shows up here only after the reload in write(). Each getter deals with
 * absent or odd values itself, as the file can be edited by hand.
 */
#include "ui/editor/EditorSettings.h"

#include <cmath>

namespace kt::ui
{
namespace
{
juce::PropertiesFile::Options fileOptions()
{
    juce::PropertiesFile::Options options;
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    // Delay of the framework's own save after a change; write() saves without waiting for it.
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}
} // namespace

// With XDG_CONFIG_HOME set to "~/cfg" the root is cfg in the home folder; a relative "cfg" is
// ignored in favour of .config. Slashes after "~" are trimmed because getChildFile takes a path
// with a leading slash as absolute.
juce::File EditorSettings::settingsFile()
{
    auto base = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    if (base.isEmpty())
        base = "~/.config";
    // Only an absolute folder is taken; "~" is the home folder.
    juce::File root = base.startsWith ("~") ? juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                                  .getChildFile (base.substring (1).trimCharactersAtStart ("/"))
                                            : (juce::File::isAbsolutePath (base)
                                                   ? juce::File (base)
                                                   : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config"));
    return root.getChildFile ("MARLIN").getChildFile ("settings.xml");
}

EditorSettings::EditorSettings()
    : properties (std::make_unique<juce::PropertiesFile> (settingsFile(), fileOptions()))
{
    properties->reload();
}

EditorSettings::~EditorSettings() = default;

float EditorSettings::uiScale() const
{
    // The default covers only an absent key: text such as "big" reads as 0 and comes out as 0.6.
    return juce::jlimit (0.6f, 2.0f, (float) properties->getDoubleValue ("uiScale", 0.9));
}

bool EditorSettings::fixedShape() const { return properties->getBoolValue ("fixedShape", false); }

std::optional<double> EditorSettings::uiZoom() const
{
    // Asked separately so that the caller can tell an absent zoom from a stored 1.0 and keep its
    // own.
    if (! properties->containsKey ("uiZoom"))
        return std::nullopt;
    const double zoom = properties->getDoubleValue ("uiZoom", 1.0);
    if (! std::isfinite (zoom))
        return std::nullopt;
    // Not clamped here; the editor passes it through sanitiseZoom.
    return zoom;
}

std::optional<keys::Layout> EditorSettings::keyLayout() const
{
    // Case is ignored, as keyLayoutText writes capitals. "auto" and unknown text both end as
    // empty.
    const auto text = properties->getValue ("keyLayout", "auto");
    if (text.equalsIgnoreCase ("qwerty"))
        return keys::Layout::qwerty;
    if (text.equalsIgnoreCase ("azerty"))
        return keys::Layout::azerty;
    if (text.equalsIgnoreCase ("qwertz"))
        return keys::Layout::qwertz;
    return std::nullopt;
}

// Only two rates come out: 45 gives 30 and 144 gives 60.
int EditorSettings::frameRate() const { return properties->getIntValue ("frameRate", 60) >= 60 ? 60 : 30; }

bool EditorSettings::liveModulation() const { return properties->getBoolValue ("liveModulation", true); }

std::optional<double> EditorSettings::standaloneBpm() const
{
    const auto text = properties->getValue ("standaloneBpm").trim();
    // Text that is no number would read as 0 and be clamped to 30 as if it had been chosen, so
    // "fast" is refused here.
    if (text.isEmpty() || ! text.containsOnly ("0123456789.-+eE"))
        return std::nullopt;
    const double bpm = text.getDoubleValue();
    // Digits with a huge exponent pass the character test and can still overflow.
    if (! std::isfinite (bpm))
        return std::nullopt;
    return juce::jlimit (30.0, 300.0, bpm);
}

void EditorSettings::write (const juce::String& key, const juce::var& value)
{
    // Has to come before setValue: reloading afterwards would put the file's old value over the
    // new one.
    properties->reload();
    (void) properties->getFile().getParentDirectory().createDirectory();
    properties->setValue (key, value);
    properties->saveIfNeeded();
}

juce::String EditorSettings::keyLayoutText (std::optional<keys::Layout> layout)
{
    if (! layout)
        return "auto";
    switch (*layout)
    {
        case keys::Layout::qwerty: return "QWERTY";
        case keys::Layout::azerty: return "AZERTY";
        case keys::Layout::qwertz: return "QWERTZ";
    }
    // Reached only by a value outside the enumeration, which is then stored as "auto".
    return "auto";
}
} // namespace kt::ui
