# JUCE is compiled exactly once, into marlin_juce, which every target links.
find_package(JUCE CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
# libcurl is not linked: JUCE opens it when a URL is first read (only the updater does), so that
# loading the plug-in does not load libcurl and the thirty libraries behind it (TLS, Kerberos,
# LDAP, ...), a good part of a host's scan time. Its headers are still needed to compile JUCE.
pkg_check_modules(MARLIN_CODECS REQUIRED IMPORTED_TARGET
  flac vorbis vorbisfile vorbisenc ogg libpng libjpeg zlib opusfile libmpg123 freetype2 fontconfig alsa)
pkg_check_modules(MARLIN_CURL_HEADERS REQUIRED libcurl)
set(MARLIN_CODEC_LIBS PkgConfig::MARLIN_CODECS)

add_library(marlin_juce STATIC)
target_link_libraries(marlin_juce
  PRIVATE
    juce::juce_core juce::juce_events juce::juce_data_structures
    juce::juce_audio_basics juce::juce_audio_formats juce::juce_dsp
    juce::juce_graphics juce::juce_gui_basics juce::juce_gui_extra
    juce::juce_audio_processors juce::juce_audio_devices juce::juce_audio_utils
    juce::juce_cryptography
  PUBLIC
    PkgConfig::MARLIN_CODECS dl pthread rt)
target_compile_definitions(marlin_juce
  PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    # MP3 files are read through libmpg123 (dsp::Mpg123AudioFormat); the framework's own decoder
    # is never used and would only fill its tables at every load of the module, a scan's included.
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_INCLUDE_FLAC_CODE=0
    JUCE_INCLUDE_OGGVORBIS_CODE=0
    JUCE_INCLUDE_PNGLIB_CODE=0
    JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_INCLUDE_ZLIB_CODE=0
    "JUCE_ZLIB_INCLUDE_PATH=<zlib.h>"
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_PLUGINHOST_VST3=1
  INTERFACE
    $<TARGET_PROPERTY:marlin_juce,COMPILE_DEFINITIONS>)
target_include_directories(marlin_juce SYSTEM INTERFACE
  $<TARGET_PROPERTY:marlin_juce,INCLUDE_DIRECTORIES>)
set_target_properties(marlin_juce PROPERTIES UNITY_BUILD OFF)
# The framework's component, window and event code (juce_gui_basics) is its largest unit, and a fresh
# build of the deliverables waits for it alone: at -O1 it compiles in about two thirds of the time.
# What it runs (the component tree, events, windows) is not where drawing time goes (the rasteriser
# is juce_graphics) nor audio.
set_source_files_properties(${JUCE_MODULES_DIR}/juce_gui_basics/juce_gui_basics.cpp
  TARGET_DIRECTORY marlin_juce
  PROPERTIES COMPILE_OPTIONS -O1)
# Only JUCE's own network code reads this setting, so it is given to that one source and not
# passed on to the targets that link marlin_juce.
set_source_files_properties(${JUCE_MODULES_DIR}/juce_core/juce_core.cpp
  TARGET_DIRECTORY marlin_juce
  PROPERTIES COMPILE_DEFINITIONS JUCE_LOAD_CURL_SYMBOLS_LAZILY=1)
# Under the sanitizers: the framework's GIF decoder (juce_graphics) indexes its code table at -2
# when it decodes the dragging-hand cursor that the framework itself embeds, which UBSan's bounds
# check stops at on the first hand cursor shown. That code is the framework's, not ours to mend, so
# only that unit leaves out the bounds check; everything else keeps every check. The same unit's
# edge tables copy overlapping ranges with memcpy when a glyph is drawn through a clip made of
# several rectangles; there memcpy is memmove (cmake/MemcpyAsMemmove.h says why).
if(MARLIN_SANITIZE)
  set_source_files_properties(${JUCE_MODULES_DIR}/juce_graphics/juce_graphics.cpp
    TARGET_DIRECTORY marlin_juce
    PROPERTIES COMPILE_OPTIONS "-fno-sanitize=bounds;-include;${CMAKE_SOURCE_DIR}/cmake/MemcpyAsMemmove.h")
endif()
