/*
 * Passes parameter values to a VST3 host through a component handler that set() stores and tell()
 * uses.
 */
#include "plugin/Vst3HostHandler.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>

namespace kt
{
namespace sb = Steinberg;

uint32_t vst3ParameterId (const juce::String& parameterId)
{
    return (uint32_t) parameterId.hashCode() & 0x7fffffffu;
}

Vst3HostHandler::~Vst3HostHandler()
{
    set (nullptr);
}

void Vst3HostHandler::set (sb::FUnknown* newHandler)
{
    // A successful queryInterface adds a reference, which this object owns until the handler is
    // replaced or destroyed.
    sb::Vst::IComponentHandler* asked = nullptr;
    if (newHandler != nullptr && newHandler->queryInterface (sb::Vst::IComponentHandler_iid, (void**) &asked) != sb::kResultOk)
        asked = nullptr;
    if (auto* old = handler.exchange (asked))
        old->release();
}

bool Vst3HostHandler::tell (const juce::String& parameterId, float normalisedValue) const
{
    auto* h = static_cast<sb::Vst::IComponentHandler*> (handler.load());
    if (h == nullptr)
        return false;
    const auto id = (sb::Vst::ParamID) vst3ParameterId (parameterId);
    // VST3 expects performEdit between beginEdit and endEdit for the same parameter, so each value
    // is a complete gesture.
    h->beginEdit (id);
    h->performEdit (id, (sb::Vst::ParamValue) normalisedValue);
    h->endEdit (id);
    return true;
}
} // namespace kt
