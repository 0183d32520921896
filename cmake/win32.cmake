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
