#include "engine/StackReserve.h"

#include <pthread.h>

namespace kt
{
namespace
{
// Its frame holds the whole depth; the writes, top line first as the stack grows, make the pages real
// and bring every line into this core's cache.
[[gnu::noinline]] void touchStack() noexcept
{
    constexpr size_t line = 64;
    [[maybe_unused]] volatile char area[StackReserve::depth];
    for (size_t at = StackReserve::depth; at >= line; at -= line)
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
