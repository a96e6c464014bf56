#pragma once

#include "patch/PatchEdits.h"

namespace kt::ui
{
// What the editor has selected: nothing (the patch overview), a module or effect, or a macro.
// Shared by the graph, the inspector and the editor content, which keeps it across rebuilds.
struct Selection
{
    int kind = 0;        // 0 nothing, 1 a module, 2 a macro
    ParamTarget target;  // read when kind is 1
    int extra = 0;       // carried along, never compared
    int macro = -1;      // read when kind is 2

    // Equal kinds and, for a module, the same chain and module (and send bus for a send's
    // effect); for a macro, the same macro. Fields the kind does not use never count.
    bool operator== (const Selection& other) const noexcept
    {
        if (kind != other.kind)
            return false;
        switch (kind)
        {
            case 0: return true;
            case 1:
                return target.chain == other.target.chain && target.module == other.target.module
                       && (target.chain != 2 || target.send == other.target.send);
            case 2: return macro == other.macro;
            default: return false;
        }
    }
    bool operator!= (const Selection& other) const noexcept { return ! (*this == other); }
};
} // namespace kt::ui
