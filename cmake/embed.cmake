# SPDX-License-Identifier: GPL-3.0-or-later
# Writes OUTPUT, a C++ file that holds each file of FILES as bytes, for a program that
# serves them without reading the disk (vok232-web's style sheet and script):
#
#   cmake -DOUTPUT=FILE.cc -DHEADER=NAME.h -DNAMESPACE=NS -DBASE=DIR -DFILES="a|b" -P embed.cmake
#
# FILES are paths under BASE, separated by '|'; each becomes an entry {"a", bytes, size}
# of `kEmbeddedFiles` in NAMESPACE, sorted by name, its bytes followed by a NUL that the
# size leaves out. HEADER is the header that declares EmbeddedFile.
string(REPLACE "|" ";" files "${FILES}")
list(SORT files)
set(arrays "")
set(entries "")
set(n 0)
foreach(name ${files})
  file(READ "${BASE}/${name}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char k${n}[] = {${bytes}0x00};\n")
  string(APPEND entries "    {\"${name}\", k${n}, sizeof k${n} - 1},\n")
  math(EXPR n "${n} + 1")
endforeach()
set(text "// Written by cmake/embed.cmake from ${BASE}: edit those files, not this one.
#include \"${HEADER}\"

namespace ${NAMESPACE} {
namespace {

${arrays}
}  // namespace

const std::vector<EmbeddedFile> kEmbeddedFiles = {
${entries}};

}  // namespace ${NAMESPACE}
")
# Written only when it changes, so an unchanged file rebuilds nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${text}")
