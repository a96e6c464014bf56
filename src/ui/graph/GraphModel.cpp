/*
 * Finds a node's index by module id and a parameter's modulations by node, with -1 or an empty
 * list for a miss.
 */
#include "ui/graph/GraphModel.h"

namespace kt::ui
{
const std::vector<int>& GraphModel::modulationsOf (const Node& node, int param) const
{
    // Static, so the returned reference stays valid.
    static const std::vector<int> none;
    if (nodes.empty() || &node < nodes.data() || &node >= nodes.data() + nodes.size())
        return none;
    // The index comes from the address, so a copied node finds nothing.
    const auto index = (size_t) (&node - nodes.data());
    if (index >= modsByParam.size() || param < 0 || param >= (int) modsByParam[index].size())
        return none;
    return modsByParam[index][(size_t) param];
}

int GraphModel::nodeOfModule (const juce::String& id) const
{
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].module != nullptr && nodes[i].module->id == id)
            return (int) i;
    return -1;
}
} // namespace kt::ui
