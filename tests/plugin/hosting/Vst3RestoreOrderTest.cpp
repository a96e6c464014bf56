// Loads the built VST3 module through the raw VST3 interfaces and plays the orders in which
// hosts choose a program, restore a project and set parameters, the way each host calls them
// (not through the processor's methods). After each order the macro values the plug-in reports
// to the host in the blocks (their output parameter changes), the values the host holds, the
// controller's values and the state saved next must all be the values the order leaves: the
// restored ones, the ones the host set after them, or the program's.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using namespace Steinberg;
using namespace Steinberg::Vst;

// COM objects of the host's side, owned by the test: reference counting is not needed.
template <typename Interface>
struct HostObject : public Interface
{
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, Interface::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

struct Host : public HostObject<IHostApplication>
{
    tresult PLUGIN_API getName (String128 name) override
    {
        const char* text = "restore order host";
        for (int i = 0;; ++i)
            if ((name[i] = (char16) text[i]) == 0)
                break;
        return kResultOk;
    }
    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kNotImplemented;
    }
};

// Edits the plug-in makes go to onEdit, as a host takes them, and a restart for new values to
// onValuesChanged; edits that arrive on a thread other than the host's are counted apart.
struct Handler : public HostObject<IComponentHandler>
{
    tresult PLUGIN_API beginEdit (ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (ParamID id, ParamValue value) override
    {
        if (std::this_thread::get_id() != hostThread)
            ++editsFromOtherThreads;
        if (onEdit)
            onEdit (id, value);
        return kResultOk;
    }
    tresult PLUGIN_API endEdit (ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        if ((flags & kParamValuesChanged) != 0 && onValuesChanged)
            onValuesChanged();
        return kResultOk;
    }
    std::function<void (ParamID, ParamValue)> onEdit;
    std::function<void()> onValuesChanged;
    std::thread::id hostThread = std::this_thread::get_id();
    std::atomic<int> editsFromOtherThreads { 0 };
};

struct Stream : public HostObject<IBStream>
{
    tresult PLUGIN_API read (void* buffer, int32 count, int32* done) override
    {
        const auto n = (int32) juce::jlimit<int64> (0, count, (int64) bytes.size() - position);
        std::memcpy (buffer, bytes.data() + position, (size_t) n);
        position += n;
        if (done != nullptr)
            *done = n;
        return kResultOk;
    }
    tresult PLUGIN_API write (void* buffer, int32 count, int32* done) override
    {
        if (position + count > (int64) bytes.size())
            bytes.resize ((size_t) (position + count));
        std::memcpy (bytes.data() + position, buffer, (size_t) count);
        position += count;
        if (done != nullptr)
            *done = count;
        return kResultOk;
    }
    tresult PLUGIN_API seek (int64 to, int32 mode, int64* result) override
    {
        position = mode == kIBSeekSet ? to : mode == kIBSeekCur ? position + to : (int64) bytes.size() + to;
        if (result != nullptr)
            *result = position;
        return kResultOk;
    }
    tresult PLUGIN_API tell (int64* at) override
    {
        *at = position;
        return kResultOk;
    }
    std::vector<char> bytes;
    int64 position = 0;
};

struct Queue : public HostObject<IParamValueQueue>
{
    explicit Queue (ParamID paramId) : id (paramId) {}
    ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return (int32) points.size(); }
    tresult PLUGIN_API getPoint (int32 index, int32& offset, ParamValue& value) override
    {
        if (index < 0 || index >= (int32) points.size())
            return kResultFalse;
        offset = points[(size_t) index].first;
        value = points[(size_t) index].second;
        return kResultOk;
    }
    tresult PLUGIN_API addPoint (int32 offset, ParamValue value, int32& index) override
    {
        points.emplace_back (offset, value);
        index = (int32) points.size() - 1;
        return kResultOk;
    }
    ParamID id;
    std::vector<std::pair<int32, ParamValue>> points;
};

