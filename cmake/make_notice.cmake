# Writes NOTICE.md: every third-party library the launcher links or ships, with the copyright
# and licence text of the package it was taken from. Run with cmake -P:
#
#   -DOUT=<file>        the NOTICE.md to write
#   -DMANIFEST=<file>   one library a line, fields separated by "|":
#                         deb|<name>|<Debian package>   the package's /usr/share/doc copyright
#                         src|<name>|<source tree>      a Debian source tree's debian/copyright
#                         file|<name>|<from>|<file>     a licence file, <from> saying where from
#   -DBINARY=<file>     (optional) an ELF program: every library it names as NEEDED is added
#                       from the Debian package that holds it, unless that package's source is
#                       already listed
#   -DTITLE=<text>      the build the notice is for
#
# A licence file that is missing or empty stops the build: the notice never has an empty
# section. The licence texts of /usr/share/common-licenses that the sections refer to follow
# them, each once.
foreach(var OUT MANIFEST TITLE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "make_notice.cmake needs -D${var}=...")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/notice_packages.cmake)
# The text is shown between fences that nothing in a licence text holds.
set(fence "~~~~~~~~")
set(sections "")
set(referred "")
set(sources "")

# Appends a section for NAME: where it was taken from, and the licence file's text.
macro(add_section name from file)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "NOTICE.md: the licence of ${name} is missing: ${file}")
  endif()
  file(READ "${file}" text)
  string(STRIP "${text}" stripped)
  if(stripped STREQUAL "")
    message(FATAL_ERROR "NOTICE.md: the licence of ${name} is empty: ${file}")
  endif()
  string(FIND "${text}" "${fence}" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "NOTICE.md: the licence of ${name} holds the fence ${fence}")
  endif()
  string(REGEX MATCHALL "/usr/share/common-licenses/[A-Za-z0-9.+-]*[A-Za-z0-9+]" refs "${text}")
  list(APPEND referred ${refs})
  string(APPEND sections "## ${name}\n\n${from}\n\n${fence}text\n${stripped}\n${fence}\n\n")
endmacro()

macro(add_deb name package)
  pm_deb_field(${package} Version version)
  pm_deb_field(${package} source:Package source)
  list(APPEND sources ${source})
  add_section("${name}" "From the Debian package ${package} ${version} (source package ${source}), whose copyright file follows."
    "/usr/share/doc/${package}/copyright")
endmacro()

file(STRINGS "${MANIFEST}" lines)
foreach(line IN LISTS lines)
  string(REPLACE "|" ";" fields "${line}")
  list(GET fields 0 kind)
  list(GET fields 1 name)
  list(GET fields 2 where)
  if(kind STREQUAL "deb")
    add_deb("${name}" "${where}")
  elseif(kind STREQUAL "src")
    set(version "")
    if(EXISTS "${where}/debian/changelog")
      file(STRINGS "${where}/debian/changelog" first LIMIT_COUNT 1)
      string(REGEX MATCH "^([^ ]+) \\(([^)]+)\\)" _ "${first}")
      set(version " ${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
    endif()
    add_section("${name}" "Built from the Debian source package${version}, whose copyright file follows."
      "${where}/debian/copyright")
  elseif(kind STREQUAL "file")
    list(GET fields 3 file)
    add_section("${name}" "${where}" "${file}")
  else()
    message(FATAL_ERROR "NOTICE.md: unknown kind \"${kind}\" in ${MANIFEST}")
  endif()
endforeach()

# The shared libraries the program names, by the Debian package that holds each.
if(DEFINED BINARY)
  pm_needed_libraries("${BINARY}" needed)
  set(by_source "")
  foreach(entry IN LISTS needed)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 soname)
    list(GET fields 1 package)
    list(GET fields 2 source)
    list(FIND sources ${source} known)
    if(NOT known EQUAL -1)
      continue()
    endif()
    if(NOT DEFINED sonames_${source})
      list(APPEND by_source ${source})
      set(package_${source} ${package})
    endif()
    list(APPEND sonames_${source} ${soname})
  endforeach()
  foreach(source IN LISTS by_source)
    list(JOIN sonames_${source} ", " names)
    add_deb("${names}" ${package_${source}})
  endforeach()
endif()

set(appendix "")
# Some copyright files name a licence the SPDX way ("GPL-2.0") where the file that holds it is
# named without the ".0" (GPL-2), as pango's does; such a name is read as that file.
set(licence_files "")
foreach(ref IN LISTS referred)
  set(path "${ref}")
  if(NOT EXISTS "${path}" AND path MATCHES "\\.0$")
    string(REGEX REPLACE "\\.0$" "" path "${path}")
  endif()
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "NOTICE.md: a copyright file refers to ${ref}, which is missing")
  endif()
  list(APPEND licence_files "${path}")
endforeach()
list(REMOVE_DUPLICATES licence_files)
list(SORT licence_files)
foreach(ref IN LISTS licence_files)
  file(READ "${ref}" text)
  string(STRIP "${text}" text)
  string(APPEND appendix "### ${ref}\n\n${fence}text\n${text}\n${fence}\n\n")
endforeach()

set(notice "# Third-party notices\n\n${TITLE} is built with the libraries below. Each section \
names one, the package it was taken from, and that package's copyright and licence text as the \
package carries it.\n\n${sections}")
if(NOT appendix STREQUAL "")
  string(APPEND notice "## Licence texts the sections refer to\n\n${appendix}")
endif()
string(STRIP "${notice}" notice)
file(WRITE "${OUT}.tmp" "${notice}\n")
file(RENAME "${OUT}.tmp" "${OUT}")
