/*
 * Puts a ui::StandaloneFrame on a small copy of the framework's window, first directly and then
 * through MarlinEditor. While the frame lives it hides the window's own options button, adds its
 * own and changes colour and look; when it goes, the window has to be as before. So the frame must
 * be destroyed before the window and the look it refers to, and an editor before its processor.
 * Button clicks arrive by message, which is why the message loop is pumped before their result is
 * checked.
 */
#include "EditorFixture.h"

#include "ui/look/Palette.h"
#include "ui/look/StandaloneFrame.h"

namespace kt::test
{
namespace
{
// A window like the framework's standalone one: its own title bar and an "Options" text button
// among its children.
struct FrameworkWindow : juce::DocumentWindow
{
    FrameworkWindow() : juce::DocumentWindow ("MARLIN", juce::Colours::lightgrey, juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar (false);
        options.onClick = [this] { ++optionsClicks; };
        // The qualified call makes the button a direct child of the window; ResizableWindow's own
        // version warns in debug builds, as children normally go into the content component.
        Component::addAndMakeVisible (options);
        setBounds (0, 0, 800, 520);
    }
    ~FrameworkWindow() override
    {
        // Desktop keeps a pointer to the full-screen component, so the window has to give that up
        // before it is destroyed.
        if (juce::Desktop::getInstance().getKioskModeComponent() == this)
            juce::Desktop::getInstance().setKioskModeComponent (nullptr, false);
        // An owned editor is destroyed here, while options still exists, because its frame makes
        // that button visible again on the way out.
        clearContentComponent();
    }
    void closeButtonPressed() override {}

    juce::TextButton options { "Options" };
    int optionsClicks = 0;
};

juce::MouseEvent doubleClickAt (juce::Component& c, juce::Point<float> at)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return { source, at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, at, now, 2, false };
}

void pump()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
}

TEST (StandaloneFrame, ReplacesTheOptionsButtonAndGivesTheWindowBack)
{
    FrameworkWindow window;
    ui::LookAndFeel look;
    auto frame = std::make_unique<ui::StandaloneFrame> (window, look);
    ASSERT_NE (frame->optionsButton(), nullptr);
    EXPECT_FALSE (window.options.isVisible());
    EXPECT_EQ (frame->optionsButton()->getParentComponent(), &window);
    EXPECT_EQ (window.getBackgroundColour(), ui::palette::window);
    EXPECT_EQ (&window.getLookAndFeel(), &look);

    struct Case
    {
        int titleBar;
        bool shown;
    };
    // The button is 18 high, so a bar of 17 has no room for it and one of 18 is just enough.
    for (const auto c : { Case { 17, false }, Case { 18, true }, Case { 30, true }, Case { 0, false } })
    {
        window.setTitleBarHeight (c.titleBar);
        // The heights 538, 539, 551 and 521 each differ from the one before, since setting an
        // unchanged size would send no resize.
        window.setSize (800, 521 + c.titleBar); // a resize places the button again
        EXPECT_EQ (frame->optionsButton()->isVisible(), c.shown) << c.titleBar;
        if (c.shown)
            EXPECT_EQ (frame->optionsButton()->getHeight(), 18);
    }

    // OPTIONS opens the framework's own menu through its hidden button.
    window.setTitleBarHeight (26);
    frame->optionsButton()->triggerClick();
    // triggerClick only posts the click, so the count stays 0 until messages run.
    pump();
    EXPECT_EQ (window.optionsClicks, 1);

    frame.reset();
    EXPECT_TRUE (window.options.isVisible());
    EXPECT_EQ (window.getBackgroundColour(), juce::Colours::lightgrey);
    EXPECT_NE (&window.getLookAndFeel(), &look);
    // Left: the framework's button and the two title-bar buttons; no OPTIONS.
    EXPECT_EQ (window.getNumChildComponents(), 3);
}

TEST (StandaloneFrame, ADoubleClickOnTheTitleBarEntersFullScreen)
{
    FrameworkWindow window;
    window.setTitleBarHeight (26);
    window.setVisible (true);
    ui::LookAndFeel look;
    ui::StandaloneFrame frame (window, look);
    auto& desktop = juce::Desktop::getInstance();
    // y 200 lies below the title bar, which is 26 high; y 10 in the next call lies inside it.
    frame.mouseDoubleClick (doubleClickAt (window, { 300.0f, 200.0f })); // the content area
    EXPECT_EQ (desktop.getKioskModeComponent(), nullptr);
    frame.mouseDoubleClick (doubleClickAt (window, { 300.0f, 10.0f }));
    EXPECT_EQ (desktop.getKioskModeComponent(), &window);
    frame.mouseDoubleClick (doubleClickAt (window, { 300.0f, 10.0f })); // already full screen: stays
    EXPECT_EQ (desktop.getKioskModeComponent(), &window);
    desktop.setKioskModeComponent (nullptr, false);
}

TEST (StandaloneFrame, AWindowWithTheSystemTitleBarIsLeftAlone)
{
    FrameworkWindow window;
    window.setUsingNativeTitleBar (true);
    ui::LookAndFeel look;
    ui::StandaloneFrame frame (window, look);
    EXPECT_EQ (frame.optionsButton(), nullptr);
    EXPECT_TRUE (window.options.isVisible());
}

struct StandaloneWindow : EditorFixture
{
    void TearDown() override
    {
        // make leaves the client type set, so without this line the next test in the process would
        // start under it.
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
        EditorFixture::TearDown();
    }

    std::unique_ptr<MarlinProcessor> make (juce::AudioProcessor::WrapperType type)
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = type;
        juce::AudioProcessor::setTypeOfNextNewPlugin (type);
        auto made = std::make_unique<MarlinProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        return made;
    }
};

TEST_F (StandaloneWindow, TheEditorDecoratesOnlyTheStandaloneWindowAndAResetGetsANewFrame)
{
    FrameworkWindow window;
    auto plugin = make (juce::AudioProcessor::wrapperType_VST3);
    window.setContentOwned (new MarlinEditor (*plugin), true);
    // Posted work runs before the check, so a null frame is not just one that is still to come.
    pump();
    EXPECT_EQ (dynamic_cast<MarlinEditor*> (window.getContentComponent())->getStandaloneFrame(), nullptr);
    EXPECT_TRUE (window.options.isVisible());
    // The window owns the editor, so this deletes it, and that has to happen before its processor
    // goes.
    window.clearContentComponent();
    plugin.reset();

    auto app = make (juce::AudioProcessor::wrapperType_Standalone);
    window.setContentOwned (new MarlinEditor (*app), true);
    pump();
    auto* editor = dynamic_cast<MarlinEditor*> (window.getContentComponent());
    ASSERT_NE (editor->getStandaloneFrame(), nullptr);
    EXPECT_FALSE (window.options.isVisible());

    // What the framework's reset does: the editor goes with its frame, a new one comes.
    window.clearContentComponent();
    EXPECT_TRUE (window.options.isVisible());
    // The new processor is made before the assignment destroys the old one; the old editor is
    // already gone by then.
    app = make (juce::AudioProcessor::wrapperType_Standalone);
    window.setContentOwned (new MarlinEditor (*app), true);
    pump();
    editor = dynamic_cast<MarlinEditor*> (window.getContentComponent());
    ASSERT_NE (editor->getStandaloneFrame(), nullptr);
    EXPECT_FALSE (window.options.isVisible());
    window.clearContentComponent();
    app.reset();
}
} // namespace
} // namespace kt::test
