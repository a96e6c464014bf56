#pragma once

#include <functional>

namespace kt::ui
{
// How every control reports an edit of one value to its owner: begin makes one undo step, each
// live change sets the value on the running patch (no undo step), end commits the final value
// once. The owner fills the three hooks; a control never edits the patch itself.
struct EditHooks
{
    std::function<void()> onBegin;
    std::function<void (float)> onChange;
    std::function<void (float)> onEnd;
};

// One gesture over EditHooks: begin runs once however often it is asked for, change begins the
// gesture when nothing did (a wheel step, a typed value), and end commits only a begun gesture,
// once. Message thread.
class EditGesture
{
public:
    explicit EditGesture (const EditHooks& hooks) : hooks (hooks) {}

    void begin();
    void change (float value);
    void end (float value);
    bool active() const noexcept { return begun; }

private:
    const EditHooks& hooks;
    bool begun = false;
};
} // namespace kt::ui
