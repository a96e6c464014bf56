// The standalone as a new user meets it: started in a home of its own with no search model, played
// and edited through its real window with the mouse and the keyboard (xdotool), closed with its
// window's close button, and its saved state read back with the processor's own reader. Pictures of
// the window at each size go to the build tree's test-artefacts folder.
#include "plugin/MarlinProcessor.h"
#include "ui/editor/EditorSettings.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace kt::test
{
namespace
{
int ignoreXErrors (Display*, XErrorEvent*) { return 0; }

template <typename Condition>
bool eventually (Condition condition, int tenthsOfASecond = 150)
{
    for (int i = 0; i < tenthsOfASecond; ++i)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
    return condition();
}

bool run (const std::string& command)
{
    return std::system (command.c_str()) == 0;
}

// The window the framework's standalone frame makes; its editor lies inside a border of `edge`
// pixels and below a title bar (the close button at its right end).
struct Frame
{
    static constexpr int edge = 4;
    Window window = 0;
    int width = 0, height = 0;
    int editorTop (int editorHeight) const { return height - edge - editorHeight; }
};

class Standalone
{
public:
    explicit Standalone (Display* d) : display (d)
    {
        char* argv[] = { const_cast<char*> (MARLIN_STANDALONE_FILE), nullptr };
        if (posix_spawn (&pid, MARLIN_STANDALONE_FILE, nullptr, nullptr, argv, environ) != 0)
            pid = -1;
    }

    ~Standalone()
    {
        if (pid > 0 && ! exited)
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
    }

    bool started() const { return pid > 0; }

    // The top-level window called "MARLIN", once shown at its size.
    Frame frame()
    {
        Frame found;
        Window root = 0, parent = 0, *list = nullptr;
        unsigned count = 0;
        if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &list, &count) == 0)
            return found;
        for (unsigned i = 0; i < count && found.window == 0; ++i)
        {
            // The framework names its windows in UTF-8, which XFetchName does not return.
            XTextProperty name {};
            XWindowAttributes a {};
            if (XGetWMName (display, list[i], &name) != 0 && name.value != nullptr)
            {
                if (std::string ((const char*) name.value, name.nitems) == "MARLIN"
                    && XGetWindowAttributes (display, list[i], &a) != 0 && a.map_state == IsViewable)
                    found = { list[i], a.width, a.height };
                XFree (name.value);
            }
        }
        if (list != nullptr)
            XFree (list);
        return found;
    }

    // Waits for the process to end; its exit status, or -1 when it did not end in time.
    int waitForExit()
    {
        for (int i = 0; i < 200; ++i)
        {
            int status = 0;
            if (waitpid (pid, &status, WNOHANG) == pid)
            {
                exited = true;
                return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
        return -1;
    }

private:
    Display* display;
    pid_t pid = -1;
    bool exited = false;
};

// Share of one colour (0xRRGGBB) along a row of a window, read back from the server.
double shareOfColour (Display* display, Window w, int x0, int width, int y, unsigned long rgb)
{
    XImage* image = XGetImage (display, w, x0, y, (unsigned) width, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return 0.0;
    int hits = 0;
    for (int x = 0; x < width; ++x)
        hits += (XGetPixel (image, x, 0) & 0xffffff) == rgb ? 1 : 0;
    XDestroyImage (image);
    return (double) hits / (double) width;
}

class EndToEnd : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        XInitThreads();
        XSetErrorHandler (ignoreXErrors);
    }

    void SetUp() override
    {
        // A home of the test's own: no settings, no patch folder, no search model.
        home = juce::File::createTempFile ("marlin-end-to-end");
        ASSERT_TRUE (home.createDirectory());
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_DATA_HOME");
        display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr) << "no X display";
        ASSERT_EQ (std::system ("command -v xdotool >/dev/null 2>&1"), 0) << "xdotool is not installed";
    }

    void TearDown() override
    {
        if (display != nullptr)
            XCloseDisplay (display);
        home.deleteRecursively();
    }

    // The editor's window shown and painted at the size the scale gives: its picture is kept
    // and probed (the background along the top bar, the line below it 56 units down).
    Frame shownAt (Standalone& app, double scale, const char* picture)
    {
        const int w = (int) std::lround (1440 * scale), h = (int) std::lround (900 * scale);
        Frame frame;
        const bool sized = eventually ([&] {
            frame = app.frame();
            return frame.window != 0 && frame.width == w + 2 * Frame::edge;
        });
        EXPECT_TRUE (sized) << "window " << frame.width << " x " << frame.height << ", editor " << w << " x " << h;
        if (! sized)
            return {};
        const int top = frame.editorTop (h);
        const int line = top + (int) std::lround (56 * scale);
        EXPECT_TRUE (eventually ([&] { return shareOfColour (display, frame.window, Frame::edge, w, top + 3, 0x0e0e0e) > 0.5; }))
            << "no editor background along the top bar";
        const auto onLine = [&] {
            return std::max ({ shareOfColour (display, frame.window, Frame::edge, w, line - 1, 0x2a2a2a),
                               shareOfColour (display, frame.window, Frame::edge, w, line, 0x2a2a2a),
                               shareOfColour (display, frame.window, Frame::edge, w, line + 1, 0x2a2a2a) });
        };
        EXPECT_TRUE (eventually ([&] { return onLine() > 0.8; })) << "no line " << (line - top) << " pixels below the editor's top";
        EXPECT_LT (shareOfColour (display, frame.window, Frame::edge, w, line + 6, 0x2a2a2a), 0.5);
        const auto artefacts = juce::File (MARLIN_TEST_ARTEFACTS);
        artefacts.createDirectory();
        if (std::system ("command -v import >/dev/null 2>&1") == 0)
            EXPECT_TRUE (run ("import -window " + std::to_string (frame.window) + " '"
                              + artefacts.getChildFile (picture).getFullPathName().toStdString() + "'"));
        return frame;
    }

    // A click at a point of the editor's 1440 x 900 design.
    static std::string clickAt (const Frame& frame, double scale, int x, int y, int editorHeight)
    {
        return "xdotool mousemove --window " + std::to_string (frame.window) + " "
               + std::to_string (Frame::edge + (int) (x * scale)) + " "
               + std::to_string (frame.editorTop (editorHeight) + (int) (y * scale)) + " click 1 sleep 0.3";
    }

    static std::string closeButton (const Frame& frame)
    {
        return "xdotool mousemove --window " + std::to_string (frame.window) + " " + std::to_string (frame.width - 25)
               + " 16 click 1";
    }

    // The state the framework's standalone wrote for the instrument when its window closed.
    juce::MemoryBlock savedState() const
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "MARLIN";
        options.filenameSuffix = ".settings";
        juce::PropertiesFile file (home.getChildFile (".config/MARLIN.settings"), options);
        juce::MemoryBlock state;
        state.fromBase64Encoding (file.getValue ("filterState"));
        return state;
    }

    juce::File home;
    Display* display = nullptr;
};