struct Changes : public HostObject<IParameterChanges>
{
    int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }
    IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < (int32) queues.size() ? queues[(size_t) index].get() : nullptr;
    }
    IParamValueQueue* PLUGIN_API addParameterData (const ParamID& id, int32& index) override
    {
        for (size_t i = 0; i < queues.size(); ++i)
            if (queues[i]->id == id)
            {
                index = (int32) i;
                return queues[i].get();
            }
        queues.push_back (std::make_unique<Queue> (id));
        index = (int32) queues.size() - 1;
        return queues.back().get();
    }
    void add (ParamID id, ParamValue value)
    {
        int32 index = 0;
        addParameterData (id, index)->addPoint (0, value, index);
    }
    std::vector<std::unique_ptr<Queue>> queues;
};

Host host;

// The module, loaded once for the whole suite (a host keeps it loaded too).
struct Module
{
    Module()
    {
        const juce::File bundle (MARLIN_VST3_BUNDLE);
        const auto so = bundle.getChildFile ("Contents/x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");
        library = dlopen (so.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;
        auto entry = (bool (*) (void*)) dlsym (library, "ModuleEntry");
        auto getFactory = (IPluginFactory * (*) ()) dlsym (library, "GetPluginFactory");
        if (entry == nullptr || getFactory == nullptr || ! entry (library))
            return;
        factory = getFactory();
        if (factory != nullptr)
            factory->getClassInfo (0, &classInfo);
    }
    void* library = nullptr;
    IPluginFactory* factory = nullptr;
    PClassInfo classInfo {};
};

Module& module()
{
    static Module m;
    return m;
}

juce::String titleOf (const ParameterInfo& info)
{
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.title)));
}

using MacroValues = std::array<double, 8>;

// One instance as a host holds it: component, controller connected to it, processing.
class Instance
{
public:
    Instance()
    {
        auto& m = module();
        m.factory->createInstance (m.classInfo.cid, IComponent::iid, (void**) &component);
        component->initialize (&host);
        TUID controllerId;
        component->getControllerClassId (controllerId);
        m.factory->createInstance (controllerId, IEditController::iid, (void**) &controller);
        controller->initialize (&host);
        // As a host does: an edit goes to its own value and to the controller; new values
        // announced by a restart are read back from the controller.
        handler.onEdit = [this] (ParamID id, ParamValue value)
        {
            controller->setParamNormalized (id, value);
            hear (id, value);
        };
        handler.onValuesChanged = [this] { hostView = controllerMacros(); };
        controller->setComponentHandler (&handler);
        component->queryInterface (IConnectionPoint::iid, (void**) &componentPoint);
        controller->queryInterface (IConnectionPoint::iid, (void**) &controllerPoint);
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
        component->queryInterface (IAudioProcessor::iid, (void**) &processor);

        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            ParameterInfo info {};
            controller->getParameterInfo (i, info);
            const auto title = titleOf (info);
            if (title.startsWith ("Macro "))
                macroIds[(size_t) title.getTrailingIntValue() - 1] = info.id;
            if ((info.flags & ParameterInfo::kIsProgramChange) != 0)
            {
                programId = info.id;
                programCount = info.stepCount + 1;
            }
        }

