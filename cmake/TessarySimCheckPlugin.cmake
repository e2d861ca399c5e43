# Run after a plugin library is built: tessary-sim --check-plugin on it. A
# library that breaks the host's contract fails the build with the report and
# is removed, so that the next build makes and checks it again.
#   cmake -DPROGRAM=... [-DRUNNER=...] -DLIBRARY=... -P TessarySimCheckPlugin.cmake
execute_process(COMMAND ${RUNNER} ${PROGRAM} --check-plugin ${LIBRARY}
                OUTPUT_VARIABLE report ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${LIBRARY})
  message(FATAL_ERROR "${LIBRARY} breaks the host's contract (tessary-sim --check-plugin, "
                      "exit status ${status}); the library is removed:\n${report}${errors}")
endif()
