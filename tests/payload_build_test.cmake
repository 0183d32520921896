# Build tests of the payload (run with cmake -P): configures
# tests/payload_build, a small project that packs a product folder and embeds
# it as the setup does, then changes the folder and rebuilds.
#   SOURCE    the source tree
#   HOST_DIR  the host build (cfl, sampleproduct)
#   WORK      a scratch folder of this test, made afresh
#   CASE      rebuild:    the embedded library follows every change of the
#                         product folder (and the add-on library of its folder),
#                         by content, and says whether it packed or reused
#             references: a product without a file the programs name stops
#                         the build, or warns with the option on every build;
#                         a folder and a ready-made library together are refused
#             names:      names too long for the default install folder stop
#                         the build, listed with their lengths, or warn with
#                         the option; every bad name is reported at once
#             links:      a symbolic link stops the build with its name, or is
#                         packed as the file of the folder it points at
#             leftovers:  an empty folder is warned of on every build; a
#                         product's own uninstaller and a ready-made
#                         library's foreign one are refused
#             times:      a time with nanoseconds is packed to the format's
#                         100 ns, from the folder and through a library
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

# Builds twice, the second time with nothing changed, and expects both
# builds to pass with a warning matching `pattern`: the check's warnings
# stand in every build's output, not only the one that packed. A function
# (a macro would read the pattern's backslashes twice) that hands the second
# build's output back to the caller.
function(build_twice_warned first_step pattern what)
  foreach(step "${first_step}" "the same build again")
    build_ok("${step}")
    if(NOT build_output MATCHES "Warning" OR NOT build_output MATCHES "${pattern}")
      message(FATAL_ERROR "${step}: ${what} was not warned of:\n${build_output}")
    endif()
  endforeach()
  set(build_output "${build_output}" PARENT_SCOPE)
endfunction()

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

  # Four bytes changed and the old time put back, as pipelines that fix file
  # times do: only the content tells.
  put("${PRODUCT}/Data Root/Models/Studio.mdl" "studio scene, dark")
  execute_process(COMMAND touch -d "2024-03-01 12:00:00.5" "${PRODUCT}/Data Root/Models/Studio.mdl")
  build_ok("a file changed, its size and time kept")
  expect_embedded_product("a file changed, its size and time kept")
  if(NOT build_output MATCHES "Product payload: packed product.cfl: in the folder 1 changed: Data Root/Models/Studio.mdl")
    message(FATAL_ERROR "the build did not say why it packed:\n${build_output}")
  endif()

  file(RENAME "${ADDON}/Data Root/Desert/Desert 01.jpg" "${ADDON}/Data Root/Desert/Dune 01.jpg")
  build_ok("an add-on file renamed")
  expect_addon("an add-on file renamed")
  # Nothing changed: nothing is packed again.
  build_ok("no change")
  if(build_output MATCHES "Packing" OR NOT build_output MATCHES "Product payload: reused product.cfl")
    message(FATAL_ERROR "a build with nothing changed packed again, or did not say so:\n${build_output}")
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
  # The warning stands in every build's output, whether it packed or not.
  build_twice_warned("the option to go on" "Help\\\\Lumivane\\.chm" "the help file")
  if(NOT build_output MATCHES "reused")
    message(FATAL_ERROR "the second build packed again:\n${build_output}")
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
elseif(CASE STREQUAL "names")
  # Below C:\Program Files (x86)\Corvexa\Lumivane\ (40 characters) names of
  # up to 219 characters fit.
  string(REPEAT "n" 120 part)
  string(REPEAT "m" 129 long)
  string(REPEAT "k" 98 fits)
  put("${PRODUCT}/${part}/${long}" "250 characters")
  put("${PRODUCT}/${part}/${fits}" "219 characters")
  configure(-DLUMIVANE_PAYLOAD_DIR=${PRODUCT})
  build()
  if(build_result EQUAL 0 OR NOT build_output MATCHES "${long}': 250 characters, 31 over the 219 left below C:\\\\Program Files \\(x86\\)\\\\Corvexa\\\\Lumivane\\\\"
     OR build_output MATCHES "${fits}'")
    message(FATAL_ERROR "a name too long to install built, or was not listed with its lengths:\n${build_output}")
  endif()
  configure(-DLUMIVANE_PAYLOAD_ALLOW_LONG_NAMES=ON)
  build_twice_warned("the option to go on" "${long}': 250 characters" "the long name")
  expect_embedded_product("the option to go on")

  # Every name the programs could not take, in one run.
  put("${PRODUCT}/Data Root/con.txt" "device")
  put("${PRODUCT}/Data Root/a|b.txt" "bar")
  put("${PRODUCT}/Help/Tab\tName.txt" "tab")
  build()
  foreach(name "con.txt' has the Windows device name" "a\\|b.txt' has the character" "Tab\\\\x09Name.txt' has")
    if(build_result EQUAL 0 OR NOT build_output MATCHES "${name}")
      message(FATAL_ERROR "the bad name ${name} was not reported:\n${build_output}")
    endif()
  endforeach()

