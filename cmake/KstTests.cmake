# Registers a GoogleTest program with ctest twice over:
#
# - each test on its own, named as GoogleTest names it ("Suite.Test"), label <LABEL>, so that
#   `ctest -R Suite.Test` runs just that one;
# - the whole program in <SHARDS> parts ("<program>.shard<i>of<n>"), labels "shard" and
#   <LABEL>: each part starts the program once and runs every n-th test (GoogleTest's own
#   sharding), so the full run starts a handful of processes instead of one per test. An
#   instrumented test program takes a while to start; over hundreds of tests that start-up
#   is most of the run.
#
# The full run is `ctest -L shard`; `ctest -L shard -L threads` runs one label's programs.
# Shard parts run with --gtest_brief, so a passing part prints one line and a failing one
# shows only its failures.
include(GoogleTest)

set(KST_TEST_SHARDS_DEFAULT 8 CACHE STRING "Parts the larger test programs are split into for the full run")

function(kst_add_test_program program)
    cmake_parse_arguments(ARG "" "LABEL;SHARDS" "" ${ARGN})
    if(NOT ARG_LABEL)
        message(FATAL_ERROR "kst_add_test_program(${program}): LABEL is required")
    endif()
    if(NOT ARG_SHARDS)
        set(ARG_SHARDS ${KST_TEST_SHARDS_DEFAULT})
    endif()

    # Sanitizer builds compile a test program's own files at -O0: they are mostly assertions,
    # which take long to optimise and gain nothing from it; the code under test keeps -O1. The
    # undefined-behaviour checks, a quarter of those files' compile time, are for the code under
    # test too: the libraries it links keep them.
    if(KST_ASAN OR KST_TSAN)
        target_compile_options(${program} PRIVATE -O0)
    endif()
    if(KST_ASAN)
        target_compile_options(${program} PRIVATE -fno-sanitize=undefined)
    endif()
    get_target_property(libraries ${program} LINK_LIBRARIES)
    if(libraries MATCHES "kst::(ui|app|juce_gui)")
        kst_precompile_headers(${program} GUI TESTS)
    else()
        kst_precompile_headers(${program} CORE TESTS)
    endif()

    gtest_discover_tests(${program} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${ARG_LABEL})

    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(index RANGE 0 ${last})
        math(EXPR part "${index} + 1")
        set(name "${program}.shard${part}of${ARG_SHARDS}")
        add_test(NAME ${name} COMMAND ${program} --gtest_brief=1)
        set_tests_properties(${name} PROPERTIES
            LABELS "shard;${ARG_LABEL}"
            ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}")
    endforeach()
endfunction()
