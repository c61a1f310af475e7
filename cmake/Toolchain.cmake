# Shared compile settings for Kestrova's own targets.

if(KST_ASAN AND KST_TSAN)
    message(FATAL_ERROR "KST_ASAN and KST_TSAN cannot be combined")
endif()

# Sanitizers apply to everything, JUCE included, so instrumented and plain code never mix.
# Sanitizer builds compile at -O1 with line tables only (-g1): what the sanitizers recommend,
# stack traces keep function names and lines, and the build takes far less time and space.
# The ThreadSanitizer build compiles at -O0: it runs only the thread tests, which take about a
# minute either way, and it compiles in less than half the time (the framework's GUI module
# alone takes a minute at -O1).
if((KST_ASAN OR KST_TSAN) AND NOT KST_SANITIZER_FULL_DEBUG)
    if(KST_TSAN)
        set(kst_sanitizer_optimisation -O0)
    else()
        set(kst_sanitizer_optimisation -O1)
    endif()
    set(CMAKE_C_FLAGS_RELWITHDEBINFO "${kst_sanitizer_optimisation} -g1 -DNDEBUG")
    set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "${kst_sanitizer_optimisation} -g1 -DNDEBUG")
endif()
if(KST_ASAN)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
if(KST_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

# lld links the large instrumented test programs in a fraction of the time of the default linker.
find_program(KST_LLD ld.lld)
if(KST_LLD AND NOT KST_NO_LLD)
    add_link_options(-fuse-ld=lld)
endif()

find_program(KST_CCACHE ccache)
if(KST_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER "${KST_CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${KST_CCACHE}")
endif()

# Warnings for our own code only; JUCE's sources are compiled with their own defaults.
add_library(kst_warnings INTERFACE)
target_compile_options(kst_warnings INTERFACE
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wcast-align
    -Wunused -Wformat=2 -Wimplicit-fallthrough -Wno-missing-field-initializers)
add_library(kst::warnings ALIAS kst_warnings)

# Precompiled headers (KST_PCH, which scripts/test.sh turns on for its sanitizer builds): most of
# the compile time of one of our files is parsing the framework's headers. Each target gets one
# precompiled header holding the framework modules it may use, the standard headers we use
# everywhere and, for test programs, GoogleTest. Plain builds leave it off, so that they still
# show a file that forgets an include. (The DSP module stays out: its SIMD overloads of jmin and
# jmax would change which overload some of our calls pick.) clang is told to leave time stamps
# out of the precompiled header, so that the compiler cache can match it on a later run.
set(KST_PCH_CORE_HEADERS
    <algorithm> <atomic> <cmath> <functional> <map> <memory> <mutex> <optional> <string> <thread>
    <vector>
    <juce_core/juce_core.h> <juce_events/juce_events.h> <juce_data_structures/juce_data_structures.h>
    <juce_audio_basics/juce_audio_basics.h> <juce_audio_formats/juce_audio_formats.h>
    <juce_cryptography/juce_cryptography.h>)
set(KST_PCH_GUI_HEADERS
    <juce_graphics/juce_graphics.h> <juce_gui_basics/juce_gui_basics.h>
    <juce_audio_devices/juce_audio_devices.h>)

# kst_precompile_headers(<target> CORE|GUI [TESTS])
function(kst_precompile_headers target scope)
    if(NOT KST_PCH)
        return()
    endif()
    set(headers ${KST_PCH_CORE_HEADERS})
    if(scope STREQUAL "GUI")
        list(APPEND headers ${KST_PCH_GUI_HEADERS})
    endif()
    if("TESTS" IN_LIST ARGN)
        list(APPEND headers <gtest/gtest.h>)
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    endif()
endfunction()
