# ---------------------------------------------------------------------------
# The processor (marlin_plugin). The deliverables, which add the editor, are made in src/app.

# Every source at the top of src/plugin except those the resource library already compiles.
file(GLOB MARLIN_PLUGIN_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
get_target_property(marlin_resource_sources marlin_resources SOURCES)
foreach(src IN LISTS marlin_resource_sources)
  get_filename_component(src_abs "${src}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  list(REMOVE_ITEM MARLIN_PLUGIN_SOURCES "${src_abs}")
endforeach()

add_library(marlin_plugin STATIC ${MARLIN_PLUGIN_SOURCES})
target_include_directories(marlin_plugin PUBLIC ${MARLIN_PLUGIN_ROOT})
target_link_libraries(marlin_plugin PUBLIC marlin_resources marlin_headless marlin_juce PRIVATE marlin_warnings)
