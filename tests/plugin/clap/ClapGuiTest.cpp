// The CLAP editor as a host embeds it: our X11 window is the host's, the editor's window must
// become its child at the size the host asks for, follow the host's resizes and go away cleanly.
#include "ClapTestHost.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <map>
#include <cstdlib>
#include <set>
#include <thread>

#include <unistd.h>

namespace
{
using namespace kt::test::clap;

Module& module()
{
    static Module m (MARLIN_CLAP_FILE);
    return m;
}

// A host's window on its own X connection, as a real host holds it.
class HostWindow
{
public:
    HostWindow (Display* d, int width, int height) : display (d)
    {
        const int screen = DefaultScreen (display);
        window = XCreateSimpleWindow (display, RootWindow (display, screen), 0, 0, (unsigned) width, (unsigned) height, 0,
                                      BlackPixel (display, screen), BlackPixel (display, screen));
        XMapWindow (display, window);
        XSync (display, False);
    }

    ~HostWindow()
    {
        XDestroyWindow (display, window);
        XSync (display, False);
    }

    std::vector<Window> children() const
    {
        Window root = 0, parent = 0, *list = nullptr;
        unsigned count = 0;
        std::vector<Window> found;
        if (XQueryTree (display, window, &root, &parent, &list, &count) != 0)
        {
            found.assign (list, list + count);
            if (list != nullptr)
                XFree (list);
        }
        return found;
    }

    Display* display;
    Window window = 0;
};

// The editor's window lives on the plug-in's connection, so the server may not have it yet when
// a call returns: wait (bounded) until the condition holds.
template <typename Condition>
bool eventually (Condition condition)
{
    // Five seconds: the suite runs beside the whole test command, where a window can take a
    // while to map and a menu to open.
    for (int i = 0; i < 500; ++i)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return condition();
}

struct Size
{
    unsigned width = 0, height = 0;
    bool operator== (const Size&) const = default;
};

Size windowSize (Display* display, Window w)
{
    XWindowAttributes a {};
    if (XGetWindowAttributes (display, w, &a) == 0)
        return {};
    return { (unsigned) a.width, (unsigned) a.height };
}

// Hosts install an X error handler; without one Xlib ends the process on the first protocol
// error, such as a window manager property that a bare virtual display does not know.
int ignoreXErrors (Display*, XErrorEvent*) { return 0; }

// The share of pixels in one colour (0xRRGGBB) along the top rows of a window, where the
// editor's top bar shows its background; read back from the server.
double shareOfColour (Display* display, Window w, unsigned long rgb)
{
    auto size = windowSize (display, w);
    if (size.width == 0 || size.height == 0)
        return 0.0;
    size.height = std::min (size.height, 8u);
    XImage* image = XGetImage (display, w, 0, 0, size.width, size.height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return 0.0;
    size_t hits = 0;
    for (unsigned y = 0; y < size.height; y += 2)
        for (unsigned x = 0; x < size.width; x += 4)
            hits += (XGetPixel (image, (int) x, (int) y) & 0xffffff) == rgb ? 1 : 0;
    XDestroyImage (image);
    return (double) hits / (double) (((size.width + 3) / 4) * ((size.height + 1) / 2));
}

class ClapGui : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The plug-in's message thread talks to the same X library from its own thread, as in
        // any host, so the library is made thread-safe before the first connection.
        XInitThreads();
        XSetErrorHandler (ignoreXErrors);
        // The editor's settings file goes to a folder of the test's own.
        static char config[] = "/tmp/marlin-clap-gui-XXXXXX";
        if (mkdtemp (config) != nullptr)
            setenv ("XDG_CONFIG_HOME", config, 1);
    }

    void SetUp() override
    {
        ASSERT_NE (module().handle, nullptr) << module().error;
        ASSERT_TRUE (module().initialised);
        display = hostDisplay();
        ASSERT_NE (display, nullptr) << "no X display";
        instance = std::make_unique<Instance> (module(), host);
        ASSERT_TRUE (instance->ok());
        gui = static_cast<const clap_plugin_gui_t*> (instance->plugin->get_extension (instance->plugin, CLAP_EXT_GUI));
        ASSERT_NE (gui, nullptr);
    }

    void TearDown() override { instance.reset(); }