        SpeakerArrangement stereo = SpeakerArr::kStereo;
        processor->setBusArrangements (nullptr, 0, &stereo, 1);
        ProcessSetup setup { kRealtime, kSample32, blockSize, 48000.0 };
        processor->setupProcessing (setup);
        component->activateBus (kAudio, kOutput, 0, true);
        component->activateBus (kEvent, kInput, 0, true);
        component->setActive (true);
        processor->setProcessing (true);
        hostView = controllerMacros();
    }

    ~Instance()
    {
        processor->setProcessing (false);
        component->setActive (false);
        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
        componentPoint->release();
        controllerPoint->release();
        processor->release();
        controller->setComponentHandler (nullptr);
        controller->terminate();
        controller->release();
        component->terminate();
        component->release();
    }

    // The program as a host's preset menu or a session's program entry sets it: on the
    // controller, and to the processor with the next block.
    void chooseProgram (int index)
    {
        const double value = index / double (programCount - 1);
        controller->setParamNormalized (programId, value);
        nextInputs.add (programId, value);
    }

    // The macros as a host sets them: controller and the next block's parameter changes.
    void setMacros (const MacroValues& values)
    {
        for (size_t i = 0; i < 8; ++i)
        {
            controller->setParamNormalized (macroIds[i], values[i]);
            nextInputs.add (macroIds[i], values[i]);
        }
        hostView = values;
    }

    void restoreComponent (Stream& state)
    {
        state.position = 0;
        component->setState (&state);
    }

    void restoreController (Stream& state)
    {
        state.position = 0;
        controller->setComponentState (&state);
    }

    // One block, paced like a host's (a block of 512 samples lasts about 10 ms). What the
    // plug-in reports goes to the controller, as a host hands it on; reports on macros are kept.
    void block()
    {
        static float left[blockSize], right[blockSize];
        static float* channels[2] = { left, right };
        AudioBusBuffers out {};
        out.numChannels = 2;
        out.channelBuffers32 = channels;
        Changes outputs;
        ProcessData data {};
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = blockSize;
        data.numOutputs = 1;
        data.outputs = &out;
        data.inputParameterChanges = &nextInputs;
        data.outputParameterChanges = &outputs;
        processor->process (data);
        nextInputs.queues.clear();

        for (auto& q : outputs.queues)
        {
            if (q->points.empty())
                continue;
            const auto value = q->points.back().second;
            controller->setParamNormalized (q->id, value);
            hear (q->id, value);
            for (size_t i = 0; i < 8; ++i)
                if (macroIds[i] == q->id)
                    reports.emplace_back (i, value);
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    Stream saveState()
    {
        Stream s;
        component->getState (&s);
        return s;
    }

    MacroValues controllerMacros() const
    {
        MacroValues v {};
        for (size_t i = 0; i < 8; ++i)
            v[i] = controller->getParamNormalized (macroIds[i]);
        return v;
    }

    juce::String programName (int index) const
    {
        String128 text {};
        controller->getParamStringByValue (programId, index / double (programCount - 1), text);
        return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
    }

    void hear (ParamID id, ParamValue value)
    {
        for (size_t i = 0; i < 8; ++i)
            if (macroIds[i] == id)
                hostView[i] = value;
    }

    static constexpr int32 blockSize = 512;
    std::array<ParamID, 8> macroIds {};
    ParamID programId = kNoParamId;
    int programCount = 0;
    // Every macro value the blocks reported so far (output parameter changes): index, value.
    std::vector<std::pair<size_t, double>> reports;
    // The macro values as the host itself holds them (what it shows, automates and plays).
    MacroValues hostView {};
    Handler handler;

private:
    IComponent* component = nullptr;
    IEditController* controller = nullptr;
    IAudioProcessor* processor = nullptr;
    IConnectionPoint* componentPoint = nullptr;
    IConnectionPoint* controllerPoint = nullptr;
    Changes nextInputs;
};

// The macro values a saved state holds (the parameter tree's entries in the plug-in's XML).
MacroValues macrosInState (const Stream& state)
{
    // The blob starts with a binary header holding zero bytes: searched as bytes, not as text.
    const std::string text (state.bytes.begin(), state.bytes.end());
    MacroValues v {};
    v.fill (-1.0);
    for (size_t i = 0; i < 8; ++i)
    {
        const auto key = "id=\"macro" + std::to_string (i + 1) + "\" value=\"";
        const auto at = text.find (key);
        if (at != std::string::npos)
            v[i] = std::strtod (text.c_str() + at + key.size(), nullptr);
    }
    return v;
}

// A factory sound's stored macro values (0 for the ones it does not define).
MacroValues bankMacros (const juce::String& soundName)
{
    MacroValues v {};
    for (const auto& f : juce::File (MARLIN_BANK_DIR).findChildFiles (juce::File::findFiles, false, "*.json"))
    {
        const auto document = juce::JSON::parse (f.loadFileAsString());
        if (document.getProperty ("name", {}).toString() != soundName)
            continue;
        if (const auto* macros = document.getProperty ("macros", {}).getArray())
            for (int i = 0; i < macros->size() && i < 8; ++i)
                v[(size_t) i] = (double) macros->getReference (i).getProperty ("value", 0.0);
    }
    return v;
}

constexpr MacroValues saved { 0.11, 0.22, 0.33, 0.44, 0.55, 0.66, 0.77, 0.88 };
constexpr MacroValues savedBefore { 0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2 };
constexpr MacroValues setByHost { 0.15, 0.25, 0.35, 0.45, 0.55, 0.65, 0.75, 0.85 };

// A project saved by a host: a program chosen from the host's menu, then the macros moved.
struct Project
{
    int program = 0;
    Stream state;        // with the macros at `saved`
    Stream earlierState; // the same project saved before, with the macros at `savedBefore`
};

Project makeProject (int program)
{
    Project p;
    p.program = program;
    Instance a;
    a.chooseProgram (program);
    for (int i = 0; i < 4; ++i)
        a.block();
    a.setMacros (savedBefore);
    a.block();
    p.earlierState = a.saveState();
    a.setMacros (saved);
    a.block();
    p.state = a.saveState();
    return p;
}

enum class Step
{
    chooseProgram,       // the project's program, on the controller
    chooseOtherProgram,  // another program, on the controller
    restoreEarlier,      // the earlier state: component, then controller
    restore,             // the project's state: component, then controller
    restoreComponentOnly,
    hostSetsMacros,
    saveBeforeAnyBlock   // the host reads the state before it renders
};

enum class Expect
{
    restored,
    setByHost,
    otherProgram
};

struct Order
{
    const char* name;
    std::vector<Step> steps;
    Expect expect;
};

void PrintTo (const Order& order, std::ostream* out)
{
    *out << order.name;
}

const std::vector<Order>& orders()
{
    static const std::vector<Order> list {
        // Ardour reopening a session whose program came from its preset menu.
        { "program, state, controller state", { Step::chooseProgram, Step::restore }, Expect::restored },
        // REAPER and most hosts.
        { "state, controller state", { Step::restore }, Expect::restored },
        { "state only", { Step::restoreComponentOnly }, Expect::restored },
        // A host that writes its own parameter values back after the state.
        { "program, state, then parameters", { Step::chooseProgram, Step::restore, Step::hostSetsMacros }, Expect::setByHost },
        { "two restores in a row", { Step::chooseProgram, Step::restoreEarlier, Step::restore }, Expect::restored },
        { "another program, then state", { Step::chooseOtherProgram, Step::restore }, Expect::restored },
        // A program chosen by the host with no restore: the host must hear the program's values.
        { "program only", { Step::chooseOtherProgram }, Expect::otherProgram },
        // One that saves before it renders.
        { "program, then a save", { Step::chooseOtherProgram, Step::saveBeforeAnyBlock }, Expect::otherProgram },
    };
    return list;
}

class RestoreOrder : public ::testing::TestWithParam<Order>
{
protected:
    void SetUp() override
    {
        ASSERT_NE (module().factory, nullptr) << MARLIN_VST3_BUNDLE;
        Instance probe;
        if (probe.programCount < 3)
            GTEST_SKIP() << "built without a bank of several sounds";
    }
};

bool near (const MacroValues& a, const MacroValues& b)
{
    for (size_t i = 0; i < 8; ++i)
        if (std::abs (a[i] - b[i]) > 1e-4)
            return false;
    return true;
}

int staleReports (const Instance& b, const MacroValues& expected)
{
    int stale = 0;
    for (const auto& [macro, value] : b.reports)
        stale += std::abs (value - expected[macro]) > 1e-4 ? 1 : 0;
    return stale;
}

TEST_P (RestoreOrder, TheHostKeepsTheValuesTheOrderLeaves)
{
    const auto& order = GetParam();
    // The project's program is one whose stored macros differ from the saved ones; the other
    // program differs from both.
    static Project project = makeProject (2);
    Instance b;
    Stream savedFirst;
    MacroValues heardAtSave {};
    const int other = b.programCount - 1;
    const MacroValues otherProgram = bankMacros (b.programName (other));
    ASSERT_FALSE (near (otherProgram, bankMacros (b.programName (project.program))));
    ASSERT_FALSE (near (otherProgram, saved));

    for (const auto step : order.steps)
    {
        switch (step)
        {
            case Step::chooseProgram:        b.chooseProgram (project.program); break;
            case Step::chooseOtherProgram:   b.chooseProgram (other); break;
            case Step::restoreEarlier:       b.restoreComponent (project.earlierState);
                                             b.restoreController (project.earlierState); break;
            case Step::restore:              b.restoreComponent (project.state);
                                             b.restoreController (project.state); break;
            case Step::restoreComponentOnly: b.restoreComponent (project.state); break;
            case Step::hostSetsMacros:       b.setMacros (setByHost); break;
            case Step::saveBeforeAnyBlock:   savedFirst = b.saveState();
                                             heardAtSave = b.hostView; break;
        }
    }

    const MacroValues expected = order.expect == Expect::restored    ? saved
                                 : order.expect == Expect::setByHost ? setByHost
                                                                     : otherProgram;
    const bool mustReport = order.expect == Expect::otherProgram;
    // Blocks until the host has heard what it must (at most a second's worth), then some more
    // in which nothing else may arrive.
    int blocks = 0;
    for (; mustReport && blocks < 100; ++blocks)
    {
        b.block();
        if (near (b.hostView, expected))
            break;
    }
    for (int i = 0; i < 12; ++i)
        b.block();

    EXPECT_EQ (staleReports (b, expected), 0) << order.name;
    for (size_t i = 0; i < 8; ++i)
    {
        // A host that restores the component alone keeps its own values and the controller's.
        if (order.steps.back() != Step::restoreComponentOnly)
        {
            EXPECT_NEAR (b.controllerMacros()[i], expected[i], 1e-4) << order.name << ", controller, macro " << i + 1;
            EXPECT_NEAR (b.hostView[i], expected[i], 1e-4) << order.name << ", the host's own value, macro " << i + 1;
        }
        EXPECT_NEAR (macrosInState (b.saveState())[i], expected[i], 1e-4) << order.name << ", saved state, macro " << i + 1;
    }
    if (mustReport)
    {
        EXPECT_LT (blocks, 100) << "the host never heard the program's macro values";
    }
    if (! savedFirst.bytes.empty())
    {
        EXPECT_TRUE (near (macrosInState (savedFirst), expected)) << order.name << ": the state saved first";
        EXPECT_TRUE (near (heardAtSave, expected)) << order.name << ": what the host heard while it saved";
    }
    // Nothing arrives as an edit from a thread of the plug-in's own.
    EXPECT_EQ (b.handler.editsFromOtherThreads, 0) << order.name;
}

INSTANTIATE_TEST_SUITE_P (Orders, RestoreOrder, ::testing::ValuesIn (orders()),
                          [] (const ::testing::TestParamInfo<Order>& info)
                          {
                              // "program, state" -> "ProgramState"
                              std::string name;
                              bool wordStart = true;
                              for (const char* c = info.param.name; *c != 0; ++c)
                              {
                                  if (*c == ' ' || *c == ',')
                                  {
                                      wordStart = true;
                                      continue;
                                  }
                                  name += wordStart && *c >= 'a' && *c <= 'z' ? (char) (*c - 'a' + 'A') : *c;
                                  wordStart = false;
                              }
                              return name;
                          });
} // namespace