elseif(CASE STREQUAL "links")
  file(MAKE_DIRECTORY ${WORK}/outside)
  file(WRITE ${WORK}/outside/passwd "not the product's")
  file(CREATE_LINK ${WORK}/outside "${PRODUCT}/Data Root/System Link" SYMBOLIC)
  file(CREATE_LINK Studio.mdl "${PRODUCT}/Data Root/Scenes/Studio Copy.mdl" SYMBOLIC)
  configure(-DLUMIVANE_PAYLOAD_DIR=${PRODUCT})
  build()
  if(build_result EQUAL 0 OR NOT build_output MATCHES "'Data Root\\\\System Link' is a symbolic link"
     OR NOT build_output MATCHES "'Data Root\\\\Scenes\\\\Studio Copy.mdl' is a symbolic link")
    message(FATAL_ERROR "a product with links built, or the links were not named:\n${build_output}")
  endif()
  configure(-DLUMIVANE_PAYLOAD_FOLLOW_LINKS=ON)
  build()
  if(build_result EQUAL 0 OR NOT build_output MATCHES "'Data Root\\\\System Link' is a symbolic link out of the folder")
    message(FATAL_ERROR "a link to a folder out of the product was followed:\n${build_output}")
  endif()
  file(REMOVE "${PRODUCT}/Data Root/System Link")
  build_ok("a link to a file of the product, followed")
  expect_embedded_product("a link to a file of the product, followed")
  library_names(${BUILD}/payload/product.cfl names)
  list(FIND names "Data Root\\Scenes\\Studio Copy.mdl" copy)
  list(FIND names "passwd" outside)
  if(copy EQUAL -1 OR NOT outside EQUAL -1)
    message(FATAL_ERROR "the followed link is not packed as its file: ${names}")
  endif()

elseif(CASE STREQUAL "leftovers")
  file(MAKE_DIRECTORY "${PRODUCT}/Data Root/Empty Gallery")
  configure(-DLUMIVANE_PAYLOAD_DIR=${PRODUCT})
  build_twice_warned("first build" "\n  +Data Root/Empty Gallery\n" "the empty folder")
  file(REMOVE_RECURSE "${PRODUCT}/Data Root/Empty Gallery")
  set(own ${WORK}/own.cfl)
  embedded_library(${own})

  # The product's own uninstaller would silently lose to the build's.
  put("${PRODUCT}/UnInstall/Uninstall.exe" "the product's own")
  build()
  if(build_result EQUAL 0 OR NOT build_output MATCHES "'UnInstall\\\\Uninstall.exe' is the build's own")
    message(FATAL_ERROR "a product with its own uninstaller built:\n${build_output}")
  endif()
  file(REMOVE_RECURSE "${PRODUCT}/UnInstall")

  # A ready-made library whose uninstaller is 25 bytes of junk.
  file(MAKE_DIRECTORY ${WORK}/foreign)
  execute_process(COMMAND ${CFL} extract ${own} ${WORK}/foreign RESULT_VARIABLE result)
  file(WRITE ${WORK}/foreign/UnInstall/Uninstall.exe "twenty-five bytes of junk")
  file(REMOVE ${WORK}/foreign/UnInstall/Manifest.txt)
  execute_process(COMMAND ${CFL} create ${WORK}/foreign.cfl ${WORK}/foreign --manifest UnInstall/Manifest.txt
    RESULT_VARIABLE created)
  if(NOT result EQUAL 0 OR NOT created EQUAL 0)
    message(FATAL_ERROR "cannot make the foreign library")
  endif()
  configure(-DLUMIVANE_PAYLOAD_DIR= -DLUMIVANE_PAYLOAD_LIBRARY=${WORK}/foreign.cfl)
  build()
  if(build_result EQUAL 0 OR NOT build_output MATCHES "Uninstall.exe' of [^\n]* is not the same as [^\n]*Uninstall.exe \\(25 bytes against")
    message(FATAL_ERROR "a ready-made library with a foreign uninstaller built:\n${build_output}")
  endif()
  configure(-DLUMIVANE_PAYLOAD_LIBRARY=${own})
  build_ok("a ready-made library with this build's uninstaller")

elseif(CASE STREQUAL "times")
  # A time FILETIME cannot hold whole: 100 ns is the library's precision.
  set(scene "${PRODUCT}/Data Root/Scenes/Studio.mdl")
  execute_process(COMMAND touch -d "2024-03-01 12:00:00.123456789" "${scene}")
  configure(-DLUMIVANE_PAYLOAD_DIR=${PRODUCT})
  build_ok("from the folder")
  set(from_folder ${WORK}/from-folder)
  embedded_library(${WORK}/embedded.cfl)
  execute_process(COMMAND ${CFL} extract ${WORK}/embedded.cfl ${from_folder})
  # Through a library made by cfl from the same folder and the build's own
  # uninstaller.
  file(COPY ${PRODUCT}/ DESTINATION ${WORK}/library-tree)
  execute_process(COMMAND touch -d "2024-03-01 12:00:00.123456789" "${WORK}/library-tree/Data Root/Scenes/Studio.mdl")
  execute_process(COMMAND ${CFL} create ${WORK}/made.cfl ${WORK}/library-tree --manifest UnInstall/Manifest.txt
    --add UnInstall/Uninstall.exe=${BUILD}/Uninstall.exe)
  configure(-DLUMIVANE_PAYLOAD_DIR= -DLUMIVANE_PAYLOAD_LIBRARY=${WORK}/made.cfl)
  build_ok("through a library")
  set(through_library ${WORK}/through-library)
  execute_process(COMMAND ${CFL} extract ${BUILD}/payload/product.cfl ${through_library})
  foreach(extracted ${from_folder} ${through_library})
    execute_process(COMMAND stat -c %y "${extracted}/Data Root/Scenes/Studio.mdl" OUTPUT_VARIABLE time)
    if(NOT time MATCHES "^2024-03-01 12:00:00\\.123456700 ")
      message(FATAL_ERROR "${extracted}: the packed time is ${time}, not 12:00:00.1234567")
    endif()
  endforeach()
else()
  message(FATAL_ERROR "payload_build_test.cmake: no case ${CASE}")
endif()
file(REMOVE_RECURSE ${WORK})
