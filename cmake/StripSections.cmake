# Run by CPack on the staged files before it builds the package: removes the .comment and .note
# sections from the programs and their modules (the compiler's identification), as Debian's dh_strip
# does.
if(NOT CPACK_KT22_STRIP)
  message(FATAL_ERROR "no strip program: CMAKE_STRIP is not set")
endif()
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(FILTER staged INCLUDE REGEX "/bin/[^/]+$|/kt22/modules/[^/]+\\.so$")
if(NOT staged)
  message(FATAL_ERROR "no programs staged in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(program IN LISTS staged)
  execute_process(COMMAND ${CPACK_KT22_STRIP} --remove-section=.comment --remove-section=.note --strip-unneeded ${program}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "strip failed on ${program}")
  endif()
endforeach()
