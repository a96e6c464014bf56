#pragma once

#include "ui/editor/EditorSettings.h"
#include "ui/editor/HostKeys.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/StandaloneFrame.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace kt
{
class MarlinProcessor;

// The plug-in's editor window. It scales its one child, the content (laid out in logical units on
// a 1440 x 900 design), into whatever size the host gives it, keeps the user's display settings
// in the shared settings file, and moves live values from the processor into the content every
// 66 ms. Message thread only.
class MarlinEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    class Content;

    explicit MarlinEditor (MarlinProcessor& processor);
    ~MarlinEditor() override;

    void parentHierarchyChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    // Keys the content left unused: in a plug-in, the host's window gets them.
    bool keyPressed (const juce::KeyPress& key) override;
    bool keyStateChanged (bool isKeyDown) override;

    // The 66 ms tick; the timer calls it, and tests call it to step the editor.
    void timerCallback() override;

    float contentZoomForWindow() const;
    void refreshSettingsTooltip();
    static bool fitsUserArea (float scale, int designW, int designH, int areaWidth, int areaHeight);

    Content& getContent() { return *content; }
    // The standalone window's decoration; empty in the plug-ins and until the window is found.
    ui::StandaloneFrame* getStandaloneFrame() const { return standaloneFrame.get(); }
    float getScale() const { return scale; }
    float getZoom() const { return zoom; }
    bool isFixedShape() const { return fixedShape; }

    static constexpr int tickMs = 66;

private:
    void setWindowScale (float requested);
    void setZoom (float requested);
    void toggleFixedShape();
    static std::vector<juce::Rectangle<int>> userAreas();

    MarlinProcessor& processor;
    float scale = 0.9f;
    float zoom = 1.0f;
    bool fixedShape = false;
    ui::LookAndFeel lookAndFeel;
    std::unique_ptr<Content> content;
    juce::TooltipWindow tooltipWindow { this, 500 };
    ui::EditorSettings settings;
    std::unique_ptr<ui::StandaloneFrame> standaloneFrame;
    ui::HostKeys hostKeys;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarlinEditor)
};
} // namespace kt
