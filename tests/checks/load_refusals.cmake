cmake_minimum_required(VERSION 3.25)
# The Windows simulator refuses what is no plugin as the Linux one does: a
# clear message and exit status 1.
#   cmake -DRUNNER=... -DPROGRAM=... -DWORK=... -DSDK=... -DWRONG=... -P load_refusals.cmake
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/text.dll "this is no library\n")
file(COPY_FILE /bin/true ${WORK}/linux-program) # an ELF file, and no extension
set(LINUX_LIBRARY ${WORK}/linux-program)
set(cases
  "${WORK}/missing.dll|no such file"
  "${WORK}/text.dll|not a library of this system"
  "${LINUX_LIBRARY}|not a library of this system"
  "${SDK}|has no plugin descriptor \"exports\""
  "${WRONG}|it was built for interface revision 94, this host speaks 95")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 library)
  list(GET parts 1 expected)
  execute_process(COMMAND ${RUNNER} ${PROGRAM} --no-config --plugin ${library} --trace -
                  INPUT_FILE /dev/null OUTPUT_VARIABLE out ERROR_VARIABLE err
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 1)
    message(FATAL_ERROR "--plugin ${library}: exit status ${status}, expected 1\n${err}")
  endif()
  string(FIND "${err}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "--plugin ${library}: \"${expected}\" not said:\n${err}")
  endif()
  message(STATUS "--plugin ${library}: ${err}")
endforeach()
