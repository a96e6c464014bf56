#include "plugin/Vst3ControllerMapping.h"

#include "plugin/HostControllers.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmidicontrollers.h>

namespace kt
{
namespace
{
namespace sb = Steinberg;

static_assert (HostControllers::channelPressure == sb::Vst::kAfterTouch);
static_assert (HostControllers::pitchBend == sb::Vst::kPitchBend);
static_assert (HostControllers::count == sb::Vst::kCountCtrlNumber);

// Every channel's controller n plays the parameter of controller n. The answer is the same for
// every instance, so one object serves the whole module and lives as long as it does: a host
// may keep the interface past the instance it took it from.
class ControllerMapping final : public sb::Vst::IMidiMapping
{
public:
    sb::tresult PLUGIN_API queryInterface (const sb::TUID iid, void** object) override
    {
        if (sb::FUnknownPrivate::iidEqual (iid, sb::Vst::IMidiMapping_iid) || sb::FUnknownPrivate::iidEqual (iid, sb::FUnknown_iid))
        {
            *object = this;
            return sb::kResultOk;
        }
        *object = nullptr;
        return sb::kNoInterface;
    }
    sb::uint32 PLUGIN_API addRef() override { return 1; }
    sb::uint32 PLUGIN_API release() override { return 1; }

    sb::tresult PLUGIN_API getMidiControllerAssignment (sb::int32 busIndex, sb::int16 channel, sb::Vst::CtrlNumber number,
                                                        sb::Vst::ParamID& id) override
    {
        if (busIndex != 0 || channel < 0 || channel >= 16 || number < 0 || number >= HostControllers::count)
            return sb::kResultFalse;
        id = HostControllers::hostParameterId (number);
        return sb::kResultTrue;
    }
};
} // namespace

int32_t queryVst3ControllerMapping (const char* interfaceId, void** object) noexcept
{
    static ControllerMapping mapping;
    if (interfaceId != nullptr && sb::FUnknownPrivate::iidEqual (interfaceId, sb::Vst::IMidiMapping_iid))
    {
        *object = static_cast<sb::Vst::IMidiMapping*> (&mapping);
        return sb::kResultOk;
    }
    *object = nullptr;
    return sb::kNoInterface;
}
} // namespace kt
