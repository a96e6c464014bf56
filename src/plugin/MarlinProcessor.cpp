#include "plugin/MarlinProcessor.h"
#include "assistant/changes/Dispatcher.h"
#include "plugin/BankSearch.h"
#include "plugin/LanguageResources.h"
#include "plugin/HostThreadWork.h"
#include "plugin/ProductConstants.h"
#include "plugin/Vst3ControllerMapping.h"

#include <system_error>

namespace kt
{
const char* const MarlinProcessor::emptyPatchText =
    R"({"name": "New patch", "summary": "", "modules": [{"id": "out", "type": "output", "params": {"level": -6}}], "connections": []})";

namespace
{
// Rounds half-way cases to the even neighbour, whatever the floating-point rounding mode.
double roundHalfEven (double x)
{
    const double lower = std::floor (x);
    const double fraction = x - lower;
    if (fraction > 0.5)
        return lower + 1.0;
    if (fraction < 0.5)
        return lower;
    return std::fmod (lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

juce::String macroValueText (float value, int)
{
    const float scaled = value * 100.0f;
    return juce::String ((juce::int64) roundHalfEven ((double) scaled)) + " %";
}

// The leading decimal number of a text (leading spaces skipped), or 0.
double leadingNumber (const juce::String& text)
{
    auto p = text.getCharPointer();
    while (*p == ' ' || *p == '\t')
        ++p;
    double sign = 1.0;
    if (*p == '-' || *p == '+')
    {
        sign = *p == '-' ? -1.0 : 1.0;
        ++p;
    }
    double value = 0.0;
    bool digits = false;
    while (*p >= '0' && *p <= '9')
    {
        value = value * 10.0 + (double) (*p - '0');
        digits = true;
        ++p;
    }
    if (*p == '.')
    {
        ++p;
        double scale = 0.1;
        while (*p >= '0' && *p <= '9')
        {
            value += scale * (double) (*p - '0');
            scale *= 0.1;
            digits = true;
            ++p;
        }
    }
    return digits ? sign * value : 0.0;
}

float macroTextValue (const juce::String& text)
{
    return (float) (leadingNumber (text) / 100.0);
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (int n = 1; n <= 8; ++n)
    {
        auto attributes = juce::AudioParameterFloatAttributes()
                              .withStringFromValueFunction (macroValueText)
                              .withValueFromStringFunction (macroTextValue);
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID ("macro" + juce::String (n), 1),
                                                                 "Macro " + juce::String (n),
                                                                 juce::NormalisableRange<float> (0.0f, 1.0f), 0.0f,
                                                                 attributes));
    }
    return layout;
}

PatchLibrary filledLibrary (const FactoryBank& factoryBank)
{
    PatchLibrary library;
    buildPatchLibrary (library, factoryBank);
    return library;
}
} // namespace

juce::var cloneVar (const juce::var& value)
{
    return patchTextCopy (value);
}

MarlinProcessor::MarlinProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier ("Parameters"), createLayout()),
      controllers (wrapperType == wrapperType_VST3 ? std::make_unique<HostControllers> (*this) : nullptr),
      view (wrapperType == wrapperType_Standalone),
      factoryBank (FactoryBank::sealed()),
      bank (filledLibrary (*factoryBank))
{
    // The assistant's vocabulary reads the sealed resources of this program; it is parsed only
    // when something first reads it (the search, the change parser).
    installSealedLanguageSource();

    // Every module's step display starts at "no step yet".
    for (auto& step : display.currentStep)
        step.store (-1);

    for (int i = 0; i < 8; ++i)
    {
        const auto id = "macro" + juce::String (i + 1);
        macroParams[(size_t) i] = parameters.getParameter (id);
        macroValues[(size_t) i] = parameters.getRawParameterValue (id);
        parameters.addParameterListener (id, &macroEdits);
    }

    buildsOnInstall.store (wrapperType != wrapperType_VST3);
    if (! loadSoundByName (defaultSoundName))
        loadProgram (0);
    constructed = true;

    startTimer (500);
}

MarlinProcessor::~MarlinProcessor()
{
    if (searchMaker.joinable())
        searchMaker.join();
    macroReport.stop();
    alive->store (false);
    stopTimer();
}

void MarlinProcessor::publishChange()
{
    if (editorCallDepth > 0)
    {
        changePending = true;
        return;
    }
    refreshStateSnapshot();
    sendChangeMessage();
}

