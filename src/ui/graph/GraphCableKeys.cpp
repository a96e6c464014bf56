/*
 * Removes the selected cable or modulation through edit, copying and clearing the selection first
 * because its index refers to the patch about to change.
 */
#include "ui/graph/GraphCanvas.h"

#include "ui/graph/GraphEdits.h"

namespace kt::ui
{
bool GraphCanvas::removeCable()
{
    const auto hit = cableSelection;
    if (hit.kind != HitKind::cable && hit.kind != HitKind::modulationCable)
        return false;
    cableSelection = litCable = Hit {};
    edit (hit.kind == HitKind::cable ? changes::removeConnectionAt (hit.item) : changes::removeModulationAt (hit.item));
    requestRepaint();
    return true;
}
} // namespace kt::ui
