# Builds the JUCE modules once into the static library kst_juce.
#
# JUCE's module targets are INTERFACE libraries that carry their sources into whatever links
# them; linking them into two of our libraries would compile JUCE twice (duplicate symbols).
# So one static library links them PRIVATE and re-exports their include directories and
# compile definitions, and every other target links kst_juce.

find_package(JUCE 7.0.5 CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)

# Debian strips JUCE's bundled codecs; the system libraries stand in for them.
pkg_check_modules(KST_CODECS REQUIRED IMPORTED_TARGET
    flac vorbis vorbisenc vorbisfile ogg zlib libpng libjpeg)

add_library(kst_juce STATIC)
add_library(kst::juce ALIAS kst_juce)

target_link_libraries(kst_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_audio_basics
        juce::juce_audio_formats
        juce::juce_dsp
        juce::juce_cryptography
    PUBLIC
        PkgConfig::KST_CODECS)

# The drawing and audio-device modules only when the user interface is built; a core-only
# build (the ThreadSanitizer run) compiles far less of JUCE.
if(KST_GUI)
    target_link_libraries(kst_juce PRIVATE
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_audio_devices)
endif()

# The one place where JUCE's configuration macros are set.
target_compile_definitions(kst_juce PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_STANDALONE_APPLICATION=1
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_JACK=0
    JUCE_ALSA=1)

# Other targets see the JUCE headers with exactly the definitions JUCE was built with.
target_compile_definitions(kst_juce INTERFACE $<TARGET_PROPERTY:kst_juce,COMPILE_DEFINITIONS>)
target_include_directories(kst_juce INTERFACE $<TARGET_PROPERTY:kst_juce,INCLUDE_DIRECTORIES>)

