#include "ui/panels/Inspector.h"

namespace kt
{
Inspector::Inspector()
{
    setName ("inspector");
    setComponentID ("inspector");
}
} // namespace kt
