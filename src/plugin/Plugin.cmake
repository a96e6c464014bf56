# ---------------------------------------------------------------------------
# The processor (marlin_plugin) and the deliverables: VST3 module and standalone application.

# Every source at the top of src/plugin except those the resource library already compiles.
file(GLOB MARLIN_PLUGIN_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
get_target_property(marlin_resource_sources marlin_resources SOURCES)
foreach(src IN LISTS marlin_resource_sources)
  get_filename_component(src_abs "${src}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  list(REMOVE_ITEM MARLIN_PLUGIN_SOURCES "${src_abs}")
endforeach()

add_library(marlin_plugin STATIC ${MARLIN_PLUGIN_SOURCES})
target_include_directories(marlin_plugin PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(marlin_plugin PUBLIC marlin_resources marlin_headless marlin_juce PRIVATE marlin_warnings)

if(MARLIN_BUILD_PLUGINS)
  # juce_add_plugin makes a static "shared code" library and one wrapper target per format.
  # JUCE itself is already compiled in marlin_juce, so the shared code links that instead of
  # the juce:: module targets: the only JUCE sources compiled here are the plug-in client's
  # (juce_audio_plugin_client_utils.cpp in the shared code, the VST3 and standalone wrappers
  # in their targets), which are the ones that need the JucePlugin_* settings.
  juce_add_plugin(marlin_instrument
    PRODUCT_NAME "MARLIN"
    PLUGIN_NAME "MARLIN"
    VERSION 1.0.1
    DESCRIPTION "Modular software synthesizer"
    COMPANY_NAME "MARLIN developers"
    BUNDLE_ID "org.marlin.synth"
    PLUGIN_MANUFACTURER_CODE Mrln
    PLUGIN_CODE Mrl1
    IS_SYNTH TRUE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES Instrument Synth
    COPY_PLUGIN_AFTER_BUILD FALSE
    FORMATS VST3 Standalone)

  target_sources(marlin_instrument PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/entry/PluginEntry.cpp)
  # The VST3 wrapper's own controller emulation makes 130 parameters for each of the 16 MIDI
  # channels (about 3.8 MB an instance, in the plug-in and in the host); the processor maps the
  # controllers of every channel to 130 parameters of its own instead (HostControllers).
  target_compile_definitions(marlin_instrument PUBLIC JUCE_VST3_EMULATE_MIDI_CC_WITH_PARAMETERS=0)
  target_link_libraries(marlin_instrument PRIVATE marlin_plugin marlin_juce)

  # Keep the statically linked libraries' symbols private to the module, so that a host that
  # loads several JUCE-based plug-ins never binds one plug-in's calls to another's copy.
  target_link_options(marlin_instrument_VST3 PRIVATE "LINKER:--exclude-libs,ALL" "LINKER:-Bsymbolic")
endif()
