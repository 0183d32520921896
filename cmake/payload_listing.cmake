# Writes the listing of a payload folder (run with cmake -P on every build):
# every file and folder by relative name, byte-wise sorted, each file with
# its size, its modification time to the microsecond and the MD5 digest of
# its content, each symbolic link with what it points at.
#   TREE     the folder
#   OUT      the listing file; rewritten only when the listing differs, so
#            that its time tells the build whether anything in the folder
#            changed: a file added, changed (whatever its size and time),
#            removed or renamed, a folder renamed
#   CHANGES  when the listing changes, a one-line summary of what changed is
#            written here, for the payload check to say why it packed again
# Empty folders, which the library cannot carry, are warned of on every run.
cmake_minimum_required(VERSION 3.20)
foreach(var TREE OUT CHANGES)
  if("${${var}}" STREQUAL "")
    message(FATAL_ERROR "payload_listing.cmake: ${var} is not set")
  endif()
endforeach()
if(NOT IS_DIRECTORY "${TREE}")
  message(FATAL_ERROR "The payload folder ${TREE} does not exist (or is not a folder).")
endif()

# The minimum version above makes the walk stop at a symbolic link to a
# folder instead of following it (out of the product, to /etc, in a loop).
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${TREE}" "${TREE}/*")
list(SORT entries)
# The folder's own path is part of the listing: packing another folder with
# the same contents still packs again.
set(listing "${TREE}\n")
set(names "")
set(empty "")
foreach(entry IN LISTS entries)
  if(IS_SYMLINK "${TREE}/${entry}")
    file(READ_SYMLINK "${TREE}/${entry}" target)
    string(APPEND listing "${entry}\t-> ${target}\n")
  elseif(IS_DIRECTORY "${TREE}/${entry}")
    string(APPEND listing "${entry}/\n")
    file(GLOB children LIST_DIRECTORIES true "${TREE}/${entry}/*")
    if(NOT children)
      list(APPEND empty "${entry}")
    endif()
  else()
    file(SIZE "${TREE}/${entry}" size)
    file(TIMESTAMP "${TREE}/${entry}" time "%s.%f" UTC)
    file(MD5 "${TREE}/${entry}" digest)
    string(APPEND listing "${entry}\t${size}\t${time}\t${digest}\n")
  endif()
endforeach()

if(empty)
  list(JOIN empty "\n  " shown)
  message(WARNING "The payload folder ${TREE} has empty folders, which the library cannot carry "
    "(it holds files only); they are not installed:\n  ${shown}")
endif()

set(previous "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" previous)
  if(previous STREQUAL listing)
    return()
  endif()
endif()

# What changed, by name: lines only in one of the two listings.
function(_listing_names text out)
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()
if(previous STREQUAL "")
  set(summary "the folder was listed for the first time")
else()
  _listing_names("${previous}" old)
  _listing_names("${listing}" new)
  set(gone ${old})
  list(REMOVE_ITEM gone ${new})
  set(came ${new})
  list(REMOVE_ITEM came ${old})
  set(counts "")
  set(shown "")
  foreach(kind came gone)
    set(${kind}_names "")
    foreach(line IN LISTS ${kind})
      string(REGEX REPLACE "\t.*$" "" name "${line}")
      list(APPEND ${kind}_names "${name}")
    endforeach()
  endforeach()
  set(changed ${came_names})
  list(REMOVE_ITEM changed "")
  set(added ${changed})
  set(removed ${gone_names})
  list(REMOVE_ITEM added ${gone_names})
  list(REMOVE_ITEM removed ${came_names})
  list(REMOVE_ITEM changed ${added})
  foreach(kind changed added removed)
    list(LENGTH ${kind} n)
    if(n GREATER 0)
      list(APPEND counts "${n} ${kind}")
      list(SUBLIST ${kind} 0 3 first)
      list(APPEND shown ${first})
    endif()
  endforeach()
  list(JOIN counts ", " counts)
  list(JOIN shown ", " shown)
  set(summary "in the folder ${counts}: ${shown}")
  if(counts STREQUAL "")
    set(summary "the folder's listing changed")
  endif()
endif()
file(WRITE "${CHANGES}" "${summary}\n")
file(WRITE "${OUT}" "${listing}")
