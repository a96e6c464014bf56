#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kt::ui
{
class LookAndFeel;

// Restyles the framework's standalone window to match the editor: its look and background, and
// an "OPTIONS" button of ours in the title bar in place of the framework's "Options" button,
// which it hides and clicks, so the framework's own menu and handling of its four options stay
// in force (audio settings, save, load, reset). A double-click on the title bar puts the window
// into full screen. Destruction gives the window back as it was. Message thread only.
class StandaloneFrame final : public juce::ComponentListener, public juce::MouseListener
{
public:
    // Nothing is attached when the window uses the system's own title bar.
    StandaloneFrame (juce::DocumentWindow& window, LookAndFeel& look);
    ~StandaloneFrame() override;

    // The nearest document window above a component, or nullptr.
    static juce::DocumentWindow* windowAbove (juce::Component& component);

    void layoutOptionsButton();
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

    juce::Button* optionsButton() const { return options.get(); }

private:
    void showMenu();

    juce::Component::SafePointer<juce::DocumentWindow> hostWindow;
    LookAndFeel* lookAndFeel = nullptr;
    std::unique_ptr<juce::Button> options;
    juce::Component::SafePointer<juce::Button> frameworkOptions;
    juce::Colour savedBackground;
    bool attached = false;

    JUCE_DECLARE_NON_COPYABLE (StandaloneFrame)
};
} // namespace kt::ui
