#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace kt::ui
{
// Keys the embedded editor has no use for, handed on to the host's window.
//
// A plug-in's editor lives in an X11 child window of the host. Once the user clicks into it, the
// keyboard focus is ours, and the host no longer sees the keys its own window would act on (space
// for its transport, its shortcuts). Each key the editor leaves unused is sent to the window our
// window lives in, as the server would have sent it there, and its release follows when the key
// comes up. Message thread only.
class HostKeys
{
public:
    // True when the key went to a host window; false where there is none (a top-level window,
    // such as the standalone's, or a display that is not X11).
    bool pass (const juce::Component& editor, const juce::KeyPress& key);
    // Sends the release of every passed key no longer held; call it when a key's state changes.
    void releaseUpKeys();

    // The X11 key symbol of a key as the framework reports it; 0 when it has none.
    static unsigned long keySymbol (const juce::KeyPress& key) noexcept;

private:
    struct Held
    {
        int code = 0; // the framework's key code, to ask whether it is still down
        unsigned keycode = 0;
        unsigned state = 0;
        unsigned long window = 0;
    };
    void send (const Held& key, bool press) const;

    std::array<Held, 8> held {};
};
} // namespace kt::ui
