# Builds the payload libraries (the product, the add-on pack) with the host
# tool cfl and defines lumivane_attach_payload(target kind), which embeds one
# as BINARY 121 with its digest as BINARY 132.
#
#   LUMIVANE_PAYLOAD_DIR      the product's files; default: the generated
#                             sample product with its two sample programs
#   LUMIVANE_PAYLOAD_LIBRARY  a ready-made product library, embedded as it is
#                             (it must carry this build's uninstaller and a
#                             manifest) once `cfl verify` has passed it;
#                             giving it together with LUMIVANE_PAYLOAD_DIR is
#                             refused
#   LUMIVANE_ADDON_DIR        the add-on pack; default: the generated sample
#   LUMIVANE_PAYLOAD_ALLOW_MISSING
#                             build a product payload that lacks files the
#                             programs name (install/product_files.h), with
#                             warnings; off: such a payload stops the build
#   LUMIVANE_PAYLOAD_ALLOW_LONG_NAMES
#                             build a payload with names too long for the
#                             default install folder on 64-bit Windows, with
#                             warnings; off: they stop the build
#   LUMIVANE_PAYLOAD_FOLLOW_LINKS
#                             pack a symbolic link to a file of the folder
#                             as that file; off: any link stops the build
#
# The product library is the product's files plus UnInstall\Uninstall.exe
# (the Uninstall program of this build) and UnInstall\Manifest.txt, which
# lists every entry for the uninstaller; cfl reads the folder and the
# build's programs where they are, without a copy. Outputs: payload/product.cfl,
# payload/product.md5, payload/addon.cfl, payload/addon.md5.
#
# A given folder is listed on every build (cmake/payload_listing.cmake), a
# digest of every file's content included; the library is packed again
# whenever the listing differs from the last one, so a file changed,
# removed or renamed, or a folder renamed, never keeps shipping. Every
# build then checks each library (cmake/payload_check.cmake) and says
# whether it packed it or reused it.

set(LUMIVANE_PAYLOAD_DIR "" CACHE PATH
    "folder of the product's files to pack (empty: the generated sample product)")
set(LUMIVANE_PAYLOAD_LIBRARY "" CACHE FILEPATH
    "ready-made product library to embed as it is (instead of LUMIVANE_PAYLOAD_DIR)")
set(LUMIVANE_ADDON_DIR "" CACHE PATH
    "folder of the add-on pack to pack (empty: the generated sample add-on pack)")
option(LUMIVANE_PAYLOAD_ALLOW_MISSING
    "build a product payload that lacks files the programs name, with warnings" OFF)
option(LUMIVANE_PAYLOAD_ALLOW_LONG_NAMES
    "build payloads with names too long for the default install folder, with warnings" OFF)
option(LUMIVANE_PAYLOAD_FOLLOW_LINKS
    "pack a symbolic link to a file of the payload folder as that file (off: links stop the build)" OFF)
# The programs of this build are stamped with a fixed time in the payload, so
# that the library does not change with the hour it was built at; empty
# keeps their build time.
set(LUMIVANE_PAYLOAD_PROGRAM_TIME "1709296200" CACHE STRING
    "time (seconds since 1970, UTC) given to the programs staged into the payload")

# Cache values outlive the command line that set them: one of the two
# product sources left from an earlier configuration must not silently win
# over the other.
if(NOT LUMIVANE_PAYLOAD_DIR STREQUAL "" AND NOT LUMIVANE_PAYLOAD_LIBRARY STREQUAL "")
  message(FATAL_ERROR "Both a product folder and a ready-made product library are set:\n"
    "  LUMIVANE_PAYLOAD_DIR=${LUMIVANE_PAYLOAD_DIR}\n"
    "  LUMIVANE_PAYLOAD_LIBRARY=${LUMIVANE_PAYLOAD_LIBRARY}\n"
    "Give one and clear the other, for example -DLUMIVANE_PAYLOAD_LIBRARY= "
    "(scripts/build-setup always sets both).")
