# Cross build: the three programs, the unit tests and the end-to-end tests.
enable_language(RC)

# Where the host build put its tools (scramble, cfl, asset generators).
set(LUMIVANE_HOST_DIR "${CMAKE_SOURCE_DIR}/build/host" CACHE PATH
    "binary folder of the native build of this tree")

# Test programs run under Wine in a private prefix inside this build tree.
set(LUMIVANE_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${CMAKE_SOURCE_DIR}/scripts/wine-run;${LUMIVANE_WINEPREFIX}")

# ANSI API throughout; Windows XP headers and later, functions from newer
# systems are looked up at run time.
add_compile_definitions(_WIN32_WINNT=0x0600 WINVER=0x0600 _WIN32_IE=0x0600
                        NOMINMAX STRICT)
add_compile_options(-Wall -Wextra -Wno-cast-function-type)
# The product version, four numbers, for a release to set without editing a
# source; shell/product_version.h reads the header written here. Only what
# includes that header is compiled again when it changes.
set(LUMIVANE_VERSION "1.5.0.0" CACHE STRING "the product version: four numbers of 0 to 65535, such as 1.6.0.0")
if(NOT LUMIVANE_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "LUMIVANE_VERSION must be four numbers such as 1.6.0.0, not '${LUMIVANE_VERSION}'")
endif()
set(LUMIVANE_VERSION_PARTS)
foreach(index 1 2 3 4)
  if(CMAKE_MATCH_${index} GREATER 65535)
    message(FATAL_ERROR "each part of LUMIVANE_VERSION is at most 65535: '${LUMIVANE_VERSION}'")
  endif()
  # Leading zeros would make a C number octal.
  math(EXPR part "${CMAKE_MATCH_${index}} + 0")
  list(APPEND LUMIVANE_VERSION_PARTS ${part})
endforeach()
list(GET LUMIVANE_VERSION_PARTS 0 LUMIVANE_VERSION_MAJOR)
list(GET LUMIVANE_VERSION_PARTS 1 LUMIVANE_VERSION_MINOR)
list(GET LUMIVANE_VERSION_PARTS 2 LUMIVANE_VERSION_PATCH)
list(GET LUMIVANE_VERSION_PARTS 3 LUMIVANE_VERSION_BUILD)
message(STATUS "Product version: ${LUMIVANE_VERSION_MAJOR}.${LUMIVANE_VERSION_MINOR}.${LUMIVANE_VERSION_PATCH}.${LUMIVANE_VERSION_BUILD}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/product_version_build.h CONTENT
"// Written by the build from LUMIVANE_VERSION.
#define LUMIVANE_VERSION_MAJOR @LUMIVANE_VERSION_MAJOR@
#define LUMIVANE_VERSION_MINOR @LUMIVANE_VERSION_MINOR@
#define LUMIVANE_VERSION_PATCH @LUMIVANE_VERSION_PATCH@
#define LUMIVANE_VERSION_BUILD @LUMIVANE_VERSION_BUILD@
" @ONLY)

# Sections start on page boundaries in the file as in memory. Wine then maps
# an image from its file, as Windows always does, where it would otherwise
# read each section into private memory: the setup's whole payload library
# among them (for the bench payload 108 MiB of private memory under Wine,
# against 17 MiB mapped). The file grows by about 25 KB.
add_link_options(-Wl,--file-alignment,4096)

set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
include(${CMAKE_CURRENT_LIST_DIR}/googletest.cmake)

# Everything but the per-program mode constant lives in this library, so the
# three programs share one compilation of the code.
add_library(lumivane_core STATIC)
target_include_directories(lumivane_core PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
target_compile_options(lumivane_core PRIVATE -fno-exceptions)
target_link_libraries(lumivane_core PUBLIC
  z comctl32 ole32 oleaut32 uuid shlwapi shell32 advapi32 gdi32 user32 kernel32)

# The payload libraries and the resource scripts that embed them.
include(cmake/payload.cmake)

add_subdirectory(foundation)
add_subdirectory(shell)
add_subdirectory(archive)
add_subdirectory(wizard)
add_subdirectory(install)
add_subdirectory(uninstall)
add_subdirectory(resources)
add_subdirectory(tests)
add_subdirectory(bench)
