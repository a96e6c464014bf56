#include "ui/panels/DirectionCard.h"

namespace kt
{
DirectionCard::DirectionCard()
{
    setName ("directionCard");
    setComponentID ("directionCard");
}

void DirectionCard::setFolded (bool shouldFold)
{
    if (folded == shouldFold)
        return;
    folded = shouldFold;
    repaint();
}
} // namespace kt
