# Turns a text file into a header holding it as a NUL-terminated char array,
# so a page template can be edited as the page it is and still ship inside
# the binary. Bytes are written as numbers: no literal-length or delimiter
# limits, whatever the template contains.
#
# cmake -DINPUT=<file> -DOUTPUT=<header> -DNAME=<identifier> -P QELVizEmbedText.cmake
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
get_filename_component(source "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
  "// Generated at build time from ${source}; edit that file instead.\n"
  "#pragma once\n\n"
  "inline constexpr unsigned char ${NAME}[] = {\n${bytes}0x00};\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
