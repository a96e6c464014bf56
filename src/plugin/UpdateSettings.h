#pragma once

#include "plugin/Updater.h"

#include <juce_core/juce_core.h>

namespace kt
{
// Where the maker publishes updates. The one place that names the host: a placeholder until
// the maker's own download host is chosen (the reserved ".example" name reaches no server).
inline constexpr const char* updateDownloadHost = "downloads.marlin-synth.example";

// The signed manifest that update checks read.
juce::String defaultManifestUrl();
// The page the update item opens in the web browser in builds that take no updates.
juce::String updateDownloadPageUrl();
// The public half of the maker's update signing key. All zero until the maker provides one,
// which keeps every update refused.
UpdateKey updateVerificationKey();

// What the shipped plug-ins and standalone construct: the verification key only, so the
// platform stays "none" and the updater never checks, downloads or starts anything.
Updater::Config deliverableUpdaterConfig();
} // namespace kt
