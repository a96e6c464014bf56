# Processor tests: tests/plugin/processor/*.cpp -> marlin_processor_tests, with a small
# factory bank of fixtures sealed like the real one. The fixture group is named BankData,
# so these tests link it in place of the program's bank.
file(GLOB MARLIN_PROCESSOR_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/processor/*.cpp)
file(GLOB MARLIN_PROCESSOR_TEST_BANK CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/../data/processor-bank/*.json)
list(SORT MARLIN_PROCESSOR_TEST_BANK)
set(MARLIN_PROCESSOR_TEST_BANK_CPP ${CMAKE_BINARY_DIR}/generated/processor-tests/BankData.cpp)
set(MARLIN_PROCESSOR_TEST_CATALOGUE ${CMAKE_BINARY_DIR}/generated/processor-tests/bank/bank.catalogue)
marlin_bank_catalogue(${MARLIN_PROCESSOR_TEST_CATALOGUE} ${CMAKE_CURRENT_SOURCE_DIR}/../data/processor-bank/*.json)
add_custom_command(
  OUTPUT ${MARLIN_PROCESSOR_TEST_BANK_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/processor-tests
  COMMAND marlin_resource_sealer BankData ${MARLIN_PROCESSOR_TEST_BANK_CPP} ${MARLIN_PROCESSOR_TEST_BANK}
    ${MARLIN_PROCESSOR_TEST_CATALOGUE}
  DEPENDS marlin_resource_sealer ${MARLIN_PROCESSOR_TEST_BANK} ${MARLIN_PROCESSOR_TEST_CATALOGUE}
  COMMENT "Sealing the processor tests' fixture bank"
  VERBATIM)

if(MARLIN_PROCESSOR_TEST_SOURCES)
  add_executable(marlin_processor_tests ${MARLIN_PROCESSOR_TEST_SOURCES} ${MARLIN_PROCESSOR_TEST_BANK_CPP})
  target_link_libraries(marlin_processor_tests PRIVATE
    -Wl,--whole-archive marlin_test_support -Wl,--no-whole-archive
    marlin_plugin marlin_resources marlin_headless GTest::gtest GTest::gtest_main marlin_warnings)
  gtest_discover_tests(marlin_processor_tests
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS plugin ENVIRONMENT "LC_ALL=C")
endif()

# The built VST3 module loaded through the framework's VST3 hosting, and the standalone window.
option(MARLIN_HOSTING_TESTS "Build and run the VST3 hosting tests" ON)
if(MARLIN_BUILD_PLUGINS AND TARGET marlin_instrument_VST3 AND MARLIN_HOSTING_TESTS)
  add_executable(marlin_vst3_host_tests ${CMAKE_CURRENT_SOURCE_DIR}/hosting/Vst3HostTest.cpp)
  target_link_libraries(marlin_vst3_host_tests PRIVATE marlin_juce GTest::gtest GTest::gtest_main marlin_warnings)
  target_compile_definitions(marlin_vst3_host_tests PRIVATE
    MARLIN_VST3_BUNDLE="$<TARGET_FILE_DIR:marlin_instrument_VST3>/../.."
    MARLIN_BANK_DIR="${CMAKE_SOURCE_DIR}/resources/bank")
  add_dependencies(marlin_vst3_host_tests marlin_instrument_VST3)
  gtest_discover_tests(marlin_vst3_host_tests
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS plugin ENVIRONMENT "LC_ALL=C")

  # The module's editor in real windows: one test program, run under a virtual display of the
  # size whose first window the editor fits (it needs an X server for its windows and fonts).
  find_program(MARLIN_XVFB_RUN xvfb-run)
  find_package(X11)
  if(MARLIN_XVFB_RUN AND X11_FOUND)
    add_executable(marlin_vst3_editor_tests ${CMAKE_CURRENT_SOURCE_DIR}/hosting/Vst3EditorTest.cpp)
    target_link_libraries(marlin_vst3_editor_tests PRIVATE marlin_juce GTest::gtest X11::X11 marlin_warnings)
    target_compile_definitions(marlin_vst3_editor_tests PRIVATE
      MARLIN_VST3_BUNDLE="$<TARGET_FILE_DIR:marlin_instrument_VST3>/../..")
    add_dependencies(marlin_vst3_editor_tests marlin_instrument_VST3)
    add_test(NAME marlin_vst3_editor_tests
      COMMAND ${MARLIN_XVFB_RUN} -a -n 250 -s "-screen 0 1366x740x24" $<TARGET_FILE:marlin_vst3_editor_tests> --gtest_brief=1)
    set_tests_properties(marlin_vst3_editor_tests PROPERTIES
      LABELS plugin ENVIRONMENT "LC_ALL=C" TIMEOUT 300 RESOURCE_LOCK virtual_display)
  endif()
  # The same module through the raw VST3 interfaces, in the orders hosts restore projects in.
  add_executable(marlin_vst3_restore_tests ${CMAKE_CURRENT_SOURCE_DIR}/hosting/Vst3RestoreOrderTest.cpp)
  target_include_directories(marlin_vst3_restore_tests SYSTEM PRIVATE
    ${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK)
  target_link_libraries(marlin_vst3_restore_tests PRIVATE marlin_juce GTest::gtest GTest::gtest_main marlin_warnings ${CMAKE_DL_LIBS})
  target_compile_definitions(marlin_vst3_restore_tests PRIVATE
    MARLIN_VST3_BUNDLE="$<TARGET_FILE_DIR:marlin_instrument_VST3>/../.."
    MARLIN_BANK_DIR="${CMAKE_SOURCE_DIR}/resources/bank")
  add_dependencies(marlin_vst3_restore_tests marlin_instrument_VST3)
  gtest_discover_tests(marlin_vst3_restore_tests
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS plugin ENVIRONMENT "LC_ALL=C")

endif()
if(MARLIN_BUILD_PLUGINS AND TARGET marlin_instrument_Standalone)
  find_program(MARLIN_XVFB_RUN xvfb-run)
  if(MARLIN_XVFB_RUN AND TARGET marlin_instrument_Standalone)
    add_test(NAME marlin_standalone_starts_and_stops
      COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/hosting/standalone-smoke.sh ${MARLIN_XVFB_RUN} $<TARGET_FILE:marlin_instrument_Standalone>)
    set_tests_properties(marlin_standalone_starts_and_stops PROPERTIES LABELS plugin TIMEOUT 120)
  endif()
  # The standalone played, edited and closed through its real window with xdotool, its saved state
  # read back by the processor; on a screen where the window opens at the default scale.
  find_package(X11)
  if(MARLIN_XVFB_RUN AND X11_FOUND)
    add_executable(marlin_end_to_end_tests ${CMAKE_CURRENT_SOURCE_DIR}/hosting/EndToEndTest.cpp)
    target_link_libraries(marlin_end_to_end_tests PRIVATE marlin_ui_editor marlin_plugin marlin_resources marlin_headless
      GTest::gtest GTest::gtest_main X11::X11 marlin_warnings)
    target_compile_definitions(marlin_end_to_end_tests PRIVATE
      MARLIN_STANDALONE_FILE="$<TARGET_FILE:marlin_instrument_Standalone>"
      MARLIN_TEST_ARTEFACTS="${CMAKE_BINARY_DIR}/test-artefacts")
    add_dependencies(marlin_end_to_end_tests marlin_instrument_Standalone)
    add_test(NAME marlin_end_to_end_tests
      COMMAND ${MARLIN_XVFB_RUN} -a -n 270 -s "-screen 0 1920x1080x24" $<TARGET_FILE:marlin_end_to_end_tests> --gtest_brief=1)
    set_tests_properties(marlin_end_to_end_tests PROPERTIES
      LABELS plugin ENVIRONMENT "LC_ALL=C" TIMEOUT 300 RESOURCE_LOCK virtual_display)
  endif()
endif()
