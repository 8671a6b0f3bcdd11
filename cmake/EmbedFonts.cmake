# The three fonts come from Debian's font packages and are compiled into the
# program as byte arrays, so it needs no data files at run time. The console
# fonts are gzip-compressed on disk and are unpacked here, at configure time.

set(ZELKORA_CONSOLE_FONT_DIR /usr/share/consolefonts)
set(ZELKORA_HERSHEY_FONT_DIR /usr/share/hershey-fonts)
set(ZELKORA_FONT_WORK_DIR ${CMAKE_BINARY_DIR}/fonts)
set(ZELKORA_FONT_SOURCES ${ZELKORA_FONT_WORK_DIR}/embedded_fonts.cpp)

function(zelkora_require_font path package)
  if(NOT EXISTS ${path})
    message(FATAL_ERROR
      "Font file ${path} is missing: install the Debian package '${package}' "
      "(apt-get install ${package}).")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
endfunction()

find_program(ZELKORA_GZIP gzip)
if(NOT ZELKORA_GZIP)
  message(FATAL_ERROR "gzip is needed to unpack the console fonts: install the Debian package 'gzip'.")
endif()

# Appends "extern const uint8_t NAME[] = {...}; ... NAME_size = N;" to the
# variable named by out_var, holding the bytes of the file.
function(zelkora_append_byte_array out_var name file)
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR byte_count "${hex_length} / 2")
  # Sixteen bytes a line keep the generated file readable.
  string(REPEAT "[0-9a-f]" 32 sixteen_bytes)
  string(REGEX REPLACE "(${sixteen_bytes})" "\\1\n    " hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  string(APPEND ${out_var}
    "extern const uint8_t ${name}[] = {\n    ${hex}\n};\n"
    "extern const std::size_t ${name}_size = ${byte_count};\n\n")
  set(${out_var} "${${out_var}}" PARENT_SCOPE)
endfunction()

function(zelkora_unpack_console_font name out_path)
  set(packed ${ZELKORA_CONSOLE_FONT_DIR}/${name}.psf.gz)
  zelkora_require_font(${packed} console-setup-linux)
  execute_process(
    COMMAND ${ZELKORA_GZIP} -dc ${packed}
    OUTPUT_FILE ${ZELKORA_FONT_WORK_DIR}/${name}.psf
    RESULT_VARIABLE gzip_result)
  if(NOT gzip_result EQUAL 0)
    message(FATAL_ERROR "Could not unpack ${packed} (gzip: ${gzip_result}); "
      "reinstall the Debian package 'console-setup-linux'.")
  endif()
  set(${out_path} ${ZELKORA_FONT_WORK_DIR}/${name}.psf PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY ${ZELKORA_FONT_WORK_DIR})
zelkora_unpack_console_font(Lat15-VGA8 zelkora_vga8_psf)
zelkora_unpack_console_font(Lat15-VGA16 zelkora_vga16_psf)
set(zelkora_triplex_jhf ${ZELKORA_HERSHEY_FONT_DIR}/rowmant.jhf)
zelkora_require_font(${zelkora_triplex_jhf} hershey-fonts-data)

string(CONCAT zelkora_font_code
  "// Generated at configure time from Debian's font files; do not edit.\n"
  "#include <cstddef>\n#include <cstdint>\n\nnamespace embedded_fonts {\n\n")
zelkora_append_byte_array(zelkora_font_code lat15_vga8_psf ${zelkora_vga8_psf})
zelkora_append_byte_array(zelkora_font_code lat15_vga16_psf ${zelkora_vga16_psf})
zelkora_append_byte_array(zelkora_font_code roman_triplex_jhf ${zelkora_triplex_jhf})
string(APPEND zelkora_font_code "}  // namespace embedded_fonts\n")

# Written through a copy so that an unchanged font does not force a rebuild.
file(WRITE ${ZELKORA_FONT_SOURCES}.new "${zelkora_font_code}")
file(COPY_FILE ${ZELKORA_FONT_SOURCES}.new ${ZELKORA_FONT_SOURCES} ONLY_IF_DIFFERENT)
file(REMOVE ${ZELKORA_FONT_SOURCES}.new)
