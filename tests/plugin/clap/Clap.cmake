# The CLAP deliverable loaded by a test host of ours, and compared with the VST3 deliverable.
find_package(Threads REQUIRED)

# The sanitizer build makes no deliverables. There the embedded editor's suite runs with the CLAP
# entry linked into the test program itself (found by the host as "this program"), so that
# LeakSanitizer sees every allocation of the create and destroy cycles.
if(MARLIN_SANITIZE AND TARGET marlin_clap_wrapper AND TARGET marlin_app)
  find_package(X11)
  find_program(MARLIN_CLAP_XVFB_RUN xvfb-run)
  if(X11_FOUND AND MARLIN_CLAP_XVFB_RUN)
    add_executable(marlin_clap_gui_leak_tests ${CMAKE_CURRENT_LIST_DIR}/ClapGuiTest.cpp
      ${CMAKE_SOURCE_DIR}/src/plugin/clap/ClapEntry.cpp)
    target_include_directories(marlin_clap_gui_leak_tests SYSTEM PRIVATE ${MARLIN_CLAP_INCLUDE_DIR})
    target_link_libraries(marlin_clap_gui_leak_tests PRIVATE marlin_clap_wrapper marlin_app marlin_plugin marlin_resources
      marlin_juce GTest::gtest GTest::gtest_main marlin_warnings X11::X11 ${CMAKE_DL_LIBS} Threads::Threads)
    # The host looks the entry up in the program's own symbols.
    set_target_properties(marlin_clap_gui_leak_tests PROPERTIES ENABLE_EXPORTS ON)
    target_compile_definitions(marlin_clap_gui_leak_tests PRIVATE MARLIN_CLAP_FILE=""
      MARLIN_CLAP_ARTEFACTS="${CMAKE_BINARY_DIR}/clap-artefacts")
    add_test(NAME marlin_clap_gui_leak_tests
      COMMAND ${MARLIN_CLAP_XVFB_RUN} -a -n 280 -s "-screen 0 1920x1080x24" $<TARGET_FILE:marlin_clap_gui_leak_tests> --gtest_brief=1)
    set_tests_properties(marlin_clap_gui_leak_tests PROPERTIES LABELS plugin ENVIRONMENT "LC_ALL=C" TIMEOUT 900
      RESOURCE_LOCK virtual_display)
  endif()
endif()

if(NOT TARGET marlin_clap)
  return()
endif()

# The counting allocator is compiled in on its own: this host links nothing of the product.
marlin_layer_root(plugin marlin_clap_plugin_root)
# Its preset tests read the interface declarations the deliverable is built with, nothing else of it.
add_executable(marlin_clap_host_tests ${CMAKE_CURRENT_LIST_DIR}/ClapHostTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ClapPresetTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../support/AllocCounter.cpp)
target_include_directories(marlin_clap_host_tests SYSTEM PRIVATE ${MARLIN_CLAP_INCLUDE_DIR})
target_include_directories(marlin_clap_host_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../.. ${marlin_clap_plugin_root})
target_link_libraries(marlin_clap_host_tests PRIVATE GTest::gtest GTest::gtest_main marlin_warnings ${CMAKE_DL_LIBS} Threads::Threads)
target_compile_definitions(marlin_clap_host_tests PRIVATE MARLIN_CLAP_FILE="$<TARGET_FILE:marlin_clap>")
add_dependencies(marlin_clap_host_tests marlin_clap)
gtest_discover_tests(marlin_clap_host_tests
  DISCOVERY_TIMEOUT 120
  PROPERTIES LABELS plugin ENVIRONMENT "LC_ALL=C")

# The wrapper in-process, to watch what the host is told about the processor's own edits.
add_executable(marlin_clap_wrapper_tests ${CMAKE_CURRENT_LIST_DIR}/ClapWrapperTest.cpp ${CMAKE_CURRENT_LIST_DIR}/HeadlessEntry.cpp)
target_link_libraries(marlin_clap_wrapper_tests PRIVATE
  -Wl,--whole-archive marlin_test_support -Wl,--no-whole-archive
  marlin_clap_wrapper GTest::gtest GTest::gtest_main marlin_warnings Threads::Threads)
gtest_discover_tests(marlin_clap_wrapper_tests
  DISCOVERY_TIMEOUT 120
  PROPERTIES LABELS plugin ENVIRONMENT "LC_ALL=C")

# Parity with the VST3 deliverable, hosted through the framework's VST3 hosting.
if(TARGET marlin_instrument_VST3)
  add_executable(marlin_clap_parity_tests ${CMAKE_CURRENT_LIST_DIR}/ClapParityTest.cpp)
  target_include_directories(marlin_clap_parity_tests SYSTEM PRIVATE ${MARLIN_CLAP_INCLUDE_DIR})
  target_link_libraries(marlin_clap_parity_tests PRIVATE marlin_juce GTest::gtest GTest::gtest_main marlin_warnings
    ${CMAKE_DL_LIBS} Threads::Threads)
  target_compile_definitions(marlin_clap_parity_tests PRIVATE
    MARLIN_CLAP_FILE="$<TARGET_FILE:marlin_clap>"
    MARLIN_VST3_BUNDLE="$<TARGET_FILE_DIR:marlin_instrument_VST3>/../..")
  add_dependencies(marlin_clap_parity_tests marlin_clap marlin_instrument_VST3)
  gtest_discover_tests(marlin_clap_parity_tests
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS plugin ENVIRONMENT "LC_ALL=C")
endif()

# The editor embedded in a host's X11 window, on a virtual display.
find_package(X11)
if(X11_FOUND)
  add_executable(marlin_clap_gui_tests ${CMAKE_CURRENT_LIST_DIR}/ClapGuiTest.cpp)
  target_include_directories(marlin_clap_gui_tests SYSTEM PRIVATE ${MARLIN_CLAP_INCLUDE_DIR})
  target_link_libraries(marlin_clap_gui_tests PRIVATE GTest::gtest GTest::gtest_main marlin_warnings X11::X11
    ${CMAKE_DL_LIBS} Threads::Threads)
  target_compile_definitions(marlin_clap_gui_tests PRIVATE MARLIN_CLAP_FILE="$<TARGET_FILE:marlin_clap>"
    MARLIN_CLAP_ARTEFACTS="${CMAKE_BINARY_DIR}/clap-artefacts")
  add_dependencies(marlin_clap_gui_tests marlin_clap)
  find_program(MARLIN_CLAP_XVFB_RUN xvfb-run)
  if(MARLIN_CLAP_XVFB_RUN)
    add_test(NAME marlin_clap_gui_tests
      COMMAND ${MARLIN_CLAP_XVFB_RUN} -a -n 240 -s "-screen 0 1920x1080x24" $<TARGET_FILE:marlin_clap_gui_tests> --gtest_brief=1)
  else()
    add_test(NAME marlin_clap_gui_tests COMMAND $<TARGET_FILE:marlin_clap_gui_tests> --gtest_brief=1)
  endif()
  set_tests_properties(marlin_clap_gui_tests PROPERTIES LABELS plugin ENVIRONMENT "LC_ALL=C" TIMEOUT 600
    RESOURCE_LOCK virtual_display)
endif()
