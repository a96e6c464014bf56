# Updater tests: tests/plugin/update/*.cpp -> marlin_update_tests. libsodium makes and signs the
# test manifests; the openssl tool and python3 serve them over HTTPS on a loopback port.
file(GLOB MARLIN_UPDATE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/update/*.cpp)
if(MARLIN_UPDATE_TEST_SOURCES)
  add_executable(marlin_update_tests ${MARLIN_UPDATE_TEST_SOURCES})
  target_link_libraries(marlin_update_tests PRIVATE
    marlin_plugin GTest::gtest GTest::gtest_main marlin_warnings PkgConfig::MARLIN_SODIUM)
  gtest_discover_tests(marlin_update_tests
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS plugin ENVIRONMENT "LC_ALL=C")
endif()
