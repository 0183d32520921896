# Checks that a product library holds every file the programs name (run with
# cmake -P after the library is made): the names and what uses them come
# from install/product_files.h. Names are compared as Windows compares them,
# without regard to case.
#   CFL, LIBRARY, DIGEST  the tool, the library and its digest file
#   NAMES                 install/product_files.h
#   GO_ON                 true: list what is missing as warnings and keep the
#                         library; otherwise stop the build and delete the
#                         library and its digest, so that the next build
#                         checks again instead of embedding it
foreach(var CFL LIBRARY DIGEST NAMES)
  if("${${var}}" STREQUAL "")
    message(FATAL_ERROR "payload_references.cmake: ${var} is not set")
  endif()
endforeach()

file(STRINGS "${NAMES}" definitions REGEX "^#define PRODUCT_[A-Z_]+ \"")
if(NOT definitions)
  message(FATAL_ERROR "payload_references.cmake: no file names in ${NAMES}")
endif()

execute_process(COMMAND "${CFL}" list "${LIBRARY}"
  RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  file(REMOVE "${LIBRARY}" "${DIGEST}")
  message(FATAL_ERROR "${LIBRARY}: ${errors}")
endif()
string(TOLOWER "${listing}" listing)

set(missing "")
foreach(definition IN LISTS definitions)
  if(NOT definition MATCHES "^#define [A-Z_]+ \"([^\"]+)\" *(// *(.*))?$")
    message(FATAL_ERROR "payload_references.cmake: cannot read '${definition}' in ${NAMES}")
  endif()
  string(REPLACE "\\\\" "\\" name "${CMAKE_MATCH_1}")
  set(use "${CMAKE_MATCH_3}")
  string(TOLOWER "${name}" key)
  # cfl list ends each line with the entry's name after two spaces.
  string(FIND "${listing}" "  ${key}\n" at)
  if(at EQUAL -1)
    string(APPEND missing "  ${name}    (${use})\n")
  endif()
endforeach()

if(missing STREQUAL "")
  return()
endif()
get_filename_component(shown "${LIBRARY}" NAME)
if(GO_ON)
  message(WARNING "The product payload ${shown} lacks files the setup refers to; "
    "it is built anyway (LUMIVANE_PAYLOAD_ALLOW_MISSING is on):\n${missing}")
else()
  file(REMOVE "${LIBRARY}" "${DIGEST}")
  message(FATAL_ERROR "The product payload ${shown} lacks files the setup refers to:\n${missing}"
    "Add them to the product folder, or build anyway with "
    "-DLUMIVANE_PAYLOAD_ALLOW_MISSING=ON (scripts/build-setup --allow-missing).")
endif()
