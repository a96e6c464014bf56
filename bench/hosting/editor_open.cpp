// How long each deliverable takes to show its editor, from the call that makes it to its first
// paint on screen:
//   VST3        the built module hosted through the framework's VST3 hosting: createEditorIfNeeded,
//               the host's window shown, until the plug-in's window shows what it painted;
//   standalone  the built application started as a new user starts it, until its window shows
//               what it painted (the framework paints a window's whole tree at once, the editor
//               with it);
//   CLAP        the built module loaded as a host loads it (its own message thread runs the
//               editor): gui create, embedded in a new host window and shown, until that window
//               shows what it painted; with SETTLE 0 also from the instance's creation (create
//               and init) to the same paint.
// A paint counts once a probe pixel of the window is no longer the black an unpainted X window
// shows. Needs a display:
//   xvfb-run -a -s "-screen 0 1366x740x24" marlin_editor_open_bench VST3 APP [N [SETTLE [CLAP]]]
// SETTLE (ms, 0 by default) is how long the VST3 and CLAP instances live before their first editor
// opens: a host makes its instances as a project loads and a user opens an editor later; 0 opens it
// at once. The host's own windowing is set up before any timing starts, as any host's is before it
// shows a plug-in's editor, so that the figures hold only the plug-in's part.
#include "plugin/clap/ClapTestHost.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;

double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

int ignoreXErrors (Display*, XErrorEvent*)
{
    return 0;
}

unsigned long pixelAt (Display* display, ::Window window, int x, int y)
{
    unsigned long pixel = 0;
    if (XImage* image = XGetImage (display, window, x, y, 1, 1, AllPlanes, ZPixmap))
    {
        pixel = XGetPixel (image, 0, 0) & 0xffffffu;
        XDestroyImage (image);
    }
    return pixel;
}

void printFigures (const char* what, std::vector<double> ms)
{
    if (ms.empty())
    {
        std::printf ("%-11s no figure\n", what);
        return;
    }
    const double first = ms.front();
    std::sort (ms.begin(), ms.end());
    std::printf ("%-11s first %7.1f ms  median %7.1f  min %7.1f  max %7.1f  (%zu runs)\n", what, first, ms[ms.size() / 2],
                 ms.front(), ms.back(), ms.size());
}

std::vector<double> timeVst3 (const juce::String& bundle, int runs, int settleMs, Display* display)
{
    std::vector<double> figures;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle);
    if (types.size() != 1)
        return figures;
    juce::String error;
    auto plugin = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    if (plugin == nullptr)
        return figures;
    plugin->prepareToPlay (48000.0, 512);
    if (settleMs > 0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (settleMs);

    for (int run = 0; run < runs; ++run)
    {
        const auto start = Clock::now();
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        if (editor == nullptr)
            break;
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        const auto window = (::Window) (juce::pointer_sized_uint) editor->getPeer()->getNativeHandle();
        while (msSince (start) < 10000.0)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            if (pixelAt (display, window, 4, 4) != 0)
            {
                figures.push_back (msSince (start));
                break;
            }
        }
        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }
    plugin->releaseResources();
    return figures;
}

// The CLAP editor, embedded in a host window of its size, as a host shows it; the figures in ms
// from gui create (and from the instance's creation, for the first open of an instance made at once).
struct ClapFigures
{
    std::vector<double> open, fromCreation;
};

