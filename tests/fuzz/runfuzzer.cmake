# Runs one fuzz target for a bounded time on a fresh copy of its seed corpus (the repository's
# corpus is only read). Fails when the target finds a fault or does not end properly. libFuzzer's
# output goes to <WORKDIR>/fuzz.log; on failure it is printed, on success its final figures.
#   cmake -DFUZZER=exe -DCORPUS=dir -DWORKDIR=dir -DSECONDS=n [-DARGS=more;options] -P runfuzzer.cmake

foreach(var FUZZER CORPUS WORKDIR SECONDS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "runfuzzer.cmake: ${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}/corpus" "${WORKDIR}/artifacts")
file(GLOB seeds "${CORPUS}/*")
if(seeds)
  file(COPY ${seeds} DESTINATION "${WORKDIR}/corpus")
endif()

execute_process(
  COMMAND "${FUZZER}" "${WORKDIR}/corpus"
          -max_total_time=${SECONDS} -print_final_stats=1 -timeout=10 -rss_limit_mb=2048
          -artifact_prefix=${WORKDIR}/artifacts/ ${ARGS}
  WORKING_DIRECTORY "${WORKDIR}"
  OUTPUT_FILE "${WORKDIR}/fuzz.log"
  ERROR_FILE "${WORKDIR}/fuzz.log"
  RESULT_VARIABLE result)

file(STRINGS "${WORKDIR}/fuzz.log" figures REGEX "(DONE +cov:|^stat::)")
if(NOT result EQUAL 0)
  file(READ "${WORKDIR}/fuzz.log" log)
  message("${log}")
  message(FATAL_ERROR "${FUZZER} failed (${result}); the input that shows the fault is in ${WORKDIR}/artifacts")
endif()
foreach(line IN LISTS figures)
  message(STATUS "${line}")
endforeach()
