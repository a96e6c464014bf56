#pragma once

namespace kt
{
// Held by every VST3 instance (host thread: made and let go with the instance).
//
// Every VST3 instance holds a share of the framework's runtime and of the thread the VST3 wrapper
// runs the message loop on; the last share to go shuts both down (the thread, the display
// connection, the windowing libraries it loaded) and the next instance starts them again, which
// the host waits for. A host's scan makes an instance and lets it go just before the host makes
// the one it plays, so the module keeps a share of both from its first instance until it is
// unloaded. The wrapper's loop wakes a thousand times a second even with no instance, so once no
// instance has been alive for idleSeconds (and nothing else holds the thread), the thread is
// stopped, and the next instance starts it again; the runtime itself stays up.
class Vst3RuntimeUse
{
public:
    Vst3RuntimeUse();
    ~Vst3RuntimeUse();
    Vst3RuntimeUse (const Vst3RuntimeUse&) = delete;
    Vst3RuntimeUse& operator= (const Vst3RuntimeUse&) = delete;

    static constexpr int idleSeconds = 2;
};
} // namespace kt