ClapFigures timeClap (const char* file, int runs, int settleMs, Display* display)
{
    using namespace kt::test::clap;
    ClapFigures figures;
    Module module (file);
    if (module.factory == nullptr)
        return figures;
    Host host;
    const auto created = Clock::now();
    Instance instance (module, host);
    const auto* gui = instance.ok() ? static_cast<const clap_plugin_gui_t*> (instance.plugin->get_extension (instance.plugin, CLAP_EXT_GUI))
                                    : nullptr;
    if (gui == nullptr)
        return figures;
    if (settleMs > 0)
        std::this_thread::sleep_for (std::chrono::milliseconds (settleMs));

    const auto* plugin = instance.plugin;
    for (int run = 0; run < runs; ++run)
    {
        const auto start = Clock::now();
        uint32_t width = 0, height = 0;
        if (! gui->create (plugin, CLAP_WINDOW_API_X11, false) || ! gui->get_size (plugin, &width, &height))
            break;
        const int screen = DefaultScreen (display);
        const ::Window parent = XCreateSimpleWindow (display, RootWindow (display, screen), 0, 0, width, height, 0,
                                                     BlackPixel (display, screen), BlackPixel (display, screen));
        XMapWindow (display, parent);
        XSync (display, False);
        clap_window_t window {};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent;
        if (gui->set_parent (plugin, &window) && gui->show (plugin))
        {
            while (msSince (start) < 10000.0)
            {
                if (pixelAt (display, parent, 4, 4) != 0)
                {
                    figures.open.push_back (msSince (start));
                    if (run == 0 && settleMs == 0)
                        figures.fromCreation.push_back (msSince (created));
                    break;
                }
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            }
        }
        gui->destroy (plugin);
        XDestroyWindow (display, parent);
        XSync (display, False);
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    return figures;
}

// The application's window: while the standalone starts, this program shows none of its own, so the
// first viewable top-level window of a window's size is that one.
::Window findAppWindow (Display* display)
{
    ::Window root = 0, parent = 0, *children = nullptr, found = 0;
    unsigned int count = 0;
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
        return 0;
    for (unsigned int i = 0; i < count && found == 0; ++i)
    {
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable
            && attributes.width >= 400 && attributes.height >= 300)
            found = children[i];
    }
    if (children != nullptr)
        XFree (children);
    return found;
}

std::vector<double> timeStandalone (const char* app, int runs, Display* display)
{
    std::vector<double> figures;
    for (int run = 0; run < runs; ++run)
    {
        // A new user's start: no settings file, no patch folder.
        const auto home = juce::File::createTempFile ("marlin-open-bench");
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

        const auto start = Clock::now();
        pid_t child = 0;
        char* argv[] = { const_cast<char*> (app), nullptr };
        if (posix_spawn (&child, app, nullptr, nullptr, argv, environ) != 0)
            break;
        while (msSince (start) < 20000.0)
        {
            XSync (display, False);
            if (const auto window = findAppWindow (display))
            {
                XWindowAttributes attributes {};
                if (XGetWindowAttributes (display, window, &attributes) != 0
                    && pixelAt (display, window, attributes.width / 2, attributes.height / 2) != 0)
                {
                    figures.push_back (msSince (start));
                    break;
                }
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        kill (child, SIGTERM);
        int status = 0;
        waitpid (child, &status, 0);
        home.deleteRecursively();
    }
    return figures;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s MARLIN.vst3 STANDALONE [runs [settle ms [MARLIN.clap]]]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 3 ? std::max (1, std::atoi (argv[3])) : 10;
    const int settleMs = argc > 4 ? std::max (0, std::atoi (argv[4])) : 0;
    const char* clapFile = argc > 5 ? argv[5] : nullptr;
    // The CLAP module's message thread uses the X library from a thread of its own.
    XInitThreads();
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::fprintf (stderr, "no display: run under xvfb-run\n");
        return 2;
    }
    XSetErrorHandler (ignoreXErrors);

    std::vector<double> standalone, vst3;
    standalone = timeStandalone (argv[2], runs, display);
    {
        const auto home = juce::File::createTempFile ("marlin-open-bench");
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        const juce::ScopedJuceInitialiser_GUI gui;
        juce::Desktop::getInstance();
        vst3 = timeVst3 (argv[1], runs, settleMs, display);
        home.deleteRecursively();
    }
    std::printf ("Editor open, construction to first paint on screen:\n");
    printFigures ("VST3", vst3);
    printFigures ("standalone", standalone);
    ClapFigures clap;
    if (clapFile != nullptr)
    {
        clap = timeClap (clapFile, runs, settleMs, display);
        printFigures ("CLAP", clap.open);
        if (settleMs == 0)
            printFigures ("CLAP made", clap.fromCreation);
    }
    XCloseDisplay (display);
    return vst3.empty() || standalone.empty() || (clapFile != nullptr && clap.open.empty()) ? 1 : 0;
}
