/*
 * Plays the held keys as a timed sequence of notes on the engine. Each tick takes one sample off
 * two countdowns: the gate, whose end releases what sounds, and the step, whose end runs the next
 * one. A step reads its settings, lays the keys out over octaves, picks notes for the mode, sets
 * the next countdown and plays. Each stage uses what the one before left in the members, so their
 * order is fixed. The lists are kept within the room reserve gives them.
 */
#include "engine/Arpeggiator.h"
#include "engine/CopyWithinCapacity.h"
#include "engine/Engine.h"
#include "patch/TempoDivisions.h"
#include "patch/VoiceParams.h"

#include <algorithm>
#include <cmath>

namespace kt
{
namespace
{
enum ArpMode
{
    arpUp = 0,
    arpDown = 1,
    arpUpDown = 2,
    arpRandom = 3,
    arpOrder = 4,
    arpChord = 5
};

// Zero maps to zero and nothing else does, so a zero state would land on 0.5 in the random mode,
// which handles it separately.
inline uint32_t xorshift (uint32_t x) noexcept
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

bool contains (const std::vector<int32_t>& list, int32_t note) noexcept
{
    return std::find (list.begin(), list.end(), note) != list.end();
}
} // namespace

void Arpeggiator::reserve()
{
    held.reserve (128);
    ordered.reserve (128);
    // Room for 128 keys over at most 4 octaves.
    pattern.reserve (512);
    sounding.reserve (128);
    stepNotes.reserve (128);
}

// The step clock and pattern position stay as they are; the next noteOn finds no held key and
// restarts them.
void Arpeggiator::clear() noexcept
{
    held.clear();
    sounding.clear();
    gateCountdown = -1.0;
}

// Settings are not carried over, since each step reads them afresh before using them.
void Arpeggiator::continueFrom (const Arpeggiator& old) noexcept
{
    copyWithinCapacity (held, old.held);
    copyWithinCapacity (ordered, old.ordered);
    copyWithinCapacity (pattern, old.pattern);
    copyWithinCapacity (sounding, old.sounding);
    copyWithinCapacity (stepNotes, old.stepNotes);
    stepCount = old.stepCount;
    countdown = old.countdown;
    gateCountdown = old.gateCountdown;
    index = old.index;
    direction = old.direction;
    randomState = old.randomState;
}

void Arpeggiator::releaseSounding (Engine& engine) noexcept
{
    for (const int32_t n : sounding)
        engine.releaseNote (n);
    sounding.clear();
    gateCountdown = -1.0;
}

void Arpeggiator::noteOn (int note, float velocity) noexcept
{
    // The first key restarts the sequence. With the countdown at 0 the very next tick takes it to
    // -1 and plays a step.
    if (held.empty())
    {
        stepCount = 0;
        countdown = 0.0;
        index = 0;
        direction = 1;
    }
    // A key already held keeps its place and its first velocity.
    for (const auto& h : held)
        if (h.note == note)
            return;
    if (held.size() < 128)
        held.push_back ({ note, velocity });
}

void Arpeggiator::noteOff (int note, Engine& engine) noexcept
{
    held.erase (std::remove_if (held.begin(), held.end(), [note] (const ArpNote& h) { return h.note == note; }), held.end());
    if (! held.empty())
        return;
    releaseSounding (engine);
}

void Arpeggiator::tick (const ArpClock& clock, Engine& engine) noexcept
{
    // The gate goes first, so one that ends on the sample of a new step releases the old notes,
    // not the new ones.
    if (gateCountdown >= 0.0)
    {
        gateCountdown -= 1.0;
        if (gateCountdown < 0.0)
            releaseSounding (engine);
    }
    if (! held.empty())
    {
        countdown -= 1.0;
        if (countdown <= 0.0)
            step (clock, engine);
    }
}

int Arpeggiator::skipQuietTicks (int limit) noexcept
{
    const bool counting = ! held.empty();
    int k = 0;
    // Stops before the sample on which tick would act. With no gate, a held key and countdown 3,
    // two ticks are skipped and the countdown is left at 1, so the next tick plays the step.
    for (; k < limit; ++k)
    {
        if (gateCountdown >= 0.0 && gateCountdown - 1.0 < 0.0)
            break;
        if (counting && countdown - 1.0 <= 0.0)
            break;
        if (gateCountdown >= 0.0)
            gateCountdown -= 1.0;
        if (counting)
            countdown -= 1.0;
    }
    return k;
}

void Arpeggiator::step (const ArpClock& clock, Engine& engine) noexcept
{
    readSettings (clock);
    const int mode = (int) setting (ArpParam::mode, 0.0f);
    // At least one octave, because the chord mode takes a remainder by this number.
    const int octaves = juce::jlimit (1, 4, (int) std::round (setting (ArpParam::octaves, 1.0f)));
    buildPattern (mode, octaves);
    chooseStepNotes (mode, octaves);
    playStep (engine, stepLength (clock));
}

void Arpeggiator::readSettings (const ArpClock& clock) noexcept
{
    // Settings of this step: base values moved by macros only.
    const auto& module = clock.settings;
    settingCount = module.numParams();
    params = module.values;
    for (const auto& r : module.routes)
        if (r.sourceKind == ModRoute::macroSource)
            params[(size_t) r.param] += clock.macros[(size_t) r.sourceIndex] * r.amount;
    // Limits apply after all macros are summed, so opposing macros can cancel out. A NaN becomes
    // the minimum.
    for (int k = 0; k < settingCount; ++k)
    {
        const auto& d = module.desc->params[(size_t) k];
        params[(size_t) k] = std::fmin (d.max, std::fmax (d.min, params[(size_t) k]));
    }
}

void Arpeggiator::buildPattern (int mode, int octaves) noexcept
{
    ordered.assign (held.begin(), held.end());
    if (mode != arpOrder)
    {
        // Insertion sort: at most 128 keys, and nothing may allocate here.
        for (size_t i = 1; i < ordered.size(); ++i)
        {
            const ArpNote key = ordered[i];
            size_t j = i;
            for (; j > 0 && ordered[j - 1].note > key.note; --j)
                ordered[j] = ordered[j - 1];
            ordered[j] = key;
        }
    }

    // Whole octaves follow one another: keys 60 and 64 over two octaves give 60, 64, 72, 76. Notes
    // above 127 are left out, so the pattern can be shorter than keys times octaves.
    pattern.clear();
    for (int o = 0; o < octaves; ++o)
        for (const auto& e : ordered)
            if (e.note + 12 * o <= 127 && pattern.size() < 512)
                pattern.push_back ({ e.note + 12 * o, e.velocity });
}

void Arpeggiator::chooseStepNotes (int mode, int octaves) noexcept
{
    const int n = (int) pattern.size();
    stepNotes.clear();
    switch (mode)
    {
        case arpDown:
            std::reverse (pattern.begin(), pattern.end());
            [[fallthrough]];
        case arpUp:
        case arpOrder:
        default:
        {
            // The pattern may have changed size since the last step, so the index is wrapped to
            // the present one. Adding count keeps it from going negative: -1 with 4 notes reads
            // entry 3.
            const int count = std::max (1, n);
            if (n > 0)
                stepNotes.push_back (pattern[(size_t) (((index % count) + count) % count)].note);
            index = (((index + 1) % count) + count) % count;
            break;
        }
        case arpUpDown:
        {
            if (n > 1)
            {
                const int i = index < 0 ? 0 : std::min (index, n - 1);
                index = i;
                stepNotes.push_back (pattern[(size_t) i].note);
                int next = i + direction;
                if (next >= n || next < 0)
                {
                    // Turns at either end without repeating the end note: three notes play as 0,
                    // 1, 2, 1, 0, 1.
                    direction = -direction;
                    next = i + direction;
                }
                index = next;
            }
            else
            {
                if (n == 1)
                    stepNotes.push_back (pattern[0].note);
                index = 0;
            }
            break;
        }
        case arpRandom:
        {
            // Only this linear step advances the state; xorshift just scrambles the value read
            // from it, which is then scaled to 0 up to but not including 1. With 4 notes, 0.6
            // picks entry 2.
            randomState = randomState * 1664525u + 1013904223u;
            const double r = randomState == 0
                                 ? 0.8165935
                                 : (double) (int32_t) xorshift (randomState) * (1.0 / 2147483648.0) * 0.5 + 0.5;
            if (n > 0)
                stepNotes.push_back (pattern[(size_t) std::min (n - 1, std::max (0, (int) std::floor (n * r)))].note);
            break;
        }
        case arpChord:
        {
            // The whole chord moves up an octave per step, then starts over: 0, 12, 24, 0 for
            // three octaves.
            const int shift = ((index % octaves) + octaves) % octaves * 12;
            for (const auto& e : ordered)
                if (e.note + shift <= 127 && stepNotes.size() < 128)
                    stepNotes.push_back (e.note + shift);
            ++index;
            break;
        }
    }
}

double Arpeggiator::stepLength (const ArpClock& clock) noexcept
{
    const double tempo = clock.tempo, sampleRate = clock.sampleRate, beatPosition = clock.beatPosition;
    const double beats = divisionBeats ((int) std::floor (setting (ArpParam::division, 2.0f)));
    const int k = stepCount++;
    const double swing = setting (ArpParam::swing, 0.0f);
    double length = 0.0;
    if (! clock.transportPlaying)
    {
        // Swing lengthens even steps and shortens odd ones, keeping the pair's sum. A quarter beat
        // at 120 bpm and 48 kHz is 6000 samples; swing 0.2 makes it 7200, then 4800.
        length = beats * 60.0 / tempo * sampleRate * ((k % 2) == 0 ? 1.0 + swing : 1.0 - swing);
        // Added rather than assigned, so the fraction of a sample left from the last step carries
        // over and the timing does not drift.
        countdown += length;
    }
    else
    {
        // Looks half a sample ahead, so a position rounded to just below a grid line still counts
        // as on it.
        const double p = beatPosition + 0.5 * tempo / 60.0 / sampleRate;
        const double gIndex = std::floor (p / beats);
        auto startOf = [beats, swing] (double step)
        {
            const bool odd = std::fmod (std::fabs (step), 2.0) == 1.0;
            return (step + (odd ? swing : 0.0)) * beats;
        };
        const double start = startOf (gIndex);
        // Before the delayed start of an odd step, that start comes next. With half-beat steps and
        // swing 0.2, beat 0.52 lies in step 1, which starts at 0.6, so the wait is 0.08 beats.
        const double nextStart = p >= start ? startOf (gIndex + 1.0) : start;
        countdown = std::max (1.0, (nextStart - beatPosition) * 60.0 / tempo * sampleRate);
        length = countdown;
    }
    return length;
}

float Arpeggiator::velocityFor (int32_t note) const noexcept
{
    // Velocities come from the held key each note was derived from.
    for (const auto& h : held)
        if (note >= h.note && (note - h.note) % 12 == 0)
            return h.velocity;
    return held.empty() ? 0.0f : held.front().velocity;
}

void Arpeggiator::playStep (Engine& engine, double length) noexcept
{
    const double gate = setting (ArpParam::gate, 0.5f);
    // A full gate ties the steps: new notes start before old ones are released, and notes in both
    // steps are not released. With no gate pending, they sound until the next step or the last key
    // up.
    if (gate >= 0.999)
    {
        for (const int32_t note : stepNotes)
            engine.playNote (note, velocityFor (note));
        for (const int32_t note : sounding)
            if (! contains (stepNotes, note))
                engine.releaseNote (note);
        gateCountdown = -1.0;
    }
    else
    {
        for (const int32_t note : sounding)
            engine.releaseNote (note);
        for (const int32_t note : stepNotes)
            engine.playNote (note, velocityFor (note));
        gateCountdown = std::max (1.0, gate * length);
    }
    // Swapping hands over the notes without copying or allocating; the old ones left in stepNotes
    // are cleared by the next step.
    std::swap (sounding, stepNotes);
}
} // namespace kt
