#pragma once

// One enum per module kind names its parameters in catalogue order. A kind's list is written
// once, as an X-macro, and gives both the enumerators (what the modules index their parameter
// array with) and the parameter ids the catalogue rows are built from, so the two cannot drift.

#include <array>
#include <cstddef>

#define MARLIN_PARAM_ENUMERATOR(name) name,
#define MARLIN_PARAM_ID(name) #name,

// struct Name { enum Id : int { ..., count }; static constexpr ids[count]; }, and paramId (Name::Id).
#define MARLIN_PARAM_ENUM(Name, LIST)                                                   \
    struct Name                                                                         \
    {                                                                                   \
        enum Id : int                                                                   \
        {                                                                               \
            LIST (MARLIN_PARAM_ENUMERATOR) count                                        \
        };                                                                              \
        static constexpr std::array<const char*, (std::size_t) count> ids { { LIST (MARLIN_PARAM_ID) } }; \
    };                                                                                  \
    constexpr const char* paramId (Name::Id id) noexcept                                \
    {                                                                                   \
        return Name::ids[(std::size_t) id];                                             \
    }
