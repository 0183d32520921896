# What the installation end-to-end tests (e2e_install) and the tour of
# scripts/run need besides the three programs:
#   e2e_install_data/product, addon  the payload libraries as cfl extracts
#                                    them, with their stored times: what an
#                                    installation must leave on the disk
#   SlowCopySetup.exe                the setup with a payload of many small
#                                    files, whose copy lasts long enough to
#                                    be watched on the screen
#   SlowDiskSetup.exe                the same on a slow disk (each file takes
#                                    15 ms to create): a copy of well over 5 s
#   DamagedSetup.exe                 the setup with the product payload and
#                                    a digest that does not match it
#   BrokenBlockSetup.exe             the setup with the product payload whose
#                                    middle entry has a damaged block, under
#                                    a digest that matches
# Included from tests/CMakeLists.txt after e2e_install is defined.
set(E2E_INSTALL_DATA ${CMAKE_CURRENT_BINARY_DIR}/e2e_install_data)
file(MAKE_DIRECTORY ${E2E_INSTALL_DATA})

function(_e2e_reference_tree kind)
  set(library ${LUMIVANE_PAYLOAD_OUT}/${kind}.cfl)
  set(folder ${E2E_INSTALL_DATA}/${kind})
  add_custom_command(OUTPUT ${folder}.stamp
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${folder}
    COMMAND ${LUMIVANE_CFL} extract ${library} ${folder}
    COMMAND ${CMAKE_COMMAND} -E touch ${folder}.stamp
    DEPENDS ${library} ${LUMIVANE_CFL}
    COMMENT "Extracting the ${kind} payload as the tests' reference"
    VERBATIM)
endfunction()
_e2e_reference_tree(product)
_e2e_reference_tree(addon)

# Many small entries: each one repaints the status line and the picture, so
# the copy takes seconds under Wine with a payload of about a megabyte.
set(slow_tree ${E2E_INSTALL_DATA}/slow-tree)
set(slow_library ${E2E_INSTALL_DATA}/slow.cfl)
set(slow_digest ${E2E_INSTALL_DATA}/slow.md5)
add_custom_command(OUTPUT ${slow_library} ${slow_digest}
  COMMAND ${CMAKE_COMMAND} -DFOLDER=${slow_tree} -DCOUNT=600
          -P ${CMAKE_CURRENT_SOURCE_DIR}/e2e/slow_copy_tree.cmake
  COMMAND ${LUMIVANE_CFL} create ${slow_library} ${slow_tree} --digest ${slow_digest}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/e2e/slow_copy_tree.cmake ${LUMIVANE_CFL}
  COMMENT "Packing the payload of the slow-copy setup"
  VERBATIM)

# The product payload with the block of its middle entry damaged and a
# digest made for the damaged bytes: the copy writes half the product and
# then fails.
set(broken_library ${E2E_INSTALL_DATA}/broken-block.cfl)
set(broken_digest ${E2E_INSTALL_DATA}/broken-block.md5)
set(LUMIVANE_DAMAGE_ENTRY "${LUMIVANE_HOST_DIR}/tools/damage_entry")
add_custom_command(OUTPUT ${broken_library} ${broken_digest}
  COMMAND ${LUMIVANE_DAMAGE_ENTRY} ${LUMIVANE_PAYLOAD_OUT}/product.cfl ${broken_library} middle
  COMMAND ${LUMIVANE_CFL} digest ${broken_library} ${broken_digest}
  DEPENDS ${LUMIVANE_PAYLOAD_OUT}/product.cfl ${LUMIVANE_DAMAGE_ENTRY} ${LUMIVANE_CFL}
  COMMENT "Damaging a block of the product payload for the failed-copy setup"
  VERBATIM)

add_custom_target(e2e_install_data DEPENDS ${E2E_INSTALL_DATA}/product.stamp
  ${E2E_INSTALL_DATA}/addon.stamp ${slow_library} ${slow_digest} ${broken_library} ${broken_digest})
