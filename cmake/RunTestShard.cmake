# Runs one share of a Qt Test program's test functions, so that a long test can run as several
# CTest tests at once. The program lists its functions with their data rows (-datatags); the
# functions are dealt out to COUNT shares, the one with the most rows first, each to the share with
# the fewest rows so far (rows are about what a function's time grows with), and this runs share
# INDEX (1 to COUNT) by naming its functions on the command line. A function is never split: its
# rows may rely on each other. initTestCase and cleanupTestCase run in every share, as Qt Test runs
# them whatever is named.
#
#   cmake -DPROGRAM=<test program> [-DTEST=<test>] -DINDEX=<i> -DCOUNT=<n> [-DLIST_ONLY=1] -P RunTestShard.cmake
#
# TEST: the test's name, the first argument of a program that holds several (tests/support/testmain.h).
#
# LIST_ONLY: print the share's functions instead of running them.
#
# Exits non-zero when the program does, when it cannot list its functions, or when the share is
# empty (then COUNT is larger than the number of functions and a share would test nothing). When
# the program skipped something and failed nothing (exit code 77), prints
# "RunTestShard: share <i> of <n> of <program> <test> skipped" and exits 0.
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

# Lines are "<class> <function>" or "<class> <function> <data tag>"; rows per function, in the
# program's order.
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(functions)
foreach(line IN LISTS lines)
  if(line MATCHES "^[^ ]+ ([A-Za-z_][A-Za-z0-9_]*)( |$)")
    set(function ${CMAKE_MATCH_1})
    if(NOT DEFINED rows_${function})
      list(APPEND functions ${function})
      set(rows_${function} 0)
    endif()
    math(EXPR rows_${function} "${rows_${function}} + 1")
  endif()
endforeach()

# Most rows first; among equals, the program's order.
set(order)
list(LENGTH functions total)
set(position 0)
foreach(function IN LISTS functions)
  math(EXPR rank "1000000 - ${position}")
  string(LENGTH "${rows_${function}}" digits)
  math(EXPR pad "8 - ${digits}")
  string(REPEAT "0" ${pad} zeros)
  list(APPEND order "${zeros}${rows_${function}}:${rank}:${function}")
  math(EXPR position "${position} + 1")
endforeach()
list(SORT order COMPARE STRING ORDER DESCENDING)

foreach(share RANGE 1 ${COUNT})
  set(load_${share} 0)
endforeach()
set(mine)
foreach(entry IN LISTS order)
  string(REGEX REPLACE "^.*:" "" function "${entry}")
  set(least 1)
  foreach(share RANGE 1 ${COUNT})
    if(load_${share} LESS load_${least})
      set(least ${share})
    endif()
  endforeach()
  math(EXPR load_${least} "${load_${least}} + ${rows_${function}}")
  if(least EQUAL INDEX)
    list(APPEND mine ${function})
  endif()
endforeach()
if(NOT mine)
  message(FATAL_ERROR "RunTestShard: share ${INDEX} of ${COUNT} of ${PROGRAM} has no test function "
                      "(${total} functions in all)")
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
