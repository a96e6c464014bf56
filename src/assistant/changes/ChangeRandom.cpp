/*
 * Turns a request's seed into a generator, drawing a seed when none is given.
 */
#include "assistant/changes/ChangeRandom.h"

#include <random>

namespace kt::changes
{
int seedOrDrawn (int seed)
{
    if (seed != 0)
        return seed;
    thread_local juce::Random seeds = []
    {
        std::random_device entropy;
        return juce::Random ((juce::int64) (((std::uint64_t) entropy() << 32) ^ entropy()));
    }();
    int drawn = 0;
    // nextInt can return 0, which would again mean "no seed", so it redraws.
    while (drawn == 0)
        drawn = seeds.nextInt();
    return drawn;
}

juce::Random randomFor (int seed)
{
    return juce::Random ((juce::int64) seedOrDrawn (seed));
}
} // namespace kt::changes