add_dependencies(e2e_install_data lumivane_payload_product lumivane_payload_addon)

# A setup program of the same sources with the given payload library and
# digest file as BINARY 121 and 132; a fourth argument replaces the entry
# point's source.
function(_e2e_setup_program name library digest)
  set(entry ${CMAKE_SOURCE_DIR}/shell/winmain.cpp)
  if(ARGC GREATER 3)
    set(entry ${ARGV3})
  endif()
  set(script ${E2E_INSTALL_DATA}/${name}_payload.rc)
  file(CONFIGURE OUTPUT ${script} CONTENT
"#include \"${CMAKE_SOURCE_DIR}/resources/resource.h\"
IDR_PAYLOAD BINARY \"${library}\"
IDR_PAYLOAD_DIGEST BINARY \"${digest}\"
")
  set_source_files_properties(${script} PROPERTIES OBJECT_DEPENDS "${library};${digest}")
  add_executable(${name} WIN32 ${CMAKE_SOURCE_DIR}/shell/program_mode.cpp
    ${entry} ${CMAKE_SOURCE_DIR}/resources/lumivane.rc ${script})
  target_compile_definitions(${name} PRIVATE LUMIVANE_PROGRAM_MODE=0)
  target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions>)
  target_link_libraries(${name} PRIVATE lumivane_core)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${E2E_INSTALL_DATA})
  add_dependencies(${name} e2e_install_data)
endfunction()
_e2e_setup_program(SlowCopySetup ${slow_library} ${slow_digest})
_e2e_setup_program(SlowDiskSetup ${slow_library} ${slow_digest}
  ${CMAKE_CURRENT_SOURCE_DIR}/e2e/slow_disk_main.cpp)
# The add-on pack's digest, so the product payload itself is intact and only
# the check can stop the copy.
_e2e_setup_program(DamagedSetup ${LUMIVANE_PAYLOAD_OUT}/product.cfl ${LUMIVANE_PAYLOAD_OUT}/addon.md5)
_e2e_setup_program(BrokenBlockSetup ${broken_library} ${broken_digest})

target_sources(e2e_install PRIVATE e2e/install_steps.cpp e2e/copy_screen.cpp)
target_link_libraries(e2e_install PRIVATE shlwapi shell32 ole32 uuid)
target_compile_definitions(e2e_install PRIVATE E2E_INSTALL_DATA="Z:${E2E_INSTALL_DATA}")
# The repair test changes files it knows by name from the sample product.
if(LUMIVANE_PAYLOAD_DIR STREQUAL "" AND LUMIVANE_PAYLOAD_LIBRARY STREQUAL "")
  target_compile_definitions(e2e_install PRIVATE E2E_SAMPLE_PRODUCT=1)
endif()
add_dependencies(e2e_install e2e_install_data SlowCopySetup SlowDiskSetup DamagedSetup BrokenBlockSetup)

# The tour of scripts/run: a whole installation of the sample product, with a
# screenshot of every page.
add_executable(tour e2e/tour.cpp e2e/install_steps.cpp e2e/copy_screen.cpp robot/steps.cpp
  ${CMAKE_SOURCE_DIR}/shell/program_texts.cpp)
target_include_directories(tour PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(tour PRIVATE lumivane_robot gtest advapi32 shlwapi shell32 ole32 uuid)
target_compile_definitions(tour PRIVATE
  LUMIVANE_PROGRAM_DIR="Z:$<TARGET_FILE_DIR:LumivaneSetup>"
  LUMIVANE_SCRAMBLED_NAMES="Z:${CMAKE_SOURCE_DIR}/install/scrambled_names.txt"
  E2E_INSTALL_DATA="Z:${E2E_INSTALL_DATA}")
set_target_properties(tour PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(tour LumivaneSetup Uninstall LumivaneAddOnSetup e2e_install_data)
