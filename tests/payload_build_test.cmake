# Build tests of the payload (run with cmake -P): configures
# tests/payload_build, a small project that packs a product folder and embeds
# it as the setup does, then changes the folder and rebuilds.
#   SOURCE    the source tree
#   HOST_DIR  the host build (cfl, sampleproduct)
#   WORK      a scratch folder of this test, made afresh
#   CASE      rebuild:    the embedded library follows every change of the
#                         product folder (and the add-on library of its folder)
#             references: a product without a file the programs name stops
#                         the build, or warns with the option; a folder and a
#                         ready-made library together are refused
foreach(var SOURCE HOST_DIR WORK CASE)
  if("${${var}}" STREQUAL "")
    message(FATAL_ERROR "payload_build_test.cmake: ${var} is not set")
  endif()
endforeach()
set(CFL ${HOST_DIR}/tools/cfl/cfl)
set(PRODUCT ${WORK}/product)
set(ADDON ${WORK}/addon)
set(BUILD ${WORK}/build)
file(REMOVE_RECURSE ${WORK})

# The product fixture: every file the programs name, and a few others in
# folders.
function(put name text)
  get_filename_component(folder "${name}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(WRITE "${name}" "${text}")
endfunction()
put("${PRODUCT}/Lumivane Builder.exe" "builder")
put("${PRODUCT}/Lumivane Viewer.exe" "viewer")
put("${PRODUCT}/Help/Lumivane.chm" "help")
put("${PRODUCT}/Data Root/System/Overlays/Icon.ico" "icon")
put("${PRODUCT}/ReadMe.txt" "read me")
put("${PRODUCT}/Data Root/Scenes/Studio.mdl" "studio scene")
put("${PRODUCT}/Data Root/Scenes/Garden.mdl" "garden scene")
put("${ADDON}/Data Root/Desert/Desert 01.jpg" "desert")

function(configure)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE}/tests/payload_build -B ${BUILD} -G Ninja
      -DCMAKE_TOOLCHAIN_FILE=${SOURCE}/cmake/mingw-i686.cmake -DLUMIVANE_HOST_DIR=${HOST_DIR}
      -DLUMIVANE_ADDON_DIR=${ADDON} ${ARGN}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(configure_result ${result} PARENT_SCOPE)
  set(configure_output "${output}" PARENT_SCOPE)
endfunction()

function(build)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(build_result ${result} PARENT_SCOPE)
  set(build_output "${output}" PARENT_SCOPE)
endfunction()

# A macro, so that the build's result and output stay visible to the caller.
macro(build_ok step)
  build()
  if(NOT build_result EQUAL 0)
    message(FATAL_ERROR "${step}: the build failed:\n${build_output}")
  endif()
endmacro()

