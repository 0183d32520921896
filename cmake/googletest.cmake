# GoogleTest for the unit tests of either build, and the main() they share.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${GOOGLETEST_SOURCE_DIR} googletest EXCLUDE_FROM_ALL)
# Third-party code: its warnings are not ours to act on.
target_compile_options(gtest PRIVATE -w)
# A main() that prints nothing of its own (googletest's announces itself).
add_library(lumivane_gtest_main STATIC ${CMAKE_SOURCE_DIR}/tests/gtest_main.cpp)
target_link_libraries(lumivane_gtest_main PUBLIC gtest)
