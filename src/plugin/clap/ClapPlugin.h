#pragma once

#include <clap/host.h>
#include <clap/plugin.h>

namespace kt
{
class MarlinProcessor;
}

namespace kt::clap
{
// The one plug-in this library describes.
const clap_plugin_descriptor_t& descriptor();

// A new, not yet initialised instance for the host (its destroy function frees it), or null.
const clap_plugin_t* createPlugin (const clap_host_t* host);

// The processor behind an instance created by createPlugin, once init has succeeded.
MarlinProcessor* processorOf (const clap_plugin_t* plugin);

// Calls a host's main-thread functions reported while made on another thread (the host's
// thread-check extension decides); refused calls count too. For hosts and tests.
int threadRuleViolations (const clap_plugin_t* plugin);
} // namespace kt::clap
