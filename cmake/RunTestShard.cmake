# Runs one share of a Qt Test program's test functions, so that a long test can run as several
# CTest tests at once. The program lists its functions with their data rows (-datatags); the
# functions are dealt out to COUNT shares, the one with the most rows first, each to the share with
# the fewest rows so far (rows are about what a function's time grows with), and this runs share
# INDEX (1 to COUNT) by naming its functions on the command line. A function is never split unless
# SPLIT names it: its rows may rely on each other. initTestCase and cleanupTestCase run in every share, as Qt Test runs
# them whatever is named.
#
#   cmake -DPROGRAM=<test program> [-DTEST=<test>] -DINDEX=<i> -DCOUNT=<n> [-DSPLIT=<f,...>] [-DWEIGHTS=<f=n,...>]
#         [-DLIST_ONLY=1] -P RunTestShard.cmake
#
# TEST: the test's name, the first argument of a program that holds several (tests/support/testmain.h).
#
# SPLIT: functions (comma-separated) whose rows do not rely on each other: each of their rows is
# dealt out on its own (run as "function:row"), so that one long table does not make one long share.
#
# WEIGHTS: "function=n" entries (comma-separated): the function counts as n rows, for a function
# that takes far longer than its rows say (a whole package built and checked, say).
#
# LIST_ONLY: print the share's functions instead of running them.
#
# Exits non-zero when the program does, when it cannot list its functions, or when the share is
# empty (then COUNT is larger than the number of functions and a share would test nothing). When
# the program skipped something and failed nothing (exit code 77), prints
# "RunTestShard: share <i> of <n> of <program> <test> skipped" and exits 0.
cmake_policy(VERSION 3.25)
foreach(var PROGRAM INDEX COUNT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "RunTestShard: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND "${PROGRAM}" ${TEST} -datatags
  OUTPUT_VARIABLE listing ERROR_VARIABLE listing_errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "RunTestShard: ${PROGRAM} ${TEST} -datatags failed (${status}):\n${listing_errors}")
endif()

# Lines are "<class> <function>" or "<class> <function> <data tag>". Units to deal out, in the
# program's order: a function with its rows (its weight: the number of rows, or its WEIGHTS entry),
# or one row of a SPLIT function (weight 1).
string(REPLACE "," ";" split "${SPLIT}")
string(REPLACE "," ";" weights "${WEIGHTS}")
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(units)
set(functions)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^[^ ]+ ([A-Za-z_][A-Za-z0-9_]*)( (.*))?$")
    continue()
  endif()
  set(function ${CMAKE_MATCH_1})
  set(tag "${CMAKE_MATCH_3}")
  if(NOT function IN_LIST functions)
    list(APPEND functions ${function})
  endif()
  if(function IN_LIST split AND NOT tag STREQUAL "")
    list(LENGTH units id)
    list(APPEND units ${id})
    set(name_${id} "${function}:${tag}")
    set(weight_${id} 1)
  else()
    if(NOT DEFINED unit_of_${function})
      list(LENGTH units id)
      list(APPEND units ${id})
      set(unit_of_${function} ${id})
      set(name_${id} ${function})
      set(weight_${id} 0)
    endif()
    set(id ${unit_of_${function}})
    math(EXPR weight_${id} "${weight_${id}} + 1")
  endif()
endforeach()
foreach(entry IN LISTS weights)
  set(function)
  if(entry MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=([0-9]+)$")
    set(function ${CMAKE_MATCH_1})
    set(weight ${CMAKE_MATCH_2})
  endif()
  if(NOT function OR NOT DEFINED unit_of_${function})
    message(FATAL_ERROR "RunTestShard: WEIGHTS entry ${entry} names no function of ${PROGRAM} ${TEST}")
  endif()
  set(weight_${unit_of_${function}} ${weight})
endforeach()
foreach(function IN LISTS split)
  if(NOT function IN_LIST functions OR DEFINED unit_of_${function})
    message(FATAL_ERROR "RunTestShard: SPLIT names ${function}, no function of ${PROGRAM} ${TEST} with rows")
  endif()
endforeach()

# Heaviest first; among equals, the program's order.
set(order)
list(LENGTH units total)
foreach(id IN LISTS units)
  math(EXPR rank "1000000 - ${id}")
  string(LENGTH "${weight_${id}}" digits)
  math(EXPR pad "8 - ${digits}")
  string(REPEAT "0" ${pad} zeros)
  list(APPEND order "${zeros}${weight_${id}}:${rank}:${id}")
endforeach()
list(SORT order COMPARE STRING ORDER DESCENDING)

foreach(share RANGE 1 ${COUNT})
  set(load_${share} 0)
endforeach()
set(mine)
foreach(entry IN LISTS order)
  string(REGEX REPLACE "^.*:" "" id "${entry}")
  set(least 1)
  foreach(share RANGE 1 ${COUNT})
    if(load_${share} LESS load_${least})
      set(least ${share})
    endif()
  endforeach()
  math(EXPR load_${least} "${load_${least}} + ${weight_${id}}")
  if(least EQUAL INDEX)
    list(APPEND mine "${name_${id}}")
  endif()
endforeach()
if(NOT mine)
  message(FATAL_ERROR "RunTestShard: share ${INDEX} of ${COUNT} of ${PROGRAM} has no test function "
                      "(${total} units in all)")
endif()

if(LIST_ONLY)
  message("${mine}")
  return()
endif()
execute_process(COMMAND "${PROGRAM}" ${TEST} ${mine} RESULT_VARIABLE status)
# 77: the share skipped something and failed nothing (tests/support/testrun.h). A script ends with
# 0 or 1 only, so it says so in a line that the test's SKIP_REGULAR_EXPRESSION matches.
if(status EQUAL 77)
  message("RunTestShard: share ${INDEX} of ${COUNT} of ${PROGRAM} ${TEST} skipped")
  return()
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "RunTestShard: ${PROGRAM} ${TEST} (share ${INDEX} of ${COUNT}) failed: ${status}")
endif()
