#pragma once

#include <cstdint>

namespace kt
{
// Any thread: a ring's position `index` (0 <= index < size) moved on by `steps` (>= 0), as
// (index + steps) % size. A block shorter than the ring wraps at most once, so a sleeping stage
// that only moves its position pays a comparison where a 64-bit division would cost it more than
// the rest of its block.
inline int ringIndexAfter (int index, int64_t steps, int size) noexcept
{
    const int64_t moved = (int64_t) index + steps;
    if (moved < size)
        return (int) moved;
    if (moved - size < size)
        return (int) (moved - size);
    return (int) (moved % size);
}
} // namespace kt
