# cmake -DROOT=<source folder> -P CheckPlatformCalls.cmake
# Fails when a source of the programs (src/ and cli/ below ROOT) outside the platform unit
# (src/platform) includes a system header: the calls of the operating system stay behind
# platform.h, so that a build for another system changes one folder. Standard C and C++ headers
# (<cstdio>, <cerrno>, <atomic>) and Qt's are not system headers here.
if(NOT ROOT)
  message(FATAL_ERROR "CheckPlatformCalls: give -DROOT=<source folder>")
endif()

set(system_headers
  "unistd\\.h" "c?signal(\\.h)?" "fcntl\\.h" "poll\\.h" "pwd\\.h" "grp\\.h" "termios\\.h" "pty\\.h"
  "util\\.h" "libutil\\.h" "dirent\\.h" "spawn\\.h" "dlfcn\\.h" "pthread\\.h" "netdb\\.h"
  "sys/[^>]+" "netinet/[^>]+" "arpa/[^>]+" "linux/[^>]+"
  "windows\\.h" "winsock2?\\.h" "ws2tcpip\\.h" "io\\.h" "direct\\.h" "process\\.h")
list(JOIN system_headers "|" alternatives)
set(pattern "^[ \t]*#[ \t]*include[ \t]*<(${alternatives})>")

file(GLOB_RECURSE sources LIST_DIRECTORIES false
  ${ROOT}/src/*.cpp ${ROOT}/src/*.h ${ROOT}/cli/*.cpp ${ROOT}/cli/*.h)
list(SORT sources)
set(found)
set(checked 0)
foreach(source IN LISTS sources)
  file(RELATIVE_PATH name ${ROOT} ${source})
  if(name MATCHES "^src/platform/")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  file(STRINGS ${source} lines REGEX "${pattern}")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    list(APPEND found "${name}: ${line}")
  endforeach()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "CheckPlatformCalls: no sources below ${ROOT}/src or ${ROOT}/cli")
endif()
if(found)
  list(JOIN found "\n  " found)
  message(FATAL_ERROR "CheckPlatformCalls: system headers outside src/platform (use platform/platform.h):\n  ${found}")
endif()
message(STATUS "CheckPlatformCalls: ${checked} sources include no system header")
