/*
 * Adds steps to a thread-local total that nothing here resets.
 */
#include "patch/WorkCount.h"

namespace kt::work
{
namespace
{
thread_local std::uint64_t steps = 0;
}

void count (std::uint64_t n) noexcept
{
    steps += n;
}

std::uint64_t counted() noexcept
{
    return steps;
}
} // namespace kt::work
