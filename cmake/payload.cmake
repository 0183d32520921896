# Builds the payload libraries (the product, the add-on pack) with the host
# tool cfl and defines lumivane_attach_payload(target kind), which embeds one
# as BINARY 121 with its digest as BINARY 132.
#
#   LUMIVANE_PAYLOAD_DIR      the product's files; default: the generated
#                             sample product with its two sample programs
#   LUMIVANE_PAYLOAD_LIBRARY  a ready-made product library, embedded as it is
#                             (it must carry its own uninstaller and manifest)
#                             once `cfl verify` has passed it
#   LUMIVANE_ADDON_DIR        the add-on pack; default: the generated sample
#
# The product library is the product's files plus UnInstall\Uninstall.exe
# (the Uninstall program of this build) and UnInstall\Manifest.txt, which
# lists every entry for the uninstaller. Outputs: payload/product.cfl,
# payload/product.md5, payload/addon.cfl, payload/addon.md5.

set(LUMIVANE_PAYLOAD_DIR "" CACHE PATH
    "folder of the product's files to pack (empty: the generated sample product)")
set(LUMIVANE_PAYLOAD_LIBRARY "" CACHE FILEPATH
    "ready-made product library to embed as it is (overrides LUMIVANE_PAYLOAD_DIR)")
set(LUMIVANE_ADDON_DIR "" CACHE PATH
    "folder of the add-on pack to pack (empty: the generated sample add-on pack)")
# The programs of this build are stamped with a fixed time in the payload, so
# that the library does not change with the hour it was built at; empty
# keeps their build time.
set(LUMIVANE_PAYLOAD_PROGRAM_TIME "1709296200" CACHE STRING
    "time (seconds since 1970, UTC) given to the programs staged into the payload")

set(LUMIVANE_CFL "${LUMIVANE_HOST_DIR}/tools/cfl/cfl")
set(LUMIVANE_SAMPLEPRODUCT "${LUMIVANE_HOST_DIR}/tools/sampleproduct/sampleproduct")
set(LUMIVANE_PAYLOAD_OUT "${CMAKE_BINARY_DIR}/payload")
set(LUMIVANE_PAYLOAD_STAGE_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/payload_stage.cmake")

# The sample product's programs are real Windows programs of this build.
if(LUMIVANE_PAYLOAD_DIR STREQUAL "" AND LUMIVANE_PAYLOAD_LIBRARY STREQUAL "")
  add_subdirectory(${CMAKE_SOURCE_DIR}/tools/sampleapp ${CMAKE_BINARY_DIR}/sampleapp)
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

# The files of a given folder, so that changing, adding or removing one
# rebuilds the library (CONFIGURE_DEPENDS re-runs the glob at build time).
function(_lumivane_tree_files folder out)
  file(GLOB_RECURSE files LIST_DIRECTORIES false CONFIGURE_DEPENDS "${folder}/*")
  set(${out} ${files} PARENT_SCOPE)
endfunction()

function(_lumivane_product_payload)
  set(library ${LUMIVANE_PAYLOAD_OUT}/product.cfl)
  set(digest ${LUMIVANE_PAYLOAD_OUT}/product.md5)

  if(NOT LUMIVANE_PAYLOAD_LIBRARY STREQUAL "")
    get_filename_component(given "${LUMIVANE_PAYLOAD_LIBRARY}" ABSOLUTE)
    # A library from elsewhere is read through before it is taken: one that
    # does not pass stops the build before it is copied, so the next build
    # checks it again.
    add_custom_command(OUTPUT ${library} ${digest}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${LUMIVANE_PAYLOAD_OUT}
      COMMAND ${LUMIVANE_CFL} digest ${given} ${digest}
      COMMAND ${LUMIVANE_CFL} verify ${given} ${digest}
      COMMAND ${CMAKE_COMMAND} -E copy ${given} ${library}
      DEPENDS ${given} ${LUMIVANE_CFL}
      COMMENT "Taking the product payload ${given}"
      VERBATIM)
    add_custom_target(lumivane_payload_product ALL DEPENDS ${library} ${digest})
    return()
  endif()

  set(programs "")
  set(program_targets "")
  if(LUMIVANE_PAYLOAD_DIR STREQUAL "")
    set(tree ${LUMIVANE_PAYLOAD_OUT}/sample-product)
    _lumivane_sample_tree(product ${tree})
    set(tree_files ${tree}.stamp)
    set(programs "$<TARGET_FILE:sample_viewer>|$<TARGET_FILE:sample_builder>")
    set(program_targets sample_viewer sample_builder)
  else()
    get_filename_component(tree "${LUMIVANE_PAYLOAD_DIR}" ABSOLUTE)
    _lumivane_tree_files(${tree} tree_files)
  endif()

  if(TARGET Uninstall)
    set(uninstaller "$<TARGET_FILE:Uninstall>")
    list(APPEND program_targets Uninstall)
  else()
    message(WARNING "No Uninstall target: the product payload is built without UnInstall\\Uninstall.exe")
    set(uninstaller "")
  endif()

  set(stage ${LUMIVANE_PAYLOAD_OUT}/product-stage)
  add_custom_command(OUTPUT ${library} ${digest}
    COMMAND ${CMAKE_COMMAND} -DSTAGE=${stage} -DTREE=${tree} -DPROGRAMS=${programs}
            -DUNINSTALLER=${uninstaller} -DPROGRAM_TIME=${LUMIVANE_PAYLOAD_PROGRAM_TIME}
            -P ${LUMIVANE_PAYLOAD_STAGE_SCRIPT}
    COMMAND ${LUMIVANE_CFL} create ${library} ${stage} --manifest UnInstall/Manifest.txt --digest ${digest}
    DEPENDS ${tree_files} ${program_targets} ${LUMIVANE_CFL} ${LUMIVANE_PAYLOAD_STAGE_SCRIPT}
    COMMENT "Packing the product payload"
    VERBATIM)
  add_custom_target(lumivane_payload_product ALL DEPENDS ${library} ${digest})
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
    _lumivane_tree_files(${tree} tree_files)
  endif()
  # An add-on pack is copied into an installation that keeps its own
  # manifest and uninstaller: it carries neither.
  add_custom_command(OUTPUT ${library} ${digest}
    COMMAND ${LUMIVANE_CFL} create ${library} ${tree} --digest ${digest}
    DEPENDS ${tree_files} ${LUMIVANE_CFL}
    COMMENT "Packing the add-on payload"
    VERBATIM)
  add_custom_target(lumivane_payload_addon ALL DEPENDS ${library} ${digest})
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
#include \"${CMAKE_SOURCE_DIR}/resources/resource.h\"
IDR_PAYLOAD BINARY \"${library}\"
IDR_PAYLOAD_DIGEST BINARY \"${digest}\"
")
  target_sources(${target} PRIVATE ${script})
  # windres does not report the files a script embeds: a new library must
  # still recompile the script.
  set_source_files_properties(${script} PROPERTIES OBJECT_DEPENDS "${library};${digest}")
  add_dependencies(${target} lumivane_payload_${kind})
endfunction()
