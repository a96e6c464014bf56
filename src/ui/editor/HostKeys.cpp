// The framework's own X11 connection and its late-bound Xlib functions: the events go out on the
// connection the editor's windows were made on, and the plug-in needs no Xlib of its own. The
// framework's header is seen first here, with the X11 declarations it leaves out elsewhere.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/editor/HostKeys.h"

namespace kt::ui
{
namespace
{
// Xlib's event types; the framework's header takes back the name KeyPress for its own class.
constexpr int xKeyPress = 2, xKeyRelease = 3;

// The window our top-level window is a child of, or 0 when that is the screen's root (a window
// of our own, not one living in a host's).
::Window hostWindowOf (::Display* display, ::Window ours)
{
    auto& x = *juce::X11Symbols::getInstance();
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (x.xQueryTree (display, ours, &root, &parent, &children, &count) == 0)
        return 0;
    if (children != nullptr)
        x.xFree (children);
    return parent == root ? 0 : parent;
}

unsigned modifierState (const juce::ModifierKeys& mods) noexcept
{
    return (mods.isShiftDown() ? ShiftMask : 0u) | (mods.isCtrlDown() ? ControlMask : 0u)
           | (mods.isAltDown() ? Mod1Mask : 0u);
}
} // namespace

unsigned long HostKeys::keySymbol (const juce::KeyPress& key) noexcept
{
    const int code = key.getKeyCode();
    // Function and cursor keys carry the low byte of their key symbol (0xffXX) with a flag.
    const int functionFlag = juce::KeyPress::F1Key & ~0xff;
    if ((code & functionFlag) != 0)
        return 0xff00ul | (unsigned long) (code & 0xff);
    for (const int control : { juce::KeyPress::returnKey, juce::KeyPress::escapeKey, juce::KeyPress::backspaceKey,
                               juce::KeyPress::tabKey })
        if (code == control)
            return 0xff00ul | (unsigned long) code;
    // With Ctrl held the character is a control code; the key code is then the key's own symbol.
    const auto typed = key.getTextCharacter();
    const auto c = typed >= 0x20 ? typed : (juce::juce_wchar) code;
    if (c >= 0x20 && c < 0x7f)
        return (unsigned long) c;
    if (c >= 0xa0 && c <= 0xff)
        return (unsigned long) c; // Latin-1 symbols are their code points
    if (c > 0xff && c <= 0x10ffff)
        return 0x01000000ul | (unsigned long) c;
    return 0;
}

bool HostKeys::pass (const juce::Component& editor, const juce::KeyPress& key)
{
    auto* peer = editor.getPeer();
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    const auto symbol = keySymbol (key);
    if (peer == nullptr || system == nullptr || system->getDisplay() == nullptr || symbol == 0)
        return false;
    auto* display = system->getDisplay();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto host = hostWindowOf (display, (::Window) (juce::pointer_sized_uint) peer->getNativeHandle());
    const auto keycode = juce::X11Symbols::getInstance()->xKeysymToKeycode (display, (::KeySym) symbol);
    if (host == 0 || keycode == 0)
        return false;

    Held pressed { key.getKeyCode(), keycode, modifierState (key.getModifiers()), host };
    send (pressed, true);
    // Auto-repeat sends presses again; the release is sent once.
    for (auto& slot : held)
        if (slot.window != 0 && slot.keycode == pressed.keycode)
            return true;
    for (auto& slot : held)
        if (slot.window == 0)
        {
            slot = pressed;
            return true;
        }
    // More keys held than slots: release this one at once rather than leave it down in the host.
    send (pressed, false);
    return true;
}

void HostKeys::releaseUpKeys()
{
    for (auto& slot : held)
        if (slot.window != 0 && ! juce::KeyPress::isKeyCurrentlyDown (slot.code))
        {
            send (slot, false);
            slot = {};
        }
}

void HostKeys::send (const Held& key, bool press) const
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    if (system == nullptr || system->getDisplay() == nullptr)
        return;
    auto* display = system->getDisplay();
    auto& x = *juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;

    XEvent event {};
    event.xkey.type = press ? xKeyPress : xKeyRelease;
    event.xkey.display = display;
    event.xkey.window = (::Window) key.window;
    event.xkey.root = DefaultRootWindow (display);
    event.xkey.subwindow = None;
    event.xkey.time = CurrentTime;
    event.xkey.same_screen = True;
    event.xkey.keycode = key.keycode;
    event.xkey.state = key.state;
    // A host's window that ignores keys itself lets them rise to its ancestors, as real ones would.
    x.xSendEvent (display, (::Window) key.window, True, press ? KeyPressMask : KeyReleaseMask, &event);
    x.xFlush (display);
}
} // namespace kt::ui
