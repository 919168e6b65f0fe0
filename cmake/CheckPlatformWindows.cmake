# Checks that the Win32 implementation of the platform interface compiles and defines what the POSIX
# one defines: a Windows build is not made here, so this is what keeps platform_windows.cpp from
# drifting away from platform.h.
#
#   cmake -DSOURCE=<source folder> -DHOST_CXX=<compiler> -DQT_INCLUDES=<dir|dir|…> -DWORK=<folder>
#         -P CheckPlatformWindows.cmake
#
# Compiles platform_windows.cpp with the MinGW-w64 cross compiler (warnings are errors; Qt's own
# headers are the Linux ones, which hold nothing of the system's) and platform_posix.cpp with the
# host compiler, then compares the functions of namespace Platform that each object defines, by name.
# Without a MinGW compiler it says so and skips (the deep pass installs one and requires the check).
foreach(var SOURCE HOST_CXX QT_INCLUDES WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CheckPlatformWindows: ${var} is not set")
  endif()
endforeach()
find_program(MINGW_CXX NAMES x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++)
find_program(MINGW_NM NAMES x86_64-w64-mingw32-nm)
find_program(HOST_NM NAMES nm)
if(NOT MINGW_CXX OR NOT MINGW_NM)
  message(NOTICE "CheckPlatformWindows: no MinGW-w64 compiler (g++-mingw-w64-x86-64-posix); skipped")
  return()
endif()
if(NOT HOST_NM)
  message(FATAL_ERROR "CheckPlatformWindows: nm not found")
endif()

string(REPLACE "|" ";" includes "${QT_INCLUDES}")
set(flags -std=c++20 -c -Wall -Wextra -Werror -I${SOURCE}/src)
foreach(dir IN LISTS includes)
  list(APPEND flags -isystem ${dir})
endforeach()
file(MAKE_DIRECTORY ${WORK})

# The functions of namespace Platform that `object` defines (text or weak symbols), by name only: a
# parameter's type may differ on purpose (long is 32 bits on Windows).
function(platform_functions nm object out)
  execute_process(COMMAND ${nm} -C --defined-only ${object} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "CheckPlatformWindows: ${nm} failed on ${object}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(names)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]+ [TW] (Platform::[A-Za-z0-9_:~]+)\\(")
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  list(SORT names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND ${MINGW_CXX} ${flags} ${SOURCE}/src/platform/platform_windows.cpp -o ${WORK}/platform_windows.o
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(NOTICE "${errors}")
  message(FATAL_ERROR "CheckPlatformWindows: platform_windows.cpp does not compile for Windows")
endif()
execute_process(COMMAND ${HOST_CXX} ${flags} -fPIC ${SOURCE}/src/platform/platform_posix.cpp -o ${WORK}/platform_posix.o
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(NOTICE "${errors}")
  message(FATAL_ERROR "CheckPlatformWindows: platform_posix.cpp does not compile")
endif()

platform_functions(${MINGW_NM} ${WORK}/platform_windows.o windows)
platform_functions(${HOST_NM} ${WORK}/platform_posix.o posix)
if(NOT posix)
  message(FATAL_ERROR "CheckPlatformWindows: no function of namespace Platform found in the POSIX object")
endif()
set(only_posix ${posix})
list(REMOVE_ITEM only_posix ${windows})
set(only_windows ${windows})
list(REMOVE_ITEM only_windows ${posix})
if(only_posix OR only_windows)
  list(JOIN only_posix " " only_posix)
  list(JOIN only_windows " " only_windows)
  message(NOTICE "CheckPlatformWindows: the implementations differ: only POSIX defines [${only_posix}], only Win32 defines [${only_windows}]")
  message(FATAL_ERROR "CheckPlatformWindows: platform_windows.cpp is not written to platform.h")
endif()
list(LENGTH posix count)
message(STATUS "CheckPlatformWindows: both implementations compile and define the same ${count} functions")
