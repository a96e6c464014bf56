#pragma once

#include "core/Module.h"

#include <cstring>
#include <typeinfo>

namespace kt::dsp
{
// Voices struck together often make exactly the same call of a module: these helpers find them, so
// that such a call can copy an earlier one's results instead of running.

// How many leading calls (at most maxTaken) are of kind M with parameters holding still over a
// stretch of calls[0]'s length.
template <typename M>
inline int heldCallsOfKind (const ProcessCall* calls, int count, int maxTaken) noexcept
{
    const int stretch = calls[0].count;
    if (stretch <= 0)
        return 0;
    int n = 0;
    for (; n < count && n < maxTaken; ++n)
    {
        const auto& c = calls[n];
        if (c.instance == nullptr || typeid (*c.instance) != typeid (M) || c.paramStride != 0 || c.count != stretch)
            break;
    }
    return n;
}

// For each of the n calls, the earlier call it repeats (alike (i, l) says call i would do exactly what
// call l does), or itself when none does; only the last maxLeaders distinct calls are looked at. All
// found before anything runs.
template <int maxLeaders, typename Alike>
inline void findRepeatedCalls (int n, int* leaderOf, Alike&& alike) noexcept
{
    int leaders[maxLeaders];
    int numLeaders = 0;
    for (int i = 0; i < n; ++i)
    {
        leaderOf[i] = i;
        for (int k = numLeaders; --k >= 0;)
            if (alike (i, leaders[k]))
            {
                leaderOf[i] = leaders[k];
                break;
            }
        if (leaderOf[i] == i)
        {
            if (numLeaders == maxLeaders)
            {
                std::memmove (leaders, leaders + 1, sizeof (int) * (maxLeaders - 1));
                --numLeaders;
            }
            leaders[numLeaders++] = i;
        }
    }
}
} // namespace kt::dsp
