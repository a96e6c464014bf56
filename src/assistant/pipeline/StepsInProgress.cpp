/*
 * Tracks how deeply scopes nest on each thread, and numbers each outermost one.
 */
#include "assistant/pipeline/StepsInProgress.h"

namespace kt
{
namespace
{
thread_local int counter = 0;
thread_local int run = 0;
} // namespace

int stepsInProgress() noexcept
{
    return counter;
}

int stepsRun() noexcept
{
    return run;
}

ScopedStepsInProgress::ScopedStepsInProgress() noexcept
{
    // A nested scope finds the counter above 0 and keeps the outer run's number.
    if (counter == 0)
        ++run;
    ++counter;
}

ScopedStepsInProgress::~ScopedStepsInProgress()
{
    release();
}

void ScopedStepsInProgress::release() noexcept
{
    if (raised)
    {
        // Keeps the destructor from lowering the counter again after an early release.
        raised = false;
        --counter;
    }
}
} // namespace kt
