# Fails when PROGRAM itself needs a windowing, font or audio-device library: the core library
# and its tests must run on a machine with no display and no sound card.
#   cmake -DPROGRAM=<path> -P CheckNoGuiLibraries.cmake
#
# The program's own needs (its NEEDED entries) must hold none of them. Among everything that
# is loaded (ldd), ALSA must not appear either; X11 and font libraries may, but only through
# Debian's FFmpeg libraries (libavutil is built with VA-API/VDPAU), which load them without
# ever opening a display.
if(NOT PROGRAM)
    message(FATAL_ERROR "PROGRAM not set")
endif()

set(gui_pattern "lib(X[A-Za-z0-9]*|xcb[a-z0-9-]*|freetype|fontconfig|asound|GL|gtk[a-z0-9-]*)\\.so[.0-9]*")

execute_process(COMMAND readelf -d "${PROGRAM}"
    OUTPUT_VARIABLE dynamic
    ERROR_VARIABLE problem
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "readelf -d ${PROGRAM} failed (${result}): ${problem}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]]*\\]" needed "${dynamic}")
string(REGEX MATCHALL "${gui_pattern}" direct "${needed}")
if(direct)
    list(REMOVE_DUPLICATES direct)
    message(FATAL_ERROR "${PROGRAM} itself needs GUI or audio-device libraries: ${direct}")
endif()

execute_process(COMMAND ldd "${PROGRAM}"
    OUTPUT_VARIABLE loaded
    ERROR_VARIABLE problem
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "ldd ${PROGRAM} failed (${result}): ${problem}")
endif()
string(REGEX MATCHALL "libasound\\.so[.0-9]*" alsa "${loaded}")
if(alsa)
    message(FATAL_ERROR "${PROGRAM} loads ALSA: ${alsa}")
endif()

message(STATUS "${PROGRAM}: needs no X11, font or ALSA library itself; loads no ALSA")
