# Installs the build into a fresh prefix and checks the installed layout: the program, its data,
# the desktop entry and icon; that the shipped-data look-up, run from <prefix>/bin, finds the
# installed profiles; and that the program started without a display says so and fails.
#
# Arguments: -DBUILD_DIR=<build folder> -DPROBE=<shipped-data probe> -DWORK_DIR=<scratch folder>

set(prefix "${WORK_DIR}/prefix")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${err}")
endif()

foreach(path IN ITEMS
        bin/Kestrova
        share/kestrova/profiles/apple-digital-masters.json
        share/kestrova/profiles/digital-delivery.json
        share/kestrova/profiles/cd-red-book.json
        share/kestrova/profiles/streaming-transcode-safe.json
        share/kestrova/profiles/platforms.json
        share/kestrova/profiles/vinyl.json
        "share/kestrova/docs/Kestrova Manual.html"
        share/applications/kestrova.desktop
        share/icons/hicolor/scalable/apps/kestrova.svg)
    if(NOT EXISTS "${prefix}/${path}")
        message(FATAL_ERROR "missing from the installed layout: ${path}")
    endif()
endforeach()

file(READ "${prefix}/share/applications/kestrova.desktop" desktop)
foreach(line IN ITEMS "Exec=Kestrova %F" "Icon=kestrova" "MimeType=audio/wav;" "audio/flac;" "audio/x-aiff;")
    string(FIND "${desktop}" "${line}" at)
    if(at LESS 0)
        message(FATAL_ERROR "kestrova.desktop lacks '${line}'")
    endif()
endforeach()

# The look-up the program uses, started from the installed bin folder.
file(COPY "${PROBE}" DESTINATION "${prefix}/bin")
get_filename_component(probe_name "${PROBE}" NAME)
execute_process(COMMAND "${prefix}/bin/${probe_name}"
                RESULT_VARIABLE result OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REAL_PATH "${prefix}/share/kestrova/profiles" expected)
file(REAL_PATH "${found}" found_real)
if(NOT result EQUAL 0 OR NOT found_real STREQUAL expected)
    message(FATAL_ERROR "profiles found from <prefix>/bin at '${found}', expected '${expected}'")
endif()

# Without a display: one line on standard error and a failing exit status.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=DISPLAY "${prefix}/bin/Kestrova"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
string(STRIP "${err}" err)
string(FIND "${err}" "\n" newline)
if(result EQUAL 0 OR NOT newline EQUAL -1 OR NOT err MATCHES "display" OR NOT out STREQUAL "")
    message(FATAL_ERROR "started without DISPLAY: status ${result}, stderr '${err}', stdout '${out}'")
endif()

# The manual, through the same look-up the Help menu uses.
execute_process(COMMAND "${prefix}/bin/${probe_name}" "docs/Kestrova Manual.html"
                RESULT_VARIABLE result OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REAL_PATH "${prefix}/share/kestrova/docs/Kestrova Manual.html" expected)
if(NOT result EQUAL 0 OR NOT EXISTS "${found}")
    message(FATAL_ERROR "manual found from <prefix>/bin at '${found}', expected '${expected}'")
endif()
file(REAL_PATH "${found}" found_real)
if(NOT found_real STREQUAL expected)
    message(FATAL_ERROR "manual found from <prefix>/bin at '${found}', expected '${expected}'")
endif()

# A display that cannot be reached is no display either.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env DISPLAY=:4711 "${prefix}/bin/Kestrova"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
string(STRIP "${err}" err)
string(FIND "${err}" "\n" newline)
if(result EQUAL 0 OR NOT newline EQUAL -1 OR NOT err MATCHES ":4711" OR NOT out STREQUAL "")
    message(FATAL_ERROR "started on an unreachable display: status ${result}, stderr '${err}', stdout '${out}'")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
