# The CLAP deliverable: MARLIN.clap, the same processor behind a CLAP entry, factory and wrapper
# of our own. The interface headers come from Debian's dpf-source package.
find_path(MARLIN_CLAP_INCLUDE_DIR clap/entry.h PATHS /usr/share/dpf/distrho/src NO_DEFAULT_PATH)
if(NOT MARLIN_CLAP_INCLUDE_DIR)
  message(WARNING "CLAP headers not found (package dpf-source): MARLIN.clap is not built")
  return()
endif()

# The wrapper, apart from the entry point, so that tests can create instances in-process.
add_library(marlin_clap_wrapper STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ClapPlugin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ClapGui.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PresetDiscovery.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JuceRuntime.cpp)
target_include_directories(marlin_clap_wrapper SYSTEM PUBLIC ${MARLIN_CLAP_INCLUDE_DIR})
target_include_directories(marlin_clap_wrapper PUBLIC ${MARLIN_PLUGIN_ROOT})
target_link_libraries(marlin_clap_wrapper PUBLIC marlin_plugin marlin_resources marlin_juce PRIVATE marlin_warnings)
# Without the deliverables (the sanitizer builds) only the wrapper is made, for a test program
# that hosts it in-process.
if(NOT MARLIN_BUILD_PLUGINS)
  return()
endif()

add_library(marlin_clap MODULE ${CMAKE_CURRENT_LIST_DIR}/ClapEntry.cpp)
target_link_libraries(marlin_clap PRIVATE marlin_clap_wrapper marlin_plugin marlin_resources marlin_juce marlin_warnings)
set_target_properties(marlin_clap PROPERTIES
  OUTPUT_NAME MARLIN
  PREFIX ""
  SUFFIX ".clap"
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/clap
  LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/exports.map)
# Only clap_entry leaves the module; the statically linked libraries stay private to it, so a
# host that loads several JUCE-based plug-ins never binds one plug-in's calls to another's copy.
target_link_options(marlin_clap PRIVATE
  "LINKER:--version-script=${CMAKE_CURRENT_LIST_DIR}/exports.map"
  "LINKER:--exclude-libs,ALL" "LINKER:-Bsymbolic" "LINKER:--no-undefined")
marlin_audio_path_layout(marlin_clap)
