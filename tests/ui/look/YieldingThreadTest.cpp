// A thread handing the processor to the others: it alone drops to the lowest priority.
#include "ui/look/YieldingThread.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace kt::test
{
namespace
{
int niceOf (pid_t thread)
{
    errno = 0;
    return ::getpriority (PRIO_PROCESS, (id_t) thread);
}

pid_t thisThread()
{
    return (pid_t) ::syscall (SYS_gettid);
}
} // namespace

TEST (YieldingThread, OnlyTheCallingThreadDropsToTheLowestPriority)
{
    const auto mainThread = thisThread();
    const int mainBefore = niceOf (mainThread);

    // A sibling started before the call stands for the host's audio thread, which must keep its
    // priority whatever the loader does to itself.
    std::atomic<pid_t> siblingId { 0 };
    std::atomic<bool> release { false };
    std::thread sibling ([&] {
        siblingId = thisThread();
        while (! release)
            std::this_thread::yield();
    });
    while (siblingId == 0)
        std::this_thread::yield();
    const int siblingBefore = niceOf (siblingId);

    bool lowered = false;
    int loaderNice = 0;
    std::thread loader ([&] {
        lowered = ui::yieldProcessorToOtherThreads();
        loaderNice = niceOf (thisThread());
    });
    loader.join();

    EXPECT_TRUE (lowered);
    EXPECT_EQ (loaderNice, 19);
    EXPECT_EQ (niceOf (mainThread), mainBefore) << "the caller's process, not its thread, was lowered";
    EXPECT_EQ (niceOf (siblingId), siblingBefore) << "another thread of the process was lowered";

    release = true;
    sibling.join();
}
} // namespace kt::test
