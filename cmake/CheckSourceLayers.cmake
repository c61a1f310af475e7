# Checks that each folder of src/ includes only the folders below it, so that no two folders use
# each other. Run as `cmake -DSOURCE_DIR=<checkout> -P CheckSourceLayers.cmake`; it fails naming
# every include that reaches up or across.
#
# The layers, lowest first: model; io and report; store and analysis; jobs and dsp; ui; app.
cmake_policy(SET CMP0057 NEW)

set(allowed_model "")
set(allowed_io "model")
set(allowed_report "model")
set(allowed_store "model;io")
set(allowed_analysis "model;io")
set(allowed_jobs "model;io;analysis")
set(allowed_dsp "model;io;analysis")
set(allowed_ui "model;io;report;store;analysis;jobs;dsp")
set(allowed_app "model;io;report;store;analysis;jobs;dsp;ui")
set(folders model io report store analysis jobs dsp ui app)

set(wrong "")
foreach(folder IN LISTS folders)
    file(GLOB_RECURSE sources "${SOURCE_DIR}/src/${folder}/*.h" "${SOURCE_DIR}/src/${folder}/*.cpp")
    foreach(source IN LISTS sources)
        file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[a-z]+/")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([a-z]+)/.*" "\\1" target "${line}")
            if(target STREQUAL folder OR NOT target IN_LIST folders)
                continue()
            endif()
            if(NOT target IN_LIST allowed_${folder})
                file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
                list(APPEND wrong "${shown}: ${folder}/ must not include ${target}/ (${line})")
            endif()
        endforeach()
    endforeach()
endforeach()

if(wrong)
    list(JOIN wrong "\n  " text)
    message(FATAL_ERROR "Includes that cross the source layers:\n  ${text}")
endif()
message(STATUS "Every include keeps to the source layers")
