#pragma once

#include <cstddef>

namespace kt::test
{
// Counts heap allocations made on the current thread while a guard is alive.
// The whole test binary's operator new goes through this counter.
class AllocGuard
{
public:
    AllocGuard();
    ~AllocGuard();
    AllocGuard (const AllocGuard&) = delete;
    AllocGuard& operator= (const AllocGuard&) = delete;

    // Allocations seen on this thread since the guard was made.
    std::size_t count() const;

private:
    std::size_t start;
    bool wasArmed;
};

// Total allocations on this thread while any guard was armed.
std::size_t allocationsOnThisThread();
} // namespace kt::test