juce::String modulesOf (const PatchState& state)
{
    return juce::JSON::toString (state.document.getProperty ("modules", {}), true);
}

TEST_F (EndToEnd, ANewUserPlaysEditsAndClosesAndTheStateComesBack)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    // What the sounds are: the one after the first in the bank, as loaded by the processor.
    MarlinProcessor reference;
    const auto first = reference.currentPatch().patch.name;
    const auto& entries = reference.patchLibrary().entries;
    int next = -1;
    for (int i = 0; i + 1 < (int) entries.size() && next < 0; ++i)
        if (entries[(size_t) i].isBank && entries[(size_t) i].name == first)
            next = i + 1;
    ASSERT_GE (next, 1) << first;
    const auto chosen = entries[(size_t) next].name;
    int program = -1;
    for (int i = 0; i < reference.getNumPrograms() && program < 0; ++i)
        if (reference.getProgramName (i) == chosen)
            program = i;
    ASSERT_GE (program, 0) << chosen;
    reference.setCurrentProgram (program);
    ASSERT_EQ (reference.currentPatch().patch.name, chosen);
    ASSERT_FALSE (reference.currentPatch().patch.macros.empty());
    const float macroBefore = reference.currentPatch().patch.macros.front().value;

    {
        Standalone app (display);
        ASSERT_TRUE (app.started());
        // First start on a 1920 x 1080 screen: the stored scale's default, 0.9 (1296 x 810).
        const double scale = 0.9;
        const int h = 810;
        const auto frame = shownAt (app, scale, "standalone-first-start.png");
        ASSERT_NE (frame.window, 0u);

        // The next sound, a key of the on-screen keyboard, the first macro turned up.
        ASSERT_TRUE (run (clickAt (frame, scale, 413, 27, h)));
        ASSERT_TRUE (run ("xdotool mousemove --window " + std::to_string (frame.window) + " "
                          + std::to_string (Frame::edge + (int) (90 * scale)) + " "
                          + std::to_string (frame.editorTop (h) + (int) (858 * scale)) + " mousedown 1 sleep 0.3 mouseup 1"));
        const int knobX = Frame::edge + (int) (519 * scale), knobY = frame.editorTop (h) + (int) (686 * scale);
        ASSERT_TRUE (run ("xdotool mousemove --window " + std::to_string (frame.window) + " " + std::to_string (knobX) + " "
                          + std::to_string (knobY) + " mousedown 1 sleep 0.1 mousemove --window " + std::to_string (frame.window)
                          + " " + std::to_string (knobX) + " " + std::to_string (knobY - 30) + " sleep 0.1 mousemove --window "
                          + std::to_string (frame.window) + " " + std::to_string (knobX) + " " + std::to_string (knobY - 60)
                          + " sleep 0.1 mouseup 1 sleep 0.3"));

        // "darker" asked of the assistant in its "This patch" mode, then undone.
        ASSERT_TRUE (run (clickAt (frame, scale, 274, 122, h)));
        ASSERT_TRUE (run (clickAt (frame, scale, 192, 169, h)));
        ASSERT_TRUE (run ("xdotool type --delay 40 darker && xdotool key Return sleep 1"));
        ASSERT_TRUE (run (clickAt (frame, scale, 597, 27, h)));

        ASSERT_TRUE (run (closeButton (frame)));
        EXPECT_EQ (app.waitForExit(), 0) << "the window's close button did not end the standalone cleanly";
    }

    // Read back as the instrument reads a state: the chosen sound, the macro turned, the
    // assistant's change undone, and marked edited.
    const auto state = savedState();
    ASSERT_GT (state.getSize(), 0u) << "no state was written";
    MarlinProcessor reader;
    reader.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (reader.currentPatch().patch.name, chosen);
    ASSERT_FALSE (reader.currentPatch().patch.macros.empty());
    EXPECT_GT (reader.currentPatch().patch.macros.front().value, macroBefore + 0.05f) << "the macro was not turned";
    EXPECT_EQ (modulesOf (reader.currentPatch()), modulesOf (reference.currentPatch())) << "the undone change stayed";
    EXPECT_TRUE (reader.isEdited());

    // Started again at the window scale 1.0 (1440 x 900), set in the editor's settings file: the
    // same state comes back and the window is at that size.
    ui::EditorSettings().write ("uiScale", "1.0");
    {
        Standalone app (display);
        ASSERT_TRUE (app.started());
        const auto frame = shownAt (app, 1.0, "standalone-scale-1.0.png");
        ASSERT_NE (frame.window, 0u);
        ASSERT_TRUE (run (closeButton (frame)));
        EXPECT_EQ (app.waitForExit(), 0);
    }
    MarlinProcessor again;
    const auto second = savedState();
    again.setStateInformation (second.getData(), (int) second.getSize());
    EXPECT_EQ (again.currentPatch().patch.name, chosen);
}
} // namespace
} // namespace kt::test
