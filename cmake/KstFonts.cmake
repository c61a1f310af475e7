# The program's three font families, compiled in as binary data (target kst_fonts, header
# KstFonts.h, namespace KstFonts). Inter and JetBrains Mono come from Debian's fonts-inter and
# fonts-jetbrains-mono; Oswald is fetched by scripts/setup.sh into third_party/fonts.
#
# The files are copied into the build folder under stable names first, so the resource names
# do not depend on how a package names its files: Inter_otf, InterBold_otf, JetBrainsMono_ttf,
# Oswald_ttf (each with a ...Size companion).

set(KST_FONT_INTER_REGULAR "/usr/share/fonts/opentype/inter/Inter-Regular.otf"
    CACHE FILEPATH "Inter Regular (Debian package fonts-inter)")
set(KST_FONT_INTER_BOLD "/usr/share/fonts/opentype/inter/Inter-Bold.otf"
    CACHE FILEPATH "Inter Bold (Debian package fonts-inter)")
set(KST_FONT_JETBRAINS_MONO "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf"
    CACHE FILEPATH "JetBrains Mono Regular (Debian package fonts-jetbrains-mono)")
set(KST_FONT_OSWALD "${PROJECT_SOURCE_DIR}/third_party/fonts/Oswald-Regular.ttf"
    CACHE FILEPATH "Oswald Regular (fetched from npm by scripts/setup.sh)")

set(_kst_font_folder "${CMAKE_CURRENT_BINARY_DIR}/fonts")
set(_kst_font_files)

foreach(_kst_font IN ITEMS
        "KST_FONT_INTER_REGULAR|Inter.otf|install the Debian package fonts-inter (scripts/setup.sh does)"
        "KST_FONT_INTER_BOLD|InterBold.otf|install the Debian package fonts-inter (scripts/setup.sh does)"
        "KST_FONT_JETBRAINS_MONO|JetBrainsMono.ttf|install the Debian package fonts-jetbrains-mono (scripts/setup.sh does)"
        "KST_FONT_OSWALD|Oswald.ttf|run scripts/setup.sh, which fetches it from npm")
    string(REPLACE "|" ";" _kst_parts "${_kst_font}")
    list(GET _kst_parts 0 _kst_var)
    list(GET _kst_parts 1 _kst_name)
    list(GET _kst_parts 2 _kst_hint)
    set(_kst_path "${${_kst_var}}")
    if(NOT EXISTS "${_kst_path}" OR IS_DIRECTORY "${_kst_path}")
        message(FATAL_ERROR
            "Font file missing: ${_kst_path}\n"
            "To get it, ${_kst_hint}; or point ${_kst_var} at the file.")
    endif()
    configure_file("${_kst_path}" "${_kst_font_folder}/${_kst_name}" COPYONLY)
    list(APPEND _kst_font_files "${_kst_font_folder}/${_kst_name}")
endforeach()

# Plain data: the target links no JUCE module, so JUCE is still compiled only once.
juce_add_binary_data(kst_fonts
    NAMESPACE KstFonts
    HEADER_NAME KstFonts.h
    SOURCES ${_kst_font_files})
