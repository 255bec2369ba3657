# What NOTICE.md is made from and checked against: the Debian package fields, and the shared
# libraries an ELF program names with the package that holds each. Included by
# make_notice.cmake and check_notice.cmake.

# One field (dpkg-query's name, e.g. Version or source:Package) of an installed package.
function(pm_deb_field package field out)
  execute_process(COMMAND dpkg-query -W -f=\${${field}} ${package}
    OUTPUT_VARIABLE value RESULT_VARIABLE rc ERROR_VARIABLE error)
  if(NOT rc EQUAL 0 OR value STREQUAL "")
    message(FATAL_ERROR "NOTICE.md: dpkg-query cannot read ${field} of ${package}: ${error}")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# Every library BINARY names as NEEDED, as "soname|package|source package".
function(pm_needed_libraries binary out)
  execute_process(COMMAND objdump -p "${binary}" OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "NOTICE.md: objdump cannot read ${binary}")
  endif()
  string(REGEX MATCHALL "NEEDED +[^\n]+" needed "${dump}")
  set(found "")
  foreach(entry IN LISTS needed)
    string(REGEX REPLACE "NEEDED +" "" soname "${entry}")
    string(STRIP "${soname}" soname)
    execute_process(COMMAND dpkg -S "*/${soname}" OUTPUT_VARIABLE owners RESULT_VARIABLE rc)
    string(REGEX MATCH "^[^:,]+" package "${owners}")
    if(NOT rc EQUAL 0 OR package STREQUAL "")
      message(FATAL_ERROR "NOTICE.md: no Debian package holds ${soname}, which ${binary} needs")
    endif()
    pm_deb_field(${package} source:Package source)
    list(APPEND found "${soname}|${package}|${source}")
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()
