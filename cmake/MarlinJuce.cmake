# JUCE is compiled exactly once, into marlin_juce, which every target links.
find_package(JUCE CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(MARLIN_CODECS REQUIRED IMPORTED_TARGET
  flac vorbis vorbisfile vorbisenc ogg libpng libjpeg zlib opusfile libmpg123 freetype2 fontconfig alsa libcurl)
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
    JUCE_USE_MP3AUDIOFORMAT=1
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
