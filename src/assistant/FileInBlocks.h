#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace kt
{
// Reads a whole file into memory in large blocks, asking between blocks whether to stop, so that
// a thread reading a big or hostile file answers a stop request within one block.
enum class FileInBlocks { read, missing, tooLarge, stopped, failed };

FileInBlocks readFileInBlocks (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& into,
                               const std::function<bool()>& stopRequested);
} // namespace kt
