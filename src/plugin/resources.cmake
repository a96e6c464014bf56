# ---------------------------------------------------------------------------
# Cryptographic primitives, the protected-resource reader and the sealed resource groups.

file(GLOB MARLIN_CRYPTO_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/crypto/*.cpp)
# Everything in this folder includes as "plugin/...", from the plug-in layer's own root.
marlin_layer_root(plugin MARLIN_PLUGIN_ROOT)

# Compiled once (the primitives and the resource key, no JUCE), used by the library and
# by the build-time sealer.
add_library(marlin_crypto_objects OBJECT ${MARLIN_CRYPTO_SOURCES})
target_include_directories(marlin_crypto_objects PUBLIC ${MARLIN_PLUGIN_ROOT})
target_link_libraries(marlin_crypto_objects PRIVATE marlin_warnings)

add_executable(marlin_resource_sealer
  ${CMAKE_CURRENT_SOURCE_DIR}/sealer/ResourceSealer.cpp
  $<TARGET_OBJECTS:marlin_crypto_objects>)
target_include_directories(marlin_resource_sealer PRIVATE ${MARLIN_PLUGIN_ROOT})
target_link_libraries(marlin_resource_sealer PRIVATE marlin_warnings)

# marlin_seal_resources(<GroupName> <output variable> <glob>... [GENERATED <file>...]): seals
# every file the globs match, and the files the build makes, into one generated resource group;
# new files are picked up on the next build.
function(marlin_seal_resources group outvar)
  cmake_parse_arguments(PARSE_ARGV 2 seal "" "" "GENERATED")
  file(GLOB files CONFIGURE_DEPENDS ${seal_UNPARSED_ARGUMENTS})
  list(SORT files)
  list(APPEND files ${seal_GENERATED})
  set(output ${CMAKE_BINARY_DIR}/generated/resources/${group}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/resources
    COMMAND marlin_resource_sealer ${group} ${output} ${files}
    DEPENDS marlin_resource_sealer ${files}
    COMMENT "Sealing resource group ${group}"
    VERBATIM)
  set(${outvar} ${output} PARENT_SCOPE)
endfunction()

# The build-time reader of the bank's patches: it links the patch reading the program uses.
add_executable(marlin_bank_catalogue
  ${CMAKE_CURRENT_SOURCE_DIR}/sealer/BankCatalogueWriter.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/BankCatalogue.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/PatchLibrary.cpp)
target_include_directories(marlin_bank_catalogue PRIVATE ${MARLIN_PLUGIN_ROOT})
target_link_libraries(marlin_bank_catalogue PRIVATE marlin_headless marlin_warnings)

# marlin_bank_catalogue(<output> <glob>...): the catalogue of the patches the globs match.
function(marlin_bank_catalogue output)
  file(GLOB patches CONFIGURE_DEPENDS ${ARGN})
  list(SORT patches)
  add_custom_command(
    OUTPUT ${output}
    COMMAND marlin_bank_catalogue ${output} ${patches}
    DEPENDS marlin_bank_catalogue ${patches}
    COMMENT "Writing the bank catalogue ${output}"
    VERBATIM)
endfunction()

set(MARLIN_BANK_CATALOGUE ${CMAKE_BINARY_DIR}/generated/bank/bank.catalogue)
marlin_bank_catalogue(${MARLIN_BANK_CATALOGUE} ${CMAKE_SOURCE_DIR}/resources/bank/*.json)
marlin_seal_resources(BankData MARLIN_BANK_DATA_CPP ${CMAKE_SOURCE_DIR}/resources/bank/*.json
  GENERATED ${MARLIN_BANK_CATALOGUE})
marlin_seal_resources(CommandsData MARLIN_COMMANDS_DATA_CPP
  ${CMAKE_SOURCE_DIR}/resources/commands/*.json ${CMAKE_SOURCE_DIR}/resources/commands/*.txt)

add_library(marlin_resources STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/ProtectedResource.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/LanguageResources.cpp
  ${MARLIN_BANK_DATA_CPP}
  ${MARLIN_COMMANDS_DATA_CPP}
  $<TARGET_OBJECTS:marlin_crypto_objects>)
target_include_directories(marlin_resources PUBLIC ${MARLIN_PLUGIN_ROOT})
target_link_libraries(marlin_resources PUBLIC marlin_headless PRIVATE marlin_warnings)

if(MARLIN_BUILD_BENCH)
  file(GLOB MARLIN_CRYPTO_BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/crypto/*.cpp)
  if(MARLIN_CRYPTO_BENCH_SOURCES)
    find_package(benchmark REQUIRED)
    add_executable(marlin_crypto_bench ${MARLIN_CRYPTO_BENCH_SOURCES})
    target_link_libraries(marlin_crypto_bench PRIVATE marlin_resources benchmark::benchmark
      benchmark::benchmark_main marlin_warnings)
  endif()
endif()
