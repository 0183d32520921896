# Native build: the host tools and their tests.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${GOOGLETEST_SOURCE_DIR} googletest EXCLUDE_FROM_ALL)

add_compile_options(-Wall -Wextra)
add_subdirectory(tools)
add_subdirectory(bench)
