#pragma once

// The last values of a stretch (fewer than four, after a four-lane kernel took the groups of four)
// through the same kernel, from a copy padded with zeros: each lane gives the bits the plain line
// would, so the results are unchanged, and the plain line's code is not run beside the kernel's. A
// block in which notes start one sample apart asks for stretches of every length, whose tails would
// otherwise bring a second body of the same steps into the caches.
namespace kt::dsp
{
// kernel (in, out, 4) does four values; x and out from `done` on hold count - done < 4 values.
template <typename T, typename Kernel>
inline void fourWideTail (const T* x, T* out, int done, int count, Kernel&& kernel) noexcept
{
    const int rest = count - done;
    if (rest <= 0)
        return;
    T in[4] {}, result[4] {};
    for (int k = 0; k < rest; ++k)
        in[k] = x[done + k];
    kernel (in, result, 4);
    for (int k = 0; k < rest; ++k)
        out[done + k] = result[k];
}
} // namespace kt::dsp
