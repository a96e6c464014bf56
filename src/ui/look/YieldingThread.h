#pragma once

namespace kt::ui
{
// Puts the calling thread (only it, never the rest of the process) at the lowest priority the
// system gives an ordinary thread, for work nobody is waiting for yet: on a processor it shares
// with a host's audio thread (a host that pins the whole process to one core), it then takes
// what the audio thread leaves over instead of half of each period, and does not evict the audio
// thread's caches between blocks. It keeps a share of the processor (it is not starved), so that
// whoever later waits for its result still gets it. False when the system refused; the thread
// then runs as before.
bool yieldProcessorToOtherThreads() noexcept;
} // namespace kt::ui
