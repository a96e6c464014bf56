#pragma once

#include <cstdint>

namespace kt
{
// The VST3 controller interface that tells a host which parameter plays each MIDI controller
// (see HostControllers). `interfaceId` is a VST3 interface id (16 bytes); gives the mapping and
// returns 0 when it asks for the mapping, and nothing and -1 otherwise.
// Message thread (the host asks while it sets the instance up).
int32_t queryVst3ControllerMapping (const char* interfaceId, void** object) noexcept;
} // namespace kt
