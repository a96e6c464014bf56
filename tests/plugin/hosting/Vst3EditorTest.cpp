// The built VST3 module's editor, opened through the framework's VST3 hosting in real windows on
// a virtual display, while another thread renders audio as a host's audio thread does.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace
{
void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Renders blocks at the pace of a 48 kHz device with a note held, for as long as it lives.
class AudioThread
{
public:
    explicit AudioThread (juce::AudioPluginInstance& p) : plugin (p), thread ([this] { run(); }) {}
    ~AudioThread()
    {
        stop = true;
        thread.join();
    }

    int blocks() const { return rendered.load(); }
    int audibleBlocks() const { return audible.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> audio (2, 512);
        for (bool first = true; ! stop.load(); first = false)
        {
            juce::MidiBuffer midi;
            if (first)
                midi.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 110), 0);
            audio.clear();
            plugin.processBlock (audio, midi);
            ++rendered;
            if (audio.getMagnitude (0, 0, 512) > 0.0f)
                ++audible;
            std::this_thread::sleep_for (std::chrono::microseconds (10667));
        }
    }

    juce::AudioPluginInstance& plugin;
    std::atomic<bool> stop { false };
    std::atomic<int> rendered { 0 }, audible { 0 };
    std::thread thread;
};

// One pixel of what the screen shows at a point of a window (the plug-in's own window lies inside
// the host's, so the host's window holds what the plug-in drew).
juce::uint32 screenPixel (juce::Component& shown, juce::Point<int> at)
{
    auto* peer = shown.getPeer();
    if (peer == nullptr)
        return 0;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return 0;
    const auto window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    juce::uint32 pixel = 0;
    if (XImage* image = XGetImage (display, window, at.x, at.y, 1, 1, AllPlanes, ZPixmap))
    {
        pixel = (juce::uint32) XGetPixel (image, 0, 0) & 0xffffffu;
        XDestroyImage (image);
    }
    XCloseDisplay (display);
    return pixel;
}

class HostedEditor : public ::testing::Test
{
public:
    void SetUp() override
    {
        const juce::File bundle (MARLIN_VST3_BUNDLE);
        ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundle.getFullPathName());
        ASSERT_EQ (types.size(), 1);
        juce::String error;
        plugin = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;
        plugin->setPlayConfigDetails (0, 2, 48000.0, 512);
        plugin->prepareToPlay (48000.0, 512);
    }

    void TearDown() override
    {
        if (plugin != nullptr)
            plugin->releaseResources();
        plugin.reset();
        pump (20);
    }

    // The host's window for the plug-in's editor, shown on the desktop.
    std::unique_ptr<juce::AudioProcessorEditor> openEditor()
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        if (editor != nullptr)
        {
            editor->setTopLeftPosition (0, 0);
            editor->addToDesktop (0);
            editor->setVisible (true);
        }
        return editor;
    }

    juce::VST3PluginFormat format;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

TEST_F (HostedEditor, OpensAndClosesTwentyTimesWhileAudioRuns)
{
    ASSERT_TRUE (plugin->hasEditor());
    AudioThread audio (*plugin);
    for (int i = 0; i < 20; ++i)
    {
        SCOPED_TRACE (i);
        auto editor = openEditor();
        ASSERT_NE (editor, nullptr);
        pump (40);
        EXPECT_GT (editor->getWidth(), 0);
        EXPECT_GT (editor->getHeight(), 0);
        editor.reset();
        EXPECT_EQ (plugin->getActiveEditor(), nullptr);
        pump (10);
    }
    pump (100);
    EXPECT_GT (audio.blocks(), 20);
    EXPECT_GT (audio.audibleBlocks(), audio.blocks() / 2) << "the note kept sounding";
}

TEST_F (HostedEditor, OpensAtAFittingSizeFollowsAResizeAndPaintsItsWindow)
{
    AudioThread audio (*plugin);
    auto editor = openEditor();
    ASSERT_NE (editor, nullptr);
    pump (300);

    // First opened with no settings file: the 16:10 design scaled to fit the 1366 x 740 screen.
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_LE (editor->getWidth(), area.getWidth());
    EXPECT_LE (editor->getHeight(), area.getHeight());
    EXPECT_NEAR ((double) editor->getWidth() / editor->getHeight(), 1.6, 0.01);
    EXPECT_GE (editor->getWidth(), 576) << "no smaller than the editor's limit";

    // Drawn: the screen shows the editor's dark window colours (0x0e0e0e at the edges today),
    // not the black the host fills its window with until the plug-in draws.
    EXPECT_NE (screenPixel (*editor, { 4, 4 }), 0u);

    editor->setSize (1200, 700);
    pump (300);
    EXPECT_EQ (editor->getWidth(), 1200);
    EXPECT_EQ (editor->getHeight(), 700);
    EXPECT_NE (screenPixel (*editor, { 1195, 350 }), 0u) << "the new area is painted too";

    editor.reset();
    pump (50);
}
} // namespace

namespace
{
// A host installs an X error handler; without one, Xlib ends the process on the first protocol
// error that a bare virtual display (no window manager) gives.
int ignoreXErrors (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // A new user's machine: no editor settings file, no patch folder.
    const auto home = juce::File::createTempFile ("marlin-editor-host");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

    testing::InitGoogleTest (&argc, argv);
    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI gui;
        XSetErrorHandler (ignoreXErrors);
        result = RUN_ALL_TESTS();
    }
    home.deleteRecursively();
    return result;
}
