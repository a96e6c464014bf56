#pragma once

#include "patch/WorkCount.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kt::test
{
// Runs the operation on inputs of size n, 2n, 4n ... and expects the work it counts (kt::work) to
// grow at most 2.5 times per doubling: linear work doubles, n log n a little more, quadratic work
// quadruples. `run (size)` builds its input outside the count and returns the work of the operation
// alone, which it reads with workOf. Returns the counts, smallest input first.
template <typename Run>
std::vector<std::uint64_t> expectLinearWork (Run run, int firstSize, int doublings)
{
    std::vector<std::uint64_t> counts;
    int size = firstSize;
    for (int i = 0; i <= doublings; ++i, size *= 2)
    {
        counts.push_back (run (size));
        EXPECT_GT (counts.back(), 0u) << "nothing counted at size " << size;
        if (i > 0 && counts[i - 1] > 0)
        {
            EXPECT_LE ((double) counts[i] / (double) counts[i - 1], 2.5)
                << "from size " << size / 2 << " to " << size << ": " << counts[i - 1] << " -> " << counts[i];
        }
    }
    return counts;
}

// The work one call counts.
template <typename Operation>
std::uint64_t workOf (Operation&& operation)
{
    const auto before = work::counted();
    operation();
    return work::counted() - before;
}
} // namespace kt::test
