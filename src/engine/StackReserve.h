#pragma once

#include <cstddef>

namespace kt
{
// The stack pages a render may reach, mapped ahead of the block that needs them. The deepest render
// calls (a stretch of many voices with per-sample parameter rows) first run in the block where notes
// start, and each stack page they reach for the first time on a thread is a page fault there, in the
// block with least time to spare. Touched once per thread, in an ordinary block before: every line,
// so that what those calls write first lies in this core's cache instead of coming from memory.
class StackReserve
{
public:
    // More than the deepest render reaches.
    static constexpr size_t depth = 64 * 1024;

    // Audio thread, at the start of a render: on a thread other than the last one seen, writes to every
    // line of the next depth bytes of its stack.
    void ready() noexcept;

private:
    unsigned long thread = 0;
};
} // namespace kt
