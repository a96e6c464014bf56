#include "ui/look/YieldingThread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kt::ui
{
bool yieldProcessorToOtherThreads() noexcept
{
    // On Linux a nice value belongs to a thread: naming this thread's id leaves every other
    // thread of the process (the host's audio thread among them) as it was.
    const auto thread = (id_t) ::syscall (SYS_gettid);
    constexpr int lowest = 19;
    return ::setpriority (PRIO_PROCESS, thread, lowest) == 0;
}
} // namespace kt::ui
