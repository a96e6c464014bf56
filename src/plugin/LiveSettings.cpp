#include "plugin/MarlinProcessor.h"

#include <new>

namespace kt
{
namespace
{
bool hasSpread (const Patch& patch)
{
    for (const auto& m : patch.modules)
    {
        if ((m.type != "osc" && m.type != "wavetable") || m.desc == nullptr)
            continue;
        const int spread = m.desc->paramIndex ("spread");
        if (spread >= 0 && spread < maxModuleParams && m.values[(size_t) spread] > 0.0f)
            return true;
    }
    return false;
}
} // namespace

void MarlinProcessor::setParameterValue (const ParamTarget& target, int index, float value)
{
    // The graph was compiled from the patch as installed; live edits below change the patch, so
    // this is worked out before the first of them.
    if (spreadGeneration != session.generation())
    {
        spreadGeneration = session.generation();
        graphBuiltWithSpread = hasSpread (session.current().patch);
    }

    session.setParameterValue (target, index, value);

    // An effect may lack storage the value needs (FxModule::limitStorageTo): it is made between two
    // holds of the lock, not under it, since the audio thread waits for the lock, and handed over
    // before the value (made again should a prepare at another rate come in between). The room is
    // freed after the edit with the empty places it took.
    std::unique_ptr<FxModule> room;
    bool reinstall = false;
    for (bool roomMade = true;;)
    {
        Engine::RoomRequest request;
        {
            const EngineSlot::Edit edit (engineSlot);
            auto* engine = edit.engine();
            if (engine == nullptr || engine->compiledGraph() == nullptr)
                break;
            request = engine->takeRoomFor (target.chain, target.send, target.module, index, value, room.get());
            if (! request || ! roomMade) // no room to wait for: the effect plays what it holds
            {
                if (engine->setParameterValue (target.chain, target.send, target.module, index, value)
                    && target.chain == 0 && value > 0.0f && ! graphBuiltWithSpread)
                {
                    const auto* desc = engine->compiledGraph()->modules[(size_t) target.module].desc;
                    reinstall = desc != nullptr && (desc->type == "osc" || desc->type == "wavetable")
                                && index == desc->paramIndex ("spread");
                }
                break;
            }
        }
        // Out of memory: the value is set all the same and the effect plays the network it holds.
        try
        {
            room = request.make();
        }
        catch (const std::bad_alloc&)
        {
            room.reset();
        }
        roomMade = room != nullptr;
    }

    // Voices only get their spread copies when the graph is built with some spread.
    if (reinstall)
        loadPatchVersion (toJsonText (session.current().document));
}

void MarlinProcessor::setModuleBypass (const ParamTarget& target, bool bypassed)
{
    pushUndo();
    session.setModuleBypass (target, bypassed);

    {
        const EngineSlot::Edit edit (engineSlot);
        if (auto* engine = edit.engine(); engine != nullptr && engine->compiledGraph() != nullptr)
            engine->setModuleBypass (target.chain, target.send, target.module, bypassed);
    }

    publishChange();
}

void MarlinProcessor::setModulationAmount (int index, float amount)
{
    session.setModulationAmount (index, amount);

    const EngineSlot::Edit edit (engineSlot);
    auto* engine = edit.engine();
    if (index >= 0 && engine != nullptr && engine->compiledGraph() != nullptr)
        engine->setModulationAmount (index, amount);
}

float MarlinProcessor::parameterValue (const ParamTarget& target, int index) const
{
    return session.parameterValue (target, index);
}

void MarlinProcessor::storeNodePositions (const std::map<juce::String, juce::Point<float>>& positions)
{
    // Positions change nothing the engine plays: the running graph stays as it is.
    session.storeNodePositions (positions);
}

void MarlinProcessor::dropStoredNodePositions()
{
    session.dropStoredNodePositions();
}
} // namespace kt
