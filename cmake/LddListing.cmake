# What a program loads when it starts, as ldd lists it; for the scripts that check a program's
# libraries (CheckWidgetFree.cmake, CheckNotLoaded.cmake). `checker` names the script in its errors.
#
# Fails when ldd cannot list what the program loads (ldd missing or failing, a file that is no
# dynamic program, a listing without QtCore): then nothing would be proven.
function(kt22_ldd_listing checker file out)
  find_program(LDD ldd)
  if(NOT LDD)
    message(FATAL_ERROR "${checker}: ldd not found, cannot tell what ${file} loads")
  endif()
  execute_process(COMMAND ${LDD} ${file} OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${checker}: ldd failed on ${file} (${status}): ${errors}${listing}")
  endif()
  if(NOT listing MATCHES "libQt6Core")
    message(FATAL_ERROR "${checker}: ldd printed no QtCore for ${file}, cannot tell what it loads:\n${listing}")
  endif()
  set(${out} "${listing}" PARENT_SCOPE)
endfunction()
