#pragma once

// While a multi-step request runs its steps, each step's own loudness check is left out: one
// level check at the end of the request replaces them. The counter is per thread, so a
// request on the message thread never changes what another thread's changes do.

namespace kt
{
// The number of multi-step requests running on this thread (0 when none).
int stepsInProgress() noexcept;
// A number that changes each time a new multi-step request starts on this thread, so that what
// is remembered about one request is never taken for the next one's.
int stepsRun() noexcept;

// Raises the counter for its lifetime; `release` lowers it early (once).
class ScopedStepsInProgress
{
public:
    ScopedStepsInProgress() noexcept;
    ~ScopedStepsInProgress();
    ScopedStepsInProgress (const ScopedStepsInProgress&) = delete;
    ScopedStepsInProgress& operator= (const ScopedStepsInProgress&) = delete;

    void release() noexcept;

private:
    bool raised = true;
};
} // namespace kt
