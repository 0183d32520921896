# Writes COUNT small files of pseudo-random text below FOLDER (run with
# cmake -P), a hundred to a folder: the payload of the slow-copy setup. The
# seed is the file's number, so the same COUNT gives the same texts.
foreach(var FOLDER COUNT)
  if("${${var}}" STREQUAL "")
    message(FATAL_ERROR "slow_copy_tree.cmake: ${var} is not set")
  endif()
endforeach()
file(REMOVE_RECURSE "${FOLDER}")
foreach(i RANGE 1 ${COUNT})
  math(EXPR set "${i} / 100")
  string(RANDOM LENGTH 1500 RANDOM_SEED ${i} text)
  file(WRITE "${FOLDER}/Data Root/Slow Copy/Set ${set}/Part ${i}.txt" "${text}")
endforeach()
