#pragma once

#include <cstdint>

// A count of the elementary steps (characters appended, bytes copied, values compared) that the
// text, patch, state and history paths take, per thread. Tests read it before and after an
// operation to show that its work grows in proportion to its input, which no timing can show on a
// shared machine. One addition per call; no allocation. Never used on the audio thread.

namespace kt::work
{
void count (std::uint64_t steps) noexcept;
std::uint64_t counted() noexcept;
} // namespace kt::work
