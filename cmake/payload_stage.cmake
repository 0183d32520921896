# Lays out the product payload tree in STAGE (run with cmake -P):
#   TREE          the product's files, copied with their times
#   PROGRAMS      programs for the top of the tree, separated by '|'
#   UNINSTALLER   the uninstaller, staged as UnInstall\Uninstall.exe
#   PROGRAM_TIME  seconds since 1970 for the staged programs; empty: as built
# The stage is made afresh each time, so a file removed from TREE does not
# linger in the payload.
foreach(var STAGE TREE)
  if("${${var}}" STREQUAL "")
    message(FATAL_ERROR "payload_stage.cmake: ${var} is not set")
  endif()
endforeach()
if(NOT IS_DIRECTORY "${TREE}")
  message(FATAL_ERROR "payload_stage.cmake: no folder ${TREE}")
endif()

file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}")
# file(COPY) keeps the files' times, which the library records.
file(COPY "${TREE}/" DESTINATION "${STAGE}")

set(staged "")
string(REPLACE "|" ";" programs "${PROGRAMS}")
foreach(program IN LISTS programs)
  file(COPY "${program}" DESTINATION "${STAGE}")
  get_filename_component(name "${program}" NAME)
  list(APPEND staged "${STAGE}/${name}")
endforeach()
if(NOT "${UNINSTALLER}" STREQUAL "")
  file(MAKE_DIRECTORY "${STAGE}/UnInstall")
  file(COPY "${UNINSTALLER}" DESTINATION "${STAGE}/UnInstall")
  get_filename_component(name "${UNINSTALLER}" NAME)
  if(NOT name STREQUAL "Uninstall.exe")
    file(RENAME "${STAGE}/UnInstall/${name}" "${STAGE}/UnInstall/Uninstall.exe")
  endif()
  list(APPEND staged "${STAGE}/UnInstall/Uninstall.exe")
endif()

if(NOT "${PROGRAM_TIME}" STREQUAL "" AND staged)
  execute_process(COMMAND touch -d "@${PROGRAM_TIME}" ${staged} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "payload_stage.cmake: cannot set the time of ${staged}")
  endif()
endif()
