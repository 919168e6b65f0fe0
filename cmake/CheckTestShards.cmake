# Checks that the shares of a Qt Test program (RunTestShard.cmake) together run each of its test
# functions exactly once: a function in no share would never run, and every share would still pass.
#
# A function that SPLIT names must be run row by row: each of its rows exactly once.
#
#   cmake -DPROGRAM=<test program> [-DTEST=<test>] -DCOUNT=<n> [-DSPLIT=<f,...>] [-DWEIGHTS=<f=n,...>]
#         -P CheckTestShards.cmake
cmake_policy(VERSION 3.25)
execute_process(COMMAND "${PROGRAM}" ${TEST} -functions
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "CheckTestShards: ${PROGRAM} ${TEST} -functions failed (${status}):\n${errors}")
endif()
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" expected "${listing}")
list(TRANSFORM expected REPLACE "\\(\\)$" "")
string(REPLACE "," ";" split "${SPLIT}")
if(split)
  execute_process(COMMAND "${PROGRAM}" ${TEST} -datatags
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "CheckTestShards: ${PROGRAM} ${TEST} -datatags failed (${status}):\n${errors}")
  endif()
  list(REMOVE_ITEM expected ${split})
  string(REPLACE ";" "," listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[^ ]+ ([A-Za-z_][A-Za-z0-9_]*) (.+)$" AND CMAKE_MATCH_1 IN_LIST split)
      list(APPEND expected "${CMAKE_MATCH_1}:${CMAKE_MATCH_2}")
    endif()
  endforeach()
endif()

set(shared)
foreach(index RANGE 1 ${COUNT})
  execute_process(COMMAND ${CMAKE_COMMAND} -DPROGRAM=${PROGRAM} -DTEST=${TEST} -DINDEX=${index} -DCOUNT=${COUNT}
                          -DSPLIT=${SPLIT} -DWEIGHTS=${WEIGHTS} -DLIST_ONLY=1 -P ${CMAKE_CURRENT_LIST_DIR}/RunTestShard.cmake
    OUTPUT_VARIABLE out ERROR_VARIABLE names RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "CheckTestShards: share ${index} of ${COUNT} cannot be listed:\n${names}")
  endif()
  string(STRIP "${names}" names)
  list(APPEND shared ${names})
endforeach()

set(missing ${expected})
list(REMOVE_ITEM missing ${shared})
set(once ${shared})
list(REMOVE_DUPLICATES once)
list(LENGTH shared shared_count)
list(LENGTH once once_count)
list(LENGTH expected expected_count)
if(missing OR NOT shared_count EQUAL once_count OR NOT once_count EQUAL expected_count)
  message(FATAL_ERROR "CheckTestShards: the ${COUNT} shares of ${PROGRAM} ${TEST} run ${shared} "
                      "but the program has ${expected}; missing: ${missing}")
endif()
message(STATUS "${expected_count} functions and rows in ${COUNT} shares, each once")
