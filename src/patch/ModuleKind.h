#pragma once

namespace kt
{
// Every module kind of the catalogue, in catalogue order. A kind whose type name exists on both
// sides (scope, drive, peq) has one id per side. The descriptor carries its id, so that the
// engine and the module factory resolve a kind once, without comparing type names.
enum class ModuleKind : int
{
    // sources
    osc,
    wavetable,
    sample,
    noise,
    string,
    pipe,
    // voice processors, modulators, player and output
    filter,
    drive,
    voiceEq8,
    vca,
    ring,
    comb,
    resonator,
    env,
    lfo,
    ramp,
    seq,
    shapes,
    arp,
    output,
    voiceScope,
    // effects
    fxScope,
    stereo,
    chorus,
    phaser,
    flanger,
    delay,
    reverb,
    eq,
    fxEq8,
    fxDrive,
    compressor,
    multiband,

    count // also "no kind": a descriptor not taken from the catalogue
};

constexpr int moduleKindCount = (int) ModuleKind::count;
} // namespace kt