endif()
# The source tree this file belongs to (a test includes it from a small
# project of its own).
get_filename_component(LUMIVANE_SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(LUMIVANE_CFL "${LUMIVANE_HOST_DIR}/tools/cfl/cfl")
set(LUMIVANE_SAMPLEPRODUCT "${LUMIVANE_HOST_DIR}/tools/sampleproduct/sampleproduct")
set(LUMIVANE_PAYLOAD_OUT "${CMAKE_BINARY_DIR}/payload")
set(LUMIVANE_PAYLOAD_LISTING_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/payload_listing.cmake")
set(LUMIVANE_PAYLOAD_CHECK_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/payload_check.cmake")
# The longest default install folder: Program Files on 64-bit Windows, where
# 32-bit programs get "Program Files (x86)". Every name must fit below it.
set(LUMIVANE_DEFAULT_INSTALL_FOLDER "C:\\Program Files (x86)\\Corvexa\\Lumivane")
set(LUMIVANE_PRODUCT_FILE_NAMES "${LUMIVANE_SOURCE_ROOT}/install/product_files.h")

if(NOT EXISTS "${LUMIVANE_CFL}")
  message(FATAL_ERROR "No library builder at ${LUMIVANE_CFL}: build the host tools first "
    "(cmake -S . -B build/host -G Ninja && cmake --build build/host), or use "
    "scripts/build-setup or scripts/test, which do.")
endif()

# What this configuration builds, said every time: a value left in the
# cache by an earlier command line shows here.
function(_lumivane_on_off out value)
  if(value)
    set(${out} "on" PARENT_SCOPE)
  else()
    set(${out} "off" PARENT_SCOPE)
  endif()
endfunction()
if(NOT LUMIVANE_PAYLOAD_LIBRARY STREQUAL "")
  message(STATUS "Product payload: the ready-made library ${LUMIVANE_PAYLOAD_LIBRARY}")
elseif(NOT LUMIVANE_PAYLOAD_DIR STREQUAL "")
  message(STATUS "Product payload: the folder ${LUMIVANE_PAYLOAD_DIR}")
else()
  message(STATUS "Product payload: the sample product")
endif()
if(NOT LUMIVANE_ADDON_DIR STREQUAL "")
  message(STATUS "Add-on payload: the folder ${LUMIVANE_ADDON_DIR}")
else()
  message(STATUS "Add-on payload: the sample add-on pack")
endif()
_lumivane_on_off(missing "${LUMIVANE_PAYLOAD_ALLOW_MISSING}")
_lumivane_on_off(long "${LUMIVANE_PAYLOAD_ALLOW_LONG_NAMES}")
_lumivane_on_off(links "${LUMIVANE_PAYLOAD_FOLLOW_LINKS}")
message(STATUS "Payload options: allow missing files ${missing}, allow long names ${long}, "
  "follow links ${links}, programs' time ${LUMIVANE_PAYLOAD_PROGRAM_TIME}")
# cfl's option for links, the same for both payloads.
set(LUMIVANE_PAYLOAD_LINK_OPTION "")
if(LUMIVANE_PAYLOAD_FOLLOW_LINKS)
  set(LUMIVANE_PAYLOAD_LINK_OPTION --follow-links)
endif()

# The sample product's programs are real Windows programs of this build.
if(LUMIVANE_PAYLOAD_DIR STREQUAL "" AND LUMIVANE_PAYLOAD_LIBRARY STREQUAL "")
  add_subdirectory(${LUMIVANE_SOURCE_ROOT}/tools/sampleapp ${CMAKE_BINARY_DIR}/sampleapp)
endif()

# A generated sample tree; its stamp stands for all its files.
function(_lumivane_sample_tree kind folder)
  add_custom_command(OUTPUT ${folder}.stamp
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${folder}
    COMMAND ${LUMIVANE_SAMPLEPRODUCT} ${kind} ${folder}
    COMMAND ${CMAKE_COMMAND} -E touch ${folder}.stamp
    DEPENDS ${LUMIVANE_SAMPLEPRODUCT}
    COMMENT "Generating the sample ${kind} tree"
    VERBATIM)
endfunction()

# A given folder: its listing, written on every build but changed only when
# the folder's contents are, stands for all its files. A target of its own
# runs the listing (Ninja re-reads the listing's time after it: restat).
function(_lumivane_tree_listing kind folder out)
  set(listing ${LUMIVANE_PAYLOAD_OUT}/${kind}-tree.listing)
  if(NOT IS_DIRECTORY "${folder}")
    message(FATAL_ERROR "The ${kind} payload folder ${folder} does not exist (or is not a folder).")
  endif()
  add_custom_target(lumivane_payload_${kind}_listing
    COMMAND ${CMAKE_COMMAND} -DTREE=${folder} -DOUT=${listing}
            -DCHANGES=${LUMIVANE_PAYLOAD_OUT}/${kind}-tree.changes -P ${LUMIVANE_PAYLOAD_LISTING_SCRIPT}
    BYPRODUCTS ${listing}
    VERBATIM)
  set(${out} ${listing} PARENT_SCOPE)
endfunction()

# The check of a library that runs on every build (cmake/payload_check.cmake);
# the programs embed the library only after it has passed.
function(_lumivane_payload_check kind title)
  set(library ${LUMIVANE_PAYLOAD_OUT}/${kind}.cfl)
  set(extra "")
  set(depends lumivane_payload_${kind})
  if(kind STREQUAL "product")
    list(APPEND extra -DNAMES=${LUMIVANE_PRODUCT_FILE_NAMES} -DGO_ON=${LUMIVANE_PAYLOAD_ALLOW_MISSING})
    if(NOT LUMIVANE_PAYLOAD_LIBRARY STREQUAL "" AND TARGET Uninstall)
      list(APPEND extra "-DUNINSTALLER=$<TARGET_FILE:Uninstall>")
      list(APPEND depends Uninstall)
    endif()
  endif()
  add_custom_target(lumivane_payload_${kind}_check ALL
    COMMAND ${CMAKE_COMMAND} -DCFL=${LUMIVANE_CFL} -DLIBRARY=${library} "-DTITLE=${title}"
            -DSTAMP=${LUMIVANE_PAYLOAD_OUT}/${kind}.checked -DCHANGES=${LUMIVANE_PAYLOAD_OUT}/${kind}-tree.changes
            "-DINSTALL_FOLDER=${LUMIVANE_DEFAULT_INSTALL_FOLDER}"
            -DLONG_NAMES_OK=${LUMIVANE_PAYLOAD_ALLOW_LONG_NAMES} ${extra} -P ${LUMIVANE_PAYLOAD_CHECK_SCRIPT}
    VERBATIM)
  add_dependencies(lumivane_payload_${kind}_check ${depends})
endfunction()

function(_lumivane_product_payload)
  set(library ${LUMIVANE_PAYLOAD_OUT}/product.cfl)
  set(digest ${LUMIVANE_PAYLOAD_OUT}/product.md5)

  if(NOT LUMIVANE_PAYLOAD_LIBRARY STREQUAL "")
    get_filename_component(given "${LUMIVANE_PAYLOAD_LIBRARY}" ABSOLUTE)
    if(NOT EXISTS "${given}" OR IS_DIRECTORY "${given}")
      message(FATAL_ERROR "The ready-made product library ${given} does not exist.")
    endif()
    # A library from elsewhere is read through before it is taken: one that
    # does not pass stops the build before it is copied, so the next build
    # checks it again. The payload check then looks at what it holds.
    add_custom_command(OUTPUT ${library} ${digest}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${LUMIVANE_PAYLOAD_OUT}
      COMMAND ${LUMIVANE_CFL} digest ${given} ${digest}
      COMMAND ${LUMIVANE_CFL} verify ${given} ${digest}
      COMMAND ${CMAKE_COMMAND} -E copy ${given} ${library}
      DEPENDS ${given} ${LUMIVANE_CFL}
      COMMENT "Taking the product payload ${given}"
      VERBATIM)
    add_custom_target(lumivane_payload_product ALL DEPENDS ${library} ${digest})
    _lumivane_payload_check(product "Product payload")
    return()
  endif()

  # The build's own programs go in from where they were linked.
  set(added "")
  set(program_targets "")
  if(LUMIVANE_PAYLOAD_DIR STREQUAL "")
    set(tree ${LUMIVANE_PAYLOAD_OUT}/sample-product)
    _lumivane_sample_tree(product ${tree})
    set(tree_files ${tree}.stamp)
    foreach(program sample_viewer sample_builder)
      list(APPEND added --add "$<TARGET_FILE_NAME:${program}>=$<TARGET_FILE:${program}>")
    endforeach()
    set(program_targets sample_viewer sample_builder)
  else()
    get_filename_component(tree "${LUMIVANE_PAYLOAD_DIR}" ABSOLUTE)
    _lumivane_tree_listing(product ${tree} tree_files)
  endif()

  if(TARGET Uninstall)
    list(APPEND added --add "UnInstall/Uninstall.exe=$<TARGET_FILE:Uninstall>")
    list(APPEND program_targets Uninstall)
  else()
    message(WARNING "No Uninstall target: the product payload is built without UnInstall\\Uninstall.exe")
  endif()
  if(NOT LUMIVANE_PAYLOAD_PROGRAM_TIME STREQUAL "")
    list(APPEND added --added-time ${LUMIVANE_PAYLOAD_PROGRAM_TIME})
  endif()

  # Build folders from before cfl read the folder in place kept a full copy
  # of the product here.
  add_custom_command(OUTPUT ${library} ${digest}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${LUMIVANE_PAYLOAD_OUT}/product-stage
    COMMAND ${LUMIVANE_CFL} create ${library} ${tree} --manifest UnInstall/Manifest.txt --digest ${digest}
            ${added} ${LUMIVANE_PAYLOAD_LINK_OPTION}
    DEPENDS ${tree_files} ${program_targets} ${LUMIVANE_CFL}
    COMMENT "Packing the product payload"
    VERBATIM)
  add_custom_target(lumivane_payload_product ALL DEPENDS ${library} ${digest})
  if(TARGET lumivane_payload_product_listing)
    add_dependencies(lumivane_payload_product lumivane_payload_product_listing)
  endif()
  _lumivane_payload_check(product "Product payload")
endfunction()

function(_lumivane_addon_payload)
  set(library ${LUMIVANE_PAYLOAD_OUT}/addon.cfl)
  set(digest ${LUMIVANE_PAYLOAD_OUT}/addon.md5)
  if(LUMIVANE_ADDON_DIR STREQUAL "")
    set(tree ${LUMIVANE_PAYLOAD_OUT}/sample-addon)
    _lumivane_sample_tree(addon ${tree})
    set(tree_files ${tree}.stamp)
  else()
    get_filename_component(tree "${LUMIVANE_ADDON_DIR}" ABSOLUTE)
    _lumivane_tree_listing(addon ${tree} tree_files)
  endif()
  # An add-on pack is copied into an installation that keeps its own
  # manifest and uninstaller: it carries neither.
  add_custom_command(OUTPUT ${library} ${digest}
    COMMAND ${LUMIVANE_CFL} create ${library} ${tree} --digest ${digest} ${LUMIVANE_PAYLOAD_LINK_OPTION}
    DEPENDS ${tree_files} ${LUMIVANE_CFL}
    COMMENT "Packing the add-on payload"
    VERBATIM)
  add_custom_target(lumivane_payload_addon ALL DEPENDS ${library} ${digest})
  if(TARGET lumivane_payload_addon_listing)
    add_dependencies(lumivane_payload_addon lumivane_payload_addon_listing)
  endif()
  _lumivane_payload_check(addon "Add-on payload")
endfunction()

# Run once the whole tree is read: the Uninstall target that goes into the
# product payload is defined by a subdirectory added after this file.
function(_lumivane_define_payloads)
  file(MAKE_DIRECTORY ${LUMIVANE_PAYLOAD_OUT})
  _lumivane_product_payload()
  _lumivane_addon_payload()
endfunction()
cmake_language(DEFER CALL _lumivane_define_payloads)

# Embeds the payload of `kind` (product or addon) in `target` as resource
# BINARY 121 and its digest as BINARY 132.
function(lumivane_attach_payload target kind)
  if(NOT kind STREQUAL "product" AND NOT kind STREQUAL "addon")
    message(FATAL_ERROR "lumivane_attach_payload: the kind is product or addon, not '${kind}'")
  endif()
  set(library ${LUMIVANE_PAYLOAD_OUT}/${kind}.cfl)
  set(digest ${LUMIVANE_PAYLOAD_OUT}/${kind}.md5)
  set(script ${LUMIVANE_PAYLOAD_OUT}/${kind}_payload.rc)
  # Written only when its text changes, so that configuring again does not
  # recompile the resources.
  file(CONFIGURE OUTPUT ${script} CONTENT
"// The ${kind} payload library and its MD5 digest, made by the build.
#include \"${LUMIVANE_SOURCE_ROOT}/resources/resource.h\"
IDR_PAYLOAD BINARY \"${library}\"
IDR_PAYLOAD_DIGEST BINARY \"${digest}\"
")
  target_sources(${target} PRIVATE ${script})
  # windres does not report the files a script embeds: a new library must
  # still recompile the script.
  set_source_files_properties(${script} PROPERTIES OBJECT_DEPENDS "${library};${digest}")
  add_dependencies(${target} lumivane_payload_${kind}_check)
endfunction()
