#pragma once

#include "plugin/clap/PresetAbi.h"

namespace kt::clap
{
// The preset-discovery factory of MARLIN.clap. Its one provider lists the factory bank (inside the
// plug-in: each sound by its load key, its stem) and the user's patch folder (a folder of ".json"
// files, one patch each). It reads only the sealed bank and the files a host names, never starts
// the framework's message loop, and may be used from any thread.
const abi::PresetDiscoveryFactory& presetDiscoveryFactory();
} // namespace kt::clap
