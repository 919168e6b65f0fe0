# Checks that a program loads no Qt GUI or widget library: the command line tools, the simulator
# and the test programs that link one layer alone (tests/CMakeLists.txt) must run where no display
# and no GUI libraries are.
#
#   cmake -DFILE=<program> -P CheckWidgetFree.cmake
#
# Fails when ldd cannot list what the program loads (ldd missing or failing, a file that is no
# dynamic program, a listing without QtCore: then nothing would be proven), and when the listing
# names libQt6Gui or libQt6Widgets, or a library that brings them.
if(NOT DEFINED FILE)
  message(FATAL_ERROR "CheckWidgetFree: FILE is not set")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/LddListing.cmake)
kt22_ldd_listing(CheckWidgetFree ${FILE} listing)
string(REGEX MATCHALL "libQt6(Gui|Widgets|OpenGL|OpenGLWidgets|PrintSupport)[^ \t\n]*" gui "${listing}")
if(gui)
  list(REMOVE_DUPLICATES gui)
  # The verdict goes out as one unwrapped line: an error message is wrapped at a width, so where
  # its words break would depend on how long the program's path is.
  message(NOTICE "CheckWidgetFree: ${FILE} is not free of widgets: it loads ${gui}")
  message(FATAL_ERROR "CheckWidgetFree: GUI libraries loaded")
endif()
message(STATUS "${FILE} loads no GUI library")
