# Processor tests: tests/plugin/processor/*.cpp -> marlin_processor_tests, with a small
# factory bank of fixtures sealed like the real one. The fixture group is named BankData,
# so these tests link it in place of the program's bank.
file(GLOB MARLIN_PROCESSOR_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/processor/*.cpp)
file(GLOB MARLIN_PROCESSOR_TEST_BANK CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/../data/processor-bank/*.json)
list(SORT MARLIN_PROCESSOR_TEST_BANK)
set(MARLIN_PROCESSOR_TEST_BANK_CPP ${CMAKE_BINARY_DIR}/generated/processor-tests/BankData.cpp)
add_custom_command(
  OUTPUT ${MARLIN_PROCESSOR_TEST_BANK_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/processor-tests
  COMMAND marlin_resource_sealer BankData ${MARLIN_PROCESSOR_TEST_BANK_CPP} ${MARLIN_PROCESSOR_TEST_BANK}
  DEPENDS marlin_resource_sealer ${MARLIN_PROCESSOR_TEST_BANK}
  COMMENT "Sealing the processor tests' fixture bank"
  VERBATIM)

if(MARLIN_PROCESSOR_TEST_SOURCES)
  add_executable(marlin_processor_tests ${MARLIN_PROCESSOR_TEST_SOURCES} ${MARLIN_PROCESSOR_TEST_BANK_CPP})
  target_link_libraries(marlin_processor_tests PRIVATE
    -Wl,--whole-archive marlin_test_support -Wl,--no-whole-archive
    marlin_plugin marlin_resources marlin_core GTest::gtest GTest::gtest_main marlin_warnings)
  gtest_discover_tests(marlin_processor_tests
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS plugin ENVIRONMENT "LC_ALL=C")
endif()
