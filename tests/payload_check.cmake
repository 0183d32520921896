# Checks a payload library the build made (run with cmake -P): its digest
# and structure (cfl verify), the entries it must hold and a pattern no entry
# may match.
#   CFL, LIBRARY, DIGEST   the tool and the library with its digest file
#   REQUIRE                entry names separated by '|'
#   FORBID                 a regular expression no listed line may match
execute_process(COMMAND ${CFL} verify ${LIBRARY} ${DIGEST}
  RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${LIBRARY}: ${errors}")
endif()
execute_process(COMMAND ${CFL} list ${LIBRARY}
  RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${LIBRARY}: ${errors}")
endif()

string(REPLACE "|" ";" required "${REQUIRE}")
foreach(name IN LISTS required)
  string(FIND "${listing}" "  ${name}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${LIBRARY} has no entry ${name}:\n${listing}")
  endif()
endforeach()
if(NOT "${FORBID}" STREQUAL "" AND listing MATCHES "${FORBID}")
  message(FATAL_ERROR "${LIBRARY} has an entry matching ${FORBID}:\n${listing}")
endif()
message(STATUS "${LIBRARY}: well formed, digest matches")
