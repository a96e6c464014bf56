// The built VST3 module's editor, opened through the framework's VST3 hosting in real windows on
// a virtual display, while another thread renders audio as a host's audio thread does.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <functional>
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
    // With strike false it plays only what the editor's keys play.
    explicit AudioThread (juce::AudioPluginInstance& p, bool strike = true) : plugin (p), strikeNote (strike), thread ([this] { run(); }) {}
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
            if (first && strikeNote)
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
    const bool strikeNote;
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

// A command run while the host's message loop goes on (the plug-in's editor lives on that loop).
bool runPumping (const juce::StringArray& command)
{
    juce::ChildProcess child;
    if (! child.start (command, 0))
        return false;
    while (child.isRunning())
        pump (10);
    return child.getExitCode() == 0;
}

bool runPumping (const juce::String& command)
{
    return runPumping (juce::StringArray::fromTokens (command, false));
}

bool eventuallyPumping (const std::function<bool()>& condition)
{
    for (int i = 0; i < 200 && ! condition(); ++i)
        pump (10);
    return condition();
}

// Every window under a top-level one, the top-level one first.
void windowsUnder (Display* display, ::Window window, std::vector<::Window>& found)
{
    found.push_back (window);
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return;
    for (unsigned i = 0; i < count; ++i)
        windowsUnder (display, children[i], found);
    if (children != nullptr)
        XFree (children);
}

TEST_F (HostedEditor, KeysReachTheEditorOnceClickedAndUnusedOnesGoToTheHost)
{
    if (std::system ("command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xdotool is not installed";
    AudioThread audio (*plugin, false);
    auto editor = openEditor();
    ASSERT_NE (editor, nullptr);
    pump (500);
    const auto hostWindow = (::Window) (juce::pointer_sized_uint) editor->getPeer()->getNativeHandle();

    // A connection of the test's own watches every window of the host's for the keys the plug-in
    // hands on (sent events); the host itself takes the focus first.
    Display* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    std::vector<::Window> windows;
    windowsUnder (display, hostWindow, windows);
    ASSERT_GE (windows.size(), 2u) << "the plug-in's window is not inside the host's";
    for (auto w : windows)
        XSelectInput (display, w, KeyPressMask | KeyReleaseMask);
    XSetInputFocus (display, hostWindow, RevertToParent, CurrentTime);
    XSync (display, False);
    int passedSpaces = 0, passedReleases = 0;
    const auto drain = [&] {
        while (XPending (display) > 0)
        {
            XEvent e {};
            XNextEvent (display, &e);
            if (e.xkey.send_event && XLookupKeysym (&e.xkey, 0) == XK_space)
                ++(e.type == KeyPress ? passedSpaces : passedReleases);
        }
    };

    const double scale = editor->getWidth() / 1440.0;
    const auto click = [&] (int x, int y) {
        return "xdotool mousemove --window " + juce::String ((juce::int64) hostWindow) + " " + juce::String ((int) (x * scale))
               + " " + juce::String ((int) (y * scale)) + " click 1 sleep 0.2 mousemove 1360 735";
    };

    // The pointer away from the editor: over it, the server would give it the keys whatever the
    // focus. Until a click into the editor, keys stay with the host and play nothing.
    ASSERT_TRUE (runPumping ("xdotool mousemove 1360 735 keydown a sleep 0.3 keyup a"));
    pump (100);
    EXPECT_EQ (audio.audibleBlocks(), 0);

    // The KEYBOARD switch (off in a plug-in) turns the computer keys on; the click takes the focus.
    ASSERT_TRUE (runPumping (click (1247, 758)));
    ASSERT_TRUE (runPumping ("xdotool keydown a"));
    EXPECT_TRUE (eventuallyPumping ([&] { return audio.audibleBlocks() > 0; })) << "the key played no note";
    ASSERT_TRUE (runPumping ("xdotool keyup a"));

    ASSERT_TRUE (runPumping ("xdotool key space"));
    EXPECT_TRUE (eventuallyPumping ([&] {
        drain();
        return passedSpaces == 1 && passedReleases == 1;
    })) << passedSpaces << " spaces passed on, " << passedReleases << " released";

    // The assistant's request box, once clicked, gets capitals, spaces and Return (none goes to
    // the host), and its change reaches the patch.
    ASSERT_TRUE (runPumping (click (273, 123)));
    ASSERT_TRUE (runPumping (click (191, 171)));
    const auto state = [&] {
        juce::MemoryBlock block;
        plugin->getStateInformation (block);
        return block;
    };
    const auto before = state();
    ASSERT_TRUE (runPumping (juce::StringArray { "xdotool", "type", "--delay", "30", "Make it Darker" }));
    ASSERT_TRUE (runPumping ("xdotool key Return"));
    EXPECT_TRUE (eventuallyPumping ([&] { return state() != before; })) << "the request did not reach the patch";
    drain();
    EXPECT_EQ (passedSpaces, 1) << "the box's spaces went to the host";
    XCloseDisplay (display);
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
