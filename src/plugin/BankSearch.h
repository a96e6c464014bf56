#pragma once

#include "assistant/SearchService.h"

#include <memory>

namespace kt
{
class FactoryBank;

// The sound search over the factory bank: its sounds and the directions and aliases beside them.
std::shared_ptr<SearchService> makeBankSearch (const FactoryBank& bank);
} // namespace kt
