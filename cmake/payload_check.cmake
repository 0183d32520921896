# Checks a payload library on every build (run with cmake -P after the
# library is made or found unchanged), so that a release log shows the same
# warnings whether or not this build packed:
#   - one line: whether the library was packed by this build or reused, and why;
#   - (product) every file the programs name is there (install/product_files.h,
#     compared without regard to case, as Windows compares names);
#   - every entry fits below the default install folder on 64-bit Windows
#     within the programs' 259 characters;
#   - (a ready-made product library) its UnInstall\Uninstall.exe is this
#     build's own, byte for byte.
# Every problem is listed, then the build stops; the options turn the first
# two kinds into warnings.
#   CFL, LIBRARY     the tool and the library
#   TITLE            "Product payload" or "Add-on payload"
#   STAMP            this check's memory of the library it saw last
#   CHANGES          the listing's summary of what changed (may be absent)
#   NAMES            install/product_files.h (product only)
#   GO_ON            true: files the programs name may be missing (warnings)
#   INSTALL_FOLDER   the default install folder, without its backslash
#   LONG_NAMES_OK    true: names too long for it are warnings
#   UNINSTALLER      this build's uninstaller, to compare with the library's
cmake_minimum_required(VERSION 3.20)
foreach(var CFL LIBRARY TITLE STAMP INSTALL_FOLDER)
  if("${${var}}" STREQUAL "")
    message(FATAL_ERROR "payload_check.cmake: ${var} is not set")
  endif()
endforeach()
get_filename_component(shown "${LIBRARY}" NAME)
set(folder "${INSTALL_FOLDER}\\")

# Packed or reused: the library's time against the one this check saw last.
file(TIMESTAMP "${LIBRARY}" now "%s.%f" UTC)
set(before "")
if(EXISTS "${STAMP}")
  file(READ "${STAMP}" before)
endif()
if(now STREQUAL before)
  message(STATUS "${TITLE}: reused ${shown}, nothing it is made of changed since it was packed")
else()
  set(why "the build's own programs, the library builder or the payload source changed")
  if(before STREQUAL "")
    set(why "no earlier build of this folder packed it")
  endif()
  if(NOT "${CHANGES}" STREQUAL "" AND EXISTS "${CHANGES}")
    file(STRINGS "${CHANGES}" why LIMIT_COUNT 1)
    file(REMOVE "${CHANGES}")
  endif()
  message(STATUS "${TITLE}: packed ${shown}: ${why}")
endif()
file(WRITE "${STAMP}" "${now}")

set(problems "")
set(warnings "")

if(NOT "${NAMES}" STREQUAL "")
  file(STRINGS "${NAMES}" definitions REGEX "^#define PRODUCT_[A-Z_]+ \"")
  if(NOT definitions)
    message(FATAL_ERROR "payload_check.cmake: no file names in ${NAMES}")
  endif()
  execute_process(COMMAND "${CFL}" list "${LIBRARY}"
    RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${LIBRARY}: ${errors}")
  endif()
  string(TOLOWER "${listing}" listing)
  set(missing "")
  foreach(definition IN LISTS definitions)
    if(NOT definition MATCHES "^#define [A-Z_]+ \"([^\"]+)\" *(// *(.*))?$")
      message(FATAL_ERROR "payload_check.cmake: cannot read '${definition}' in ${NAMES}")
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
  if(NOT missing STREQUAL "")
    if(GO_ON)
      string(APPEND warnings "${shown} lacks files the setup refers to; it is built anyway "
        "(LUMIVANE_PAYLOAD_ALLOW_MISSING, scripts/build-setup --allow-missing):\n${missing}")
    else()
      string(APPEND problems "${shown} lacks files the setup refers to:\n${missing}"
        "Add them to the product folder, or build anyway with -DLUMIVANE_PAYLOAD_ALLOW_MISSING=ON "
        "(scripts/build-setup --allow-missing).\n")
    endif()
  endif()
endif()

execute_process(COMMAND "${CFL}" fit "${LIBRARY}" "${folder}"
  RESULT_VARIABLE result OUTPUT_VARIABLE long ERROR_VARIABLE errors)
if(result EQUAL 1 AND errors STREQUAL "")
  string(REPLACE "\n" "\n  " long "  ${long}")
  string(REGEX REPLACE "\n +$" "\n" long "${long}")
  string(CONCAT text "${shown} has names too long to install below the default folder on 64-bit Windows, "
    "${folder} (the programs write paths of at most 259 characters):\n${long}")
  if(LONG_NAMES_OK)
    string(APPEND warnings "${text}It is built anyway (LUMIVANE_PAYLOAD_ALLOW_LONG_NAMES, "
      "scripts/build-setup --allow-long-names): the setup refuses such a folder before it copies.\n")
  else()
    string(APPEND problems "${text}Shorten them, or build anyway with -DLUMIVANE_PAYLOAD_ALLOW_LONG_NAMES=ON "
      "(scripts/build-setup --allow-long-names).\n")
  endif()
elseif(NOT result EQUAL 0)
  message(FATAL_ERROR "${LIBRARY}: ${errors}")
endif()

if(NOT "${UNINSTALLER}" STREQUAL "")
  execute_process(COMMAND "${CFL}" compare "${LIBRARY}" "UnInstall\\Uninstall.exe" "${UNINSTALLER}"
    RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    string(STRIP "${errors}" errors)
    string(APPEND problems "The ready-made library's uninstaller is not this build's own:\n  ${errors}\n"
      "Make the library with this build's Uninstall.exe (${UNINSTALLER}) as UnInstall\\Uninstall.exe, "
      "or give the product folder instead.\n")
  endif()
endif()

if(NOT warnings STREQUAL "")
  message(WARNING "${TITLE}: ${warnings}")
endif()
if(NOT problems STREQUAL "")
  message(FATAL_ERROR "${TITLE}: ${problems}")
endif()
