#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kt
{
// to = from, as far as to's reserved capacity goes: never allocates, so it may run on the audio thread.
template <typename T>
void copyWithinCapacity (std::vector<T>& to, const std::vector<T>& from) noexcept
{
    to.clear();
    const size_t count = juce::jmin (from.size(), to.capacity());
    to.insert (to.end(), from.begin(), from.begin() + (std::ptrdiff_t) count);
}
} // namespace kt
