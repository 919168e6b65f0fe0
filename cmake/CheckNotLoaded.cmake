# Checks that a program does not load the given libraries when it starts: kt22ctl loads Qt SQL and
# Qt Network only with the modules that need them, when a command first needs them, so that a
# command that needs neither (a read on a serial port) starts without them.
#
#   cmake -DFILE=<program> "-DLIBRARIES=Qt6Sql;Qt6Network" -P CheckNotLoaded.cmake
#
# Fails when ldd cannot list what the program loads (ldd missing or failing, a file that is no
# dynamic program, a listing without QtCore: then nothing would be proven), and when the listing
# names lib<LIBRARY> for one of LIBRARIES, whether the program asks for it or a library it loads does.
if(NOT DEFINED FILE OR NOT DEFINED LIBRARIES)
  message(FATAL_ERROR "CheckNotLoaded: FILE and LIBRARIES must be set")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/LddListing.cmake)
kt22_ldd_listing(CheckNotLoaded ${FILE} listing)
set(loaded)
foreach(library IN LISTS LIBRARIES)
  if(listing MATCHES "(^|[ \t\n/])lib${library}\\.so")
    list(APPEND loaded lib${library})
  endif()
endforeach()
if(loaded)
  # One unwrapped line, whatever the length of the program's path.
  message(NOTICE "CheckNotLoaded: ${FILE} loads ${loaded} when it starts")
  message(FATAL_ERROR "CheckNotLoaded: libraries loaded at the start")
endif()
message(STATUS "${FILE} loads none of ${LIBRARIES} when it starts")
