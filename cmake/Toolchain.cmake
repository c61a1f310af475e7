# Shared compile settings for Kestrova's own targets.

if(KST_ASAN AND KST_TSAN)
    message(FATAL_ERROR "KST_ASAN and KST_TSAN cannot be combined")
endif()

# Sanitizers apply to everything, JUCE included, so instrumented and plain code never mix.
# Sanitizer builds compile at -O1 with line tables only (-g1): what the sanitizers recommend,
# stack traces keep function names and lines, and the build takes far less time and space.
if((KST_ASAN OR KST_TSAN) AND NOT KST_SANITIZER_FULL_DEBUG)
    set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
    set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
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
