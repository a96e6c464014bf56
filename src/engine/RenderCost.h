#pragma once

#include "patch/ModuleDesc.h"
#include "patch/Patch.h"

namespace kt
{
// What a patch will cost to play, foreseen from what it holds before a block is rendered: every
// module of the voice graph once per voice (the engine runs each one, wired or not), every effect
// once per chain, every modulation route once per voice. The per-kind figures were measured on a
// desktop core of 2024 (bench/tools/module_cost.cpp prints them against the table); a slower
// computer needs more, so the foresight is only good for telling a patch that is plainly beyond
// real time from one that is not.
struct RenderCost
{
    double coreShare = 0.0; // seconds of one core per second of sound, every voice sounding
    int voices = 0;         // the voices counted
    double voiceShare = 0.0; // of those seconds, what one sounding voice takes (the rest is the effects')
};

// Any thread. Nanoseconds per sample of one instance of the kind (per voice on the voice side).
double moduleNanosecondsPerSample (const ModuleDesc& desc) noexcept;

// Any thread. Nanoseconds per sample of one modulation route, per voice.
double routeNanosecondsPerSample() noexcept;

// Any thread.
RenderCost foreseeRenderCost (const Patch& patch, double sampleRate) noexcept;

// The share of one core from which a patch is called far beyond real time.
constexpr double farBeyondRealTime = 2.0;

// The notice for a patch foreseen far beyond real time, or empty.
juce::String renderCostNotice (const Patch& patch, double sampleRate);
} // namespace kt
