# Native build: the host tools and their tests.
include(${CMAKE_CURRENT_LIST_DIR}/googletest.cmake)

add_compile_options(-Wall -Wextra)
add_subdirectory(tools)
add_subdirectory(bench)
