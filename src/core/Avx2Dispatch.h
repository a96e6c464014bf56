#pragma once

// The one place that decides whether the AVX2 kernels run. The processor is asked once, at start-up;
// every kernel that has an AVX2 form asks kt::simd::avx2() and takes its baseline form otherwise.
// Both forms give the same samples bit for bit, so the choice never changes the sound. Tests turn
// the AVX2 forms off (BaselineOnly) to run the baseline ones on the same processor.

namespace kt::simd
{
#if defined(__x86_64__) || defined(__i386__)
// True when this processor runs AVX2.
inline const bool processorHasAvx2 = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") != 0;
}();
#else
constexpr bool processorHasAvx2 = false;
#endif

namespace detail
{
// What avx2() answers: the processor's answer, or false while a BaselineOnly lives. Written only at
// start-up and by BaselineOnly, while no audio runs; a plain flag, so that reading it costs the
// kernels no more than a constant would.
inline bool avx2On = processorHasAvx2;
} // namespace detail

// Whether the AVX2 kernels run (any thread).
inline bool avx2() noexcept { return detail::avx2On; }

// For tests: the baseline kernels only while one lives (off: whatever the processor allows).
// Set it before the modules it concerns run, never while audio runs.
class BaselineOnly
{
public:
    explicit BaselineOnly (bool on = true) noexcept : before (detail::avx2On)
    {
        detail::avx2On = on ? false : processorHasAvx2;
    }
    ~BaselineOnly() { detail::avx2On = before; }
    BaselineOnly (const BaselineOnly&) = delete;
    BaselineOnly& operator= (const BaselineOnly&) = delete;

private:
    bool before;
};
} // namespace kt::simd
