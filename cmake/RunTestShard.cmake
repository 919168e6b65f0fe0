# Runs one share of a Qt Test program's test functions, so that a long test can run as several
# CTest tests at once. The program lists its functions (-functions); they are dealt out in turn to
# COUNT shares, and this runs share INDEX (1 to COUNT) by naming its functions on the command line.
# initTestCase and cleanupTestCase run in every share, as Qt Test runs them whatever is named.
#
#   cmake -DPROGRAM=<test program> -DINDEX=<i> -DCOUNT=<n> -P RunTestShard.cmake
#
# Exits non-zero when the program does, when it cannot list its functions, or when the share is
# empty (then COUNT is larger than the number of functions and a share would test nothing).
foreach(var PROGRAM INDEX COUNT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "RunTestShard: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND "${PROGRAM}" -functions
  OUTPUT_VARIABLE listing ERROR_VARIABLE listing_errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "RunTestShard: ${PROGRAM} -functions failed (${status}):\n${listing_errors}")
endif()
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" functions "${listing}")

set(share)
set(position 0)
foreach(function IN LISTS functions)
  math(EXPR slot "${position} % ${COUNT} + 1")
  if(slot EQUAL INDEX)
    string(REPLACE "()" "" name "${function}")
    list(APPEND share "${name}")
  endif()
  math(EXPR position "${position} + 1")
endforeach()
if(NOT share)
  message(FATAL_ERROR "RunTestShard: share ${INDEX} of ${COUNT} of ${PROGRAM} has no test function "
                      "(${position} functions in all)")
endif()

execute_process(COMMAND "${PROGRAM}" ${share} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "RunTestShard: ${PROGRAM} (share ${INDEX} of ${COUNT}) failed: ${status}")
endif()
