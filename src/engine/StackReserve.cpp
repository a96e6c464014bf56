#include "engine/StackReserve.h"

#include <pthread.h>

namespace kt
{
namespace
{
// Its frame holds the whole depth; the writes, top page first as the stack grows, make the pages real.
[[gnu::noinline]] void touchStack() noexcept
{
    constexpr size_t page = 4096;
    [[maybe_unused]] volatile char area[StackReserve::depth];
    for (size_t at = StackReserve::depth; at >= page; at -= page)
        area[at - 1] = 0;
    area[0] = 0;
}
} // namespace

void StackReserve::ready() noexcept
{
    const unsigned long self = (unsigned long) pthread_self();
    if (self == thread)
        return;
    touchStack();
    thread = self;
}
} // namespace kt
