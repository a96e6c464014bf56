#include "core/RingIndex.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kt
{
namespace
{
// A sleeping delay line and the limiter's silent blocks move their ring positions with it: a wrong
// position would shift every echo or look-ahead once the stage wakes.
TEST (RingIndex, MovesOnAsTheRemainderDoesForShortAndLongStrides)
{
    struct Case
    {
        int index;
        int64_t steps;
        int size;
    };
    const Case cases[] = {
        { 0, 0, 1 },               // a ring of one place
        { 0, 5, 1 },
        { 3, 0, 10 },              // no step
        { 3, 6, 10 },              // short of the end
        { 3, 7, 10 },              // onto the end: back to 0
        { 9, 1, 10 },
        { 9, 10, 10 },             // a whole turn
        { 9, 11, 10 },             // a turn and one
        { 4, 25, 10 },             // more than one turn
        { 0, 64, 96000 },          // a block into a long line
        { 95990, 64, 96000 },      // a block across its end
        { 95990, 5'000'000'000LL, 96000 }, // more steps than an int holds
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "index " << c.index << ", steps " << c.steps << ", size " << c.size);
        EXPECT_EQ (ringIndexAfter (c.index, c.steps, c.size), (int) (((int64_t) c.index + c.steps) % c.size));
    }
}
} // namespace
} // namespace kt
