#pragma once

#include "ui/controls/EditProtocol.h"
#include "ui/host/EditorHost.h"

namespace kt::ui
{
// The edit protocol for one parameter of the playing patch: begin pushes one undo step, a live
// change goes to the host's live setter, and end hands the final value to commit (the owner's
// edit road) once. An empty commit leaves the live value as the result.
EditHooks parameterEdit (EditorHost& host, ParamTarget target, int index, std::function<void (float)> commit = {});
} // namespace kt::ui
