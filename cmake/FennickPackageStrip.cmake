# Run by CPack on the staged files, after CPACK_STRIP_FILES has stripped the
# programs' symbols and debug information and before the package is made:
# removes the compiler's .comment and .note sections too, as Debian's dh_strip
# does, so the programs carry nothing the system does not read.
foreach(program IN LISTS CPACK_FENNICK_PROGRAMS)
  set(file "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/lib/fennick/${program}")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "no ${file} to strip")
  endif()
  execute_process(COMMAND "${CPACK_FENNICK_STRIP}" --remove-section=.comment --remove-section=.note
                          --strip-unneeded "${file}"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${CPACK_FENNICK_STRIP} failed on ${file}")
  endif()
endforeach()