MarlinProcessor::EditorCall::~EditorCall()
{
    if (--processor.editorCallDepth > 0 || ! std::exchange (processor.changePending, false))
        return;
    processor.refreshStateSnapshot();
    // The editor resynchronises inside its own call; a notice posted earlier is answered by this one.
    if (juce::MessageManager::existsAndIsCurrentThread())
        processor.sendSynchronousChangeMessage();
    else
        processor.sendChangeMessage();
}

const std::shared_ptr<SearchService>& MarlinProcessor::searchService() const
{
    std::call_once (searchOnce, [this] {
        search = sharedSearchService ([this] { return makeBankSearch (*factoryBank); });
        searchMade.store (true, std::memory_order_release);
    });
    return search;
}

void MarlinProcessor::startSearchInBackground()
{
    if (searchMaker.joinable() || hasSearchService())
        return;
    try
    {
        searchMaker = std::thread ([this] {
            try
            {
                searchService();
            }
            catch (...)
            {
                // Left unmade: the first caller makes it again and sees what went wrong.
            }
        });
    }
    catch (const std::system_error&)
    {
        // No thread to be had: the search is made at first use.
    }
}

const juce::String MarlinProcessor::getName() const
{
    return "MARLIN";
}

void MarlinProcessor::releaseResources()
{
}

double MarlinProcessor::getTailLengthSeconds() const
{
    return tailSeconds.load();
}

bool MarlinProcessor::acceptsMidi() const
{
    return true;
}

bool MarlinProcessor::producesMidi() const
{
    return false;
}

juce::AudioProcessorEditor* MarlinProcessor::createEditor()
{
    // The processor alone has no window: the deliverables make MarlinInstrument, which adds the editor.
    return nullptr;
}

bool MarlinProcessor::hasEditor() const
{
    return false;
}

int32_t MarlinProcessor::queryIEditController (const Steinberg::TUID interfaceId, void** object)
{
    // The framework's VST3 controller answers the mapping interface itself, with "no mapping",
    // now that it no longer emulates controllers with parameters of its own (see Plugin.cmake);
    // the answer given here is the one the host gets. The controller asks only once it is
    // connected to its component: a host that looks before that finds the mapping on the
    // component instead.
    if (controllers != nullptr)
        return queryVst3ControllerMapping (interfaceId, object);
    return juce::VST3ClientExtensions::queryIEditController (interfaceId, object);
}

int32_t MarlinProcessor::queryIAudioProcessor (const Steinberg::TUID interfaceId, void** object)
{
    if (controllers != nullptr)
        return queryVst3ControllerMapping (interfaceId, object);
    return juce::VST3ClientExtensions::queryIAudioProcessor (interfaceId, object);
}

void MarlinProcessor::setIComponentHandler (Steinberg::FUnknown* handler)
{
    hostHandler.set (handler);
}

bool MarlinProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

BankDirections MarlinProcessor::readDirections() const
{
    if (! session.current().loaded)
        return {};
    juce::StringArray ignored;
    return readBankDirections (cloneVar (session.current().document), ignored);
}

//==============================================================================
// Host programs: the bank part of the patch library.

int MarlinProcessor::getNumPrograms()
{
    return bank.bankCount > 0 ? bank.bankCount : 1;
}

int MarlinProcessor::getCurrentProgram()
{
    for (size_t i = 0; i < bank.entries.size(); ++i)
        if (bank.entries[i].isBank && bank.entries[i].bank == session.origin().bank)
            return (int) i;
    return 0;
}

// Any thread: a host may render the next block as soon as this returns, so the program is
// playing by then (see HostThreadWork), unless the message thread could not be held still in
// time; it then loads once the message thread is free.
void MarlinProcessor::setCurrentProgram (int index)
{
    const HostThreadWork work;
    if (! work.isHeld())
    {
        juce::MessageManager::callAsync ([token = alive, this, index]
        {
            if (token->load())
                setCurrentProgram (index);
        });
        return;
    }
    if (index < 0 || index >= bank.bankCount)
        return;
    for (size_t i = 0; i < bank.entries.size(); ++i)
    {
        if (bank.entries[i].isBank && bank.entries[i].bank == session.origin().bank)
        {
            if ((int) i == index)
                return; // already playing
            break;
        }
    }
    loadProgram (index);
}

const juce::String MarlinProcessor::getProgramName (int index)
{
    if (index >= 0 && index < bank.bankCount && (size_t) index < bank.entries.size())
        return bank.entries[(size_t) index].name;
    return {};
}

void MarlinProcessor::changeProgramName (int, const juce::String&)
{
}
} // namespace kt
