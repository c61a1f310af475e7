# Builds the JUCE modules once, into two static libraries:
#
#   kst_juce_core  core, events, data structures, audio basics, audio formats, dsp and
#                  cryptography: everything kst_core needs, and nothing that draws, loads fonts
#                  or opens an audio device (no X11, freetype or ALSA at link or run time).
#   kst_juce_gui   graphics, gui basics and audio devices, on top of kst_juce_core; linked by
#                  kst_ui (so by the application and the GUI tests) and by app_tests.
#
# JUCE's module targets are INTERFACE libraries that carry their sources, and their dependency
# modules' sources, into whatever links them. Linking juce_gui_basics into a second library
# would compile juce_core a second time (duplicate symbols). So kst_juce_core links the
# non-GUI modules PRIVATE and re-exports their include directories and compile definitions,
# and kst_juce_gui compiles only the GUI modules' own sources, taken from their targets.

find_package(JUCE 7.0.5 CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)

# Debian strips JUCE's bundled codecs; the system libraries stand in for them.
pkg_check_modules(KST_CODECS REQUIRED IMPORTED_TARGET
    flac vorbis vorbisenc vorbisfile ogg zlib libpng libjpeg)

set(KST_JUCE_CORE_MODULES
    juce_core juce_events juce_data_structures juce_audio_basics juce_audio_formats juce_dsp
    juce_cryptography)
set(KST_JUCE_GUI_MODULES
    juce_graphics juce_gui_basics juce_audio_devices)

add_library(kst_juce_core STATIC)
add_library(kst::juce_core ALIAS kst_juce_core)

foreach(module IN LISTS KST_JUCE_CORE_MODULES)
    target_link_libraries(kst_juce_core PRIVATE juce::${module})
endforeach()
target_link_libraries(kst_juce_core PUBLIC PkgConfig::KST_CODECS)

# JUCE's FFT runs on FFTW (single precision) rather than on its own much slower fallback. Only
# the dsp module's source reads the switch, so it alone gets it: nothing else is compiled
# differently.
pkg_check_modules(KST_FFTW REQUIRED IMPORTED_TARGET fftw3f)
get_target_property(kst_juce_dsp_sources juce::juce_dsp INTERFACE_SOURCES)
list(FILTER kst_juce_dsp_sources INCLUDE REGEX "juce_dsp\\.cpp$")
if(NOT kst_juce_dsp_sources)
    message(FATAL_ERROR "JUCE's dsp module source was not found; FFTW cannot be switched on")
endif()
set_source_files_properties(${kst_juce_dsp_sources} TARGET_DIRECTORY kst_juce_core
    PROPERTIES COMPILE_DEFINITIONS JUCE_DSP_USE_STATIC_FFTW=1)
target_link_libraries(kst_juce_core PUBLIC PkgConfig::KST_FFTW)

# The one place where JUCE's configuration macros are set; kst_juce_gui inherits them.
target_compile_definitions(kst_juce_core PUBLIC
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
target_compile_definitions(kst_juce_core INTERFACE $<TARGET_PROPERTY:kst_juce_core,COMPILE_DEFINITIONS>)
target_include_directories(kst_juce_core INTERFACE $<TARGET_PROPERTY:kst_juce_core,INCLUDE_DIRECTORIES>)

# The drawing and audio-device modules only when the user interface is built; a core-only
# build (the ThreadSanitizer run) compiles far less of JUCE.
if(KST_GUI)
    add_library(kst_juce_gui STATIC)
    add_library(kst::juce_gui ALIAS kst_juce_gui)
    target_link_libraries(kst_juce_gui PUBLIC kst_juce_core)

    # Each module's own sources and usage requirements, without its dependency modules (those
    # are in kst_juce_core, or in this list).
    set(kst_juce_module_pattern "^(juce::)?(")
    string(JOIN "|" kst_juce_module_alternatives ${KST_JUCE_CORE_MODULES} ${KST_JUCE_GUI_MODULES})
    string(APPEND kst_juce_module_pattern "${kst_juce_module_alternatives})$")

    foreach(module IN LISTS KST_JUCE_GUI_MODULES)
        get_target_property(sources ${module} INTERFACE_SOURCES)
        get_target_property(definitions ${module} INTERFACE_COMPILE_DEFINITIONS)
        get_target_property(includes ${module} INTERFACE_INCLUDE_DIRECTORIES)
        get_target_property(libraries ${module} INTERFACE_LINK_LIBRARIES)
        target_sources(kst_juce_gui PRIVATE ${sources})
        target_compile_definitions(kst_juce_gui PUBLIC ${definitions})
        target_include_directories(kst_juce_gui PUBLIC ${includes})
        if(libraries)
            list(FILTER libraries EXCLUDE REGEX "${kst_juce_module_pattern}")
            target_link_libraries(kst_juce_gui PUBLIC ${libraries})
        endif()
    endforeach()
endif()
