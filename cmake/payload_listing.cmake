# Writes the listing of a payload folder (run with cmake -P on every build):
# every file and folder by relative name, byte-wise sorted, each file with
# its size and its modification time to the microsecond.
#   TREE  the folder
#   OUT   the listing file; rewritten only when the listing differs, so that
#         its time tells the build whether anything in the folder changed:
#         a file added, changed, removed or renamed, a folder renamed.
foreach(var TREE OUT)
  if("${${var}}" STREQUAL "")
    message(FATAL_ERROR "payload_listing.cmake: ${var} is not set")
  endif()
endforeach()
if(NOT IS_DIRECTORY "${TREE}")
  message(FATAL_ERROR "The payload folder ${TREE} does not exist (or is not a folder).")
endif()

file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${TREE}" "${TREE}/*")
list(SORT entries)
# The folder's own path is part of the listing: packing another folder with
# the same contents still packs again.
set(listing "${TREE}\n")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${TREE}/${entry}")
    string(APPEND listing "${entry}/\n")
  else()
    file(SIZE "${TREE}/${entry}" size)
    file(TIMESTAMP "${TREE}/${entry}" time "%s.%f" UTC)
    string(APPEND listing "${entry}\t${size}\t${time}\n")
  endif()
endforeach()

if(EXISTS "${OUT}")
  file(READ "${OUT}" previous)
  if(previous STREQUAL listing)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${listing}")