# The entry names of a library, one list, as cfl list shows them.
function(library_names library out)
  execute_process(COMMAND ${CFL} list ${library}
    RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cfl list ${library}: ${errors}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(names "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^ *[0-9]+ +[0-9]+ +[0-9]+ +[0-9-]+ [0-9:]+  (.+)$")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(SORT names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# The names a library of the folder must hold, with backslashes.
function(folder_names folder out)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${folder}" "${folder}/*")
  set(names "")
  foreach(file IN LISTS files)
    string(REPLACE "/" "\\" name "${file}")
    list(APPEND names "${name}")
  endforeach()
  list(APPEND names ${ARGN})
  list(SORT names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# Copies the library embedded in the carrier program out of it: the bytes
# of the program that equal payload/product.cfl's, found by its first bytes.
function(embedded_library out)
  set(program ${BUILD}/PayloadCarrier.exe)
  set(library ${BUILD}/payload/product.cfl)
  file(SIZE ${library} size)
  file(READ ${library} head LIMIT 64 HEX)
  file(READ ${program} image HEX)
  string(FIND "${image}" "${head}" at)
  math(EXPR odd "${at} % 2")
  if(at EQUAL -1 OR odd)
    message(FATAL_ERROR "${program} does not embed ${library}")
  endif()
  math(EXPR offset "${at} / 2")
  execute_process(COMMAND dd if=${program} of=${out} bs=65536 skip=${offset} count=${size}
      iflag=skip_bytes,count_bytes status=none RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot copy the embedded library out of ${program}")
  endif()
endfunction()

# After a build: the embedded library holds exactly the product folder's
# files (with the uninstaller and the manifest the build adds), each with
# the folder's contents.
function(expect_embedded_product step)
  set(embedded ${WORK}/embedded.cfl)
  embedded_library(${embedded})
  library_names(${embedded} actual)
  folder_names(${PRODUCT} expected "UnInstall\\Manifest.txt" "UnInstall\\Uninstall.exe")
  if(NOT actual STREQUAL expected)
    string(REPLACE ";" "\n  " actual "${actual}")
    string(REPLACE ";" "\n  " expected "${expected}")
    message(FATAL_ERROR "${step}: the embedded library lists\n  ${actual}\nbut the folder holds\n  ${expected}")
  endif()
  set(extracted ${WORK}/extracted)
  file(REMOVE_RECURSE ${extracted})
  execute_process(COMMAND ${CFL} extract ${embedded} ${extracted} RESULT_VARIABLE result)
  file(GLOB_RECURSE files RELATIVE "${PRODUCT}" "${PRODUCT}/*")
  foreach(file IN LISTS files)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${PRODUCT}/${file}" "${extracted}/${file}"
      RESULT_VARIABLE differs)
    if(NOT result EQUAL 0 OR differs)
      message(FATAL_ERROR "${step}: the embedded ${file} is not the folder's")
    endif()
  endforeach()
endfunction()

function(expect_addon step)
  library_names(${BUILD}/payload/addon.cfl actual)
  folder_names(${ADDON} expected)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${step}: the add-on library lists ${actual}, the folder holds ${expected}")
  endif()
endfunction()

# File times are kept to the microsecond, but a change must not need a
# clock tick to be seen: every change below also changes a name or a size,
# except the last, which keeps both and moves the time.
if(CASE STREQUAL "rebuild")
  configure(-DLUMIVANE_PAYLOAD_DIR=${PRODUCT})
  if(NOT configure_result EQUAL 0)
    message(FATAL_ERROR "configuring failed:\n${configure_output}")
  endif()
  build_ok("first build")
  expect_embedded_product("first build")
  expect_addon("first build")

  file(REMOVE "${PRODUCT}/ReadMe.txt")
  build_ok("a file removed")
  expect_embedded_product("a file removed")

  file(RENAME "${PRODUCT}/Data Root/Scenes/Garden.mdl" "${PRODUCT}/Data Root/Scenes/Park.mdl")
  build_ok("a file renamed")
  expect_embedded_product("a file renamed")

  file(RENAME "${PRODUCT}/Data Root/Scenes" "${PRODUCT}/Data Root/Models")
  build_ok("a folder renamed")
  expect_embedded_product("a folder renamed")

  put("${PRODUCT}/Data Root/Models/Studio.mdl" "studio scene, lit")
  build_ok("a file changed")
  expect_embedded_product("a file changed")

  put("${PRODUCT}/Data Root/Models/Studio.mdl" "studio scene, dim")
  execute_process(COMMAND touch -d "2024-03-01 12:00:00.5" "${PRODUCT}/Data Root/Models/Studio.mdl")
  build_ok("a file changed, its size kept")
  expect_embedded_product("a file changed, its size kept")

  file(RENAME "${ADDON}/Data Root/Desert/Desert 01.jpg" "${ADDON}/Data Root/Desert/Dune 01.jpg")
  build_ok("an add-on file renamed")
  expect_addon("an add-on file renamed")
  # Nothing changed: nothing is packed again.
  build_ok("no change")
  if(build_output MATCHES "Packing")
    message(FATAL_ERROR "a build with nothing changed packed again:\n${build_output}")
  endif()

elseif(CASE STREQUAL "references")
  file(REMOVE "${PRODUCT}/Help/Lumivane.chm")
  configure(-DLUMIVANE_PAYLOAD_DIR=${PRODUCT})
  if(NOT configure_result EQUAL 0)
    message(FATAL_ERROR "configuring failed:\n${configure_output}")
  endif()
  build()
  if(build_result EQUAL 0 OR NOT build_output MATCHES "Help\\\\Lumivane\\.chm")
    message(FATAL_ERROR "a product without its help file built, or the message does not "
      "name the file:\n${build_output}")
  endif()
  if(build_output MATCHES "Lumivane Viewer\\.exe")
    message(FATAL_ERROR "the message names a file the product has:\n${build_output}")
  endif()
  # A second build checks again rather than embedding what the first made.
  build()
  if(build_result EQUAL 0)
    message(FATAL_ERROR "the second build embedded the payload the check refused")
  endif()

  configure(-DLUMIVANE_PAYLOAD_ALLOW_MISSING=ON)
  build_ok("the option to go on")
  if(NOT build_output MATCHES "Warning" OR NOT build_output MATCHES "Help\\\\Lumivane\\.chm")
    message(FATAL_ERROR "the build went on without warning of the help file:\n${build_output}")
  endif()
  expect_embedded_product("the option to go on")

  # A ready-made library is checked the same way.
  configure(-DLUMIVANE_PAYLOAD_ALLOW_MISSING=OFF -DLUMIVANE_PAYLOAD_DIR=
    -DLUMIVANE_PAYLOAD_LIBRARY=${WORK}/embedded.cfl)
  build()
  if(build_result EQUAL 0 OR NOT build_output MATCHES "Help\\\\Lumivane\\.chm")
    message(FATAL_ERROR "a ready-made library without the help file built:\n${build_output}")
  endif()

  # A folder given while a ready-made library is still in the cache.
  configure(-DLUMIVANE_PAYLOAD_DIR=${PRODUCT})
  if(configure_result EQUAL 0 OR NOT configure_output MATCHES "LUMIVANE_PAYLOAD_LIBRARY=")
    message(FATAL_ERROR "a folder and a library together were not refused:\n${configure_output}")
  endif()
else()
  message(FATAL_ERROR "payload_build_test.cmake: no case ${CASE}")
endif()
file(REMOVE_RECURSE ${WORK})