    // The host's one connection to the display, open for the whole run as a host keeps it.
    static Display* hostDisplay()
    {
        static Display* d = XOpenDisplay (nullptr);
        return d;
    }

    const clap_plugin_t* plugin() const { return instance->plugin; }

    Size editorSize() const
    {
        uint32_t w = 0, h = 0;
        EXPECT_TRUE (gui->get_size (plugin(), &w, &h));
        return { w, h };
    }

    // The editor made, embedded in a new window of the host at its own size, shown and painted
    // (its top bar's background along the top); child stays 0 when any step fails.
    struct Shown
    {
        std::unique_ptr<HostWindow> parent;
        Window child = 0;
        Size size;
    };
    Shown showEditor()
    {
        Shown shown;
        if (! gui->create (plugin(), CLAP_WINDOW_API_X11, false))
            return shown;
        shown.size = editorSize();
        shown.parent = std::make_unique<HostWindow> (display, (int) shown.size.width, (int) shown.size.height);
        if (! embedIn (*shown.parent) || ! gui->show (plugin())
            || ! eventually ([&] { return shown.parent->children().size() == 1; }))
            return shown;
        const Window child = shown.parent->children().front();
        if (eventually ([&] { return shareOfColour (display, child, 0x0e0e0e) > 0.5; }))
            shown.child = child;
        return shown;
    }

    bool embedIn (const HostWindow& parent)
    {
        clap_window_t window {};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent.window;
        return gui->set_parent (plugin(), &window);
    }

    Host host;
    Display* display = nullptr;
    std::unique_ptr<Instance> instance;
    const clap_plugin_gui_t* gui = nullptr;
};

TEST_F (ClapGui, OffersOnlyAnEmbeddedX11Window)
{
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE (gui->get_preferred_api (plugin(), &api, &floating));
    EXPECT_STREQ (api, CLAP_WINDOW_API_X11);
    EXPECT_FALSE (floating);

    struct Case
    {
        const char* api;
        bool floating;
        bool supported;
    };
    for (const auto& c : { Case { CLAP_WINDOW_API_X11, false, true }, Case { CLAP_WINDOW_API_X11, true, false },
                           Case { CLAP_WINDOW_API_WAYLAND, false, false }, Case { CLAP_WINDOW_API_WIN32, false, false } })
    {
        EXPECT_EQ (gui->is_api_supported (plugin(), c.api, c.floating), c.supported) << c.api << " floating " << c.floating;
        EXPECT_EQ (gui->create (plugin(), c.api, c.floating), c.supported) << c.api << " floating " << c.floating;
        gui->destroy (plugin());
    }
    EXPECT_FALSE (gui->set_scale (plugin(), 2.0));
}

