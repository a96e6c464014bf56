#pragma once

// The factory bank's sound files, for the suites that check the bank.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kt::bankfiles
{
inline juce::File bankFolder()
{
    return juce::File (MARLIN_BANK_DIR);
}

inline bool isSoundFile (const juce::File& f)
{
    const auto name = f.getFileName();
    return name.endsWith (".json") && name != "aliases.json" && name != "directions.json";
}

// Resource names of every sound, sorted.
inline std::vector<std::string> soundNames()
{
    std::vector<std::string> names;
    for (const auto& f : bankFolder().findChildFiles (juce::File::findFiles, false, "*.json"))
        if (isSoundFile (f))
            names.push_back (f.getFileNameWithoutExtension().toStdString());
    std::sort (names.begin(), names.end());
    return names;
}

inline juce::String soundText (const std::string& name)
{
    return bankFolder().getChildFile (juce::String (name) + ".json").loadFileAsString();
}
} // namespace kt::bankfiles
