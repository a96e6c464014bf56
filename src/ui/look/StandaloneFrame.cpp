/*
 * Replaces a document window's options button, look and background while a frame exists. The
 * constructor keeps what it needs to restore, then listens to the window: a resize leads to
 * layoutOptionsButton, a title-bar double-click to full screen. Clicking the new button goes
 * through showMenu to the hidden framework button. The window is held by a safe pointer, so it may
 * be deleted before the frame.
 */
#include "ui/look/StandaloneFrame.h"

#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"
#include "ui/look/Typefaces.h"

#include <cmath>

namespace kt::ui
{
namespace
{
juce::Font optionsFont()
{
    return displayFont (10.5f, 0.16f);
}

// Rounded up to whole units and used for both layout and painting, so the button always fits its
// label.
int optionsTextWidth()
{
    return (int) std::ceil (textWidth (optionsFont(), "OPTIONS"));
}

// "OPTIONS" and a chevron, filled under the mouse.
class OptionsButton final : public juce::Button
{
public:
    OptionsButton() : juce::Button ("Options") { setWantsKeyboardFocus (false); }

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override
    {
        const bool active = highlighted || down;
        if (active)
        {
            g.setColour (palette::surface);
            g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
        }
        const auto colour = active ? palette::text : palette::dim;
        g.setColour (colour);
        g.setFont (optionsFont());
        const int width = getWidth(), height = getHeight();
        const int p = juce::jmin (width, 10);
        const int w = juce::jmin (width - p, optionsTextWidth());
        g.drawText ("OPTIONS", p, 0, w, height, juce::Justification::centredLeft, false);

        // The space after the text, e, holds a gap of up to 7 and the 7-unit chevron. At the
        // laid-out width e is 33 - 10 = 23, so the chevron starts 7 past the text. With e = 10
        // only 3 units follow the gap, and x moves back by (7 - 3) / 2 = 2.
        const float e = (float) (width - p - w), gap = juce::jmin (e, 7.0f);
        float x = (float) (p + w) + gap;
        if (e - gap < 7.0f)
            x -= (7.0f - (e - gap)) / 2.0f;
        const float y0 = (float) (height - 5) / 2.0f;
        juce::Path chevron;
        chevron.startNewSubPath (x + 0.5f, y0 + 0.8f);
        chevron.lineTo (x + 3.5f, y0 + 4.0f);
        chevron.lineTo (x + 6.5f, y0 + 0.8f);
        g.strokePath (chevron, juce::PathStrokeType (1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }
};
} // namespace

juce::DocumentWindow* StandaloneFrame::windowAbove (juce::Component& component)
{
    for (auto* c = component.getParentComponent(); c != nullptr; c = c->getParentComponent())
        if (auto* window = dynamic_cast<juce::DocumentWindow*> (c))
            return window;
    return nullptr;
}

StandaloneFrame::StandaloneFrame (juce::DocumentWindow& window, LookAndFeel& look) : hostWindow (&window), lookAndFeel (&look)
{
    // attached stays false, so the destructor has nothing to undo.
    if (window.isUsingNativeTitleBar())
        return;
    attached = true;
    savedBackground = window.getBackgroundColour();
    window.setBackgroundColour (palette::window);
    // The framework makes the title-bar buttons again through the look and feel.
    window.setLookAndFeel (lookAndFeel);
    for (auto* child : window.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getName() == "Options")
        {
            frameworkOptions = button;
            button->setVisible (false);
        }
    options = std::make_unique<OptionsButton>();
    options->onClick = [this] { showMenu(); };
    // The qualified call adds the button to the window itself; ResizableWindow expects children to
    // go into its content component.
    window.Component::addAndMakeVisible (*options);
    window.addComponentListener (this);
    // With false, events on child components are left out, so double-clicking a title-bar button
    // does not enter full screen.
    window.addMouseListener (this, false);
    layoutOptionsButton();
}

StandaloneFrame::~StandaloneFrame()
{
    if (! attached || hostWindow == nullptr)
        return;
    hostWindow->removeComponentListener (this);
    hostWindow->removeMouseListener (this);
    hostWindow->removeChildComponent (options.get());
    if (frameworkOptions != nullptr)
        frameworkOptions->setVisible (true);
    hostWindow->setLookAndFeel (nullptr);
    hostWindow->setBackgroundColour (savedBackground);
}

void StandaloneFrame::layoutOptionsButton()
{
    if (hostWindow == nullptr || options == nullptr)
        return;
    const auto t = hostWindow->getTitleBarArea();
    // The extra 33 is paintButton's 10 before the text and 23 after it. In a 30-unit title bar the
    // button sits (30 - 18) / 2 = 6 from the top.
    options->setBounds (t.getX() + 8, t.getY() + (t.getHeight() - 18) / 2, optionsTextWidth() + 33, 18);
    options->setVisible (t.getHeight() >= 18);
}

void StandaloneFrame::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (wasResized)
        layoutOptionsButton();
}

void StandaloneFrame::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (hostWindow == nullptr)
        return;
    auto& desktop = juce::Desktop::getInstance();
    // A double-click only enters full screen; it never leaves it.
    if (desktop.getKioskModeComponent() == hostWindow.getComponent())
        return;
    if (hostWindow->getTitleBarArea().contains (e.getEventRelativeTo (hostWindow.getComponent()).getPosition()))
        desktop.setKioskModeComponent (hostWindow.getComponent(), false);
}

// The click is posted as a message, so the framework's button acts after this call has returned.
void StandaloneFrame::showMenu()
{
    // The framework's own button opens its menu and carries out the choice, "Reset to default
    // state" included, which deletes the editor that owns this frame: nothing of ours runs then.
    if (frameworkOptions != nullptr)
        frameworkOptions->triggerClick();
}
} // namespace kt::ui
