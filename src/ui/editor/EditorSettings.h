#pragma once

#include "ui/editor/KeyLayout.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <optional>

namespace kt::ui
{
// The user's display settings, shared by every open editor: "MARLIN/settings.xml" under
// XDG_CONFIG_HOME (~/.config when unset), a framework properties file in XML. Every write reloads
// the file first, so keys that another editor wrote meanwhile survive, and saves at once.
// Message thread only.
class EditorSettings
{
public:
    EditorSettings();
    ~EditorSettings();

    // Where the file lives for the current environment.
    static juce::File settingsFile();

    // Values as read (defaults when the key is absent or the file is missing or broken).
    float uiScale() const;                            // clamped to 0.6..2.0, default 0.9
    bool fixedShape() const;                          // default false
    std::optional<double> uiZoom() const;             // empty when absent or not finite
    std::optional<keys::Layout> keyLayout() const;    // empty means detect
    int frameRate() const;                            // 30 or 60
    bool liveModulation() const;                      // default true
    std::optional<double> standaloneBpm() const;      // empty when absent or not a finite number; else 30..300

    // Writes one key: reload, create the folder, set, save when changed.
    void write (const juce::String& key, const juce::var& value);

    static juce::String keyLayoutText (std::optional<keys::Layout> layout);

    juce::PropertiesFile& file() { return *properties; }

private:
    std::unique_ptr<juce::PropertiesFile> properties;
};
} // namespace kt::ui
