#pragma once

namespace kt
{
// Host thread, from inside a VST3 instance's construction: keeps a share of the framework's
// runtime and of the VST3 wrapper's message thread from now until the module is unloaded.
//
// Every VST3 instance holds such shares; the last one to go shuts both down (the thread, the
// display connection, the windowing libraries it loaded) and the next instance starts them
// again, which the host waits for. A host's scan makes an instance and lets it go just before
// the host makes the one it plays, so without this the first instance paid for that twice.
void keepVst3RuntimeUntilUnload();
} // namespace kt
