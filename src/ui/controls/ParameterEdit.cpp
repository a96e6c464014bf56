/*
 * Builds hooks that hold the host by reference, so it must outlive them. The end sets the final
 * value on the host before it calls commit.
 */
#include "ui/controls/ParameterEdit.h"

namespace kt::ui
{
EditHooks parameterEdit (EditorHost& host, ParamTarget target, int index, std::function<void (float)> commit)
{
    EditHooks hooks;
    hooks.onBegin = [&host] { host.pushUndo(); };
    hooks.onChange = [&host, target, index] (float value) { host.setParameterValue (target, index, value); };
    hooks.onEnd = [&host, target, index, commit = std::move (commit)] (float value) {
        host.setParameterValue (target, index, value);
        if (commit)
            commit (value);
    };
    return hooks;
}
} // namespace kt::ui