TEST_F (ClapGui, CallsOutOfOrderAreRefusedSafely)
{
    // Before create: nothing to size, place or show; destroy does nothing.
    gui->destroy (plugin());
    HostWindow parent (display, 800, 500);
    uint32_t w = 0, h = 0;
    EXPECT_FALSE (gui->get_size (plugin(), &w, &h));
    EXPECT_FALSE (embedIn (parent));
    EXPECT_FALSE (gui->show (plugin()));
    EXPECT_FALSE (gui->set_size (plugin(), 800, 500));

    ASSERT_TRUE (gui->create (plugin(), CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (gui->create (plugin(), CLAP_WINDOW_API_X11, false)); // one editor at a time
    clap_window_t wrong { CLAP_WINDOW_API_WIN32, {} };
    EXPECT_FALSE (gui->set_parent (plugin(), &wrong));
    clap_window_t none { CLAP_WINDOW_API_X11, {} };
    EXPECT_FALSE (gui->set_parent (plugin(), &none));
    EXPECT_FALSE (gui->set_parent (plugin(), nullptr));
    EXPECT_FALSE (gui->set_size (plugin(), 0, 0));
    gui->destroy (plugin());
    gui->destroy (plugin());
    EXPECT_EQ (host.resizeRequests.load(), 0);
}

TEST_F (ClapGui, TheEditorIsAChildOfTheHostWindowAtTheSizeAskedFor)
{
    ASSERT_TRUE (gui->create (plugin(), CLAP_WINDOW_API_X11, false));
    const auto first = editorSize();
    ASSERT_GT (first.width, 0u);
    ASSERT_GT (first.height, 0u);

    HostWindow parent (display, (int) first.width, (int) first.height);
    ASSERT_TRUE (embedIn (parent));
    ASSERT_TRUE (gui->show (plugin()));
    ASSERT_TRUE (eventually ([&] { return parent.children().size() == 1; }));
    const Window child = parent.children().front();
    EXPECT_TRUE (eventually ([&] { return windowSize (display, child) == first; }));
    // The editor paints itself there: its top bar's background along the top.
    EXPECT_TRUE (eventually ([&] { return shareOfColour (display, child, 0x0e0e0e) > 0.5; }))
        << shareOfColour (display, child, 0x0e0e0e);
    // A picture of it for people to look at (a build artefact).
    if (std::system ("command -v import >/dev/null 2>&1") == 0)
    {
        const std::string dir = std::string (MARLIN_CLAP_ARTEFACTS);
        const std::string command = "mkdir -p '" + dir + "' && import -window " + std::to_string (parent.window) + " '" + dir
                                    + "/embedded.png' >/dev/null 2>&1";
        EXPECT_EQ (std::system (command.c_str()), 0);
    }

    // The host resizes its window and then the editor, to a size the editor agrees with.
    clap_gui_resize_hints_t hints {};
    ASSERT_TRUE (gui->get_resize_hints (plugin(), &hints));
    EXPECT_TRUE (gui->can_resize (plugin()));
    uint32_t w = 1296, h = 900;
    ASSERT_TRUE (gui->adjust_size (plugin(), &w, &h));
    if (hints.preserve_aspect_ratio)
    {
        EXPECT_EQ (hints.aspect_ratio_width * 10, hints.aspect_ratio_height * 16);
        EXPECT_NEAR ((double) w / (double) h, 1.6, 0.01);
    }
    ASSERT_TRUE (gui->set_size (plugin(), w, h));
    EXPECT_EQ (editorSize(), (Size { w, h }));
    EXPECT_TRUE (eventually ([&] { return windowSize (display, child) == (Size { w, h }); }));
    // A size the host set is not asked back of the host.
    EXPECT_EQ (host.resizeRequests.load(), 0);

    // Moved to another window of the host: it leaves the first.
    HostWindow second (display, (int) w, (int) h);
    ASSERT_TRUE (embedIn (second));
    EXPECT_TRUE (eventually ([&] { return second.children().size() == 1 && parent.children().empty(); }));

    ASSERT_TRUE (gui->hide (plugin()));
    gui->destroy (plugin());
    EXPECT_TRUE (eventually ([&] { return second.children().empty(); }));
}

TEST_F (ClapGui, AResizeTheEditorMakesIsAskedOfTheHost)
{
    if (std::system ("command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xdotool is not installed";
    auto shown = showEditor();
    ASSERT_NE (shown.child, 0u) << "the editor did not show in the host's window";
    const auto first = shown.size;
    const Window child = shown.child;

    // The user drags the editor's own resize corner 120 pixels left: the editor does not resize
    // the host's window itself but asks the host, with the size it wants.
    const auto id = std::to_string (child);
    const std::string drag = "xdotool mousemove --window " + id + " " + std::to_string (first.width - 4) + " "
                             + std::to_string (first.height - 4) + " mousedown 1 sleep 0.1 mousemove --window " + id + " "
                             + std::to_string (first.width - 64) + " " + std::to_string (first.height - 4)
                             + " sleep 0.1 mousemove --window " + id + " " + std::to_string (first.width - 124) + " "
                             + std::to_string (first.height - 4) + " sleep 0.1 mouseup 1";
    ASSERT_EQ (std::system (drag.c_str()), 0);
    ASSERT_TRUE (eventually ([&] { return host.resizeRequests.load() > 0; }));
    EXPECT_LT (host.requestedWidth.load(), first.width);
    EXPECT_GT (host.requestedWidth.load(), 0u);
    EXPECT_GT (host.requestedHeight.load(), 0u);
    gui->destroy (plugin());
}

// The top-level windows the server shows now (a pop-up menu is one of them). The test command
// runs other windowed suites on the same server, so a test compares sets of windows, not counts.
std::set<Window> viewableTopLevels (Display* display)
{
    Window root = 0, parent = 0, *list = nullptr;
    unsigned count = 0;
    std::set<Window> shown;
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &list, &count) != 0)
    {
        for (unsigned i = 0; i < count; ++i)
        {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (display, list[i], &attributes) != 0 && attributes.map_state == IsViewable)
                shown.insert (list[i]);
        }
        if (list != nullptr)
            XFree (list);
    }
    return shown;
}

// Whether the window says it belongs to this process (a window that says nothing counts as ours).
bool ownWindow (Display* display, Window w)
{
    const Atom pidAtom = XInternAtom (display, "_NET_WM_PID", True);
    if (pidAtom == None)
        return true;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    bool ours = true;
    if (XGetWindowProperty (display, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success
        && data != nullptr && items == 1 && format == 32)
        ours = (pid_t) *reinterpret_cast<unsigned long*> (data) == getpid();
    if (data != nullptr)
        XFree (data);
    return ours;
}

// The windows of this process shown now that were not shown before.
std::set<Window> shownSince (Display* display, const std::set<Window>& before)
{
    std::set<Window> added;
    for (auto w : viewableTopLevels (display))
        if (before.count (w) == 0 && ownWindow (display, w))
            added.insert (w);
    return added;
}

TEST_F (ClapGui, DestroyingTheEditorWhileItsSettingsMenuIsOpenIsSafe)
{
    if (std::system ("command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xdotool is not installed";
    auto shown = showEditor();
    ASSERT_NE (shown.child, 0u) << "the editor did not show in the host's window";
    const auto first = shown.size;
    auto& parent = *shown.parent;
    const Window child = shown.child;

    // The settings button sits at x 891..927, y 10..46 of the 1440-unit design.
    const double scale = (double) first.width / 1440.0;
    const auto before = viewableTopLevels (display);
    const std::string click = "xdotool mousemove --window " + std::to_string (child) + " " + std::to_string ((int) (909 * scale)) + " "
                              + std::to_string ((int) (28 * scale)) + " click 1";
    ASSERT_EQ (std::system (click.c_str()), 0);
    std::set<Window> menu;
    ASSERT_TRUE (eventually ([&] { menu = shownSince (display, before); return ! menu.empty(); })) << "no menu opened";

    gui->destroy (plugin());
    EXPECT_TRUE (eventually ([&] { return parent.children().empty(); }));
    EXPECT_TRUE (eventually ([&] {
        const auto now = viewableTopLevels (display);
        for (auto w : menu)
            if (now.count (w) != 0)
                return false;
        return true;
    })) << "the menu outlived its editor";

    // The instance goes on: a new editor opens in the same window.
    ASSERT_TRUE (gui->create (plugin(), CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE (embedIn (parent));
    ASSERT_TRUE (gui->show (plugin()));
    EXPECT_TRUE (eventually ([&] { return parent.children().size() == 1; }));
    gui->destroy (plugin());
}

TEST_F (ClapGui, TwentyCreateAndDestroyCyclesWhileAudioRuns)
{
    ASSERT_TRUE (instance->activate (48000.0, 256));
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        onAudioThread() = true;
        std::vector<float> l, r;
        InputEvents none;
        while (! stop)
        {
            l.clear();
            r.clear();
            instance->processHere (256, none, l, r);
            ++blocks;
        }
    });

    HostWindow parent (display, 1080, 675);
    for (int cycle = 0; cycle < 20; ++cycle)
    {
        ASSERT_TRUE (gui->create (plugin(), CLAP_WINDOW_API_X11, false)) << cycle;
        ASSERT_TRUE (embedIn (parent)) << cycle;
        ASSERT_TRUE (gui->show (plugin())) << cycle;
        ASSERT_TRUE (eventually ([&] { return parent.children().size() == 1; })) << cycle;
        gui->destroy (plugin());
        ASSERT_TRUE (eventually ([&] { return parent.children().empty(); })) << cycle;
    }
    stop = true;
    audio.join();
    EXPECT_GT (blocks.load(), 0);
}

// What keys a host's window was sent: by the server, or passed on by the plug-in (send_event).
struct KeyLog
{
    int presses = 0, releases = 0;
};

class HostKeys
{
public:
    // The host listens for keys on its window and holds the focus there, as a host's window does
    // while the user works in it.
    HostKeys (Display* d, Window w) : display (d), window (w)
    {
        XSelectInput (display, window, KeyPressMask | KeyReleaseMask);
        XSetInputFocus (display, window, RevertToParent, CurrentTime);
        XSync (display, False);
    }

    KeyLog of (KeySym symbol, bool passedOn)
    {
        drain();
        auto& log = passedOn ? passed[symbol] : direct[symbol];
        return log;
    }

private:
    void drain()
    {
        while (XPending (display) > 0)
        {
            XEvent e {};
            XNextEvent (display, &e);
            if ((e.type != KeyPress && e.type != KeyRelease) || e.xkey.window != window)
                continue;
            const auto symbol = XLookupKeysym (&e.xkey, 0);
            auto& log = e.xkey.send_event ? passed[symbol] : direct[symbol];
            ++(e.type == KeyPress ? log.presses : log.releases);
        }
    }

    Display* display;
    Window window;
    std::map<KeySym, KeyLog> direct, passed;
};

TEST_F (ClapGui, KeysReachTheEditorOnceClickedAndUnusedOnesGoToTheHost)
{
    if (std::system ("command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE (instance->activate (48000.0, 256));
    auto shown = showEditor();
    ASSERT_NE (shown.child, 0u) << "the editor did not show in the host's window";
    const double scale = (double) shown.size.width / 1440.0;
    const auto at = [&] (int x, int y) {
        return "xdotool mousemove --window " + std::to_string (shown.child) + " " + std::to_string ((int) (x * scale)) + " "
               + std::to_string ((int) (y * scale)) + " click 1 sleep 0.2 mousemove 1900 1060";
    };
    // The loudest sample of the next tenth of a second, rendered as a host would.
    const auto loudness = [&] {
        std::vector<float> l, r;
        InputEvents none;
        onAudio ([&] {
            for (int block = 0; block < 19; ++block)
                instance->processHere (256, none, l, r);
        });
        return peak (l);
    };
    HostKeys keys (display, shown.parent->window);
    // The pointer away from the editor, here and after every click: over it, the server would give
    // the editor the keys whatever the focus.
    ASSERT_EQ (std::system ("xdotool mousemove 1900 1060"), 0);

    // Before a click into the editor the host's window keeps the keys: nothing plays.
    ASSERT_EQ (std::system ("xdotool keydown a sleep 0.2"), 0);
    EXPECT_TRUE (eventually ([&] { return keys.of (XK_a, false).presses == 1; }));
    EXPECT_EQ (loudness(), 0.0f);
    ASSERT_EQ (std::system ("xdotool keyup a"), 0);

    // The playing bar's KEYBOARD switch turns the computer keyboard on; the click takes the
    // focus, and the key now plays a note.
    ASSERT_EQ (std::system (at (1247, 758).c_str()), 0);
    ASSERT_EQ (std::system ("xdotool keydown a"), 0);
    EXPECT_TRUE (eventually ([&] { return loudness() > 1.0e-3f; })) << "the key played no note";

    // Space, which the editor does not use, goes on to the host (its transport), and comes up
    // there, even while the note's key is still held.
    ASSERT_EQ (std::system ("xdotool key space"), 0);
    EXPECT_TRUE (eventually ([&] {
        const auto log = keys.of (XK_space, true);
        return log.presses == 1 && log.releases == 1;
    })) << keys.of (XK_space, true).presses << " presses, " << keys.of (XK_space, true).releases << " releases";
    ASSERT_EQ (std::system ("xdotool keyup a"), 0);
    EXPECT_EQ (keys.of (XK_a, true).presses, 0) << "a key the editor played was passed on too";

    // A click into the assistant's request box ("This patch" mode) gives it the keys: capitals,
    // spaces and Return reach it, and its change reaches the patch.
    ASSERT_EQ (std::system (at (273, 123).c_str()), 0);
    ASSERT_EQ (std::system (at (191, 171).c_str()), 0);
    const auto before = instance->save();
    ASSERT_EQ (std::system ("xdotool type --delay 30 'Make it Darker' && xdotool key Return"), 0);
    EXPECT_TRUE (eventually ([&] { return instance->save() != before; })) << "the request did not reach the patch";
    EXPECT_EQ (keys.of (XK_space, true).presses, 1) << "the box's spaces went to the host";
    EXPECT_EQ (keys.of (XK_Return, true).presses, 0);
    gui->destroy (plugin());
}
} // namespace
